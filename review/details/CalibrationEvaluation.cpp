/*
 * Fits the calibration stored with a result again and turns the outcome into chart points and
 * statistics cells. FitCalibration does the fit on the point grid; EvaluateStoredCalibration takes
 * over its line and coefficients and adds the quadratic curve, the recovery of the lowest standard
 * and the resloped line. ResultCalibrationLabels captions the rows whose values are written here,
 * so the two switches must change together. CalPointRow goes the other way, from a drawn point
 * back to its grid row.
 */
#include "review/details/CalibrationEvaluation.h"

#include "analysis/calibration/CalibrationFit.h"
#include "platform/MathUtil.h"
#include "platform/Texts.h"

#include <algorithm>
#include <cmath>

namespace tav {

namespace {

bool isM1631(int fit) { return fit == ftM1631EWSA || fit == ftM1631LeastSquares; }
bool usesRf(int fit) { return isM1631(fit) || fit == ft2457; }

std::vector<double> curveXs(double xmax) {
    std::vector<double> xs;
    if (!std::isfinite(xmax) || xmax <= 0) {
        xs.push_back(0);
        return xs;
    }
    xs.reserve(kEvalCurvePoints + 1);
    for (int i = 0; i <= kEvalCurvePoints; ++i)
        xs.push_back(xmax * i / kEvalCurvePoints);
    return xs;
}

// The tolerance is relative for large numbers and absolute below 1: numbers near 2000 may differ
// by 0.002, numbers near 0.5 by 0.000001. It absorbs the rounding between cell text, float and
// double.
bool sameNumber(double a, double b) {
    return std::fabs(a - b) <= 1e-6 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

} // namespace

TResCalEvaluation EvaluateStoredCalibration(TStringTable& grid, int fitType, int numPoints, const QString& measureMode,
                                            float reslopeFactor) {
    TResCalEvaluation ev;
    // Row 0 holds the headings, so at most RowCount - 1 points exist. The grid must have that row,
    // since clamp needs an upper bound that is not below 0.
    numPoints = std::clamp(numPoints, 0, grid.RowCount() - 1);
    // The page's fit reads rows 1 .. its current row; with numPoints + 1 the mean
    // blank needs at least two points, as for a stored calibration.
    TCalFitResult fit;
    TCalFitOutcome out = FitCalibration(grid, numPoints + 1, fitType, measureMode, fit);
    // Only the point lists are moved out; out still supplies the correlation and deviation figures
    // for the statistics cells further down.
    ev.points = std::move(out.points);
    ev.xInterceptIndex = out.xInterceptIndex;
    ev.line = std::move(out.line);
    ev.bottomMin = out.bottomMin;
    ev.alignLeftAxis = out.alignLeftAxis;
    ev.slope = fit.Slope;
    ev.intercept = fit.Intercept;
    ev.curvature = fit.Curvature;
    ev.meanBlank = fit.BubbleBlank;

    // Visits the included rows that are not blanks and stops at the first row that is no point
    // row, even if numPoints is higher.
    auto standards = [&](auto&& fn) {
        for (int r = 1; r <= numPoints && CalIsPointRow(grid, r); ++r)
            if (CalIsIncluded(grid, r) && !CalIsBlank(grid, r))
                fn(r);
    };

    // A few hundred points of the curve over the standards, however high they go.
    double xmax = 0;
    standards([&](int r) { xmax = std::max(xmax, CalCellNumberOr0(grid, calcol::Conc, r)); });
    // The fit's own line is replaced by the sampled curve. With curvature 0.5, slope 2 and
    // intercept 1, X = 4 gives 8 + 8 + 1 = 17.
    if (fitType == ftQuadratic) {
        ev.line.clear();
        for (double x : curveXs(xmax))
            ev.line.emplace_back(x, FiniteOrZero(double(ev.curvature) * x * x + double(ev.slope) * x + double(ev.intercept)));
    }
    // Standard addition shows no deviations.
    if (fitType == ftStdAddition)
        standards([&](int r) {
            grid.setCells(calcol::Res, r, CalFixed(0));
            grid.setCells(calcol::ResConc, r, CalFixed(0));
        });

    // Recovery of the lowest standard: the first standard above 0 starts the search,
    // so concentrations of any size take part.
    float recovery = 0;
    // The lowest standard's net signal divided by the mean response factor gives a concentration
    // back, shown as a per cent of its nominal one. With a mean blank of 10 and standards 2
    // (signal 30) and 4 (signal 90), the factors are 10 and 20 and their mean is 15; 20 / 15 * 100
    // / 2 gives about 66.7.
    if (usesRf(fitType)) {
        bool any = false;
        double minX = 0, yAtMin = 0, sumRf = 0;
        int nrf = 0;
        standards([&](int r) {
            const double x = CalCellNumberOr0(grid, calcol::Conc, r);
            const double y = CalCellNumberOr0(grid, calcol::PkHt, r);
            // A concentration of 0 would be a divisor here and again in the recovery.
            if (x <= 0)
                return;
            sumRf += (y - ev.meanBlank) / x;
            ++nrf;
            // The strict comparison keeps the first row when the lowest concentration occurs more
            // than once; the later ones still count in the mean.
            if (!any || x < minX) {
                minX = x;
                yAtMin = y;
                any = true;
            }
        });
        // Without a usable factor the recovery stays 0, and 0 is what its cell shows.
        if (nrf > 0 && sumRf != 0)
            recovery = float(FiniteOrZero((yAtMin - ev.meanBlank) / (sumRf / nrf) * (100.0 / minX)));
    }

    // Statistics cells.
    auto& d = ev.details;
    switch (fitType) {
    case ftLeastSquares:
        d[5] = CalFixed(out.CorrCoef);
        d[7] = CalFixed(out.RSquared);
        break;
    case ftEWSA:
        // Set but empty: TResultDetails::fill copies it over row 5, while an unset cell is not
        // copied at all.
        d[5] = QString();
        break;
    case ftQuadratic:
        d[5] = CalFixed(ev.curvature);
        d[7] = CalFixed(out.RSquared);
        break;
    case ftStdAddition:
        d[5] = CalFixed(out.CorrCoef);
        d[7] = CalFixed(-fit.Unknown);
        d[8] = CalFixed(out.RSquared);
        break;
    case ftM1631EWSA:
    case ftM1631LeastSquares:
        d[4] = CalFixed(out.SDrf);
        d[5] = CalFixed(fit.RsdOfCf);
        d[7] = CalFixed(ev.meanBlank);
        d[size_t(RecoveryDetailRow(fitType))] = CalFixed(recovery);
        break;
    case ft2457:
        d[4] = CalFixed(out.SDrf);
        d[5] = CalFixed(fit.RsdOfCf);
        d[size_t(RecoveryDetailRow(fitType))] = CalFixed(recovery);
        break;
    default:
        break;
    }

    // Resloped fit: the fit's signals scaled by the reslope factor.
    if (reslopeFactor != 0) {
        // A reslope factor of 10 multiplies the signals by 1.1, one of -5 by 0.95.
        const double k = 1.0 + double(reslopeFactor) / 100.0;
        if (fitType == ftQuadratic) {
            for (double x : curveXs(xmax))
                ev.reslope.emplace_back(
                    x, FiniteOrZero((double(ev.curvature) * x * x + double(ev.slope) * x + double(ev.intercept)) * k));
        } else if (fitType >= 0 && fitType <= 6) {
            // This fit's resloped line also gets the origin; being added first, it stays ahead of
            // other points at X = 0 through the stable sort.
            if (fitType == ftEWSA)
                ev.reslope.emplace_back(0, 0);
            // Unlike the standards helper, this loop keeps included blank rows.
            for (int r = 1; r <= numPoints && CalIsPointRow(grid, r); ++r) {
                if (!CalIsIncluded(grid, r))
                    continue;
                ev.reslope.emplace_back(CalCellNumberOr0(grid, calcol::Conc, r),
                                        FiniteOrZero(CalCellNumberOr0(grid, calcol::PkHt, r) * k));
            }
            // The line is drawn through the points in order, so they must ascend in X; equal
            // concentrations keep their row order.
            std::stable_sort(ev.reslope.begin(), ev.reslope.end(),
                             [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        }
    }
    return ev;
}

TResCalLabels ResultCalibrationLabels(int fitType, const QString& measureMode) {
    TResCalLabels l;
    // Captions common to the fits; the cases below overwrite the rows that differ. A fit type
    // without a case keeps these and the default count of 7.
    l.rows = {strctMeasuredby, strctFittype, strctUnit, strctSlope, strctYIntercept, strctCorrelationCoef,
              strctReslope, QString(), QString()};
    l.header4 = QStringLiteral("Pk Ht");
    l.header5 = QStringLiteral("Pk Area");
    switch (fitType) {
    case ftLeastSquares:
        l.rowCount = 8;
        l.rows[7] = QStringLiteral("R Squared");
        break;
    case ftEWSA:
        l.rowCount = 7;
        break;
    case ftQuadratic:
        l.rowCount = 8;
        l.rows[5] = strctCurvature;
        l.rows[7] = QStringLiteral("R Squared");
        break;
    case ftStdAddition:
        l.rowCount = 9;
        l.rows[7] = strctUnknown.isEmpty() ? QStringLiteral("Unknown") : strctUnknown;
        l.rows[8] = QStringLiteral("R Squared");
        break;
    case ftM1631EWSA:
    case ftM1631LeastSquares:
    case ft2457:
        l.header4 = QStringLiteral("Pk ") + measureMode.left(15);
        l.header5 = QStringLiteral("CFx");
        l.rows[3] = QStringLiteral("CFm");
        l.rows[4] = QStringLiteral("SD");
        l.rows[5] = QStringLiteral("RSD %");
        if (fitType == ft2457) {
            l.rowCount = 8;
        } else {
            // The mean blank takes row 7 here, which moves the recovery to row 8 and makes a ninth
            // row necessary.
            l.rowCount = 9;
            l.rows[7] = strctMeanBlank;
        }
        l.rows[size_t(RecoveryDetailRow(fitType))] = strctRecovery;
        break;
    default:
        break;
    }
    return l;
}

// The evaluation uses this as an array index for each fit in usesRf, so a fit added there needs a
// row here; -1 would index outside the details.
int RecoveryDetailRow(int fitType) {
    switch (fitType) {
    case ftM1631EWSA:
    case ftM1631LeastSquares:
        return 8;
    case ft2457:
        return 7;
    default:
        return -1;
    }
}

int CalPointRow(const TStringTable& grid, QPointF point, float meanBlank) {
    for (int r = 1; r < grid.RowCount() && CalIsPointRow(grid, r); ++r) {
        double x = 0, y = 0;
        // A row whose concentration or signal is not a number is passed over, and the search goes
        // on below it.
        if (!CalCellNumber(grid, calcol::Conc, r, x) || !CalCellNumber(grid, calcol::PkHt, r, y))
            continue;
        // Both forms of the signal are accepted, so the caller need not know which one was drawn:
        // with a mean blank of 10, a cell of 30 matches a point at 30 or at 20.
        if (sameNumber(x, point.x()) &&
            (sameNumber(y, point.y()) || sameNumber(float(y) - meanBlank, point.y())))
            return r;
    }
    // Row 0 is the heading row, so 0 cannot be mistaken for a point.
    return 0;
}

} // namespace tav
