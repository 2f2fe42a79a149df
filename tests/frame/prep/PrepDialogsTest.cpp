// The standards and sample preparation dialogs: entry checks, volumes that
// follow every change, the preparing state, the table's file and clipboard.
#include "frame/prep/AutoDiluteDialog.h"
#include "frame/prep/SamplePrepDialog.h"

#include "common/Spin.h"
#include "common/TempDir.h"
#include "frame/Settings.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

namespace tav {
namespace {

// Each test gets its own scripted dialogs. Answers and file names are queued before the call that
// will ask for them, and texts() or shown is read after it, so the order of the lines in a test
// matters.
class PrepDialogs : public ::testing::Test {
protected:
    // The separator is shared by the whole program. The tests type and expect text such as "0.5"
    // and "1.6", so it is set to a point before each one, whatever ran earlier.
    void SetUp() override { DecimalSeparator() = u'.'; }
    ScriptedDialogs dialogs;
};

// Changing an item that sits in the table makes the widget emit itemChanged, as an edit by hand
// would, so the dialog's entry checks can run before this returns. Rows count from 0 and the cell
// must already have an item.
void Type(QTableWidget* g, int row, int col, const QString& text) { g->item(row, col)->setText(text); }
QString Cell(QTableWidget* g, int row, int col) { return g->item(row, col)->text(); }

// Pending events are processed between show and grab so that the layout is done before the picture
// is taken. The widget stays shown afterwards.
void Grab(QWidget& w, const char* name) {
    w.show();
    QCoreApplication::processEvents();
    w.grab().save(QStringLiteral("/tmp/%1.png").arg(name));
}

TEST_F(PrepDialogs, StandardsEntryChecksAndVolumesFollowEveryChange) {
    TfrmAutoDilute d(60, "ppb");
    d.SetStandards({{"2", "25", {}, {}}, {"3", "40", {}, {}}, {"4", "Blank1", {}, {}}});
    QTableWidget* g = d.AdvStringGrid1;
    EXPECT_EQ(Cell(g, 0, 3), "1");
    // The volume drawn is concentration * diluted volume / stock. With a stock of 500 and 20
    // diluted, 25 needs 25 * 20 / 500 = 1 and 40 needs 1.6; a blank draws nothing.
    EXPECT_EQ(Cell(g, 1, 3), "1.6");
    EXPECT_EQ(Cell(g, 2, 3), "0");
    EXPECT_EQ(g->horizontalHeaderItem(2)->text(), "Concentration ppb");

    struct Case {
        int col;
        const char* text;
    };
    for (const Case& c : {Case{1, "61"}, Case{1, "0"}, Case{1, "x"}, Case{2, "0.1"}, Case{2, "abc"}}) {
        SCOPED_TRACE(c.text);
        // Read before typing, because the dialog puts the old text back while Type is still
        // running.
        const QString before = Cell(g, 0, c.col);
        Type(g, 0, c.col, c.text);
        EXPECT_EQ(d.LastBalloon(), "Input error|Invalid Entry");
        EXPECT_EQ(Cell(g, 0, c.col), before); // the cell returns to its previous value
    }
    // A concentration changed after Calculate is made with its own volume.
    Type(g, 0, 2, "60");
    // 60 would need 60 * 20 / 500 = 2.4 even at the smallest diluted volume. Both volume cells
    // must say so, rather than keep the 1 computed for 25.
    EXPECT_EQ(Cell(g, 0, 3), "Error");
    EXPECT_EQ(Cell(g, 0, 4), "Error");
    EXPECT_EQ(g->item(0, 3)->background().color(), QColor(255, 0, 0));
    Type(g, 3, 1, "5"); // a row added afterwards is computed too
    Type(g, 3, 2, "10");
    // At 20 diluted this standard would need only 0.4, so the larger volume is taken: 10 * 50 /
    // 500 = 1.
    EXPECT_EQ(Cell(g, 3, 3), "1");
    EXPECT_EQ(Cell(g, 3, 4), "50");
    // Maximum below minimum computes nothing, and OK refuses it.
    d.speDilMaxVol->setValue(15);
    EXPECT_EQ(Cell(g, 1, 3), "");
    d.btnOkClick();
    EXPECT_EQ(dialogs.texts().last(), "The maximum volume must not be below the minimum volume.");
    d.speDilMaxVol->setValue(50);
    // A typed minimum off the 5 ml steps snaps to one.
    d.speDilMinVol->setValue(22);
    // setValue does not emit editingFinished, which a user causes with Enter or by leaving the
    // field, so the test emits it. The snap from 22 to 20 hangs on that signal.
    emit d.speDilMinVol->editingFinished();
    EXPECT_EQ(d.MinVol(), 20);
    Grab(d, "prep_standards");
}

TEST_F(PrepDialogs, ProposedStandardsGetTheSameChecks) {
    TfrmAutoDilute d(60, "ppb");
    // From the library: a pot beyond the tray, one on the stock, one twice.
    d.SetStandards({{"2", "25", {}, {}}, {"1", "40", {}, {}}, {"2", "10", {}, {}}, {"70", "5", {}, {}}});
    // SetStandards keeps unusable rows and marks them red instead of dropping them. Grid row 1 is
    // the pot on the stock, grid row 3 the one beyond 60.
    EXPECT_EQ(d.AdvStringGrid1->item(1, 1)->background().color(), QColor(255, 0, 0));
    EXPECT_EQ(d.AdvStringGrid1->item(3, 1)->background().color(), QColor(255, 0, 0));
    bool ran = false;
    d.onPrepare = [&](int&) {
        ran = true;
        return TDilutorPreparation::Outcome::Done;
    };
    d.btnOkClick();
    EXPECT_FALSE(ran);
    // The message counts standards from 1, so grid row 1 is standard 2. It comes before the
    // repeated position and the one beyond the tray, which stand further down.
    EXPECT_EQ(dialogs.texts().last(), "Standard 2: position 1 holds the stock solution.");
}

TEST_F(PrepDialogs, OkStaysOffUntilTheCancelledPreparationHasEnded) {
    TfrmAutoDilute d(60, "ppb");
    d.SetStandards({{"2", "25", {}, {}}});
    d.show();
    bool abortAsked = false, released = false;
    int calls = 0;
    d.onAbort = [&] { abortAsked = true; };
    // This runs inside btnOkClick, so the checks here see the dialog in its preparing state.
    d.onPrepare = [&](int&) {
        ++calls;
        EXPECT_FALSE(d.btnOk->isEnabled());
        EXPECT_TRUE(d.btnCancel->isEnabled());
        EXPECT_TRUE(d.Panel1->isVisible());
        // The click is only queued here; it happens once spinUntil below processes events, as a
        // user's click during a busy preparation would.
        QTimer::singleShot(0, &d, [&] {
            d.btnCancel->click();
            // Cancel pressed, the dilutor still busy underneath: no second start.
            EXPECT_FALSE(d.btnOk->isEnabled());
            // Calling the handler directly gets past the disabled button, so this tests the
            // handler's own guard. Without one, onPrepare would be entered a second time and calls
            // would be 2.
            d.btnOkClick();
            EXPECT_EQ(calls, 1);
            released = true;
        });
        EXPECT_TRUE(tavtest::spinUntil([&] { return released; }, 10000));
        return TDilutorPreparation::Outcome::Aborted;
    };
    d.btnOkClick();
    EXPECT_TRUE(abortAsked);
    EXPECT_TRUE(d.AbortPrepare);
    EXPECT_TRUE(d.btnOk->isEnabled());
    EXPECT_FALSE(d.btnCancel->isEnabled());
    EXPECT_TRUE(d.isVisible()); // stays open for the rest
    // A preparation that fails names the standard.
    d.onPrepare = [&](int& failed) {
        // The failed row counts from 1, as the message does.
        failed = 1;
        return TDilutorPreparation::Outcome::Failed;
    };
    d.btnOkClick();
    EXPECT_EQ(dialogs.texts().last(), "Standard 1 was not made."); // none before it
    d.onPrepare = [&](int&) { return TDilutorPreparation::Outcome::Done; };
    d.btnOkClick();
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(PrepDialogs, SampleTableEntryAndDilutionFactor) {
    TfrmSamplePrep d(60, "/tmp/");
    QTableWidget* g = d.AdvStringGrid1;
    EXPECT_EQ(g->rowCount(), 50);
    Type(g, 0, spcSampleVol, "2");
    Type(g, 0, spcFinalVol, "20");
    // Without a mass and volume the factor is final / sample volume: 20 / 2 = 10.
    EXPECT_EQ(Cell(g, 0, spcDF), "10.00");
    Type(g, 0, spcMass, "0.5");
    Type(g, 0, spcVolume, "50");
    Type(g, 0, spcSampleVol, "1");
    Type(g, 0, spcFinalVol, "10");
    // Both dilutions multiply: (50 / 0.5) * (10 / 1) = 1000. Emptying the final volume below
    // leaves only the first, 50 / 0.5 = 100.
    EXPECT_EQ(Cell(g, 0, spcDF), "1000.00");
    Type(g, 0, spcFinalVol, "");
    EXPECT_EQ(Cell(g, 0, spcDF), "100.00");
    struct Case {
        int col;
        const char* text;
    };
    for (const Case& c : {Case{spcPos, "61"}, Case{spcNewPos, "0"}, Case{spcFinalVol, "2.5"}, Case{spcMass, "x"}}) {
        SCOPED_TRACE(c.text);
        Type(g, 0, c.col, c.text);
        EXPECT_EQ(d.LastBalloon(), "Input error|Invalid Entry");
        EXPECT_NE(Cell(g, 0, c.col), c.text);
    }
    // The refused entries left the row with data but no sample position, so OK must stop at it.
    d.btnOkClick();
    EXPECT_EQ(dialogs.texts().last(), "Missing data found, please complete all required cells");
}

TEST_F(PrepDialogs, SampleTableFileNewAndClose) {
    TempDir dir;
    const QString file = dir.path() + "/prep.csv";
    TfrmSamplePrep d(60, dir.path() + "/");
    SampleNamesList names;
    d.SampleNames = &names;
    TStringTable t = NewSampleTable();
    MultiAddSamples(t, MultiAddRequest{3, 5, 20, "Soil", "AB123C", "0.5", "50", "1", "10"}, 60);
    d.SetTable(t);
    Type(d.AdvStringGrid1, 3, spcName, "no position"); // saved too
    dialogs.fileNames.enqueue(file);
    d.tbnSaveSequenceClick();
    EXPECT_EQ(d.CurrentFilename, file);
    EXPECT_FALSE(d.Modified());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Three made rows and the row with only a name give four lines; neither a heading nor the
    // empty rows are written.
    EXPECT_EQ(QString::fromUtf8(f.readAll()).count("\r\n"), 4);

    // New forgets the file: the next Save asks for a name.
    d.tbnNewSequenceClick();
    EXPECT_TRUE(d.CurrentFilename.isEmpty());
    Type(d.AdvStringGrid1, 0, spcName, "typed");
    dialogs.fileNames.enqueue(QString()); // Save As cancelled
    d.tbnSaveSequenceClick();
    EXPECT_EQ(dialogs.shown.last().kind, "save");
    // Loading over a changed table asks first; Cancel keeps it.
    dialogs.answers.enqueue(MsgResult::Cancel);
    d.tbnLoadSequenceClick();
    EXPECT_EQ(dialogs.texts().last(), "Save changes to the sample table?");
    // Table row 0 is the heading, so table row 1 is grid row 0.
    EXPECT_EQ(d.Table().Cells(spcName, 1), "typed");
    dialogs.answers.enqueue(MsgResult::No);
    dialogs.fileNames.enqueue(file);
    d.tbnLoadSequenceClick();
    // The number inside the ID counts up by one a sample: AB123C, AB124C, AB125C.
    EXPECT_EQ(d.Table().Cells(spcId, 3), "AB125C");
    EXPECT_EQ(d.Table().Cells(spcName, 4), "no position");
    // The four rows loaded are filled up to the usual 50, plus the heading.
    EXPECT_EQ(d.Table().RowCount(), 51);
    // Closing a changed table asks too.
    d.show();
    Type(d.AdvStringGrid1, 5, spcName, "x");
    dialogs.answers.enqueue(MsgResult::Cancel);
    // Escape and the window's close button both end in reject(), so the question has to be asked
    // there.
    d.reject();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(dialogs.texts().last(), "Save changes to the sample table?");
}

TEST_F(PrepDialogs, CopyAndPasteRows) {
    TfrmSamplePrep d(60, "/tmp/");
    TStringTable t = NewSampleTable();
    MultiAddSamples(t, MultiAddRequest{2, 1, 70 /* clamped */, "A", "7", "1", "10", "1", "10"}, 60);
    d.SetTable(t);
    d.AdvStringGrid1->setCurrentCell(0, 1);
    d.tbnCopyRowClick();
    EXPECT_TRUE(d.tbnPasteRow->isEnabled());
    // Nine cells are copied: the row number in column 0 is left out.
    EXPECT_EQ(QApplication::clipboard()->text().split('\t').size(), 9);
    d.AdvStringGrid1->setCurrentCell(1, 1);
    d.tbnPasteRowClick();
    // Paste inserts at the current row instead of overwriting it: 7, 8 becomes 7, 7, 8, and column
    // 0 is numbered again.
    EXPECT_EQ(d.Table().Cells(spcId, 2), "7");
    EXPECT_EQ(d.Table().Cells(spcId, 3), "8");
    EXPECT_EQ(d.Table().Cells(0, 3), "3");
    // Cut takes the current row out (onto the clipboard); the table keeps its length.
    d.AdvStringGrid1->setCurrentCell(0, 1);
    d.tbnDeleteRowClick();
    EXPECT_EQ(d.Table().Cells(spcId, 1), "7");
    EXPECT_EQ(d.Table().Cells(spcId, 2), "8");
    EXPECT_EQ(d.Table().RowCount(), 51);
    EXPECT_EQ(d.AdvStringGrid1->rowCount(), 50);
    EXPECT_TRUE(d.Modified());
    // Insert puts an empty row above the current one.
    d.AdvStringGrid1->setCurrentCell(1, 1);
    d.tbnInsertRowClick();
    // Grid row 1 is table row 2, so 7, 8 becomes 7, empty, 8.
    EXPECT_FALSE(RowHasData(d.Table(), 2));
    EXPECT_EQ(d.Table().Cells(spcId, 3), "8");
    // Pasted cells get the entry checks.
    QApplication::clipboard()->setText("99\tB\t1\t1\t1\t\t1\t10\t5\r\n");
    d.tbnPasteRowClick();
    EXPECT_TRUE(dialogs.texts().last().startsWith("Invalid Entry:\nRow 2: Sample Pos"));
}

// A start position beyond the tray: OK names it and leaves the dialog open with
// the table as it was.
TEST_F(PrepDialogs, MultiAddRefusesAStartPositionBeyondTheTray) {
    TStringTable t = NewSampleTable();
    TfrmSampPrepMultiAdd m(10, t, nullptr);
    m.show();
    // The spin box accepts 15 on a tray of 10, so the range is checked only at OK.
    m.speStartPos->setValue(15);
    m.btnOkClick();
    EXPECT_EQ(dialogs.texts(), QStringList{"The start position 15 is not a tray position (1..10)."});
    EXPECT_TRUE(m.isVisible());
    EXPECT_EQ(m.result(), 0);
    EXPECT_FALSE(RowHasData(t, 1));
    Grab(m, "prep_multiadd_refused");
    // The scripted dialogs open no window, so a real box with the same text is built for the
    // picture.
    QMessageBox box(QMessageBox::Critical, "Error", dialogs.texts().value(0), QMessageBox::Ok);
    Grab(box, "prep_multiadd_refused_box");
    m.speStartPos->setValue(8);
    m.spTotalSamp->setValue(3);
    m.btnOkClick();
    EXPECT_EQ(m.result(), QDialog::Accepted);
    // Three samples from 8 end exactly on the last position, 10; the cells joined as text give
    // "8910".
    EXPECT_EQ(t.Cells(spcPos, 1) + t.Cells(spcPos, 2) + t.Cells(spcPos, 3), "8910");
}

TEST_F(PrepDialogs, Pictures) {
    TfrmSamplePrep d(60, "/tmp/");
    TStringTable t = NewSampleTable();
    MultiAddSamples(t, MultiAddRequest{4, 1, 21, "Soil", "AB123C", "0.5", "50", "1", "10"}, 60);
    // A position beyond the tray in the row after the four made ones, so that the picture includes
    // an invalid entry.
    t.setCells(spcPos, 5, "99");
    d.SetTable(t);
    d.resize(1000, 500);
    Grab(d, "prep_samples");
    SampleNamesList names;
    names.Add("Soil");
    names.Add("Water");
    TfrmSampPrepMultiAdd m(60, t, &names);
    Grab(m, "prep_multiadd");
    // The preparing state as the user sees it.
    TfrmAutoDilute a(60, "ppb");
    a.SetStandards({{"2", "25", {}, {}}});
    a.show();
    // The picture is taken from inside onPrepare, since the preparing state ends when it returns.
    a.onPrepare = [&](int&) {
        Grab(a, "prep_standards_running");
        return TDilutorPreparation::Outcome::Aborted;
    };
    a.btnOkClick();
    d.onPrepare = [&](int&) {
        Grab(d, "prep_samples_running");
        return TDilutorPreparation::Outcome::Aborted;
    };
    // The invalid position is cleared and the table set again, or OK would refuse it and onPrepare
    // would not run.
    t.setCells(spcPos, 5, "");
    d.SetTable(t);
    d.btnOkClick();
}

} // namespace
} // namespace tav
