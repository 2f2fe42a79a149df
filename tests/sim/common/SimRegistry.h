#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// The simulator kinds that devsim can serve, chosen by name on its command
// line ("devsim analyser --model brandolin"). Each kind registers a factory
// that builds its simulator on a link from its own options; registerAllSimKinds
// lists the kinds (a new dialect adds one line there).
namespace tav::sim {

class SimLink;

struct SimKind {
    QString name;
    QString usage; // one line per option
    // Builds the simulator on link (parented to it); null and *error on bad options.
    std::function<QObject*(SimLink& link, const QStringList& options, QString* error)> create;
};

class SimRegistry {
public:
    static void add(const SimKind& kind);
    static const SimKind* find(const QString& name);
    static QList<SimKind> kinds();
};

void registerAllSimKinds();
// The analyser's kind ("analyser").
void registerAnalyserSimKind();
// The analyser with the service program's extra replies ("service-analyser").
void registerServiceAnalyserSimKind();

} // namespace tav::sim
