/*
 * Exercises the autosampler window, its dilution records and the reading of tray files. The
 * fixture builds a real window whose serial port is a fake one, couples that port to a simulator
 * of the chosen model, and clicks the window's own controls; checks then compare the commands the
 * simulator received with the window's state and the scripted dialogs. Open must come first, then
 * the positions or racks, then any move. The dilution tests add a data folder with settings and
 * per-slot pot records, and prime the dilutor before each Dilute. The last tests read tray files
 * of exact byte sizes.
 */
#include "common/Spin.h"
#include "engine/prep/PotRecord.h"
#include "platform/QtDialogs.h"
#include "platform/ScriptedDialogs.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/FakeSerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "records/LibraryRecords.h"
#include "records/StreamRec.h"
#include "service/AutosamplerFrm.h"
#include "service/InstrumentCatalog.h"
#include "service/SamplerAccess.h"
#include "service/TrayPositions.h"
#include "sim/sampler/SamplerSim.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the global
// namespace beside QString; inside the unnamed namespace below it would not be found that way, and
// failures would lose the readable text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using namespace tav;
using namespace tav::svc;

// The limit defaults to 8 s; tests that sit through long runs pass their own, up to 30 s.
template <class F>
bool spinUntil(F cond, int maxMs = 8000) {
    return tavtest::spinUntil(cond, maxMs);
}

// Writes an 11-byte header, 12 bytes for each record and then extraBytes of filler, so 2 records
// and 5 extra bytes make 11 + 24 + 5 = 40 bytes. A failed open returns from this helper only; the
// calling test goes on.
void writeTray(const QString& path, const QList<TXYZRec>& recs, int extraBytes = 0) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The explicit length keeps the literal's closing null out of the file. The first byte is 10,
    // which is also the length of the text after it.
    f.write(QByteArray("\x0aTrayFileV1", 11));
    for (const TXYZRec& r : recs) {
        char b[12];
        r.write(b);
        f.write(b, 12);
    }
    f.write(QByteArray(extraBytes, '\x7f'));
}

// One row per sampler model. The code is what SetSamplerTray takes, and it is not unique: the
// 46.110 and the 46.220 share 46220.
struct Model {
    TSamplerTypes type;
    int code;
    const char* name;
};

// Holds one window and one simulator at a time. Open may be called again within a test and
// replaces both, so pointers taken from the earlier window or simulator must not be used
// afterwards.
class SamplerWindow : public ::testing::Test {
protected:
    // The factory notes each port it makes and hands it to the window. The lambda uses ports,
    // which is declared after factory_, so it may run only once construction has finished.
    SamplerWindow()
        : timing_(5.0), factory_([this](QObject* parent) {
              auto* p = new FakeSerialPort(parent);
              ports << p;
              return static_cast<SerialPort*>(p);
          }) {
        QDir(dir.path()).mkpath("Trayfiles");
    }
    // The window goes before the link. Left to the members' own order, link would be destroyed
    // first, as it is declared after w, and the window would close with its simulated line already
    // gone.
    ~SamplerWindow() override {
        w.reset();
        link.reset();
    }

    // The window as the frame sets it up, with the model's simulator on its port.
    void Open(TSamplerTypes type, int code) {
        // On a repeated Open the new window is built before the old one is destroyed, and the old
        // link lives until its own replacement below, so here too the window goes before its link.
        w = std::make_unique<TAutosamplerFrm>(nullptr, dir.path());
        w->ASampler1->SetComNumber(1);
        w->ASampler1->SetSamplerType(type);
        w->SetSamplerTray(code);
        w->ConfigureForModel(type);
        // The cast holds because factory_ makes nothing but FakeSerialPort objects.
        auto* port = static_cast<FakeSerialPort*>(w->ASampler1->ComPort());
        link = std::make_unique<sim::FakeLink>(*port);
        switch (type) {
        case st46110:
        case st46220: sim = new sim::SingleLetterSim(*link, type == st46220, link.get()); break;
        case st46330: sim = new sim::StepperSim(*link, link.get()); break;
        case stCetac: sim = new sim::CetacSim(*link, link.get()); break;
        default:
            // Only the 46.440 series sets call. A test that uses it has to open one of these
            // models first; after any other model it does not point to the current simulator.
            sim = call = new sim::CallSamplerSim(*link, type == st46440 ? 440 : type == st46450 ? 450 : 460, link.get());
            break;
        }
        // Moves take no simulated time by default. Tests about timing or overlapping moves raise
        // this after Open.
        sim->setMoveTicks(0);
    }

    // Positions: a tray file for the models that use one, racks for the 46.440 series.
    void LoadPositions(int count) {
        // With racks the count is ignored: Lastpos comes from the rack layout, so tests must read
        // it from the window and not assume the number they passed.
        if (w->cbxUseRackDef->isChecked()) {
            // Smallest rack layout; the run covers all of it.
            w->LoadRacksClick();
            return;
        }
        // Record 0 is no sample position; its radius of 120 is what the window reports as LowPos.
        // Position i gets X = 100 + i and Y = 10 × i, so position 3 is 103/30, and a count of 5
        // writes six records.
        QList<TXYZRec> recs{{.XCoord = 0, .YCoord = 0, .Radius = 120}};
        for (int i = 1; i <= count; ++i)
            recs << TXYZRec{.XCoord = 100 + i, .YCoord = 10 * i, .Radius = 5};
        // The extension comes from the window, so the model must have been configured before this.
        const QString path = dir.filePath("Trayfiles/t" + w->extention);
        writeTray(path, recs);
        w->LoadTrayFile(path);
    }

    // The timing scale, the dialogs and the port factory are declared before the window, so they
    // are still in place when it is destroyed.
    ScopedTiming timing_;
    ScriptedDialogs dialogs;
    ScopedPortFactory factory_;
    QTemporaryDir dir;
    QList<FakeSerialPort*> ports;
    std::unique_ptr<TAutosamplerFrm> w;
    std::unique_ptr<sim::FakeLink> link;
    sim::SamplerSimBase* sim = nullptr;
    sim::CallSamplerSim* call = nullptr;
};

// ScreenshotsPerModel picks its models by index from this list, so a new row belongs at the end.
const QList<Model> kModels = {
    {st46110, 46220, "46.110"}, {st46220, 46220, "46.220"}, {st46330, 46330, "46.330"}, {st46440, 46440, "46.440"},
    {st46450, 46450, "46.450"}, {st46460, 46460, "46.460"}, {stCetac, 46670, "CETAC"},
};

// Loads the same coordinates into each model that takes a tray file and compares the texts it
// makes of them. Only the text of position 3 differs by model; position 0 stays the plain depth of
// 120.
TEST_F(SamplerWindow, TrayFilePositionTextsPerModel) {
    struct Case {
        TSamplerTypes type;
        int code;
        QString pos3;
    };
    const QList<Case> cases = {
        {st46110, 46220, "103"},        // X
        {st46220, 46220, "129"},        // Round(103 × 1.25)
        {st46330, 46330, "103/30"},     // X/Y
        {stCetac, 46670, "103-30-120"}, // X-Y-depth
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Open(c.type, c.code);
        LoadPositions(5);
        // Records counts record 0 as well, Lastpos does not: six records give the positions 1 to
        // 5.
        EXPECT_EQ(w->Records, 6);
        EXPECT_EQ(w->Lastpos, 5);
        EXPECT_EQ(w->LowPos, "120");
        EXPECT_EQ(w->SpinEdit1->maximum(), 5);
        const QStringList texts = samplerAccess::PositionTexts(*w->ASampler1);
        ASSERT_EQ(texts.size(), 6);
        EXPECT_EQ(texts[0], "120");
        EXPECT_EQ(texts[3], c.pos3);
        // Setting the tray again reads the folder anew. The files of earlier cases are still
        // there, so one with another extension would raise the count if the list did not filter by
        // model.
        w->SetSamplerTray(c.code);
        EXPECT_EQ(w->cbxTray->count(), 1); // the file just written is listed
    }
    // 100 × 1.25 is exactly 125, which checks the factor without the rounding.
    EXPECT_EQ(PositionText({.XCoord = 100}, st46220, "0"), "125");
}

// Works the probe, home and go-to buttons one after another. Nothing waits between a click and its
// checks: with moves that take no time, the operation has to be over, its flag cleared and the
// button enabled again when click returns.
TEST_F(SamplerWindow, HandOperationsPerModel) {
    for (const Model& m : kModels) {
        SCOPED_TRACE(m.name);
        Open(m.type, m.code);
        LoadPositions(5);
        sim->clearCommands();
        struct Button {
            QWidget* button;
            bool* flag;
        };
        // Both probe buttons share the one flag ProbeTest.
        for (Button b : {Button{w->ProbeDown, &w->ProbeTest}, Button{w->ProbeUp, &w->ProbeTest},
                         Button{w->BtnHome, &w->HomeTest}, Button{w->btnGoTo, &w->GotoTest}}) {
            if (auto* pb = qobject_cast<QAbstractButton*>(b.button))
                pb->click();
            EXPECT_TRUE(b.button->isEnabled()) << b.button->metaObject()->className();
            EXPECT_FALSE(*b.flag);
        }
        EXPECT_FALSE(sim->commands().isEmpty());
        EXPECT_FALSE(w->busy());
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
        dialogs.shown.clear();
    }
}

// "Go To All" with "Repeat Run": every position in turn, again and again, until Abort.
TEST_F(SamplerWindow, GoToAllWithRepeatPerModel) {
    for (const Model& m : kModels) {
        SCOPED_TRACE(m.name);
        Open(m.type, m.code);
        LoadPositions(3);
        w->sedtDelay->setValue(1000);
        w->cbxContinuous->setChecked(true);
        QList<int> visited;
        // The window's own handler is kept and called from the recording one. Without that call
        // the window would not learn that a move had ended and the run would stop.
        const auto keep = w->ASampler1->OnSamplerAction;
        w->ASampler1->OnSamplerAction = [&, keep](QObject* s, TSamplerActions a, bool ok, int pos) {
            if (a == saMoveToPosition || a == saMove_n_LowerProbe)
                visited << pos;
            keep(s, a, ok, pos);
        };
        w->GoToAllClick();
        w->Timer1->setInterval(1); // the delay between moves is not what is tested here
        EXPECT_TRUE(w->btnAbort->isEnabled());
        EXPECT_FALSE(w->btnGoToAll->isEnabled());
        EXPECT_FALSE(w->gbxCalibrate->isEnabled());
        const int passes = w->Lastpos > 20 ? 1 : 2; // rack layouts are long
        // Counter goes up as a pass is completed, so by then visited holds at least that many full
        // passes; the next pass may already have added to it, hence the lower bound below.
        ASSERT_TRUE(spinUntil([&] { return w->Counter >= passes; }, 30000))
            << visited.size() << " " << w->SampPos << " " << w->GotoAllTest << " " << w->Lastpos << " "
            << dialogs.texts().join(" | ").toStdString() << " " << sim->commands().mid(0, 12).join(" ").toStdString();
        EXPECT_EQ(w->lblCounter->text(), QString::number(w->Counter));
        // Every pass goes 1, 2, ... Lastpos.
        ASSERT_GE(visited.size(), passes * w->Lastpos);
        // With Lastpos 3 and two passes, i runs from 0 to 5 and the expected positions are 1, 2,
        // 3, 1, 2, 3.
        for (int i = 0; i < passes * w->Lastpos; ++i)
            EXPECT_EQ(visited[i], i % w->Lastpos + 1) << i;
        w->btnAbort->click();
        EXPECT_FALSE(w->GotoAllTest);
        EXPECT_FALSE(w->Timer1->isActive());
        EXPECT_FALSE(w->btnAbort->isEnabled());
        EXPECT_TRUE(w->btnGoToAll->isEnabled());
        EXPECT_TRUE(w->gbxCalibrate->isEnabled());
        EXPECT_EQ(w->lblCounter->text(), "");
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
        // The recording handler refers to visited, which ends with this iteration, while the
        // window lives on until the next Open.
        w->ASampler1->OnSamplerAction = keep;
    }
}

// A single pass leaves SampPos on the last position and Counter at 0, and the controls come back
// without Abort having been pressed.
TEST_F(SamplerWindow, RunWithoutRepeatEndsAtTheLastPosition) {
    Open(st46330, 46330);
    LoadPositions(3);
    w->sedtDelay->setValue(1000);
    w->GoToAllClick();
    ASSERT_TRUE(spinUntil([&] { return !w->GotoAllTest; }));
    EXPECT_EQ(w->SampPos, 3);
    EXPECT_EQ(w->Counter, 0);
    EXPECT_TRUE(w->btnGoToAll->isEnabled());
    EXPECT_TRUE(w->cbxTray->isEnabled());
    EXPECT_FALSE(w->btnAbort->isEnabled());
}

// A driver error ends the run completely: timer, flags and every control.
TEST_F(SamplerWindow, DriverErrorEndsTheRunCleanly) {
    struct Case {
        TSamplerTypes type;
        int code;
        QString movePrefix;
    };
    // The prefix picks the commands that the simulator will fail, and it differs because each
    // model has its own command language.
    for (const Case& c : {Case{st46440, 46440, "move_"}, Case{stCetac, 46670, "ABS="}}) {
        SCOPED_TRACE(c.code);
        Open(c.type, c.code);
        LoadPositions(3);
        w->sedtDelay->setValue(1000);
        w->cbxContinuous->setChecked(true);
        w->GoToAllClick();
        // The fault is set only once the run is under way, so that it strikes during the run and
        // not at its start.
        ASSERT_TRUE(spinUntil([&] { return w->SampPos >= 1; }));
        sim->setFault(c.movePrefix, sim::Fault::Error);
        ASSERT_TRUE(spinUntil([&] { return !w->GotoAllTest; }, 20000));
        EXPECT_FALSE(w->Timer1->isActive());
        EXPECT_FALSE(w->btnAbort->isEnabled());
        for (QWidget* x : std::initializer_list<QWidget*>{w->btnGoToAll, w->sedtDelay, w->gbxCalibrate, w->gbxRacks})
            EXPECT_TRUE(x->isEnabled());
        EXPECT_FALSE(dialogs.texts().isEmpty()); // the driver said what failed
        EXPECT_FALSE(w->busy());
        // Emptied so that the next case's check for a message cannot pass on this case's text.
        dialogs.shown.clear();
        sim->clearFaults();
    }
}

// A run waits the whole delay after each move has ended before it starts the
// next one, however long the move took.
TEST_F(SamplerWindow, GoToAllWaitsTheFullDelayAfterEachMove) {
    Open(st46440, 46440);
    // This model loads racks and ignores the 3, which leaves enough positions for the five moves
    // awaited below.
    LoadPositions(3);
    // A move (raise, move, lower, raise) takes five and a half delays: a
    // timer that ran on during it would start the next one half a delay after.
    sim->setMoveTicks(25);
    const qint64 delay = SerialTiming::scaledMs(1000);
    QElapsedTimer clock;
    clock.start();
    // The line as it went: commands and the times the sampler's answers came.
    struct Event {
        qint64 at;
        QByteArray command; // empty: an answer
    };
    // Commands and answers go into one list in the order they happened, so the gap between two
    // moves can be found by walking backwards through it.
    QList<Event> line;
    QObject::connect(link.get(), &sim::SimLink::received, [&](const QByteArray& b) { line << Event{clock.elapsed(), b}; });
    QObject::connect(w->ASampler1->ComPort(), &SerialPort::dataArrived, [&] { line << Event{clock.elapsed(), {}}; });
    auto positionMoves = [&] {
        int n = 0;
        for (const Event& e : line)
            n += e.command.contains("move_sample");
        return n;
    };
    w->sedtDelay->setValue(1000);
    w->GoToAllClick();
    // Five position moves give four gaps to measure, as the first has no move before it.
    ASSERT_TRUE(spinUntil([&] { return positionMoves() >= 5; }, 30000));
    // Taken before the abort, so that whatever the abort sends is not searched for moves.
    const qsizetype runEnd = line.size();
    w->AbortClick();
    // A move begins by raising the probe; the one before has ended with its last answer.
    int checked = 0;
    // Starting at a move_sample, start steps back over answers to the command before it, the
    // raise, and end steps back over commands to the last answer of the previous move. For answer,
    // raise, answer, move_sample at indices 0 to 3, start is 1 and end is 0, and the gap between
    // those two is the delay. A change in the order of a move's commands would need a change here.
    for (qsizetype i = 0; i < runEnd; ++i) {
        if (!line[i].command.contains("move_sample") || checked++ == 0)
            continue;
        qsizetype start = i - 1;
        while (start >= 0 && line[start].command.isEmpty())
            --start;
        qsizetype end = start - 1;
        while (end >= 0 && !line[end].command.isEmpty())
            --end;
        ASSERT_GE(end, 0);
        // A tenth is allowed for timer inaccuracy: a scaled delay of 200 ms would accept 180 ms.
        EXPECT_GE(line[start].at - line[end].at, delay * 9 / 10) << "move " << checked;
    }
    // The first move is counted too, though its gap is not measured.
    EXPECT_EQ(checked, 5);
}

// One move at a time: a tick or a button during a move sends nothing more.
TEST_F(SamplerWindow, OneMoveAtATime) {
    Open(st46440, 46440);
    LoadPositions(3);
    sim->setMoveTicks(20);
    // Stays negative until the callback has run, which is what the wait below looks for.
    int during = -1;
    int before = 0;
    // Fires while the first move is still going, as 20 ticks outlast it, and tries four ways to
    // start another. Both counts are taken inside the callback, so only commands sent by these
    // four calls can make them differ.
    QTimer::singleShot(int(SerialTiming::scaledMs(200)), w.get(), [&] {
        before = int(sim->commandsStartingWith("move_").size());
        w->TimerTick();
        w->GoToPosition(3);
        w->btnGoTo->click();
        w->GoToAllClick();
        during = int(sim->commandsStartingWith("move_").size());
        EXPECT_TRUE(w->busy());
    });
    // So long a delay keeps the run's own timer from starting a move during the check.
    w->sedtDelay->setValue(60000);
    w->GoToAllClick();
    ASSERT_TRUE(spinUntil([&] { return during >= 0; }));
    EXPECT_EQ(during, before);
    w->AbortClick();
}

// Primes twice with the same setup, first without a syringe and then with one, so the only thing
// that can enable Dilute is the success of the priming.
TEST_F(SamplerWindow, DiluteOnlyAfterGoodPriming) {
    Open(st46440, 46440);
    w->cbxUseDilutor->click();
    EXPECT_FALSE(w->gbxDilutor->isHidden());
    w->cbxDilutorModel->setCurrentIndex(1); // Aim1310: primes without a diluent rack
    w->LoadRacksClick();                     // the priming position must exist
    call->setSyringeFitted(false);
    w->btnPrime->click();
    EXPECT_FALSE(w->btnDilute->isEnabled());
    // Drops the messages of the failed priming, so that a failure below prints only those of the
    // second attempt.
    dialogs.shown.clear();
    call->setSyringeFitted(true);
    w->btnPrime->click();
    EXPECT_TRUE(w->btnDilute->isEnabled()) << dialogs.texts().join(" | ").toStdString() << " "
                                           << sim->commands().join(" ").toStdString();
}

// The window's dilutor primed on a 46.440 on COM1, its data folder beside the
// program folder with the acquisition program's settings as ini gives them.
class SamplerDilute : public SamplerWindow {
protected:
    // A null ini writes no settings file but removes none either, so a test with several cases has
    // to delete the old file first. A failed assertion in here returns to the caller, which
    // carries on.
    void Primed(const QByteArray& ini) {
        if (!ini.isNull()) {
            QFile f(data.filePath("Tavorine.ini"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        Open(st46440, 46440);
        w->SetDataFolder(data.path());
        w->ASampler1->Dilutor().SetdilDelay(0); // the settling wait is not what is tested here
        w->cbxUseDilutor->click();
        w->cbxDilutorModel->setCurrentIndex(1); // Aim1310: primes without a diluent rack
        w->LoadRacksClick();
        w->btnPrime->click();
        ASSERT_TRUE(w->btnDilute->isEnabled()) << dialogs.texts().join(" | ").toStdString();
        // The pot the next Dilute will fill. Tests put it into records and messages, so they need
        // it before they click.
        pot = w->ASampler1->Dilutor().nextEmptyPot();
        ASSERT_GT(pot, 0);
        // Dispensed looks at everything received since this point, so syringe commands from the
        // priming must not remain in the list.
        sim->clearCommands();
        dialogs.shown.clear();
    }
    bool Dispensed() const { return !sim->commandsStartingWith("syringe_dispense").isEmpty(); }
    // Counts as questions only the boxes that offer Yes; plain messages are passed over. The
    // default button of each is checked on the way.
    QStringList Questions() const {
        QStringList q;
        for (const auto& b : dialogs.shown)
            if (b.buttons.contains(MsgResult::Yes)) {
                q << b.text;
                EXPECT_EQ(b.defaultButton, MsgResult::No); // Enter fills nothing
            }
        return q;
    }
    // Cell 2, "Cal", is how the tests recognise this step in a record, and cell 3, "20", is the
    // name the question quotes.
    static PrepStep StandardAt(int pot) {
        return PrepStep{.source = 1, .aspirate = 2, .diluted = 50, .target = pot,
                        .cells = {QString::number(pot), "1", "Cal", "20"}};
    }

    QTemporaryDir data;
    int pot = 0;
};

// The racks the window loads (Tavorine numbers the pots by the same).
const QByteArray kRacks = "RacksInUse=1\r\nRacks=6,24,24,24,6\r\n";
// Built from kRacks, which must stay defined above it: globals in one source file are initialised
// in the order of their definitions.
const QByteArray kSlot1OnCom1 = "[Setup1]\r\nSampler=46.440\r\nSamplerPort=1\r\nUseDilutor=1\r\n" + kRacks;

// Dilute asks about and writes the acquisition program's record of the slot
// whose autosampler is on the window's port; where no slot's is, every pot may
// hold liquid and the question says the dilution is recorded nowhere.
TEST_F(SamplerDilute, TheRecordAndTheQuestion) {
    // The state of the case's record before the click: no file, every pot emptied, or every pot
    // emptied and then the standard put into the pot about to be filled.
    enum Before { NoFile, AllEmpty, StandardInPot };
    // Each case goes from settings to slot to record. With slot 1 on COM3 and slot 2 on COM1, for
    // example, the window on COM1 has to use record 2 and leave record 1 alone. Where no question
    // is expected the answer is No, so a dilution that still goes through cannot have been let
    // through by an answer.
    const struct Case {
        const char* what;
        QByteArray ini; // null: no settings file
        Before before;
        MsgResult answer;
        QStringList asked; // parts of the one question ({}: none)
        bool dispensed;
        int slot;          // the record written (0: none)
        const char* after; // the pot in that record after: "whole", "the standard", "unknown"
        const char* device = nullptr; // the window's COM1 ({}: the default one)
    } cases[] = {
        {"slot 1's record knows the pot empty", kSlot1OnCom1, AllEmpty, MsgResult::No, {}, true, 1, "whole"},
        {"a standard in the pot, No", kSlot1OnCom1, StandardInPot, MsgResult::No,
         {"holds the standard \"20\".", "answer Yes to fill it"}, false, 1, "the standard"},
        {"a standard in the pot, Yes", kSlot1OnCom1, StandardInPot, MsgResult::Yes, {"holds the standard \"20\"."},
         true, 1, "whole"},
        {"no record in the data folder, No", kSlot1OnCom1, NoFile, MsgResult::No,
         {"may hold liquid", "there is no record of what the dilutor put"}, false, 1, "unknown"},
        {"no record in the data folder, Yes", kSlot1OnCom1, NoFile, MsgResult::Yes, {"may hold liquid"}, true, 1,
         "whole"},
        {"slot 2's autosampler on COM1",
         "[Setup1]\r\nSampler=46.440\r\nSamplerPort=3\r\n[Setup2]\r\nSampler=46.440\r\nSamplerPort=1\r\n" + kRacks, AllEmpty,
         MsgResult::No, {}, true, 2, "whole"},
        {"no settings in the data folder, No", QByteArray(), AllEmpty, MsgResult::No,
         {"may hold liquid", "no analyser set up in the data folder", "has its autosampler on COM1",
          "recorded nowhere"},
         false, 0, ""},
        {"no slot on COM1, Yes", "[Setup1]\r\nSampler=46.440\r\nSamplerPort=2\r\n", AllEmpty, MsgResult::Yes,
         {"no analyser set up in the data folder"}, true, 0, ""},
        {"both slots on COM1", "[Setup1]\r\nSampler=46.440\r\nSamplerPort=1\r\n[Setup2]\r\nSampler=46.450\r\nSamplerPort=1\r\n",
         AllEmpty, MsgResult::No, {"both analysers set up in the data folder"}, false, 0, ""},
        {"slot 1's COM2 is the device of the window's COM1",
         "[Ports]\r\nCOM2=/dev/pts/sampler\r\n[Setup1]\r\nSampler=46.440\r\nSamplerPort=2\r\n" + kRacks, AllEmpty,
         MsgResult::No, {}, true, 1, "whole", "/dev/pts/sampler"},
        {"slot 1's COM1 is another device", "[Ports]\r\nCOM1=/dev/pts/elsewhere\r\n" + kSlot1OnCom1, AllEmpty,
         MsgResult::No, {"no analyser set up in the data folder", "COM1 (\"/dev/pts/sampler\")"}, false, 0, "",
         "/dev/pts/sampler"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Settings and records of the previous case would otherwise decide this one, above all
        // where the case has no settings file.
        for (const QString& f : QDir(data.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(data.filePath(f));
        Primed(c.ini);
        // Slots are matched by device and not by number alone: settings that map COM2 to
        // /dev/pts/sampler match the window's COM1 once it has that device, while a COM1 mapped
        // elsewhere does not.
        ComPorts::setDevice(1, c.device ? QString::fromLatin1(c.device) : QString());
        // Any slot's record that this case does not read: it must stay as it was.
        for (int slot : {1, 2}) {
            // Only the case's own slot goes without a file; the other still gets one, so that a
            // stray write to it shows.
            if (c.before == NoFile && slot == c.slot)
                continue;
            TPotRecord r(PotRecordPath(data.path(), slot));
            r.AllEmptied();
            if (c.before == StandardInPot && slot == c.slot)
                r.Filled(StandardAt(pot));
        }
        // A missing file reads as empty, so a record created where there was none also counts as a
        // change once it holds anything.
        const auto untouched = [&](int slot) {
            QFile f(PotRecordPath(data.path(), slot));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray other1 = untouched(1), other2 = untouched(2);
        dialogs.answers.clear();
        dialogs.answers.enqueue(c.answer);
        // At the instant the sample goes into the pot the record already names it.
        QStringList atDispense;
        auto conn = QObject::connect(link.get(), &sim::SimLink::received, [&](const QByteArray& bytes) {
            if (!bytes.startsWith("syringe_dispense") || c.slot == 0)
                return;
            // Read afresh from the file for each dispense command. A pot marked as held but not
            // whole before the liquid goes in stays known as partly filled if the dilution breaks
            // off there.
            TPotRecord now(PotRecordPath(data.path(), c.slot));
            now.Load();
            atDispense << (now.Holds(pot) && !now.Pots().value(pot).whole ? "part" : "not known");
        });
        w->btnDilute->click();
        // The device table is shared by the whole process, and an assertion below may leave the
        // test early, so the default goes back before any check.
        ComPorts::setDevice(1, QString());
        // The handler writes to atDispense, which does not outlive this iteration.
        QObject::disconnect(conn);
        EXPECT_EQ(Dispensed(), c.dispensed) << sim->commands().join(" ").toStdString();
        const QStringList questions = Questions();
        if (c.asked.isEmpty()) {
            EXPECT_TRUE(questions.isEmpty()) << questions.join("|").toStdString();
        } else {
            ASSERT_EQ(questions.size(), 1) << questions.join("|").toStdString();
            for (const QString& part : c.asked)
                EXPECT_TRUE(questions[0].contains(part)) << questions[0].toStdString();
            EXPECT_TRUE(questions[0].contains(QStringLiteral("Position %1 ").arg(pot))) << questions[0].toStdString();
        }
        // No slot matched, so neither record may have changed, not even by the dilution that went
        // ahead after Yes.
        if (c.slot == 0) {
            EXPECT_EQ(untouched(1), other1);
            EXPECT_EQ(untouched(2), other2);
            EXPECT_TRUE(atDispense.isEmpty());
            continue;
        }
        // 3 - slot names the other slot: 2 for slot 1 and 1 for slot 2.
        EXPECT_EQ(untouched(3 - c.slot), c.slot == 1 ? other2 : other1) << "the other slot's record";
        // One dilution may dispense several times. Equal entries shrink to one, while a mixture of
        // states would leave two and fail.
        atDispense.removeDuplicates();
        EXPECT_EQ(atDispense, c.dispensed ? QStringList{"part"} : QStringList{});
        TPotRecord next(PotRecordPath(data.path(), c.slot));
        next.Load();
        // The standard is recognised by its cell before whole is looked at, so a pot left alone
        // after No is told from one refilled after Yes.
        const QString after = next.Holds(pot) ? (next.Pots().value(pot).step.cells.value(2) == "Cal"
                                                     ? QStringLiteral("the standard")
                                                     : next.Pots().value(pot).whole ? QStringLiteral("whole")
                                                                                    : QStringLiteral("part"))
                                              : next.Unknown(pot) ? QStringLiteral("unknown")
                                                                  : QStringLiteral("empty");
        EXPECT_EQ(after, c.after);
        EXPECT_FALSE(w->ASampler1->Running());
    }
}

// The data folder's settings give the autosampler racks other than those loaded
// in the window (6/21/21/21/6 against 6/24/24/24/6): a position number would be
// another pot in the record, so Dilute refuses and says why, dispensing nothing
// and writing nothing; with the folder's racks loaded it dilutes and records.
TEST_F(SamplerDilute, TheRecordIsWrittenOnlyWithTheFolderRacks) {
    // Three racks of 21 give 6 + 63 + 6 = 75 positions, against 6 + 72 + 6 = 84 for the racks that
    // Primed loads.
    Primed("[Setup1]\r\nSampler=46.440\r\nSamplerPort=1\r\nUseDilutor=1\r\nRacksInUse=1\r\nRacks=6,21,21,21,6\r\n");
    // Puts a record on disk, whose bytes are then compared before and after the refused dilution.
    TPotRecord(PotRecordPath(data.path(), 1)).AllEmptied();
    const QString path = PotRecordPath(data.path(), 1);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    w->btnDilute->click();
    EXPECT_FALSE(Dispensed());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text,
              "The data folder's settings give this autosampler the racks 6/21/21/21/6; the racks loaded here are "
              "6/24/24/24/6. A position would be another pot here than in the acquisition program's record of the "
              "dilutor's positions, so nothing is diluted. Set the racks to 6/21/21/21/6 and click Load Racks.");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();
    // The two end racks are 6 in both layouts, so only the three between them change.
    for (int i = 1; i <= 3; ++i)
        w->cmbRack[i]->setCurrentText("21");
    w->LoadRacksClick();
    // Asked for again because pot was found under the old racks and its number may no longer be
    // the next empty one.
    const int into = w->ASampler1->Dilutor().nextEmptyPot();
    dialogs.shown.clear();
    w->btnDilute->click();
    EXPECT_TRUE(Dispensed()) << dialogs.texts().join("|").toStdString();
    TPotRecord after(path);
    after.Load();
    EXPECT_TRUE(after.Holds(into) && after.Pots().value(into).whole) << into;
}

// The data folder's settings give the autosampler a tray file, or no racks at
// all: the acquisition program numbers its pots by the file, this window by its
// racks, so nothing compares them. Dilute refuses and says why; nothing is
// dispensed and the record keeps its bytes.
TEST_F(SamplerDilute, ATrayFileInTheFolderSettingsIsRefusedWithTheReason) {
    // The second case lists the very racks the window has loaded, yet has RacksInUse=0: an equal
    // list must not be enough when the settings do not use it. The text in what is also the part
    // of the message that varies.
    const struct Case {
        QByteArray ini;
        const char* what;
    } cases[] = {
        {"[Setup1]\r\nSampler=46.440\r\nSamplerPort=1\r\nUseDilutor=1\r\nTray=Aim60\r\n",
         "the tray file \"Aim60\" instead of racks"},
        {"[Setup1]\r\nSampler=46.440\r\nSamplerPort=1\r\nUseDilutor=1\r\nRacksInUse=0\r\nRacks=6,24,24,24,6\r\n",
         "no racks and no tray file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(data.filePath("Tavorine.ini"));
        // Each case starts without the record of the one before and writes its own after priming.
        QFile::remove(PotRecordPath(data.path(), 1));
        Primed(c.ini);
        TPotRecord(PotRecordPath(data.path(), 1)).AllEmptied();
        const QString path = PotRecordPath(data.path(), 1);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        w->btnDilute->click();
        EXPECT_FALSE(Dispensed());
        ASSERT_EQ(dialogs.shown.size(), 1) << dialogs.texts().join("|").toStdString();
        EXPECT_EQ(dialogs.shown[0].text,
                  QStringLiteral("The data folder's settings give this autosampler %1. The acquisition program's "
                                 "record of the dilutor's positions numbers the pots by those settings, this window by "
                                 "the racks loaded here, so a position may be another pot in the record: nothing is "
                                 "diluted. Set the analyser's autosampler up with racks in the acquisition program, or "
                                 "start this program in another folder (where no record applies, it asks before every "
                                 "pot).")
                      .arg(c.what));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
        f.close();
    }
}

// The question as the engineer sees it: a real box, No by default, naming what
// the pot holds, or why the window cannot vouch for it.
TEST_F(SamplerDilute, TheQuestionOnScreen) {
    // The first text names what the record holds. In the second case no slot is on the port, so
    // the same record must be left out of the question.
    const struct Case {
        const char* picture;
        QByteArray ini;
        QString text; // %1: the pot, %2: the data folder
    } cases[] = {
        {"dilute-question-held", kSlot1OnCom1,
         "Position %1 holds the standard \"20\".\nEmpty the pot and answer Yes to fill it, or No to leave it out."},
        {"dilute-question-no-slot", QByteArray(),
         "Position %1 may hold liquid: no analyser set up in the data folder \"%2\" has its autosampler on COM1 "
         "(\"/dev/ttyS0\"), so no record of what the dilutor put into this tray applies and the dilution is recorded "
         "nowhere.\nEmpty the pot and answer Yes to fill it, or No to leave it out."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        QFile::remove(data.filePath("Tavorine.ini"));
        Primed(c.ini);
        // Written for both cases, so the second shows that a record lying in the folder is not
        // used when no slot matches.
        TPotRecord r(PotRecordPath(data.path(), 1));
        r.AllEmptied();
        r.Filled(StandardAt(pot));
        QtDialogs qt;
        // The real dialogs replace the scripted ones just for the click. They are a local object,
        // so the scripted ones must be back before the iteration ends.
        Dialogs::setCurrent(&qt);
        QString text;
        bool defaultIsNo = false;
        QTimer user;
        user.setInterval(5);
        // The click below does not return while the modal box is open, so the answer has to come
        // from a timer running in the box's own event loop. It polls until the box is visible and
        // has a default button, then notes the text, saves a picture and presses that button.
        QObject::connect(&user, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->defaultButton())
                return;
            text = box->text();
            defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
            const QString shots = QDir::current().absoluteFilePath("service-shots");
            QDir().mkpath(shots);
            box->grab().save(shots + "/" + c.picture + ".png");
            box->defaultButton()->click(); // Return
        });
        user.start();
        w->btnDilute->click();
        user.stop();
        Dialogs::setCurrent(&dialogs);
        // %2 is replaced by hand because the first text has none, and a second arg call would find
        // no marker there. If no box had appeared, text would be empty and the comparison would
        // fail.
        EXPECT_EQ(text, QString(c.text).replace("%2", QDir(data.path()).absolutePath()).arg(pot));
        EXPECT_TRUE(defaultIsNo);
        EXPECT_FALSE(Dispensed());
    }
}

// The MLE dilutor goes on the port chosen for it, never on the sampler's own.
TEST_F(SamplerWindow, MleUsesTheChosenPort) {
    // COM1 and COM5 exist and COM1 is the sampler's own, so COM5 is the only choice left and is
    // taken at once.
    SetPortPresenceCheck([](int n) { return n == 1 || n == 5; });
    Open(st46440, 46440);
    w->cbxUseDilutor->click();
    w->cbxDilutorModel->setCurrentIndex(3);
    EXPECT_EQ(w->cbxAuxPort->count(), 1);
    EXPECT_EQ(w->cbxAuxPort->currentText(), "COM5");
    EXPECT_EQ(w->ASampler1->AuxComNumber(), 5);
    EXPECT_TRUE(dialogs.texts().isEmpty());

    // With COM1 alone nothing remains to choose: the list is empty, the port number stays 0 and
    // the window says so once.
    SetPortPresenceCheck([](int n) { return n == 1; });
    Open(st46440, 46440);
    w->cbxUseDilutor->click();
    w->cbxDilutorModel->setCurrentIndex(3);
    EXPECT_EQ(w->cbxAuxPort->count(), 0);
    EXPECT_EQ(w->ASampler1->AuxComNumber(), 0);
    EXPECT_EQ(dialogs.texts().size(), 1);
    // The check is shared by all tests, so an empty function is set to take this one's away.
    SetPortPresenceCheck({});
}

TEST_F(SamplerWindow, RacksAndRelays) {
    Open(st46460, 46460);
    // 6 + 7 × 24 + 6 = 180 positions; the list of texts has one more for entry 0.
    const QList<int> racks{6, 24, 24, 24, 24, 24, 24, 24, 6};
    for (int i = 0; i < 9; ++i)
        w->cmbRack[i]->setCurrentText(QString::number(racks[i]));
    w->LoadRacksClick();
    EXPECT_EQ(w->Lastpos, 180);
    EXPECT_EQ(w->SpinEdit1->maximum(), 180);
    EXPECT_EQ(samplerAccess::PositionTexts(*w->ASampler1).size(), 181);
    // Only what the relay click sends may remain. The box with index 1 goes out as relay b.
    sim->clearCommands();
    w->cbxRelay[1]->click();
    EXPECT_EQ(sim->commandsStartingWith("relay_write").value(0), "relay_write(b,1)\r");
}

TEST_F(SamplerWindow, ScreenshotsPerModel) {
    // Saves pictures to look at and compares nothing. The indices stand for the 46.220, 46.330,
    // 46.460 and CETAC rows of kModels.
    for (const Model& m : {kModels[1], kModels[2], kModels[5], kModels[6]}) {
        Open(m.type, m.code);
        LoadPositions(12);
        // This model is shown with the dilutor and wash pump switched on.
        if (m.type == st46460) {
            w->cbxUseDilutor->click();
            w->cbxUseWashPump->click();
        }
        w->btnGoTo->click();
        w->adjustSize();
        const QString shots = QDir::current().absoluteFilePath("service-shots");
        QDir().mkpath(shots);
        w->grab().save(shots + "/sampler-" + QString::fromLatin1(m.name) + ".png");
    }
}

// Goes through file sizes around the record boundaries. The count is (size - 11) / 12 rounded
// down, so 2 records and 11 extra bytes make 46 bytes, 35 after the header, and still 2 records.
TEST(TrayPositions, SizesAndRefusals) {
    QTemporaryDir dir;
    struct Case {
        int records;
        int extra;
        qint64 expect; // -1: refused
    };
    const QList<Case> cases = {
        {0, 0, -1},  // header only: 11 bytes
        {0, 11, -1}, // 22 bytes: no whole record 0
        {1, 0, 1},   // 23 bytes
        {2, 0, 2},   // 35
        {3, 0, 3},   // 47
        {2, 5, 2},   // a cut-off last record is not read
        {2, 11, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records * 100 + c.extra);
        QList<TXYZRec> recs;
        for (int i = 0; i < c.records; ++i)
            recs << TXYZRec{.XCoord = i, .YCoord = -i, .Radius = 7 * i};
        const QString path = dir.filePath(QStringLiteral("t%1_%2.rla").arg(c.records).arg(c.extra));
        writeTray(path, recs, c.extra);
        EXPECT_EQ(TrayRecords(11 + 12 * c.records + c.extra), std::max(c.records, 0));
        if (c.expect < 0) {
            // Caught by hand because the message must name the file, not just the type be right.
            try {
                ReadTrayPositions(path);
                ADD_FAILURE() << "not refused";
            } catch (const ETrayFileError& e) {
                EXPECT_TRUE(e.text().contains(QFileInfo(path).fileName())) << e.what();
            }
            continue;
        }
        const auto got = ReadTrayPositions(path);
        ASSERT_EQ(qint64(got.size()), c.expect);
        // The last record read must be the last whole one written: for three records Y is -2 and
        // the radius 14.
        EXPECT_EQ(got.back().YCoord, -(c.records - 1));
        EXPECT_EQ(got.back().Radius, 7 * (c.records - 1));
    }
    EXPECT_THROW(ReadTrayPositions(dir.filePath("missing.rla")), std::exception);
}

// A short tray file chosen in the list is refused with its message; the window keeps what it had.
TEST_F(SamplerWindow, ShortTrayFileIsRefusedInTheWindow) {
    // Loads a good tray of four positions first, so that there is something for the window to
    // keep.
    Open(st46330, 46330);
    LoadPositions(4);
    // 11 + 5 = 16 bytes, too short for even record 0.
    writeTray(dir.filePath("Trayfiles/short.rla"), {}, 5);
    w->SetSamplerTray(46330);
    const int i = w->cbxTray->findText("short");
    ASSERT_GE(i, 0);
    w->cbxTray->setCurrentIndex(i);
    // QComboBox sends textActivated only when the user picks an entry, not on setCurrentIndex, so
    // the signal is sent by hand.
    emit w->cbxTray->textActivated("short");
    EXPECT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts().value(0).contains("short.rla"));
    EXPECT_EQ(w->Lastpos, 4);
}

} // namespace

namespace {

// The 12-byte record stream the tray loader reads through.
TEST(TrayPositions, RecordStreamSteps) {
    // Steps a record stream to both ends of a 47-byte file. Steps past either end must throw with
    // their exact messages, and the one past the end must leave the position as it was.
    QTemporaryDir dir;
    const QString path = dir.filePath("three.aim");
    writeTray(path, {TXYZRec{}, TXYZRec{}, TXYZRec{}}); // 47 bytes
    TRecordPosStream s(path, FileMode::OpenRead);
    EXPECT_EQ(s.RecSize(), 12);
    // 47 / 12 rounds down to 3: the 11 header bytes are less than one record and do not change the
    // count.
    EXPECT_EQ(s.NumRecs(), 3);
    // 23 = 11 + 12 is where the second record begins. One step leads to 35, the start of the last,
    // and another would reach 47, the end of the file.
    s.SetPosition(23);
    s.NextRec();
    EXPECT_EQ(s.Position(), 35);
    try {
        s.NextRec();
        ADD_FAILURE() << "no end error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Cannot read beyond end of file");
    }
    EXPECT_EQ(s.Position(), 35);
    s.First();
    try {
        s.PreviousRec();
        ADD_FAILURE() << "no beginning error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Cannot read beyond beginning of the  file.");
    }
    // Records are numbered from 1 here, so 0 is refused and 1 is at byte 0, with no allowance for
    // the tray header.
    EXPECT_THROW(s.SetCurRec(0), std::exception);
    s.SetCurRec(1);
    EXPECT_EQ(s.Position(), 0);
    // Last is measured back from the end, 47 - 12 = 35, and not from the record number, which
    // would give 24 for the third record.
    s.Last();
    EXPECT_EQ(s.Position(), 35);
}

} // namespace
