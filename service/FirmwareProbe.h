#pragma once
#include <QObject>
#include <QString>

// The firmware probe of the analysers and modules: "?E01" on the port at
// 2400 baud, 7 data bits, 2 stop bits; the answer is one reply line of the
// firmware number in four hexadecimal digits followed by the echo "?E01"
// (8 characters). Only a whole line counts, so a signal frame streamed in
// front of the answer is never read as the number.
namespace tav::svc {

class FirmwareProbe {
public:
    static constexpr int kTicks = 36;
    // " - Firmware: 70", or empty when nothing usable came; never raises.
    static QString Probe(int comNumber);
    // The text for one reply line, empty when the line is no firmware answer.
    static QString FirmwareText(const QString& line);
};

} // namespace tav::svc
