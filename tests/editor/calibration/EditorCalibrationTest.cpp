// The editor's calibration page over the calibrations of a result file, and the
// recalculation of the results measured with one, as far as the saved file.
#include "analysis/calibration/Calibration.h"
#include "analysis/calibration/CalibrationPage.h"
#include "analysis/calibration/Recalculation.h"
#include "analysis/results/ResultFiles.h"
#include "records/MethodRecords.h"
#include "records/VersionConvert.h"
#include "analysis/method/MethodFiles.h"
#include "analysis/results/ResultPaths.h"
#include "common/ChartMouse.h"
#include "common/QuadraticCases.h"
#include "common/Spin.h"
#include "editor/EditorFixture.h"
#include "platform/DateTime.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"
#include "platform/Texts.h"
#include "records/Calculations.h"
#include "records/StreamRec.h"
#include "review/dialogs/NewCalibrationDialog.h"
#include "review/report/Report.h"
#include "review/report/ReportOutput.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QAction>
#include <QApplication>
#include <QSpinBox>
#include <QTimer>
#include <QChart>
#include <QChartView>
#include <QAbstractAxis>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineSeries>
#include <QProcess>
#include <QTableWidget>
#include <QValueAxis>
#include <QFontMetrics>
#include <QHeaderView>
#include "platform/IniFile.h"
#include <cmath>
#include <iostream>

using namespace tav;

namespace {

double num(const QString& text) {
    double v = 0;
    return TryStrToFloat(text, v) ? v : std::nan("");
}

const TDateTime kStart = EncodeDate(2024, 3, 5) + EncodeTime(9, 0, 0, 0);
TDateTime minute(int k) { return kStart + k / 1440.0; }
QString timeText(int k) { return FormatDateTime(QString::fromLatin1(kDateTimePattern), minute(k)); }

// A standard of a stored calibration: its concentration text ("Blank1" or a
// number), its peak height and the minute it was measured.
struct Std {
    QString conc;
    float ht;
};

TCalibrationRec calibration(int fit, const std::vector<Std>& stds) {
    TCalibrationRec c;
    c.NumPoints = int(stds.size());
    c.FitType = fit;
    c.CalUnit = 1;
    c.MeasuredBy = "Ann";
    for (int i = 0; i < int(stds.size()); ++i) {
        TCalPointRec& p = c.CalPoints[size_t(i)];
        p.Include = "Yes";
        p.Position = QString::number(i + 1);
        p.Runs = "1";
        double v = 0;
        p.Conc = TryStrToFloat(stds[size_t(i)].conc, v) ? float(v) : BlankConcCode(i + 1);
        p.PkHt = stds[size_t(i)].ht;
        p.PkArea = stds[size_t(i)].ht * 3;
        p.CDateTime = timeText(i);
    }
    return c;
}

// One stored result row.
struct Row {
    QString type, name;
    float ht;
    int node = 0; // 0 a sample row, else a replicate of the last one
    QString flag = "";
    QString calFlag = "C1";
    float reslope = 0;
    QString mode = "Height";
    int minute = 100;
    QString message = kNoValue; // what the run stored
};

// A check row as the run stored it, with its verdict.
Row check(const char* type, float ht, const char* run) {
    Row r{type, "q", ht};
    r.message = run;
    return r;
}

class EditorCalibration : public test::EditorTest {
protected:

    // A compressed result file of the rows, each stored with the calibration of its flag.
    void makeFile(const QString& file, const std::vector<Row>& rows, const std::map<QString, TCalibrationRec>& cals) {
        ResultFiles rf(1, host, dir.file("scratch.ini"));
        std::vector<TPlotData> pts(10);
        int recNo = 1;
        for (const Row& r : rows) {
            TMethodRec m;
            m.MthName = "Hg " + r.calFlag;
            m.MthMeasureMode = r.mode;
            TTreeItem it;
            it.Attribute1 = "3";
            it.Attribute2 = "1";
            it.Attribute3 = r.type;
            it.Attribute4 = r.name;
            it.Attribute5 = kNoValue;
            it.Attribute6 = ResFixed(9.5);
            it.Attribute7 = ResFixed(r.ht);
            it.Attribute8 = ResFixed(r.ht * 3);
            it.Attribute9 = ResFixed(0.01);
            it.Attribute10 = r.message;
            it.Attribute11 = r.flag;
            it.Attribute12 = ResFixed(1.5);
            it.Attribute13 = ResFixed(0.25);
            // A mass and volume whose texts round: the stored values must stay.
            it.Attribute14 = "1.234568";
            it.Attribute15 = "50";
            it.Attribute16 = kNoValue;
            it.Attribute17 = it.Attribute18 = it.Attribute22 = it.Attribute23 = kNoValue;
            it.Attribute19 = r.calFlag;
            it.Attribute21 = minute(r.minute);
            rf.WriteResultRecord(file, false, it, r.node, recNo, m, r.reslope, cals.at(r.calFlag), pts.data(), 10);
            ++recNo;
        }
        ResultFiles::CompressFile(file);
        QFile::remove(WorkCopyName(file));
    }

    // The records of a compressed result file, expanded by bzip2 itself.
    static std::vector<TResPointRec> storedRecords(const QString& file) {
        QProcess p;
        p.start("bzip2", {"-dc", file});
        p.waitForFinished(120000);
        const QByteArray all = p.readAllStandardOutput();
        std::vector<TResPointRec> recs;
        for (qint64 at = ResultHeaderSize; at + TResPointRec::Size <= all.size(); at += TResPointRec::Size) {
            recs.emplace_back();
            recs.back().read(all.constData() + at);
        }
        return recs;
    }
    TTreeItem* item(int id) { return static_cast<TTreeItem*>(window->Results().TreeManager().GetItem(id)); }
    float conc(int id) { return float(num(item(id)->Attribute6)); }
    bool open(const QString& file) {
        window->ShowPage(epResults);
        return window->LoadResults(file);
    }
    // A fit type picked in the page's list, as a user does.
    void pickFitType(int fit) {
        QComboBox* list = window->CalPage->fitTypeList();
        list->setCurrentIndex(fit);
        emit list->activated(fit);
    }
    void pickEntry(int index) {
        QComboBox* list = window->CalPage->viewList();
        list->setCurrentIndex(index);
        emit list->activated(index);
    }
    QString grab(const QString& name) {
        window->ShowPage(epCalibration);
        window->CalPage->refresh();
        const QString path = "/tmp/edcal_" + name + ".png";
        window->grab().save(path);
        return path;
    }

    // What a row must hold after a refit: its message and concentration.
    struct Want {
        int id;
        const char* message;
        float conc;
    };
    // The standards stored with a line, the rows measured with it; the page
    // refitted to the quadratic, which turns among the standards; each row as
    // the results page shows it and as the saved file holds it (printed).
    void refitToTurningQuadratic(const QString& name, const std::vector<Std>& stds, const std::vector<Row>& measured,
                                 const std::vector<Want>& want) {
        const QString file = res(name + ".rsf");
        std::vector<Row> rows;
        int minute = 0;
        for (const Std& st : stds)
            rows.push_back({"Cal", st.conc, st.ht, 0, "", "C1", 0, "Height", minute++});
        rows.insert(rows.end(), measured.begin(), measured.end());
        makeFile(file, rows, {{"C1", calibration(ftLeastSquares, stds)}});
        TfrmEditor& w = start();
        w.resize(1300, 720);
        ASSERT_TRUE(open(file));
        TCalibration& cal = w.Calibration();
        pickFitType(ftQuadratic);
        ASSERT_EQ(cal.fitType(), ftQuadratic);
        ASSERT_TRUE(cal.Fit().TurnsAmongStandards(ftQuadratic));
        for (const Want& k : want) {
            SCOPED_TRACE(k.id);
            EXPECT_EQ(item(k.id)->Attribute10, k.message);
            EXPECT_NEAR(conc(k.id), k.conc, 1e-5);
        }
        w.ShowPage(epResults);
        const QString shot = "/tmp/edcal_" + name + "_results.png";
        w.grab().save(shot);
        std::cout << "picture: " << shot.toStdString() << std::endl;
        ASSERT_TRUE(w.SaveResults(true));
        const std::vector<TResPointRec> saved = storedRecords(file);
        for (const Want& k : want) {
            const TResPointRec& r = saved[size_t(k.id - 1)];
            std::cout << name.toStdString() << " row " << k.id << ": " << item(k.id)->Attribute3.toStdString() << " "
                      << item(k.id)->Attribute7.toStdString() << " -> " << ResFixed(r.rConc).toStdString() << " \""
                      << r.rError.str().toStdString() << "\"" << std::endl;
            EXPECT_EQ(r.rError.str(), k.message) << k.id;
            EXPECT_NEAR(r.rConc, k.conc, 1e-5) << k.id;
        }
    }
};

const std::vector<Std> kBent = {{"Blank1", 0.1f}, {"1", 2.2f}, {"2", 4.2f}, {"4", 9.0f}};
const std::vector<Std> kStraight = {{"Blank1", 0.1f}, {"1", 2.2f}, {"2", 4.2f}, {"4", 8.2f}};

// Standards, then samples: one with replicates, a blank measured twice and a sample
// subtracting it, a sample measured with a 10 % reslope; then a row of another
// calibration.
std::vector<Row> runOfC1() {
    return {
        {"Cal", "Blank1", 0.1f, 0, "", "C1", 0, "Height", 0}, // 1
        {"Cal", "1", 2.2f, 0, "", "C1", 0, "Height", 1},      // 2
        {"Cal", "2", 4.2f, 0, "", "C1", 0, "Height", 2},      // 3
        {"Cal", "4", 9.0f, 0, "", "C1", 0, "Height", 3},      // 4
        {"Sample", "S1", 4.2f},                               // 5
        {"Sample", "S2", 4.2f},                               // 6 with 7, 8
        {kNoValue, kNoValue, 2.2f, 1},
        {kNoValue, kNoValue, 6.2f, 1},
        {"Blank Sub", "BS", 0.4f},                            // 9 with 10, 11
        {"Blank Sub", "BS", 0.3f, 1},
        {"Blank Sub", "BS", 0.5f, 1},
        {"Sample", "S5", 4.6f, 0, "", "C1", 10.0f},           // 12 resloped by 10 %
        {"Sample", "S4", 4.4f, 0, "B"},                       // 13
        {"Sample", "T1", 3.0f, 0, "", "C2"},                  // 14 another calibration
    };
}

// Ignore, restore and delete a standard: the rows of its entry are recalculated
// from their stored signals (reslope and the blank's mean included), the standard's
// row is marked, and after a save the file holds the new values at full precision
// while every other stored value stays.
TEST_F(EditorCalibration, IgnoreRestoreDeleteRecalculateIntoTheSavedFile) {
    const QString file = res("run.rsf");
    makeFile(file, runOfC1(), {{"C1", calibration(ftLeastSquares, kBent)}, {"C2", calibration(ftLeastSquares, kStraight)}});
    const std::vector<TResPointRec> before = storedRecords(file);
    TfrmEditor& w = start();
    ASSERT_TRUE(open(file));
    TCalibration& cal = w.Calibration();
    ASSERT_EQ(cal.cbxCalView.items, (QStringList{"C1", "C2"}));
    EXPECT_EQ(cal.cbxCalView.text(), "C2") << "the last calibration stays shown";
    pickEntry(0);
    ASSERT_EQ(cal.ViewCalFlag(), "C1");
    EXPECT_EQ(cal.CalGridCurrentRow, 5);

    // Ignore the standard of 4 (grid row 4): the line through 1 and 2 is y = 2x + 0.2.
    w.ShowPage(epCalibration);
    cal.SetSelection(4, 4);
    dialogs.shown.clear();
    w.tbnIgnoreCalPoint->trigger();
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_EQ(dialogs.shown[0].text, strcMessage46) << "asked, without an instrument line";
    EXPECT_NEAR(cal.Fit().Slope, 2.0f, 1e-5);
    EXPECT_NEAR(cal.Fit().Intercept, 0.2f, 1e-5);
    const struct {
        int id;
        float conc;
        const char* why;
    } afterIgnore[] = {
        {5, 2.0f, "(4.2 - 0.2) / 2"},
        {7, 1.0f, "replicate"},
        {8, 3.0f, "replicate"},
        {6, 2.0f, "mean of the replicates"},
        {13, 2.0f, "(4.4 - 0.4) / 2: the blank's mean 0.4, not its last replicate 0.5"},
        {12, 2.0f, "(4.6 - 0.2) / 2 / 1.1: the reslope it was measured with"},
        {14, 9.5f, "another calibration keeps its value"},
    };
    for (const auto& e : afterIgnore)
        EXPECT_NEAR(conc(e.id), e.conc, 2e-5) << e.id << " " << e.why;
    EXPECT_EQ(item(4)->Attribute11, "I");
    EXPECT_EQ(item(5)->Attribute11, "RC");
    EXPECT_EQ(item(14)->Attribute11, "");
    EXPECT_EQ(w.pgcMain->currentIndex(), int(epResults)) << "the recalculation shows the results";

    w.ShowPage(epResults);
    ASSERT_TRUE(w.SaveResults(true));
    std::vector<TResPointRec> saved = storedRecords(file);
    ASSERT_EQ(saved.size(), before.size());
    for (const auto& e : afterIgnore)
        EXPECT_NEAR(saved[size_t(e.id - 1)].rConc, e.conc, 2e-5) << e.id;
    EXPECT_EQ(saved[3].rFlag.str(), "I");
    EXPECT_EQ(saved[4].rFlag.str(), "RC");
    EXPECT_EQ(saved[4].rCalPoints.CalPoints[3].Include.str(), "No") << "the row keeps the calibration it was computed with";
    EXPECT_NEAR(saved[5].rRSD, 70.710678f, 1e-3) << "full precision, not the grid's two decimals";
    EXPECT_GT(std::fabs(saved[5].rRSD - 70.71f), 5e-4);
    EXPECT_FLOAT_EQ(saved[4].rSlope, cal.Fit().Slope);
    EXPECT_FLOAT_EQ(saved[4].rMass, before[4].rMass) << "a value not recalculated stays as stored";
    EXPECT_FLOAT_EQ(saved[11].rReslopeFct, 10.0f);
    const QByteArray raw0 = QByteArray(reinterpret_cast<const char*>(before[13].rRawData.data()), 80);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(saved[13].rRawData.data()), 80), raw0);
    EXPECT_EQ(saved[13].rConc, before[13].rConc);

    // Restore: the first fit again, and the mark added once.
    w.ShowPage(epCalibration);
    cal.SetSelection(4, 4);
    w.btnRestoreCalPoint->trigger();
    EXPECT_EQ(item(4)->Attribute11, "I,N");
    const float slope3 = cal.Fit().Slope, intercept3 = cal.Fit().Intercept;
    EXPECT_NEAR(slope3, 32.0f / 14, 1e-5);
    EXPECT_NEAR(intercept3, -0.2f, 1e-5);
    EXPECT_NEAR(conc(5), (4.2f - intercept3) / slope3, 2e-5);

    // Delete it: told, not asked, and the grid closes up.
    w.ShowPage(epCalibration);
    cal.SetSelection(4, 4);
    dialogs.shown.clear();
    w.btnDeleteCalPoint->trigger();
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[0].text, strcMessage28);
    EXPECT_EQ(dialogs.shown[1].text, strcMessage45);
    EXPECT_EQ(cal.CalGridCurrentRow, 4);
    EXPECT_EQ(item(4)->Attribute11, "I,N,D");
    EXPECT_NEAR(conc(5), 2.0f, 2e-5);
    std::cout << "picture: " << grab("deleted").toStdString() << std::endl;
    ASSERT_TRUE(w.SaveResults(true));

    // Opened again: the saved values, and the entry's calibration of three standards.
    ASSERT_TRUE(open(file));
    EXPECT_EQ(item(5)->Attribute6, "2.000000");
    EXPECT_EQ(item(4)->Attribute11, "I,N,D");
    pickEntry(0);
    EXPECT_EQ(cal.CalGridCurrentRow, 4);
    EXPECT_NEAR(cal.Fit().Slope, 2.0f, 1e-5);
}

// Standards that read alike in one minute (a simulated analyser reads every
// standard the same): the user ignores the standard of 5, and its own row is
// marked, in the tree, in the saved file and on the printed results, never the
// row of 0.00 that read the same in that minute. Restored, the same row again.
TEST_F(EditorCalibration, IgnoreMarksTheRowOfTheChosenStandard) {
    const QString file = res("run1.rsf");
    const std::vector<Std> stds = {{"0.00", 2.0f}, {"5", 2.0f}, {"10", 4.0f}};
    TCalibrationRec c = calibration(ftLeastSquares, stds);
    for (int i = 0; i < 3; ++i)
        c.CalPoints[size_t(i)].CDateTime = timeText(0);
    makeFile(file,
             {{"Cal", "0.00", 2.0f, 0, "", "C1", 0, "Height", 0},
              {"Cal", "5", 2.0f, 0, "", "C1", 0, "Height", 0},
              {"Cal", "10", 4.0f, 0, "", "C1", 0, "Height", 0},
              {"Sample", "S1", 3.0f}},
             {{"C1", c}});
    TfrmEditor& w = start();
    ASSERT_TRUE(open(file));
    TCalibration& cal = w.Calibration();
    pickEntry(0);
    ASSERT_EQ(cal.ViewCalFlag(), "C1");
    ASSERT_EQ(cal.sgrCalibration.Cells(calcol::Conc, 2), "5");
    w.ShowPage(epCalibration);
    cal.SetSelection(2, 2);
    dialogs.answers.enqueue(MsgResult::Yes);
    w.tbnIgnoreCalPoint->trigger();
    EXPECT_NEAR(conc(4), 5.0f, 1e-4) << "the line through 0 and 10";
    EXPECT_EQ(item(1)->Attribute11, "");
    EXPECT_EQ(item(2)->Attribute11, "I");
    EXPECT_EQ(item(3)->Attribute11, "");
    w.ShowPage(epResults);
    ASSERT_TRUE(w.SaveResults(true));
    const std::vector<TResPointRec> saved = storedRecords(file);
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(saved[0].rFlag.str(), "");
    EXPECT_EQ(saved[1].rFlag.str(), "I");
    EXPECT_EQ(saved[2].rFlag.str(), "");

    // The printed results: the mark on the line of the standard of 5.
    QStringList texts;
    w.Reports.printerAvailable = [] { return true; };
    w.Reports.print = [&](report::Report& r) {
        texts << printedText(r, "run1-results.pdf");
        return true;
    };
    w.ShowPage(epResults);
    w.tbnPrintSequence->trigger();
    ASSERT_EQ(texts.size(), 1);
    const QString text = texts[0].simplified();
    std::cout << "printed: " << text.toStdString() << std::endl;
    // Each standard's row, up to the next row.
    const qsizetype zero = text.indexOf(" Cal 0.00 "), five = text.indexOf(" Cal 5 "), ten = text.indexOf(" Cal 10 ");
    ASSERT_TRUE(zero >= 0 && zero < five && five < ten) << text.toStdString();
    EXPECT_FALSE(text.mid(zero, five - zero).split(' ').contains("I"));
    EXPECT_TRUE(text.mid(five, ten - five).split(' ').contains("I"));
    EXPECT_FALSE(text.mid(ten, text.indexOf(" Sample ") - ten).split(' ').contains("I"));

    // Restored: the same row takes the mark.
    w.ShowPage(epCalibration);
    cal.SetSelection(2, 2);
    dialogs.answers.enqueue(MsgResult::Yes);
    w.btnRestoreCalPoint->trigger();
    EXPECT_EQ(item(1)->Attribute11, "");
    EXPECT_EQ(item(2)->Attribute11, "I,N");
}

// Each calibration of a file is fitted with its own rows' measure mode and reslope
// factor, also a calibration of one row between two others.
TEST_F(EditorCalibration, EachBlockWithItsOwnMeasureModeAndReslope) {
    const QString file = res("blocks.rsf");
    makeFile(file,
             {{"Sample", "A1", 2.0f, 0, "", "C1", 0, "Area"},
              {"Sample", "A2", 2.0f, 0, "", "C1", 0, "Area"},
              {"Sample", "B1", 2.0f, 0, "", "C2", 5.0f, "Height"},
              {"Sample", "C1", 2.0f, 0, "", "C3", 0, "Height"}},
             {{"C1", calibration(ftLeastSquares, kStraight)},
              {"C2", calibration(ftLeastSquares, kStraight)},
              {"C3", calibration(ftLeastSquares, kStraight)}});
    TfrmEditor& w = start();
    ASSERT_TRUE(open(file));
    TCalibration& cal = w.Calibration();
    ASSERT_EQ(cal.cbxCalView.items, (QStringList{"C1", "C2", "C3"}));
    const struct {
        const char* mode;
        float reslope;
        float slope;
    } want[] = {{"Area", 0, 6.0f}, {"Height", 5.0f, 2.0f}, {"Height", 0, 2.0f}};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const TCalLibRec rec = cal.ReadLibraryEntry(k + 1);
        EXPECT_EQ(rec.MthMeasureMode.str(), want[k].mode);
        EXPECT_EQ(rec.ReslopeFct, want[k].reslope);
        pickEntry(k);
        EXPECT_NEAR(cal.Fit().Slope, want[k].slope, 1e-5) << "fitted on the peak areas of its own mode";
        EXPECT_EQ(cal.ebxReslopeFct.text, want[k].reslope != 0 ? CalFixed(want[k].reslope) : QString());
    }
    // A resloped calibration cannot be changed.
    pickEntry(1);
    dialogs.shown.clear();
    pickFitType(ftQuadratic);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, strcMessage23 + "\r\n" + strcMessage24);
    EXPECT_EQ(cal.fitType(), ftLeastSquares);
}

// The statistics boxes of every fit type, on standards y = 2x + 0.2 and a blank of 0.1.
TEST_F(EditorCalibration, StatisticsOfEachFitType) {
    struct Case {
        int fit;
        const char* name;
        const char *slope, *intercept, *cc, *meanBlank, *recovery;
    };
    // Response factors: (y - 0.1) / x = 2.1, 2.05, 2.025 with the mean blank (fits 2
    // and 5), y / x = 2.2, 2.1, 2.05 without.
    const Case cases[] = {
        {ftLeastSquares, "least squares", "2.000000", "0.200000", "1.000000", "", "1.000000"},
        {ftEWSA, "mean response factor", "2.116667", "", "", "", ""},
        {ftM1631EWSA, "Method 1631 EWSA", "2.058333", "0.038188", "1.855292", "0.100000", "102.024292"},
        {ftQuadratic, "quadratic", "2.000000", "0.200000", "0.000000", "", "1.000000"},
        {ftStdAddition, "standard addition", "2.000000", "0.200000", "1.000000", "0.100000", "1.000000"},
        {ftM1631LeastSquares, "Method 1631 least squares", "2.050000", "0.038188", "1.855292", "0.100000",
         "102.024292"},
        {ft2457, "245.7", "2.116667", "0.076376", "3.608330", "", "103.937012"},
    };
    TfrmEditor& w = start();
    TCalibration& cal = w.Calibration();
    auto near = [](const QString& shown, const char* want) {
        if (QString(want).isEmpty())
            return shown.isEmpty();
        return !shown.isEmpty() && std::fabs(num(shown) - num(want)) < 2e-4;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = res(QStringLiteral("fit%1.rsf").arg(c.fit));
        makeFile(file, {{"Sample", "S", 4.2f}}, {{"C1", calibration(c.fit, kStraight)}});
        ASSERT_TRUE(open(file));
        ASSERT_EQ(cal.fitType(), c.fit);
        EXPECT_TRUE(near(cal.ebxCalSlope.text, c.slope)) << cal.ebxCalSlope.text.toStdString();
        EXPECT_TRUE(near(cal.ebxCalYIntercept.text, c.intercept)) << cal.ebxCalYIntercept.text.toStdString();
        EXPECT_TRUE(near(cal.ebxCalCC.text, c.cc)) << cal.ebxCalCC.text.toStdString();
        EXPECT_TRUE(near(cal.ebxMeanBlank.text, c.meanBlank)) << cal.ebxMeanBlank.text.toStdString();
        EXPECT_TRUE(near(cal.ebxRecovery.text, c.recovery)) << cal.ebxRecovery.text.toStdString();
        if (c.fit == ftQuadratic) {
            // The curve: 0.01 steps, counted, ending on the top standard.
            ASSERT_EQ(cal.chart.line.size(), 401u);
            EXPECT_DOUBLE_EQ(cal.chart.line.back().x(), 4.0);
            // Deviations from the quadratic's own concentrations: none for points on it.
            for (int r = 2; r <= 4; ++r)
                EXPECT_NEAR(num(cal.sgrCalibration.Cells(7, r)), 0.0, 1e-4) << r;
        }
        if (c.fit == ftM1631EWSA) {
            EXPECT_EQ(cal.sgrCalibration.Cells(5, 2), "2.100000") << "response factors in the area column";
        }
        std::cout << "picture: " << grab(QStringLiteral("fit%1").arg(c.fit)).toStdString() << std::endl;
    }
}

// A falling quadratic: each standard's residual comes from the root among the
// standards, on the page as in its printed report.
TEST_F(EditorCalibration, FallingQuadraticResidualsAmongTheStandards) {
    TfrmEditor& w = start();
    const QString file = res("falling.rsf");
    makeFile(file, {{"Sample", "S", 7.1f}},
             {{"C1", calibration(ftQuadratic, {{"1", 9.0f}, {"2", 7.1f}, {"5", 2.2f}})}});
    ASSERT_TRUE(open(file));
    TCalibration& cal = w.Calibration();
    ASSERT_EQ(cal.fitType(), ftQuadratic);
    for (int r = 1; r <= 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_NEAR(num(cal.sgrCalibration.Cells(calcol::Res, r)), 0.0, 1e-3);
        EXPECT_NEAR(num(cal.sgrCalibration.Cells(calcol::ResConc, r)), 0.0, 1e-4);
    }
    std::cout << "picture: " << grab("falling_quadratic").toStdString() << std::endl;
}

// Quadratic chosen for a file's calibration, as a user does: the rows measured
// with it are recalculated on the branch of its standards, into the saved file;
// the residuals on the page follow the same rule.
TEST_F(EditorCalibration, QuadraticRecalculatesOnTheStandardsBranch) {
    const struct {
        const char* name;
        std::vector<std::pair<float, float>> standards; // conc, signal
        std::vector<std::pair<float, float>> samples;   // signal, concentration
        float tolerance;
    } cases[] = {
        {"rising_below", {{2, 1}, {4, 2}, {8, 8}}, {{8.0f, 8.0f}, {5.0f, 6.424429f}, {1.0f, 2.0f}}, 2e-4f},
        {"rising_turning_above", {{1, 2.8f}, {2, 5.2f}, {5, 10}}, {{7.0f, 2.890228f}, {10.0f, 5.0f}}, 2e-4f},
    };
    TfrmEditor& w = start();
    TCalibration& cal = w.Calibration();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = res(QStringLiteral("quad_%1.rsf").arg(c.name));
        std::vector<Std> stds;
        std::vector<Row> rows;
        int minute = 0;
        for (const auto& [x, y] : c.standards) {
            stds.push_back({CalGeneral(x), y});
            rows.push_back({"Cal", CalGeneral(x), y, 0, "", "C1", 0, "Height", minute++});
        }
        const int firstSample = int(rows.size()) + 1;
        for (const auto& sample : c.samples)
            rows.push_back({"Sample", "S", sample.first});
        makeFile(file, rows, {{"C1", calibration(ftLeastSquares, stds)}});
        ASSERT_TRUE(open(file));
        pickFitType(ftQuadratic);
        ASSERT_EQ(cal.fitType(), ftQuadratic);
        for (size_t k = 0; k < c.samples.size(); ++k)
            EXPECT_NEAR(conc(firstSample + int(k)), c.samples[k].second, c.tolerance) << "signal " << c.samples[k].first;
        // Each standard's residual is what its signal gives as a sample, less its concentration.
        for (int r = 1; r <= int(c.standards.size()); ++r) {
            const auto [x, y] = c.standards[size_t(r - 1)];
            const float back = CalcConcentration(ftQuadratic, cal.Fit().Intercept, cal.Fit().Slope, y, 1, 0, 0,
                                                 cal.Fit().Curvature, cal.Fit().Standards);
            EXPECT_NEAR(num(cal.sgrCalibration.Cells(calcol::ResConc, r)), back - x, 2e-6) << r;
        }
        std::cout << "picture: " << grab(QStringLiteral("quadratic_%1").arg(c.name)).toStdString() << std::endl;
        w.ShowPage(epResults);
        const QString results = QStringLiteral("/tmp/edcal_quadratic_%1_results.png").arg(c.name);
        w.grab().save(results);
        std::cout << "picture: " << results.toStdString() << std::endl;
        ASSERT_TRUE(w.SaveResults(true));
        const std::vector<TResPointRec> saved = storedRecords(file);
        for (size_t k = 0; k < c.samples.size(); ++k)
            EXPECT_NEAR(saved[size_t(firstSample - 1) + k].rConc, c.samples[k].second, c.tolerance) << k;
    }
}

// A fit-type change never crosses a family, whatever row the grid has selected;
// within the rules it refits and recalculates.
TEST_F(EditorCalibration, FitFamiliesAreEnforced) {
    TfrmEditor& w = start();
    TCalibration& cal = w.Calibration();
    struct Case {
        int from, to;
        bool accepted;
        const char* refusal;
    };
    const Case cases[] = {
        {ftStdAddition, ftLeastSquares, false, "Can not change fit type from \"Std Addition\"\r\nto \"Least Squares\""},
        {ftLeastSquares, ftM1631EWSA, false, "Can not change fit type from \"Least Squares\"\r\nto \"Method 1631\""},
        {ftM1631EWSA, ft2457, false, "Can not change fit type from \"Method 1631\"\r\nto \"245.7\""},
        {ft2457, ftEWSA, false, "Can not change fit type from \"245.7\"\r\nto \"Equal Weight Slope Average\""},
        {ftLeastSquares, ftQuadratic, true, ""},
        {ftM1631EWSA, ftM1631LeastSquares, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        const QString file = res(QStringLiteral("fam%1%2.rsf").arg(c.from).arg(c.to));
        makeFile(file, {{"Sample", "S", 4.2f}}, {{"C1", calibration(c.from, kBent)}});
        ASSERT_TRUE(open(file));
        for (const int selected : {15, 2}) { // past the used rows, then a standard
            cal.SetSelection(selected, selected);
            dialogs.shown.clear();
            pickFitType(c.to);
            if (c.accepted) {
                EXPECT_EQ(cal.fitType(), c.to);
                EXPECT_EQ(cal.CurrentCalResults.FitType, c.to);
                EXPECT_EQ(cal.ReadLibraryEntry(1).FitType, c.to) << "the entry is refitted";
                EXPECT_EQ(item(1)->Attribute11, "RC");
                break;
            }
            ASSERT_EQ(dialogs.shown.size(), 1);
            EXPECT_EQ(dialogs.shown[0].text, c.refusal);
            EXPECT_EQ(cal.fitType(), c.from);
            EXPECT_EQ(w.CalPage->fitTypeList()->currentIndex(), c.from) << "the list shows the fit kept";
            EXPECT_EQ(cal.ReadLibraryEntry(1).FitType, c.from);
            EXPECT_EQ(item(1)->Attribute11, "") << "nothing recalculated";
        }
    }
}

// A chart click selects the row the point was drawn from, also a blank-subtracted
// point; a point of no row selects nothing, and Ignore then refuses.
TEST_F(EditorCalibration, ChartClicksSelectTheirOwnRowOrNothing) {
    TfrmEditor& w = start();
    TCalibration& cal = w.Calibration();
    const QString m1631 = res("m1631.rsf");
    makeFile(m1631, {{"Sample", "S", 4.2f}}, {{"C1", calibration(ftM1631EWSA, kBent)}});
    ASSERT_TRUE(open(m1631));
    ASSERT_EQ(cal.chart.points.size(), 3u);
    EXPECT_NEAR(cal.chart.points[1].y(), 4.1, 1e-5) << "drawn less the mean blank";
    cal.PointClicked(1);
    EXPECT_EQ(cal.selectedTopRow, 3);

    const QString addition = res("addition.rsf");
    makeFile(addition, {{"Sample", "S", 4.2f}}, {{"C1", calibration(ftStdAddition, kStraight)}});
    ASSERT_TRUE(open(addition));
    ASSERT_EQ(cal.chart.xInterceptIndex, 0);
    cal.PointClicked(3);
    EXPECT_EQ(cal.selectedTopRow, 4);
    cal.PointClicked(cal.chart.xInterceptIndex);
    EXPECT_EQ(cal.selectedTopRow, 0);
    dialogs.shown.clear();
    w.ShowPage(epCalibration);
    w.tbnIgnoreCalPoint->trigger();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, strcMessage25);
    EXPECT_EQ(item(1)->Attribute11, "") << "nothing recalculated";
    for (int r = 1; r <= 4; ++r)
        EXPECT_EQ(cal.sgrCalibration.Cells(0, r), "Yes");
}

// The page's chart under the mouse: a click on a point shows its hint and selects
// the row it was drawn from (Ignore then acts on that row), a drag zooms, a right
// click undoes the zoom.
TEST_F(EditorCalibration, AClickOnAChartPointSelectsItsRowADragZooms) {
    using namespace tav::test;
    TfrmEditor& w = start();
    TCalibration& cal = w.Calibration();
    const QString file = res("mouse.rsf");
    makeFile(file, {{"Sample", "S", 4.2f}}, {{"C1", calibration(ftLeastSquares, kStraight)}});
    ASSERT_TRUE(open(file));
    w.ShowPage(epCalibration);
    QApplication::processEvents();
    QChartView* view = w.CalPage->chartView();
    ASSERT_TRUE(view->isVisible());
    auto* x = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Horizontal).front());
    const double fullMax = x->max();

    // Rows: Blank1, 1, 2, 4; the blank is no point of a least-squares fit.
    ChartClick(view, ChartPixel(view, QPointF(4, 8.2)), QPoint(1, 2));
    EXPECT_EQ(cal.selectedTopRow, 4);
    EXPECT_EQ(w.CalPage->grid()->currentRow(), 3);
    ChartClick(view, ChartPixel(view, QPointF(2, 4.2)));
    EXPECT_EQ(view->toolTip(), "Point: 1\nConc: 2\nPkHt: 4.200000");
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), view->toolTip());
    EXPECT_EQ(cal.selectedTopRow, 3);
    EXPECT_EQ(w.CalPage->grid()->currentRow(), 2);
    EXPECT_FALSE(view->chart()->isZoomed());
    GrabWithHint(w.window()).save("/tmp/edcal_point_hint.png");
    w.tbnIgnoreCalPoint->trigger();
    EXPECT_EQ(cal.sgrCalibration.Cells(0, 3), "No");
    for (int r : {1, 2, 4})
        EXPECT_EQ(cal.sgrCalibration.Cells(0, r), "Yes") << r;

    // The recalculation showed the results; back to the chart.
    w.ShowPage(epCalibration);
    QApplication::processEvents();
    ChartDrag(view, ChartPixel(view, QPointF(0.5, 6)), ChartPixel(view, QPointF(3, 1)));
    EXPECT_TRUE(view->chart()->isZoomed());
    EXPECT_NEAR(x->max(), 3, 0.15);
    ChartClick(view, ChartPixel(view, QPointF(1, 2.2)));
    EXPECT_EQ(cal.selectedTopRow, 2);
    EXPECT_NEAR(x->max(), 3, 0.15);
    ChartRightClick(view, ChartPixel(view, QPointF(1, 2.2)));
    EXPECT_FALSE(view->chart()->isZoomed());
    EXPECT_DOUBLE_EQ(x->max(), fullMax);
}

// Print on the calibration page prints the calibration shown.
TEST_F(EditorCalibration, PrintsTheShownCalibration) {
    const QString file = res("print.rsf");
    makeFile(file, {{"Sample", "S", 4.2f}}, {{"C1", calibration(ftLeastSquares, kStraight)}});
    TfrmEditor& w = start();
    ASSERT_TRUE(open(file));
    QStringList texts;
    w.Reports.printerAvailable = [] { return true; };
    w.Reports.print = [&](report::Report& r) {
        texts << printedText(r, "calibration.pdf");
        return true;
    };
    w.ShowPage(epCalibration);
    w.tbnPrintSequence->trigger();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains("Calibration Report -")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("Calibration #: C1")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("8.200000")) << texts[0].toStdString();
}

// The sequence page's "New Calibration" proposes the standards and the fit type of
// the calibration page.
TEST_F(EditorCalibration, NewCalibrationProposesTheShownCalibration) {
    const QString file = res("new.rsf");
    makeFile(file, {{"Sample", "S", 4.2f}}, {{"C1", calibration(ftQuadratic, kStraight)}});
    TfrmEditor& w = start();
    ASSERT_TRUE(open(file));
    w.ShowPage(epSequence);
    int fit = -1, standards = -1;
    QTimer::singleShot(0, &w, [&] {
        auto* dlg = qobject_cast<TfrmNewCalibration*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        fit = dlg->cbxFitType->currentIndex();
        standards = dlg->speNoStd->value();
        dlg->reject();
    });
    w.tbnNewCalibration->trigger();
    EXPECT_EQ(fit, ftQuadratic);
    EXPECT_EQ(standards, 4) << "the entry's four points";
    EXPECT_FALSE(w.Sequence().SeqModified) << "cancelled: nothing added";
}

// The method Save with a calibration on the page asks whether the entry takes it:
// Yes stores the page's points, fit type, unit and "Measured by"; No stores none.
// The editor's load of a method entry asks nothing about the entry's own.
TEST_F(EditorCalibration, MethodSaveAsksToAssociateTheShownCalibration) {
    const QString file = res("cal.rsf");
    makeFile(file, {{"Sample", "S", 4.2f}}, {{"C1", calibration(ftQuadratic, kBent)}});
    TMethodCalRec rec;
    rec.mMethod.MthName = "Hg";
    rec.mMethod.MthType = mtOstrel;
    rec.mMethod.MthTitle = "Mercury";
    rec.mCalPoints = calibration(ftLeastSquares, kStraight);
    rec.mCalPoints.NumPoints = 3;
    rec.mCalPoints.CalUnit = 5;
    rec.mCalPoints.MeasuredBy = "Bob";
    dir.write("Methods/Hg.mef", CurrentVersionMarker(ctMethod) + recordToBytes(rec));
    const QString mef = dir.file("Methods/Hg.mef");
    TfrmEditor& w = start();
    ASSERT_TRUE(open(file));
    TCalibration& cal = w.Calibration();
    ASSERT_TRUE(cal.Calibrated);
    ASSERT_EQ(cal.CalGridCurrentRow, 5);
    w.ShowPage(epMethod);
    dialogs.shown.clear();
    w.MethodFiles().LoadMethodFile(w.Method(), mef, 0);
    ASSERT_EQ(w.Method().edtMthName.text, "Hg");
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(cal.ViewCalFlag(), "C1") << "the page keeps the result file's calibration";

    // Yes: the page's calibration goes with the new entry.
    dialogs.answers.enqueue(MsgResult::Yes);
    ASSERT_TRUE(w.SaveMethod(true));
    ASSERT_EQ(dialogs.texts(), QStringList{"Associate current calibration with the method?"});
    EXPECT_EQ(dialogs.shown[0].type, MsgType::Information);
    EXPECT_EQ(dialogs.shown[0].buttons, (MsgButtons{MsgResult::Yes, MsgResult::No}));
    ASSERT_EQ(TMethodFiles::EntryCount(mef), 2);
    const TCalibrationRec yes = TMethodFiles::ReadNewestEntry(mef).mCalPoints;
    ASSERT_EQ(int(yes.NumPoints), 4);
    EXPECT_EQ(int(yes.FitType), ftQuadratic);
    EXPECT_EQ(int(yes.CalUnit), cal.cbxCalUnit.itemIndex);
    EXPECT_EQ(int(yes.CalUnit), 1);
    EXPECT_EQ(yes.MeasuredBy.str(), "Ann");
    const TCalibrationRec shown = calibration(ftQuadratic, kBent);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(yes.CalPoints[size_t(i)].Conc, shown.CalPoints[size_t(i)].Conc) << i;
        EXPECT_EQ(yes.CalPoints[size_t(i)].PkHt, shown.CalPoints[size_t(i)].PkHt) << i;
        EXPECT_EQ(yes.CalPoints[size_t(i)].Include.str(), "Yes") << i;
        EXPECT_EQ(yes.CalPoints[size_t(i)].Position.str(), QString::number(i + 1)) << i;
    }
    EXPECT_EQ(yes.CalPoints[0].Conc, BlankConcCode(1)) << "the blank keeps its code";

    // No: the entry carries no calibration.
    dialogs.shown.clear();
    dialogs.answers.enqueue(MsgResult::No);
    ASSERT_TRUE(w.SaveMethod(true));
    EXPECT_EQ(dialogs.texts(), QStringList{"Associate current calibration with the method?"});
    ASSERT_EQ(TMethodFiles::EntryCount(mef), 3);
    EXPECT_EQ(int(TMethodFiles::ReadNewestEntry(mef).mCalPoints.NumPoints), 0);
    // The older entries are as they were.
    EXPECT_EQ(recordToBytes(TMethodFiles::ReadEntry(mef, 1).mCalPoints), recordToBytes(rec.mCalPoints));
    EXPECT_EQ(recordToBytes(TMethodFiles::ReadEntry(mef, 2).mCalPoints), recordToBytes(yes));
}

// The width a column of the calibration grid takes from its contents.
int contentsWidth(QTableWidget* g, int c) {
    return std::max(static_cast<QAbstractItemView*>(g)->sizeHintForColumn(c), g->horizontalHeader()->sectionSizeHint(c));
}

// The calibration grid's column widths come from "[Grids Setup] Calibration" at
// start, survive every calibration shown, and go back there at closing; a column
// without a usable stored width fits its contents, and one the user widened keeps
// its width too.
TEST_F(EditorCalibration, GridWidthsKeptInTheSettings) {
    const QString file = res("widths.rsf");
    makeFile(file, {{"Sample", "S", 4.2f}}, {{"C1", calibration(ftLeastSquares, kStraight)}});
    constexpr int fit = -1;    // the column fits its contents
    constexpr int narrow = -2; // the narrowest the grid allows
    const struct {
        const char* stored; // nullptr: no key
        std::vector<int> widths;
    } cases[] = {
        {nullptr, {fit, fit, fit, fit, fit, fit, fit, fit, fit}},
        {"60,40,45,90,80,81,70,71,130", {60, 40, 45, 90, 80, 81, 70, 71, 130}},
        {"60,x,45,,-3", {60, fit, 45, fit, fit, fit, fit, fit, fit}},
        {"3,99999", {narrow, 2000, fit, fit, fit, fit, fit, fit, fit}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "no key");
        QFile::remove(dir.file("Tavorine.ini"));
        if (c.stored)
            dir.write("Tavorine.ini", QByteArray("[Grids Setup]\r\nCalibration=") + c.stored + "\r\n");
        TfrmEditor& w = start();
        ASSERT_TRUE(open(file));
        w.ShowPage(epCalibration);
        pickFitType(ftQuadratic); // a refit fills every column again
        QTableWidget* g = w.CalPage->grid();
        ASSERT_EQ(g->columnCount(), 9);
        for (int col = 0; col < 9; ++col) {
            const int stored = c.widths[size_t(col)];
            const int want = stored == fit      ? contentsWidth(g, col)
                             : stored == narrow ? g->horizontalHeader()->minimumSectionSize()
                                                : stored;
            EXPECT_EQ(g->columnWidth(col), want) << "column " << col;
        }
        // The user widens the concentration column: it stays through the next fit.
        g->horizontalHeader()->resizeSection(3, 155);
        pickFitType(ftLeastSquares);
        EXPECT_EQ(g->columnWidth(3), 155);
        const QList<int> shown = w.CalPage->columnWidths();
        const QString picture = QStringLiteral("/tmp/edcal2_widths_%1.png").arg(int(&c - cases));
        w.ShowPage(epCalibration); // the refit showed the recalculated results
        w.grab().save(picture);
        std::cout << "picture: " << picture.toStdString() << std::endl;
        ASSERT_TRUE(w.close());
        window.reset();
        const IniFile ini(dir.file("Tavorine.ini"));
        QStringList written;
        for (int width : shown)
            written << QString::number(width);
        EXPECT_EQ(ini.ReadString("Grids Setup", "Calibration", ""), written.join(','));
        EXPECT_FALSE(ini.ReadString("Grids Setup", "Editor", "").isEmpty()) << "the other grids are still kept";
        EXPECT_FALSE(ini.ReadString("Grids Setup", "QualityCheck", "").isEmpty());
    }
}

// The chart carries its title and axis titles before any calibration is shown; a
// calibration names its own unit.
TEST_F(EditorCalibration, ChartTitledBeforeAnyCalibration) {
    TfrmEditor& w = start();
    w.ShowPage(epCalibration);
    QChart* chart = w.CalPage->chart();
    auto axisTitle = [&](Qt::Orientation o) {
        const QList<QAbstractAxis*> axes = chart->axes(o);
        return axes.isEmpty() ? QString() : axes.first()->titleText();
    };
    EXPECT_EQ(chart->title(), "CALIBRATION");
    EXPECT_EQ(axisTitle(Qt::Vertical), "Signal");
    EXPECT_EQ(axisTitle(Qt::Horizontal), strctConcentrationin + " ppt");
    w.grab().save("/tmp/edcal2_empty_page.png");
    const QString file = res("titles.rsf");
    makeFile(file, {{"Sample", "S", 4.2f}}, {{"C1", calibration(ftLeastSquares, kStraight)}});
    ASSERT_TRUE(open(file));
    EXPECT_EQ(axisTitle(Qt::Horizontal), strctConcentrationin + " ppb");
    EXPECT_EQ(chart->title(), "CALIBRATION");
}

// A standard-addition chart filled while its page was hidden has its left axis
// through x = 0 and its x-intercept mark where the view shows them as soon as the
// page is shown, before any later event round could lay it out.
TEST_F(EditorCalibration, StandardAdditionChartLaidOutWhenItsPageIsShown) {
    const QString file = res("addition.rsf");
    makeFile(file, {{"Sample", "S", 4.2f}}, {{"C1", calibration(ftStdAddition, kStraight)}});
    const struct {
        const char* name;
        bool shownBefore; // the page was shown before the file was opened
        QSize hiddenSize; // the window's size while the page is hidden
    } cases[] = {
        {"never_shown", false, QSize(1100, 720)},
        {"shown_before", true, QSize(1100, 720)},
        {"resized_while_hidden", true, QSize(900, 600)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmEditor& w = start();
        w.resize(1100, 720);
        if (c.shownBefore) {
            w.ShowPage(epCalibration);
            ASSERT_TRUE(tavtest::spinUntil([&] { return w.CalPage->isVisible(); }, 5000));
        }
        w.ShowPage(epResults);
        ASSERT_TRUE(open(file));
        w.resize(c.hiddenSize);
        TCalibration& cal = w.Calibration();
        ASSERT_EQ(cal.chart.xInterceptIndex, 0);
        const QPointF xi = cal.chart.points[0];
        ASSERT_LT(xi.x(), 0) << "the intercept lies left of x = 0";

        w.ShowPage(epCalibration);
        QChartView* view = w.CalPage->chartView();
        auto placed = [&] {
            const QRectF plot = view->mapFromScene(w.CalPage->chart()->mapToScene(w.CalPage->chart()->plotArea()))
                                    .boundingRect();
            return std::tuple{w.CalPage->leftAxisPixelX(), w.CalPage->chartPixel(QPointF(0, 0)),
                              w.CalPage->chartPixel(xi), plot};
        };
        const auto [axisX, zero, mark, plot] = placed();
        EXPECT_NEAR(axisX, zero.x(), 1.0) << "the left axis runs through x = 0";
        EXPECT_GT(zero.x(), plot.left() + 1) << "x = 0 lies right of the plot's left edge";
        EXPECT_LE(plot.right(), view->width()) << "the plot fits the view shown";
        EXPECT_LT(mark.x(), zero.x());
        EXPECT_GE(mark.x(), plot.left() - 1);
        EXPECT_NEAR(mark.y(), zero.y(), 1.0) << "the mark sits on y = 0";
        const QString path = QStringLiteral("/tmp/edcal2_addition_%1.png").arg(c.name);
        w.grab().save(path);
        std::cout << "picture: " << path.toStdString() << std::endl;

        // Nothing moves once the event rounds have run.
        QApplication::processEvents();
        QApplication::processEvents();
        const auto [axisX2, zero2, mark2, plot2] = placed();
        EXPECT_NEAR(axisX2, axisX, 1.0);
        EXPECT_NEAR(mark2.x(), mark.x(), 1.0);
        EXPECT_NEAR(plot2.right(), plot.right(), 1.0);
        window.reset();
    }
}

} // namespace

namespace {

// Standards that all read the same once the top one is ignored.
const std::vector<Std> kFlatBelowTop = {{"1", 5.0f}, {"2", 5.0f}, {"3", 5.0f}, {"4", 9.0f}};

} // namespace

// A refit without slope (its standards all read the same) says so and leaves the
// stored results as they were, in the rows and in the saved file.
TEST_F(EditorCalibration, CalibrationWithoutSlopeLeavesTheResults) {
    for (int fit : {ftLeastSquares, ftQuadratic}) {
        SCOPED_TRACE(fit);
        const QString file = res(QString("flat%1.rsf").arg(fit));
        makeFile(file,
                 {{"Cal", "1", 5.0f, 0, "", "C1", 0, "Height", 0},
                  {"Sample", "S1", 6.0f},
                  {"Sample", "S2", 6.0f},
                  {kNoValue, kNoValue, 7.0f, 1},
                  {kNoValue, kNoValue, 8.0f, 1}},
                 {{"C1", calibration(fit, kFlatBelowTop)}});
        const std::vector<TResPointRec> before = storedRecords(file);
        TfrmEditor& w = start();
        ASSERT_TRUE(open(file));
        TCalibration& cal = w.Calibration();
        ASSERT_EQ(cal.ViewCalFlag(), "C1");
        w.ShowPage(epCalibration);
        cal.SetSelection(4, 4);
        dialogs.shown.clear();
        w.tbnIgnoreCalPoint->trigger();
        ASSERT_FALSE(cal.Fit().HasSlope(fit));
        const QString said = dialogs.texts().join("|");
        EXPECT_TRUE(said.contains("The calibration has no slope")) << said.toStdString();
        EXPECT_FALSE(said.contains(strcMessage46)) << "no recalculation is offered";
        for (int id = 2; id <= 5; ++id) {
            EXPECT_EQ(item(id)->Attribute6, ResFixed(9.5)) << id;
            EXPECT_FALSE(item(id)->Attribute11.contains("RC")) << id;
        }
        w.ShowPage(epResults);
        ASSERT_TRUE(w.SaveResults(true));
        const std::vector<TResPointRec> saved = storedRecords(file);
        ASSERT_EQ(saved.size(), before.size());
        for (size_t k = 1; k < saved.size(); ++k) {
            EXPECT_EQ(saved[k].rConc, before[k].rConc) << k;
            EXPECT_EQ(saved[k].rFlag.str(), before[k].rFlag.str()) << k;
        }
    }
}

// A refit to a quadratic that turns among its standards (signals falling from 9
// at 2 to 1 at 6 and rising again to 9 at 10) says where on the page, and is not
// refused: every row takes the value of the standards' branch, and those whose
// signal the curve gives two concentrations (the U is symmetric: 2 and 9) or none
// (0.5, below its lowest reach) are marked "Curve turns", in the rows and the
// saved file. With the standards on one side of the turn ignored, the marks come off.
TEST_F(EditorCalibration, QuadraticTurningAmongItsStandardsMarksTheRowsItCannotRead) {
    const QString file = res("turning.rsf");
    const std::vector<Std> u = {{"2", 9.0f}, {"4", 3.0f}, {"6", 1.0f}, {"8", 3.0f}, {"10", 9.0f}};
    std::vector<Row> rows;
    int minute = 0;
    for (const Std& st : u)
        rows.push_back({"Cal", st.conc, st.ht, 0, "", "C1", 0, "Height", minute++});
    rows.push_back({"Sample", "S1", 2.0f});
    rows.push_back({"Sample", "S2", 9.0f});
    rows.push_back({"Sample", "S3", 0.5f});
    makeFile(file, rows, {{"C1", calibration(ftLeastSquares, u)}});
    TfrmEditor& w = start();
    w.resize(1100, 720);
    ASSERT_TRUE(open(file));
    TCalibration& cal = w.Calibration();
    dialogs.shown.clear();
    pickFitType(ftQuadratic);
    ASSERT_EQ(cal.fitType(), ftQuadratic);
    ASSERT_TRUE(cal.Fit().TurnsAmongStandards(ftQuadratic));
    EXPECT_TRUE(cal.fitWarning.startsWith("The quadratic turns at 6")) << cal.fitWarning.toStdString();
    const QString said = dialogs.texts().join("|");
    EXPECT_FALSE(said.contains("left as they were")) << said.toStdString();
    // y = (x - 6)^2 / 2 + 1, the halves alike: the branch through 0.
    const float expected[] = {6 - std::sqrt(2.0f), 2, 6};
    for (int id = 6; id <= 8; ++id) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(item(id)->Attribute11.contains("RC"));
        EXPECT_EQ(item(id)->Attribute10, "Curve turns");
        EXPECT_NEAR(conc(id), expected[id - 6], 1e-3);
    }
    const QString shot = grab("turning_quadratic");
    std::cout << "picture: " << shot.toStdString() << std::endl;
    ASSERT_TRUE(w.CalPage->fitWarningLabel()->isVisible());
    EXPECT_EQ(w.CalPage->fitWarningLabel()->text(), cal.fitWarning);
    w.ShowPage(epResults);
    ASSERT_TRUE(w.SaveResults(true));
    std::vector<TResPointRec> saved = storedRecords(file);
    for (size_t k = 5; k < 8; ++k) {
        EXPECT_EQ(saved[k].rError.str(), "Curve turns") << k;
        EXPECT_NEAR(saved[k].rConc, expected[k - 5], 1e-3) << k;
    }
    // The standards of 2 and 4 ignored: the curve turns at its lowest standard, no
    // longer among them; the page says nothing more and the marks come off.
    w.ShowPage(epCalibration);
    for (int r : {1, 2}) {
        cal.SetSelection(r, r);
        dialogs.answers.enqueue(MsgResult::Yes);
        cal.BtnIgnoreCalPointClick();
    }
    ASSERT_FALSE(cal.Fit().TurnsAmongStandards(ftQuadratic)) << cal.Fit().Standards.Lo;
    EXPECT_TRUE(cal.fitWarning.isEmpty());
    EXPECT_FALSE(w.CalPage->fitWarningLabel()->isVisible());
    for (int id = 6; id <= 8; ++id)
        EXPECT_EQ(item(id)->Attribute10, kNoValue) << id;
    w.ShowPage(epResults);
    ASSERT_TRUE(w.SaveResults(true));
    saved = storedRecords(file);
    for (size_t k = 5; k < 8; ++k)
        EXPECT_EQ(saved[k].rError.str(), kNoValue) << k;
}

// A refit to a quadratic turning among its standards (0, 1, 2 reading 5.4, 5.4,
// 25.4: y = 10 (x - 0.5)^2 + 2.9): at a signal of 4.9 it gives 0.0528 and 0.9472.
// The calibration blank, the blank subtracted, the sample and the QC row measured
// at 4.9 are all marked, the QC row keeping the verdict the run gave it ("Pass")
// and saying it is the run's; every other check row too, whatever its value now.
// The results page shows them so; the saved file holds them.
TEST_F(EditorCalibration, BlankAndCheckRowsAfterARefitToATurningCurve) {
    const QString file = res("turning_checks.rsf");
    const std::vector<Std> stds = {{"Blank1", 4.9f}, {"0", 5.4f}, {"1", 5.4f}, {"2", 25.4f}};
    std::vector<Row> rows;
    int minute = 0;
    for (const Std& st : stds)
        rows.push_back({"Cal", st.conc, st.ht, 0, "", "C1", 0, "Height", minute++});
    Row qcTurn{"QC", "q", 4.9f};
    qcTurn.message = "Pass";
    Row qcFar{"QC", "q", 15.4f};
    qcFar.message = "Pass";
    Row qcFailed{"QC", "q", 15.4f};
    qcFailed.message = "Fail";
    Row reslope{"Reslope", "1", 15.4f};
    reslope.message = "Fail, Curve turns";
    rows.push_back({"Blank Sub", "BS", 4.9f});  // 5
    rows.push_back({"Sample", "S1", 4.9f});     // 6
    rows.push_back(qcTurn);                     // 7
    rows.push_back(qcFar);                      // 8
    rows.push_back(qcFailed);                   // 9
    rows.push_back(reslope);                    // 10
    rows.push_back({"Sample", "S2", 15.4f});    // 11
    makeFile(file, rows, {{"C1", calibration(ftLeastSquares, stds)}});
    TfrmEditor& w = start();
    w.resize(1300, 720);
    ASSERT_TRUE(open(file));
    TCalibration& cal = w.Calibration();
    pickFitType(ftQuadratic);
    ASSERT_EQ(cal.fitType(), ftQuadratic);
    ASSERT_TRUE(cal.Fit().TurnsAmongStandards(ftQuadratic));
    const struct {
        int id;
        const char* message;
        float conc;
    } want[] = {
        {1, "Curve turns", 0.947214f},  {5, "Curve turns", 0.947214f},   {6, "Curve turns", 0.947214f},
        {7, "Turns; Pass (in run)", 0.947214f}, {8, "Pass (in run)", 1.618034f}, {9, "Fail (in run)", 1.618034f},
        {10, "Fail, turns (in run)", 1.618034f}, {11, "----", 1.618034f},
    };
    for (const auto& k : want) {
        SCOPED_TRACE(k.id);
        EXPECT_EQ(item(k.id)->Attribute10, k.message);
        EXPECT_NEAR(conc(k.id), k.conc, 1e-4);
    }
    w.ShowPage(epResults);
    const QString shot = "/tmp/edcal_turning_checks_results.png";
    w.grab().save(shot);
    std::cout << "picture: " << shot.toStdString() << std::endl;
    ASSERT_TRUE(w.SaveResults(true));
    const std::vector<TResPointRec> saved = storedRecords(file);
    for (const auto& k : want)
        EXPECT_EQ(saved[size_t(k.id - 1)].rError.str(), k.message) << k.id;
}

// A zero standard that read a hair high: the quadratic turns at about 0.05 of its
// 0 to 10, its band of two concentrations some 0.0003 wide. The recalculation
// gives every sample outside that band its one concentration, plain (once
// refused whole); only a signal below the curve's reach is marked. The same for
// its falling mirror. Without the zero standard the curve turns no more and the
// mark comes off.
TEST_F(EditorCalibration, TurnAtTheEdgeGivesEverySampleOutsideItsBandItsConcentration) {
    const std::vector<std::pair<float, float>> zeroHigh = {{0, 0.55f}, {1, 0.52f}, {2, 0.85f}, {5, 3.6f}, {10, 12.8f}};
    const std::vector<float> plain = {0.5f, 0.9f, 2, 3.6f, 6, 9, 12.8f};
    TfrmEditor& w = start();
    TCalibration& cal = w.Calibration();
    for (const bool falling : {false, true}) {
        SCOPED_TRACE(falling ? "falling mirror" : "rising");
        auto mirrored = [&](float y) { return falling ? 20 - y : y; };
        const QString file = res(falling ? "edge_falling.rsf" : "edge_rising.rsf");
        std::vector<Std> stds;
        std::vector<Row> rows;
        int minute = 0;
        for (const auto& [x, y] : zeroHigh) {
            stds.push_back({CalGeneral(x), mirrored(y)});
            rows.push_back({"Cal", CalGeneral(x), mirrored(y), 0, "", "C1", 0, "Height", minute++});
        }
        const int first = int(rows.size()) + 1;
        for (float y : plain)
            rows.push_back({"Sample", "S", mirrored(y)});
        rows.push_back({"Sample", "Low", mirrored(0.3f)}); // below the curve's reach
        const int low = int(rows.size());
        makeFile(file, rows, {{"C1", calibration(ftLeastSquares, stds)}});
        ASSERT_TRUE(open(file));
        dialogs.shown.clear();
        pickFitType(ftQuadratic);
        ASSERT_TRUE(cal.Fit().TurnsAmongStandards(ftQuadratic));
        const double c = cal.Fit().Curvature, b = cal.Fit().Slope, a = cal.Fit().Intercept;
        ASSERT_NEAR(-b / (2 * c), 0.05, 0.01);
        for (size_t k = 0; k < plain.size(); ++k) {
            const int id = first + int(k);
            SCOPED_TRACE(testing::Message() << "signal " << mirrored(plain[k]));
            EXPECT_TRUE(item(id)->Attribute11.contains("RC"));
            EXPECT_EQ(item(id)->Attribute10, kNoValue);
            // One concentration among the standards, which the curve maps back.
            const double x = conc(id);
            EXPECT_GT(x, 0.05);
            EXPECT_LE(x, 10.1);
            EXPECT_NEAR((c * x + b) * x + a, mirrored(plain[k]), 1e-3);
        }
        EXPECT_EQ(item(low)->Attribute10, "Curve turns");
        EXPECT_NEAR(conc(low), -b / (2 * c), 1e-3);
        EXPECT_TRUE(cal.fitWarning.contains("(the standard at 0)")) << cal.fitWarning.toStdString();
        std::cout << "picture: " << grab(falling ? "edge_falling" : "edge_rising").toStdString() << std::endl;
        w.ShowPage(epResults);
        ASSERT_TRUE(w.SaveResults(true));
        const std::vector<TResPointRec> saved = storedRecords(file);
        for (size_t k = 0; k < plain.size(); ++k)
            EXPECT_EQ(saved[size_t(first - 1) + k].rError.str(), kNoValue) << k;
        EXPECT_EQ(saved[size_t(low - 1)].rError.str(), "Curve turns");
        // The zero standard ignored: the curve turns below the standards left.
        w.ShowPage(epCalibration);
        cal.SetSelection(1, 1);
        dialogs.answers.enqueue(MsgResult::Yes);
        w.tbnIgnoreCalPoint->trigger();
        ASSERT_FALSE(cal.Fit().TurnsAmongStandards(ftQuadratic));
        EXPECT_EQ(item(low)->Attribute10, kNoValue);
        EXPECT_TRUE(cal.fitWarning.isEmpty());
    }
}

// The editor's calibration page: a zero standard's marker whole inside the plot,
// and every residual whole in its column.
TEST_F(EditorCalibration, ZeroStandardMarkerAndResidualsShowWhole) {
    const QString file = res("zero.rsf");
    makeFile(file, {{"Sample", "S", 4.2f}},
             {{"C1", calibration(ftLeastSquares, {{"0", 0.0f}, {"1", 2.1f}, {"2", 3.9f}, {"5", 10.4f}, {"10", 19.6f},
                                                  {"0.0001", 2.5f}})}});
    TfrmEditor& w = start();
    w.resize(1100, 720);
    ASSERT_TRUE(open(file));
    const QString shot = grab("zero_standard");
    ASSERT_TRUE(QFile::exists(shot));
    CalibrationPage* page = w.CalPage;
    const QRectF plot =
        page->chartView()->mapFromScene(page->chart()->mapToScene(page->chart()->plotArea())).boundingRect();
    const QPointF zero = page->chartPixel(QPointF(0, 0));
    EXPECT_GE(zero.x() - plot.left(), 3.5);
    EXPECT_GE(plot.bottom() - zero.y(), 3.5);
    const QFontMetrics fm(page->grid()->font());
    for (int c : {calcol::Res, calcol::ResConc})
        for (int r = 0; r < page->grid()->rowCount(); ++r)
            if (const QTableWidgetItem* it = page->grid()->item(r, c); it && !it->text().isEmpty())
                EXPECT_GE(page->grid()->columnWidth(c), fm.horizontalAdvance(it->text()) + 6)
                    << "column " << c << " row " << r + 1 << ": " << it->text().toStdString();
}

// A result file's calibration of 0, 5 and 10 shown when the calibration page is
// first opened, and again after a fit type changed and changed back: the bottom
// axis starts at 0 (the plot filled while its page was hidden keeps no empty
// sixth left of 0), the zero standard's marker whole.
TEST_F(EditorCalibration, BottomAxisStartsAtZeroWhenThePageIsFirstShown) {
    const QString file = res("zero.rsf");
    makeFile(file, {{"Sample", "S", 4.2f}},
             {{"C1", calibration(ftLeastSquares, {{"0", 0.0f}, {"5", 10.4f}, {"10", 19.6f}})}});
    TfrmEditor& w = start();
    w.resize(1100, 720);
    ASSERT_TRUE(open(file));
    for (const char* step : {"first_shown", "fit_changed_back"}) {
        SCOPED_TRACE(step);
        if (QString(step) == "fit_changed_back") {
            pickFitType(ftEWSA);
            pickFitType(ftLeastSquares);
        }
        w.ShowPage(epCalibration);
        for (int k = 0; k < 5; ++k)
            QApplication::processEvents();
        CalibrationPage* page = w.CalPage;
        const auto* x = qobject_cast<QValueAxis*>(page->chart()->axes(Qt::Horizontal).front());
        ASSERT_NE(x, nullptr);
        EXPECT_LT(x->min(), 0.0);
        EXPECT_GT(x->min(), -x->tickInterval()) << "a label left of 0: " << x->min();
        const QRectF plot =
            page->chartView()->mapFromScene(page->chart()->mapToScene(page->chart()->plotArea())).boundingRect();
        const QPointF zero = page->chartPixel(QPointF(0, 0));
        EXPECT_GE(zero.x() - plot.left(), 3.5) << "room for the marker";
        EXPECT_LE(zero.x() - plot.left(), 10.0) << "nothing more";
        const QString path = QStringLiteral("/tmp/edcal_axis_%1.png").arg(step);
        w.grab().save(path);
        std::cout << "picture: " << path.toStdString() << std::endl;
    }
}

// One reading rule for every row a refit computes: a signal stands for a plain
// value only where the turning curve gives it exactly one concentration among the
// standards (an end widened by a rounding step alone); two, or none, mark the row,
// recoveries as QC rows. A duplicates row is marked only by the duplicates it
// compares, never by a reading of its own (here it has none: every row stands at 3).

// The standards of 2 and 10 both read 50 (a cap turning at 6): 50 itself and a
// hair either side stand for two concentrations or none; 66 for two (3.91 and
// 8.09), on a QC and a recovery row alike.
TEST_F(EditorCalibration, TwoStandardsReadingAlikeMarkTheirReading) {
    refitToTurningQuadratic("shared_reading",
                            {{"2", 50}, {"4", 66.5f}, {"6", 72}, {"8", 66.5f}, {"10", 50}},
                            {{"Sample", "S1", 49.99f},          // 6
                             {"Sample", "S2", 50.0f},           // 7
                             {"Sample", "S3", 50.01f},          // 8
                             check("QC", 66, "Fail"),           // 9
                             check("PR", 66, "Pass"),           // 10
                             check("RPD", 66, "Fail"),          // 11
                             check("PR", 66, "----")},          // 12
                            {{6, "Curve turns", 1.999091f},
                             {7, "Curve turns", 2},
                             {8, "Curve turns", 2.000909f},
                             {9, "Turns; Fail (in run)", 3.911068f},
                             {10, "Turns; Pass (in run)", 3.911068f},
                             {11, "Fail (in run)", 3.911068f},
                             {12, "Curve turns", 3.911068f}});
}

// The zero standard read 9.0 and the fit passes a little below it (8.967): the
// curve reaches 9.0 at -0.008, below every standard, and at 3.99, above the top
// standard of 3.5: none among them, marked. A sample of two replicates, 9.0 and
// 6.5 (two among them), is marked with them; so is 5.5 (1.28 and 2.71).
TEST_F(EditorCalibration, AnEndStandardsReadingOutsideTheStandardsIsMarked) {
    refitToTurningQuadratic("zero_reading",
                            {{"0", 9.0f}, {"1", 5.9f}, {"2", 5.0f}, {"3", 6.1f}, {"3.5", 7.2f}},
                            {{"Sample", "S1", 9.0f},              // 6
                             {"Sample", "S2", 9.0f},              // 7 with 8, 9
                             {kNoValue, kNoValue, 9.0f, 1},
                             {kNoValue, kNoValue, 6.5f, 1},
                             {"Sample", "S3", 5.5f}},             // 10
                            {{6, "Curve turns", -0.008216f},
                             {7, "Curve turns", 0.377671f},
                             {8, "Curve turns", -0.008216f},
                             {9, "Curve turns", 0.763558f},
                             {10, "Curve turns", 1.276231f}});
}

// The same zero standard with a top standard of 4 reading 9.2: 9.0 is reached at
// -0.006, below the standards, and at 3.947 among them: its one concentration,
// plain.
TEST_F(EditorCalibration, AReadingWithOneConcentrationAmongTheStandardsIsPlain) {
    refitToTurningQuadratic("zero_reading_once",
                            {{"0", 9.0f}, {"1", 5.9f}, {"2", 5.0f}, {"3", 6.1f}, {"4", 9.2f}},
                            {{"Sample", "S1", 9.0f}}, {{6, "----", 3.947296f}});
}

// A falling curve (22 at 2 down to 4 at 8, up to 6 at 10): the top standard's
// reading 6.0 is reached at 6 and at 10, two among the standards, and marked on
// every row but the duplicates row; 12 is reached at 4 alone among them (and at 12
// beyond), plain.
TEST_F(EditorCalibration, AFallingCurvesTopReadingWithTwoConcentrationsIsMarked) {
    refitToTurningQuadratic("falling_top_reading",
                            {{"2", 22}, {"4", 12}, {"6", 6}, {"8", 4}, {"10", 6}},
                            {{"Sample", "S1", 6.0f},            // 6
                             check("QC", 6, "Pass"),            // 7
                             check("RPD", 6, "Pass"),           // 8
                             {"Blank Sub", "BS", 6.0f},         // 9
                             {"Sample", "S2", 12.0f},           // 10
                             check("PR", 12, "Pass")},          // 11
                            {{6, "Curve turns", 6},
                             {7, "Turns; Pass (in run)", 6},
                             {8, "Pass (in run)", 6},
                             {9, "Curve turns", 6},
                             {10, "----", 4},
                             {11, "Pass (in run)", 4}});
}
