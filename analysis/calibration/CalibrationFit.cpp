/*
 * Turns the calibration grid's standards into a fitted line or curve, the chart's points and the
 * texts of the value boxes. FitCalibration reads the rows through the small cell readers, gathers
 * sums in one pass, solves the chosen fit, then passes over the rows again to write residuals.
 * Later steps lean on earlier ones: the mean blank precedes the sums, and the fit and the range of
 * standards precede the residuals. Failed divisions and values too large for a float end as 0, so
 * no infinity reaches the grid or the boxes from them.
 */
#include "analysis/calibration/CalibrationFit.h"

#include "platform/MathUtil.h"
#include "platform/NumText.h"
#include "records/ResultMessage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tav {

QString CalFixed(double v) { return FloatToStrFixed(v, 7, 6); }
QString CalGeneral(double v) { return FloatToStrGeneral(v, 7, 4); }

// Any text in the Include column makes the row a point. An ignored point therefore still belongs
// to the block of rows, while an empty cell ends it.
bool CalIsPointRow(const TStringTable& grid, int row) { return !grid.Cells(calcol::Include, row).isEmpty(); }
bool CalIsIncluded(const TStringTable& grid, int row) {
    return grid.Cells(calcol::Include, row).compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}
// Matches the word anywhere in the concentration text and in any case, so "Blank 2" counts as a
// blank and not as a standard.
bool CalIsBlank(const TStringTable& grid, int row) {
    return grid.Cells(calcol::Conc, row).contains(QLatin1String("blank"), Qt::CaseInsensitive);
}
// Use value only when this returns true. Text that parses to an infinity or a NaN is refused like
// text that is no number.
bool CalCellNumber(const TStringTable& grid, int col, int row, double& value) {
    return TryStrToFloat(grid.Cells(col, row), value) && std::isfinite(value);
}
// Unreadable text and a true 0 look alike here; callers that must skip unreadable cells use
// CalCellNumber instead.
double CalCellNumberOr0(const TStringTable& grid, int col, int row) {
    double v = 0;
    return CalCellNumber(grid, col, row, v) ? v : 0.0;
}

double CurveStep(double xmax) {
    if (!std::isfinite(xmax) || xmax <= 0)
        return 0.01;
    // The step has a floor of 0.01 and grows with xmax, which bounds the number of points on a
    // long axis.
    return std::max(0.01, xmax / MaxCurvePoints);
}

std::vector<double> CurveXs(double xmax) {
    std::vector<double> xs;
    const double step = CurveStep(xmax);
    if (!std::isfinite(xmax) || xmax <= 0) {
        xs.push_back(0);
        return xs;
    }
    // Counted, not accumulated, so rounding never adds or drops a point.
    const long n = static_cast<long>(std::floor(xmax / step * (1 + 1e-12)));
    xs.reserve(static_cast<size_t>(n) + 1);
    for (long i = 0; i <= n; ++i)
        xs.push_back(double(i) * step);
    return xs;
}

// Rounds an eighth of the range up to 1, 2, 2.5, 5 or 10 times a power of ten. A range of 30 gives
// raw 3.75 and a step of 5; a range of 100 gives 12.5, that is 1.25 times 10, and a step of 20. An
// empty or non-finite range gives 1, which keeps log10 away from 0.
double NiceStep(double range) {
    if (!std::isfinite(range) || range <= 0)
        return 1;
    const double raw = range / 8;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / mag;
    const double nice = f <= 1 ? 1 : f <= 2 ? 2 : f <= 2.5 ? 2.5 : f <= 5 ? 5 : 10;
    return nice * mag;
}

QString CurveTurnsText(const TCalFitResult& fit, int fitType) {
    if (!fit.TurnsAmongStandards(fitType))
        return QString();
    const double c = fit.Curvature, b = fit.Slope, a = fit.Intercept;
    // The slope 2cx + b is zero here. The division relies on the early return above, as a curve
    // without curvature has no turn.
    const double vertex = -b / (2.0 * c);
    auto y = [&](double x) { return (c * x + b) * x + a; };
    // The band of two concentrations ends at the signal of the end standard nearer the turn.
    const double lo = std::min(fit.Standards.Lo, fit.Standards.Hi), hi = std::max(fit.Standards.Lo, fit.Standards.Hi);
    // For y = x² - 4x + 5 with standards 1 and 5 the turn is at 2 with signal 1. Standard 1 is
    // nearer, with signal 2, so signals from 1 to 2 have two concentrations among the standards.
    // The far standard 5 has signal 10, and only one concentration answers to signals between 2
    // and 10. A tie goes to the lower standard.
    const double near = vertex - lo <= hi - vertex ? lo : hi;
    // Beyond the other end standard's signal the curve reads once below the lowest
    // standard and once above the top: none among them.
    const double far = near == lo ? hi : lo;
    // The first arg call fills %1 to %9 and the second the remaining %10 and %11, so the order of
    // the arguments must follow the place numbers. Upward and downward curves share the text; the
    // sign of the curvature swaps "below" and "above".
    return QStringLiteral("The quadratic turns at %1 (signal %2), between its lowest standard %3 and its top "
                          "standard %4: a signal from %2 to %5 (the standard at %6) stands for two concentrations, "
                          "one %7 %2 for none, one %8 %9 (the standard at %10) for none among the standards. Such "
                          "results are marked \"%11\"; every other signal has its one concentration.")
        .arg(FloatToStrGeneral(vertex, 4, 4), FloatToStrGeneral(y(vertex), 7, 4), CalGeneral(fit.Standards.Lo),
             CalGeneral(fit.Standards.Hi), FloatToStrGeneral(y(near), 7, 4), CalGeneral(float(near)),
             c > 0 ? QStringLiteral("below") : QStringLiteral("above"),
             c > 0 ? QStringLiteral("above") : QStringLiteral("below"), FloatToStrGeneral(y(far), 7, 4))
        .arg(CalGeneral(float(far)), kMarkCurveTurns);
}

namespace {

using Ext = long double;

// a / b, or nothing when the division fails or gives no finite value.
std::optional<Ext> div(Ext a, Ext b) {
    // Finiteness is tested after narrowing to double, so an extended value beyond double's range
    // also counts as a failure.
    if (b == 0 || !std::isfinite(static_cast<double>(a)) || !std::isfinite(static_cast<double>(b)))
        return std::nullopt;
    const Ext q = a / b;
    if (!std::isfinite(static_cast<double>(q)))
        return std::nullopt;
    return q;
}
Ext divOr0(Ext a, Ext b) { return div(a, b).value_or(0); }

// A value stored as a 32-bit float, 0 when it does not fit.
float single(Ext v) {
    const double d = static_cast<double>(v);
    if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max()))
        return 0.0f;
    return static_cast<float>(d);
}

// Returns the index p went to.
int insertAscending(std::vector<QPointF>& series, QPointF p) {
    // upper_bound puts a point behind those of equal x, so repeated standards keep their grid
    // order.
    auto it = std::upper_bound(series.begin(), series.end(), p.x(),
                               [](double x, const QPointF& q) { return x < q.x(); });
    const auto at = series.insert(it, p); // may move the series: begin() only after
    return int(at - series.begin());
}

// The same for the point series, keeping each point's grid row beside it.
int insertPoint(TCalFitOutcome& out, QPointF p, int row) {
    const int at = insertAscending(out.points, p);
    // Both vectors take their entry at the same index; inserting into points alone would tie chart
    // clicks to the wrong grid rows.
    out.pointRows.insert(out.pointRows.begin() + at, row);
    return at;
}

bool isM1631(int fit) { return fit == ftM1631EWSA || fit == ftM1631LeastSquares; }
// These fits overwrite the PkArea column with response factors, so their signal has to come from
// the peak height whatever the measure mode.
bool usesResponseFactorColumn(int fit) { return isM1631(fit) || fit == ft2457; }

} // namespace

// Works on the caller's grid and fit as well as on the returned outcome: it replaces response
// factors and residuals in the rows of included standards and resets the fit's results before
// filling them. Rows of blanks and ignored points keep their old cell texts.
TCalFitOutcome FitCalibration(TStringTable& grid, int calGridCurrentRow, int fitType, const QString& measureMode,
                              TCalFitResult& fit) {
    TCalFitOutcome out;
    fit.ClearStandards();
    fit.BubbleBlank = 0;
    fit.RsdOfCf = 0;
    // The recovery belongs to this fit: a page without a standard above 0 must not
    // show (nor let the run's quality question judge) the last calibration's value.
    if (usesResponseFactorColumn(fitType))
        fit.recovery = 0;

    const int lastRow = std::min(calGridCurrentRow, grid.RowCount() - 1);
    auto forPointRows = [&](auto&& fn) {
        // Row 0 holds the headers. The walk ends at the first row without an Include text, so
        // points below a gap would not be seen.
        for (int r = 1; r <= lastRow && CalIsPointRow(grid, r); ++r)
            fn(r);
    };
    const bool heightMode = measureMode.compare(QLatin1String("Height"), Qt::CaseInsensitive) == 0 ||
                            measureMode.compare(QLatin1String("AvHeight"), Qt::CaseInsensitive) == 0;
    const bool areaMode = measureMode.compare(QLatin1String("Area"), Qt::CaseInsensitive) == 0;
    // Measurements are 32-bit values: the grid's texts are read as such.
    auto readX = [&](int r) -> float { return single(CalCellNumberOr0(grid, calcol::Conc, r)); };
    auto readY = [&](int r) -> float {
        if (heightMode || usesResponseFactorColumn(fitType))
            return single(CalCellNumberOr0(grid, calcol::PkHt, r));
        if (areaMode)
            return single(CalCellNumberOr0(grid, calcol::PkArea, r));
        // A measure mode that is neither height nor area reads every signal as 0, unless the fit
        // uses the response-factor column.
        return 0.0f;
    };
    auto isStandard = [&](int r) { return CalIsIncluded(grid, r) && !CalIsBlank(grid, r); };

    // Mean blank of the Method 1631 fits. Every sum but the fit sums is 32-bit.
    if (isM1631(fitType) && calGridCurrentRow >= 3) {
        float sum = 0;
        int count = 0;
        forPointRows([&](int r) {
            double v = 0;
            // A blank whose peak height is unreadable is left out of both sum and count; read as 0
            // it would pull the mean down.
            if (CalIsIncluded(grid, r) && CalIsBlank(grid, r) && CalCellNumber(grid, calcol::PkHt, r, v)) {
                sum = single(Ext(sum) + Ext(single(v)));
                ++count;
            }
        });
        fit.BubbleBlank = single(divOr0(sum, count));
    }
    // Stays 0 for the fits outside Method 1631, because BubbleBlank was reset above; the response
    // factors below can thus subtract it for every fit type.
    const Ext bb = fit.BubbleBlank;

    // Main pass: sums, response factors and the points.
    // Widths: the sums of x and y are 32-bit, the fit sums (x^2, x^3, x^4, xy,
    // x^2 y) extended; the response-factor sums 32-bit like the other sums.
    int n = 0;
    float sx = 0, sy = 0;
    Ext sx2 = 0, sx3 = 0, sx4 = 0, sxy = 0, sx2y = 0;
    float xmax = 0, srf = 0;
    std::vector<float> rfs; // the response factors, for a stable SD
    int nrf = 0;
    float xlow = 1000000, ylow = 0;
    TRealPointArray reals;
    forPointRows([&](int r) {
        if (!isStandard(r))
            return;
        const float x = readX(r);
        const float y = readY(r);
        // From the first standard on, as the lowest: standards that all read
        // below 0 have their top below 0 too.
        fit.HighStdPkHt = n == 0 ? y : std::max(fit.HighStdPkHt, y);
        fit.LowStdPkHt = n == 0 ? y : std::min(fit.LowStdPkHt, y);
        // The chart point of a Method 1631 fit is net of the mean blank, while the sums and reals
        // below take the signal as read.
        insertPoint(out, QPointF(x, isM1631(fitType) ? double(single(Ext(y) - bb)) : double(y)), r);
        ++n;
        sx = single(Ext(sx) + Ext(x));
        sy = single(Ext(sy) + Ext(y));
        const Ext X = x, Y = y;
        sx2 += X * X;
        sx3 += X * X * X;
        sx4 += X * X * X * X;
        sxy += X * Y;
        sx2y += X * X * Y;
        // A standard of concentration 0 has no response factor, but it still counts in the
        // regression sums. With signal 11, blank 1 and concentration 5 the factor is 2.
        if (x > 0) {
            xmax = std::max(xmax, x);
            const float rf = single(divOr0(Y - bb, X));
            srf = single(Ext(srf) + Ext(rf));
            ++nrf;
            if (usesResponseFactorColumn(fitType)) {
                grid.setCells(calcol::PkArea, r, CalFixed(double(rf)));
                if (x < xlow) {
                    xlow = x;
                    ylow = y;
                }
                rfs.push_back(rf);
                QString t;
                // Deviation, RSD and recovery are worked out anew after each standard, so the
                // values left at the end cover all of them.
                CalcStdDev(out.SDrf, rfs, t);
                CalcRsd(fit.RsdOfCf, t, out.SDrf, single(divOr0(srf, nrf)));
                const auto meanRf = div(srf, nrf);
                const auto a = meanRf ? div(Ext(ylow) - bb, *meanRf) : std::nullopt;
                const auto b = div(100, xlow);
                // Recovery is the lowest standard's concentration by the mean factor, in percent
                // of its nominal one. Signal 11, blank 1, mean factor 2.5 and concentration 5 give
                // 4 found of 5, or 80.
                fit.recovery = a && b ? single(*a * *b) : 0.0f;
            }
        }
        reals.push_back(TRealPoint{x, y, 0});
        ++out.standards;
    });

    fit.Standards = TStdRange{};
    if (!reals.empty()) {
        // reals is in grid order, not sorted by concentration, so both ends have to be searched
        // for.
        const auto [lo, hi] = std::minmax_element(reals.begin(), reals.end(),
                                                  [](const TRealPoint& p, const TRealPoint& q) { return p.X < q.X; });
        fit.Standards = TStdRange{lo->X, hi->X};
    }

    out.bottomMin = 0;
    out.alignLeftAxis = false;
    float rsq = 0;

    // Fit by type.
    switch (fitType) {
    case ftLeastSquares:
    case ftStdAddition:
    case ftM1631LeastSquares: {
        const Ext N = n, SX = sx, SY = sy;
        // D is 0 for a single standard, as the points have no spread in x; both divisions then
        // fail and slope and intercept become 0. Points (1, 3) and (3, 7) give D = 4, m = 2 and b
        // = 1.
        const Ext D = N * sx2 - SX * SX;
        const auto bq = div(SY * sx2 - SX * sxy, D);
        const auto mq = div(N * sxy - SX * SY, D);
        const Ext b = bq && mq ? *bq : 0, m = bq && mq ? *mq : 0;
        if (!out.points.empty()) {
            const double pxmin = out.points.front().x(), pxmax = out.points.back().x();
            if (fitType == ftM1631LeastSquares) {
                // This line is forced through the origin and ends at the regression's value for
                // the top standard. The slope taken from it below is therefore (m * pxmax + b) /
                // pxmax: m 2, b 3 and pxmax 10 give 2.3, not 2.
                out.line = {QPointF(0, 0), QPointF(pxmax, double(m * pxmax + b))};
            } else {
                out.line = {QPointF(pxmin, double(m * pxmin + b)), QPointF(pxmax, double(m * pxmax + b))};
            }
        }
        float slope = 0, intercept = 0;
        if (out.line.size() >= 2) {
            const Ext x1 = out.line[0].x(), y1 = out.line[0].y(), x2 = out.line[1].x(), y2 = out.line[1].y();
            const auto s = div(y2 - y1, x2 - x1);
            if (s) {
                slope = single(*s);
                intercept = fitType == ftM1631LeastSquares ? 0.0f : single(y1 - *s * x1);
            }
        }
        fit.Slope = slope;
        fit.Intercept = intercept;
        out.interceptBox = CalFixed(fit.Intercept);
        if (fitType != ftM1631LeastSquares && fit.Slope != 0) // falling lines too
            rsq = CalcRSquared(reals, 0, fit.Slope, fit.Intercept);
        // Only now is the line drawn back to the y axis; its slope and intercept were derived
        // above from the original two ends.
        if (!out.line.empty() && out.line.front().x() != 0)
            out.line.front() = QPointF(0, fit.Intercept);
        break;
    }
    case ftEWSA:
    case ftM1631EWSA:
    case ft2457: {
        // The slope is the plain mean of the response factors, each standard weighing the same:
        // (2, 4) and (4, 12) give factors 2 and 3 and a slope of 2.5. With no standard above 0 the
        // slope is 0 and no line is drawn.
        const auto s = div(srf, nrf);
        fit.Slope = s ? single(*s) : 0.0f;
        fit.Intercept = 0;
        if (nrf > 0)
            out.line = {QPointF(0, 0), QPointF(double(xmax), double(single(Ext(xmax) * Ext(fit.Slope))))};
        out.interceptBox = QString();
        break;
    }
    case ftQuadratic: {
        const Ext N = n, SX = sx, SY = sy;
        // Each normal equation is divided by its factor of a, and neighbouring ones are
        // subtracted, which removes a. What remains is C1 = A1 * b + B1 * c and C2 = A2 * b + B2 *
        // c. For (1, 1), (2, 4), (3, 9) the quotients C/A and B/A are both 4 and 4.2, so c = 1 and
        // b = 0.
        const Ext A1 = divOr0(SX, N) - divOr0(sx2, SX);
        const Ext B1 = divOr0(sx2, N) - divOr0(sx3, SX);
        const Ext C1 = divOr0(SY, N) - divOr0(sxy, SX);
        const Ext A2 = divOr0(sx2, SX) - divOr0(sx3, sx2);
        const Ext B2 = divOr0(sx3, SX) - divOr0(sx4, sx2);
        const Ext C2 = divOr0(sxy, SX) - divOr0(sx2y, sx2);
        // Fewer than three distinct concentrations leave the normal equations
        // singular: their elimination then divides rounding noise by rounding
        // noise. That is the failing step: no curvature, and the straight line
        // through the points.
        std::vector<float> concs;
        for (const TRealPoint& p : reals)
            concs.push_back(p.X);
        std::sort(concs.begin(), concs.end());
        const bool singular = std::unique(concs.begin(), concs.end()) - concs.begin() < 3;
        Ext c = 0;
        if (!singular) {
            const auto c1a1 = div(C1, A1), c2a2 = div(C2, A2), b1a1 = div(B1, A1), b2a2 = div(B2, A2);
            if (c1a1 && c2a2 && b1a1 && b2a2)
                c = div(*c1a1 - *c2a2, *b1a1 - *b2a2).value_or(0);
        }
        Ext b = 0;
        if (singular) {
            b = div(N * sxy - SX * SY, N * sx2 - SX * SX).value_or(0);
        } else {
            const auto c2a2 = div(C2, A2), b2a2 = div(B2, A2);
            if (c2a2 && b2a2)
                b = *c2a2 - c * *b2a2;
        }
        Ext a = 0;
        {
            // The constant follows from the first normal equation, using the means of y, x and x².
            const auto my = div(SY, N), mx = div(SX, N), mx2 = div(sx2, N);
            if (my && mx && mx2)
                a = *my - b * *mx - c * *mx2;
        }
        fit.Curvature = single(c);
        fit.Slope = single(b);
        fit.Intercept = single(a);
        out.interceptBox = CalFixed(fit.Intercept);
        // A close fit falls or turns as often as it rises: R squared for every one.
        if (!reals.empty())
            rsq = CalcRSquared(reals, fit.Curvature, fit.Slope, fit.Intercept);
        // The curve is drawn from 0 to the top standard with the stored 32-bit coefficients, so it
        // shows the same numbers that are kept in fit.
        const std::vector<double> xs = CurveXs(double(xmax));
        out.line.reserve(xs.size());
        for (double x : xs) {
            const Ext X = x;
            out.line.emplace_back(x, double(single(Ext(fit.Curvature) * X * X + Ext(fit.Slope) * X + Ext(fit.Intercept))));
        }
        break;
    }
    default:
        break;
    }
    out.RSquared = rsq;
    if (out.standards > 0)
        fit.Falling = CalibrationFalls(fitType, fit.Intercept, fit.Slope, fit.Curvature, fit.Standards);

    // Value boxes.
    out.slopeBox = CalFixed(fit.Slope);
    switch (fitType) {
    case ftM1631EWSA:
    case ftM1631LeastSquares:
    case ft2457:
        // The boxes change meaning with the fit: here the intercept box shows the standard
        // deviation of the response factors, and further down the correlation box shows their RSD,
        // or the curvature for a quadratic.
        out.interceptBox = CalFixed(out.SDrf);
        out.recoveryBox = CalFixed(fit.recovery);
        if (fitType != ft2457)
            out.meanBlankBox = CalFixed(fit.BubbleBlank);
        break;
    case ftStdAddition: {
        // The x-intercept: the sample's concentration by standard addition.
        fit.Unknown = CalcXIntercept(fit.Intercept, fit.Slope);
        const float v = -fit.Unknown;
        if (v > 0) {
            double top = 0;
            for (const QPointF& p : out.points)
                top = std::max(top, p.x());
            // Leaves room left of the mark. With Unknown -0.5 and top standard 3 the range is 3.5,
            // the step 0.5 and the axis starts at -0.75.
            out.bottomMin = double(fit.Unknown) - NiceStep(top - double(fit.Unknown)) / 2;
            out.alignLeftAxis = true;
        }
        const QPointF mark(fit.Unknown, 0);
        // The mark goes in after the top standard was searched and carries row -1, as no grid row
        // belongs to it. The line gets the same point and so reaches the x axis.
        out.xInterceptIndex = insertPoint(out, mark, -1);
        insertAscending(out.line, mark);
        out.meanBlankBox = CalFixed(v);
        out.recoveryBox = CalFixed(rsq);
        break;
    }
    case ftLeastSquares:
    case ftQuadratic:
        out.recoveryBox = CalFixed(rsq);
        break;
    case ftEWSA:
        out.recoveryBox = QString();
        break;
    default:
        break;
    }

    // Residuals of the standards and the correlation coefficient.
    const Ext meanX = divOr0(Ext(sx), n), meanY = divOr0(Ext(sy), n);
    float sxyD = 0, sxxD = 0, syyD = 0;
    forPointRows([&](int r) {
        if (!isStandard(r))
            return;
        const Ext x = readX(r);
        const Ext y = readY(r);
        Ext d = 0, q = 0;
        if (fitType == ftQuadratic && fit.Curvature != 0) {
            // The concentration a sample of this signal gets, by the samples' own rule.
            d = Ext(CalcConcentration(ftQuadratic, fit.Intercept, fit.Slope, single(y), 1, 0, 0, fit.Curvature,
                                      fit.Standards)) -
                x;
        } else if (fit.Slope != 0) {
            // Inverts the fit the way it was built: response-factor fits subtract the blank, the
            // others the intercept. Slope 2, intercept 1 and signal 9.4 give 4.2; against a
            // nominal 4 that is a residual of 0.2, or 5 percent.
            const Ext base = usesResponseFactorColumn(fitType) ? Ext(fit.BubbleBlank) : Ext(fit.Intercept);
            const auto c = div(y - base, fit.Slope);
            d = c ? *c - x : 0;
        }
        if (x != 0)
            q = divOr0(d, x) * 100;
        // At concentration 0 a percentage has no meaning, so this column shows 0 while the next
        // still holds the absolute residual.
        grid.setCells(calcol::Res, r, CalFixed(double(single(q))));
        grid.setCells(calcol::ResConc, r, CalFixed(double(single(d))));
        sxyD = single(Ext(sxyD) + (x - meanX) * (y - meanY));
        sxxD = single(Ext(sxxD) + (x - meanX) * (x - meanX));
        syyD = single(Ext(syyD) + (y - meanY) * (y - meanY));
    });
    {
        // Standards that all share one concentration or one signal make the denominator 0, and the
        // coefficient is then reported as 0.
        const auto cc = div(Ext(sxyD), std::sqrt(Ext(sxxD)) * std::sqrt(Ext(syyD)));
        out.CorrCoef = cc ? single(*cc) : 0.0f;
    }
    switch (fitType) {
    case ftLeastSquares:
    case ftStdAddition:
        out.ccBox = CalFixed(out.CorrCoef);
        break;
    case ftEWSA:
        out.ccBox = QString();
        break;
    case ftM1631EWSA:
    case ftM1631LeastSquares:
    case ft2457:
        out.ccBox = CalFixed(fit.RsdOfCf);
        break;
    case ftQuadratic:
        out.ccBox = CalFixed(fit.Curvature);
        break;
    default:
        break;
    }
    return out;
}

} // namespace tav
