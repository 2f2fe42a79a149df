/*
 * Turns volumes in ml into syringe step counts, and step counts into waiting times, a stored CETAC
 * program or a list of strokes. The size text is looked up first, because its steps per ml feed
 * the volume conversion, whose counts the fit check and the pass planner take. The functions keep
 * no state and send nothing; input they cannot use comes back as zero, false, an empty list, a
 * refusal text or a fault.
 */
#include "instruments/sampler/DilutorMath.h"

#include "platform/MathUtil.h"

#include <algorithm>
#include <cmath>

namespace tav {

SyringeInfo SyringeOf(const QString& sizeText) {
    struct Row {
        const char* text;
        int value;
        bool micro;
        const char* size;
    };
    // In each row size times value makes one full stroke: 250 µl × 40 and 2.5 ml × 4000 are both
    // 10000 steps. The text must match exactly, blank and micro sign (U+00B5) included.
    static const Row rows[] = {
        {"50 \u00B5l", 200, true, "50"},     {"100 \u00B5l", 100, true, "100"}, {"250 \u00B5l", 40, true, "250"},
        {"500 \u00B5l", 20, true, "500"},    {"1 ml", 10000, false, "1000"},     {"2.5 ml", 4000, false, "2500"},
        {"5 ml", 2000, false, "5000"},       {"10 ml", 1000, false, "10000"},    {"25 ml", 400, false, "25000"},
        {"50 ml", 200, false, "50000"},
    };
    for (const Row& r : rows)
        if (sizeText == QString::fromUtf8(r.text))
            return SyringeInfo{true, r.value, r.micro, QString::fromLatin1(r.size)};
    return {};
}

int64_t VolumeToSteps(double ml, int64_t stepsPerMl) {
    const double steps = ml * double(stepsPerMl);
    // Keeps the product well inside int64_t before it is rounded.
    if (!std::isfinite(steps) || std::fabs(steps) > 1e15)
        return 0;
    return Rnd(steps);
}

int SyringeMoveTicks(int64_t steps, int speed) {
    if (speed <= 0 || steps < 0)
        return 0;
    // ticks = steps / (10 × speed) s / 55 ms, then a quarter more and 36 ticks.
    const double stroke = double(steps) / (double(kStepsPerSecondPerSpeed) * speed) * 1000.0 / 55.0;
    // 10000 steps at speed 50 take 20 s, or 363.6 ticks: 455 with the quarter more, 491 in all.
    // 100 steps give only 41, which the floor raises to 72.
    const double t = std::ceil(stroke * 1.25) + 36;
    if (!std::isfinite(t) || t > 1e9)
        return 0;
    return std::max(kStrokeFloorTicks, int(t));
}

bool ParseCount(const QString& text, int64_t max, int64_t& value) {
    // Eighteen digits always fit int64_t, so the loop cannot overflow before max is tested.
    // Leading zeros count towards the length.
    if (text.isEmpty() || text.size() > 18)
        return false;
    int64_t v = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c.unicode() - u'0');
    }
    if (v > max)
        return false;
    value = v;
    return true;
}

CetacProgram CetacDilutionProgram(const QString& fileNum, double sampleMl, double totalMl, int trayCount) {
    CetacProgram p;
    // 3000 steps stand for 5000 µl, so 0.5 ml gives 300 steps, and 340 with the air gap.
    const double s = sampleMl * 1000 * 3000 / 5000 + kCetacAirGap;
    const double d = (totalMl - sampleMl) * 1000 * 3000 / 5000;
    if (!std::isfinite(s) || !std::isfinite(d) || sampleMl < 0) {
        p.refusal = QStringLiteral("volume is not a number");
        return p;
    }
    p.sampleSteps = Rnd(s);
    p.diluentSteps = Rnd(d);
    if (p.sampleSteps > kCetacStroke) {
        p.refusal = QStringLiteral("sample does not fit the syringe");
        return p;
    }
    if (p.diluentSteps < 0 || d > 1e9) {
        p.refusal = QStringLiteral("total volume below the sample volume");
        return p;
    }
    auto& L = p.lines;
    L << "LOAD-" + fileNum + "\r" << "RINSE\r" << "UP\r" << "PMP ON\r" << "\\SETZ=1\r" << "PRBB\r" << "\\RINSE\r"
      << "PAUSE=2\r" << "\\UP\r" << "PMP OFF\r" << "RET\r" << "\\DOWN=140\r"
      << "\\\\/1S20IA" + QString::number(p.sampleSteps) + "R\r" << "PAUSE=12\r" << "\\UP\r"
      << "TRAY=" + QString::number(trayCount) + "\r" << "NEXT\r" << "\\DOWN=130\r" << "\\\\/1A0R\r" << "PAUSE=10\r"
      << "\\\\/1S10R\r";
    // Diluent beyond one stroke is split: 7000 steps become portions of 3000, 3000 and 1000; none
    // at all adds no lines.
    for (int64_t left = p.diluentSteps; left > 0; left -= kCetacStroke) {
        const int64_t portion = left > kCetacStroke ? kCetacStroke : left;
        L << "\\\\/1OA" + QString::number(portion) + "R\r" << "PAUSE=6\r" << "\\\\/1IA0R\r" << "PAUSE=6\r";
    }
    L << "\\UP\r" << "\\\\/1IA2700R\r" << "PAUSE=6\r" << "\\DOWN=140\r" << "\\\\/1IA0R\r" << "PAUSE=6\r" << "\\SETZ-1\r"
      << "\\UP\r" << "\\\\/1IA40R\r" << "PRBA\r" << "RESTR\r" << "\\SETZ-1\r" << "END\r";
    p.ok = true;
    return p;
}

QList<DilutionPass> DilutionPasses(bool withSample, int64_t diluentSteps, int64_t extraSteps) {
    QList<DilutionPass> passes;
    // A flush of a full stroke would add back all that a pass takes off, and the loop below would
    // never end.
    if (diluentSteps < 0 || extraSteps < 0 || extraSteps >= kFullStroke)
        return passes;
    if (withSample)
        passes.append(DilutionPass{true, 5000, 5000, 0});
    // Without a sample the first diluent pass always runs; after the rinse
    // pass only while diluent remains.
    int64_t n = diluentSteps;
    bool first = !withSample;
    while (first || n > 0) {
        first = false;
        // Every pass flushes anew, so the flush is added each time. With 25000 diluent and 400
        // extra steps the pot gets 9600, 9600 and 5800, together 25000.
        n += extraSteps;
        const int64_t portion = n > kFullStroke ? kFullStroke : n;
        passes.append(DilutionPass{false, portion, extraSteps, portion - extraSteps});
        n -= kFullStroke;
    }
    return passes;
}

SyringeDilutionFault SyringeDilutionFit(bool syringeKnown, bool withSample, int64_t sampleSteps, int64_t diluentSteps,
                                        int64_t extraSteps) {
    // Tested first, since without steps per ml the counts below mean nothing.
    if (!syringeKnown)
        return SyringeDilutionFault::UnknownSyringe;
    if (sampleSteps > kFullStroke)
        return SyringeDilutionFault::SampleBeyondStroke;
    if (withSample && sampleSteps < 1)
        return SyringeDilutionFault::SampleTooSmall;
    if (extraSteps < 0 || extraSteps >= kFullStroke)
        return SyringeDilutionFault::FlushFillsStroke;
    if (diluentSteps < 0)
        return SyringeDilutionFault::TotalBelowSample;
    return SyringeDilutionFault::None;
}

} // namespace tav
