/*
 * Checks the dilution dialog's logic: which sample it shows, how a new factor comes from typed
 * masses and volumes, and what Apply recalculates. A test opens the dialog on a grid row with
 * DisplayRecord, sets the N fields, calls NewValuesChanged to update NDilution and ApplyEnabled,
 * and then calls Apply, which hands the values to Host. Host records the call and, once a test
 * gives it a recalculation, passes it on so that stored records change. The first result is on
 * grid row 2, while the position handed to the host is the grid row less one.
 */
#include "ResultFileFixture.h"
#include "analysis/calibration/Calibration.h"
#include "analysis/calibration/Recalculation.h"
#include "review/details/StoredResult.h"
#include "review/dilution/DilutionRecalc.h"
#include "records/RecordError.h"

using namespace tav;
using namespace tav::test;

namespace {

// The window's side: the slot's recalculation, recording what it was asked.
struct Host : TDilutionHost {
    // Not owned. While it is null, calls are recorded and nothing is recalculated; a test that
    // looks at stored records sets it before Apply.
    TResultRecalculation* recalc = nullptr;
    struct Call {
        int resPos;
        float mass, volume, mass2, volume2, curvature;
        int fit;
    };
    QList<Call> calls;
    QList<int> selected;
    void RecalculateResults(char type, float i, float s, const QString& cal, double m, double v, double m2, double v2,
                            int pos, float c, int fit) override {
        calls.append({pos, float(m), float(v), float(m2), float(v2), c, fit});
        if (recalc)
            recalc->RecalculateResults(type, i, s, cal, m, v, m2, v2, pos, c, fit);
    }
    void SelectRow(int row) override { selected.append(row); }
};

class DilutionTest : public ResultFileFixture {
protected:
    // Reads the record back from the result file, so a check sees what was written there and not
    // what the grid shows.
    TResPointRec stored(int id) {
        TResPointRec r;
        ReadStoredResult(files.CurrentResFile, id, r);
        return r;
    }
    // Must stand before dlg, which is built from it; members are constructed in the order of their
    // declaration.
    Host host;
    TDilutionRecalc dlg{host};
};

TEST_F(DilutionTest, NewFactorFromTypedValues) {
    addRow({.mass = "1", .volume = "10", .factor = "10"});
    addRow({.mass = "1", .volume = "10", .factor = "100", .mass2 = "1", .volume2 = "10"});
    ASSERT_TRUE(dlg.DisplayRecord(files.CurrentResFile, files.Tree(), 2));
    EXPECT_FALSE(dlg.SecondStepEnabled);
    EXPECT_FALSE(dlg.ApplyEnabled);
    dlg.NMass = "4";
    dlg.NVolume = "50";
    dlg.NewValuesChanged();
    EXPECT_EQ(dlg.NDilution, "12.5");
    EXPECT_TRUE(dlg.ApplyEnabled);
    // Division by zero (and 0/0): the current mass is used.
    dlg.NMass = "0";
    // The row's own mass is 1, so this gives 50 / 1 = 50, and with a typed volume of 0 it gives 0
    // / 1 = 0.
    dlg.NewValuesChanged();
    EXPECT_EQ(dlg.NDilution, "50");
    dlg.NVolume = "0";
    dlg.NewValuesChanged();
    EXPECT_EQ(dlg.NDilution, "0");
    EXPECT_EQ(TDilutionRecalc::MassFieldLeft("0"), "1.00");
    EXPECT_EQ(TDilutionRecalc::MassFieldLeft("0.0"), "1.00");
    EXPECT_EQ(TDilutionRecalc::MassFieldLeft(""), "");
    EXPECT_EQ(TDilutionRecalc::MassFieldLeft("2"), "2");

    // Two steps: 50/1 * 5/1.
    ASSERT_TRUE(dlg.Next());
    EXPECT_TRUE(dlg.SecondStepEnabled);
    EXPECT_TRUE(dlg.NMass.isEmpty()) << "a move clears the new values";
    EXPECT_FALSE(dlg.ApplyEnabled);
    dlg.NVolume = "50";
    dlg.NVolume2 = "5";
    dlg.NewValuesChanged();
    EXPECT_EQ(dlg.NDilution, "250");
}

TEST_F(DilutionTest, KeysOfANumberField) {
    struct Case {
        const char* text;
        QChar key;
        bool accepted;
    };
    // Each case pairs the text already in the field with the next key. QChar(8) is backspace; a
    // decimal point is accepted once, so a second one after "1.5" is refused, as are a letter, a
    // minus sign and a comma.
    const Case cases[] = {{"", '7', true}, {"1", QChar(8), true}, {"1", '.', true}, {"1.5", '.', false},
                          {"1", 'a', false}, {"1", '-', false},   {"", ',', false}};
    for (const Case& c : cases)
        EXPECT_EQ(TDilutionRecalc::AcceptKey(c.text, c.key), c.accepted) << c.text << " + " << c.key.toLatin1();
}

TEST_F(DilutionTest, WalksOverSampleRowsOnlyAndStopsAtTheEnd) {
    addRow({.type = "Cal", .name = "Std 1"});                     // 1
    TTreeItem* s = addRow({.name = "S1", .mass = "1", .volume = "10", .runs = "2"}); // 2
    addRow({.name = "S1", .mass = "1", .volume = "10", .runs = "1/2"}, s->FItemId);   // 3 replicate, type Sample
    addRow({.name = "S1", .mass = "1", .volume = "10", .runs = "2/2"}, s->FItemId);   // 4
    addRow({.type = "QC", .name = "QC 1"});                       // 5
    // Opened on the standard: forwards to S1.
    EXPECT_TRUE(TDilutionRecalc::StartsForwards(files.Tree(), 2));
    ASSERT_TRUE(dlg.DisplayRecord(files.CurrentResFile, files.Tree(), 2));
    EXPECT_EQ(dlg.ShownItemId(), 2);
    EXPECT_EQ(dlg.Name, "S1");
    // On a replicate of a sample: backwards to its sample.
    EXPECT_FALSE(TDilutionRecalc::StartsForwards(files.Tree(), rowOf(4)));
    // Next passes the replicates and the QC row, then ends, and the dialog keeps
    // the sample it shows with what was typed for it; Previous over the standard
    // above it does the same.
    dlg.NMass = "2";
    // The volume stays empty, so the current 10 is used: 10 / 2 = 5. The loop checks that this
    // survives a failed move in either direction.
    dlg.NewValuesChanged();
    for (bool next : {true, false}) {
        SCOPED_TRACE(next ? "Next" : "Previous");
        dialogs.shown.clear();
        EXPECT_FALSE(next ? dlg.Next() : dlg.Previous());
        EXPECT_EQ(dialogs.texts().value(0), "Sorry no more data to be viewed");
        EXPECT_EQ(dlg.ShownItemId(), 2);
        EXPECT_EQ(dlg.CurrentRowNumber(), rowOf(2));
        EXPECT_EQ(dlg.Name, "S1");
        EXPECT_EQ(dlg.CMass, "1");
        EXPECT_EQ(dlg.NMass, "2");
        EXPECT_EQ(dlg.NDilution, "5");
        EXPECT_TRUE(dlg.ApplyEnabled);
    }
    ASSERT_TRUE(dlg.Apply());
    ASSERT_EQ(host.calls.size(), 1);
    EXPECT_EQ(host.calls[0].resPos, rowOf(2) - 1);
}

// The factor is made from the typed numbers as written, not from single-precision
// copies of them.
TEST_F(DilutionTest, NewFactorKeepsTheTypedNumbersPrecision) {
    addRow({.mass = "1", .volume = "10", .factor = "100", .mass2 = "1", .volume2 = "10"});
    ASSERT_TRUE(dlg.DisplayRecord(files.CurrentResFile, files.Tree(), 2));
    // In the first case 300 / 0.0003 and 1000 / 0.001 are one million each, and their product
    // prints as 1E0012. In the third, 0.9 / 0.3 * 2.1 / 0.7 must print as a plain 9, although none
    // of the four numbers has an exact binary form.
    struct Case {
        const char *mass, *volume, *mass2, *volume2, *factor;
    } cases[] = {{"0.0003", "300", "0.001", "1000", "1E0012"},
                 {"0.001", "3", "0.003", "1000000", "1E0012"},
                 {"0.3", "0.9", "0.7", "2.1", "9"},
                 {"4", "50", "1", "10", "125"}};
    for (const Case& c : cases) {
        dlg.NMass = c.mass;
        dlg.NVolume = c.volume;
        dlg.NMass2 = c.mass2;
        dlg.NVolume2 = c.volume2;
        dlg.NewValuesChanged();
        EXPECT_EQ(dlg.NDilution, c.factor) << c.volume << "/" << c.mass << " * " << c.volume2 << "/" << c.mass2;
    }
}

TEST_F(DilutionTest, ApplyRewritesExactlyTheShownSampleWithItsReplicates) {
    TCalibration page(1);
    TResultRecalculation recalc(files, page);
    host.recalc = &recalc;
    TTreeItem* s1 = addRow({.name = "S1", .ht = 2, .mass = "1", .volume = "10", .factor = "10", .runs = "2"}); // 1
    addRow({.name = "S1", .ht = 2, .mass = "1", .volume = "10", .factor = "10", .runs = "1/2"}, s1->FItemId); // 2
    addRow({.name = "S1", .ht = 2, .mass = "1", .volume = "10", .factor = "10", .runs = "2/2"}, s1->FItemId); // 3
    addRow({.name = "S2", .ht = 2, .mass = "1", .volume = "10", .factor = "10"}); // 4
    TTreeItem* s3 = addRow({.name = "S3", .ht = 2, .mass = "1", .volume = "10", .factor = "10"}); // 5
    // S1 collapsed, S3 moved to the top: S3 on grid row 2, S1 on 3, S2 on 4.
    files.Tree().SetUsersOrder(true);
    // Collapsed replicates take no grid row, so the rows now run S3, S1, S2 while their record ids
    // run 5, 1, 4. Mixing up row number and record id would rewrite the wrong sample.
    files.Tree().GetNode(s1->FItemId)->Collapse();
    files.Tree().GetNode(s3->FItemId)->PlaceAfterNode(files.Tree().RootNode());
    files.Tree().Recalc();
    ASSERT_EQ(rowOf(5), 2);
    ASSERT_EQ(rowOf(1), 3);
    ASSERT_EQ(rowOf(4), 4);

    // S1 on grid row 3: its records 1..3 change, no other.
    ASSERT_TRUE(dlg.DisplayRecord(files.CurrentResFile, files.Tree(), 3));
    ASSERT_EQ(dlg.Name, "S1");
    dlg.NMass = "4";
    dlg.NVolume = "50";
    dlg.NewValuesChanged();
    ASSERT_TRUE(dlg.Apply());
    EXPECT_FALSE(dlg.ApplyEnabled);
    ASSERT_EQ(host.calls.size(), 1);
    EXPECT_EQ(host.calls[0].resPos, 2);
    // Records 2 and 3 are the collapsed replicates; they must change with their sample though they
    // have no grid row.
    for (int id : {1, 2, 3}) {
        const TResPointRec r = stored(id);
        EXPECT_FLOAT_EQ(r.rDilution, 12.5f) << id;
        EXPECT_FLOAT_EQ(r.rMass, 4) << id;
        EXPECT_FLOAT_EQ(r.rConc, 12.5f) << id; // signal 2 / slope 2 * 12.5
    }
    EXPECT_EQ(item(1)->Attribute6, "12.500000"); // the mean row
    // A recalculation would have made the concentration 2 / 2 * 10 = 10, so a stored 1 shows that
    // these records were left alone.
    for (int id : {4, 5}) {
        EXPECT_FLOAT_EQ(stored(id).rDilution, 10) << id;
        EXPECT_FLOAT_EQ(stored(id).rConc, 1) << id;
    }

    // Next: S2 with empty new values; Apply without typing changes nothing stored but S2's own record.
    ASSERT_TRUE(dlg.Next());
    EXPECT_EQ(dlg.Name, "S2");
    EXPECT_TRUE(dlg.NMass.isEmpty());
    EXPECT_FALSE(dlg.ApplyEnabled);
}

TEST_F(DilutionTest, ARecordThatCannotBeReadLeavesNothingToApply) {
    addRow({.name = "S1", .mass = "1", .volume = "10"});
    addRow({.name = "S2", .mass = "1", .volume = "10"});
    ASSERT_TRUE(dlg.DisplayRecord(files.CurrentResFile, files.Tree(), 2));
    // The tree still has S2's row, so Next finds it and fails on reading the record.
    files.TruncateRecords(files.CurrentResFile, 1); // S2's record is gone
    EXPECT_THROW(dlg.Next(), RecordError);
    // After the failed move a typed value must not reach S1, the sample shown before, so Apply
    // refuses and the host is not called.
    dlg.NMass = "2";
    dlg.NewValuesChanged();
    EXPECT_FALSE(dlg.Apply());
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(DilutionTest, QuadraticCoefficientLeavesBlanksOut) {
    // y = 0.5 x^2 + x; a blank at code -1996 with a large signal must not count.
    setCalibration(3, {{BlankConcCode(1), 50}, {1, 1.5f}, {2, 4}, {4, 12}, {6, 24}});
    // The four other points lie exactly on the curve, for example 0.5 * 16 + 4 = 12, so A is 0.5
    // only if the blank's signal of 50 is left out of the fit.
    addRow({.mass = "1", .volume = "10"});
    ASSERT_TRUE(dlg.DisplayRecord(files.CurrentResFile, files.Tree(), 2));
    EXPECT_EQ(dlg.FitType, 3);
    EXPECT_NEAR(dlg.A, 0.5, 1e-6);
}

} // namespace
