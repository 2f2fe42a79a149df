/*
 * Asks the module on a COM port for its firmware number and turns the answer into caption text.
 * Probe sends the query and lets ProbeLine pick the echoed line out of the received characters;
 * FirmwareText then checks that line and converts it. A port that does not open, a missing answer
 * and an exception all end in an empty string.
 */
#include "service/FirmwareProbe.h"

#include "platform/Win1252.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/SerialWait.h"

#include <memory>

namespace tav::svc {

namespace {
// Completes on a CR that ends a line ending in "E01"; keeps that line.
class ProbeLine : public ReplyMatcher {
public:
    int feed(char c) override {
        if (c == '\r') {
            const QString done = line_;
            line_.clear();
            if (done.endsWith(QLatin1String("E01"))) {
                matched = done;
                return 1;
            }
            return 0;
        }
        // Text before a comma is dropped, so when comma-separated values run into the answer, what
        // follows the last comma is kept.
        if (c == ',') {
            line_.clear();
            return 0;
        }
        line_ += fromWin1252(QByteArray(1, c));
        // Input without a CR cannot grow the buffer: the newest 64 characters stay, which is where
        // the echo would be.
        if (line_.size() > 64)
            line_.remove(0, line_.size() - 64);
        return 0;
    }
    QString matched;

private:
    QString line_;
};
} // namespace

QString FirmwareProbe::FirmwareText(const QString& line) {
    if (line.size() != 8 || !line.endsWith(QLatin1String("E01")) || line.contains(u','))
        return {};
    bool ok = false;
    const int n = line.left(4).toInt(&ok, 16);
    // toInt accepts a sign or leading blanks, so these are refused separately. "0046?E01" passes
    // and gives 70.
    if (!ok || line.left(4).contains(u'-') || line.left(4).contains(u'+') || line.left(4).contains(u' '))
        return {};
    return QStringLiteral(" - Firmware: ") + QString::number(n);
}

QString FirmwareProbe::Probe(int comNumber) {
    try {
        std::unique_ptr<SerialPort> port(ComPorts::create(nullptr));
        port->setComNumber(comNumber);
        port->setSettings({.baudRate = 2400, .dataBits = 7, .parity = Parity::None, .stopBits = 2});
        if (!port->open())
            return {};
        port->flushInput();
        port->write(QByteArrayLiteral("?E01\r"));
        ProbeLine m;
        QString fw;
        if (waitForReply(*port, m, kTicks) == 1)
            fw = FirmwareText(m.matched);
        port->close();
        return fw;
    } catch (...) {
        return {};
    }
}

} // namespace tav::svc
