#pragma once
#include <QObject>
#include <QString>

#include <functional>

// COM numbers to device paths, and the factory that drivers create their ports with.
//
// COM n is /dev/ttyS(n-1) unless overridden, first by setDevice (the program's
// settings or a test), then by the environment variable TAV_COM<n> (devsim and
// hand tests: TAV_COM1=/dev/pts/7).
namespace tav {

class SerialPort;

class ComPorts {
public:
    static QString deviceFor(int com);
    static QString defaultDeviceFor(int com);
    // An empty path removes the override.
    static void setDevice(int com, const QString& path);
    static void clearDevices();

    // Drivers get their port here: a QtSerialPort unless a factory was set
    // (tests hand out FakeSerialPorts wired to simulators). The port is owned by parent.
    using Factory = std::function<SerialPort*(QObject* parent)>;
    static SerialPort* create(QObject* parent);
    // An empty factory restores the default.
    static void setFactory(Factory factory);
};

// Installs a port factory for the lifetime of a test scope.
class ScopedPortFactory {
public:
    explicit ScopedPortFactory(ComPorts::Factory f) { ComPorts::setFactory(std::move(f)); }
    ~ScopedPortFactory() { ComPorts::setFactory({}); }
    ScopedPortFactory(const ScopedPortFactory&) = delete;
    ScopedPortFactory& operator=(const ScopedPortFactory&) = delete;
};

} // namespace tav
