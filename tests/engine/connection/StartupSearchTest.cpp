/*
 * Runs the start-up search in one process, with the real drivers talking over fake serial ports to
 * simulators of the analysers and samplers. A SimSlot holds everything one slot needs, and the
 * fixture turns one or two of them into a TStartupSearch that shares its recording window and
 * scripted dialogs. A test sets faults or options on the slot first, calls Run or SearchSlot, and
 * then compares the window log, the result, the dialog texts and the method page. The window log
 * and the dialog texts build up over all searches of a test, so loops clear what they compare. Two
 * tests do without a search: one checks the rack and model tables, the other calls PowerOff
 * directly.
 */
#include "analysis/method/MethodPageState.h"
#include "engine/connection/AnalyserPower.h"
#include "engine/connection/StartupSearch.h"
#include "instruments/analyser/TavorineInst.h"
#include "instruments/analyser/TavorineTexts.h"
#include "instruments/sampler/ASampler.h"
#include "instruments/tray/AutoSampler.h"
#include "platform/Globals.h"
#include "platform/ScriptedDialogs.h"
#include "platform/Texts.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/FakeSerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "sim/analyser/AnalyserSim.h"
#include "sim/common/SimLink.h"
#include "sim/sampler/SamplerSim.h"

#include "common/TempDir.h"
#include "FakeSearchWindow.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QtEndian>
#include <gtest/gtest.h>
#include <memory>

using namespace tav;
using tav::sim::AnalyserModel;

// Must stand in the global namespace: googletest finds it through its QString argument, and that
// lookup does not see the unnamed namespace below. With it, failed comparisons print readable
// text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
namespace {

// Builds a tray file in memory: an 11-byte header, then one record of three little-endian 32-bit
// numbers for each position from 0 to positions inclusive. trayBytes(20) gives 21 records and 11 +
// 21 * 12 = 263 bytes, and position 2 holds 20, 6 and 140.
QByteArray trayBytes(int positions) {
    // The length is given because the header ends in two zero bytes, which a plain C string would
    // lose.
    QByteArray b("\x08Version1\0\0", 11);
    for (int i = 0; i <= positions; ++i)
        for (qint32 v : {i * 10, i * 3, 140}) {
            char le[4];
            qToLittleEndian(v, le);
            b.append(le, 4);
        }
    return b;
}

// One slot: an analyser and a sampler on fake ports with simulators behind them.
struct SimSlot {
    TSetup setup;
    FakeSerialPort* instPort = nullptr;
    std::unique_ptr<sim::FakeLink> instLink;
    std::unique_ptr<sim::AnalyserSim> analyser;
    std::unique_ptr<TTavorineInst> inst;
    std::unique_ptr<TASampler> sampler;
    std::unique_ptr<sim::FakeLink> sampLink;
    // Null when the slot has no sampler. It is not deleted here: the simulator is built on
    // sampLink and must not be used once that link is reset.
    sim::SamplerSimBase* samplerSim = nullptr;
    std::unique_ptr<TAutoSampler> tray;

    SimSlot(int n, AnalyserModel model, int sampType) : page(n) {
        setup.Number = n;
        setup.InstType = 3;
        // Keeps the ports of two slots apart: slot 1 gets 1 for the analyser and 2 for the
        // sampler, slot 2 gets 5 and 6.
        setup.InstPort = n == 1 ? 1 : 5;
        setup.SampPort = setup.InstPort + 1;
        setup.SampType = sampType;
        setup.TrayFile = "Tray";
        instPort = new FakeSerialPort;
        instLink = std::make_unique<sim::FakeLink>(*instPort);
        analyser = std::make_unique<sim::AnalyserSim>(*instLink);
        analyser->setModel(model);
        analyser->setFirmware(70);
        inst = std::make_unique<TTavorineInst>(nullptr, instPort);
        inst->Tag = n;
        sampler = std::make_unique<TASampler>();
        sampler->SetTag(n);
        tray = std::make_unique<TAutoSampler>();
        // Without a sampler there is no link and no simulator, so tests may use samplerSim only
        // when sampType is above 0.
        if (sampType == 0)
            return;
        // The setup counts sampler types from 1 and keeps 0 for none, while the enum counts from
        // 0: sampType 3 becomes TSamplerTypes(2).
        sampler->SetSamplerType(TSamplerTypes(sampType - 1));
        // The cast is unchecked. It relies on the fixture's port factory, which makes
        // FakeSerialPort objects, so a sampler slot belongs only in tests of that fixture.
        auto* port = static_cast<FakeSerialPort*>(sampler->ComPort());
        sampLink = std::make_unique<sim::FakeLink>(*port);
        switch (sampType) {
        case 1:
        case 2: samplerSim = new sim::SingleLetterSim(*sampLink, sampType == 2, sampLink.get()); break;
        case 3: samplerSim = new sim::StepperSim(*sampLink, sampLink.get()); break;
        case 4: samplerSim = new sim::CetacSim(*sampLink, sampLink.get()); break;
        // The number follows from the type: 5 gives 440, 6 gives 450 and 7 gives 460.
        default: samplerSim = new sim::CallSamplerSim(*sampLink, 440 + (sampType - 5) * 10, sampLink.get()); break;
        }
        samplerSim->setMoveTicks(0);
        if (sampType >= 4) {
            setup.RacksInUse = true;
            // Type 7 takes nine rack codes, the other rack samplers five. MaxTrayPos is later
            // checked against the sum of these codes.
            setup.Racks = sampType == 7 ? "24,21,21,21,21,6,6,6,6" : "24,21,21,21,21";
            setup.ProbeSpeed = 1;
        }
    }
    // Each link or simulator goes before what it was built on: sampLink before the sampler whose
    // port it uses, the analyser simulator before instLink. Doing it in the body also ends the
    // devices while tray and page still exist; as later members these would otherwise be destroyed
    // first.
    ~SimSlot() {
        sampLink.reset();
        sampler.reset();
        inst.reset();
        analyser.reset();
        instLink.reset();
    }
    TMethodPageState page;
    // Hands out plain pointers into this slot, so the slot must outlive the search. The tests
    // declare the slot first, which makes the search go first.
    SlotDevices devices() { return SlotDevices{&setup, inst.get(), sampler.get(), tray.get(), true, &page}; }
    FakeSerialPort* samplerPort() const { return static_cast<FakeSerialPort*>(sampler->ComPort()); }
};

// Gives each test its own folder as AppDir, with tray files in it, and fake ports for the
// samplers. The slots are built in the test bodies, after the port factory is in place.
class StartupSearchTest : public ::testing::Test {
protected:
    StartupSearchTest() : timing_(4) {}
    void SetUp() override {
        savedAppDir_ = AppDir();
        AppDir() = dir_.path();
        QDir(dir_.path()).mkdir("TrayFiles");
        // The same tray is written under each extension, so a test can switch the sampler type
        // while TrayFile stays "Tray".
        for (const char* ext : {"raa", "rla", "cet", "aim"})
            dir_.write(QStringLiteral("TrayFiles/Tray.%1").arg(ext), trayBytes(20));
    }
    // googletest calls this after a failed ASSERT too, so a changed AppDir cannot leak into the
    // next test.
    void TearDown() override { AppDir() = savedAppDir_; }

    // A missing second slot is passed as an empty SlotDevices, which the search must skip. The
    // last argument is the tick length of 5 ms, against 200 ms in the test on pseudo-terminals.
    std::unique_ptr<TStartupSearch> Search(SimSlot& one, SimSlot* two = nullptr) {
        SlotDevices d2;
        if (two)
            d2 = two->devices();
        return std::make_unique<TStartupSearch>(window, dialogs, std::array<SlotDevices, 2>{one.devices(), d2}, 5);
    }

    ScopedTiming timing_;
    ScopedPortFactory factory_{[](QObject* parent) { return static_cast<SerialPort*>(new FakeSerialPort(parent)); }};
    TempDir dir_;
    QString savedAppDir_;
    ScriptedDialogs dialogs;
    FakeSearchWindow window;
};

} // namespace

// Every sampler model with an analyser: the sampler's window first, then the
// analyser's; the sampler homed and the analyser identified as its model.
TEST_F(StartupSearchTest, SamplerThenAnalyserPerModel) {
    struct C { AnalyserModel model; int sampType; TTavorineType expected; };
    const C cases[] = {
        {AnalyserModel::Brandolin, 0, mtBrandolin},
        {AnalyserModel::AtomicAbsorption, 1, mtAtomicAbsorption},
        {AnalyserModel::Corvath, 2, mtCorvath},
        {AnalyserModel::Ostrel, 3, mtOstrel},
        {AnalyserModel::KD, 4, mtKD},
        {AnalyserModel::Brandolin, 5, mtBrandolin},
        {AnalyserModel::Corvath, 6, mtCorvath},
        {AnalyserModel::AtomicAbsorption, 7, mtAtomicAbsorption},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.sampType);
        // The log is cleared for each case but the dialog texts are not: every case must leave
        // them empty, so one stray message fails its own case and those after it.
        window.log.clear();
        SimSlot slot(1, c.model, c.sampType);
        auto search = Search(slot);
        search->Run();
        const QStringList expectedLog = c.sampType
            ? QStringList{"show AutoSampler 1...", "close", "show Instrument 1...", "close"}
            : QStringList{"show Instrument 1...", "close"};
        EXPECT_EQ(window.log, expectedLog);
        const auto& r = search->Result(1);
        EXPECT_EQ(r.samplerHome, c.sampType != 0);
        EXPECT_FALSE(r.samplerDropped);
        EXPECT_EQ(r.identity.outcome, InstrumentIdentity::Identified);
        EXPECT_EQ(r.identity.model, c.expected);
        EXPECT_EQ(slot.inst->TavorineType(), c.expected);
        EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join("|").toStdString();
        EXPECT_FALSE(slot.setup.SamplerSearch || slot.setup.InstrumentSearch);
        // The rack samplers' limit is the sum of their rack codes: 24 + 4 * 21 = 108, and type 7
        // adds 4 * 6 to reach 132. The others take it from the tray file, whose last position is
        // 20.
        if (c.sampType >= 4)
            EXPECT_EQ(slot.setup.MaxTrayPos, c.sampType == 7 ? 132 : 108);
        else if (c.sampType)
            EXPECT_EQ(slot.setup.MaxTrayPos, 20);
        EXPECT_EQ(dialogs.texts(), QStringList());
    }
}

TEST_F(StartupSearchTest, BothSlotsSearchedInOrderAndSlotTwoOnlyWhenConfigured) {
    SimSlot one(1, AnalyserModel::Brandolin, 1);
    SimSlot two(2, AnalyserModel::KD, 5);
    auto search = Search(one, &two);
    search->Run();
    EXPECT_EQ(window.log, (QStringList{"show AutoSampler 1...", "close", "show Instrument 1...", "close",
                                       "show AutoSampler 2...", "close", "show Instrument 2...", "close"}));
    EXPECT_EQ(search->Result(2).identity.model, mtKD);
    // Slot 2 was searched last, yet the first instrument stays the active one.
    EXPECT_EQ(search->ActiveInst(), 1);

    window.log.clear();
    // An instrument type of -1 marks the slot as not configured. Its sampler type is still 5, so
    // the missing "AutoSampler 2" entry below shows that the whole slot is skipped and not just
    // its analyser.
    two.setup.InstType = -1;
    auto again = Search(one, &two);
    again->Run();
    EXPECT_EQ(window.log, (QStringList{"show AutoSampler 1...", "close", "show Instrument 1...", "close"}));
    EXPECT_FALSE(again->Result(2).searched);
}

// Failures: each shows its message, the search goes on, and a later search
// (after the setup dialog) finds the devices.
TEST_F(StartupSearchTest, SilentAnalyserIsReportedAndASecondSearchFindsIt) {
    SimSlot slot(1, AnalyserModel::Corvath, 0);
    slot.analyser->setSilent(true);
    int notResponding = 0;
    auto search = Search(slot);
    // Adds up slot numbers rather than calls: the expected 1 means exactly one call, for slot 1. A
    // second call or a call for slot 2 would give at least 2.
    search->onNotResponding = [&](int n) { notResponding += n; };
    search->Run();
    EXPECT_EQ(window.log, (QStringList{"show Instrument 1...", "close"}));
    EXPECT_EQ(search->Result(1).identity.outcome, InstrumentIdentity::NotResponding);
    EXPECT_EQ(notResponding, 1);
    EXPECT_EQ(dialogs.texts(), QStringList{strtavConst5});

    slot.analyser->setSilent(false);
    // The same search object is used again, so the new outcome has to replace the NotResponding
    // one.
    search->SearchSlot(1);
    EXPECT_EQ(search->Result(1).identity.model, mtCorvath);
}

TEST_F(StartupSearchTest, SilentSamplerIsDroppedAndTheAnalyserStillConnected) {
    // One type for each simulator class that SimSlot can build, since each stands for another
    // command set that has to time out.
    for (int type : {1, 3, 4, 5}) {
        SCOPED_TRACE(type);
        window.log.clear();
        // Needed because the check at the end reads the first text, which must come from this
        // type's driver.
        dialogs.shown.clear();
        SimSlot slot(1, AnalyserModel::Brandolin, type);
        slot.samplerSim->setFault("", sim::Fault::Silent);
        int dropped = 0;
        auto search = Search(slot);
        search->onSamplerDropped = [&](int) { ++dropped; };
        search->Run();
        EXPECT_EQ(window.log, (QStringList{"show AutoSampler 1...", "close", "show Instrument 1...", "close"}));
        EXPECT_TRUE(search->Result(1).samplerDropped);
        EXPECT_EQ(dropped, 1);
        // Dropping a sampler also writes 0, meaning no sampler, into the setup itself and not only
        // into the result.
        EXPECT_EQ(slot.setup.SampType, 0);
        EXPECT_EQ(search->Result(1).identity.model, mtBrandolin);
        // The driver told the user what failed.
        ASSERT_FALSE(dialogs.texts().isEmpty());
        EXPECT_TRUE(dialogs.texts().first().startsWith("#1 ")) << dialogs.texts().first().toStdString();
    }
}

// The system's error text decides the wording the user gets: "No such file or directory" becomes
// "does not exist", "Device or resource busy" becomes "already open". The number at the end is the
// port from the setup, not the device name. A sampler port that fails does not keep the analyser
// from being found.
TEST_F(StartupSearchTest, PortsThatCannotBeOpened) {
    {
        SimSlot slot(1, AnalyserModel::Brandolin, 3);
        slot.setup.SampPort = 3;
        slot.samplerPort()->setOpenError("/dev/ttyS2: No such file or directory");
        auto search = Search(slot);
        search->Run();
        EXPECT_EQ(window.log, (QStringList{"show AutoSampler 1...", "close", "show Instrument 1...", "close"}));
        EXPECT_TRUE(search->Result(1).samplerDropped);
        EXPECT_EQ(search->Result(1).identity.model, mtBrandolin);
        EXPECT_EQ(dialogs.texts(), QStringList{"AutoSampler 1: The Specified comport does not exist - 3"});
    }
    window.log.clear();
    dialogs.shown.clear();
    {
        SimSlot slot(1, AnalyserModel::Brandolin, 0);
        slot.instPort->setOpenError("/dev/ttyS0: Device or resource busy");
        auto search = Search(slot);
        search->Run();
        EXPECT_EQ(window.log, (QStringList{"show Instrument 1...", "close"}));
        EXPECT_EQ(search->Result(1).identity.outcome, InstrumentIdentity::NotResponding);
        EXPECT_EQ(dialogs.texts(), QStringList{"Instrument 1: The Specified comport is already open - 1"});
    }
}

// A missing tray file: the sampler is not started, the message is shown and
// the analyser is still searched for (the window does not wait for ever).
TEST_F(StartupSearchTest, MissingTrayFileStillSearchesTheAnalyser) {
    SimSlot slot(1, AnalyserModel::Brandolin, 3);
    // SetUp writes only files called Tray, so this name has no file under any extension.
    slot.setup.TrayFile = "Gone";
    auto search = Search(slot);
    search->Run();
    EXPECT_EQ(window.log, (QStringList{"show AutoSampler 1...", "close", "show Instrument 1...", "close"}));
    // The file is looked for before anything is sent: the sampler must not have received a single
    // command.
    EXPECT_TRUE(slot.samplerSim->commands().isEmpty());
    EXPECT_EQ(search->Result(1).identity.model, mtBrandolin);
    EXPECT_EQ(dialogs.texts().size(), 1);
}

TEST(DeviceConnection, RackCodesAndModelTable) {
    EXPECT_EQ(RackCodes("24,21,21,21,21", 5), (QList<int>{24, 21, 21, 21, 21}));
    // The number of codes must match exactly. Three codes for five racks throw, and so does an
    // entry that is no number.
    EXPECT_THROW(RackCodes("24,21,21", 5), ConnectionError);
    EXPECT_THROW(RackCodes("24,x,21,21,21", 5), ConnectionError);
    // Indexed by the code of the identification. Codes 0, 4 and 6 all lead to the Ostrel and its
    // list type 3; 0 is also the code left by an analyser that does not identify itself.
    const TTavorineType models[] = {mtOstrel, mtAtomicAbsorption, mtBrandolin, mtCorvath, mtOstrel, mtKD, mtOstrel};
    const int types[] = {3, 0, 1, 2, 3, 4, 3};
    for (int code = 0; code <= 6; ++code) {
        EXPECT_EQ(ModelForCode(code), models[code]) << code;
        EXPECT_EQ(GainModeTypeForCode(code), types[code]) << code;
    }
}

// The identification lays the method page out: measure modes, the gain and mode
// lists of the model's type (and the instrument type shown), the signal axis of a
// Brandolin by its firmware. An answer that names no model gets the Ostrel's lists.
TEST_F(StartupSearchTest, IdentificationLaysOutTheMethodPage) {
    const QStringList ratio{"Ratio", "Reference", "Emission"}, decades{"1", "10", "100", "1000"};
    struct C {
        const char* name;
        AnalyserModel model;
        int firmware;
        bool silentId;
        TTavorineType expected;
        int listType;
        QStringList gains, modes, measure;
        // Stays 0 for every model but the Brandolin, whose firmware 70 gives 3100 and firmware 68
        // gives 2100.
        int axisMax;
    };
    const C cases[] = {
        {"AA", AnalyserModel::AtomicAbsorption, 70, false, mtAtomicAbsorption, 0, {"1", "3", "10", "30"},
         {"Absorption", "Reference", "Transmission Loss"}, {"Height", "Area"}, 0},
        {"Brandolin 70", AnalyserModel::Brandolin, 70, false, mtBrandolin, 1, decades, {"Emission"},
         {"Height", "Area", "AvHeight"}, 3100},
        {"Brandolin 68", AnalyserModel::Brandolin, 68, false, mtBrandolin, 1, decades, {"Emission"},
         {"Height", "Area", "AvHeight"}, 2100},
        {"Corvath", AnalyserModel::Corvath, 70, false, mtCorvath, 2, decades, ratio, {"Height", "Area"}, 0},
        {"Ostrel", AnalyserModel::Ostrel, 70, false, mtOstrel, 3, decades, ratio, {"Height", "Area"}, 0},
        {"KD", AnalyserModel::KD, 70, false, mtKD, 4, decades, ratio, {"Height", "Area"}, 0},
        {"AA V3", AnalyserModel::AA_V3, 70, false, mtOstrel, 3, decades, ratio, {"Height", "Area"}, 0},
        {"no identification", AnalyserModel::Ostrel, 70, true, mtOstrel, 3, decades, ratio, {"Height", "Area"}, 0},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        SimSlot slot(1, c.model, 0);
        slot.analyser->setFirmware(c.firmware);
        // An empty identity is not a failure: the outcome is still Identified, with the Ostrel as
        // its model.
        if (c.silentId)
            slot.analyser->setIdentity({}, {});
        // The page shows another model's lists and a user's choice first.
        slot.page.FillGainModeLists(c.listType == 0 ? 1 : 0);
        // Choices other than the first entry make the refill visible. The KD case starts with list
        // type 0 and must end with type 4, so index 2 has to fall back to 0; with the right type
        // already shown nothing would be refilled.
        slot.page.cbxMthGain.itemIndex = 2;
        slot.page.cbxMthMeasureMode.itemIndex = 1;
        auto search = Search(slot);
        search->Run();
        const InstrumentIdentity& id = search->Result(1).identity;
        EXPECT_EQ(id.outcome, InstrumentIdentity::Identified);
        EXPECT_EQ(id.model, c.expected);
        EXPECT_EQ(id.signalAxisMax, c.axisMax);
        EXPECT_EQ(slot.page.CurrentModeGainType, c.listType);
        EXPECT_EQ(slot.page.cbxMthGain.items, c.gains);
        EXPECT_EQ(slot.page.cbxMthMode.items, c.modes);
        EXPECT_EQ(slot.page.cbxMthGain.itemIndex, 0);
        EXPECT_EQ(slot.page.cbxMthType.itemIndex, c.listType);
        EXPECT_EQ(slot.page.cbxMthMeasureMode.items, c.measure);
        EXPECT_EQ(slot.page.cbxMthMeasureMode.itemIndex, 0);
    }
}

// The lists are refilled only when the type changes (a chosen gain survives a
// second search of the same model); the Keldermont's limits come from the
// identification, and an unknown answer leaves the Keldermont-only rows alone.
TEST_F(StartupSearchTest, ListsRefilledOnlyForANewTypeAndUnknownKeepsKeldermontRows) {
    SimSlot slot(1, AnalyserModel::KD, 0);
    slot.setup.MaxHeat = 12;
    auto search = Search(slot);
    search->Run();
    // The limit is 20 although the setup was given a MaxHeat of 12.
    EXPECT_EQ(slot.page.speHeatTime.maxValue, 20);
    EXPECT_EQ(slot.page.speFlushTime.maxValue, 120);
    EXPECT_TRUE(slot.page.gbxOrlak.visible);
    EXPECT_EQ(slot.page.gbxCorvath.caption, strctKDperiods);
    slot.page.cbxMthGain.itemIndex = 3;
    search->SearchSlot(1);
    EXPECT_EQ(slot.page.cbxMthGain.itemIndex, 3);

    // With no identity the code is 0 and the list type changes from 4 to 3. That change refills
    // the lists, so the gain chosen above, which survived the search before, now returns to 0.
    slot.analyser->setIdentity({}, {});
    search->SearchSlot(1);
    EXPECT_EQ(search->Result(1).identity.code, 0);
    EXPECT_EQ(slot.page.CurrentModeGainType, 3);
    EXPECT_EQ(slot.page.cbxMthGain.itemIndex, 0);
    EXPECT_TRUE(slot.page.gbxOrlak.visible);      // unchanged
    EXPECT_FALSE(slot.page.gbxPeriod.visible);    // unchanged
    EXPECT_FALSE(slot.page.gbxCorvath.visible);
    EXPECT_FALSE(slot.page.cbxPump1Idle.enabled); // unchanged
}

// The autodilute box: enabled only for a rack sampler with its dilutor in use;
// unticked whenever it ends disabled, also when the sampler cannot be used.
TEST_F(StartupSearchTest, AutodiluteBoxFollowsTheSampler) {
    struct C {
        int sampType;
        bool useDilutor;
        // The two failures take different paths: with PortMissing the port never opens, with
        // Silent it opens but no answer comes. Both must leave the box disabled.
        enum { Ok, PortMissing, Silent } how;
        bool enabled;
    };
    const C cases[] = {
        {0, true, C::Ok, false},         {1, true, C::Ok, false},      {3, true, C::Ok, false},
        {4, false, C::Ok, false},        {4, true, C::Ok, true},       {5, true, C::Ok, true},
        {6, false, C::Ok, false},        {7, true, C::Ok, true},       {5, true, C::PortMissing, false},
        {4, true, C::Silent, false},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sampType << " dilutor " << c.useDilutor << " how " << int(c.how));
        dialogs.shown.clear();
        SimSlot slot(1, AnalyserModel::Ostrel, c.sampType);
        slot.setup.UseDilutor = c.useDilutor;
        if (c.how == C::PortMissing)
            slot.samplerPort()->setOpenError("/dev/ttyS1: No such file or directory");
        if (c.how == C::Silent)
            slot.samplerSim->setFault("", sim::Fault::Silent);
        // Starts ticked and enabled, so that a search which leaves the box alone fails in every
        // case expecting it off.
        slot.page.cbxAutodilute = {.checked = true, .enabled = true};
        auto search = Search(slot);
        search->Run();
        EXPECT_EQ(slot.page.cbxAutodilute.enabled, c.enabled);
        // Compared with enabled on purpose: an enabled box keeps the tick it started with, a
        // disabled one loses it.
        EXPECT_EQ(slot.page.cbxAutodilute.checked, c.enabled);
        // A dilutor in use is primed at homing; the search window says so meanwhile.
        EXPECT_EQ(window.log.contains("text Priming the dilutor, please wait..."), c.enabled)
            << window.log.join("|").toStdString();
        window.log.clear();
    }
}

// A homed sampler shows the tray view's "C" button and bounds the wash position
// by its tray; a sampler that fails leaves the button hidden.
TEST_F(StartupSearchTest, HomedSamplerShowsControlButtonAndBoundsWashPosition) {
    // One sampler with a tray file and one with racks, as their limits come from different
    // sources: 20 from the file, 108 from the rack codes.
    for (int type : {1, 4}) {
        SCOPED_TRACE(type);
        SimSlot slot(1, AnalyserModel::Ostrel, type);
        auto search = Search(slot);
        search->Run();
        EXPECT_TRUE(slot.tray->ViewControlBtn());
        EXPECT_EQ(slot.page.speWashPosition.maxValue, type == 1 ? 20 : 108);
    }
    dialogs.shown.clear();
    SimSlot failing(1, AnalyserModel::Ostrel, 1);
    failing.samplerSim->setFault("", sim::Fault::Silent);
    auto search = Search(failing);
    search->Run();
    EXPECT_FALSE(failing.tray->ViewControlBtn());
    // Not 20: a sampler that never homed must not bound the wash position by its tray.
    EXPECT_EQ(failing.page.speWashPosition.maxValue, 200);
}

// Switching off: the analyser is told to turn off, idling stops and the slot's
// buttons show the "off" state; while a sequence runs nothing happens.
TEST_F(StartupSearchTest, PowerOffTurnsTheAnalyserOffUnlessItRuns) {
    SimSlot slot(2, AnalyserModel::KD, 0);
    slot.inst->SetTavorineType(mtKD); // the model with a power-off command of its own
    ASSERT_TRUE(slot.inst->ResetInstrument());
    TASequenceRun run;
    // Every field starts at a value other than its "off" state, so both the refused call, which
    // must change nothing, and the accepted one can be told from their effects.
    TAnalyserButtons buttons{.runEnabled = true, .idleEnabled = true, .idleDown = true, .idleTag = 0,
                             .setupEnabled = false, .controlEnabled = false};
    QString text;

    slot.inst->Running = true;
    run.IdleOn = true;
    run.IdleCounter = 7;
    // Drops what ResetInstrument sent. The refused call must then add nothing, which is why the
    // list is not cleared again before the accepted call and holds only its two commands.
    slot.analyser->clearReceived();
    EXPECT_FALSE(PowerOff(2, *slot.inst, run, buttons, text));
    EXPECT_TRUE(slot.analyser->commands().isEmpty());
    EXPECT_TRUE(run.IdleOn);
    EXPECT_TRUE(buttons.runEnabled);
    EXPECT_TRUE(text.isEmpty());

    slot.inst->Running = false;
    EXPECT_TRUE(PowerOff(2, *slot.inst, run, buttons, text));
    // The order counts, and both commands must arrive although the port is found closed right
    // afterwards.
    EXPECT_EQ(slot.analyser->commands(), (QList<QByteArray>{"!Z00", "!H00"}));
    EXPECT_FALSE(slot.inst->ApdComPort1->isOpen());
    EXPECT_FALSE(run.IdleOn);
    EXPECT_EQ(run.IdleCounter, 0);
    EXPECT_FALSE(buttons.runEnabled);
    EXPECT_FALSE(buttons.idleEnabled);
    EXPECT_FALSE(buttons.idleDown);
    EXPECT_EQ(buttons.idleTag, 22);
    EXPECT_TRUE(buttons.setupEnabled);
    EXPECT_TRUE(buttons.controlEnabled);
    EXPECT_EQ(text, "Instrument 2 Off");
    EXPECT_FALSE(slot.inst->PowerOn);
}

// The close's questions stand inside the sampler's step: paused, the search sends
// nothing (its ticks come and go); answered No it goes on and finds the sampler;
// answered Yes (stopped) it ends there, the sampler not found is named as cut
// short (the close asks nothing more of it) and nothing is said.
TEST_F(StartupSearchTest, APauseSendsNothingAndAStopInTheSamplerStepCutsItShort) {
    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave);
        window.log.clear();
        dialogs.shown.clear();
        SimSlot slot(1, AnalyserModel::Brandolin, 5);
        // Stopped with a silent sampler, the search has an unfinished step to cut short, and the
        // usual message about a sampler that does not answer must not appear.
        if (leave)
            slot.samplerSim->setFault("", sim::Fault::Silent);
        auto search = Search(slot);
        // Starts at -1 so that a question that never ran cannot pass for one during which nothing
        // was sent.
        qsizetype sentWhilePaused = -1;
        // The question, from inside the step's window.
        QTimer::singleShot(0, [&] {
            // Paused before the nested loop starts, since the search's ticks go on firing inside
            // it.
            search->Pause(true);
            // A nested loop and not a plain wait: a blocked thread would hold back the search's
            // ticks too, and the silence would prove nothing. Ten ticks of 5 ms keep it open for
            // about 50 ms.
            QEventLoop question;
            QTimer ticks; // as the search's own: several of its ticks pass
            int seen = 0;
            ticks.setInterval(5);
            QObject::connect(&ticks, &QTimer::timeout, [&] {
                if (++seen == 10)
                    question.quit();
            });
            ticks.start();
            question.exec();
            // Read before the search is stopped or goes on, so the count covers the pause alone.
            sentWhilePaused = slot.samplerSim->commands().size();
            if (leave)
                search->Stop();
            else
                search->Pause(false);
        });
        search->Run();
        EXPECT_EQ(sentWhilePaused, 0);
        EXPECT_EQ(search->SamplerCutShort(1), leave);
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
        if (leave) {
            // The stop holds for the whole run: no instrument window follows the sampler's.
            EXPECT_EQ(window.log, (QStringList{"show AutoSampler 1...", "close"}));
            EXPECT_TRUE(search->Stopped());
        } else {
            EXPECT_TRUE(search->Result(1).samplerHome);
            EXPECT_EQ(search->Result(1).identity.model, mtBrandolin);
        }
    }
}
