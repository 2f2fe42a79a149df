/*
 * Builds a new simulator kind on top of the registered "analyser" kind, taking its own two options
 * out of the list and passing the rest to the base create function.
 */
#include "sim/analyser/AnalyserSim.h"
#include "sim/common/SimLink.h"
#include "sim/common/SimRegistry.h"
#include "sim/service/ServiceAnalyserReplies.h"

namespace tav::sim {

// "service-analyser": the analyser kind plus the replies only the service
// program asks for (gas alarm, flame temperature, firmware probe).
void registerServiceAnalyserSimKind() {
    // The base kind must be registered before this runs; otherwise nothing is added.
    const SimKind* base = SimRegistry::find(QStringLiteral("analyser"));
    if (!base)
        return;
    SimKind k;
    k.name = QStringLiteral("service-analyser");
    k.usage = base->usage + QStringLiteral("\n"
                                           "--gas-alarm <hex>                                  \"?D\" reply byte (default 00)\n"
                                           "--fw-number <hex>                                  firmware probe number (default 0046, 0: none)");
    auto create = base->create;
    k.create = [create](SimLink& link, const QStringList& opts, QString* error) -> QObject* {
        QStringList rest;
        int gas = 0, fw = 0x46;
        for (int i = 0; i < opts.size(); ++i) {
            bool ok = true;
            // An option without a value goes on to the base kind, which decides about it. Values
            // are hex: "46" is 70.
            if ((opts[i] == "--gas-alarm" || opts[i] == "--fw-number") && i + 1 < opts.size()) {
                const int v = opts[i + 1].toInt(&ok, 16);
                if (!ok) {
                    *error = QStringLiteral("bad option: %1 %2").arg(opts[i], opts[i + 1]);
                    return nullptr;
                }
                (opts[i] == "--gas-alarm" ? gas : fw) = v;
                ++i;
            } else {
                rest << opts[i];
            }
        }
        QObject* obj = create(link, rest, error);
        auto* sim = qobject_cast<AnalyserSim*>(obj);
        // A null from a failed creation is passed on with the base kind's error text.
        if (!sim)
            return obj;
        // The simulator is the parent, so the replies object is deleted with it.
        auto* extras = new ServiceAnalyserReplies(*sim, sim);
        extras->setGasAlarmByte(gas);
        extras->setFirmwareNumber(fw);
        return sim;
    };
    SimRegistry::add(k);
}

} // namespace tav::sim
