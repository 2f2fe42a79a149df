/*
 * Gives every test a simulated serial world in place of real ports. When the program asks the port
 * factory for a port, the factory lambda builds a fake one, wires a simulated analyser to it and
 * records both at the same index in two lists. The simulator's settings are copied from the
 * fixture's fields at that moment, so a test must set them before the program opens an instrument.
 * Destroying a port drops its pair from both lists.
 */
#pragma once
#include "common/Spin.h"
#include "platform/ScriptedDialogs.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/FakeSerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "sim/analyser/AnalyserSim.h"
#include "sim/common/SimLink.h"
#include "sim/service/ServiceAnalyserReplies.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace servicetest {

using namespace tav;

template <class F>
inline bool spinUntil(F cond, int maxMs = 5000) {
    return tavtest::spinUntil(cond, maxMs);
}

inline void spinFor(int ms) {
    tavtest::spinFor(ms);
}

// One simulated analyser (with the service program's extra replies) on a fake line.
struct AnalyserOnLine {
    // Members are built in declaration order, and each one needs the one before it: the link wraps
    // the port, the simulator answers on the link, and the extra replies attach to the simulator.
    explicit AnalyserOnLine(FakeSerialPort& port) : link(port), sim(link), extras(sim) {}
    sim::FakeLink link;
    sim::AnalyserSim sim;
    sim::ServiceAnalyserReplies extras;
};

// Every port the program creates is a fake one with a simulated analyser of
// the configured model at the far end; time runs on 4 ms ticks.
class ServiceLine : public ::testing::Test {
protected:
    ServiceLine()
        : timing_(4.0), factory_([this](QObject* parent) {
              auto* p = new FakeSerialPort(parent);
              p->setOpenError(openError);
              ports.append(p);
              auto dev = std::make_shared<AnalyserOnLine>(*p);
              dev->sim.setModel(model);
              dev->sim.setFirmware(firmware);
              dev->extras.setSilent(silent);
              dev->extras.setFirmwareNumber(fwNumber);
              devices.append(dev);
              // The hook runs after the defaults are applied, so it can override them or connect
              // to the simulator before any byte is sent.
              if (onDevice)
                  onDevice(*dev);
              // The lambda holds this, so ports have to be destroyed while the fixture is still
              // alive.
              QObject::connect(p, &QObject::destroyed, [this, p] {
                  for (qsizetype i = 0; i < ports.size(); ++i)
                      if (ports[i] == p) {
                          ports.removeAt(i);
                          devices.removeAt(i);
                          return;
                      }
              });
              return static_cast<SerialPort*>(p);
          }) {}

    // Commands the last created device heard.
    QList<QByteArray> heard(int device = -1) const {
        if (devices.isEmpty())
            return {};
        // A negative index means the newest device that is still alive, not the newest ever made,
        // because a destroyed port takes its entry with it.
        return devices.value(device < 0 ? devices.size() - 1 : device)->sim.commands();
    }
    sim::AnalyserSim& lastSim() { return devices.last()->sim; }
    FakeSerialPort* lastPort() { return ports.last(); }

    // Saves a grab of w under the build folder for looking at.
    static QString saveShot(QWidget* w, const QString& name) {
        const QString dir = QDir::current().absoluteFilePath(QStringLiteral("service-shots"));
        QDir().mkpath(dir);
        const QString path = dir + u'/' + name + QStringLiteral(".png");
        w->grab().save(path);
        return path;
    }

    sim::AnalyserModel model = sim::AnalyserModel::Ostrel;
    int firmware = 70;
    int fwNumber = 0x46;
    bool silent = false;
    QString openError;
    std::function<void(AnalyserOnLine&)> onDevice;
    ScopedTiming timing_;
    ScriptedDialogs dialogs;
    ScopedPortFactory factory_;
    QList<FakeSerialPort*> ports;
    QList<std::shared_ptr<AnalyserOnLine>> devices;
};

} // namespace servicetest
