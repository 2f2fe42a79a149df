/*
 * Keeps the simulator kinds in one process-wide list, which registerAllSimKinds must fill before a
 * lookup by name can succeed.
 */
#include "sim/common/SimRegistry.h"
#include "sim/modules/ModuleSim.h"
#include "sim/sampler/SamplerSimKind.h"

#include <QList>

namespace tav::sim {

namespace {
QList<SimKind>& registry() {
    static QList<SimKind> kinds;
    return kinds;
}
} // namespace

void SimRegistry::add(const SimKind& kind) {
    for (SimKind& k : registry())
        if (k.name == kind.name) {
            // Registering a name again replaces the kind in its old place, so the listing order
            // stays.
            k = kind;
            return;
        }
    registry().append(kind);
}

// The pointer leads into the list itself, so a later add may invalidate it.
const SimKind* SimRegistry::find(const QString& name) {
    for (const SimKind& k : registry())
        if (k.name.compare(name, Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

QList<SimKind> SimRegistry::kinds() { return registry(); }

void registerAllSimKinds() {
    registerAnalyserSimKind();
    registerSamplerSimKinds();
    registerServiceAnalyserSimKind();
    registerModuleSimKinds();
}

} // namespace tav::sim
