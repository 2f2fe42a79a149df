/*
 * Puts a calibration's fit type, counts and standards into widgets and carries the user's edits
 * back to the logic object. A change of fit type or of the number of standards takes one path:
 * collect copies the widgets into the logic, the logic answers, and showGrid rebuilds the grid
 * from it. The logic counts rows from 1 and the grid from 0, so a row shifts by one at each
 * crossing. A key typed in a cell passes the delegate's filter to editorKey, where the logic
 * accepts, replaces or refuses it. While filling_ is set, the change slots ignore values written
 * by code.
 */
#include "review/dialogs/NewCalibrationDialog.h"
#include "review/dialogs/TypedKey.h"

#include "platform/GuardedApplication.h"
#include "platform/Texts.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tav {

namespace {

QSpinBox* spin(QWidget* parent, int min, int max, int value) {
    auto* s = new QSpinBox(parent);
    // The range goes in before the value, because a spin box clamps a value to the range it has at
    // that moment.
    s->setRange(min, max);
    s->setValue(value);
    if (auto* e = s->findChild<QLineEdit*>())
        e->setReadOnly(true); // values come from the arrows only
    return s;
}

} // namespace

// Cells are typed into through a line editor, so that a key replaces the text
// selected when the cell is entered, and Return takes the cell's text first.
class StandardsDelegate : public QStyledItemDelegate {
public:
    // The dialog is the parent and so deletes the delegate; a view does not take ownership of the
    // one it is given.
    explicit StandardsDelegate(TfrmNewCalibration& dlg) : QStyledItemDelegate(&dlg), dlg_(dlg) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        // The dialog holds this in a QPointer, which turns null by itself when the view deletes
        // the editor.
        dlg_.cellEditor_ = edit;
        return edit;
    }
    // The commit must come first: it makes the view write the text into the cell, which is too
    // late once the editor is closed. NoHint leaves the current cell where it is.
    void finish(QLineEdit* edit) {
        emit commitData(edit);
        emit closeEditor(edit, QAbstractItemDelegate::NoHint);
    }

protected:
    // Runs before the editor sees the key. Returning true keeps it from the line editor and from
    // the base class, which has its own handling of Return; keys that editorKey leaves alone still
    // get the base class's treatment of Tab and Escape.
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* edit = qobject_cast<QLineEdit*>(object);
        if (edit && event->type() == QEvent::KeyPress && dlg_.editorKey(edit, static_cast<QKeyEvent*>(event)))
            return true;
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TfrmNewCalibration& dlg_;
};

int AskNumberOfBlanks(QWidget* parent) {
    QDialog box(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    box.setWindowTitle(QStringLiteral("Method 1631"));
    box.setFixedSize(241, 97);
    auto* s = spin(&box, 3, 5, 3);
    auto* ok = new QPushButton(QStringLiteral("OK"), &box);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    auto* l = new QVBoxLayout(&box);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Please specify the number of Blanks"), &box));
    row->addWidget(s);
    l->addLayout(row);
    l->addWidget(ok, 0, Qt::AlignHCenter);
    // The result of exec is not looked at, so Escape also returns the number shown, 3 if the
    // arrows were not used.
    box.exec();
    return s->value();
}

TfrmNewCalibration::TfrmNewCalibration(int inst, TCalibration* cal, const TSetup& setup, const TMethodCalRec& method,
                                       NewCalibrationTarget target, bool editorVariant, QWidget* parent)
    : QDialog(parent), logic_(inst, cal, setup, method, editorVariant), target_(std::move(target)) {
    setObjectName(QStringLiteral("frmNewCalibration"));
    // The member hides the free function of the same name, so the tav:: is needed; without it the
    // lambda would call itself.
    AskNumberOfBlanks = [this] { return tav::AskNumberOfBlanks(this); };

    cbxFitType = new QComboBox(this);
    cbxFitType->addItems(NewCalibration::FitTypes());
    speNoStd = spin(this, 2, 11, 3);
    speNoRuns = spin(this, 1, 300, 1);
    sgrStandards = new QTableWidget(this);
    sgrStandards->setColumnCount(3);
    sgrStandards->setHorizontalHeaderLabels({QString(), strctConcentration, strctSamplerPosition});
    sgrStandards->verticalHeader()->hide();
    // The design widths, or what the headings need in this font.
    const QFontMetrics fm = sgrStandards->horizontalHeader()->fontMetrics();
    sgrStandards->setColumnWidth(0, std::max(17, fm.horizontalAdvance(QStringLiteral("11")) + 10));
    sgrStandards->setColumnWidth(1, std::max(82, fm.horizontalAdvance(strctConcentration) + 16));
    // A heading 95 pixels wide gives max(101, 95 + 16) = 111; one of 80 pixels keeps the 101.
    sgrStandards->setColumnWidth(2, std::max(101, fm.horizontalAdvance(strctSamplerPosition) + 16));
    sgrStandards->verticalHeader()->setDefaultSectionSize(20);
    delegate_ = new StandardsDelegate(*this);
    sgrStandards->setItemDelegate(delegate_);
    // A key opens the cell's editor with its text selected; the key rules apply there.
    sgrStandards->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                                  QAbstractItemView::EditKeyPressed);
    sgrStandards->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sgrStandards->installEventFilter(this);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Fit Type"), cbxFitType);
    form->addRow(QStringLiteral("No of Standards"), speNoStd);
    form->addRow(QStringLiteral("Runs per Standard"), speNoRuns);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(btnCancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(sgrStandards, 1);
    top->addLayout(buttons);

    // Show runs before the caption, the sampler question, the fit type and the count are read from
    // the logic below.
    GuardedApplication::guarded([this] { logic_.Show(); });
    setWindowTitle(logic_.Caption());
    if (logic_.HasSampler() || editorVariant) {
        resize(429, 360);
    } else {
        sgrStandards->setColumnWidth(2, 0);
        // The column is hidden, not removed, so showGrid and collect can go through the same three
        // columns with or without it.
        sgrStandards->setColumnHidden(2, true);
        resize(327, 360);
    }
    filling_ = true;
    cbxFitType->setCurrentIndex(logic_.FitType);
    speNoStd->setValue(logic_.NoStd);
    filling_ = false;
    showGrid();

    // Connected after the first values are in, so that filling the widgets calls no slot. The runs
    // need no slot, as collect reads them when they are wanted.
    connect(cbxFitType, &QComboBox::currentIndexChanged, this, &TfrmNewCalibration::cbxFitTypeChange);
    connect(speNoStd, &QSpinBox::valueChanged, this, &TfrmNewCalibration::speNoStdChange);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmNewCalibration::BitBtn1Click);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Replaces every item with a new one made from the logic's table, so text that exists only in the
// grid is lost. The change slots therefore call collect before this.
void TfrmNewCalibration::showGrid() {
    const TStringTable& t = logic_.sgrStandards;
    sgrStandards->setRowCount(logic_.NoStd);
    const QColor face = palette().color(QPalette::Button);
    for (int r = 1; r <= logic_.NoStd; ++r)
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem(t.Cells(c, r));
            // These flags replace a new item's default ones, which include editing. A fixed cell
            // thus stays enabled but cannot be selected or opened.
            Qt::ItemFlags flags = Qt::ItemIsEnabled;
            if (logic_.CellSelectable(c, r))
                flags |= Qt::ItemIsSelectable | Qt::ItemIsEditable;
            else
                item->setBackground(face); // fixed: the number column, blanks, the Std Addition zero
            if (c == 0)
                item->setTextAlignment(Qt::AlignCenter);
            item->setFlags(flags);
            sgrStandards->setItem(r - 1, c, item);
        }
}

// CellEditor gives null for an editor that is already closed but not yet deleted, so the same text
// is not committed twice.
void TfrmNewCalibration::commitCellEditor() {
    if (QLineEdit* edit = CellEditor())
        delegate_->finish(edit);
    cellEditor_ = nullptr;
}

// Must run before the logic changes its count, because NoStd still has to match the rows on show.
// With 3 standards, grid rows 0 to 2 go to table rows 1 to 3; the number column is not copied
// back.
void TfrmNewCalibration::collect() {
    commitCellEditor(); // a cell being typed into counts with what it shows
    logic_.NoRuns = speNoRuns->value();
    for (int r = 1; r <= logic_.NoStd && r - 1 < sgrStandards->rowCount(); ++r)
        for (int c = 1; c < 3; ++c)
            if (QTableWidgetItem* item = sgrStandards->item(r - 1, c))
                logic_.sgrStandards.setCells(c, r, item->text());
}

void TfrmNewCalibration::cbxFitTypeChange(int index) {
    if (filling_)
        return;
    collect();
    // The logic gets the question about blanks as a callback. NoStd is read again afterwards,
    // since it may have changed.
    logic_.FitTypeChanged(index, AskNumberOfBlanks);
    filling_ = true;
    speNoStd->setValue(logic_.NoStd);
    filling_ = false;
    showGrid();
    sgrStandards->setFocus();
}

void TfrmNewCalibration::speNoStdChange(int value) {
    if (filling_)
        return;
    collect();
    // The logic has the last word on the count. If 5 is asked for and it answers 4, the spin box
    // goes back to 4, and filling_ stops that write from entering this slot again.
    const int n = logic_.CountChanged(value);
    filling_ = true;
    speNoStd->setValue(n);
    filling_ = false;
    showGrid();
}

void TfrmNewCalibration::BitBtn1Click() {
    collect();
    // Starts as false, so the dialog closes only if Ok ran to its end and agreed; otherwise it
    // stays open with the entries in place.
    bool ok = false;
    GuardedApplication::guarded([&] { ok = logic_.Ok(target_); });
    if (ok)
        accept();
}

bool TfrmNewCalibration::eventFilter(QObject* object, QEvent* event) {
    if (object != sgrStandards || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(object, event);
    auto* ke = static_cast<QKeyEvent*>(event);
    if (ke->matches(QKeySequence::SelectAll)) {
        // The cell's text, selected: the next key replaces it.
        const QModelIndex cur = sgrStandards->currentIndex();
        if (cur.isValid() && (cur.flags() & Qt::ItemIsEditable))
            sgrStandards->edit(cur);
        // Consumed for a fixed cell too, or the table would select all its cells.
        return true;
    }
    return QDialog::eventFilter(object, event); // keys open the cell's editor; arrows, Tab, Enter move
}

// True means the key is used up and the line editor must not see it.
bool TfrmNewCalibration::editorKey(QLineEdit* edit, QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return takes the cell's text and ends its editing; the next one is OK's.
        commitCellEditor();
        return true;
    }
    const QChar key = TypedKey(*event);
    if (key.isNull() || (event->modifiers() & Qt::ControlModifier))
        return false; // moving, selecting, Escape: the line editor's own
    const QModelIndex cur = sgrStandards->currentIndex();
    // The grid's first row is row 1 to the logic; columns are numbered alike on both sides.
    const int row = cur.row() + 1, col = cur.column();
    // With nothing selected Qt reports a start of -1 and the length is 0, which KeySpot also reads
    // as no selection.
    const KeySpot at{edit->cursorPosition(), edit->selectionStart(), int(edit->selectedText().size())};
    const NewCalKey k = logic_.Key(col, row, key, edit->text(), at);
    if (k.setText)
        edit->setText(*k.setText);
    if (k.beep)
        QApplication::beep();
    // An accepted key goes on to the line editor, which inserts it itself. Otherwise it ends here,
    // after any replacement text has been set.
    return !k.accept;
}

} // namespace tav
