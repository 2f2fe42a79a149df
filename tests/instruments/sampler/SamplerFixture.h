#pragma once
#include "instruments/sampler/ASampler.h"
#include "platform/ScriptedDialogs.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/FakeSerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "sim/sampler/SamplerSim.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

// Readable failures for texts and lists of texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace tav {

// Sets up driver states that would take a run of commands to reach.
struct SamplerTestPeer {
    static void SetProbeRaised(TASampler& s, bool v) { s.FprobeRaised = v; }
    static void SetPos(TASampler& s, int p) { s.F_pos = p; }
    static void SetLastEmptyPot(TASampler& s, int p) { s.FDilutor->F_lastEmptyPot = p; }
    static void SetFirstEmptyPot(TASampler& s, int p) { s.FDilutor->F_firstEmptyPot = p; }
};

} // namespace tav

namespace tav::test {

struct SamplerEvent {
    bool error;
    TSamplerActions action;
    bool success;
    int position;
    bool operator==(const SamplerEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const SamplerEvent& e) {
    return os << (e.error ? "error " : "action ") << int(e.action) << (e.success ? " ok " : " failed ") << e.position;
}

inline SamplerEvent Act(TSamplerActions a, int pos = 0, bool ok = true) { return {false, a, ok, pos}; }
inline SamplerEvent Err(TSamplerActions a, int pos = 0, bool ok = false) { return {true, a, ok, pos}; }

// A driver on a fake port with a simulator of its model on the other end;
// every event and every message box is recorded. Time runs on 5 ms ticks:
// short enough for time-outs, long enough (90 ms for the usual 18-tick wait
// for an answer) that an answer is not late on a heavily loaded machine.
class SamplerFixture : public ::testing::Test {
protected:
    explicit SamplerFixture(double tickMs = 5) : timing_(tickMs) {}

    // Creates the driver for type and the matching simulator.
    void Make(TSamplerTypes type) {
        factory_.reset(); // the old scope would reset the new factory on leaving
        factory_ = std::make_unique<ScopedPortFactory>([this](QObject* parent) {
            auto* p = new FakeSerialPort(parent);
            ports_ << p;
            return static_cast<SerialPort*>(p);
        });
        s = std::make_unique<TASampler>();
        s->SetTag(1);
        s->SetSamplerType(type);
        s->OnSamplerAction = [this](QObject*, TSamplerActions a, bool ok, int pos) { events << SamplerEvent{false, a, ok, pos}; };
        s->OnSamplerError = [this](QObject*, TSamplerActions a, bool ok, int pos) { events << SamplerEvent{true, a, ok, pos}; };
        link = std::make_unique<sim::FakeLink>(*port());
        switch (type) {
        case st46110:
        case st46220: single = new sim::SingleLetterSim(*link, type == st46220, link.get()); sim = single; break;
        case st46330: stepper = new sim::StepperSim(*link, link.get()); sim = stepper; break;
        case stCetac: cetac = new sim::CetacSim(*link, link.get()); sim = cetac; break;
        default:
            call = new sim::CallSamplerSim(*link, type == st46440 ? 440 : type == st46450 ? 450 : 460, link.get());
            sim = call;
            break;
        }
        sim->setMoveTicks(0);
    }

    // The separate syringe pump on the auxiliary port.
    void AddPump() {
        s->Dilutor().SetUseDilutor(true);
        s->Dilutor().SetDilutorType(dtA400D170);
        s->SetAuxComNumber(7);
        auxLink = std::make_unique<sim::FakeLink>(*static_cast<FakeSerialPort*>(s->AuxComPort()));
        pump = new sim::SyringePumpSim(*auxLink, auxLink.get());
    }

    // Lets the simulators take what was sent without waiting for it.
    static void Settle() {
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }

    FakeSerialPort* port() const { return static_cast<FakeSerialPort*>(s->ComPort()); }
    QStringList Sent() const { return sim->commands(); }
    QStringList Messages() const { return dialogs.texts(); }

    ScopedTiming timing_;
    ScriptedDialogs dialogs;
    std::unique_ptr<ScopedPortFactory> factory_;
    QList<FakeSerialPort*> ports_;
    std::unique_ptr<TASampler> s;
    std::unique_ptr<sim::FakeLink> link;
    std::unique_ptr<sim::FakeLink> auxLink;
    sim::SamplerSimBase* sim = nullptr;
    sim::SingleLetterSim* single = nullptr;
    sim::StepperSim* stepper = nullptr;
    sim::CetacSim* cetac = nullptr;
    sim::CallSamplerSim* call = nullptr;
    sim::SyringePumpSim* pump = nullptr;
    QList<SamplerEvent> events;

    void TearDown() override {
        // Simulators go before the driver that owns their ports.
        auxLink.reset();
        link.reset();
        s.reset();
    }
};

} // namespace tav::test
