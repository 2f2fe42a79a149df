#include <csignal>
#include <sys/resource.h>
#include "CalibrationFixture.h"
#include "common/ExtrapolationCases.h"
#include "common/QuadraticCases.h"
#include "analysis/calibration/Recalculation.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "records/ResultMessage.h"
#include "records/RecordError.h"
#include "records/StreamRec.h"

#include <QDir>
#include <QFile>

using namespace tav;
using namespace tav::test;

namespace {

struct Host : ResultFilesHost {
    QString dir;
    QString WorkingDir(int) const override { return dir; }
};

struct Wait : TRecalcWait {
    bool open = false;
    int max = -1, steps = 0, opened = 0, closed = 0;
    bool IsOpen() const override { return open; }
    void Open(int m) override { open = true; max = m; ++opened; }
    void Step() override { ++steps; }
    void Close() override { open = false; ++closed; }
};

class Recalculation : public CalibrationFixture {
protected:
    void SetUp() override {
        CalibrationFixture::SetUp();
        host.dir = dir.path();
        files.CurrentResFile = dir.file("res.rsf");
    }

    struct Row {
        QString type, name;
        float ht;
        QString flags, calFlag;
        QString conc = "1.000000";
        QString factor = "----";
        QString mode = "Height";
        // The stored calibration and the fit the row was computed with.
        TCalibrationRec stored = {};
        float slope = 2, intercept = 0.5f;
        QString message = kNoValue;
        int abovePct = 0; // the method's per cent above the top standard
        QString pos = "1";
    };

    // A top-level row (parent -1) or a replicate of parent; written to the work copy.
    TTreeItem* addRow(const Row& r, int parent = -1) {
        TResultRows& rows = files.RunResult();
        TTreeItem* it;
        if (parent < 0) {
            it = AddResultItem(rows, -1);
        } else {
            rows.rParentId = parent;
            it = AddResultSubItem(rows);
        }
        it->MeasureMode = r.mode;
        it->Attribute1 = parent < 0 ? r.pos : kNoValue;
        it->Attribute2 = "1";
        it->Attribute3 = parent < 0 ? r.type : kNoValue;
        it->Attribute4 = parent < 0 ? r.name : kNoValue;
        it->Attribute5 = kNoValue;
        it->Attribute6 = r.conc;
        it->Attribute7 = ResFixed(r.ht);
        it->Attribute8 = ResFixed(r.ht * 3);
        it->Attribute9 = "0.100000";
        it->Attribute10 = r.message;
        it->Attribute11 = r.flags;
        it->Attribute12 = ResFixed(r.slope);
        it->Attribute13 = ResFixed(r.intercept);
        it->Attribute14 = kNoValue;
        it->Attribute15 = kNoValue;
        it->Attribute16 = r.factor;
        it->Attribute17 = kNoValue;
        it->Attribute18 = kNoValue;
        it->Attribute19 = r.calFlag;
        it->Attribute20 = "Se";
        it->Attribute21 = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 0, 0) + it->FItemId / 1440.0;
        it->Attribute22 = kNoValue;
        it->Attribute23 = kNoValue;
        it->Attribute24 = "ppb";
        TMethodRec method;
        method.MthExtrapolationPer100 = r.abovePct;
        files.WriteResultRecord(files.CurrentResFile, false, *it, parent < 0 ? 0 : 1, it->FItemId, method, 0,
                                r.stored, nullptr, 0);
        return it;
    }
    TTreeItem* item(int id) { return static_cast<TTreeItem*>(files.TreeManager().GetItem(id)); }
    // The message stored in a row's record.
    QString storedMessage(int id) {
        ShortString<20> text;
        files.PatchResultRecord(files.CurrentResFile, id, [&](char* b) { text.read(b, ResLayout<9>::rError); });
        return text.str();
    }
    QByteArray work() const {
        QFile f(WorkCopyName(files.CurrentResFile));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    // Record ids whose bytes differ; the header must not.
    QList<int> changedRecords(const QByteArray& before, const QByteArray& after) const {
        EXPECT_EQ(before.size(), after.size());
        EXPECT_EQ(before.left(ResultHeaderSize), after.left(ResultHeaderSize));
        QList<int> ids;
        for (int k = 0; ResultHeaderSize + (k + 1) * TResPointRec::Size <= before.size(); ++k)
            if (before.mid(ResultHeaderSize + k * TResPointRec::Size, TResPointRec::Size) !=
                after.mid(ResultHeaderSize + k * TResPointRec::Size, TResPointRec::Size))
                ids << k + 1;
        return ids;
    }

    Host host;
    ResultFiles files{1, host};
    Wait wait;
    TResultRecalculation recalc{files, cal, &wait};
};

TEST_F(Recalculation, CalibrationChangeRewritesExactlyTheRowsOfItsEntry) {
    struct Expect {
        const char* conc;
        const char* flags;
    };
    addRow({"Blank Sub", "BS", 1.5f, "", "D"});            // 1
    addRow({"Sample", "S1", 4.5f, "B", "D"});              // 2 blank-subtracted by row 1
    addRow({"Sample", "S2", 4.5f, "", "C2"});              // 3 another entry
    addRow({"Cal", "1", 2.5f, "", "D"});                   // 4 a standard
    addRow({"Cal", "Blank1", 2.5f, "B", "D"});             // 5 a blank standard: intercept path
    addRow({"Sample", "S3", 2.5f, "B,RC", "D"});           // 6
    addRow({"Sample", "S4", 0.5f, "rc", "D"});             // 7
    const TTreeItem* parent = addRow({"Sample", "S5", 0, "", "D"}); // 8 with replicates 9, 10
    addRow({"", "", 2.5f, "", "D"}, parent->FItemId);
    addRow({"", "", 4.5f, "", "D"}, parent->FItemId);
    addRow({"Sample", "S6", 2.5f, "", "D", "1.000000", "10"});      // 11 diluted
    addRow({"Sample", "S7", 2.7f, "", "D", "1.000000"});             // 12 measured while resloped by 10 %
    files.Tree().Recalc();
    const QByteArray before = work();

    recalc.RecalculateResults('C', 0.5f, 2.0f, "D", 0, 0, 0, 0, 0, 0, ftLeastSquares);

    const std::map<int, Expect> want = {
        {1, {"0.500000", "RC"}},   {2, {"1.500000", "B,RC"}}, {3, {"1.000000", ""}},
        {4, {"1.000000", ""}},     {5, {"1.000000", "B,RC"}}, {6, {"0.500000", "B,RC"}},
        {7, {"0.000000", "rc"}},   {8, {"1.500000", "RC"}},   {9, {"1.000000", "RC"}},
        {10, {"2.000000", "RC"}},  {11, {"10.000000", "RC"}}, {12, {"1.100000", "RC"}},
    };
    for (const auto& [id, e] : want) {
        EXPECT_EQ(item(id)->Attribute6, e.conc) << id;
        EXPECT_EQ(item(id)->Attribute11, e.flags) << id;
    }
    EXPECT_EQ(item(8)->Attribute17, "0.707107");
    EXPECT_EQ(item(8)->Attribute18, "47.14");
    EXPECT_EQ(item(2)->Attribute12, "2.000000");
    EXPECT_EQ(item(2)->Attribute13, "0.500000");
    EXPECT_EQ(changedRecords(before, work()), (QList<int>{1, 2, 5, 6, 7, 8, 9, 10, 11, 12}));

    // Once more: the flags are not doubled.
    recalc.RecalculateResults('C', 0.5f, 2.0f, "D", 0, 0, 0, 0, 0, 0, ftLeastSquares);
    EXPECT_EQ(item(1)->Attribute11, "RC");
    EXPECT_EQ(item(9)->Attribute11, "RC");
}

TEST_F(Recalculation, DilutionChangeRewritesOneRowWithItsReplicates) {
    struct Case {
        float mass, volume, mass2, volume2;
        const char* factor;
        const char* conc;
        const char* mass2Text;
    };
    const Case cases[] = {
        {2, 50, -1, 0, "25", "50.000000", "----"},
        {2, 50, 1, 10, "250", "500.000000", "1"},
        {0, 50, -1, 0, "0", "0.000000", "1"}, // a mass of 0 gives 0, not a fault; stage 2 as it was
        {2, 50, 0, 10, "0", "0.000000", "0"},
    };
    addRow({"Sample", "S1", 4.5f, "", "D"}); // 1
    const TTreeItem* parent = addRow({"Sample", "S2", 0, "", "D"}); // 2 with 3, 4
    addRow({"", "", 2.5f, "", "D"}, parent->FItemId);
    addRow({"", "", 4.5f, "", "D"}, parent->FItemId);
    files.Tree().Recalc();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        const QByteArray before = work();
        recalc.RecalculateResults('D', 0, 0, QString(), c.mass, c.volume, c.mass2, c.volume2, 1, 0, ftLeastSquares);
        EXPECT_EQ(item(1)->Attribute16, c.factor);
        EXPECT_EQ(item(1)->Attribute6, c.conc);
        EXPECT_EQ(item(1)->Attribute22, c.mass2Text);
        EXPECT_EQ(item(1)->Attribute14, ResGeneral(c.mass));
        EXPECT_EQ(item(1)->Attribute11, "RD");
        EXPECT_EQ(changedRecords(before, work()), QList<int>{1});
    }
    // The factor comes from the typed values, not from their single-precision forms.
    recalc.RecalculateResults('D', 0, 0, QString(), 0.0003, 300, 0.001, 1000, 1, 0, ftLeastSquares);
    EXPECT_EQ(item(1)->Attribute16, "1E0012");
    const QByteArray before = work();
    recalc.RecalculateResults('D', 0, 0, QString(), 1, 10, -1, 0, 2, 0, ftLeastSquares);
    EXPECT_EQ(item(3)->Attribute6, "10.000000");
    EXPECT_EQ(item(4)->Attribute6, "20.000000");
    EXPECT_EQ(item(2)->Attribute6, "15.000000");
    EXPECT_EQ(item(2)->Attribute16, "10");
    EXPECT_EQ(item(2)->Attribute12, "2.000000") << "the sample row keeps its slope text";
    EXPECT_EQ(item(2)->Attribute11, "RD");
    EXPECT_EQ(changedRecords(before, work()), (QList<int>{2, 3, 4}));
}

TEST_F(Recalculation, MethodBlanksOfAnEntry) {
    const TTreeItem* m = addRow({"Cal", "BlankM", 0, "", "D", "BlankM"}); // 1 with 2, 3
    addRow({"", "", 0.4f, "", "D", "Blank1"}, m->FItemId);
    addRow({"", "", 0.6f, "", "D", "Blank2"}, m->FItemId);
    addRow({"Cal", "BlankM", 0.4f, "B", "C1", "BlankM"}); // 4 other entry
    addRow({"Cal", "1", 2.0f, "", "D", "1"});             // 5 standard
    files.Tree().Recalc();
    const QByteArray before = work();
    recalc.RecalculateResults('E', 0, 2, "D", 0, 0, 0, 0, 0, 0, ftM1631EWSA);
    EXPECT_EQ(item(2)->Attribute6, "0.200000");
    EXPECT_EQ(item(3)->Attribute6, "0.300000");
    EXPECT_EQ(item(1)->Attribute6, "0.250000");
    EXPECT_EQ(item(1)->Attribute7, "0.500000");
    EXPECT_EQ(item(1)->Attribute8, "1.500000");
    EXPECT_EQ(item(1)->Attribute9, "0.100000");
    EXPECT_EQ(item(1)->Attribute11, "") << "flags are not changed";
    EXPECT_EQ(changedRecords(before, work()), (QList<int>{1, 2, 3}));
}

TEST_F(Recalculation, Method1631BlankComesFromTheRowsLibraryEntry) {
    useFit(ftM1631EWSA);
    add("Blank1", 0.3f);
    add("Blank2", 0.3f);
    add("1", 2.3f);
    add("2", 4.3f);
    cal.ClearCalibration();
    add("Blank1", 0.5f);
    add("Blank2", 0.5f);
    add("1", 2.5f);
    ASSERT_EQ(cal.cbxCalView.itemIndex, 1);
    addRow({"Sample", "S1", 2.3f, "B", "D"});
    addRow({"Sample", "S2", 2.5f, "B", "C1"});
    files.Tree().Recalc();
    recalc.RecalculateResults('C', 0, 2, "D", 0, 0, 0, 0, 0, 0, ftM1631EWSA);
    EXPECT_EQ(item(1)->Attribute6, "1.000000");
    EXPECT_EQ(cal.cbxCalView.itemIndex, 0) << "the entry was loaded onto the page";
    EXPECT_EQ(cal.ebxMeanBlank.text, "0.300000");
    recalc.RecalculateResults('C', 0, 2, "C1", 0, 0, 0, 0, 0, 0, ftM1631EWSA);
    EXPECT_EQ(item(2)->Attribute6, "1.000000");
    EXPECT_EQ(cal.cbxCalView.itemIndex, 1);
}

TEST_F(Recalculation, PointRowsAreMarkedOnceEach) {
    addRow({"Cal", "1", 4.4f, "", "D"});
    addRow({"Cal", "2", 8.8f, "", "D"});
    files.Tree().Recalc();
    const QString date1 = FormatDateTime(kDateTimePattern, item(1)->Attribute21);
    const QByteArray before = work();
    auto point = [&](const QString& date) { return TCalPointKey{"4.400000", date, "1", "D"}; };
    recalc.MarkCalPointResult('N', point(date1)); // restore on empty flags: stays empty
    EXPECT_EQ(item(1)->Attribute11, "");
    for (QChar c : {QChar('I'), QChar('N'), QChar('I')})
        recalc.MarkCalPointResult(c, point(date1));
    EXPECT_EQ(item(1)->Attribute11, "I,N");
    recalc.MarkCalPointResult('D', point("01 Jan 2000 00:00")); // no such row
    EXPECT_EQ(item(2)->Attribute11, "");
    EXPECT_EQ(changedRecords(before, work()), QList<int>{1});
}

TEST_F(Recalculation, TheOfferTheNoticeAndTheWaitWindow) {
    cal.setHost(&recalc);
    add("1", 2.5f);
    add("2", 4.5f);
    add("3", 6.5f); // two standards stay after the delete below: the calibration keeps a slope
    ASSERT_EQ(calFlag, "D");
    addRow({"Sample", "S1", 4.5f, "", "D"});
    addRow({"Cal", "2", 4.5f, "", "D"});
    files.Tree().Recalc();
    // The page's own point time is the row's time.
    item(2)->Attribute21 = cal.clock();
    dialogs.answers.enqueue(MsgResult::No);
    cal.SetSelection(2, 2);
    cal.BtnIgnoreCalPointClick();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "Instrument 1\r\nDo you want to Recalculate the results?");
    EXPECT_EQ(item(2)->Attribute11, "I") << "the point's row is marked";
    EXPECT_EQ(item(1)->Attribute6, "1.000000") << "No: nothing recalculated";
    EXPECT_EQ(wait.opened, 0);

    cal.BtnRestoreCalPointClick(); // the first answer offered is Yes
    EXPECT_EQ(item(2)->Attribute11, "I,N");
    EXPECT_EQ(item(1)->Attribute6, ResFixed(CalcConcentration(0, fit.Intercept, fit.Slope, 4.5f, 1, 0, 0, 0)));
    EXPECT_EQ(wait.opened, 1);
    EXPECT_EQ(wait.max, files.Tree().CountRows() - 1);
    EXPECT_EQ(wait.steps, files.Tree().CountRows());
    EXPECT_EQ(wait.closed, 1);

    dialogs.shown.clear();
    dialogs.answers.enqueue(MsgResult::Yes);
    cal.BtnDeleteCalPointClick();
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[1].text, "Instrument 1\r\nThe current results will be recalculated.");
    EXPECT_EQ(dialogs.shown[1].kind, "message");
    EXPECT_EQ(item(2)->Attribute11, "I,N,D");

    // A work copy that cannot be written (no write may reach past its header, as
    // on a failing disk) stops the pass and closes the wait window (the signals
    // come from the stored records, never from the row texts).
    item(1)->Attribute7 = "x";
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = was;
    full.rlim_cur = 32;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    EXPECT_THROW(recalc.RecalculateAll(true), RecordError);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &was), 0);
    ::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(wait.open);
}

} // namespace

TEST_F(Recalculation, QuadraticOfTinyCurvatureAndEqualReplicatesKeepTheirDigits) {
    // The quadratic fitted to standards on 1.5 x + 0.5 with one at 0 keeps a curvature
    // of rounding noise; its concentrations must not collapse to 0.
    addRow({"Sample", "S1", 2.0f, "", "D"});                               // 1
    const TTreeItem* parent = addRow({"Sample", "S2", 0, "", "D"});        // 2 with replicates 3, 4
    addRow({"", "", 84.93333f, "", "D"}, parent->FItemId);
    addRow({"", "", 84.93333f, "", "D"}, parent->FItemId);
    files.Tree().Recalc();

    recalc.RecalculateResults('C', 0.5f, 1.5f, "D", 0, 0, 0, 0, 0, 3e-19f, ftQuadratic);

    EXPECT_EQ(item(1)->Attribute6, "1.000000");
    EXPECT_EQ(item(3)->Attribute6, item(4)->Attribute6);
    EXPECT_NE(item(3)->Attribute6, "0.000000");
    EXPECT_EQ(item(2)->Attribute17, "0.000000") << "equal replicates have no spread";
    EXPECT_EQ(item(2)->Attribute18, "0.00");
}

// Each row is computed with its own blank: the mean of the nearest blank above it
// (whichever of the blank's replicates the walk meets first), also for replicates
// marked "B" under a sample row that is not; and from its stored record, so a
// stored value that its text rounds stays as stored.
TEST_F(Recalculation, EachRowWithItsOwnBlankFromItsStoredRecord) {
    const TTreeItem* bs1 = addRow({"Blank Sub", "BS1", 0, "", "D"}); // 1 with 2, 3
    addRow({"", "", 1.0f, "", "D"}, bs1->FItemId);
    addRow({"", "", 2.0f, "", "D"}, bs1->FItemId);
    const TTreeItem* s = addRow({"Sample", "S", 0, "", "D"}); // 4 with 5, 6 marked "B"
    addRow({"", "", 4.5f, "B", "D"}, s->FItemId);
    addRow({"", "", 6.5f, "B", "D"}, s->FItemId);
    addRow({"Blank Sub", "BS2", 0.5f, "", "D"}); // 7
    addRow({"Sample", "T", 4.5f, "B", "D"});     // 8
    files.Tree().Recalc();
    // Replicates of a blank carry its type, as the run stores them.
    item(2)->Attribute3 = item(3)->Attribute3 = "Blank Sub";
    // A peak height stored with more digits than its text shows.
    files.PatchResultRecord(files.CurrentResFile, 8, [](char* b) { rec::putF32(b, ResLayout<9>::rPeakHt, 4.5000004f); });
    const QByteArray before = work();

    recalc.RecalculateResults('C', 0.5f, 2.0f, "D", 0, 0, 0, 0, 0, 0, ftLeastSquares);

    EXPECT_EQ(item(5)->Attribute6, "1.500000") << "(4.5 - 1.5) / 2: the blank's mean";
    EXPECT_EQ(item(6)->Attribute6, "2.500000");
    EXPECT_EQ(item(4)->Attribute6, "2.000000");
    EXPECT_EQ(item(8)->Attribute6, "2.000000") << "(4.5 - 0.5) / 2: the nearest blank";
    const QByteArray after = work();
    auto stored = [&](int id, int offset) {
        return rec::getF32(after.constData() + ResultHeaderSize + qint64(id - 1) * TResPointRec::Size, offset);
    };
    EXPECT_FLOAT_EQ(stored(8, ResLayout<9>::rPeakHt), 4.5000004f) << "not rebuilt from its text";
    EXPECT_FLOAT_EQ(stored(8, ResLayout<9>::rConc), (4.5000004f - 0.5f) / 2.0f);
    EXPECT_NEAR(stored(4, ResLayout<9>::rRSD), 35.355339f, 1e-4) << "full precision, not two decimals";
    // The raw points of every record stay byte for byte.
    for (int id = 1; id <= 8; ++id) {
        const qint64 at = ResultHeaderSize + qint64(id - 1) * TResPointRec::Size + ResLayout<9>::rRawData;
        EXPECT_EQ(after.mid(at, MaxRawData * TPlotData::Size), before.mid(at, MaxRawData * TPlotData::Size)) << id;
    }
}

namespace {

double num(const QString& text) {
    double v = 0;
    return TryStrToFloat(text, v) ? v : std::nan("");
}

// The standards of a quadratic case as a stored calibration, a blank and an
// ignored point beside them.
TCalibrationRec storedQuadratic(const std::vector<std::pair<float, float>>& stds) {
    TCalibrationRec c;
    c.FitType = ftQuadratic;
    auto point = [&](const char* include, float conc, float ht) {
        TCalPointRec& p = c.CalPoints[size_t(c.NumPoints++)];
        p.Include = include;
        p.Conc = conc;
        p.PkHt = ht;
    };
    point("Yes", BlankConcCode(1), 0.2f);
    for (const auto& [conc, signal] : stds)
        point("Yes", conc, signal);
    point("No", 50, 1);
    return c;
}

std::vector<std::pair<float, float>> standardsOf(const test::QuadraticCase& q) {
    std::vector<std::pair<float, float>> stds;
    for (size_t i = 0; i < 3; ++i)
        stds.emplace_back(q.conc[i], q.signal[i]);
    return stds;
}

} // namespace

// A calibration change recalculates the samples of a quadratic on the branch of
// the page's standards; the standards' own signals give back their concentrations.
// A quadratic that turns among its standards is not refused: every row takes the
// value of the standards' branch (a signal of two concentrations is marked besides).
TEST_F(Recalculation, QuadraticRowsOnTheStandardsBranchAfterACalibrationChange) {
    std::vector<std::pair<std::vector<std::pair<float, float>>, std::vector<std::pair<float, float>>>> sets;
    for (const test::QuadraticCase& q : test::QuadraticCases()) {
        auto samples = q.samples;
        for (size_t i = 0; i < 3; ++i)
            samples.emplace_back(q.signal[i], q.back[i]);
        sets.emplace_back(standardsOf(q), samples);
    }
    sets.push_back({test::HighZeroStandards(), {{3.6f, 5.06f}}});
    cal.setHost(&recalc);
    for (const auto& [stds, samples] : sets) {
        SCOPED_TRACE(testing::Message() << "standards from " << stds.front().first << " to " << stds.back().first);
        cal.ClearCalibration(); // rows of the sets before keep their own entries
        useFit(ftQuadratic);
        add("Blank1", 0.2f); // a blank and an ignored point take no part
        for (const auto& [conc, signal] : stds)
            add(CalGeneral(conc), signal);
        add("50", 1);
        cal.SetSelection(cal.CalGridCurrentRow - 1, cal.CalGridCurrentRow - 1);
        dialogs.answers.enqueue(MsgResult::No);
        cal.BtnIgnoreCalPointClick();
        ASSERT_EQ(fit.Standards.Lo, stds.front().first);
        ASSERT_EQ(fit.Standards.Hi, stds.back().first);
        std::vector<int> ids;
        for (const auto& [signal, expected] : samples)
            ids.push_back(addRow({"Sample", "S", signal, "", calFlag})->FItemId);
        files.Tree().Recalc();
        recalc.RecalculateAll(true);
        EXPECT_FALSE(dialogs.texts().join("|").contains("left as they were")) << dialogs.texts().join("|").toStdString();
        const float tol = stds.size() == 3 ? 2e-4f : 5e-3f;
        for (size_t k = 0; k < samples.size(); ++k) {
            EXPECT_NEAR(num(item(ids[k])->Attribute6), samples[k].second, tol) << "signal " << samples[k].first;
            float stored = 0;
            files.PatchResultRecord(files.CurrentResFile, ids[k],
                                    [&](char* b) { stored = rec::getF32(b, ResLayout<9>::rConc); });
            EXPECT_NEAR(stored, samples[k].second, tol) << "stored, signal " << samples[k].first;
        }
    }
}

// A dilution change recalculates a row with the calibration it was computed with:
// the branch of the standards stored in its record, whatever the page shows.
TEST_F(Recalculation, QuadraticDilutionChangeOnTheStoredStandardsBranch) {
    std::vector<std::pair<std::vector<std::pair<float, float>>, std::pair<float, float>>> rows;
    for (const test::QuadraticCase& q : test::QuadraticCases())
        for (const auto& s : q.samples)
            rows.emplace_back(standardsOf(q), s);
    rows.emplace_back(test::HighZeroStandards(), std::pair{3.6f, 5.06f});
    for (size_t k = 0; k < rows.size(); ++k) {
        const auto& [stds, sample] = rows[k];
        // The stored fit, as the page made it from these standards.
        TStringTable g(calcol::Count, 20, 0, 1);
        int row = 1;
        for (const auto& [conc, signal] : stds) {
            g.setCells(calcol::Include, row, "Yes");
            g.setCells(calcol::Conc, row, CalGeneral(conc));
            g.setCells(calcol::PkHt, row, CalFixed(signal));
            ++row;
        }
        TCalFitResult stored;
        FitCalibration(g, row, ftQuadratic, "Height", stored);
        Row r{"Sample", "S", sample.first, "", "C1"};
        r.stored = storedQuadratic(stds);
        r.slope = stored.Slope;
        r.intercept = stored.Intercept;
        const TTreeItem* it = addRow(r);
        files.Tree().Recalc();
        recalc.RecalculateResults('D', 0, 0, "C1", 2, 6, -1, -1, int(k) + 1, stored.Curvature, ftQuadratic);
        const float tol = stds.size() == 3 ? 1e-3f : 2e-2f;
        EXPECT_NEAR(num(it->Attribute6), 3 * sample.second, tol) << "signal " << sample.first;
        EXPECT_EQ(it->Attribute16, "3");
    }
}

// After a calibration change a sample is judged again as the run judges it:
// beyond the top standard in the calibration's direction, or past a quadratic's
// turning point on the top standard's side (never on the lowest standard's); a
// signal a curve turning among its standards gives two concentrations or none is
// marked "Curve turns" (also a blank's; a QC row's verdict, the run's, says it).
// The mark is set or taken off in the row and in its record, for single rows and
// for samples with replicates; other messages keep theirs.
TEST_F(Recalculation, ExtrapolatedMarkFollowsTheCalibrationOnRisingAndFallingCurves) {
    cal.setHost(&recalc);
    for (const test::ExtrapolationCase& c : test::ExtrapolationCases()) {
        SCOPED_TRACE(c.what);
        cal.ClearCalibration();
        useFit(c.fitType);
        for (const auto& [conc, signal] : c.standards)
            add(CalGeneral(conc), signal);
        ASSERT_EQ(fit.Falling, c.falling);
        struct Expect {
            int id;
            QString message;
            const char* what;
        };
        std::vector<Expect> expect;
        auto row = [&](const char* type, float ht, const QString& message, int parent = -1) {
            Row r{type, "S", ht, "", calFlag};
            r.message = message;
            r.abovePct = int(test::kAboveTopStd);
            return addRow(r, parent);
        };
        const float inside = c.samples.front().signal;
        for (const test::ExtrapolationSample& s : c.samples) {
            const QString marked = s.extrapolated ? "Extrapolated" : s.turns ? "Curve turns" : kNoValue;
            for (const QString& before : {kNoValue, QString("Extrapolated")})
                expect.push_back({row("Sample", s.signal, before)->FItemId, marked, s.what});
            // A note beside the mark stays whole, whichever form it was stored in.
            const QString withNote = s.extrapolated ? "Extrap., AvHt short"
                                     : s.turns      ? "Turns, AvHt short"
                                                    : "AvHt window short";
            for (const QString& before : {QString("Extrapolated, AvHt window short"), QString("Extrapolated, AvHt w"),
                                          QString("Extrap., AvHt short"), QString("AvHt window short"),
                                          QString("AvHt w")})
                expect.push_back({row("Sample", s.signal, before)->FItemId, withNote, s.what});
            // The run's own mark stays, the turn beside it.
            const bool turnsAlone = s.turns && !s.extrapolated;
            expect.push_back({row("Sample", s.signal, "Over Rng, AvHt short")->FItemId,
                              turnsAlone ? "Turns; Over Rng+AvHt" : "Over Rng, AvHt short", s.what});
            expect.push_back({row("Sample", s.signal, "Over Range")->FItemId,
                              turnsAlone ? "Turns; Over Range" : "Over Range", s.what});
            // A check's verdict stays the run's, said so; "Turns; " where the curve
            // now gives its value no single concentration.
            expect.push_back(
                {row("QC", s.signal, "Pass")->FItemId, s.turns ? "Turns; Pass (in run)" : "Pass (in run)", s.what});
            expect.push_back({row("Blank Sub", s.signal, kNoValue)->FItemId, s.turns ? "Curve turns" : kNoValue,
                              s.what});
            // Three replicates, the last one at this signal: each judged on its own,
            // the sample row marked when one of them is (the first sample's signal
            // is marked too on a curve whose end standards read alike).
            const test::ExtrapolationSample& first = c.samples.front();
            auto markOf = [](bool extrapolated, bool turns) {
                return extrapolated ? QString("Extrapolated") : turns ? QString("Curve turns") : kNoValue;
            };
            TTreeItem* parent = row("Sample", s.signal, kNoValue);
            expect.push_back({parent->FItemId, markOf(first.extrapolated || s.extrapolated, first.turns || s.turns),
                              s.what});
            for (float ht : {inside, inside, s.signal})
                expect.push_back({row("Sample", ht, kNoValue, parent->FItemId)->FItemId,
                                  ht == s.signal ? marked : markOf(first.extrapolated, first.turns), s.what});
        }
        files.Tree().Recalc();
        recalc.RecalculateAll(true);
        for (const Expect& e : expect) {
            EXPECT_EQ(item(e.id)->Attribute10, e.message) << e.what << ", row " << e.id;
            EXPECT_EQ(storedMessage(e.id), e.message) << e.what << ", row " << e.id;
        }
    }
}

// A refit whose standards all read the same has no slope: the recalculation says
// so and leaves every stored result as it was, for every fit type that meets it.
TEST_F(Recalculation, CalibrationWithoutSlopeLeavesTheResultsAsTheyWere) {
    cal.setHost(&recalc);
    const struct {
        const char* what;
        int fit;
        std::vector<std::pair<const char*, float>> standards;
    } cases[] = {
        {"least squares", ftLeastSquares, {{"1", 5}, {"2", 5}, {"4", 5}}},
        {"quadratic", ftQuadratic, {{"1", 5}, {"2", 5}, {"4", 5}}},
        {"standard addition", ftStdAddition, {{"0", 5}, {"2", 5}, {"4", 5}}},
        {"slope average", ftEWSA, {{"1", 0}, {"2", 0}, {"4", 0}}},
        {"Method 1631 (EWSA)", ftM1631EWSA, {{"Blank1", 5}, {"Blank2", 5}, {"1", 5}, {"2", 5}, {"4", 5}}},
        {"Method 1631 (Least Squares)", ftM1631LeastSquares, {{"Blank1", 0}, {"Blank2", 0}, {"1", 0}, {"2", 0}}},
        {"245.7", ft2457, {{"1", 0}, {"2", 0}, {"4", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cal.ClearCalibration();
        useFit(c.fit);
        for (const auto& [conc, signal] : c.standards)
            add(conc, signal);
        add("8", 9); // a point that gives the calibration its slope until it is ignored
        ASSERT_TRUE(fit.HasSlope(c.fit));
        Row sample{"Sample", "S", 7, "B", calFlag};
        sample.conc = "1.234567";
        const int single = addRow(sample)->FItemId;
        const int parent = addRow(sample)->FItemId;
        const int rep1 = addRow(sample, parent)->FItemId, rep2 = addRow(sample, parent)->FItemId;
        Row blank{"Cal", "BlankM", 0.4f, "", calFlag};
        blank.conc = "BlankM";
        const int blankRow = addRow(blank)->FItemId;
        files.Tree().Recalc();
        const QByteArray before = work();

        dialogs.shown.clear();
        cal.SetSelection(cal.CalGridCurrentRow - 1, cal.CalGridCurrentRow - 1);
        dialogs.answers.enqueue(MsgResult::Yes); // would recalculate, were there a slope
        cal.BtnIgnoreCalPointClick();
        ASSERT_FALSE(fit.HasSlope(c.fit)) << fit.Slope << " " << fit.Curvature;
        EXPECT_TRUE(dialogs.texts().join("|").contains("The calibration has no slope"))
            << dialogs.texts().join("|").toStdString();
        // Neither the question nor the wait window: nothing is recalculated.
        EXPECT_FALSE(dialogs.texts().join("|").contains("Recalculate"));
        EXPECT_EQ(wait.opened, 0);
        dialogs.answers.clear();
        // A deleted point (forced) and the method blanks: the same.
        recalc.RecalculateAll(true);
        recalc.RecalculateResults('E', fit.Intercept, fit.Slope, calFlag, 0, 0, 0, 0, 0, fit.Curvature, c.fit);
        EXPECT_EQ(work(), before);
        for (int id : {single, parent, rep1, rep2}) {
            EXPECT_EQ(item(id)->Attribute6, "1.234567");
            EXPECT_EQ(item(id)->Attribute11, "B");
        }
        EXPECT_EQ(item(blankRow)->Attribute6, "BlankM");
        wait = Wait();
    }
}

// A check row's verdict decided what the run did (its action, retries, repeats, a
// reslope factor); a recalculation judges no check again. After a refit every
// check row of every kind keeps the run's verdict and says it is the run's, with
// "Turns; " before it where the curve now gives its value no single
// concentration; texts that hold no verdict stay. Rows and records alike, also
// for replicates, after a dilution change, and unchanged by a second refit.
// A calibration blank computed from a turning curve is marked as a blank
// subtracted is.
TEST_F(Recalculation, CheckVerdictsStayTheRunsAndSaySo) {
    cal.setHost(&recalc);
    useFit(ftLeastSquares);
    // y = (x - 6)^2 / 2 + 1 from 2 to 12: a least-squares line first, then the
    // quadratic, which turns at 6: up to 9 (the standard at 2) two
    // concentrations, above 19 (the standard at 12) none among the standards.
    for (const auto& [conc, ht] : std::vector<std::pair<const char*, float>>{
             {"2", 9}, {"4", 3}, {"6", 1}, {"8", 3}, {"10", 9}, {"12", 19}})
        add(conc, ht);
    struct Case {
        const char* what;
        const char* type;
        float ht;
        const char* run;       // the verdict the run stored
        const char* straight;  // after the refit to the line
        const char* turning;   // after the refit to the quadratic
        int replicates = 0;
        const char* flags = "";
    };
    const Case cases[] = {
        {"QC passed", "QC", 12, "Pass", "Pass (in run)", "Pass (in run)"},
        {"QC passed, its value now in the band", "QC", 5, "Pass", "Pass (in run)", "Turns; Pass (in run)"},
        {"QC passed, its value now beyond both ends", "QC", 19.5f, "Pass", "Pass (in run)", "Turns; Pass (in run)"},
        {"QC failed", "QC + IBSUB", 12, "Fail", "Fail (in run)", "Fail (in run)"},
        {"QC failed for the turn", "QC", 12, "Fail, Curve turns", "Fail, turns (in run)", "Fail, turns (in run)"},
        {"reslope failed for the turn", "Reslope", 12, "Fail, Curve turns", "Fail, turns (in run)",
         "Fail, turns (in run)"},
        {"reslope failed for the turn, in the band again", "Reslope", 5, "Fail, Curve turns", "Fail, turns (in run)",
         "Turns; Fail (turned)"},
        {"reslope passed", "Reslope", 12, "Pass", "Pass (in run)", "Pass (in run)"},
        {"QC of three runs", "QC", 5, "Pass", "Pass (in run)", "Turns; Pass (in run)", 3},
        {"recovery passed, in the band", "PR", 5, "Pass", "Pass (in run)", "Turns; Pass (in run)", 0, "PR=98.0%"},
        {"duplicates failed (no duplicate marked)", "RPD", 0, "Fail", "Fail (in run)", "Fail (in run)", 0,
         "RPD=31.0%"},
        {"recovery passed, once", "PR", 12, "Pass", "Pass (in run)", "Pass (in run)", 0, "PR=98.0%"},
        {"duplicates passed (no duplicate marked)", "RPD", 0, "Pass", "Pass (in run)", "Pass (in run)", 0,
         "RPD=1.0%"},
        {"recovery of two runs, not judged, in the band", "PR", 5, "----", "----", "Curve turns", 2},
        {"a sample", "Sample", 12, "----", "----", "----"},
        {"a blank subtracted, in the band", "Blank Sub", 5, "----", "----", "Curve turns"},
        {"a calibration blank, in the band", "Cal", 5, "----", "----", "Curve turns"},
        {"a calibration blank, once", "Cal", 12, "----", "----", "----"},
    };
    struct Placed {
        const Case* c;
        std::vector<int> ids;
    };
    std::vector<Placed> placed;
    for (const Case& c : cases) {
        Row r{c.type, QString(c.type) == "Cal" ? "Blank1" : "S", c.ht, c.flags, calFlag};
        r.message = c.run;
        TTreeItem* top = addRow(r);
        Placed p{&c, {top->FItemId}};
        for (int k = 0; k < c.replicates; ++k)
            p.ids.push_back(addRow(r, top->FItemId)->FItemId);
        placed.push_back(p);
    }
    files.Tree().Recalc();
    auto expectAll = [&](const char* Case::*want, const char* when) {
        for (const Placed& p : placed)
            for (int id : p.ids) {
                EXPECT_EQ(item(id)->Attribute10, (*p.c).*want) << p.c->what << ", row " << id << ", " << when;
                EXPECT_EQ(storedMessage(id), (*p.c).*want) << p.c->what << ", record " << id << ", " << when;
            }
    };
    dialogs.answers.enqueue(MsgResult::Yes);
    recalc.RecalculateAll(false);
    expectAll(&Case::straight, "refit to the line");
    dialogs.answers.enqueue(MsgResult::Yes);
    cal.ChangeFitType(ftQuadratic);
    ASSERT_TRUE(cal.Fit().TurnsAmongStandards(ftQuadratic));
    expectAll(&Case::turning, "refit to the quadratic");
    dialogs.answers.enqueue(MsgResult::Yes);
    recalc.RecalculateAll(false);
    expectAll(&Case::turning, "the quadratic once more");
    dialogs.answers.enqueue(MsgResult::Yes);
    cal.ChangeFitType(ftLeastSquares);
    expectAll(&Case::straight, "back to the line");
}

// A lopsided curve stored as a line and refit to the quadratic, which turns among
// its standards: every row whose signal it gives two concentrations or none is
// marked, whatever its type and whatever the run left in its message, and keeps
// the run's own text beside the mark; a row of one concentration keeps that text
// alone. Through successive refits, turning or not, and for rows and records alike.
TEST_F(Recalculation, EveryRowTheTurningCurveCannotReadIsMarkedAndKeepsTheRunsText) {
    cal.setHost(&recalc);
    useFit(ftLeastSquares);
    // y = (x - 6)^2 / 2 + 1 from 2 to 12: up to 9 two concentrations, above 19 none.
    for (const auto& [conc, ht] : std::vector<std::pair<const char*, float>>{
             {"2", 9}, {"4", 3}, {"6", 1}, {"8", 3}, {"10", 9}, {"12", 19}})
        add(conc, ht);
    const char* types[] = {"QC", "Reslope", "QC + IBSUB", "Sample", "Blank Sub"};
    const struct {
        const char* run;     // what the run stored
        const char* plain;   // where the curve gives one concentration
        const char* turning; // where it gives two, or none
    } messages[] = {
        {"----", "----", "Curve turns"},
        {"", "----", "Curve turns"},
        {"Over Range", "Over Range", "Turns; Over Range"},
        {"Bubble Alarm", "Bubble Alarm", "Turns; Bubble Alarm"},
    };
    const struct {
        float ht;
        bool undecided;
    } readings[] = {{5, true}, {19.5f, true}, {12, false}};
    struct Placed {
        std::string what;
        std::vector<int> ids;
        QString plain, turning;
    };
    std::vector<Placed> placed;
    for (const char* type : types)
        for (const auto& m : messages)
            for (const auto& sg : readings)
                for (const int replicates : {0, 2}) {
                    Row r{type, "S", sg.ht, "", calFlag};
                    r.message = m.run;
                    r.abovePct = 20; // 19.5 is within the top standard's limit
                    TTreeItem* top = addRow(r);
                    Placed p{std::string(type) + " \"" + m.run + "\" at " + std::to_string(sg.ht) +
                                 (replicates ? " with replicates" : ""),
                             {top->FItemId}, m.plain, sg.undecided ? m.turning : m.plain};
                    for (int k = 0; k < replicates; ++k)
                        p.ids.push_back(addRow(r, top->FItemId)->FItemId);
                    placed.push_back(p);
                }
    // A check the run failed for the turn keeps that reason through every refit.
    for (const char* type : {"QC", "Reslope"}) {
        Row r{type, "S", 5, "", calFlag};
        r.message = "Fail, Curve turns";
        placed.push_back({std::string(type) + " failed for the turn", {addRow(r)->FItemId}, "Fail, turns (in run)",
                          "Turns; Fail (turned)"});
    }
    files.Tree().Recalc();
    auto expectAll = [&](bool turning, const char* when) {
        for (const Placed& p : placed)
            for (int id : p.ids) {
                const QString want = turning ? p.turning : p.plain;
                EXPECT_EQ(item(id)->Attribute10, want) << p.what << ", row " << id << ", " << when;
                EXPECT_EQ(storedMessage(id), want) << p.what << ", record " << id << ", " << when;
            }
    };
    dialogs.answers.enqueue(MsgResult::Yes);
    recalc.RecalculateAll(false);
    expectAll(false, "refit to the line");
    for (const int fitType : {ftQuadratic, ftQuadratic, ftLeastSquares, ftQuadratic, ftLeastSquares}) {
        dialogs.answers.enqueue(MsgResult::Yes);
        if (cal.cbxCalFitType.itemIndex == fitType)
            recalc.RecalculateAll(false);
        else
            cal.ChangeFitType(fitType);
        ASSERT_EQ(cal.Fit().TurnsAmongStandards(ftQuadratic), fitType == ftQuadratic);
        expectAll(fitType == ftQuadratic, fitType == ftQuadratic ? "refit to the quadratic" : "refit to the line");
    }
}

// A duplicates row measures nothing (the run stores its signal as 0): it is
// marked after a refit only where a duplicate it compares is marked, as the run
// marks it, never by a reading of its own. Its duplicates are the rows the run
// compared: the latest sample row above at each position it names ("M": the two
// rows before it). A position text that fills the record's 4 characters may be
// cut: its last position is not looked for (the other still counts).
// The same after a dilution change on the row.
TEST_F(Recalculation, DuplicatesRowsAreMarkedOnlyByTheirDuplicates) {
    cal.setHost(&recalc);
    useFit(ftLeastSquares);
    // y = (x - 6)^2 / 2 + 1 from 2 to 12: 5 gives two concentrations, 12 one, and 0 none.
    for (const auto& [conc, ht] : std::vector<std::pair<const char*, float>>{
             {"2", 9}, {"4", 3}, {"6", 1}, {"8", 3}, {"10", 9}, {"12", 19}})
        add(conc, ht);
    struct Dup {
        const char* pos;
        std::vector<float> hts; // one, or the replicates'
    };
    struct Case {
        const char* what;
        std::vector<Dup> before; // sample rows above the duplicates row, oldest first
        const char* pos;         // the duplicates row's stored position text
        const char* run;
        const char* turning;     // after the refit to the quadratic
        int replicates = 0;
    };
    const Case cases[] = {
        {"both duplicates plain", {{"3", {12}}, {"5", {12}}}, "3,5", "Pass", "Pass (in run)"},
        {"the later duplicate marked", {{"7", {12}}, {"8", {5}}}, "7,8", "Fail", "Turns; Fail (in run)"},
        {"the earlier duplicate marked", {{"9", {5}}, {"11", {12}}}, "9,11", "Pass", "Turns; Pass (in run)"},
        {"a duplicate of replicates, one marked", {{"13", {12, 5}}, {"14", {12}}}, "13,14", "Pass",
         "Turns; Pass (in run)"},
        {"a marked row at a position not compared", {{"15", {12}}, {"16", {12}}, {"17", {5}}}, "15,16", "Pass",
         "Pass (in run)"},
        {"a marked row at the position, older than the one compared", {{"18", {5}}, {"18", {12}}, {"19", {12}}},
         "18,19", "Pass", "Pass (in run)"},
        {"manual duplicates, plain", {{"M", {12}}, {"M", {12}}}, "M", "Pass", "Pass (in run)"},
        {"manual duplicates, the earlier marked", {{"M", {5}}, {"M", {12}}}, "M", "Pass", "Turns; Pass (in run)"},
        // "1,12" may be "1,123" cut: the marked row at 12 may not be the one compared.
        {"the field's length, only its last duplicate marked", {{"12", {5}}, {"1", {12}}, {"123", {12}}}, "1,12",
         "Pass", "Pass (in run)"},
        {"the field's length, its first duplicate marked", {{"1", {5}}, {"23", {12}}}, "1,23", "Pass",
         "Turns; Pass (in run)"},
        // "1234" may be "1234,5" cut: not read as manual duplicates.
        {"the field's length without a comma", {{"M", {5}}, {"M", {5}}}, "1234", "Pass", "Pass (in run)"},
        {"of two runs, never judged", {{"20", {5}}, {"21", {5}}}, "20,21", "----", "----", 2},
    };
    struct Placed {
        const Case* c;
        std::vector<int> ids;
        int top = 0;
    };
    std::vector<Placed> placed;
    for (const Case& c : cases) {
        for (const Dup& d : c.before) {
            Row r{"Sample", "S", d.hts[0], "", calFlag};
            r.pos = d.pos;
            TTreeItem* top = addRow(r);
            if (d.hts.size() > 1)
                for (float ht : d.hts) {
                    Row rep = r;
                    rep.ht = ht;
                    addRow(rep, top->FItemId);
                }
        }
        Row r{"RPD", "S", 0, "RPD=2.0%", calFlag};
        r.pos = c.pos;
        r.message = c.run;
        TTreeItem* top = addRow(r);
        Placed p{&c, {top->FItemId}, top->FItemId};
        for (int k = 0; k < c.replicates; ++k)
            p.ids.push_back(addRow(r, top->FItemId)->FItemId);
        placed.push_back(p);
    }
    files.Tree().Recalc();
    auto straight = [](const Case& c) { return QString(c.turning).remove("Turns; "); };
    auto expectAll = [&](bool turning, const char* when) {
        for (const Placed& p : placed)
            for (int id : p.ids) {
                const QString want = turning ? QString(p.c->turning) : straight(*p.c);
                EXPECT_EQ(item(id)->Attribute10, want) << p.c->what << ", row " << id << ", " << when;
                EXPECT_EQ(storedMessage(id), want) << p.c->what << ", record " << id << ", " << when;
            }
    };
    dialogs.answers.enqueue(MsgResult::Yes);
    recalc.RecalculateAll(false);
    expectAll(false, "refit to the line");
    dialogs.answers.enqueue(MsgResult::Yes);
    cal.ChangeFitType(ftQuadratic);
    ASSERT_TRUE(cal.Fit().TurnsAmongStandards(ftQuadratic));
    expectAll(true, "refit to the quadratic");
    dialogs.answers.enqueue(MsgResult::Yes);
    recalc.RecalculateAll(false);
    expectAll(true, "the quadratic once more");
    // A dilution changed on a duplicates row: its duplicates decide as before.
    for (const Placed& p : placed) {
        int row = -1;
        for (int r = 0; r < files.Tree().CountRows(); ++r)
            if (files.Tree().GetNodeByRow(r)->Item()->GetId() == p.top)
                row = r;
        ASSERT_GE(row, 0);
        recalc.RecalculateResults('D', 0, 0, calFlag, 2, 50, -1, 0, row, cal.Fit().Curvature, ftQuadratic);
    }
    expectAll(true, "a dilution changed");
    dialogs.answers.enqueue(MsgResult::Yes);
    cal.ChangeFitType(ftLeastSquares);
    expectAll(false, "back to the line");
}

// A sample beyond the top standard's limit is marked for that, never for the
// turn, as the run stores it: "Extrapolated", or the run's own text alone (an
// over-range sample keeps "Over Range"); within the limit the same readings
// are marked for the turn beside the run's text. A row of replicates carries
// the limit's mark where any of them is beyond it.
TEST_F(Recalculation, ASampleBeyondTheTopStandardsLimitIsMarkedForThatNotForTheTurn) {
    cal.setHost(&recalc);
    useFit(ftLeastSquares);
    // y = (x - 6)^2 / 2 + 1 from 2 to 12: the top standard reads 19; 5 gives two concentrations.
    for (const auto& [conc, ht] : std::vector<std::pair<const char*, float>>{
             {"2", 9}, {"4", 3}, {"6", 1}, {"8", 3}, {"10", 9}, {"12", 19}})
        add(conc, ht);
    const struct {
        const char* what;
        std::vector<float> hts; // the row's own, or (more than one) its replicates'
        const char* run;
        int abovePct;
        std::vector<const char*> straight, turning; // the row, then its replicates
    } cases[] = {
        {"over range, beyond the limit", {19.5f}, "Over Range", 0, {"Over Range"}, {"Over Range"}},
        {"plain, beyond the limit", {19.5f}, "----", 0, {"Extrapolated"}, {"Extrapolated"}},
        {"bubble alarm, beyond the limit", {19.5f}, "Bubble Alarm", 0, {"Bubble Alarm"}, {"Bubble Alarm"}},
        {"over range, within the limit", {19.5f}, "Over Range", 20, {"Over Range"}, {"Turns; Over Range"}},
        {"over range, in the band", {5}, "Over Range", 0, {"Over Range"}, {"Turns; Over Range"}},
        {"over range, replicates beyond and in the band",
         {19.5f, 5},
         "Over Range",
         0,
         {"Over Range", "Over Range", "Over Range"},
         {"Over Range", "Over Range", "Turns; Over Range"}},
    };
    struct Placed {
        const char* what;
        std::vector<int> ids;
        std::vector<const char*> straight, turning;
    };
    std::vector<Placed> placed;
    for (const auto& c : cases) {
        Row r{"Sample", "S", c.hts[0], "", calFlag};
        r.message = c.run;
        r.abovePct = c.abovePct;
        TTreeItem* top = addRow(r);
        Placed p{c.what, {top->FItemId}, c.straight, c.turning};
        if (c.hts.size() > 1)
            for (float ht : c.hts) {
                Row rep = r;
                rep.ht = ht;
                p.ids.push_back(addRow(rep, top->FItemId)->FItemId);
            }
        placed.push_back(p);
    }
    files.Tree().Recalc();
    auto expectAll = [&](bool turning, const char* when) {
        for (const Placed& p : placed)
            for (size_t k = 0; k < p.ids.size(); ++k) {
                const QString want = (turning ? p.turning : p.straight)[k];
                EXPECT_EQ(item(p.ids[k])->Attribute10, want) << p.what << ", row " << k << ", " << when;
                EXPECT_EQ(storedMessage(p.ids[k]), want) << p.what << ", record " << k << ", " << when;
            }
    };
    dialogs.answers.enqueue(MsgResult::Yes);
    recalc.RecalculateAll(false);
    expectAll(false, "refit to the line");
    dialogs.answers.enqueue(MsgResult::Yes);
    cal.ChangeFitType(ftQuadratic);
    ASSERT_TRUE(cal.Fit().TurnsAmongStandards(ftQuadratic));
    expectAll(true, "refit to the quadratic");
    dialogs.answers.enqueue(MsgResult::Yes);
    cal.ChangeFitType(ftLeastSquares);
    expectAll(false, "back to the line");
}

// A dilution corrected on a check row changes the value its verdict was about:
// the verdict stays the run's and says so, for the row and its replicates.
TEST_F(Recalculation, DilutionChangeKeepsACheckVerdictAsTheRuns) {
    TTreeItem* qc = addRow({"QC", "q", 4.5f, "", "D"});
    qc->Attribute10 = "Pass";
    TTreeItem* reps = addRow({"QC", "q", 4.5f, "", "D"});
    reps->Attribute10 = "Fail";
    for (int k = 0; k < 2; ++k)
        addRow({"", "", 4.5f, "", "D"}, reps->FItemId)->Attribute10 = "Fail";
    TTreeItem* sample = addRow({"Sample", "S", 4.5f, "", "D"});
    files.Tree().Recalc();
    std::vector<int> tops;
    for (int row = 0; row < files.Tree().CountRows(); ++row) {
        const TZQRTreeNode* node = files.Tree().GetNodeByRow(row);
        const int id = node->Item()->GetId();
        if (id == qc->FItemId || id == reps->FItemId || id == sample->FItemId)
            tops.push_back(row);
    }
    ASSERT_EQ(tops.size(), 3u);
    for (int row : tops)
        recalc.RecalculateResults('D', 0, 0, "D", 2, 50, -1, 0, row, 0, ftLeastSquares);
    EXPECT_EQ(qc->Attribute10, "Pass (in run)");
    EXPECT_EQ(storedMessage(qc->FItemId), "Pass (in run)");
    for (int id = reps->FItemId; id < sample->FItemId; ++id) {
        EXPECT_EQ(item(id)->Attribute10, "Fail (in run)") << id;
        EXPECT_EQ(storedMessage(id), "Fail (in run)") << id;
    }
    EXPECT_EQ(sample->Attribute10, kNoValue);
    EXPECT_EQ(item(qc->FItemId)->Attribute16, "25");
}
