/*
 * Answers a module's commands with frames made of the current signal value and a short body, and
 * lets a test change the modem lines, send a break or make replies fail. A command passes from the
 * reader to handle, which records it, picks a body, wraps it with frame and then applies a queued
 * fault, if one matches. The registration at the end offers this simulator, the pump and the
 * dilutor as kinds, each with its own option loop.
 */
#include "sim/modules/ModuleSim.h"

#include "platform/serial/SerialTiming.h"
#include "sim/common/SimLink.h"
#include "sim/common/SimRegistry.h"
#include "sim/modules/DilutorSim.h"
#include "sim/modules/PumpSim.h"

#include <QTimer>

namespace tav::sim {

ModuleSim::ModuleSim(SimLink& link, QObject* parent) : QObject(parent), link_(link) {
    connect(&link_, &SimLink::received, this, &ModuleSim::onBytes);
}

void ModuleSim::failNext(Fault f, int count, const QByteArray& prefix) { faults_.add(f, count, prefix); }

// Dropping DSR drops DCD with it. Raising DSR keeps DCD as it stands, so after an off and on again
// DCD remains off.
void ModuleSim::setDsr(bool on) {
    ModemLines l = link_.lines();
    l.dsr = on;
    l.dcd = on ? l.dcd : false;
    link_.setLines(l);
}

void ModuleSim::setRing(bool on) {
    ModemLines l = link_.lines();
    l.ri = on;
    link_.setLines(l);
}

void ModuleSim::sendBreak() { link_.sendBreak(); }

// A signal value with its comma but no body and no CR: 0x0FA0 goes out as "0FA0,".
void ModuleSim::sendSignalFrame() { link_.send(QByteArray::number(signal_, 16).rightJustified(4, '0').toUpper() + ","); }

// Pads the signal to four hex digits, so the body starts at index 5: 0x0FA0 with "V70" gives
// "0FA0,V70" and CR. The garbling in handle relies on that position.
QByteArray ModuleSim::frame(const QByteArray& body) const {
    return QByteArray::number(signal_, 16).rightJustified(4, '0').toUpper() + "," + body + "\r";
}

void ModuleSim::onBytes(const QByteArray& bytes) { reader_.feed(bytes); }

void ModuleSim::handle(const QByteArray& cmd) {
    // Recorded ahead of every early return, so commands that get no answer are logged with their
    // time as well. The two lists grow together, and an index means the same command in both.
    commands_.append(cmd);
    times_.append(SerialTiming::nowMs());
    // The length test also protects the reads of the first two characters below.
    if (silent_ || cmd.size() < 2)
        return;
    QByteArray body;
    const char p = cmd.at(0), l = cmd.at(1);
    if (cmd == "!None")
        return;
    // Must come before the general case for four-character "!" commands, which echoes the command
    // without its "!" and would answer "Z00" here.
    if (cmd == "!Z00")
        body = "V70";
    else if (p == '!' && cmd.size() == 4)
        body = cmd.mid(1);
    else if (cmd == "?I")
        body = iReply_;
    else if (cmd == "?O")
        body = oReply_;
    else if ((p == '?' || p == '$') && cmd.size() == 2)
        body = QByteArray(1, l) + QByteArray::number(bytes_.value(l, 0), 16).rightJustified(2, '0').toUpper();
    // An unknown command is met with silence, and because it returns before the fault queue is
    // asked, it uses up no fault.
    if (body.isEmpty())
        return;
    QByteArray out = frame(body);
    if (const auto fault = faults_.take(cmd)) {
        switch (*fault) {
        case Fault::Silent:
        case Fault::Dropped:
            return;
        case Fault::Garbled:
            // Overwrites the first two characters of the body and leaves the signal and CR intact:
            // "0FA0,V70" becomes "0FA0,#Z0".
            out[5] = '#';
            out[6] = 'Z';
            break;
        case Fault::Late:
            // The timer is bound to this object, so a reply still waiting is dropped if the
            // simulator is destroyed first.
            QTimer::singleShot(int(SerialTiming::scaledMs(lateMs_)), this, [this, out] { link_.send(out); });
            return;
        }
    }
    link_.send(out);
}

void registerModuleSimKinds() {
    SimKind k;
    k.name = QStringLiteral("module");
    k.usage = QStringLiteral("--ident <I reply> --ocode <O reply>   identity (default IF0, O85)\n"
                             "--byte <letter><hex>                status byte of a letter (D00, A0C, ...)\n"
                             "--silent                            answer nothing");
    k.create = [](SimLink& link, const QStringList& opts, QString* error) -> QObject* {
        auto* sim = new ModuleSim(link, &link);
        for (int i = 0; i < opts.size(); ++i) {
            const QString& o = opts[i];
            const bool hasArg = i + 1 < opts.size();
            if (o == "--silent") {
                sim->setSilent(true);
            } else if (o == "--ident" && hasArg) {
                sim->setIdentity(opts[++i].toLatin1(), "O85");
            } else if (o == "--ocode" && hasArg) {
                sim->setIdentity("IF0", opts[++i].toLatin1());
            } else if (o == "--byte" && hasArg && opts[i + 1].size() == 3) {
                // "A0C" splits into the letter A and hex 0C, which is 12. An argument of another
                // length never gets here and is reported as a bad option.
                bool ok = false;
                const QString a = opts[++i];
                const int b = a.mid(1).toInt(&ok, 16);
                if (!ok) {
                    *error = "bad --byte " + a;
                    delete sim;
                    return nullptr;
                }
                sim->setByte(a.at(0).toLatin1(), b);
            } else {
                *error = "bad option: " + o;
                delete sim;
                return nullptr;
            }
        }
        return sim;
    };
    SimRegistry::add(k);

    SimKind p;
    p.name = QStringLiteral("pump");
    p.usage = QStringLiteral("--pressure <psi>   pressure read by \"PR\" (default 1234)\n"
                             "--fault            \"RF\" reads a fault");
    // An option that needs a value but stands last fails its test and falls through to the error
    // branch, where the half-configured simulator is deleted before null is returned.
    p.create = [](SimLink& link, const QStringList& opts, QString* error) -> QObject* {
        auto* sim = new PumpSim(link, &link);
        for (int i = 0; i < opts.size(); ++i) {
            if (opts[i] == "--fault") {
                sim->setFault(true);
            } else if (opts[i] == "--pressure" && i + 1 < opts.size()) {
                sim->setPressure(opts[++i].toInt());
            } else {
                *error = "bad option: " + opts[i];
                delete sim;
                return nullptr;
            }
        }
        return sim;
    };
    SimRegistry::add(p);

    SimKind d;
    d.name = QStringLiteral("dilutor");
    d.usage = QStringLiteral("--busy <ms>   how long a move keeps it busy (default 200)");
    d.create = [](SimLink& link, const QStringList& opts, QString* error) -> QObject* {
        auto* sim = new DilutorSim(link, &link);
        for (int i = 0; i < opts.size(); ++i) {
            if (opts[i] == "--busy" && i + 1 < opts.size()) {
                // The time passes through SerialTiming::scaledMs when a move starts, so the real
                // wait follows the time scale. With 0 even the reply to the move itself reads
                // idle.
                sim->setBusyMs(opts[++i].toInt());
            } else {
                *error = "bad option: " + opts[i];
                delete sim;
                return nullptr;
            }
        }
        return sim;
    };
    SimRegistry::add(d);
}

} // namespace tav::sim
