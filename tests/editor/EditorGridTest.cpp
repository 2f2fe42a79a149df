// The editor's form of the shared sequence grid and its window frame: the first
// empty row of its blocks, the multi-add's editor form, the lists opening on the
// first click, the bold current cell, the screen rule and the tool bar; and the
// remaining faults of the method and check files seen from the editor.
#include "analysis/calibration/Calibration.h"
#include "analysis/calibration/CalibrationFit.h"
#include "analysis/checks/CheckFiles.h"
#include "analysis/checks/CheckGridPage.h"
#include "analysis/method/MethodFiles.h"
#include "analysis/method/MethodPage.h"
#include "common/Spin.h"
#include "editor/EditorFixture.h"
#include "frame/sequence/MultiAdd.h"
#include "frame/sequence/MultiAddDialog.h"
#include "frame/sequence/SequenceEditor.h"
#include "frame/sequence/SequenceGrid.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/StringTable.h"
#include "platform/TextTable.h"
#include "records/LibraryRecords.h"
#include "records/RecordBytes.h"
#include "records/VersionConvert.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QAbstractSpinBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QHeaderView>
#include <QClipboard>

using namespace tav;

namespace {

class EditorGrid : public test::EditorTest {
protected:
    EditorGrid() : EditorTest(false) {}
    static TCheckFileRec check(const QString& name) {
        TCheckFileRec r;
        r.def.QcType = "QC";
        r.def.QcName = name;
        r.def.SamplerPos = "7";
        r.def.MinLimit = 0.5f;
        r.def.MaxLimit = 1.5f;
        r.def.ErrorAction = "Abort";
        r.nRuns = 2;
        return r;
    }
    static QStringList types(const TStringTable& g, int from, int to) {
        QStringList t;
        for (int r = from; r <= to; ++r)
            t << g.Cells(3, r);
        return t;
    }
};

// ---------------------------------------------------------------- first empty row

TEST_F(EditorGrid, BlocksStartAtTheFirstEmptyRowAndNeverWriteOverARow) {
    TfrmEditor& w = start();
    SequenceEditor& e = w.sgrEditor1->Editor();
    TStringTable& g = w.Sequence().Grid;
    // A full grid: the answer is a new row at the end, not row 1.
    const int rows = g.RowCount();
    for (int r = 1; r < rows; ++r)
        g.setRows(r, {QString::number(r), QString::number(r), "1", "Blank Sub"});
    EXPECT_EQ(e.SearchFor1stEmptyRow(), rows);
    EXPECT_EQ(g.RowCount(), rows + 1);
    EXPECT_EQ(g.Cells(3, 1), "Blank Sub");

    // An empty row inserted at row 2: the block starts there and the rows below
    // move down, every one of them kept.
    g.setRowCount(51);
    g.Clear();
    e.WriteHeadings();
    for (int r = 1; r <= 3; ++r)
        g.setRows(r, {QString::number(r), QString::number(r), "1", r == 3 ? "Cal" : "Blank Sub", r == 3 ? "5" : ""});
    ASSERT_TRUE(e.InsertRow(2));
    EXPECT_EQ(e.SearchFor1stEmptyRow(), 2);
    MultiAddOptions o;
    o.Samples = 3;
    o.StartPos = 10;
    o.Name = "River";
    ASSERT_TRUE(MultiAddRows(e, o));
    EXPECT_EQ(types(g, 1, 7), QStringList({"Blank Sub", "Sample", "Sample", "Sample", "Blank Sub", "Cal", ""}));
    EXPECT_EQ(g.Cells(1, 2), "10");
    EXPECT_EQ(g.Cells(1, 4), "12");
    EXPECT_EQ(g.Cells(4, 6), "5");
    EXPECT_EQ(g.Cells(0, 6), "6"); // line numbers follow the moved rows

    // The new calibration's standards take the same first empty row.
    g.setRows(7, {"20", "1", "1", "Blank Sub"});
    ASSERT_TRUE(e.InsertRow(7));
    const NewCalibrationTarget target = e.StandardsTarget();
    EXPECT_EQ(target.firstEmptyRow(3), 7);
    EXPECT_EQ(g.Cells(3, 10), "Blank Sub"); // moved below the three rows to come
    EXPECT_TRUE(e.RowEmpty(8) && e.RowEmpty(9));
}

// ---------------------------------------------------------------- multi-add

TEST_F(EditorGrid, MultiAddEditorFormKeepsTheDefaultsAndNamesNoSlot) {
    WriteCheckFile(dir.file("Checks/Low.ckf"), check("Low"));
    TfrmEditor& w = start();
    SequenceEditor& e = w.sgrEditor1->Editor();
    TStringTable& g = w.Sequence().Grid;
    // The last mass and volume typed in a row are the dialog's start values.
    e.ChooseType(1, "Sample");
    g.setCells(6, 1, "2.5");
    e.SetEditText(6, 1, "2.5");
    g.setCells(7, 1, "50");
    e.SetEditText(7, 1, "50");
    ASSERT_EQ(w.Sequence().defaultMass, "2.5");
    {
        TfrmMultiAdd dlg(e, &w);
        EXPECT_EQ(dlg.windowTitle(), "Add multiple samples to Sequence");
        EXPECT_EQ(dlg.ebxMass->text(), "2.5");
        EXPECT_EQ(dlg.ebxVolume->text(), "50");
        EXPECT_EQ(dlg.cbxCheck->currentText(), "Low");
        const QString out = qEnvironmentVariable("TAV_GRAB_DIR");
        if (!out.isEmpty()) {
            dlg.show();
            dlg.grab().save(out + "/editor_multiadd.png");
        }
    }
    // Positions are numbers from the start position; the check row keeps the
    // position its file gives; the defaults stay as typed.
    MultiAddOptions o;
    o.Samples = 3;
    o.StartPos = 298;
    o.AddCheck = true;
    o.Every = 2;
    o.Check = "Low";
    o.Mass = "4";
    o.Volume = "8";
    w.Sequence().SeqModified = false;
    ASSERT_TRUE(MultiAddRows(e, o));
    EXPECT_EQ(types(g, 2, 5), QStringList({"Sample", "Sample", "QC", "Sample"}));
    QStringList positions;
    for (int r = 2; r <= 5; ++r)
        positions << g.Cells(1, r);
    EXPECT_EQ(positions, QStringList({"298", "299", "7", "300"}));
    EXPECT_EQ(g.Cells(8, 2), "2");
    EXPECT_EQ(w.Sequence().defaultMass, "2.5");
    EXPECT_EQ(w.Sequence().defaultVol, "50");
    EXPECT_TRUE(w.Sequence().SeqModified);

    // The tool button opens the dialog on the sequence page; Cancel adds nothing.
    QTimer::singleShot(0, &w, [] {
        if (auto* dlg = qobject_cast<TfrmMultiAdd*>(QApplication::activeModalWidget()))
            dlg->reject();
    });
    const int used = e.LastUsedRow();
    w.tbnMultiAdd->trigger();
    EXPECT_EQ(e.LastUsedRow(), used);
}

// ---------------------------------------------------------------- in-cell lists and the current cell

TEST_F(EditorGrid, ListsDropDownOnTheFirstClick) {
    TfrmEditor& w = start();
    SequenceGrid& grid = *w.sgrEditor1;
    click(grid, 3, 1);
    QComboBox* typesList = grid.SampleTypesList();
    ASSERT_TRUE(typesList->isVisible());
    ASSERT_TRUE(tavtest::spinUntil([&] { return typesList->view()->isVisible(); }, 5000));
    const QString out = qEnvironmentVariable("TAV_GRAB_DIR");
    if (!out.isEmpty()) {
        w.grab().save(out + "/editor_sequence_firstclick.png");
        typesList->view()->window()->grab().save(out + "/editor_sequence_typepopup.png");
    }
    typesList->hidePopup();
    typesList->activated(typesList->findText("Sample"));
    EXPECT_EQ(w.Sequence().Grid.Cells(3, 1), "Sample");
    // The sample-name list of the same row opens on its first click too.
    w.SampleNames.Add("River"); // a list without items has nothing to show
    click(grid, 4, 1);
    ASSERT_TRUE(tavtest::spinUntil([&] { return grid.SampleNamesList()->view()->isVisible(); }, 5000));
    grid.SampleNamesList()->hidePopup();
    // A plain cell opens no list; its number edit drops a letter.
    click(grid, 6, 1);
    EXPECT_FALSE(typesList->isVisible());
    EXPECT_FALSE(grid.SampleNamesList()->isVisible());
    // In the editor the name cell of a row without a name list takes numbers only.
    SequenceEditor& e = grid.Editor();
    w.Sequence().Grid.setRows(2, {"2", "1", "Blank Sub"});
    EXPECT_FALSE(e.KeyPress(4, 2, 'a', QString()).accept);
    EXPECT_TRUE(e.KeyPress(4, 2, '5', QString()).accept);
}

TEST_F(EditorGrid, EnterMovesOnAndTheLayoutIsTheEditors) {
    // Sequence rows on the clipboard at start: Paste is offered at once.
    QGuiApplication::clipboard()->setText("1\t1\tCal\t0\t\t\t\t\t\t\t\r\n");
    TfrmEditor& w = start();
    EXPECT_TRUE(w.tbnPasteRow->isEnabled());
    QGuiApplication::clipboard()->setText("no rows");
    TfrmEditor other(dir.path());
    EXPECT_FALSE(other.tbnPasteRow->isEnabled());
    SequenceGrid& grid = *w.sgrEditor1;
    EXPECT_EQ(grid.StoredColumnWidths(), "40,63,75,98,98,84,93,90,112,36,36");
    EXPECT_EQ(grid.verticalHeader()->defaultSectionSize(), 22);
    w.Sequence().Grid.setRows(1, {"1", "1", "1", "Blank Sub"});
    grid.Refresh();
    auto enter = [&](QWidget* target) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(target, &press);
        QApplication::processEvents();
    };
    grid.SelectEditorCell(9, 1);
    enter(&grid);
    EXPECT_EQ(grid.currentIndex().column(), 10);
    enter(&grid);
    EXPECT_EQ(grid.currentIndex().row() + 1, 2);
    EXPECT_EQ(grid.currentIndex().column(), 1);
    // From an open cell editor: the text is taken, then the next cell.
    grid.SelectEditorCell(5, 1);
    grid.edit(grid.currentIndex());
    ASSERT_TRUE(tavtest::spinUntil([&] { return grid.CellEditor() && grid.CellEditor()->isVisible(); }, 5000));
    QLineEdit* edit = grid.CellEditor();
    edit->setText("S7");
    edit->textEdited("S7");
    enter(edit);
    EXPECT_EQ(w.Sequence().Grid.Cells(5, 1), "S7");
    EXPECT_EQ(grid.currentIndex().column(), 6);
    EXPECT_FALSE(grid.CellEditor() && grid.CellEditor()->isVisible());
}

// Counts the dark pixels (the text on the light highlight) of one cell.
int darkPixels(SequenceGrid& grid, int col, int row) {
    const QRect r = grid.visualRect(grid.Model().index(row - 1, col));
    const QImage img = grid.viewport()->grab(r).toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 100)
                ++n;
    return n;
}

TEST_F(EditorGrid, CurrentCellIsBold) {
    TfrmEditor& w = start();
    SequenceGrid& grid = *w.sgrEditor1;
    w.Sequence().Grid.setRows(1, {"1", "1", "1", "Blank Sub", "", "WWWWWW"});
    grid.Refresh();
    grid.SelectEditorCell(5, 1);
    QApplication::processEvents();
    const int bold = darkPixels(grid, 5, 1);
    grid.Editor().Context().EditorForm = false; // the acquisition program's form
    grid.viewport()->update();
    const int plain = darkPixels(grid, 5, 1);
    grid.Editor().Context().EditorForm = true;
    EXPECT_GT(bold, plain + plain / 10) << bold << " " << plain;
}

// ---------------------------------------------------------------- window frame

TEST_F(EditorGrid, ScreenRuleAndToolBarWidth) {
    struct Case {
        int height;
        bool maximised, maximiseButton;
    };
    const Case cases[] = {{480, true, true}, {600, true, true}, {720, false, false},
                          {768, false, false}, {800, false, true}, {1080, false, true}};
    for (const Case& c : cases) {
        const EditorScreenFit fit = EditorScreenRule(c.height);
        EXPECT_EQ(fit.maximised, c.maximised) << c.height;
        EXPECT_EQ(fit.maximiseButton, c.maximiseButton) << c.height;
    }
    TfrmEditor w(dir.path());
    // 1024 x 768 with a panel of 30 lines: no maximise button, the window inside.
    w.ApplyScreenRule(QRect(0, 0, 1024, 738), 768);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(w.windowState() & Qt::WindowMaximized);
    EXPECT_LE(w.width(), 1024);
    EXPECT_LE(w.height(), 738);
    // The tool bar fits that window whole: no button hides behind its extension.
    EXPECT_LE(w.MainToolBar1->sizeHint().width(), 1024);
    // So does the window: the widest page (the method's) scrolls.
    EXPECT_LE(w.minimumSizeHint().width(), 1024);
    w.show();
    tavtest::spinUntil([&] { return w.isVisible(); }, 5000);
    for (QAction* a : w.MainToolBar1->actions())
        if (!a->isSeparator())
            EXPECT_TRUE(w.MainToolBar1->widgetForAction(a) && w.MainToolBar1->widgetForAction(a)->isVisible())
                << a->objectName().toStdString();
    const QString out = qEnvironmentVariable("TAV_GRAB_DIR");
    if (!out.isEmpty()) {
        w.grab().save(out + "/editor_1024.png");
        w.ShowPage(epMethod);
        QApplication::processEvents();
        w.grab().save(out + "/editor_1024_method.png");
    }
    // 800 x 600: maximised.
    TfrmEditor small(dir.path());
    small.ApplyScreenRule(QRect(0, 0, 800, 570), 600);
    EXPECT_TRUE(small.windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(small.windowFlags() & Qt::WindowMaximizeButtonHint);
}

// ---------------------------------------------------------------- method and check files

TEST_F(EditorGrid, MethodSaveKeepsTheLoadedCalibrationNotTheLibraryRebuildRead) {
    // A method whose entry carries a calibration; the rebuild at start reads it.
    TMethodCalRec rec;
    rec.mMethod.MthName = "Calibrated";
    rec.mMethod.MthType = mtOstrel;
    rec.mMethod.MthTitle = "Hg low";
    rec.mCalPoints.NumPoints = 3;
    rec.mCalPoints.FitType = 2;
    rec.mCalPoints.CalUnit = 4;
    rec.mCalPoints.MeasuredBy = "Ann";
    for (int i = 0; i < 3; ++i) {
        rec.mCalPoints.CalPoints[size_t(i)].Conc = float(i + 1);
        rec.mCalPoints.CalPoints[size_t(i)].PkHt = float(10 * (i + 1));
    }
    dir.write("Methods/Calibrated.mef", CurrentVersionMarker(ctMethod) + recordToBytes(rec));
    TfrmEditor& w = start();
    ASSERT_EQ(TMethodFiles::ReadLibrary().size(), 1);
    ASSERT_FALSE(w.Calibration().Calibrated);
    w.ShowPage(epMethod);
    // A page nothing was loaded into saves no calibration: the rebuild's reading
    // of a file is not the page's entry.
    w.Method().ebxMthTitle.text = "Fresh";
    dialogs.fileNames.enqueue(dir.file("Methods/Fresh.mef"));
    ASSERT_TRUE(w.SaveMethod(false));
    EXPECT_EQ(int(TMethodFiles::ReadNewestEntry(dir.file("Methods/Fresh.mef")).mCalPoints.NumPoints), 0);

    // Loaded with its calibration (the editor's load asks nothing about it) and
    // saved without a calibration on the page: the entry keeps it, to the byte.
    dialogs.shown.clear();
    w.MethodFiles().LoadMethodFile(w.Method(), dir.file("Methods/Calibrated.mef"), 0);
    EXPECT_EQ(w.Method().edtMthName.text, "Calibrated");
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(" | ").toStdString();
    dialogs.fileNames.enqueue(dir.file("Methods/Kept.mef"));
    ASSERT_TRUE(w.SaveMethod(false));
    EXPECT_FALSE(dialogs.texts().join(" ").contains("calibration", Qt::CaseInsensitive));
    const TCalibrationRec kept = TMethodFiles::ReadNewestEntry(dir.file("Methods/Kept.mef")).mCalPoints;
    EXPECT_EQ(recordToBytes(kept), recordToBytes(rec.mCalPoints));
    // The Save button adds an entry to that file that keeps it as well.
    ASSERT_TRUE(w.SaveMethod(true));
    ASSERT_EQ(TMethodFiles::EntryCount(dir.file("Methods/Kept.mef")), 2);
    EXPECT_EQ(recordToBytes(TMethodFiles::ReadNewestEntry(dir.file("Methods/Kept.mef")).mCalPoints),
              recordToBytes(rec.mCalPoints));
}

// The editor has no one logged in: a save stores the "Authorised by" text the
// page shows, as a new file and as a further entry of the file shown.
TEST_F(EditorGrid, MethodSaveKeepsTheAuthorOfTheEntry) {
    TMethodCalRec rec;
    rec.mMethod.MthName = "Signed";
    rec.mMethod.MthType = mtOstrel;
    rec.mMethod.MthTitle = "Hg low";
    rec.mMethod.MthAuthorisedBy = "J Smith";
    dir.write("Methods/Signed.mef", CurrentVersionMarker(ctMethod) + recordToBytes(rec));
    TfrmEditor& w = start();
    w.ShowPage(epMethod);
    w.MethodFiles().LoadMethodFile(w.Method(), dir.file("Methods/Signed.mef"), 0);
    ASSERT_EQ(w.Method().edtMthAuthor.text, "J Smith");

    dialogs.fileNames.enqueue(dir.file("Methods/Copy.mef"));
    ASSERT_TRUE(w.SaveMethod(false));
    EXPECT_EQ(TMethodFiles::ReadNewestEntry(dir.file("Methods/Copy.mef")).mMethod.MthAuthorisedBy.str(), "J Smith");
    EXPECT_EQ(w.Method().edtMthAuthor.text, "J Smith");
    ASSERT_TRUE(w.SaveMethod(true));
    ASSERT_EQ(TMethodFiles::EntryCount(dir.file("Methods/Copy.mef")), 2);
    EXPECT_EQ(TMethodFiles::ReadNewestEntry(dir.file("Methods/Copy.mef")).mMethod.MthAuthorisedBy.str(), "J Smith");

    // Read back into the page: still "J Smith".
    w.MethodFiles().LoadMethodFile(w.Method(), dir.file("Methods/Copy.mef"), 0);
    EXPECT_EQ(w.Method().edtMthAuthor.text, "J Smith");
}

TEST_F(EditorGrid, BlankCodesComeFromTheBlanksOwnNumber) {
    TfrmEditor& w = start();
    TCalibration cal(1);
    cal.Calibrated = true;
    auto fill = [&](const QStringList& concs) {
        cal.sgrCalibration.Clear();
        int r = 1;
        for (const QString& c : concs) {
            cal.sgrCalibration.setRows(r, {"Yes", QString::number(r), "1", c, QString::number(r * 10), "0"});
            ++r;
        }
        cal.CalGridCurrentRow = r;
    };
    // Blank3 stands in row 1, Blank1 in row 6 (where the row rule gave -6996).
    fill({"Blank3", "1", "2", "3", "4", "blank1"});
    const QString file = dir.file("Methods/Blanks.mef");
    dialogs.answers.enqueue(MsgResult::Yes); // take the calibration
    w.MethodFiles().SaveMethodFile(w.Method(), file, &cal, false, false);
    const TCalibrationRec saved = TMethodFiles::ReadNewestEntry(file).mCalPoints;
    ASSERT_EQ(int(saved.NumPoints), 6);
    EXPECT_EQ(saved.CalPoints[0].Conc, -3996.0f);
    EXPECT_EQ(saved.CalPoints[1].Conc, 1.0f);
    EXPECT_EQ(saved.CalPoints[5].Conc, -1996.0f);
    // A name that is neither a number nor a numbered blank refuses the save
    // before the file is touched.
    const QByteArray before = dir.read("Methods/Blanks.mef");
    for (const QString& bad : {QString("Blank"), QString("BlankM"), QString("Blank6"), QString("x")}) {
        fill({"1", bad});
        dialogs.answers.enqueue(MsgResult::Yes);
        EXPECT_ANY_THROW(w.MethodFiles().SaveMethodFile(w.Method(), file, &cal, false, true)) << bad.toStdString();
        EXPECT_EQ(dir.read("Methods/Blanks.mef"), before) << bad.toStdString();
    }
}

TEST_F(EditorGrid, MethodLibraryOfTypeFiveIsNotTakenForTheOlderLayout) {
    // A library whose first entry is a method of type 5 (and a deleted one after it).
    QByteArray lib;
    for (auto [name, type] : {std::pair{"Aa.mef", 5}, std::pair{"Gone.mef", -1}}) {
        TMthLibRec r;
        r.FileName = dir.file(QString("Methods/") + name);
        r.Description = name;
        r.Instrument = type;
        r.DateTime = 45000.5;
        lib += recordToBytes(r);
    }
    EXPECT_FALSE(TMethodFiles::IsOldLibrary(lib));
    // The same number of bytes in the older layout is still told apart by its size.
    EXPECT_TRUE(TMethodFiles::IsOldLibrary(QByteArray(2 * TMthLibRec_Ver0::Size, '\x40')));
    dir.write("Methods/Method.lib", lib);
    start();
    window.reset();
    EXPECT_EQ(dir.read("Methods/Method.lib"), lib);
}

TEST_F(EditorGrid, RefusedCheckRowLeavesItsFile) {
    WriteCheckFile(dir.file("Checks/Low.ckf"), check("Low"));
    WriteCheckFile(dir.file("Checks/High.ckf"), check("High"));
    const QByteArray low = dir.read("Checks/Low.ckf"), high = dir.read("Checks/High.ckf");
    TfrmEditor& w = start();
    w.ShowPage(epQcDefinitions);
    w.ActionLoadExecute();
    TQualityCheckGrid& g = w.QualityChecks();
    ASSERT_EQ(g.sgrQualityCheck.Cells(chkcol::Name, 2), "Low");
    // Both rows changed, the second one holding a limit that is no number: the
    // save stops at that row, whose file stays whole as it was (the row before it
    // is saved).
    g.SetEditText(chkcol::Minimum, 1, "0.25");
    g.SetEditText(chkcol::Minimum, 2, "abc");
    EXPECT_ANY_THROW(w.ActionSaveExecute(true));
    EXPECT_EQ(dir.read("Checks/Low.ckf"), low);
    EXPECT_EQ(ReadCheckFile(dir.file("Checks/High.ckf")).def.MinLimit, 0.25f);
    EXPECT_NE(dir.read("Checks/High.ckf"), high);
    EXPECT_EQ(QDir(dir.file("Checks")).entryList(QDir::Files).size(), 3); // the two files and the library
    EXPECT_TRUE(g.Modified);
}

} // namespace

namespace {

// Every control a user can change on the method page marks the method changed
// (so closing asks before the change is lost).
TEST_F(EditorGrid, EveryMethodControlMarksTheMethod) {
    TfrmEditor& w = start();
    w.ShowPage(epMethod);
    TMethodPageState& m = w.Method();
    auto* type = qobject_cast<QComboBox*>(w.MethodPage->control("cbxMthType"));
    ASSERT_NE(type, nullptr);
    QStringList unmarked;
    int tried = 0;
    auto key = [](QWidget* target, Qt::Key k, const QString& text) {
        target->setFocus();
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QApplication::sendEvent(target, &release);
    };
    // Each model shows its own groups; every control shown is tried.
    for (int model : {mtOstrel, mtBrandolin, mtCorvath, mtKD}) {
        type->activated(model);
        QApplication::processEvents();
        for (QWidget* c : w.MethodPage->findChildren<QWidget*>()) {
            if (!c->isVisibleTo(w.MethodPage) || !c->isEnabled() || c->objectName().isEmpty() ||
                c->objectName().startsWith("qt_") ||
                c->objectName() == "cbxMthType" || c->objectName() == "cbxMthLibrary")
                continue;
            m.MthModified = false;
            bool acted = true;
            if (auto* combo = qobject_cast<QComboBox*>(c)) {
                if (combo->count() < 2)
                    continue;
                const int i = (combo->currentIndex() + 1) % combo->count();
                combo->setCurrentIndex(i);
                combo->activated(i);
            } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(c)) {
                auto* whole = qobject_cast<QSpinBox*>(spin);
                key(spin, whole && whole->value() >= whole->maximum() ? Qt::Key_Down : Qt::Key_Up, QString());
                spin->editingFinished();
            } else if (auto* box = qobject_cast<QAbstractButton*>(c)) {
                if (!box->isCheckable() || (qobject_cast<QRadioButton*>(box) && box->isChecked()))
                    continue;
                box->click();
            } else if (auto* edit = qobject_cast<QLineEdit*>(c)) {
                if (edit->isReadOnly())
                    continue;
                // One digit in place of the text, so that no limit refuses it.
                edit->selectAll();
                const bool two = edit->text() == "2";
                key(edit, two ? Qt::Key_3 : Qt::Key_2, two ? "3" : "2");
            } else if (auto* slider = qobject_cast<QSlider*>(c)) {
                slider->triggerAction(slider->value() < slider->maximum() ? QAbstractSlider::SliderSingleStepAdd
                                                                        : QAbstractSlider::SliderSingleStepSub);
            } else if (auto* notes = qobject_cast<QPlainTextEdit*>(c)) {
                key(notes, Qt::Key_X, "x");
            } else {
                acted = false;
            }
            if (!acted)
                continue;
            ++tried;
            QApplication::processEvents();
            if (!m.MthModified)
                unmarked << QString("%1 (model %2)").arg(c->objectName()).arg(model);
        }
    }
    EXPECT_GT(tried, 30);
    EXPECT_TRUE(unmarked.isEmpty()) << unmarked.join(", ").toStdString();
}

} // namespace
