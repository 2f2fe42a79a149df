/*
 * Provides the shared test bench: a driver whose fake port is linked to a simulated analyser, with
 * the driver's events and signals collected in lists. A command travels from the driver through
 * port and link to the simulator, and the answer comes back the same way. Delayed answers and
 * timers need the event loop, so tests spin it before they look at the lists.
 */
#pragma once
#include "common/Spin.h"
#include "instruments/analyser/TavorineInst.h"
#include "platform/ScriptedDialogs.h"
#include "platform/serial/FakeSerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "sim/analyser/AnalyserSim.h"
#include "sim/common/SimLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace analysertest {

using namespace tav;
using tav::sim::AnalyserModel;
using tav::sim::AnalyserSim;

template <class F>
inline bool spinUntil(F cond, int maxMs = 3000) {
    return tavtest::spinUntil(cond, maxMs);
}

inline void spinFor(int ms) {
    tavtest::spinFor(ms);
}

struct Event {
    TTVActions action;
    bool success;
    bool operator==(const Event&) const = default;
};

// A driver on a fake line with a simulated analyser at the other end. Ticks
// of 6 ms: the shortest wait (18 ticks) still outlasts a late answer on a
// loaded machine.
class AnalyserLine : public ::testing::Test {
protected:
    explicit AnalyserLine(double tickMs = 6.0) : timing_(tickMs) {}

    // The port must exist before the link and the link before the simulator. The driver comes last
    // and takes over the port.
    void SetUp() override {
        port = new FakeSerialPort;
        link = std::make_unique<sim::FakeLink>(*port);
        sim = std::make_unique<AnalyserSim>(*link);
        inst = std::make_unique<TTavorineInst>(nullptr, port);
        QObject::connect(inst.get(), &TTavorineInst::OnTVAction, [this](TTavorineInst*, TTVActions a, bool s) {
            actions.append({a, s});
        });
        QObject::connect(inst.get(), &TTavorineInst::OnTVError, [this](TTavorineInst*, TTVActions a, bool s) {
            errors.append({a, s});
        });
        QObject::connect(inst.get(), &TTavorineInst::OnSignalReady, [this](TTavorineInst*, float v) { signals_.append(v); });
    }
    // Resetting the driver also deletes the port, so tests must not touch the port afterwards.
    void TearDown() override {
        inst.reset();
        sim.reset();
        link.reset();
    }

    // Sets both ends alike without running the identification, which is why the driver's version
    // is written directly.
    void useModel(AnalyserModel m, TTavorineType t, int firmware = 70) {
        sim->setModel(m);
        sim->setFirmware(firmware);
        inst->SetTavorineType(t);
        inst->version = firmware;
    }
    // Lets queued bytes and handlers run.
    void settle(int ms = 20) { spinFor(ms); }
    QList<QByteArray> sent() const {
        QList<QByteArray> out;
        for (const QByteArray& w : port->writes())
            out.append(w);
        return out;
    }
    // Empties the logs but leaves the driver's state, pending timers and simulator settings as
    // they are.
    void clearLog() {
        port->clearWritten();
        sim->clearReceived();
        actions.clear();
        errors.clear();
        signals_.clear();
    }

    // Declared first, so the shortened ticks apply before the other members are built and until
    // they are gone.
    ScopedTiming timing_;
    ScriptedDialogs dialogs;
    FakeSerialPort* port = nullptr; // owned by inst
    std::unique_ptr<sim::FakeLink> link;
    std::unique_ptr<AnalyserSim> sim;
    std::unique_ptr<TTavorineInst> inst;
    QList<Event> actions, errors;
    QList<float> signals_;
};

} // namespace analysertest
