/*
 * Reads one stored result and the replicates below its tree row, and turns them into signal
 * traces, axis limits and table texts. The constructor writes the captions; DisplayRecord clears
 * the last result, checks the row and hands over to fill. In fill the order counts: the
 * calibration table must hold the stored points before they are fitted again, and the result's own
 * trace must be at the front before markers are looked for. One record buffer serves the result
 * and a second one each replicate in turn, so whatever is kept from a replicate has to be copied
 * out before the next read.
 */
#include "review/details/ResultDetails.h"

#include "analysis/calibration/CalibrationFit.h"
#include "analysis/results/ResultRows.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/NumText.h"
#include "platform/Texts.h"
#include "records/CheckActionField.h"
#include "records/ResultMessage.h"
#include "records/TVTypesLib.h"
#include "review/details/StoredResult.h"
#include "review/report/ReportForms.h"
#include "treegrid/tree/Tree.h"

#include <algorithm>
#include <cmath>

namespace tav {

namespace {

// The chart library's series palette (1-based in the rules above: entry 1 is red).
const QColor kPalette[] = {
    QColor(255, 0, 0),     QColor(0, 128, 0),     QColor(255, 255, 0),   QColor(0, 0, 255),
    QColor(255, 255, 255), QColor(128, 128, 128), QColor(255, 0, 255),   QColor(0, 128, 128),
    QColor(0, 0, 128),     QColor(128, 0, 0),     QColor(0, 255, 0),     QColor(128, 128, 0),
    QColor(128, 0, 128),   QColor(192, 192, 192), QColor(0, 255, 255),   QColor(0, 0, 0),
    QColor(192, 220, 192), QColor(166, 202, 240), QColor(255, 251, 240), QColor(160, 160, 164)};
const QColor kOverRange(0, 0, 255);

// Also with a note beside the mark, in the form the field keeps.
bool isOverRange(const QString& error) {
    return error.compare(kMarkOverRange, Qt::CaseInsensitive) == 0 || ResultMessageHasMark(error, kMarkOverRange);
}

QString dateText(TDateTime d) { return FormatDateTime(QString::fromLatin1(kDateTimePattern), d); }

// Copies the points, because the replicate record they come from is overwritten by the next read.
std::vector<QPointF> rawPoints(const TResPointRec& r) {
    std::vector<QPointF> pts;
    const int n = r.rawCount();
    pts.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        pts.emplace_back(r.rRawData[size_t(i)].XValues, r.rRawData[size_t(i)].YValues);
    return pts;
}

// Null both for a missing node and for a node whose item is of another type, so callers need a
// single test.
const TTreeItem* itemOf(const TZQRTreeNode* node) {
    return node ? dynamic_cast<const TTreeItem*>(node->Item()) : nullptr;
}

} // namespace

// Replicates 0, 1 and 2 take entries 2, 3 and 4, and replicate 3 goes on with entry 6. Replicate
// 17 takes the last of the 20 entries.
QColor ReplicateTraceColour(int i) {
    const int entry = i < 3 ? i + 2 : i + 3; // 1-based; skips the row's red and white
    if (entry >= 1 && entry <= int(std::size(kPalette)))
        return kPalette[entry - 1];
    // Past the palette the hue advances by 47 degrees per replicate and wraps at 360: replicate 18
    // gets 846 % 360 = 126.
    return QColor::fromHsv((i * 47) % 360, 200, 200);
}

// Picks the first step that is not below the tallest value: 640 gives 1000, and exactly 500 gives
// 500. Above 3000 there is no fixed top and the result is empty.
std::optional<double> SignalAxisTop(double tallest) {
    for (double top : {200.0, 500.0, 1000.0, 1500.0, 2000.0, 3000.0})
        if (top >= tallest)
            return top;
    return std::nullopt;
}

// Tells whether raw point k starts a measuring window. Indexes run at 4 per unit of T, and a
// window is 8 points long. The windows lie end to end up to T * 4, so with T = 60 and three runs
// they start at 216, 224 and 232.
bool IsAvHeightMarker(int k, const QString& runs, int T) {
    const int slash = runs.indexOf(QLatin1Char('/'));
    int i = 0, n = 0, hi = 0, lo = 0;
    if (slash >= 0) {
        i = StrToIntDef(runs.left(slash).trimmed(), 0);
        n = StrToIntDef(runs.mid(slash + 1).trimmed(), 0);
        // For "i/n" only the window of run i counts: "2/3" with T = 60 gives hi = 58 * 4 = 232 and
        // lo = 224.
        hi = (T - 2 * (n - i)) * 4;
        lo = hi - 8;
    } else {
        // A plain count covers all its windows: "3" with T = 60 gives 216 to 240. Text that is no
        // number counts as 0 runs, which leaves lo = hi = T * 4.
        n = StrToIntDef(runs.trimmed(), 0);
        i = n;
        hi = T * 4;
        lo = hi - 8 * n;
    }
    if (k < lo || k > hi)
        return false;
    // A single run, or a run before the last of its series, has just one mark, at the start of its
    // window.
    if (n == 1 || n > i)
        return k == lo;
    // Tries the start of each window in turn. When none equals k, last ends on the final window's
    // start and the comparison below fails. For "3" with T = 60, k = 224 matches at j = 2, while k
    // = 240 lies in range but matches nothing.
    int last = lo;
    for (int j = 1; j <= n; ++j) {
        last = (T - 2 * (n - j)) * 4 - 8;
        if (last == k)
            break;
    }
    return k == last;
}

TResultDetails::TResultDetails() : rec_(std::make_unique<TResPointRec>()), child_(std::make_unique<TResPointRec>()) {
    const QStringList calHead = {strctInclude, strctPos, strctRuns, strctConc, strctPkHt,
                                 strctPkArea, strctRes, strctResConc, strctDateTime};
    calibration.setRows(0, calHead);
    const QStringList det = {strctPos, strctRuns, strctType, strctName, strctIDAction, strctConc, strctPkHt,
                             strctPkArea, strctBaseLine, strctSD, strctRSD, strctMassMin, strctVolumeMax,
                             strctDilutionFactor, strctMessage, strctFlag, strctCal, strctDateTime, strctMass2,
                             strctVolume2};
    // The position in this list is the row number that fill passes to its d helper, so an entry
    // inserted here shifts the rows after it there as well.
    for (int r = 0; r < det.size(); ++r)
        details.setCells(0, r, det[r]);
    const QString trap = QStringLiteral("63.170 ");
    const QStringList mth = {strctUnit, strctType, strctName, strctLastModified, strctAuthorisedBy,
                             strctAllowAutoRange, strctGain, strctMode, strctMeasurementMode,
                             strctBaselineCheckType, strctBaselineCheckValue, strctFilterFactor, strctValveFlush,
                             strctAutoZero, strctPump1Speed, strctPump2Speed, strctDelayPeriod, strctAnalysisPeriod,
                             strctMemoryPeriod, strctFlushPeriod, strctHeatPeriod, strctCoolPeriod,
                             strctPrimaryCurrent, strctBoostCurrent, trap + strctDelayPeriod, trap + strctInjection,
                             trap + report::VaporisationCaption(), trap + strctFlushPeriod,
                             trap + report::DesorbCaption(),
                             trap + strctCoolPeriod, trap + strctInjectTime, trap + strctReloadTime};
    // These positions are likewise the row numbers of the m helper in fill; the trap rows are 24
    // to 31.
    for (int r = 0; r < mth.size(); ++r)
        methodSettings.setCells(0, r, mth[r]);
    // Captions until a first result is shown; fill then replaces them with those of the result's
    // own fit.
    labels = ResultCalibrationLabels(0, QString());
    for (int r = 0; r < 9; ++r)
        calDetails.setCells(0, r, labels.rows[size_t(r)]);
}

void TResultDetails::clear() {
    traces.clear();
    markerIndexes.clear();
    showMarkers = false;
    evaluation = TResCalEvaluation();
    // Keeps the heading row and drops the points, whose number differs from result to result.
    calibration.setRowCount(1);
    // These tables have fixed rows with captions in column 0, so only the values in column 1 are
    // emptied. Rows that fill does not write for some method type rely on this.
    for (TStringTable* t : {&calDetails, &details, &methodSettings})
        for (int r = 0; r < t->RowCount(); ++r)
            t->setCells(1, r, QString());
    shown_ = false;
    recordsRead = 0;
}

bool TResultDetails::DisplayRecord(const QString& resultFile, const TZQRTree& tree, int row) {
    // Done before the checks, so a refused row leaves an empty display and not the previous
    // result.
    clear();
    const int rows = tree.CountRows();
    // Rows count from 1 and the first one holds no result, so 2 is the lowest accepted.
    if (row < 2 || row > rows) {
        Dialogs::current().messageDlg(strcMessage5, MsgType::Information, {MsgResult::Ok});
        return false;
    }
    // The tree numbers its nodes one lower than the rows: row 2 is node row 1.
    const TZQRTreeNode* node = tree.GetNodeByRow(row - 1);
    // A node without a result item is refused without a message; fill relies on this test when it
    // dereferences the item.
    if (!itemOf(node))
        return false;
    file_ = resultFile;
    tree_ = &tree;
    row_ = row;
    fill(*node, row);
    // Set last, so if fill throws the display does not count as shown.
    shown_ = true;
    return true;
}

void TResultDetails::fill(const TZQRTreeNode& node, int row) {
    const TTreeItem& item = *itemOf(&node);
    TResPointRec& R = *rec_;
    ReadStoredResult(file_, item.FItemId, R);
    recordsRead = 1;

    // Replicate traces: one fewer than the child rows (the row's own trace is the last).
    const int children = node.CountChildren();
    // Four children give the replicates 0 to 2; with one child or none the loop does not run.
    for (int i = 0; i + 1 < children; ++i) {
        const TTreeItem* child = itemOf(node.GetChild(i));
        if (!child)
            continue;
        ReadStoredResult(file_, child->FItemId, *child_);
        ++recordsRead;
        TSignalTrace t;
        t.points = rawPoints(*child_);
        t.overRange = isOverRange(child_->rError);
        // The colour goes by the child's position, not by the number of traces so far, so a
        // skipped child does not shift the colours of those after it.
        t.colour = t.overRange ? kOverRange : ReplicateTraceColour(i);
        traces.push_back(std::move(t));
    }

    // For this node the tree item's texts replace the stored ones, cut to 4, 10 and 20 characters.
    // The type has to be set before the ID, because StoredIdOrAction takes it as an argument.
    if (R.rNodeID == 1) {
        R.rAsPos = item.Attribute1.left(4);
        R.rType = item.Attribute3.left(10);
        R.rName = item.Attribute4.left(20);
        R.rID = StoredIdOrAction(R.rType, item.Attribute5);
    }

    // Calibration.
    const auto& cal = R.rCalPoints;
    const auto& M = R.rMethod;
    fitType = cal.FitType;
    calDetails.setCells(1, 0, cal.MeasuredBy);
    calDetails.setCells(1, 1, NameOf(FitTypeNames, cal.FitType));
    calDetails.setCells(1, 2, NameOf(CalUnits, cal.CalUnit));
    calDetails.setCells(1, 3, ResFixed(R.rSlope));
    calDetails.setCells(1, 4, ResFixed(R.rIntercept));
    calDetails.setCells(1, 6, ResFixed(R.rReslopeFct));
    calAxisTitle = strctConcentrationin + QLatin1Char(' ') + NameOf(CalUnits, cal.CalUnit);

    const int points = cal.pointCount();
    calibration.setRowCount(points + 2); // an empty row ends the points
    tallestStandard = 0;
    for (int p = 1; p <= points; ++p) {
        // Table row p holds stored point p - 1, as row 0 is the heading.
        const TCalPointRec& pt = cal.CalPoints[size_t(p - 1)];
        calibration.setCells(0, p, pt.Include);
        calibration.setCells(1, p, pt.Position);
        calibration.setCells(2, p, pt.Runs);
        // Blanks are stored as negative codes in the concentration: -1996 is Blank1 and -5996 is
        // Blank5. The value is rounded first so that it can be compared as a whole number.
        const long code = std::lround(double(pt.Conc));
        QString conc;
        for (int b = 1; b <= 5; ++b)
            if (code == -(1000L * b + 996))
                conc = QStringLiteral("Blank%1").arg(b);
        calibration.setCells(3, p, conc.isEmpty() ? ResGeneral(pt.Conc) : conc);
        calibration.setCells(4, p, ResFixed(pt.PkHt));
        // Blank rows get no value in column 5.
        if (!conc.contains(QLatin1String("blank"), Qt::CaseInsensitive))
            calibration.setCells(5, p, ResFixed(pt.PkArea));
        calibration.setCells(8, p, pt.CDateTime);
        // Blanks and points left out of the fit count too, so the axis limit derived from this
        // allows for each stored point.
        tallestStandard = std::max(tallestStandard, double(pt.PkHt));
    }
    const QString mode = M.MthMeasureMode;
    // Runs on the filled table and writes its deviation columns, so it has to follow the loop
    // above.
    evaluation = EvaluateStoredCalibration(calibration, cal.FitType, points, mode, R.rReslopeFct);
    // Only the cells the evaluation set are copied. Slope, unit and reslope factor from above
    // stay, while the fits with response factors replace the intercept in row 4 with their
    // deviation, as the caption set below says.
    for (int r = 0; r < 9; ++r)
        if (evaluation.details[size_t(r)])
            calDetails.setCells(1, r, *evaluation.details[size_t(r)]);
    labels = ResultCalibrationLabels(cal.FitType, mode);
    calibration.setCells(4, 0, labels.header4);
    calibration.setCells(5, 0, labels.header5);
    for (int r = 0; r < 9; ++r)
        calDetails.setCells(0, r, labels.rows[size_t(r)]);

    // Signal.
    TSignalTrace own;
    own.points = rawPoints(R);
    own.overRange = isOverRange(R.rError);
    own.colour = own.overRange ? kOverRange : kPalette[0];
    // Put in front although it is built last: the marker search below reads the result's own
    // points as traces[0], which exists even without replicates.
    traces.insert(traces.begin(), std::move(own));
    showMarkers = mode.compare(QLatin1String("AvHeight"), Qt::CaseInsensitive) == 0;
    if (showMarkers) {
        // The memory period is left out: the averaged windows end with the analysis period.
        const int T = M.MthTime.pDelay + M.MthTime.pAnalysis;
        for (int k = 0; k < int(traces[0].points.size()); ++k)
            if (IsAvHeightMarker(k, R.rRuns, T))
                markerIndexes.push_back(k);
    }
    // The limit comes from the calibration standards, not from the height of the signal.
    leftAxisMax = SignalAxisTop(tallestStandard);
    // The periods are added up and divided by 60, so 15 + 45 + 30 gives 1.5. The cast to double
    // comes first and keeps the fraction. Types without a case get 0.
    switch (M.MthType) {
    case 0: case 1: case 3:
        bottomAxisMax = (double(M.MthTime.pDelay) + M.MthTime.pAnalysis + M.MthTime.pMemory) / 60.0;
        break;
    case 2: case 4:
        bottomAxisMax = (double(M.MthGTime.pFlush) + M.MthGTime.pHeat + M.MthGTime.pCool) / 60.0;
        break;
    default:
        bottomAxisMax = 0;
    }

    // Result values.
    auto d = [&](int r, const QString& t) { details.setCells(1, r, t); };
    d(0, R.rAsPos);
    d(1, R.rRuns);
    d(2, R.rType);
    d(3, R.rName);
    d(4, ShownIdOrAction(R.rType, R.rID));
    const QString blank = BlankCodeName(R.rConc);
    // Named blanks show their name in place of the code, but BlankM shows its number like an
    // ordinary concentration.
    d(5, blank.isEmpty() || blank == QLatin1String("BlankM") ? ResFixed(R.rConc) : blank);
    d(6, ResFixed(R.rPeakHt));
    d(7, ResFixed(R.rPeakAr));
    d(8, ResFixed(R.rBaseLine));
    // A value of -1 or less means that none is stored. The SD decides for the RSD as well, so the
    // two rows are filled or marked together.
    d(9, R.rSD > -1 ? ResFixed(R.rSD) : kNoValue);
    d(10, R.rSD > -1 ? ResFixed(R.rRSD) : kNoValue);
    d(11, R.rMass > -1 ? ResGeneral(R.rMass) : kNoValue);
    // The mass decides here too: without a mass the volume is not shown, whatever it holds. Rows
    // 18 and 19 pair the second mass and volume in the same way.
    d(12, R.rMass > -1 ? ResGeneral(R.rVolume) : kNoValue);
    d(13, R.rDilution > -1 ? ResGeneral(R.rDilution) : kNoValue);
    d(14, R.rError);
    d(15, R.rFlag);
    d(16, R.rCalFlag);
    d(17, dateText(R.rDate));
    d(18, R.rMass2 > -1 ? ResGeneral(R.rMass2) : kNoValue);
    d(19, R.rMass2 > -1 ? ResGeneral(R.rVolume2) : kNoValue);

    // Method settings.
    auto m = [&](int r, const QString& t) { methodSettings.setCells(1, r, t); };
    const int type = M.MthType;
    m(0, NameOf(CalUnits, M.MthUnit));
    m(1, NameOf(InstrumentTypeNames, type));
    m(2, M.MthName);
    m(3, dateText(M.MthLastModified));
    m(4, M.MthAuthorisedBy);
    m(5, M.MthAutorange);
    // The method report's texts: both say the same of one method.
    if (type != 5) {
        m(6, report::MethodGainText(type, M.MthGain));
        m(7, report::MethodModeText(type, M.MthMode));
    }
    m(8, M.MthMeasureMode);
    m(9, M.MthBaseCheckType);
    m(10, QString::number(M.MthBaseCheckValue));
    m(11, QString::number(M.MthFilterFactor));
    m(12, M.MthValveFlush ? QStringLiteral("Yes") : QStringLiteral("No"));
    m(13, M.MthAutozero ? QStringLiteral("Yes") : QStringLiteral("No"));
    static const QStringList speeds = {"10%", "50%", "100%"};
    // The stored speed is an index, so 1 gives "50%"; an index outside the list gives an empty
    // cell instead of an invalid read.
    auto speed = [&](int s) { return s >= 0 && s < speeds.size() ? speeds[s] : QString(); };
    m(14, speed(M.MthPump1Speed));
    m(15, speed(M.MthPump2Speed));
    auto n = [](qint32 v) { return QString::number(v); };
    const auto& t = M.MthTime;
    const auto& g = M.MthGTime;
    const auto& o = M.MthOrlakTime;
    // Each type writes only the periods it uses, and the remaining rows stay empty from clear.
    // Type 2 fills both the rows from 16 and those from 19, while type 4 leaves 16 to 18 empty and
    // adds the trap rows.
    switch (type) {
    case 0: case 3:
        m(16, n(t.pDelay)); m(17, n(t.pAnalysis)); m(18, n(t.pMemory));
        break;
    case 1:
        m(16, n(t.pDelay)); m(17, n(t.pAnalysis)); m(18, n(t.pMemory));
        m(22, report::LampCurrentText(M.MthLampCurrent.PrimaryC, 40));
        m(23, report::LampCurrentText(M.MthLampCurrent.BoostC, 60));
        break;
    case 2:
        m(16, n(t.pDelay)); m(17, n(t.pAnalysis)); m(18, n(t.pMemory));
        m(19, n(g.pFlush)); m(20, n(g.pHeat)); m(21, n(g.pCool));
        break;
    case 4:
        m(19, n(g.pFlush)); m(20, n(g.pHeat)); m(21, n(g.pCool));
        m(24, n(o.pDelay)); m(25, n(o.InjectionCount)); m(26, n(o.pVaporisation)); m(27, n(o.pFlush));
        m(28, n(o.pDesorb)); m(29, n(o.pCool)); m(30, n(o.pInject)); m(31, n(o.pReload));
        break;
    default:
        break;
    }
    (void)row;
}

} // namespace tav
