/*
 * Holds one instrument's calibration page as state (a grid of standards, boxes, lists and chart
 * data) and keeps its calibrations as records of a library file. Edits and loads change the grid
 * and then run DisplayCalibration, which fits the rows, fills chart, boxes and CurrentCalResults,
 * and hands over to libraryStep or flagEntryStep to create, replace or append a record.
 * CalGridCurrentRow is the next free row, so the points are rows 1 to CalGridCurrentRow - 1 below
 * the headings in row 0. The view list counts entries from 0, the library from 1. A stored
 * calibration is shown by clearing the page, checking the record and writing its points back.
 */
#include "analysis/calibration/Calibration.h"

#include "platform/Dialogs.h"
#include "platform/Globals.h"
#include "platform/MathUtil.h"
#include "platform/NumText.h"
#include "platform/OwnFiles.h"
#include "platform/Paths.h"
#include "platform/TextTable.h"
#include "platform/Texts.h"
#include "records/RecordError.h"
#include "records/StreamRec.h"
#include "records/TVTypesLib.h"

#include <QFile>
#include <cmath>

namespace tav {

namespace {
const QString CRLF = QStringLiteral("\r\n");

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// Fit family: 0 free (0, 1, 3), 1 Method 1631, 2 standard addition, 3 245.7.
int family(int fit) {
    // A fit number not named here falls into family 0, so callers that need a real fit check the
    // range 0 to 6 themselves.
    switch (fit) {
    case ftM1631EWSA:
    case ftM1631LeastSquares:
        return 1;
    case ftStdAddition:
        return 2;
    case ft2457:
        return 3;
    default:
        return 0;
    }
}

// The blank name of a stored code (-1996 .. -5996), empty for other values.
QString blankNameOf(float conc) {
    // The stored float is compared as a whole number: -2996 is -(1000 * 2 + 996) and gives
    // "Blank2", while an ordinary concentration such as 5 matches no code.
    const int64_t code = Rnd(conc);
    for (int k = 1; k <= 5; ++k)
        if (code == -(1000 * k + 996))
            return QStringLiteral("Blank%1").arg(k);
    return QString();
}

// The stored code of a blank row: from the blank's own number ("Blank2" is -2996
// in any row). A row code past five would be read back as a standard, so other
// texts take the first five row codes only.
float blankCodeOfCell(const TStringTable& grid, int row) {
    float code = 0;
    if (BlankConcCodeOf(grid.Cells(calcol::Conc, row), code))
        return code;
    return BlankConcCode(std::clamp(row, 1, 5));
}

bool finiteF(float v) { return std::isfinite(v); }

[[noreturn]] void invalidData() { throw RecordError(strcMessage44); }
} // namespace

QString FitFamilyName(int fit) {
    switch (family(fit)) {
    case 1:
        return QStringLiteral("Method 1631");
    case 2:
        return QStringLiteral("Std Addition");
    case 3:
        return QStringLiteral("245.7");
    default:
        return NameOf(FitTypeNames, fit);
    }
}

TCalibration::TCalibration(int instNum, QObject* parent)
    : QObject(parent), sgrCalibration(calcol::Count, StartRows, 0, 1), instNum_(instNum) {
    TextTable::instance();
    // Each instrument number has its own library: instrument 2 uses \Calibrations2.lib, which
    // LibraryPath joins to the application folder.
    LibFileName = QStringLiteral("\\Calibrations%1.lib").arg(instNum);
    for (const QString& f : FitTypeNames)
        cbxCalFitType.items << f;
    cbxCalFitType.itemIndex = 0;
    for (const QString& u : CalUnits)
        cbxCalUnit.items << u;
    cbxCalUnit.itemIndex = 0;
    cbxCalUnit.enabled = false;
    cbxCalView.items = {NoneItem};
    cbxCalView.itemIndex = 0;
    lblSlope.text = QStringLiteral("Slope:");
    lblIntercept.text = QStringLiteral("Y Intercept:");
    lblCC.text = QStringLiteral("Correlation Coefficient:");
    lblMeanBlank = {QStringLiteral("Mean Blank Response:"), false};
    lblRecovery = {QStringLiteral("% Recovery of Lowest Std:"), false};
    ebxMeanBlank.enabled = false;
    ebxRecovery.enabled = false;
    sgrCalibration.setRow(1);
    // Comes after the fit list is filled and set, because the headings depend on the current fit
    // type.
    SetGridHeaders();
}

// The pointers are kept, not the values, so what the caller passes must outlive this object or be
// bound anew. A null falls back to the object's own storage, so the methods use fit_ and calFlag_
// without checking them.
void TCalibration::bind(TCalFitResult* fit, QString* calFlag) {
    fit_ = fit ? fit : &ownFit_;
    calFlag_ = calFlag ? calFlag : &ownCalFlag_;
}

QString TCalibration::LibraryPath() const { return JoinPath(AppDir(), LibFileName); }

// A page is locked while it shows a named entry that carries a reslope factor. Clearing the
// reslope box or having no entry in the list unlocks it.
bool TCalibration::Locked() const { return !ebxReslopeFct.text.isEmpty() && cbxCalView.text() != NoneItem; }

QString TCalibration::instrumentLine() const {
    if (!namesInstrument)
        return QString();
    return strctInstrument + QLatin1Char(' ') + QString::number(instNum_) + CRLF;
}

void TCalibration::SetGridHeaders() {
    const QString heads[calcol::Count] = {strctInclude, strctPos, strctRuns, strctConc, strctPkHt,
                                          strctPkArea, strctRes, strctResConc, strctDateTime};
    for (int c = 0; c < calcol::Count; ++c)
        sgrCalibration.setCells(c, 0, heads[c]);
    // The Method 1631 and 245.7 families measure one signal, height or area, so the height column
    // takes either and the area column holds CFx instead.
    const int f = fitType();
    if (family(f) == 1 || family(f) == 3) {
        sgrCalibration.setCells(calcol::PkHt, 0, strctPkHtPkArea);
        sgrCalibration.setCells(calcol::PkArea, 0, QStringLiteral("CFx"));
    }
    emitChanged();
}

// ---------------------------------------------------------------- fit and chart

void TCalibration::DisplayCalibration(bool NewEntry, bool ReplaceEntry, const QString& MeasureMode) {
    // The order matters: the fit comes first, then the chart and boxes, then fillCalResults, and
    // the library step last, because the record written there takes its fit type, unit and
    // operator from CurrentCalResults.
    const int ft = fitType();
    const TCalFitOutcome o = FitCalibration(sgrCalibration, CalGridCurrentRow, ft, MeasureMode, *fit_);
    chart.points = o.points;
    chart.pointRows = o.pointRows;
    chart.line = o.line;
    chart.xInterceptIndex = o.xInterceptIndex;
    chart.lineIsCurve = ft == ftQuadratic;
    chart.bottomMin = o.bottomMin;
    chart.leftAxisAtZero = o.alignLeftAxis;
    // A box the fit does not set keeps its earlier text, hence the separate test for each one.
    if (o.slopeBox)
        ebxCalSlope.text = *o.slopeBox;
    if (o.interceptBox)
        ebxCalYIntercept.text = *o.interceptBox;
    if (o.ccBox)
        ebxCalCC.text = *o.ccBox;
    if (o.meanBlankBox)
        ebxMeanBlank.text = *o.meanBlankBox;
    if (o.recoveryBox)
        ebxRecovery.text = *o.recoveryBox;
    fitWarning = CurveTurnsText(*fit_, ft);
    Calibrated = true;
    fillCalResults();
    try {
        if (entryNames == EntryNames::ByFlag)
            flagEntryStep(NewEntry, ReplaceEntry, MeasureMode);
        else
            libraryStep(NewEntry, ReplaceEntry, MeasureMode);
    } catch (...) {
        // By now the page shows the new fit even though storing it failed, so listeners are told
        // before the error goes on to the caller.
        emitChanged();
        throw;
    }
    emitChanged();
}

void TCalibration::fillCalResults() {
    TCalibrationRec& r = CurrentCalResults;
    // The record holds 11 points. With CalGridCurrentRow at 6 it takes rows 1 to 5; with 14 it
    // takes rows 1 to 11 and the later standards stay in the grid. Slots past NumPoints keep what
    // they held, so readers must go by the count.
    r.NumPoints = std::clamp(CalGridCurrentRow - 1, 0, 11);
    r.FitType = fitType();
    r.CalUnit = cbxCalUnit.itemIndex;
    r.MeasuredBy = ebxCalMeasuredBy.text;
    for (int i = 1; i <= r.NumPoints; ++i) {
        TCalPointRec& p = r.CalPoints[static_cast<size_t>(i - 1)];
        p.Include = sgrCalibration.Cells(calcol::Include, i);
        p.Position = sgrCalibration.Cells(calcol::Pos, i);
        p.Runs = sgrCalibration.Cells(calcol::Runs, i);
        double v = 0;
        // A concentration that is not a number is a blank's name. It is stored as a negative blank
        // code, which pointsToGrid turns back into the name.
        p.Conc = CalCellNumber(sgrCalibration, calcol::Conc, i, v) ? float(v) : blankCodeOfCell(sgrCalibration, i);
        p.PkHt = float(CalCellNumberOr0(sgrCalibration, calcol::PkHt, i));
        p.PkArea = float(CalCellNumberOr0(sgrCalibration, calcol::PkArea, i));
        p.CDateTime = sgrCalibration.Cells(calcol::DateTime, i);
    }
}

void TCalibration::SetFitTypeChanges() {
    const int f = fitType();
    if (f < 0 || f > 6)
        return;
    const bool cf = family(f) == 1 || family(f) == 3;
    sgrCalibration.setCells(calcol::PkHt, 0, cf ? strctPkHtPkArea : strctPkHt);
    sgrCalibration.setCells(calcol::PkArea, 0, cf ? QStringLiteral("CFx") : strctPkArea);
    lblSlope.text = cf ? QStringLiteral("CFm:") : strctSlope;
    lblIntercept.text = cf ? QStringLiteral("SD:") : strctYIntercept;
    lblCC.text = cf ? QStringLiteral("RSD %:") : f == ftQuadratic ? strctCurvature : strctCorrelationCoefficient;
    // One box serves two meanings: the mean blank for the Method 1631 fits and the unknown's value
    // for standard addition. For other fits it is disabled and emptied, so no value of an earlier
    // fit stays behind.
    const bool meanBlank = family(f) == 1 || f == ftStdAddition;
    ebxMeanBlank.enabled = lblMeanBlank.enabled = meanBlank;
    if (family(f) == 1)
        lblMeanBlank.text = strctMeanBlank;
    else if (f == ftStdAddition)
        lblMeanBlank.text = strctUnknown;
    else
        ebxMeanBlank.text.clear();
    ebxRecovery.enabled = lblRecovery.enabled = f != ftEWSA;
    lblRecovery.text = cf ? QStringLiteral("% Recovery of Lowest Std:") : QStringLiteral("R Squared:");
    emitChanged();
}

// Rebuilds the resloped line from scratch, as a quadratic curve from the coefficients or, for the
// other fits, from the included rows' signals. The stored points and the fit itself stay as they
// are.
void TCalibration::DrawReslope(float ReslopeFct, float Slope, float Intercept, float Curvature, int CalFitType) {
    chart.reslope.clear();
    // The factor is a percentage change: 5 gives k = 1.05, so a signal of 200 is drawn at 210, and
    // -10 gives k = 0.9.
    const double k = 1.0 + double(ReslopeFct) / 100.0;
    // Keeps the line sorted by x whatever the order of the grid rows. A point with an x already
    // present goes after its equals, so repeats of one standard keep their row order.
    auto add = [&](QPointF p) {
        auto it = std::upper_bound(chart.reslope.begin(), chart.reslope.end(), p.x(),
                                   [](double x, const QPointF& q) { return x < q.x(); });
        chart.reslope.insert(it, p);
    };
    // This fit's line starts at the origin, which no grid row supplies.
    if (CalFitType == ftEWSA)
        add(QPointF(0, 0));
    const int rows = sgrCalibration.RowCount();
    if (CalFitType == ftQuadratic) {
        double xmax = 0;
        // Ignored rows count towards the curve's width too, so the curve still reaches the highest
        // standard when that one is excluded. The loop ends at the first row that holds no point.
        for (int r = 1; r < rows && CalIsPointRow(sgrCalibration, r); ++r)
            xmax = std::max(xmax, CalCellNumberOr0(sgrCalibration, calcol::Conc, r));
        for (double x : CurveXs(xmax)) {
            const double y = double(Curvature) * x * x + double(Slope) * x + double(Intercept);
            chart.reslope.emplace_back(x, FiniteOrZero(y * k));
        }
    } else if (CalFitType >= 0 && CalFitType <= 6) {
        for (int r = 1; r < rows && CalIsPointRow(sgrCalibration, r); ++r) {
            if (!CalIsIncluded(sgrCalibration, r))
                continue;
            const double x = CalCellNumberOr0(sgrCalibration, calcol::Conc, r);
            // The PkHt column is right for the one-signal families as well, since
            // AddCalibrationPoint puts the chosen height or area there.
            const double y = CalCellNumberOr0(sgrCalibration, calcol::PkHt, r);
            add(QPointF(x, FiniteOrZero(y * k)));
        }
    }
    emitChanged();
}

void TCalibration::AlignCalLeftAxis() {
    chart.leftAxisAtZero = true;
    emitChanged();
}

void TCalibration::ChartZoomed() {
    if (fitType() == ftStdAddition)
        AlignCalLeftAxis();
}

// ---------------------------------------------------------------- editing

void TCalibration::AddCalibrationPoint(const TCalStandard& s) {
    CalModified = true;
    // Row r is the first free one. The grid grows before the first write, because r can equal the
    // row count once the grid is full.
    const int r = CalGridCurrentRow;
    if (r >= sgrCalibration.RowCount())
        sgrCalibration.setRowCount(r + 1); // a long calibration never loses a standard
    sgrCalibration.setCells(calcol::Include, r, QStringLiteral("Yes"));
    sgrCalibration.setCells(calcol::Pos, r, s.SamplerPos);
    sgrCalibration.setCells(calcol::Runs, r, QString::number(s.NumOfRuns));
    sgrCalibration.setCells(calcol::Conc, r, s.SName);
    const int f = fitType();
    if (family(f) == 1 || family(f) == 3) {
        // Only the height modes take the peak height; any other mode text takes the area. The
        // comparison ignores case, so "height" and "Height" act alike.
        const bool height = s.MthMeasureMode.compare(QLatin1String("Height"), Qt::CaseInsensitive) == 0 ||
                            s.MthMeasureMode.compare(QLatin1String("AvHeight"), Qt::CaseInsensitive) == 0;
        sgrCalibration.setCells(calcol::PkHt, r, CalFixed(height ? s.PeakHtValue : s.PeakAreaValue));
        sgrCalibration.setCells(calcol::PkArea, r, QString());
    } else {
        sgrCalibration.setCells(calcol::PkHt, r, CalFixed(s.PeakHtValue));
        sgrCalibration.setCells(calcol::PkArea, r, CalFixed(s.PeakAreaValue));
    }
    // The time is more than a display: with the signal and concentration texts it forms the key by
    // which pointKey tells the host which result a row came from.
    sgrCalibration.setCells(calcol::DateTime, r, FormatDateTime(QString::fromLatin1(kDateTimePattern), clock()));
    CalGridCurrentRow += 1;
    // The first standard moves the free row from 1 to 2 and so opens a new library entry. From the
    // second on, the same entry is replaced by the longer calibration.
    const bool newEntry = CalGridCurrentRow == 2;
    DisplayCalibration(newEntry, !newEntry, s.MthMeasureMode);
}

// 'C' empties the columns from 1 on, heading row included, and keeps column 0. 'R' empties the
// rows from 1 on and keeps the headings. Another letter changes nothing.
void TCalibration::ClearGrid(TStringTable& grid, QChar clearType) {
    if (clearType == QLatin1Char('C')) {
        for (int r = 0; r < grid.RowCount(); ++r)
            for (int c = 1; c < grid.ColCount(); ++c)
                grid.setCells(c, r, QString());
    } else if (clearType == QLatin1Char('R')) {
        for (int r = 1; r < grid.RowCount(); ++r)
            for (int c = 0; c < grid.ColCount(); ++c)
                grid.setCells(c, r, QString());
    }
}

void TCalibration::ClearCalibration() {
    // Points fill the grid from row 1 without gaps, so an empty row 1 means there is no
    // calibration. In that case nothing is reset and nothing is asked.
    bool empty = true;
    for (int c = 0; c < calcol::Count; ++c)
        empty = empty && sgrCalibration.Cells(c, 1).isEmpty();
    if (empty)
        return;
    // The question about saving comes before anything is cleared, since the host saves what the
    // page still holds. Callers that only replace the display set CalModified to false first and
    // so skip it.
    if (CalModified && host_ && !host_->CurrentMethodFile().isEmpty()) {
        const MsgResult answer = Dialogs::current().messageDlg(instrumentLine() + strcMessage67, MsgType::Information,
                                                               {MsgResult::Yes, MsgResult::No});
        if (answer == MsgResult::Yes)
            host_->SaveMethodCalibration();
    }
    CalModified = false;
    ClearCurrentCalibration();
    fit_->ReslopeFactor = 0;
    fit_->ClearStandards();
    emitChanged();
}

// Empties grid, chart and boxes without asking. The fit, unit and view lists, CalModified and the
// bound fit result are left alone, so callers reset those they need.
void TCalibration::ClearCurrentCalibration() {
    ClearGrid(sgrCalibration, QLatin1Char('R'));
    chart.points.clear();
    chart.line.clear();
    chart.reslope.clear();
    chart.xInterceptIndex = -1;
    chart.bottomMin = 0;
    chart.leftAxisAtZero = false;
    CalGridCurrentRow = 1;
    sgrCalibration.setRow(1);
    Calibrated = false;
    fitWarning.clear();
    ebxCalMeasuredBy.text = CurrentUserName();
    for (TCalBox* b : {&ebxCalSlope, &ebxCalYIntercept, &ebxCalCC, &ebxReslopeFct, &ebxMeanBlank, &ebxRecovery})
        b->text.clear();
    emitChanged();
}

// Returns true when editing may go on. On a locked page it tells the user and returns false, and
// the caller must then change nothing.
bool TCalibration::lockCheck() {
    if (!Locked())
        return true;
    Dialogs::current().messageDlg(instrumentLine() + strcMessage23 + CRLF + strcMessage24, MsgType::Information,
                                  {MsgResult::Ok});
    return false;
}

// The selection may be stale or lie on the headings, so it is checked against both the used rows
// and the grid's size. Row 0, which PointClicked sets for no match, always fails here.
bool TCalibration::SelectedPointRow() const {
    const int s = selectedTopRow;
    return CalGridCurrentRow > 1 && s >= 1 && s < CalGridCurrentRow && s < sgrCalibration.RowCount() &&
           !sgrCalibration.Cells(calcol::Include, s).isEmpty();
}

bool TCalibration::noPoint(const QString& message) {
    // Only a used row counts: never the heading row, nor a row past the points
    // left selected after a click that matched no row.
    if (SelectedPointRow())
        return false;
    Dialogs::current().messageDlg(instrumentLine() + message, MsgType::Information, {MsgResult::Ok});
    return true;
}

void TCalibration::BtnIgnoreCalPointClick() {
    if (lockCheck())
        IgnoreCalPoint();
}
void TCalibration::BtnRestoreCalPointClick() {
    if (lockCheck())
        RestoreCalPoint();
}
void TCalibration::BtnDeleteCalPointClick() {
    if (lockCheck())
        DeleteCalPoint();
}

// The key is built from the cell texts exactly as shown. Rows with the same signal, time and
// concentration are told apart by ordinal, which counts the equal rows above: if rows 2, 3 and 5
// are alike, row 5 counts two.
TCalPointKey TCalibration::pointKey(int row) const {
    TCalPointKey k;
    auto same = [&](int r, int col) { return sgrCalibration.Cells(col, r) == sgrCalibration.Cells(col, row); };
    k.signalText = sgrCalibration.Cells(calcol::PkHt, row);
    k.dateText = sgrCalibration.Cells(calcol::DateTime, row);
    k.conc = sgrCalibration.Cells(calcol::Conc, row);
    k.calFlag = ViewCalFlag();
    for (int r = 1; r < row; ++r)
        if (same(r, calcol::PkHt) && same(r, calcol::DateTime) && same(r, calcol::Conc))
            ++k.ordinal;
    return k;
}

// Ignoring and restoring differ in the Include text, the message and the mark sent to the host;
// the row itself stays in the grid, so the step can be undone.
void TCalibration::ignoreRestore(bool ignore) {
    if (noPoint(ignore ? strcMessage25 : strcMessage26))
        return;
    const int s = selectedTopRow;
    CalModified = true;
    sgrCalibration.setCells(calcol::Include, s, ignore ? QStringLiteral("No") : QStringLiteral("Yes"));
    const TCalPointKey point = pointKey(s);
    // Refits and replaces the stored entry before the host recalculates, so that the results are
    // computed with the changed calibration.
    DisplayCalibration(false, true, MthMeasureMode);
    if (host_) {
        host_->MarkCalPointResult(ignore ? QLatin1Char('I') : QLatin1Char('N'), point);
        host_->RecalculateAll(false);
    }
    emitChanged();
}

void TCalibration::DeleteCalPoint() {
    if (noPoint(strcMessage27))
        return;
    if (Dialogs::current().messageDlg(instrumentLine() + strcMessage28, MsgType::Confirmation,
                                      {MsgResult::Yes, MsgResult::No}) != MsgResult::Yes)
        return;
    const int s = selectedTopRow;
    CalModified = true;
    sgrCalibration.setRow(s);
    // The key must be read before the row is emptied and the rows below move up; afterwards row s
    // is another point.
    const TCalPointKey point = pointKey(s);
    sgrCalibration.setRows(s, {});
    // Closes the gap. With points in rows 1 to 5 and the free row at 6, deleting row 3 copies rows
    // 4, 5 and 6 one up; the empty row 6 thereby clears the old row 5. The last row of the grid
    // has nothing below it to move.
    if (s != sgrCalibration.RowCount() - 1 && s <= CalGridCurrentRow - 1) {
        for (int r = s + 1; r <= CalGridCurrentRow; ++r)
            sgrCalibration.setRows(r - 1, sgrCalibration.Rows(r));
    }
    CalGridCurrentRow -= 1;
    DisplayCalibration(false, true, MthMeasureMode);
    if (host_) {
        host_->MarkCalPointResult(QLatin1Char('D'), point);
        host_->RecalculateAll(true);
    }
    emitChanged();
}

void TCalibration::FitTypeListChanged(int newFit) {
    const int before = cbxCalFitType.itemIndex;
    cbxCalFitType.itemIndex = newFit;
    if (!lockCheck()) {
        // A locked page keeps its fit; the list shows that fit, not the one picked.
        cbxCalFitType.itemIndex = before;
        emitChanged();
        return;
    }
    ChangeFitType(newFit);
}

void TCalibration::ChangeFitType(int newFit) {
    // The old fit comes from the last results, not from the list, because FitTypeListChanged has
    // already put the new choice into the list.
    const int old = CurrentCalResults.FitType;
    cbxCalFitType.itemIndex = newFit;
    if (CalGridCurrentRow <= 1) {
        // Nothing to refit: captions follow the list, and so does the fit, so that
        // the next standard is fitted with what the list shows.
        SetFitTypeChanges();
        CurrentCalResults.FitType = newFit;
        emitChanged();
        return;
    }
    // Without a finished calibration, or with an old fit number outside 0 to 6, there is no family
    // to hold to and any fit may be chosen.
    const bool free = !Calibrated || old < 0 || old > 6;
    // A change inside one family refits the same data, such as between the two Method 1631 fits.
    // Across families the signal column or the meaning of the points differs, so the change is
    // refused and the list goes back to the old fit.
    if (!free && family(old) != family(newFit)) {
        QString oldName, newName;
        // The message names the free side by its own fit and the special side by its family.
        // Leaving a quadratic fit for Method 1631 names the quadratic fit and the family "Method
        // 1631".
        if (family(old) == 0) {
            cbxCalFitType.itemIndex = old;
            oldName = cbxCalFitType.text();
            newName = FitFamilyName(newFit);
        } else {
            oldName = FitFamilyName(old);
            newName = NameOf(FitTypeNames, newFit);
        }
        emitChanged();
        Dialogs::current().showMessage(strcMessage21 + QLatin1Char(' ') + quoted(oldName) + CRLF + strcMessage22 +
                                       QLatin1Char(' ') + quoted(newName));
        cbxCalFitType.itemIndex = old;
        emitChanged();
        return;
    }
    CalModified = true;
    if (newFit != old)
        SetFitTypeChanges();
    // Stored under the entry already shown: choosing another fit changes that calibration and does
    // not add one.
    DisplayCalibration(false, true, MthMeasureMode);
    if (host_)
        host_->RecalculateAll(false);
    emitChanged();
}

// Writes rows 1 to count and sets the free row behind them. Rows further down are not touched, so
// the page must be cleared first. Returns the largest signal for setHighStdPeak, or 0 when none is
// above zero.
float TCalibration::pointsToGrid(const std::array<TCalPointRec, 11>& points, int count) {
    float largest = 0;
    for (int i = 0; i < count; ++i)
        largest = std::max(largest, points[static_cast<size_t>(i)].PkHt);
    // Row 0 holds the headings, so count points need count + 1 rows.
    if (count >= sgrCalibration.RowCount())
        sgrCalibration.setRowCount(count + 1);
    for (int i = 1; i <= count; ++i) {
        const TCalPointRec& p = points[static_cast<size_t>(i - 1)];
        sgrCalibration.setCells(calcol::Include, i, p.Include);
        sgrCalibration.setCells(calcol::Pos, i, p.Position);
        sgrCalibration.setCells(calcol::Runs, i, p.Runs);
        const QString blank = blankNameOf(p.Conc);
        sgrCalibration.setCells(calcol::Conc, i, blank.isEmpty() ? CalGeneral(p.Conc) : blank);
        sgrCalibration.setCells(calcol::PkHt, i, CalFixed(p.PkHt));
        // A blank has no area written; its cell stays as the clearing left it.
        if (!sgrCalibration.Cells(calcol::Conc, i).contains(QLatin1String("blank"), Qt::CaseInsensitive))
            sgrCalibration.setCells(calcol::PkArea, i, CalFixed(p.PkArea));
        sgrCalibration.setCells(calcol::DateTime, i, p.CDateTime);
    }
    CalGridCurrentRow = count + 1;
    return largest;
}

// Picks the first step that holds the largest signal: 620 gives 1000, and exactly 500 gives 500.
// Above 3000 no step fits and HighStdPeak keeps its value.
void TCalibration::setHighStdPeak(float largest) {
    for (float step : {200.f, 500.f, 1000.f, 1500.f, 2000.f, 3000.f}) {
        if (step >= largest) {
            fit_->HighStdPeak = step;
            return;
        }
    }
}

namespace {
// Values that no calibration entry holds: the record is not one.
template <class Rec>
bool validCalRecord(const Rec& rec, int count) {
    // FitType and CalUnit become list indexes, so they must lie inside the lists. The points must
    // be finite, because they go to the fit and the chart as they are.
    if (rec.FitType < 0 || rec.FitType > 6 || rec.CalUnit < 0 || rec.CalUnit >= int(CalUnits.size()))
        return false;
    for (int i = 0; i < count; ++i) {
        const TCalPointRec& p = rec.CalPoints[static_cast<size_t>(i)];
        if (!finiteF(p.Conc) || !finiteF(p.PkHt) || !finiteF(p.PkArea))
            return false;
    }
    return true;
}
} // namespace

// Checks the record before any of it reaches the page. On a bad one the page is left cleared and
// the error thrown, so callers need not undo anything and none of their later steps run.
template <class Rec> void TCalibration::showRecordHead(const Rec& rec, float reslopeFct) {
    if (!validCalRecord(rec, rec.pointCount()) || !finiteF(reslopeFct)) {
        ClearCurrentCalibration();
        invalidData();
    }
    cbxCalFitType.itemIndex = rec.FitType;
    cbxCalUnit.itemIndex = rec.CalUnit;
    chart.bottomTitle = strctConcentrationin + QLatin1Char(' ') + cbxCalUnit.text();
    ebxCalMeasuredBy.text = rec.MeasuredBy;
}

// Shows a calibration kept with a result. CalModified is cleared first so that ClearCalibration
// asks no question, and both entry flags are false, so an entry already in the library is not
// changed.
void TCalibration::ShowResultCalibration(const TCalibrationRec& rec) {
    CalModified = false;
    ClearCalibration();
    const int count = rec.pointCount();
    showRecordHead(rec);
    const float largest = pointsToGrid(rec.CalPoints, count);
    DisplayCalibration(false, false, MthMeasureMode);
    SetFitTypeChanges();
    setHighStdPeak(largest);
    emitChanged();
}

void TCalibration::SetSelection(int top, int bottom) {
    selectedTopRow = top;
    selectedBottomRow = bottom;
}

void TCalibration::PointClicked(int index) {
    if (index < 0 || index >= int(chart.points.size()))
        return;
    const QPointF p = chart.points[static_cast<size_t>(index)];
    const QString x = CalGeneral(p.x()), y = CalFixed(p.y());
    hint = QStringLiteral("Point: %1\nConc: %2\nPkHt: %3").arg(index).arg(x, y);
    chart.hint = hint;
    // The point is matched on the row it was drawn from, whose stored signal it
    // shows (blank-subtracted for the Method 1631 fits); a point of no row (the
    // x-intercept) selects nothing, so Ignore and Delete refuse rather than act on
    // an earlier selection.
    int row = index < int(chart.pointRows.size()) ? chart.pointRows[static_cast<size_t>(index)] : -1;
    if (row >= 1 && row < CalGridCurrentRow && row < sgrCalibration.RowCount()) {
        const QString concText = sgrCalibration.Cells(calcol::Conc, row);
        double signal = 0;
        // The row must still show the concentration the point was drawn at, and its signal must be
        // a number. A row whose concentration is a name, such as a blank, therefore matches no
        // point.
        if (concText != x || !CalCellNumber(sgrCalibration, calcol::PkHt, row, signal))
            row = -1;
    } else {
        row = -1;
    }
    if (row > 0) {
        sgrCalibration.setRow(row);
        selectedTopRow = selectedBottomRow = row;
    } else {
        selectedTopRow = selectedBottomRow = 0;
    }
    emitChanged();
}

// ---------------------------------------------------------------- library

int TCalibration::LibraryEntries() const {
    const QString path = LibraryPath();
    if (!QFile::exists(path))
        return 0;
    TRecordCalLibStream s(path, FileMode::OpenRead);
    return s.NumRecs();
}

// recNo counts from 1, so view index 2 is record 3. A number past the last record throws before
// anything is read.
TCalLibRec TCalibration::ReadLibraryEntry(int recNo) const {
    TRecordCalLibStream s(LibraryPath(), FileMode::OpenRead);
    s.SetCurRec(recNo); // 0 or less: "Cannot go beyond beginning of file."
    if (recNo > s.NumRecs())
        throw RecordError(QStringLiteral("Cannot read beyond end of file"));
    TCalLibRec rec;
    s.ReadRec(rec);
    return rec;
}

// Flag 0 is "D", the default calibration, and 3 is "C3".
QString TCalibration::FlagName(int number) {
    return number <= 0 ? QStringLiteral("D") : QStringLiteral("C%1").arg(number);
}

// The reverse of FlagName. "C3" gives 3; "C0", "C" and other texts give -1, so 0 is reached by "D"
// alone.
int TCalibration::FlagNumber(const QString& flag) {
    if (flag == QLatin1String("D"))
        return 0;
    if (flag.startsWith(QLatin1Char('C'))) {
        bool ok = false;
        const int n = flag.mid(1).toInt(&ok);
        return ok && n > 0 ? n : -1;
    }
    return -1;
}

int TCalibration::ViewIndexOfFlag(const QString& flag) const {
    if (entryNames == EntryNames::ByFlag)
        return int(cbxCalView.items.indexOf(flag));
    // With FlagBase 3, "C5" is index 2 and "C1" is -1, as it names a calibration from before this
    // library. The upper end is not checked against the list.
    const int n = FlagNumber(flag);
    return n < FlagBase ? -1 : n - FlagBase;
}

QString TCalibration::ViewCalFlag() const {
    if (entryNames == EntryNames::ByFlag)
        return cbxCalView.text() == NoneItem ? QString() : cbxCalView.text();
    return FlagName(FlagBase + std::max(0, cbxCalView.itemIndex));
}

// Rebuilds the texts only; callers set itemIndex afterwards. With FlagBase 0 and count 2 the list
// reads "Default", "Calibration 1".
void TCalibration::numberedItems(int count) {
    cbxCalView.items.clear();
    for (int k = 0; k < count; ++k) {
        const int n = FlagBase + k;
        cbxCalView.items << (n == 0 ? QStringLiteral("Default") : QStringLiteral("Calibration %1").arg(n));
    }
}

void TCalibration::ContinueFlagsFrom(int highest) {
    // The next flag is always FlagBase plus the number of entries. With highest 4 and no entries
    // the base becomes 5 and the next flag is "C5"; with two entries and a base of 0 it becomes 3,
    // the entries are C3 and C4, and again "C5" follows.
    const int entries = LibraryEntries();
    // Entries made since then keep their flags; the next one goes past `highest`.
    const int base = entries == 0 ? highest + 1 : std::max(FlagBase, highest + 1 - entries);
    if (base == FlagBase || base < 0)
        return;
    FlagBase = base;
    // The texts carry the flag numbers, so a new base needs them rebuilt while the same entry
    // stays selected.
    if (entries > 0 && cbxCalView.text() != NoneItem) {
        const int shown = cbxCalView.itemIndex;
        numberedItems(entries);
        cbxCalView.itemIndex = std::clamp(shown, 0, entries - 1);
    }
    emitChanged();
}

// Takes the fit type, unit and operator from CurrentCalResults but reads the points from the grid,
// so fillCalResults must have run for the grid as it stands.
void TCalibration::fillLibRecord(TCalLibRec& rec, const QString& MeasureMode) const {
    rec.NumPoints = std::clamp(CalGridCurrentRow - 1, 0, 11);
    rec.FitType = CurrentCalResults.FitType;
    rec.CalUnit = CurrentCalResults.CalUnit;
    rec.MeasuredBy = CurrentCalResults.MeasuredBy;
    // The name is cut to 20 characters and the mode to 12 on the way into the record.
    rec.MthFileName = MthFileName.left(20);
    rec.MthMeasureMode = MeasureMode.left(12);
    double reslope = 0;
    // An empty or unreadable reslope box is stored as 0, which ShowLibCalibration takes as no
    // reslope.
    rec.ReslopeFct = TryStrToFloat(ebxReslopeFct.text, reslope) ? float(FiniteOrZero(reslope)) : 0.0f;
    for (int i = 1; i <= rec.NumPoints; ++i) {
        TCalPointRec& p = rec.CalPoints[static_cast<size_t>(i - 1)];
        p.cNodeID = 0;
        p.Include = sgrCalibration.Cells(calcol::Include, i);
        p.Position = sgrCalibration.Cells(calcol::Pos, i);
        p.Runs = sgrCalibration.Cells(calcol::Runs, i);
        double v = 0;
        p.Conc = CalCellNumber(sgrCalibration, calcol::Conc, i, v) ? float(v) : blankCodeOfCell(sgrCalibration, i);
        p.PkHt = float(CalCellNumberOr0(sgrCalibration, calcol::PkHt, i));
        p.PkArea = float(CalCellNumberOr0(sgrCalibration, calcol::PkArea, i));
        p.CDateTime = sgrCalibration.Cells(calcol::DateTime, i);
    }
}

// With neither flag a new library is created holding this one record. Replace overwrites record
// RecNo; Append adds behind the last record and does not use RecNo.
void TCalibration::AddCalibrationToLib(bool Append, bool Replace, int RecNo, const QString& MeasureMode) {
    TCalLibRec rec;
    fillLibRecord(rec, MeasureMode);
    const QByteArray bytes = recordToBytes(rec);
    const QString path = LibraryPath();
    if (!Append && !Replace) {
        // A new library replaces any old one only once it is complete.
        OwnSaveFile f(path);
        // A short write or a failed commit counts as failure just like a failed open, so the
        // caller never takes an incomplete library for a stored one.
        if (!OpenOwnRecordFile(f, QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            throw RecordError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, f.errorString()));
        return;
    }
    writeLibraryRecord(bytes, Replace, RecNo);
}

void TCalibration::WriteLibraryEntry(int recNo, const TCalLibRec& rec) {
    writeLibraryRecord(recordToBytes(rec), true, recNo);
}

void TCalibration::writeLibraryRecord(const QByteArray& bytes, bool replace, int recNo) {
    const QString path = LibraryPath();
    TRecordCalLibStream s(path, FileMode::OpenReadWrite);
    if (replace) {
        // The upper bound is checked before writing, so replacing cannot lengthen the file or
        // leave a gap in it.
        s.SetCurRec(recNo);
        if (recNo > s.NumRecs())
            throw RecordError(QStringLiteral("Cannot read beyond end of file"));
    } else {
        // After the last whole record: a torn tail is overwritten, never built on.
        s.SetPosition(qint64(s.NumRecs()) * TCalLibRec::Size);
    }
    // A failed flush is an error as well: data still waiting in a buffer is not yet a stored
    // calibration.
    if (s.WriteRec(bytes.constData()) != TCalLibRec::Size || !s.Flush())
        throw RecordError(QStringLiteral("Error writing file \"%1\"").arg(path));
}

void TCalibration::appendNumberedEntry(const QString& MeasureMode) {
    // The entry number comes from the library itself, so that a flag "Cn" always
    // names record n + 1 even when the file outlived a previous session.
    const int entries = LibraryEntries();
    // CalCounter is the list index of the new entry. With two entries stored it becomes 2, the
    // flag is "C2" for a FlagBase of 0, and the record is the third.
    CalCounter = entries;
    *calFlag_ = FlagName(FlagBase + CalCounter);
    numberedItems(CalCounter + 1);
    cbxCalView.itemIndex = CalCounter;
    AddCalibrationToLib(true, false, 0, MeasureMode);
}

void TCalibration::libraryStep(bool NewEntry, bool ReplaceEntry, const QString& MeasureMode) {
    const int entries = LibraryEntries();
    // Tested before the flags: with no entries, any fit starts the library, even one that only
    // displays a calibration. With entries present, ReplaceEntry goes before NewEntry, and with
    // neither set nothing is written.
    if (entries == 0) {
        numberedItems(1);
        *calFlag_ = FlagName(FlagBase);
        cbxCalView.itemIndex = 0;
        CalCounter = 0;
        AddCalibrationToLib(false, false, 0, MeasureMode);
    } else if (ReplaceEntry) {
        const int recNo = cbxCalView.itemIndex + 1;
        if (cbxCalView.text() == NoneItem || recNo < 1 || recNo > entries)
            appendNumberedEntry(MeasureMode); // the list names no stored entry: keep every entry
        else
            AddCalibrationToLib(false, true, recNo, MeasureMode);
    } else if (NewEntry) {
        appendNumberedEntry(MeasureMode);
    }
}

// The counterpart of libraryStep for lists that hold the flags themselves. The name of a new entry
// is not counted here but comes from newEntryFlag_, which ShowStoredCalibration sets.
void TCalibration::flagEntryStep(bool NewEntry, bool ReplaceEntry, const QString& MeasureMode) {
    const int entries = LibraryEntries();
    if (entries == 0) {
        // The first calibration of the file starts the library.
        cbxCalView.items = {newEntryFlag_};
        cbxCalView.itemIndex = 0;
        CalCounter = 0;
        *calFlag_ = QStringLiteral("D");
        AddCalibrationToLib(false, false, 0, MeasureMode);
    } else if (ReplaceEntry) {
        // Unlike libraryStep, a replacement that names no stored entry is an error here and adds
        // nothing.
        const int recNo = cbxCalView.itemIndex + 1;
        if (recNo < 1 || recNo > entries || cbxCalView.text() == NoneItem)
            throw RecordError(QStringLiteral("Cannot read beyond end of file"));
        AddCalibrationToLib(false, true, recNo, MeasureMode);
    } else if (NewEntry) {
        CalCounter += 1;
        *calFlag_ = newEntryFlag_;
        cbxCalView.items << newEntryFlag_;
        cbxCalView.itemIndex = int(cbxCalView.items.size()) - 1;
        AddCalibrationToLib(true, false, 0, MeasureMode);
    }
}

void TCalibration::ShowStoredCalibration(const TCalibrationRec& rec, const QString& calFlag, const QString& methodName,
                                         const QString& measureMode, float reslopeFct) {
    CalModified = false;
    // Clears without the question about saving and without the test for an empty first row, so
    // leftovers in the boxes go too.
    ClearCurrentCalibration();
    fit_->ReslopeFactor = 0;
    const int count = rec.pointCount();
    showRecordHead(rec, reslopeFct);
    MthFileName = methodName;
    MthMeasureMode = measureMode;
    // Set before DisplayCalibration, because that call stores a new entry and fillLibRecord reads
    // the factor from this box.
    if (reslopeFct != 0)
        ebxReslopeFct.text = CalFixed(reslopeFct);
    const float largest = pointsToGrid(rec.CalPoints, count);
    // Must be in place before DisplayCalibration, whose flag step names the new entry with it.
    newEntryFlag_ = calFlag;
    DisplayCalibration(true, false, measureMode);
    SetFitTypeChanges();
    fit_->ReslopeFactor = reslopeFct;
    // The resloped line needs the slope, intercept and curvature of this fit, so it is drawn after
    // DisplayCalibration has computed them.
    if (reslopeFct != 0)
        DrawReslope(reslopeFct, fit_->Slope, fit_->Intercept, fit_->Curvature, fitType());
    setHighStdPeak(largest);
    emitChanged();
}

// Stores the calibration as it stands under a new number, without a new fit; the results of the
// last fit must still belong to the grid.
void TCalibration::AppendLibraryEntry(const QString& MeasureMode) {
    libraryStep(true, false, MeasureMode);
    emitChanged();
}

// Brings the list in line with the file and selects its last entry: three entries give index 2.
// The page's grid is not loaded here; LoadLibCalibration does that.
void TCalibration::SyncWithLibrary() {
    const int entries = LibraryEntries();
    if (entries == 0) {
        ResetLibraryView();
        return;
    }
    CalCounter = entries - 1;
    numberedItems(entries);
    cbxCalView.itemIndex = CalCounter;
    emitChanged();
}

void TCalibration::ResetLibraryView() {
    cbxCalView.items = {NoneItem};
    cbxCalView.itemIndex = 0;
    CalCounter = 0;
    FlagBase = 0; // a new result file names no calibration yet
    emitChanged();
}

void TCalibration::ViewListChanged(int index) {
    const int before = cbxCalView.itemIndex;
    cbxCalView.itemIndex = index;
    TCalLibRec rec;
    try {
        // Read before the page is touched, so a failed read leaves the shown calibration whole.
        rec = ReadLibraryEntry(index + 1);
    } catch (...) {
        // The page still shows the entry it showed: so must the list, or the next
        // fit would overwrite the entry picked with that page.
        cbxCalView.itemIndex = before;
        emitChanged();
        throw;
    }
    ShowLibCalibration(rec);
}

void TCalibration::LoadLibCalibration() {
    const TCalLibRec rec = ReadLibraryEntry(cbxCalView.itemIndex + 1);
    ShowLibCalibration(rec);
}

// Shows a library entry without writing it back: both flags passed to DisplayCalibration are
// false, and an entry read from the library means the library is not empty.
void TCalibration::ShowLibCalibration(const TCalLibRec& rec) {
    CalModified = false;
    ClearCalibration();
    const int count = rec.pointCount();
    showRecordHead(rec, rec.ReslopeFct);
    MthFileName = rec.MthFileName;
    MthMeasureMode = rec.MthMeasureMode;
    const float largest = pointsToGrid(rec.CalPoints, count);
    DisplayCalibration(false, false, rec.MthMeasureMode);
    // Filling the reslope box also locks the page as long as the list names an entry, so its
    // points and fit cannot be edited under a factor worked out for them.
    if (rec.ReslopeFct != 0) {
        ebxReslopeFct.text = CalFixed(rec.ReslopeFct);
        fit_->ReslopeFactor = rec.ReslopeFct;
        DrawReslope(rec.ReslopeFct, fit_->Slope, fit_->Intercept, fit_->Curvature, fitType());
    }
    SetFitTypeChanges();
    setHighStdPeak(largest);
    emitChanged();
}

} // namespace tav
