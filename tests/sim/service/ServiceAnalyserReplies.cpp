/*
 * Listens to the commands an AnalyserSim receives and sends extra replies through that same
 * simulator; other commands are ignored here.
 */
#include "sim/service/ServiceAnalyserReplies.h"

#include "sim/analyser/AnalyserSim.h"

namespace tav::sim {

namespace {
// Pads with zeros or keeps the last n digits: 0x46 in four gives "0046", 0x1FF in two gives "FF".
QByteArray hexN(int v, int n) { return QByteArray::number(v, 16).toUpper().rightJustified(n, '0').right(n); }
} // namespace

ServiceAnalyserReplies::ServiceAnalyserReplies(AnalyserSim& sim, QObject* parent) : QObject(parent), sim_(sim) {
    connect(&sim_, &AnalyserSim::commandReceived, this, &ServiceAnalyserReplies::onCommand);
}

void ServiceAnalyserReplies::setSilent(bool on) {
    silent_ = on;
    sim_.setSilent(on);
}

void ServiceAnalyserReplies::onCommand(const QByteArray& cmd) {
    if (silent_)
        return;
    if (cmd == "?D")
        sim_.sendRaw(",D" + hexN(gasAlarm_, 2) + '\r');
    else if (cmd == "?N")
        sim_.sendRaw(",N" + hexN(flameTemp_, 2) + '\r');
    else if (cmd == "?E01" && firmware_ > 0)
        sim_.sendRaw("," + hexN(firmware_, 4) + "?E01\r");
}

} // namespace tav::sim
