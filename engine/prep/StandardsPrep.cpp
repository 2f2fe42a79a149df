/*
 * Turns the rows of a standards table into dilution volumes, refusal messages and preparation
 * steps. StandardVolume is the one source of volumes: CalculateVolumes writes its results into the
 * rows as text, and StandardSteps calls it again from the concentration, so a stale volume text in
 * a row never reaches a step. These row walks end at the first row without a position, and no
 * state is kept between calls. StandardSteps checks neither settings nor positions, so
 * CheckVolumeSettings and CheckStandards have to pass first.
 */
#include "engine/prep/StandardsPrep.h"

#include <QMap>

#include "platform/NumText.h"

#include <QSet>

#include <cmath>

namespace tav {

namespace {

const QString kError = QStringLiteral("Error");

bool StepOf5(int v, int lo, int hi) { return v >= lo && v <= hi && v % 5 == 0; }

// The number of a concentration text; blanks read as 0.
bool ConcValue(const QString& text, float& c) {
    if (IsBlankStandard(text)) {
        c = 0;
        return true;
    }
    double d = 0;
    if (!TryStrToFloat(text, d) || !std::isfinite(d))
        return false;
    // A number such as 1e39 is finite as a double but not as a float, so the narrowed value is
    // tested again.
    c = float(d);
    return std::isfinite(c);
}

} // namespace

QString CheckVolumeSettings(double stock, int minVol, int maxVol) {
    // Written as a negated comparison so that NaN is refused along with 0 and negative values.
    if (!(stock > 0) || !std::isfinite(stock))
        return QStringLiteral("The stock concentration must be above 0.");
    if (!StepOf5(minVol, 20, 30))
        return QStringLiteral("The minimum volume must be 20, 25 or 30 ml.");
    if (!StepOf5(maxVol, 10, 50))
        return QStringLiteral("The maximum volume must be 10 to 50 ml in steps of 5 ml.");
    // A minimum of 30 with a maximum of 25 passes both range checks above; only this comparison
    // stops it.
    if (maxVol < minVol)
        return QStringLiteral("The maximum volume must not be below the minimum volume.");
    return {};
}

bool IsBlankStandard(const QString& conc) {
    const QString t = conc.trimmed().toLower();
    if (t == QStringLiteral("blankm"))
        return true;
    // The length test comes first because it guards t[5]; it also keeps "blank" and "blank10" from
    // passing.
    return t.size() == 6 && t.startsWith(QStringLiteral("blank")) && t[5] >= u'1' && t[5] <= u'5';
}

QString StandardConcText(float conc) {
    static const int codes[] = {-1996, -2996, -3996, -4996, -5996};
    // Rounding lets a code with a small float error still find its name: -2996.3 shows as Blank2.
    const long r = std::lround(conc);
    for (int i = 0; i < 5; ++i)
        if (r == codes[i])
            return QStringLiteral("Blank") + QString::number(i + 1);
    if (r == -6996)
        return QStringLiteral("BlankM");
    return FloatToStrGeneral(conc, 7, 0);
}

StandardVolumes StandardVolume(const QString& conc, double stock, int minVol, int maxVol) {
    StandardVolumes v;
    float c = 0;
    if (!ConcValue(conc, c) || !(stock > 0)) {
        v.error = true;
        return v;
    }
    // Blanks arrive here as 0. They get a fixed 20 ml, whatever minVol is.
    if (c <= 0) {
        v.aspirate = 0;
        v.diluted = 20;
        return v;
    }
    const float s = float(stock);
    int vol = minVol;
    float a = 0;
    // For 40 from a stock of 1000 with minVol 20, the first pass gives 0.8 ml, and 25 ml gives
    // exactly 1 ml and ends the search.
    for (;;) {
        a = c * float(vol) / s;
        if (a >= 1) // within 1..2 ml, or too strong for the stock (an error below)
            break;
        vol += 5;
        if (vol > maxVol)
            break;
    }
    // The loop can leave vol one step past the maximum while a still belongs to the last volume
    // that fitted; this brings the two together again. Less than 1 ml is then accepted: 5 from
    // 1000 at a maximum of 50 takes 0.25 ml.
    if (vol > maxVol)
        vol = maxVol;
    // From 20 ml up, one step raises a by a quarter at most, so only the first volume can exceed 2
    // ml: 150 from 1000 needs 3 ml in 20.
    if (a > 2) {
        v.error = true;
        return v;
    }
    v.aspirate = a;
    v.diluted = vol;
    return v;
}

bool CalculateVolumes(QList<StandardRow>& rows, double stock, int minVol, int maxVol) {
    if (!CheckVolumeSettings(stock, minVol, maxVol).isEmpty())
        return false;
    for (StandardRow& r : rows) {
        if (r.empty())
            break;
        const StandardVolumes v = StandardVolume(r.conc, stock, minVol, maxVol);
        if (v.error) {
            // A standard that cannot be made marks only its own row; the others are still computed
            // and the result stays true.
            r.aspirate = r.diluted = kError;
        } else {
            r.aspirate = FloatToStrGeneral(v.aspirate, 7, 0);
            r.diluted = QString::number(v.diluted);
        }
    }
    // Rows after the first empty one show nothing computed.
    bool after = false;
    for (StandardRow& r : rows) {
        after = after || r.empty();
        if (after)
            r.aspirate = r.diluted = QString();
    }
    return true;
}

bool ValidStandardConc(const QString& text) {
    if (IsBlankStandard(text))
        return true;
    double d = 0;
    return TryStrToFloat(text, d) && std::isfinite(d) && (d >= 0.2 || d == 0);
}

QString CheckStandards(const QList<StandardRow>& rows, int stockPos, int maxPos) {
    QSet<int> pots;
    QMap<QString, int> concs; // key -> the first row of it
    bool any = false;
    for (int i = 0; i < rows.size(); ++i) {
        const StandardRow& r = rows[i];
        if (r.empty())
            break;
        any = true;
        const QString name = QStringLiteral("Standard %1: ").arg(i + 1);
        if (!ValidPrepPosition(r.position, maxPos))
            return name + QStringLiteral("position %1 is not a tray position (1..%2).").arg(r.position.trimmed()).arg(std::min(maxPos, kPrepMaxPosition));
        // Converted only after the position check, since toInt gives a silent 0 for unreadable
        // text.
        const int p = r.position.trimmed().toInt();
        if (p == stockPos)
            return name + QStringLiteral("position %1 holds the stock solution.").arg(p);
        if (pots.contains(p))
            return name + QStringLiteral("position %1 is already used by another standard.").arg(p);
        pots.insert(p);
        if (!ValidStandardConc(r.conc))
            return name + QStringLiteral("the concentration \"%1\" is not valid.").arg(r.conc);
        // One calibration holds a standard once: a second pot of it would measure it twice.
        const QString key = PrepConcKey(r.conc);
        if (const auto it = concs.constFind(key); it != concs.cend())
            return QStringLiteral("Standards %1 and %2 are of one concentration, \"%3\" and \"%4\" (positions %5 and %6); "
                                  "a calibration holds each standard once. Change or clear one of them.")
                .arg(*it + 1)
                .arg(i + 1)
                .arg(rows[*it].conc.trimmed(), r.conc.trimmed(), rows[*it].position.trimmed())
                .arg(p);
        concs.insert(key, i);
    }
    if (!any)
        return QStringLiteral("No standards to prepare.");
    // Tested after the rows, so a fault in a row or an empty table is reported before a bad stock
    // position.
    if (stockPos < 1 || stockPos > maxPos || stockPos > kPrepMaxPosition)
        return QStringLiteral("The stock position %1 is not a tray position (1..%2).").arg(stockPos).arg(std::min(maxPos, kPrepMaxPosition));
    return {};
}

QList<PrepStep> StandardSteps(const QList<StandardRow>& rows, int stockPos, double stock, int minVol, int maxVol) {
    QList<PrepStep> steps;
    for (int i = 0; i < rows.size(); ++i) {
        const StandardRow& r = rows[i];
        if (r.empty())
            break;
        const StandardVolumes v = StandardVolume(r.conc, stock, minVol, maxVol);
        // The row number is taken from the table, so a row left out here leaves a gap in the
        // steps' numbering.
        if (v.error)
            continue;
        PrepStep s;
        s.row = i + 1;
        // A standard without stock has source 0, which is no tray position.
        s.source = v.aspirate > 0 ? stockPos : 0;
        s.aspirate = v.aspirate;
        s.diluted = v.diluted;
        s.target = r.position.trimmed().toInt();
        s.cells = {r.position.trimmed(), QStringLiteral("1"), QStringLiteral("Cal"), r.conc.trimmed(), QString()};
        steps << s;
    }
    return steps;
}

} // namespace tav
