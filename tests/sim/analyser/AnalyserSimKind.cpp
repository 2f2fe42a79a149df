/*
 * Turns the option words of the "analyser" kind into setter calls on a new AnalyserSim. The
 * factory walks the list once, takes the word after an option as its value, and gives up at the
 * first option it cannot accept. Settings are applied as they are met, except the frame period,
 * which waits until the whole list has been accepted.
 */
#include "sim/analyser/AnalyserSim.h"
#include "sim/common/SimLink.h"
#include "sim/common/SimRegistry.h"

#include <QFile>
#include <QMap>

namespace tav::sim {

void registerAnalyserSimKind() {
    SimKind k;
    k.name = QStringLiteral("analyser");
    k.usage = QStringLiteral(
        "--model aa|brandolin|corvath|ostrel|kd|kdo|aav3   identification (default ostrel)\n"
        "--firmware 68|70|0                                version reply (0: none)\n"
        "--signal <hex>                                    raw frame value (default 0FA0)\n"
        "--sample-signal <hex>                             raw frame value while the sample valve is open\n"
        "--period <ms>                                     frame period after a reset (default 250)\n"
        "--bubble                                          a bubble board is fitted\n"
        "--strength-file <path>                            the sample signal above the baseline times the number\n"
        "                                                  there (a 46.44x sampler's --strength-file); none: 1");
    k.create = [](SimLink& link, const QStringList& opts, QString* error) -> QObject* {
        static const QMap<QString, AnalyserModel> models = {
            {"aa", AnalyserModel::AtomicAbsorption}, {"brandolin", AnalyserModel::Brandolin},
            {"corvath", AnalyserModel::Corvath},     {"ostrel", AnalyserModel::Ostrel},
            {"kd", AnalyserModel::KD},               {"kdo", AnalyserModel::KDbyO},
            {"aav3", AnalyserModel::AA_V3},
        };
        auto* sim = new AnalyserSim(link, &link);
        int period = 250;
        for (int i = 0; i < opts.size(); ++i) {
            const QString& o = opts[i];
            // An option at the end of the list gets an empty value, which the number parsers
            // refuse; --bubble takes no value and so does not step over one.
            const QString v = i + 1 < opts.size() ? opts[i + 1] : QString();
            bool ok = true;
            // An unknown model fails this test, matches no later branch and ends as a bad option.
            if (o == "--model" && models.contains(v.toLower())) {
                sim->setModel(models.value(v.toLower()));
                ++i;
            } else if (o == "--firmware") {
                const int f = v.toInt(&ok);
                ok = ok && (f == 0 || f == 68 || f == 70);
                sim->setFirmware(f);
                ++i;
            } else if (o == "--signal") {
                const uint s = v.toUInt(&ok, 16);
                // "10000" parses as 65536 and is refused here; without the limit the cast would
                // wrap it to 0.
                ok = ok && s <= 0xFFFF;
                sim->setSignalRaw(quint16(s));
                ++i;
            } else if (o == "--sample-signal") {
                const uint s = v.toUInt(&ok, 16);
                ok = ok && s <= 0xFFFF;
                sim->setSampleSignalRaw(quint16(s));
                ++i;
            } else if (o == "--period") {
                period = v.toInt(&ok);
                ok = ok && period > 0;
                ++i;
            } else if (o == "--strength-file" && !v.isEmpty()) {
                // The closure keeps its own copy of the path and reads the file anew at each call,
                // so a number changed while the simulator runs is picked up. A file that cannot be
                // opened, or text that is no number, counts as 1.
                sim->setSampleStrength([v] {
                    QFile f(v);
                    if (!f.open(QIODevice::ReadOnly))
                        return 1.0;
                    bool read = false;
                    const double d = f.read(64).trimmed().toDouble(&read);
                    return read ? d : 1.0;
                });
                ++i;
            } else if (o == "--bubble") {
                sim->setBubbleBoard(true);
            } else {
                ok = false;
            }
            if (!ok) {
                *error = QStringLiteral("bad option: %1 %2").arg(o, v);
                // The link is the parent, so a refused simulator left alone would live on until
                // the link goes.
                delete sim;
                return nullptr;
            }
        }
        // Outside the loop, so that the default of 250 is set too when no --period is given.
        sim->setStreamAfterReset(period);
        return sim;
    };
    SimRegistry::add(k);
}

} // namespace tav::sim
