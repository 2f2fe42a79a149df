// The run's dilutions in the record of the positions the preparations keep: a
// copy is written down before the dilutor dispenses, the run passes pots the
// record holds or cannot vouch for, and one question before its first dilution
// names them.
#include "DilutionCommands.h"
#include "RunHarness.h"

#include "engine/prep/PotRecord.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

using namespace tav;
using namespace tav::test;

namespace {

int roundsOf(const QString& id) {
    int n = 0;
    for (QStringView v(id); v.startsWith(QLatin1String("AD ")); v = v.mid(3))
        ++n;
    return n;
}

PrepStep copyOf(int pot, const QString& id, int from) {
    return PrepStep{.source = from, .aspirate = 1, .diluted = 9, .target = pot,
                    .cells = {QString::number(pot), "1", "Sample", "Hot", id}};
}

} // namespace

// An Ostrel on a 46.440 with its dilutor (pots 15 to 20), the sample "Hot" at 4
// over range in every copy: three successive dilutions. The record as an earlier
// session left it decides where the copies go and what is asked.
TEST(RunDilutionRecord, CopiesPassWhatTheRecordHoldsOrCannotVouchFor) {
    const QString cutAt15 = "The dilutor's tube range: position 15 may hold liquid. Position 15 holds part of a "
                            "copy of the sample \"Hot\".";
    const struct Case {
        const char* what;
        std::function<void(const QString& path)> before;
        MsgResult answer;
        QStringList dilutions;
        QStringList asked; // in the one question ("" none asked)
        bool undiluted;
    } cases[] = {
        {"killed while the copy went into 15, No",
         [](const QString& p) {
             TPotRecord r(p);
             r.AllEmptied();
             r.Began(copyOf(15, "AD ID1", 4));
         },
         MsgResult::No, {"4>16", "16>17", "17>18"}, {cutAt15}, false},
        {"killed while the copy went into 15, Yes",
         [](const QString& p) {
             TPotRecord r(p);
             r.AllEmptied();
             r.Began(copyOf(15, "AD ID1", 4));
         },
         MsgResult::Yes, {"4>15", "15>16", "16>17"}, {cutAt15}, false},
        {"the last run's copies in 15 to 17, the program closed and started again",
         [](const QString& p) {
             TPotRecord r(p);
             r.AllEmptied();
             r.Filled(copyOf(15, "AD ID1", 4));
             r.Filled(copyOf(16, "AD AD ID1", 15));
             r.Filled(copyOf(17, "AD AD AD ID1", 16));
         },
         MsgResult::No, {"4>18", "18>19", "19>20"},
         {"positions 15, 16, 17 may hold liquid", "Position 16 holds a copy of the sample \"Hot\"."}, false},
        {"a standard prepared into 16",
         [](const QString& p) {
             TPotRecord r(p);
             r.AllEmptied();
             r.Filled(PrepStep{.source = 1, .aspirate = 2, .diluted = 50, .target = 16,
                               .cells = {"16", "1", "Cal", "20", "New Cal"}});
         },
         MsgResult::No, {"4>15", "15>17", "17>18"}, {"Position 16 holds the standard \"20\"."}, false},
        {"no record in this data folder, No", [](const QString&) {}, MsgResult::No, {},
         {"positions 15, 16, 17, 18, 19, 20 may hold liquid: there is no record of what the dilutor put"}, true},
        {"no record in this data folder, Yes", [](const QString&) {}, MsgResult::Yes, {"4>15", "15>16", "16>17"},
         {"there is no record of what the dilutor put"}, false},
        {"a record cut short",
         [](const QString& p) {
             TPotRecord r(p);
             r.AllEmptied();
             r.Filled(copyOf(19, "AD ID1", 4));
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.resize(f.size() / 2);
         },
         MsgResult::No, {}, {"could not be read", "it is kept as"}, true},
        {"nothing held", [](const QString& p) { TPotRecord(p).AllEmptied(); }, MsgResult::No,
         {"4>15", "15>16", "16>17"}, {""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5, .checks = true});
        s.WithDilutor();
        s.method.CurrentSettings.MthOvrAction = 0;
        s.Rows({{"1", "1", "Cal", "5", "new"}, {"2", "1", "Cal", "10"}, {"3", "1", "Cal", "20"}});
        s.Rows({{"4", "1", "Sample", "Hot", "ID1", "0.5", "10"}, {"5", "1", "Sample", "B", "", "1", "1"}});
        s.signal = [](const RunSlot& slot) {
            if (!slot.engine->Timing.MeasurePeak)
                return 5.0f;
            return slot.run.SName == QLatin1String("Hot") ? 2505.0f : slot.defaultSignal();
        };
        const QString path = h.dir.path() + "/Dilutor1.pos";
        c.before(path);
        TPotRecord record(path);
        record.Load();
        s.engine->PotRecordOf = [&record] { return &record; };
        h.dialogs.answers.enqueue(c.answer);
        // At the instant each sample goes into its pot, the file already names the pot
        // as holding part of it: a program killed then knows it at its next start.
        int at = -1;
        QStringList knownAtDispense;
        QObject::connect(s.sampLink.get(), &sim::SimLink::received, [&](const QByteArray& bytes) {
            const QString c = QString::fromLatin1(bytes);
            if (c.startsWith("move_xy("))
                at = positionIn(c);
            if (c.startsWith("syringe_dispense(2000,")) {
                TPotRecord now(path);
                now.Load();
                const auto e = now.Pots().value(at);
                knownAtDispense << QString::number(at) + (now.Holds(at) && !e.whole ? " part" : " not known");
            }
        });
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(4000);
        EXPECT_FALSE(s.engine->Running());
        EXPECT_EQ(dilutionsSeen(s.samplerSim->commands()), c.dilutions);
        QStringList expectKnown;
        for (const QString& d : c.dilutions)
            expectKnown << d.section('>', 1) + " part";
        EXPECT_EQ(knownAtDispense, expectKnown);
        QStringList questions;
        for (const auto& b : h.dialogs.shown)
            if (b.buttons.contains(MsgResult::Yes)) {
                questions << b.text;
                EXPECT_EQ(b.defaultButton, MsgResult::No); // Enter empties nothing
            }
        if (c.asked == QStringList{""}) {
            EXPECT_TRUE(questions.isEmpty()) << questions.join("|").toStdString();
        } else {
            ASSERT_EQ(questions.size(), 1) << questions.join("|").toStdString();
            for (const QString& part : c.asked)
                EXPECT_TRUE(questions[0].contains(part)) << questions[0].toStdString();
            EXPECT_LE(questions[0].count(QStringLiteral("16, 17")), 1) << "pots listed twice: " << questions[0].toStdString();
        }
        // Each copy made is in the record, whole; a copy not made is said.
        TPotRecord after(path);
        after.Load();
        for (const QString& d : c.dilutions) {
            const int pot = d.section('>', 1).toInt();
            EXPECT_TRUE(after.Holds(pot) && after.Pots().value(pot).whole) << pot;
        }
        bool notDiluted = false;
        for (const auto& r : s.sink.records)
            notDiluted = notDiluted || r->rError.str() == "Not Diluted";
        EXPECT_EQ(notDiluted, c.undiluted);
        // The copy's row names where it was measured: Run again on the table
        // draws from the sample, never from a pot no copy went into.
        int copyRows = 0;
        for (int r = 0; r < s.grid->RowCount(); ++r)
            if (s.grid->Cells(5, r) == QLatin1String("AD ID1")) {
                ++copyRows;
                EXPECT_EQ(s.grid->Cells(1, r), c.undiluted ? QString("4") : c.dilutions.value(0).section('>', 1));
            }
        EXPECT_EQ(copyRows, 1);
        if (c.undiluted)
            EXPECT_FALSE(h.dialogs.texts().filter("no pot left that is known to be empty").isEmpty())
                << h.dialogs.texts().join("|").toStdString();
    }
}

// A line lost while the copy goes into its pot: the pot stays known as holding
// part of it, and the next run (another start of the program) asks before it.
TEST(RunDilutionRecord, ACopyCutShortStaysKnown) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5, .checks = true});
    s.WithDilutor();
    s.method.CurrentSettings.MthOvrAction = 0;
    s.Rows({{"1", "1", "Cal", "5", "new"}, {"2", "1", "Cal", "10"}, {"3", "1", "Cal", "20"}});
    s.Rows({{"4", "1", "Sample", "Hot", "ID1", "0.5", "10"}});
    s.signal = [](const RunSlot& slot) {
        if (!slot.engine->Timing.MeasurePeak)
            return 5.0f;
        return slot.run.SName == QLatin1String("Hot") ? 2505.0f : slot.defaultSignal();
    };
    const QString path = h.dir.path() + "/Dilutor1.pos";
    TPotRecord(path).AllEmptied();
    TPotRecord record(path);
    record.Load();
    s.engine->PotRecordOf = [&record] { return &record; };
    auto* port = static_cast<FakeSerialPort*>(s.sampler->ComPort());
    bool gone = false;
    QObject::connect(s.sampLink.get(), &sim::SimLink::received, [&](const QByteArray& bytes) {
        if (!gone && bytes.startsWith("syringe_dispense(2000,")) {
            gone = true;
            port->peerGone(QString());
        }
    });
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone(3000);
    ASSERT_TRUE(gone);
    TPotRecord restarted(path);
    restarted.Load();
    ASSERT_TRUE(restarted.Holds(15));
    EXPECT_FALSE(restarted.Pots().value(15).whole);
    EXPECT_EQ(restarted.Describe(15), "part of a copy of the sample \"Hot\"");
}

// After a restart, a copy row that a lost line cut short ("15 Sample Hot AD
// ID1", pot 15 holding part of the copy drawn from 4) is the user's own row to
// the run: Run draws its copy from the sample at 4, never from the part in 15,
// and the row then names the pot its copy went into; and a sample row standing
// in the tube range at 16 (the record holding it, or vouching it empty) is
// diluted without the question naming 16 and without a copy going into it,
// nor into any pot of the copy's chain; the run says so before it starts.
TEST(RunDilutionRecord, ACopyIsNeverDrawnFromPartOfOneNorPutWhereItIsDrawn) {
    const struct Case {
        const char* what;
        QStringList row;
        PrepStep held; // target 0: the record holds nothing
        bool whole; // the held pot's dilution ran to its end
        MsgResult answer;
        QStringList dilutions;
        QString asked; // in the one question ("": none asked)
        QString copyCell; // the first copy row's position cell after the run
        bool inRange; // the sample stands in the tube range: said before the run
    } cases[] = {
        {"a copy row cut short, No", {"15", "1", "Sample", "Hot", "AD ID1", "0.5", "10"}, copyOf(15, "AD ID1", 4), false,
         MsgResult::No, {"4>16", "16>17", "17>18"}, "Position 15 holds part of a copy of the sample \"Hot\".", "16",
         true},
        {"a copy row cut short, Yes", {"15", "1", "Sample", "Hot", "AD ID1", "0.5", "10"}, copyOf(15, "AD ID1", 4), false,
         MsgResult::Yes, {"4>15", "15>16", "16>17"}, "Position 15 holds part of a copy of the sample \"Hot\".", "15",
         true},
        {"a sample in the tube range that the record holds, Yes",
         {"16", "1", "Sample", "Hot", "ID1", "0.5", "10"},
         PrepStep{.source = 40, .aspirate = 1, .diluted = 10, .target = 16, .cells = {"16", "1", "Sample", "Hot", "ID1"}},
         true, MsgResult::Yes, {"16>15", "15>17", "17>18"}, "", "15", true},
        {"a sample in the tube range, the record vouching the tray empty",
         {"16", "1", "Sample", "Hot", "ID1", "0.5", "10"}, PrepStep{}, true, MsgResult::No,
         {"16>15", "15>17", "17>18"}, "", "15", true},
        {"a sample in the tube range, the record vouching the tray empty, the sample first in the range",
         {"15", "1", "Sample", "Hot", "ID1", "0.5", "10"}, PrepStep{}, true, MsgResult::No,
         {"15>16", "16>17", "17>18"}, "", "16", true},
        {"a sample beside the tube range", {"4", "1", "Sample", "Hot", "ID1", "0.5", "10"}, PrepStep{}, true,
         MsgResult::No, {"4>15", "15>16", "16>17"}, "", "15", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5, .checks = true});
        s.WithDilutor();
        s.method.CurrentSettings.MthOvrAction = 0;
        s.Rows({{"1", "1", "Cal", "5", "new"}, {"2", "1", "Cal", "10"}, {"3", "1", "Cal", "20"}});
        s.Rows({c.row});
        s.signal = [](const RunSlot& slot) {
            if (!slot.engine->Timing.MeasurePeak)
                return 5.0f;
            return slot.run.SName == QLatin1String("Hot") ? 2505.0f : slot.defaultSignal();
        };
        const QString path = h.dir.path() + "/Dilutor1.pos";
        {
            TPotRecord before(path);
            before.AllEmptied();
            if (c.held.target == 0)
                ;
            else if (c.whole)
                before.Filled(c.held);
            else
                before.Began(c.held);
        }
        TPotRecord record(path);
        record.Load();
        s.engine->PotRecordOf = [&record] { return &record; };
        h.dialogs.answers.enqueue(c.answer);
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(4000);
        EXPECT_EQ(dilutionsSeen(s.samplerSim->commands()), c.dilutions);
        QStringList questions;
        for (const auto& b : h.dialogs.shown)
            if (b.buttons.contains(MsgResult::Yes))
                questions << b.text;
        if (c.asked.isEmpty()) {
            EXPECT_TRUE(questions.isEmpty()) << questions.join("|").toStdString();
        } else {
            ASSERT_EQ(questions.size(), 1) << questions.join("|").toStdString();
            EXPECT_TRUE(questions[0].contains(c.asked)) << questions[0].toStdString();
        }
        // Before the run: the positions the sequence names inside the tube range.
        const QStringList overlap = h.dialogs.texts().filter("The dilutor's tube range, positions 15 to 20, holds");
        if (c.inRange) {
            ASSERT_EQ(overlap.size(), 1) << h.dialogs.texts().join("|").toStdString();
            EXPECT_TRUE(overlap[0].contains("a position the sequence names: " + c.row[0] + ".")) << overlap[0].toStdString();
            EXPECT_EQ(h.dialogs.texts().indexOf(overlap[0]), 0) << "said before the run";
        } else {
            EXPECT_TRUE(overlap.isEmpty()) << overlap.join("|").toStdString();
        }
        // The first copy's row names the pot its copy went into.
        for (int r = 0; r < s.grid->RowCount(); ++r)
            if (s.grid->Cells(5, r) == QLatin1String("AD ID1")) {
                EXPECT_EQ(s.grid->Cells(1, r), c.copyCell);
                break;
            }
        // Every copy made is in the record, whole; the sample's own position holds nothing new.
        TPotRecord after(path);
        after.Load();
        for (const QString& d : c.dilutions)
            EXPECT_TRUE(after.Holds(d.section('>', 1).toInt()) && after.Pots().value(d.section('>', 1).toInt()).whole) << d.toStdString();
        if (c.held.target == 0) {
            EXPECT_FALSE(after.Holds(c.row[0].toInt())) << "a copy recorded in the sample's own position";
            continue;
        }
        // The part stays known until the chemist empties it (Yes: a whole copy went in).
        ASSERT_TRUE(after.Holds(c.held.target));
        EXPECT_EQ(after.Pots().value(c.held.target).whole, c.answer == MsgResult::Yes || c.whole);
    }
}

// After a restart, a copy row whose pot (15) holds part of a copy cut short, the
// record not saying what it was drawn from: the row is not measured, and says
// why; the part is never measured as the sample, nor anything diluted from it.
// The rows after it run.
TEST(RunDilutionRecord, ACopyRowWhoseSourceTheRecordDoesNotSayIsNotMeasured) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5, .checks = true});
    s.WithDilutor();
    s.method.CurrentSettings.MthOvrAction = 0;
    s.Rows({{"1", "1", "Cal", "5", "new"}, {"2", "1", "Cal", "10"}, {"3", "1", "Cal", "20"}});
    s.Rows({{"15", "2", "Sample", "Hot", "AD ID1", "0.5", "10"}, {"5", "1", "Sample", "B", "ID2", "1", "1"}});
    s.signal = [](const RunSlot& slot) {
        if (!slot.engine->Timing.MeasurePeak)
            return 5.0f;
        return slot.run.SName == QLatin1String("Hot") ? 2505.0f : slot.defaultSignal();
    };
    const QString path = h.dir.path() + "/Dilutor1.pos";
    {
        TPotRecord before(path);
        before.AllEmptied();
        before.Began(copyOf(15, "AD ID1", 0));
    }
    TPotRecord record(path);
    record.Load();
    s.engine->PotRecordOf = [&record] { return &record; };
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone(4000);
    EXPECT_FALSE(s.engine->Running());
    EXPECT_EQ(dilutionsSeen(s.samplerSim->commands()), QStringList{});
    EXPECT_TRUE(s.samplerSim->commands().filter(QRegularExpression("^move_xy\\(15[,)]")).isEmpty())
        << s.samplerSim->commands().join("|").toStdString();
    QStringList stored;
    for (const auto& r : s.sink.records)
        if (r->rNodeID == 0)
            stored << r->rID.str();
    EXPECT_FALSE(stored.contains("AD ID1")) << stored.join("|").toStdString();
    EXPECT_TRUE(stored.contains("ID2")) << stored.join("|").toStdString();
    const QStringList told = h.dialogs.texts().filter("Row 4 (Hot, ID AD ID1) is not measured: Position 15 holds part "
                                                      "of a copy that was cut short");
    EXPECT_EQ(told.size(), 1) << h.dialogs.texts().join("|").toStdString();
    TPotRecord after(path);
    after.Load();
    ASSERT_TRUE(after.Holds(15));
    EXPECT_FALSE(after.Pots().value(15).whole);
}

// The over-range check adds a copy's row only where the run's dilution will
// find a pot for it: the one search decides both. The sample "Hot" over range
// in every copy stands at hotAt; pots 15 to 20, the next empty pot next.
TEST(RunDilutionRecord, TheOverRangeCheckAsksTheRunsPotSearch) {
    enum class Record { None, Empty, StandardIn20 };
    const struct Case {
        const char* what;
        int hotAt, next;
        Record record;
        QStringList after; // rows after Hot: their positions, still to run
        MsgResult answer;
        QStringList dilutions;
        const char* told; // a part of what the user reads
        bool sampleCause; // "where the sample stands" is the cause told
    } cases[] = {
        {"the sample in the next empty pot, the record knows the rest empty", 15, 15, Record::Empty, {}, MsgResult::No,
         {"15>16", "16>17", "17>18"}, "successive dilutions", false},
        {"the sample in the range's last pot", 20, 20, Record::Empty, {}, MsgResult::No, {},
         "Row 4 (Hot, ID ID1) is over range: no copy can be made where the sample stands (pot 20, the dilutor's next "
         "empty pot), so it is not diluted again.",
         true},
        {"the sample in the next empty pot, the other one a row still to run names", 19, 19, Record::Empty, {"20"},
         MsgResult::No, {}, "no copy can be made where the sample stands (pot 19", true},
        {"the sample in the next empty pot, no record", 15, 15, Record::None, {}, MsgResult::No, {},
         "no copy can be made where the sample stands (pot 15", true},
        {"the sample in the next empty pot, the other one held, No", 19, 19, Record::StandardIn20, {}, MsgResult::No,
         {}, "The dilutor's tube range has no pot left that is known to be empty: AD ID1", false},
        {"the sample in the next empty pot, the other one held, Yes", 19, 19, Record::StandardIn20, {},
         MsgResult::Yes, {"19>20"},
         "Row 5 (Hot, ID AD ID1) is over range: the dilutor's tube range has no empty pot left, so it is not diluted "
         "again.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5, .checks = true});
        s.WithDilutor();
        s.method.CurrentSettings.MthOvrAction = 0;
        s.Rows({{"1", "1", "Cal", "5", "new"}, {"2", "1", "Cal", "10"}, {"3", "1", "Cal", "20"}});
        s.Rows({{QString::number(c.hotAt), "1", "Sample", "Hot", "ID1", "0.5", "10"}});
        for (const QString& at : c.after)
            s.Rows({{at, "1", "Sample", "B", "", "1", "1"}});
        s.signal = [](const RunSlot& slot) {
            if (!slot.engine->Timing.MeasurePeak)
                return 5.0f;
            return slot.run.SName == QLatin1String("Hot") ? 2505.0f : slot.defaultSignal();
        };
        s.sampler->Dilutor().nextEmptyPotRef() = c.next;
        const QString path = h.dir.path() + "/Dilutor1.pos";
        if (c.record != Record::None) {
            TPotRecord r(path);
            r.AllEmptied();
            if (c.record == Record::StandardIn20)
                r.Filled(PrepStep{.source = 1, .aspirate = 2, .diluted = 50, .target = 20,
                                  .cells = {"20", "1", "Cal", "20", "New Cal"}});
        }
        TPotRecord record(path);
        record.Load();
        if (c.record != Record::None)
            s.engine->PotRecordOf = [&record] { return &record; };
        h.dialogs.answers.enqueue(c.answer);
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(4000);
        EXPECT_FALSE(s.engine->Running());
        EXPECT_EQ(dilutionsSeen(s.samplerSim->commands()), c.dilutions);
        const QString told = h.dialogs.texts().join(" | ");
        EXPECT_TRUE(told.contains(QLatin1String(c.told))) << told.toStdString();
        EXPECT_EQ(told.contains(QLatin1String("where the sample stands")), c.sampleCause) << told.toStdString();
    }
}

// A dilution stopped on its way leaves the syringe unsure: the run's next
// dilution first empties it to waste through the probe (the valve to the
// probe before the plunger goes home), never back up the diluent line.
TEST(RunDilutionRecord, AnUnsureSyringeIsEmptiedThroughTheProbe) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5, .checks = true});
    s.WithDilutor();
    s.method.CurrentSettings.MthOvrAction = 0;
    s.Rows({{"1", "1", "Cal", "5", "new"}, {"2", "1", "Cal", "10"}, {"3", "1", "Cal", "20"}});
    s.Rows({{"4", "1", "Sample", "Hot", "ID1", "0.5", "10"}, {"5", "1", "Sample", "Hot", "ID2", "0.5", "10"}});
    s.signal = [](const RunSlot& slot) {
        if (!slot.engine->Timing.MeasurePeak)
            return 5.0f;
        if (slot.run.SName != QLatin1String("Hot"))
            return slot.defaultSignal();
        return slot.run.SId.startsWith(QLatin1String("AD ")) ? 55.0f : 2505.0f;
    };
    // The first copy's diluent is drawn, then the valve will not turn back to
    // the probe: the syringe holds diluent with the valve on the diluent line.
    bool failed = false;
    QObject::connect(s.sampLink.get(), &sim::SimLink::received, [&](const QByteArray& bytes) {
        if (!failed && bytes.startsWith("syringe_valve(O")) {
            failed = true;
            s.samplerSim->setFault("syringe_valve(I", sim::Fault::Error, 1);
        }
    });
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone(4000);
    EXPECT_FALSE(s.engine->Running());
    ASSERT_TRUE(failed);
    const QStringList sent = s.samplerSim->commands();
    // After the refused valve: the first plunger or valve command is the turn
    // to the probe, then the reset, before anything is drawn again.
    qsizetype refused = -1;
    for (qsizetype i = 0, diluent = -1; i < sent.size() && refused < 0; ++i) {
        if (diluent < 0 && sent[i].startsWith("syringe_valve(O"))
            diluent = i;
        else if (diluent >= 0 && sent[i].startsWith("syringe_valve(I"))
            refused = i;
    }
    ASSERT_GT(refused, 0) << sent.join("|").toStdString();
    QStringList syringe;
    for (qsizetype i = refused + 1; i < sent.size() && syringe.size() < 3; ++i)
        if (sent[i].startsWith("syringe_valve") || sent[i].startsWith("syringe_reset") ||
            sent[i].startsWith("syringe_aspirate") || sent[i].startsWith("syringe_dispense"))
            syringe << sent[i].trimmed();
    EXPECT_EQ(syringe.value(0), "syringe_valve(I)") << sent.mid(refused).join("|").toStdString();
    EXPECT_TRUE(syringe.value(1).startsWith("syringe_reset")) << sent.mid(refused).join("|").toStdString();
    // The second sample's copy is made whole.
    EXPECT_FALSE(s.sampler->Dilutor().SyringeUnsure());
    bool made = false;
    for (const auto& r : s.sink.records)
        made = made || (r->rID.str() == "AD ID2" && r->rError.str() == "----");
    EXPECT_TRUE(made);
}
