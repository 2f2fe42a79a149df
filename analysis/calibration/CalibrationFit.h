#pragma once
#include "platform/StringTable.h"
#include "records/Calculations.h"

#include <QPointF>
#include <QString>
#include <optional>
#include <vector>

// The calibration fit of one analyser page, as plain logic: reads the standards
// from the page's grid, fits the selected fit type, writes response factors and
// residuals back into the grid and returns what the chart and value boxes show.
namespace tav {

// Columns of the calibration grid.
namespace calcol {
constexpr int Include = 0;
constexpr int Pos = 1;
constexpr int Runs = 2;
constexpr int Conc = 3;
constexpr int PkHt = 4;
constexpr int PkArea = 5;
constexpr int Res = 6;
constexpr int ResConc = 7;
constexpr int DateTime = 8;
constexpr int Count = 9;
} // namespace calcol

// Fit types (indexes of the fit-type list).
enum TCalFitType : int {
    ftLeastSquares = 0,
    ftEWSA = 1,
    ftM1631EWSA = 2,
    ftQuadratic = 3,
    ftStdAddition = 4,
    ftM1631LeastSquares = 5,
    ft2457 = 6
};

// The fit's numbers that the run evaluation uses (the calibration part of the
// analyser's run result).
struct TCalFitResult {
    float Intercept = 0;
    float Slope = 0;
    float Curvature = 0;
    float ReslopeFactor = 0; // per cent, 0 = not resloped
    float HighStdPkHt = 0;   // largest signal among the standards
    float HighStdPeak = 0;   // chart top of the standards (200, 500 .. 3000)
    float BubbleBlank = 0;   // mean blank signal, Method 1631 fits
    float RsdOfCf = 0;       // RSD % of the response factors
    float recovery = 0;      // recovery of the lowest standard, per cent
    float Unknown = 0;       // x-intercept of a standard-addition line
    TStdRange Standards;     // concentrations of the fitted standards: the quadratic's branch
    float LowStdPkHt = 0;    // smallest signal among the standards (the top one's on a falling curve)
    bool Falling = false;    // the signal falls as the concentration rises

    // No standards: nothing to extrapolate from (a cleared page).
    void ClearStandards() {
        HighStdPkHt = 0;
        LowStdPkHt = 0;
        Falling = false;
    }
    // A sample to be marked "Extrapolated" (and handled as over range): its signal
    // beyond the top standard by more than abovePct per cent in the direction of
    // this calibration, or never reached by the quadratic on the top standard's
    // side (pastTurn as the concentration gave it).
    bool Extrapolated(float signal, float abovePct, TPastTurn pastTurn = TPastTurn::None) const {
        return SampleExtrapolated(signal, HighStdPkHt, LowStdPkHt, Falling, abovePct, pastTurn);
    }
    // Whether the fit can turn a signal into a concentration: a calibration whose
    // standards all read the same has neither slope nor curvature.
    bool HasSlope(int fitType) const { return Slope != 0 || (fitType == 3 && Curvature != 0); }
    // A quadratic that turns between its lowest and its top standard: a signal
    // near the turn stands for two concentrations, so no result of it is plain.
    bool TurnsAmongStandards(int fitType) const {
        return QuadraticTurnsAmong(fitType, Slope, Curvature, Standards);
    }
};

// What the page and a refused recalculation say of a quadratic that turns among
// its standards: where it turns and what follows. Empty when it does not.
QString CurveTurnsText(const TCalFitResult& fit, int fitType);

// Text forms of the page: fixed 7/6 and general 7/4.
QString CalFixed(double v);
QString CalGeneral(double v);

// Row helpers of the grid: a point row has a non-empty column 0.
bool CalIsPointRow(const TStringTable& grid, int row);
bool CalIsIncluded(const TStringTable& grid, int row);
bool CalIsBlank(const TStringTable& grid, int row);
// The number in a cell; false when the cell holds no number.
bool CalCellNumber(const TStringTable& grid, int col, int row, double& value);
double CalCellNumberOr0(const TStringTable& grid, int col, int row);

// Spacing of the points of a drawn quadratic curve from 0 to xmax: 0.01, widened so
// that no curve has more than MaxCurvePoints points.
constexpr int MaxCurvePoints = 2000;
double CurveStep(double xmax);
// x = 0, step, 2 step .. while x <= xmax (at least the point at 0).
std::vector<double> CurveXs(double xmax);

// A round tick spacing near range / 8.
double NiceStep(double range);

// What one fit shows.
struct TCalFitOutcome {
    std::vector<QPointF> points; // point series, X ascending
    std::vector<int> pointRows;  // grid row of each point; -1 for the x-intercept mark
    std::vector<QPointF> line;   // line or curve, X ascending
    int xInterceptIndex = -1;    // index in points of the x-intercept mark (fit 4)
    double bottomMin = 0;        // bottom axis minimum
    bool alignLeftAxis = false;  // left axis to be kept at x = 0
    float RSquared = 0;
    float SDrf = 0;
    float CorrCoef = 0;
    int standards = 0;
    // Value boxes; no value: the box keeps its text.
    std::optional<QString> slopeBox, interceptBox, ccBox, meanBlankBox, recoveryBox;
};

// Fits the points of rows 1 .. calGridCurrentRow (up to the first row without a
// column 0) by fitType. Fills the fit's numbers into fit as the fit type calls for
// (HighStdPkHt, BubbleBlank, RsdOfCf always; the others where the fit makes them),
// writes the response factors (fits 2, 5, 6) into column 5 and the residuals into
// columns 6 and 7 of every standard. Never raises on arithmetic: a failing step
// gives 0.
TCalFitOutcome FitCalibration(TStringTable& grid, int calGridCurrentRow, int fitType, const QString& measureMode,
                              TCalFitResult& fit);

} // namespace tav
