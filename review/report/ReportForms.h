#pragma once
#include "review/details/CalibrationEvaluation.h"
#include "review/details/ResultDetails.h"
#include "review/report/Report.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// The report forms: each builder fills the bands of one form from what the
// window holds and ends with the common frame (title, user, footer). Printing,
// preview and PDF are ReportOutput's.
namespace tav {
class TStringTable;
class TZQRTree;
class TCalibration;
struct TMethodRec;
struct TSetup;
template <int V>
struct TResPointRecT;
using TResPointRec = TResPointRecT<9>;
} // namespace tav

namespace tav::report {

// What every form takes from its caller: the logged-in user (empty: none, and
// always empty in the editor), the print time and the printer's paper.
struct ReportContext {
    QString userName;
    QDateTime printed = QDateTime::currentDateTime();
    QPageSize paper{QPageSize::A4};
};

// A form with a row list: SomeList holds k strings per row, NeedData hands them
// to the detail labels in order.
class ListReport : public Report {
public:
    QStringList SomeList;
    int CurrentIndex = 0;
    QStringList DetailLabels; // k names, in the order of a row's strings

    ListReport();
    int RowCount() const { return DetailLabels.isEmpty() ? 0 : int(SomeList.size() / DetailLabels.size()); }
    // The strings of row r (0 based).
    QStringList Row(int r) const { return SomeList.mid(r * DetailLabels.size(), DetailLabels.size()); }
};

// "Analysis Sequence Report": grid rows from 1 while the position is not empty.
// setup null: the editor's form (instrument type "Tavorine " alone, no sampler or tray).
std::unique_ptr<ListReport> SequenceReport(const QString& title, const TStringTable& grid, const TSetup* setup,
                                           const ReportContext& context);
// "Quality Check and Reslope Definitions": rows from 1 while the name is not empty.
std::unique_ptr<ListReport> QCReport(const TStringTable& grid, const ReportContext& context);

// "Analysis Report - Filename:": every result row of the tree in node order with
// the columns printFormat (one flag per attribute 0..23) chooses. Null when the
// tree holds no result row.
std::unique_ptr<ListReport> ResultsReport(const QString& title, const TZQRTree& tree, const QList<bool>& printFormat,
                                          const QString& measuredBy, const ReportContext& context);
// The results report's printed columns: attribute, header, detail label, width.
struct ResultsColumn {
    int attribute;
    const char* header;
    const char* label;
    double width;
};
extern const std::array<ResultsColumn, 20> kResultsColumns;
// Name and ID texts longer than 10 characters: the first 10, a blank, the next up to 20.
QString SplitLongText(const QString& text);
// The user block of a result file's work copy (who created it); empty when unreadable.
QString ResultFileUser(const QString& resultFile);

// "Method Set-up Report:" of one method record.
std::unique_ptr<Report> MethodReport(const QString& title, const TMethodRec& method, const QString& library,
                                     bool useAsOstrel, const ReportContext& context);
// Texts of the method report and the method page that must agree.
QString MethodTypeText(int type);
QString MethodModeText(int type, int mode);
QString MethodGainText(int type, int gain);
QString LampCurrentText(int value, int scale);
QString ElementText(int element);
// Captions of the trap timings that carry their unit.
QString VaporisationCaption();
QString DesorbCaption();

// "Calibration Report -" of a slot's calibration page.
std::unique_ptr<ListReport> CalibrationReport(const TCalibration& calibration, const QString& title,
                                              const ReportContext& context);

// What the result details dialog shows, as its Print button hands it over: the
// signal chart (the result's own trace first, then its replicates; the averaging
// marks; the axis limits as the dialog shows them) and the calibration the
// result was computed with, fitted again (its points, fit and reslope lines and
// column 1 of the calibration-details grid, rows 0..8).
struct SingleAnalysisView {
    std::vector<TSignalTrace> traces;
    std::vector<QPointF> markers;
    double signalMin = 0, signalMax = 0, timeMax = 0;
    TResCalEvaluation calibration;
    QStringList calDetail;
    // The calibration chart's lower end (standard addition: left of the x-intercept).
    double calBottomMin = 0;
};

// "Single Analysis Report -" of one stored result: its values, its signal (and
// the replicates' signals, drawn with it) and its calibration.
std::unique_ptr<Report> SingleAnalysisReport(const TResPointRec& result, const QString& title,
                                             const SingleAnalysisView& view, const ReportContext& context);

// "Sample Preparations": the dilutor's sample preparation table (row 0 the
// headers, column 0 the row numbers), landscape, rows up to the last with a "Sample Pos".
std::unique_ptr<ListReport> SamplePrepReport(const TStringTable& table, const ReportContext& context);

} // namespace tav::report
