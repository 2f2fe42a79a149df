/*
 * Edits a table of samples to dilute and hands it to the run inherited from TPrepDialog, with a
 * second dialog that adds several samples at once. table_ is the data and the grid its view:
 * commands change table_ and call refresh, while a typed cell goes the other way through
 * cellChanged. filling_ separates the two, so that the code's own writes to the grid are not taken
 * for edits. modified_ is set by edits and cleared by New, a load or a save, and queryKeep reads
 * it before the table can be lost. Table rows count from 1 below a header row, grid rows from 0.
 */
#include "frame/prep/SamplePrepDialog.h"
#include "platform/OwnFiles.h"
#include "platform/OwnLocks.h"

#include "frame/AhTool.h"
#include "frame/Settings.h"
#include "platform/Dialogs.h"
#include "platform/NumText.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace tav {

namespace {
// Aqua marks the columns from spcSampleVol on, grey the computed DF column, and red a filled cell
// that fails its check.
const QColor kAqua(0, 255, 255);
const QColor kGrey(192, 192, 192);
const QColor kRed(255, 0, 0);
} // namespace

// --- Multi add -------------------------------------------------------------------------

TfrmSampPrepMultiAdd::TfrmSampPrepMultiAdd(int maxTrayPos, TStringTable& grid, SampleNamesList* names, QWidget* parent)
    : QDialog(parent), MaxTrayPos(maxTrayPos), spSequence(grid), names_(names) {
    // The dialog works on the caller's table and name list and owns neither, so both must outlive
    // it. The list may be null, which leaves the name box without suggestions.
    setObjectName(QStringLiteral("frmSampPrepMultiAdd"));
    setWindowTitle(QStringLiteral("Add multiple samples to Sequence"));
    auto* form = new QFormLayout(this);
    auto spin = [this](int v) {
        auto* s = new QSpinBox(this);
        // One range serves the count and both positions; whether they fit the tray is left to
        // CheckMultiAdd when OK is pressed.
        s->setRange(1, 1000);
        s->setValue(v);
        s->installEventFilter(this);
        return s;
    };
    spTotalSamp = spin(10);
    speStartPos = spin(5);
    speNewStartPos = spin(5);
    cbxName = new QComboBox(this);
    cbxName->setEditable(true);
    if (names_)
        cbxName->addItems(names_->Items());
    // Index -1 leaves the name blank when the list is empty or absent.
    cbxName->setCurrentIndex(cbxName->count() > 0 ? 0 : -1);
    cbxName->installEventFilter(this);
    auto edit = [this](const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->installEventFilter(this);
        return e;
    };
    ebxID = edit(QStringLiteral("123"));
    ebxMass = edit(QStringLiteral("1"));
    ebxVolume = edit(QStringLiteral("1"));
    ebxADSampleVol = edit(QStringLiteral("1"));
    ebxADFinalVol = edit(QStringLiteral("1"));
    form->addRow(QStringLiteral("Number of Samples to add"), spTotalSamp);
    form->addRow(QStringLiteral("Start Position"), speStartPos);
    form->addRow(QStringLiteral("New Start Position"), speNewStartPos);
    form->addRow(QStringLiteral("Name"), cbxName);
    form->addRow(QStringLiteral("ID"), ebxID);
    form->addRow(QStringLiteral("Mass"), ebxMass);
    form->addRow(QStringLiteral("Volume"), ebxVolume);
    form->addRow(QStringLiteral("AD Sample Volume"), ebxADSampleVol);
    form->addRow(QStringLiteral("AD Final Volume"), ebxADFinalVol);
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    form->addRow(row);
    connect(ok, &QPushButton::clicked, this, &TfrmSampPrepMultiAdd::btnOkClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // setText does not emit textEdited, so this handler does not call itself, but it does move the
    // cursor to the end, hence the saved position. Typing b between A and C gives ABC with the
    // cursor still after the B.
    connect(ebxID, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int at = ebxID->cursorPosition();
        ebxID->setText(t.toUpper());
        ebxID->setCursorPosition(at);
    });
    for (QLineEdit* e : {ebxMass, ebxVolume, ebxADSampleVol, ebxADFinalVol})
        connect(e, &QLineEdit::editingFinished, this, [e] {
            if (e->text().isEmpty())
                e->setText(QStringLiteral("1"));
        });
}

// Leaving the name box stores a new name, and key presses are checked before the field sees them.
// Returning true swallows a refused key; everything else goes on to QDialog.
bool TfrmSampPrepMultiAdd::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::FocusOut && object == cbxName)
        cbxNameExit();
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(object, event);
    auto* k = static_cast<QKeyEvent*>(event);
    const QString t = k->text();
    // Keys that bring no printable character (arrows, Enter, Backspace, control codes below 32)
    // pass unchecked, or the digit tests below would refuse them and the fields could not be
    // edited or left.
    if (t.size() != 1 || k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter ||
        k->key() == Qt::Key_Tab || k->key() == Qt::Key_Escape || t[0].unicode() < 32)
        return QDialog::eventFilter(object, event);
    const QChar c = t[0];
    // The name box matches none of the cases below, so it takes every character.
    bool allowed = true;
    if (object == ebxMass || object == ebxVolume || object == ebxADSampleVol) {
        const auto* e = static_cast<QLineEdit*>(object);
        // With a point as the separator, 1.5 takes further digits but refuses a second point.
        allowed = (c >= u'0' && c <= u'9') || (c == DecimalSeparator() && !e->text().contains(DecimalSeparator()));
    } else if (object == ebxADFinalVol || qobject_cast<QSpinBox*>(object)) {
        allowed = c >= u'0' && c <= u'9';
    } else if (object == ebxID) {
        allowed = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    }
    if (!allowed) {
        QApplication::beep();
        return true;
    }
    return QDialog::eventFilter(object, event);
}

// Adds a name typed by hand to the list. A blank name, a missing list or a name already listed
// changes nothing, so running this both on leaving the box and from btnOkClick adds the name once.
void TfrmSampPrepMultiAdd::cbxNameExit() {
    const QString name = cbxName->currentText().trimmed();
    if (name.isEmpty() || !names_ || names_->IndexOf(name) >= 0)
        return;
    names_->Add(name);
    const QSignalBlocker b(cbxName);
    // clear also empties the edit line, so the typed name is put back once the list is reloaded.
    cbxName->clear();
    cbxName->addItems(names_->Items());
    cbxName->setCurrentText(name);
}

// Both the check and the adding take their values from here, so what was checked is what is added.
// An emptied number counts as 1 here too, since this may run before the field's editingFinished
// has filled it.
MultiAddRequest TfrmSampPrepMultiAdd::Request() const {
    MultiAddRequest r;
    r.count = spTotalSamp->value();
    r.startPos = speStartPos->value();
    r.newStartPos = speNewStartPos->value();
    r.name = cbxName->currentText();
    r.id = ebxID->text().toUpper();
    auto orOne = [](const QString& t) { return t.isEmpty() ? QStringLiteral("1") : t; };
    r.mass = orOne(ebxMass->text());
    r.volume = orOne(ebxVolume->text());
    r.sampleVol = orOne(ebxADSampleVol->text());
    r.finalVol = orOne(ebxADFinalVol->text());
    return r;
}

void TfrmSampPrepMultiAdd::btnOkClick() {
    // Enter can press OK while the name box still has the focus, so its exit step is run here as
    // well.
    cbxNameExit();
    const QString why = CheckMultiAdd(Request(), MaxTrayPos);
    // A refused request leaves the table untouched and the dialog open with its entries, so that
    // they can be corrected.
    if (!why.isEmpty()) {
        Dialogs::current().messageDlg(why, MsgType::Error, {MsgResult::Ok});
        return;
    }
    EmptyRow = MultiAddSamples(spSequence, Request(), MaxTrayPos);
    accept();
}

// When this returns true the samples are already in grid; false means the dialog was cancelled and
// no row was added.
bool ExecuteSampPrepMultiAdd(int maxTrayPos, TStringTable& grid, SampleNamesList* names, QWidget* parent) {
    TfrmSampPrepMultiAdd dlg(maxTrayPos, grid, names, parent);
    return dlg.exec() == QDialog::Accepted;
}

// --- Sample preparation ------------------------------------------------------------------

TfrmSamplePrep::TfrmSamplePrep(int asMaxPos, const QString& exeFilePath, QWidget* parent)
    : TPrepDialog(asMaxPos, QStringLiteral("Row %1"), QStringLiteral("sample"), parent), ExeFilePath(exeFilePath),
      table_(NewSampleTable()) {
    // table_ is built in the initialiser list because the grid below takes its row count from it.
    setObjectName(QStringLiteral("frmSamplePrep"));
    setWindowTitle(QStringLiteral("Sample Preparation"));
    auto* main = new QVBoxLayout(this);
    toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto button = [this](const char* name, const QString& caption, const QString& hint) {
        QAction* a = toolBar->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(hint);
        return a;
    };
    tbnExit = button("tbnExit", QStringLiteral("Exit"), QStringLiteral("Exit Editor"));
    toolBar->addSeparator();
    tbnNewSequence = button("tbnNewSequence", QStringLiteral("New"), QStringLiteral("New"));
    tbnLoadSequence = button("tbnLoadSequence", QStringLiteral("Load"), QStringLiteral("Load"));
    tbnSaveSequence = button("tbnSaveSequence", QStringLiteral("Save"), QStringLiteral("Save"));
    tbnSaveAs = button("tbnSaveAs", QStringLiteral("Save As"), QStringLiteral("Save As"));
    toolBar->addSeparator();
    tbnPrintSequence = button("tbnPrintSequence", QStringLiteral("Print"), QStringLiteral("Print"));
    tbnPreviewSequence = button("tbnPreviewSequence", QStringLiteral("Print Preview"), QStringLiteral("Print Preview"));
    toolBar->addSeparator();
    tbnInsertRow = button("tbnInsertRow", QStringLiteral("Insert"), QStringLiteral("Insert New Row"));
    tbnDeleteRow = button("tbnDeleteRow", QStringLiteral("Cut"), QStringLiteral("Cut Row"));
    tbnCopyRow = button("tbnCopyRow", QStringLiteral("Copy"), QStringLiteral("Copy Row"));
    tbnPasteRow = button("tbnPasteRow", QStringLiteral("Paste"), QStringLiteral("Paste Row"));
    toolBar->addSeparator();
    tbnMultiAdd = button("tbnMultiAdd", QStringLiteral("Multi Add"), QStringLiteral("Multi Add"));
    tbnImport = button("tbnImport", QStringLiteral("Import"), QStringLiteral("Import data to text file"));
    tbnImport->setEnabled(false);
    // Without hooks both print actions start disabled; a later call enables each one that gets a
    // function.
    setPrintHooks({}, {});
    main->addWidget(toolBar);

    // The table counts its header as row 0, so the grid has one row fewer: 31 table rows would
    // give 30 grid rows.
    AdvStringGrid1 = new QTableWidget(table_.RowCount() - 1, kSamplePrepCols, this);
    AdvStringGrid1->setObjectName(QStringLiteral("AdvStringGrid1"));
    AdvStringGrid1->setHorizontalHeaderLabels(SampleHeaders());
    // Column 0 already shows the row number, so Qt's own row header would repeat it.
    AdvStringGrid1->verticalHeader()->hide();
    const int widths[kSamplePrepCols] = {25, 75, 91, 83, 61, 81, 66, 118, 106, 92}; // DF wide enough for 1000.00
    for (int c = 0; c < kSamplePrepCols; ++c)
        AdvStringGrid1->setColumnWidth(c, widths[c]);
    // The column widths add up to 798, just within this minimum width; in a wider grid the last
    // column takes the rest.
    AdvStringGrid1->setMinimumSize(800, 360);
    AdvStringGrid1->horizontalHeader()->setStretchLastSection(true);
    main->addWidget(AdvStringGrid1);
    coverGrid(AdvStringGrid1, 500);
    addButtons(main);
    // The toolbar's actions can replace or shift the rows of table_, which must stay as they are
    // while the run and its row numbers refer to them.
    lockedWhilePreparing = {toolBar};

    connect(tbnExit, &QAction::triggered, this, &TfrmSamplePrep::reject);
    connect(tbnNewSequence, &QAction::triggered, this, &TfrmSamplePrep::tbnNewSequenceClick);
    connect(tbnLoadSequence, &QAction::triggered, this, &TfrmSamplePrep::tbnLoadSequenceClick);
    connect(tbnSaveSequence, &QAction::triggered, this, &TfrmSamplePrep::tbnSaveSequenceClick);
    connect(tbnSaveAs, &QAction::triggered, this, &TfrmSamplePrep::tbnSaveAsClick);
    connect(tbnInsertRow, &QAction::triggered, this, &TfrmSamplePrep::tbnInsertRowClick);
    connect(tbnDeleteRow, &QAction::triggered, this, &TfrmSamplePrep::tbnDeleteRowClick);
    connect(tbnCopyRow, &QAction::triggered, this, &TfrmSamplePrep::tbnCopyRowClick);
    connect(tbnPasteRow, &QAction::triggered, this, &TfrmSamplePrep::tbnPasteRowClick);
    connect(tbnMultiAdd, &QAction::triggered, this, &TfrmSamplePrep::tbnMultiAddClick);
    // The hook is looked up when the action is triggered, because setPrintHooks may replace it
    // after this connection is made.
    connect(tbnPrintSequence, &QAction::triggered, this, [this] {
        if (onPrint)
            onPrint(table_);
    });
    connect(tbnPreviewSequence, &QAction::triggered, this, [this] {
        if (onPreview)
            onPreview(table_);
    });
    connect(tbnImport, &QAction::triggered, this, [this] { AdvStringGrid1->setCurrentCell(0, 1); });
    connect(AdvStringGrid1, &QTableWidget::itemChanged, this, &TfrmSamplePrep::cellChanged);
    refresh();
    updatePaste();
}

void TfrmSamplePrep::setPrintHooks(std::function<void(const TStringTable&)> print,
                                   std::function<void(const TStringTable&)> preview) {
    onPrint = std::move(print);
    onPreview = std::move(preview);
    tbnPrintSequence->setEnabled(bool(onPrint));
    tbnPreviewSequence->setEnabled(bool(onPreview));
}

// Copies table_ into the grid and repaints every row. filling_ stays set throughout, since setText
// and setBackground on a placed item emit itemChanged, which cellChanged would take for typing.
// The marks are fetched once and shared by all rows.
void TfrmSamplePrep::refresh() {
    filling_ = true;
    const PotMarks marks = Marks();
    AdvStringGrid1->setRowCount(table_.RowCount() - 1);
    for (int r = 1; r < table_.RowCount(); ++r) {
        for (int c = 0; c < kSamplePrepCols; ++c) {
            QTableWidgetItem* it = AdvStringGrid1->item(r - 1, c);
            // An item is made once for each cell and then reused, so its flags are set only here,
            // while paintRow sets the colours of the checked columns again on each pass.
            if (!it) {
                it = new QTableWidgetItem;
                Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
                // The row number and DF are derived values, so neither can be typed over.
                if (c != 0 && c != spcDF)
                    f |= Qt::ItemIsEditable;
                it->setFlags(f);
                if (c >= spcSampleVol)
                    it->setBackground(kAqua);
                else if (c == spcDF)
                    it->setBackground(kGrey);
                AdvStringGrid1->setItem(r - 1, c, it);
            }
            it->setText(c == 0 ? QString::number(r) : table_.Cells(c, r));
        }
        paintRow(r, marks);
    }
    filling_ = false;
}

void TfrmSamplePrep::paintRows() {
    // The former value is put back instead of false, so that a call made while the grid is being
    // filled does not lift that guard early.
    const bool was = filling_;
    filling_ = true;
    const PotMarks marks = Marks();
    for (int r = 1; r < table_.RowCount(); ++r)
        paintRow(r, marks);
    filling_ = was;
}

// The cell in column spcNewPos is coloured by its own check first and then handed to paintPot,
// which gets the result so that a pot mark does not cover the red.
void TfrmSamplePrep::paintRow(int row, const PotMarks& marks) {
    // Cells that fail the checks (a file or the clipboard may bring them) show red.
    for (int c : {int(spcPos), int(spcMass), int(spcVolume), int(spcSampleVol), int(spcFinalVol), int(spcNewPos)}) {
        QTableWidgetItem* it = AdvStringGrid1->item(row - 1, c);
        if (!it)
            continue;
        const QString t = table_.Cells(c, row);
        // A blank cell counts as not filled in rather than wrong and keeps its column's colour.
        const bool bad = !t.trimmed().isEmpty() && !ValidSampleCell(c, t, AsMaxPos);
        it->setBackground(bad ? QBrush(kRed) : c >= spcSampleVol ? QBrush(kAqua) : QBrush());
        if (c == spcNewPos)
            paintPot(it, marks, row, bad);
    }
}

// Takes a copy of t and numbers its rows. It leaves modified_ and CurrentFilename alone, and
// invalid cells only turn red, without the message that checkTakenCells gives after a load.
void TfrmSamplePrep::SetTable(const TStringTable& t) {
    table_ = t;
    NumberSampleRows(table_);
    refresh();
}

// row counts from 1 as in the table; the header row 0 and rows past the end select nothing.
void TfrmSamplePrep::SelectSample(int row) {
    if (row >= 1 && row < table_.RowCount())
        AdvStringGrid1->selectRow(row - 1);
}

// Without a current cell Qt gives -1, which becomes table row 1; grid row 4 becomes table row 5.
int TfrmSamplePrep::currentRow() const { return std::max(AdvStringGrid1->currentRow(), 0) + 1; }

// Takes one typed cell into table_. An invalid entry is replaced by the value the table still
// holds, so typing cannot bring an invalid value in; blank text is accepted and clears the cell.
void TfrmSamplePrep::cellChanged(QTableWidgetItem* item) {
    if (filling_ || !item)
        return;
    const int r = item->row() + 1, c = item->column();
    const QString text = item->text();
    if (!text.trimmed().isEmpty() && !ValidSampleCell(c, text, AsMaxPos)) {
        filling_ = true;
        item->setText(table_.Cells(c, r));
        filling_ = false;
        showBalloon(item, QStringLiteral("Input error"), QStringLiteral("Invalid Entry"));
        return;
    }
    table_.setCells(c, r, text.trimmed());
    modified_ = true;
    // DF follows every change of the values it is computed from.
    UpdateDF(table_, r);
    // Writing DF emits itemChanged too, and without the flag this method would be entered again
    // for the DF column.
    filling_ = true;
    AdvStringGrid1->item(r - 1, spcDF)->setText(table_.Cells(spcDF, r));
    filling_ = false;
    paintRows(); // a row made before and changed now waits for its pot to be emptied
}

// Invalid cells brought by a load, a paste or Multi Add stay in the table to be corrected, and
// this lists them. Of 12 such cells the message names the first 10 and ends with dots.
void TfrmSamplePrep::checkTakenCells() {
    const QStringList bad = InvalidSampleCells(table_, AsMaxPos);
    if (bad.isEmpty())
        return;
    // The message box points at no cell, so the text is only recorded for LastBalloon.
    setBalloonText(QStringLiteral("Input error|Invalid Entry"));
    Dialogs::current().messageDlg(QStringLiteral("Invalid Entry:\n") + bad.mid(0, 10).join(u'\n') +
                                      (bad.size() > 10 ? QStringLiteral("\n...") : QString()),
                                  MsgType::Warning, {MsgResult::Ok});
}

// True means the caller may replace or close the table. After Yes the result comes from modified_,
// because a cancelled Save As or a failed write leaves it set and the caller must then stop. No
// returns true and leaves modified_ set.
bool TfrmSamplePrep::queryKeep() {
    if (!modified_)
        return true;
    const MsgResult r = Dialogs::current().messageDlg(QStringLiteral("Save changes to the sample table?"),
                                                      MsgType::Confirmation,
                                                      {MsgResult::Yes, MsgResult::No, MsgResult::Cancel});
    if (r == MsgResult::Yes) {
        tbnSaveSequenceClick();
        return !modified_;
    }
    return r == MsgResult::No;
}

void TfrmSamplePrep::tbnNewSequenceClick() {
    if (!queryKeep())
        return;
    table_ = NewSampleTable();
    CurrentFilename.clear(); // Save must not overwrite the file last loaded
    modified_ = false;
    refresh();
    AdvStringGrid1->scrollToTop();
    AdvStringGrid1->setCurrentCell(0, 1);
}

void TfrmSamplePrep::tbnLoadSequenceClick() {
    AdvStringGrid1->setCurrentCell(0, 1);
    if (!queryKeep())
        return;
    const QString name = Dialogs::current().openFileName(
        {QStringLiteral("Open a Sequences"), ExeFilePath + QStringLiteral("Sequences"), QString(),
         QStringLiteral("Sequences Files (*.csv)"), QStringLiteral("csv")});
    if (name.isEmpty())
        return;
    OwnFile f(name);
    if (!f.open(QIODevice::ReadOnly)) {
        Dialogs::current().messageDlg(QStringLiteral("Cannot open file \"%1\". %2").arg(name, f.errorString()),
                                      MsgType::Error, {MsgResult::Ok});
        return;
    }
    // A table of samples is a few kilobytes; a larger file is no such table.
    if (f.size() > kMaxRecordFileBytes) {
        Dialogs::current().messageDlg(TooLargeText(name, f.size(), kMaxRecordFileBytes, QStringLiteral("table of samples")),
                                      MsgType::Error, {MsgResult::Ok});
        return;
    }
    QString why;
    // The file is parsed into a copy, so one that is refused leaves the table, its file name and
    // modified_ as they were.
    TStringTable t = table_;
    // The read is capped as well as the size check, so a file that grows in between still brings
    // in no more than the limit.
    if (!SamplesFromCsv(QString::fromUtf8(f.read(kMaxRecordFileBytes)), t, &why)) {
        Dialogs::current().messageDlg(why, MsgType::Error, {MsgResult::Ok});
        return;
    }
    table_ = t;
    CurrentFilename = name;
    modified_ = false;
    refresh();
    checkTakenCells();
}

// The file name and modified_ change only after open, write and commit have all succeeded. A
// failed Save As therefore keeps the former name, and queryKeep still sees unsaved changes.
bool TfrmSamplePrep::writeTo(const QString& fileName) {
    OwnSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(SamplesToCsv(table_).toUtf8()) < 0 || !f.commit()) {
        Dialogs::current().messageDlg(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, f.errorString()),
                                      MsgType::Error, {MsgResult::Ok});
        return false;
    }
    CurrentFilename = fileName;
    modified_ = false;
    return true;
}

// A table without a file, as after New, has no name to write to, so Save asks for one.
void TfrmSamplePrep::tbnSaveSequenceClick() {
    if (CurrentFilename.isEmpty())
        tbnSaveAsClick();
    else
        writeTo(CurrentFilename);
}

void TfrmSamplePrep::tbnSaveAsClick() {
    const QString name = Dialogs::current().saveFileName(
        {QStringLiteral("Save Sequences To Disk"), ExeFilePath + QStringLiteral("Sequences"), CurrentFilename,
         QStringLiteral("Sequences Files (*.csv)"), QStringLiteral("csv")});
    if (!name.isEmpty())
        writeTo(name);
}

void TfrmSamplePrep::tbnInsertRowClick() {
    const int r = currentRow();
    table_.InsertRow(r);
    // Inserting shifts rows, so they are numbered again before the grid shows them.
    NumberSampleRows(table_);
    modified_ = true;
    refresh();
    AdvStringGrid1->setCurrentCell(r - 1, 1);
}

// Copies the first selected block of rows, or the current row when nothing is selected. Grid rows
// 2 to 4 are table rows 3 to 5.
void TfrmSamplePrep::tbnCopyRowClick() {
    const auto ranges = AdvStringGrid1->selectedRanges();
    int top = currentRow(), bottom = top;
    if (!ranges.isEmpty()) {
        top = ranges.first().topRow() + 1;
        bottom = ranges.first().bottomRow() + 1;
    }
    TextToClipboard(SamplesToClipboard(table_, top, bottom));
    updatePaste();
}

void TfrmSamplePrep::tbnDeleteRowClick() {
    // The copy has to come before the deletion, while the row is still in the table.
    tbnCopyRowClick();
    const int r = currentRow();
    // Two rows are the header and one sample, and that last sample row is not removed. After a
    // deletion the table is filled up again to at least kSamplePrepStartRows.
    if (table_.RowCount() > 2) {
        table_.DeleteRow(r);
        table_.setRowCount(std::max(table_.RowCount(), kSamplePrepStartRows));
    }
    NumberSampleRows(table_);
    modified_ = true;
    refresh();
    // Cutting the last row moves the cursor to the new last one: if row 40 was cut and 40 rows
    // remain with the header, min(40, 39) - 1 gives grid row 38, which is table row 39.
    AdvStringGrid1->setCurrentCell(std::min(r, table_.RowCount() - 1) - 1, 1);
}

void TfrmSamplePrep::updatePaste() {
    const QString text = ClipboardText();
    tbnPasteRow->setEnabled(!text.isEmpty() && ClipboardHoldsSamples(text));
}

void TfrmSamplePrep::tbnPasteRowClick() {
    const int r = currentRow();
    // Zero means that nothing was taken from the clipboard, so the table is not marked as changed.
    if (PasteSamples(ClipboardText(), table_, r) == 0)
        return;
    modified_ = true;
    refresh();
    AdvStringGrid1->setCurrentCell(r - 1, spcVolume);
    checkTakenCells();
}

// The dialog writes into table_ itself, so after an accepted add only modified_ and the grid have
// to follow. onNamesChanged runs after each accepted add, whether or not the name was new.
void TfrmSamplePrep::tbnMultiAddClick() {
    if (!ExecuteSampPrepMultiAdd(AsMaxPos, table_, SampleNames, this))
        return;
    modified_ = true;
    refresh();
    if (onNamesChanged)
        onNamesChanged();
    checkTakenCells();
}

void TfrmSamplePrep::btnOkClick() {
    if (Preparing())
        return;
    // The save question comes only after a run that made every row, since a failed or cancelled
    // run ends the condition early and leaves the dialog open. Cancel at that question, or a save
    // that fails, also keeps the dialog open, although the samples are already made.
    if (prepare(CheckSamples(table_, AsMaxPos), QStringLiteral("No dilutor to prepare the samples."),
                QStringLiteral("Sample in row %1 was not made"), QStringLiteral("; the samples before it are in the sequence")) &&
        queryKeep()) // a table typed for this run may still be wanted
        QDialog::accept();
}

// Exit, Escape and the window's close button all end here, so none of them drops edits unasked or
// closes the dialog during a run. QDialog::reject is called directly because the test for a
// running preparation has already been made.
void TfrmSamplePrep::reject() {
    if (Preparing() || !queryKeep())
        return;
    QDialog::reject();
}

} // namespace tav
