#pragma once
#include "platform/StringTable.h"

#include <QPointF>
#include <QString>
#include <array>
#include <optional>
#include <vector>

// The calibration a stored result was computed with, fitted again for the result
// details: the point grid's deviation columns, the statistics cells and what the
// calibration chart draws. The fit itself is the calibration page's.
namespace tav {

struct TResCalEvaluation {
    std::vector<QPointF> points;   // standards as drawn, X ascending (fit 4: with the x-intercept)
    int xInterceptIndex = -1;      // the x-intercept mark in points (fit 4)
    std::vector<QPointF> line;     // fit line, or the quadratic curve
    std::vector<QPointF> reslope;  // resloped fit (empty for a reslope factor of 0)
    double bottomMin = 0;
    bool alignLeftAxis = false;    // standard addition with a positive result
    float slope = 0, intercept = 0, curvature = 0, meanBlank = 0;
    // Column 1 of the calibration-details grid, rows 0..8: only the cells the
    // evaluation writes (rows 4, 5, 7, 8 by fit type); the others stay unset.
    std::array<std::optional<QString>, 9> details;
};

// Points drawn of a quadratic curve (and of its resloped copy).
constexpr int kEvalCurvePoints = 400;

// Fits the points of rows 1 .. numPoints of grid (columns as the calibration
// grid; the rows up to the first empty column 0) by fitType with the result's
// measure mode; writes columns 5 (response factors of fits 2, 5, 6), 6 and 7.
// reslopeFactor: the stored reslope per cent (0: no resloped line).
TResCalEvaluation EvaluateStoredCalibration(TStringTable& grid, int fitType, int numPoints, const QString& measureMode,
                                            float reslopeFactor);

// Labels of the calibration-details grid by fit type: the captions of rows 0..8
// (rows beyond the count are empty), the count of rows shown, and the headings of
// point-grid columns 4 and 5.
struct TResCalLabels {
    std::array<QString, 9> rows;
    int rowCount = 7;
    QString header4, header5;
};
TResCalLabels ResultCalibrationLabels(int fitType, const QString& measureMode);

// The calibration-details row that holds the recovery of the lowest standard, the
// row its caption labels: 8 for the Method 1631 fits (under the mean blank), 7 for
// 245.7, whose grid has 8 rows; -1 for fits without a recovery. The evaluation
// writes it there and the single analysis report reads it from there.
int RecoveryDetailRow(int fitType);

// The point-grid row (1..) of a chart point: the first row whose concentration and
// signal, as numbers, are those of the point (for the Method 1631 fits the drawn
// signal lacks the mean blank). 0 when none.
int CalPointRow(const TStringTable& grid, QPointF point, float meanBlank = 0);

} // namespace tav
