#pragma once
#include "platform/StringTable.h"
#include "records/ResultRecords.h"
#include "review/details/CalibrationEvaluation.h"

#include <QColor>
#include <QPointF>
#include <QString>
#include <optional>
#include <vector>

// What the result details dialog shows for one row of a results grid, as plain
// logic: the record of the row and of its replicates read from the work copy, the
// signal traces, the axes, the values, the stored calibration fitted again and the
// method settings. The dialog draws this; a test reads it.
namespace tav {

class TZQRTree;
class TZQRTreeNode;

struct TSignalTrace {
    std::vector<QPointF> points;
    QColor colour;
    bool overRange = false;
};

// Colour of replicate trace i (0..): the chart palette past the row's own red.
QColor ReplicateTraceColour(int i);
// Signal axis top for the tallest standard: 200, 500, 1000, 1500, 2000, 3000,
// the first not below it; nothing above 3000 (the axis keeps its maximum).
std::optional<double> SignalAxisTop(double tallestStandard);
// Whether raw point k is the start of an averaging window of an "AvHeight" result
// with the runs text `runs` ("i/n" or "n") and delay + analysis T seconds.
bool IsAvHeightMarker(int k, const QString& runs, int delayPlusAnalysis);

class TResultDetails {
public:
    TResultDetails();

    // Shows grid row `row` (2 .. the tree's row count; row 1 is the hidden root)
    // of the tree of resultFile. Outside: the display is emptied, the message
    // "Sorry no more data to be viewed" shown, the row number kept; false.
    // The record is read by the row's item id; replicate traces by their own ids.
    bool DisplayRecord(const QString& resultFile, const TZQRTree& tree, int row);
    bool Next() { return tree_ && DisplayRecord(file_, *tree_, row_ + 1); }
    bool Previous() { return tree_ && DisplayRecord(file_, *tree_, row_ - 1); }

    int CurrentRowNumber() const { return row_; }
    const QString& CurrentResFile() const { return file_; }
    bool HasRecord() const { return shown_; }
    const TResPointRec& Results() const { return *rec_; }

    // Signal chart.
    std::vector<TSignalTrace> traces; // [0] the row's own trace, then the replicates
    bool showMarkers = false;         // "AvHeight": markers at the averaging windows
    std::vector<int> markerIndexes;   // indexes into traces[0]
    double tallestStandard = 0;
    std::optional<double> leftAxisMax; // axis rule; nothing: the axis keeps its maximum
    double bottomAxisMax = 0;          // minutes

    // Grids (column 0 captions, column 1 values).
    TStringTable calibration{9, 1, 0, 1}; // sgrResCalibration (row 0 headings)
    TStringTable calDetails{2, 9, 1, 0};  // sgrResCalDetails
    TStringTable details{2, 20, 1, 0};    // sgrResDetails
    TStringTable methodSettings{2, 32, 1, 0}; // sgrResMthSettings
    TResCalLabels labels;
    TResCalEvaluation evaluation;
    int fitType = 0;
    QString calAxisTitle; // "Concentration in: <unit>"

    // Replicate records read by the last display (a benchmark checks this).
    int recordsRead = 0;

private:
    void clear();
    void fill(const TZQRTreeNode& node, int row);

    const TZQRTree* tree_ = nullptr;
    QString file_;
    int row_ = 0;
    bool shown_ = false;
    std::unique_ptr<TResPointRec> rec_, child_;
};

} // namespace tav
