/*
 * Registers two kinds of simulator, each with a name, a usage text and a create function that
 * turns a list of options into a simulator on the given link. The sampler kind first picks the
 * class from the model, then sets defaults, then walks the options left to right; the pump kind
 * goes straight to the walk. Options that a kind does not handle itself go to applyCommon, which
 * also moves the caller's index past the value it used. A bad option ends creation: the simulator
 * is deleted, the error text is filled in and null is returned.
 */
#include "sim/sampler/SamplerSimKind.h"

#include "sim/common/SimLink.h"
#include "sim/common/SimRegistry.h"
#include "sim/sampler/SamplerSim.h"

#include <QSaveFile>

namespace tav::sim {

namespace {

// Options shared by both kinds; false on a bad one.
bool applyCommon(SamplerSimBase& sim, const QString& o, const QString& v, int& i, bool& ok) {
    // The return value tells whether the option is known here, and ok whether its value was good,
    // so a known option with a bad value still returns true.
    if (o == "--move-ticks") {
        // An empty value, as when the option stands last in the list, fails the conversion. The
        // setter runs even then, which does not matter because the caller deletes the simulator
        // when ok is false.
        const int t = v.toInt(&ok);
        ok = ok && t >= 0;
        sim.setMoveTicks(t);
        ++i;
        return true;
    }
    if (o == "--fail") { // --fail <command prefix>: answer it with the error
        sim.setFault(v, Fault::Error);
        // An empty prefix is refused, which also catches the option given last without a value.
        ok = !v.isEmpty();
        ++i;
        return true;
    }
    if (o == "--silent") {
        sim.setFault(v, Fault::Silent);
        ok = !v.isEmpty();
        ++i;
        return true;
    }
    return false;
}

} // namespace

void registerSamplerSimKinds() {
    SimKind sampler;
    sampler.name = QStringLiteral("sampler");
    sampler.usage = QStringLiteral(
        "--model 46110|46220|46330|cetac|46440|46450|46460   dialect (default 46440)\n"
        "--move-ticks <n>                                    mechanics time in 55 ms ticks (default 18)\n"
        "--no-dilutor                                        no dilutor or syringe fitted\n"
        "--quick-syringe                                     syringe strokes take the mechanics time only (else\n"
        "                                                    10 steps a second per unit of speed, as a syringe)\n"
        "--strong <move>=<factor>                            46.44x: the sample where the move (\"move_xy(50,116)\",\n"
        "                                                    \"move_sample(1,4)\") takes the arm reads factor times\n"
        "                                                    an ordinary sample; dilutions into pots mix it down\n"
        "--strength-file <path>                              46.44x: writes there what the liquid under the probe\n"
        "                                                    reads (for the analyser's --strength-file)\n"
        "--fail <prefix> / --silent <prefix>                 answer commands so beginning with the error / not at all");
    sampler.create = [](SimLink& link, const QStringList& opts, QString* error) -> QObject* {
        QString model = QStringLiteral("46440");
        // The model is read ahead of the loop because it decides which class to create. The first
        // of several --model options counts, and one without a value leaves the default.
        const int m = opts.indexOf(QStringLiteral("--model"));
        if (m >= 0 && m + 1 < opts.size())
            model = opts[m + 1].toLower();
        SamplerSimBase* sim = nullptr;
        CetacSim* cetac = nullptr;
        CallSamplerSim* call = nullptr;
        if (model == "46110" || model == "46220") {
            // One class serves both models; the flag is true for 46220.
            sim = new SingleLetterSim(link, model == "46220", &link);
        } else if (model == "46330") {
            sim = new StepperSim(link, &link);
        } else if (model == "cetac") {
            sim = cetac = new CetacSim(link, &link);
        } else if (model == "46440" || model == "46450" || model == "46460") {
            // The constructor takes the number without its first two digits: "46440" gives 440.
            sim = call = new CallSamplerSim(link, model.mid(2).toInt(), &link);
        } else {
            *error = QStringLiteral("unknown model: %1").arg(model);
            return nullptr;
        }
        // Defaults go in before the option loop so that a given option overrides them. 18 ticks of
        // 55 ms are 990 ms.
        sim->setMoveTicks(18);
        if (call)
            call->setSyringePace(true);
        for (int i = 0; i < opts.size(); ++i) {
            const QString& o = opts[i];
            // The next item is only looked at here; a branch that uses it as a value must step i
            // over it, or it would be read as an option of its own.
            const QString v = i + 1 < opts.size() ? opts[i + 1] : QString();
            bool ok = true;
            if (o == "--model") {
                ++i;
            } else if (o == "--quick-syringe") {
                // Accepted without effect on the other models, unlike --strong and
                // --strength-file, which fall through to applyCommon there and are refused.
                if (call)
                    call->setSyringePace(false);
            } else if (o == "--strong" && call) {
                // In "move_xy(50,116)=2.5" the sign is at 15, so the move is the first 15
                // characters and the factor is 2.5. A missing sign or an empty move name is bad.
                const qsizetype eq = v.indexOf(u'=');
                const double f = eq > 0 ? v.mid(eq + 1).toDouble(&ok) : 0;
                ok = ok && eq > 0 && f >= 0 && f <= 1000;
                call->setStrength(v.left(eq).toLatin1(), f);
                ++i;
            } else if (o == "--strength-file" && call && !v.isEmpty()) {
                // Written whole under a fresh name and renamed: the analyser never reads half of it.
                call->onStrength([v](double f) {
                    // The path is captured by copy since v ends with this turn of the loop. If the
                    // file cannot be opened, the earlier one stays as it was.
                    QSaveFile file(v);
                    if (file.open(QIODevice::WriteOnly)) {
                        file.write(QByteArray::number(f, 'g', 10) + '\n');
                        file.commit();
                    }
                });
                ++i;
            } else if (o == "--no-dilutor") {
                if (cetac)
                    cetac->setDilutorFitted(false);
                if (call)
                    call->setSyringeFitted(false);
            } else if (!applyCommon(*sim, o, v, i, ok)) {
                ok = false;
            }
            if (!ok) {
                *error = QStringLiteral("bad option: %1 %2").arg(o, v);
                delete sim;
                return nullptr;
            }
        }
        return sim;
    };
    SimRegistry::add(sampler);

    SimKind pump;
    pump.name = QStringLiteral("syringe-pump");
    pump.usage = QStringLiteral(
        "--busy <n>                                          status answers \"busy\" n times after each stroke\n"
        "--move-ticks <n>, --fail <prefix>, --silent <prefix> as for sampler");
    // No default for the move ticks is set here, so the simulator's own stands unless the option
    // is given.
    pump.create = [](SimLink& link, const QStringList& opts, QString* error) -> QObject* {
        auto* sim = new SyringePumpSim(link, &link);
        for (int i = 0; i < opts.size(); ++i) {
            const QString& o = opts[i];
            const QString v = i + 1 < opts.size() ? opts[i + 1] : QString();
            bool ok = true;
            if (o == "--busy") {
                const int n = v.toInt(&ok);
                // Zero is allowed; a negative, missing or non-numeric count is refused.
                ok = ok && n >= 0;
                sim->setBusyPolls(n);
                ++i;
            } else if (!applyCommon(*sim, o, v, i, ok)) {
                ok = false;
            }
            if (!ok) {
                *error = QStringLiteral("bad option: %1 %2").arg(o, v);
                delete sim;
                return nullptr;
            }
        }
        return sim;
    };
    SimRegistry::add(pump);
}

} // namespace tav::sim
