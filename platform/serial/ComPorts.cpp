/*
 * Resolves COM numbers to device paths and creates ports, with the overrides and the factory kept
 * as process-wide state that is built on first use.
 */
#include "platform/serial/ComPorts.h"

#include "platform/serial/QtSerialPort.h"

#include <QHash>

namespace tav {

namespace {
QHash<int, QString>& overrides() {
    static QHash<int, QString> map;
    return map;
}
ComPorts::Factory& factory() {
    static ComPorts::Factory f;
    return f;
}
} // namespace

QString ComPorts::defaultDeviceFor(int com) {
    // COM 1 gives /dev/ttyS0, and so do zero and negative numbers, so the suffix is never
    // negative.
    return QStringLiteral("/dev/ttyS%1").arg(com > 0 ? com - 1 : 0);
}

QString ComPorts::deviceFor(int com) {
    const auto it = overrides().constFind(com);
    if (it != overrides().constEnd())
        return *it;
    const QByteArray env = qgetenv(QStringLiteral("TAV_COM%1").arg(com).toLatin1().constData());
    // A variable set to an empty string counts as unset and falls through to the default.
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return defaultDeviceFor(com);
}

void ComPorts::setDevice(int com, const QString& path) {
    if (path.isEmpty())
        overrides().remove(com);
    else
        overrides().insert(com, path);
}

void ComPorts::clearDevices() { overrides().clear(); }

SerialPort* ComPorts::create(QObject* parent) {
    if (factory())
        return factory()(parent);
    return new QtSerialPort(parent);
}

void ComPorts::setFactory(Factory f) { factory() = std::move(f); }

} // namespace tav
