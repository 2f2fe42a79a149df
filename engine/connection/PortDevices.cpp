/*
 * Probes a fixed range of port numbers in the settings and registers the device paths found.
 */
#include "engine/connection/PortDevices.h"

#include "platform/IniFile.h"
#include "platform/serial/ComPorts.h"

namespace tav {

int ApplyPortDevices(const IniFile& ini) {
    int n = 0;
    for (int com = 1; com <= 50; ++com) {
        const QString path = ini.ReadString(QStringLiteral("Ports"), QStringLiteral("COM%1").arg(com), QString());
        // A missing or blank key leaves that port's device unchanged and uncounted.
        if (path.isEmpty())
            continue;
        ComPorts::setDevice(com, path);
        ++n;
    }
    return n;
}

} // namespace tav
