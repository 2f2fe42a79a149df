/*
 * Turns the recorded signal of one run into peak figures, a concentration and a message, and then
 * into the table row and record that hold them. MeasureRun leads: MeasurePeakOf reads the points,
 * MeasuredValue picks height or area, and the row type decides how the concentration is
 * calculated. TRunResult carries state between runs when the same one is passed on: the blank
 * signal, the reslope factor and the chart scale set by one row act on later rows, so runs have to
 * be evaluated in sequence order. TReplicateStats gathers replicates for the mean and spread, and
 * the Fill functions and MakeResultRecord write out what was found.
 */
#include "engine/run/Evaluation.h"

#include "analysis/results/ResultRows.h"
#include "engine/run/SequenceRow.h"
#include "platform/MathUtil.h"
#include "platform/NumText.h"
#include "records/Calculations.h"
#include "records/CheckActionField.h"
#include "records/ResultMessage.h"

#include <algorithm>
#include <cmath>

namespace tav {

// AvHeight with several replicates cuts a fixed window for replicate runCount out of the series.
// Every other case uses the points from PeakFirst to PeakLast, together with the count and sum
// already gathered in result.
TPeak MeasurePeakOf(const TEvalContext& ctx, const TRunSignal& series, const TRunResult& result, int numOfRuns,
                    int runCount) {
    TPeak p;
    const int count = int(series.Points.size());
    if (ctx.MeasureMode == QLatin1String("AvHeight") && numOfRuns > 1) {
        // Windows are counted back from the end of the measurement, 2 seconds apart. With
        // TotalTime 60, pMemory 10 and 3 replicates they end at seconds 46, 48 and 50.
        const int e = kReadingsPerSecond * (ctx.TotalTime - ctx.pMemory - 2 * (numOfRuns - runCount));
        const int s = e - 8;
        // Phases shorter than the replicates' windows: take the window that the
        // recorded points hold instead of reading past them.
        const int e1 = std::clamp(e, 0, std::max(count - 1, 0));
        const int s1 = std::clamp(e1 - 8, 0, e1);
        // Judged on the unclamped bounds, as the clamped ones fit whenever there are points. With
        // 30 points and e = 40 the window becomes 21..29 and is flagged short.
        p.WindowShort = count == 0 || s < 0 || e > count - 1;
        if (count == 0) {
            p.Maximum = 0;
            p.Area = 0;
        } else {
            p.Maximum = series.Points[size_t(s1)].YValues;
            float sum = 0;
            for (int i = s1; i <= e1; ++i)
                sum += series.Points[size_t(i)].YValues;
            // Both ends belong to the window, so a full one counts 9 readings.
            p.Area = CalcPeakArea(e1 - s1 + 1, sum, result.BaselineValue, 0.25f);
        }
    } else {
        // Only the points recorded while the peak was measured: a falling
        // baseline in the delay must not pass for a peak.
        bool any = false;
        if (series.PeakFirst >= 0) {
            const int last = std::min(series.PeakLast, count - 1);
            for (int i = series.PeakFirst; i <= last; ++i) {
                const float y = series.Points[size_t(i)].YValues;
                // The first point replaces the starting value, so a signal wholly below 0 keeps
                // its own negative maximum.
                p.Maximum = any ? std::max(p.Maximum, y) : y;
                any = true;
            }
        }
        p.Area = CalcPeakArea(result.PeakCount, result.PeakAccum, result.BaselineValue, 0.25f);
    }
    p.Height = p.Maximum - result.BaselineValue;
    return p;
}

// Mode names are matched with case; an unknown one measures 0.
float MeasuredValue(const QString& measureMode, float height, float area) {
    if (measureMode == QLatin1String("Height") || measureMode == QLatin1String("AvHeight"))
        return height;
    if (measureMode == QLatin1String("Area"))
        return area;
    return 0;
}

// The scale only grows, to the next step that holds the peak: 620 on a scale of 500 gives 1000.
// Above 3000 the peak itself becomes the scale, and a NaN peak leaves it as it was.
float ChartScaleOfStandards(float peakMaximum, float highStdPeak) {
    if (!(peakMaximum > highStdPeak))
        return highStdPeak;
    for (float step : {200.f, 500.f, 1000.f, 1500.f, 2000.f, 3000.f})
        if (step >= peakMaximum)
            return step;
    return peakMaximum;
}

bool IsExtrapolated(float measured, const TCalFitResult& fit, float aboveTopStd, TPastTurn pastTurn) {
    return fit.Extrapolated(measured, aboveTopStd, pastTurn);
}

// A numeric name is the concentration itself. Blank2 becomes -(2000 + 996) = -2996, the code
// StandardConcText turns back into the name; a name that matches neither keeps current.
float CalRowConcentration(const QString& name, float current) {
    double v = 0;
    if (TryStrToFloat(name, v))
        return float(v);
    for (int i = 1; i <= 5; ++i)
        if (name.compare(QStringLiteral("Blank%1").arg(i), Qt::CaseInsensitive) == 0)
            return -(1000.0f * float(i) + 996.0f);
    return current;
}

// Gives the deviation from the expected value in percent: 11 found for a row named 10 gives 10.
// Limits are inclusive, and outside them factor is left untouched.
bool ReslopeFactorOf(float conc, const QString& name, float minVal, float maxVal, float& factor) {
    if (!(minVal <= conc && conc <= maxVal))
        return false;
    double expected = 0;
    // A name that is no number gives no reslope rather than an error in the run.
    if (!TryStrToFloat(name, expected) || expected == 0) {
        // This still counts as within limits, so MeasureRun stores the 0 and an earlier reslope
        // factor is dropped.
        factor = 0;
        return true;
    }
    factor = FiniteOrZero(float((double(conc) - expected) / expected * 100.0));
    return true;
}

TMeasuredRun MeasureRun(const TEvalContext& ctx, const TRunSignal& series, TRunResult& result, TASequenceRun& run,
                        TPlotData* rawData) {
    TMeasuredRun out;
    // A rawData buffer needs room for up to MaxRawData points. The count is reported even when no
    // buffer is given.
    out.RawCount = std::min<int>(int(series.Points.size()), MaxRawData);
    if (rawData)
        std::copy_n(series.Points.begin(), out.RawCount, rawData);

    const TPeak peak = MeasurePeakOf(ctx, series, result, run.NumOfRuns, run.RunCount);
    if (peak.WindowShort)
        out.Note = QStringLiteral("AvHt window short");
    result.PeakMaximum = peak.Maximum;
    if (IsRowType(run.SType, QStringLiteral("Cal")))
        result.HighStdPeak = ChartScaleOfStandards(result.PeakMaximum, result.HighStdPeak);
    result.PeakHtValue = peak.Height;
    result.PeakAreaValue = peak.Area;
    const float m = MeasuredValue(ctx.MeasureMode, result.PeakHtValue, result.PeakAreaValue);
    out.Measured = m;

    const bool judged = IsRowType(run.SType, QStringLiteral("Sample")) && !run.OverRange;

    if (IsRowType(run.SType, QStringLiteral("Blank Sub"))) {
        result.BlankRun = true;
        // m follows the measure mode, so in Area mode this holds an area, the same kind of value
        // that later rows are calculated from.
        result.BlankPkHt = m;
    }

    const int fit = ctx.FitType;
    // A reference, not a copy: the calculations below see the blank signal and the peak values
    // just stored.
    const TRunResult& r = result;
    TPastTurn pastTurn = TPastTurn::None;
    if (IsRowType(run.SType, QStringLiteral("Cal"))) {
        result.ConcValue = CalRowConcentration(run.SName, result.ConcValue);
    } else if (IsRowType(run.SType, QStringLiteral("Reslope"))) {
        // Reslope factor and blank are passed as 0, so the new factor is measured against the bare
        // curve and not on top of the previous correction.
        result.ConcValue = CalcConcentration(fit, r.Intercept, r.Slope, m, run.DilutionFactor, 0, 0, r.Curvature,
                                             r.Standards, &pastTurn);
        // Starts from the factor in force, which stays when the row is out of limits.
        float factor = result.ReslopeFactor;
        // A value the curve may give for another concentration corrects nothing.
        out.ReslopeInLimits = pastTurn != TPastTurn::Turns &&
                              ReslopeFactorOf(result.ConcValue, run.SName, run.ReslpMinVal, run.ReslpMaxVal, factor);
        if (out.ReslopeInLimits) {
            result.ReslopeFactor = factor;
            out.ReslopeChanged = factor != 0;
        }
    } else if (IsRowType(run.SType, QStringLiteral("Blank Sub"))) {
        // The row's own signal is not subtracted from itself: 0 stands where later rows pass
        // BlankPkHt.
        result.ConcValue =
            CalcConcentration(fit, r.Intercept, r.Slope, m, run.DilutionFactor, r.ReslopeFactor, 0, r.Curvature,
                              r.Standards, &pastTurn);
    } else if (IsRowType(run.SType, QStringLiteral("RPD"))) {
        // no concentration
    } else if (ctx.MthBlankSub && result.BlankRun && !IsRowType(run.SType, QStringLiteral("QC + IBSUB"))) {
        // Once a blank has run, its signal takes the place of both the intercept and the bubble
        // blank. "QC + IBSUB" rows keep using those two even then.
        result.ConcValue = CalcConcentration(fit, 0, r.Slope, m, run.DilutionFactor, r.ReslopeFactor, r.BlankPkHt,
                                             r.Curvature, r.Standards, &pastTurn);
    } else {
        result.ConcValue = CalcConcentration(fit, r.Intercept, r.Slope, m, run.DilutionFactor, r.ReslopeFactor,
                                             r.BubbleBlank, r.Curvature, r.Standards, &pastTurn);
    }
    // The same judgement as every recalculation's: beyond the top standard, or
    // never reached by the quadratic on that side (not on the lowest standard's).
    const bool beyond =
        IsRowType(run.SType, QStringLiteral("Sample")) && IsExtrapolated(m, result, ctx.AboveTopStd, pastTurn);
    // An over range sample keeps its own text here, but Beyond is still reported for it.
    if (judged && beyond)
        run.ErrorMsg = kMarkExtrapolated;
    // A signal a curve turning among its standards gives two concentrations for,
    // or none: never stored as a plain value, whatever the row. A text of the
    // run's own stays for its actions (over range) and is marked where stored.
    // Every other signal of such a curve has its one concentration.
    out.Beyond = beyond;
    // Beyond wins, so a row is never reported as both.
    out.Turns = pastTurn == TPastTurn::Turns && !beyond;
    if (out.Turns && !run.OverRange && ParseResultMessage(run.ErrorMsg).Mark.isEmpty())
        run.ErrorMsg = kMarkCurveTurns;

    // Comes after the marks, which are judged on the measured signal and so survive a result set
    // to 0. Cal rows are exempt because their blanks are stored as negative codes such as -1996,
    // which would be lost.
    if (!ctx.MthAllowNegRes && result.ConcValue < 0 && !IsRowType(run.SType, QStringLiteral("Cal")))
        result.ConcValue = 0;
    return out;
}

// The spread is taken over x_. A Cal row's concentration comes from its name and would not vary
// between replicates, so its peak heights are used instead. The five lists grow together, and one
// index means one replicate in all of them.
void TReplicateStats::Add(bool calRow, float conc, float pkHt, float pkArea, float baseline) {
    x_.push_back(calRow ? pkHt : conc);
    conc_.push_back(conc);
    pkHt_.push_back(pkHt);
    pkArea_.push_back(pkArea);
    baseline_.push_back(baseline);
}

// Reads back the columns fillCommon wrote, so the figures are only as exact as their texts. A text
// that is no number, such as the Blank1 of a Cal row, counts as 0.
void TReplicateStats::AddRow(bool calRow, const TTreeItem& row) {
    auto value = [](const QString& text) { return float(StrToFloatDef(text, 0)); };
    Add(calRow, value(row.Attribute6), value(row.Attribute7), value(row.Attribute8), value(row.Attribute9));
}

// Summed in double to limit rounding; no replicates give 0 instead of a division by 0.
float TReplicateStats::mean(const std::vector<float>& v) {
    if (v.empty())
        return 0;
    double sum = 0;
    for (float f : v)
        sum += f;
    return FiniteOrZero(float(sum / double(v.size())));
}

void TReplicateStats::Spread(float& sd, QString& sdText, float& rsd, QString& rsdText) const {
    sd = 0;
    rsd = 0;
    // The deviation has to be computed first, as the relative one is derived from it.
    CalcStdDev(sd, x_, sdText);
    CalcRsd(rsd, rsdText, sd, MeanX());
}

// The turning mark is laid over the composed message, so a row whose own text MeasureRun left in
// place can still carry it.
QString RowMessage(const QString& errorMsg, const QString& note, bool turns) {
    const QString message = ComposeResultMessage(errorMsg, note);
    return turns ? WithTurnsNow(message, true) : message;
}

namespace {

bool isCheckRow(const QString& type) {
    return IsQcType(type) || IsRowType(type, QStringLiteral("Reslope")) || IsRowType(type, QStringLiteral("PR")) ||
           IsRowType(type, QStringLiteral("RPD"));
}

// Limits of a check row, or the masses and volumes of a sample row.
void fillAmounts(TTreeItem& item, const TASequenceRun& run) {
    const QString& type = run.SType;
    // Mass and volume count only together: with mass 1 and volume 0, neither they nor the dilution
    // factor are shown.
    const bool pair = run.SMass != 0 && run.SVolume != 0;
    if (isCheckRow(type)) {
        float lo = run.CheckMinVal, hi = run.CheckMaxVal;
        if (IsRowType(type, QStringLiteral("Reslope")))
            lo = run.ReslpMinVal, hi = run.ReslpMaxVal;
        else if (IsRowType(type, QStringLiteral("PR")))
            lo = run.PrMinVal, hi = run.PrMaxVal;
        else if (IsRowType(type, QStringLiteral("RPD")))
            lo = run.RpdMinVal, hi = run.RpdMaxVal;
        // These two columns have a double meaning: limits on check rows, mass and volume on all
        // others. Readers have to look at the row type first.
        item.Attribute14 = ResGeneral(lo);
        item.Attribute15 = ResGeneral(hi);
    } else {
        item.Attribute14 = pair ? ResGeneral(run.SMass) : kNoValue;
        item.Attribute15 = pair ? ResGeneral(run.SVolume) : kNoValue;
    }
    item.Attribute16 = pair ? ResGeneral(run.DilutionFactor) : kNoValue;
    const bool pair2 = run.SMass2 != 0 && run.SVolume2 != 0;
    item.Attribute22 = pair2 ? ResGeneral(run.SMass2) : kNoValue;
    item.Attribute23 = pair2 ? ResGeneral(run.SVolume2) : kNoValue;
}

void fillCommon(TTreeItem& item, const TASequenceRun& run, const TRowValues& v) {
    item.MeasureMode = v.MeasureMode;
    // A Cal row shows its name, so a blank reads as Blank1 and not as its code -1996.
    item.Attribute6 = IsRowType(run.SType, QStringLiteral("Cal")) ? run.SName : ResFixed(v.Conc);
    item.Attribute7 = ResFixed(v.PkHt);
    item.Attribute8 = ResFixed(v.PkArea);
    item.Attribute9 = ResFixed(v.Baseline);
    item.Attribute10 = v.Message;
    item.Attribute11 = v.Flag;
    item.Attribute12 = ResFixed(v.Slope);
    item.Attribute13 = ResFixed(v.Intercept);
    fillAmounts(item, run);
    item.Attribute19 = v.CalFlag;
    item.Attribute21 = v.Date;
}

} // namespace

void FillSampleRow(TTreeItem& item, const TASequenceRun& run, const TRowValues& v) {
    fillCommon(item, run, v);
    item.Attribute1 = run.SamplerPos;
    item.Attribute2 = QString::number(run.NumOfRuns);
    item.Attribute3 = run.SType;
    item.Attribute4 = run.SName;
    // As a saved file reads back: a check action typed short shows in full.
    item.Attribute5 = ShownIdOrAction(run.SType, run.SId);
    // Spread belongs to the whole set of replicates, so it shows no value until the caller says
    // there is one.
    item.Attribute17 = v.HasSpread ? v.SdText : kNoValue;
    item.Attribute18 = v.HasSpread ? v.RsdText : kNoValue;
    item.Attribute20 = v.MthName;
    item.Attribute24 = v.Unit;
}

// Keeps the measured values but clears what belongs to the sample as a whole, such as position,
// name and spread. The run column shows the replicate, as in 2/3.
void FillReplicateRow(TTreeItem& item, const TASequenceRun& run, const TRowValues& v) {
    fillCommon(item, run, v);
    item.Attribute1 = kNoValue;
    item.Attribute2 = QStringLiteral("%1/%2").arg(run.RunCount).arg(run.NumOfRuns);
    item.Attribute3 = kNoValue;
    item.Attribute4 = kNoValue;
    item.Attribute5 = kNoValue;
    item.Attribute17 = kNoValue;
    item.Attribute18 = kNoValue;
    item.Attribute20 = kNoValue;
    item.Attribute24 = kNoValue;
}

void MakeResultRecord(TResPointRec& rec, const TTreeItem& item, int nodeFlag, const TMethodRec& method,
                      float reslopeFct, const TCalibrationRec& calRec, const TPlotData* rawData, int numRawData) {
    // Starting from an empty record keeps raw points of an earlier, longer run from remaining
    // behind the new ones.
    rec = TResPointRec();
    // The count is held to the size of the record's array. rawData may be null only when the count
    // is 0 or less, and otherwise has to hold that many points.
    numRawData = std::clamp(numRawData, 0, MaxRawData);
    rec.rNodeID = nodeFlag;
    rec.rCalPoints = calRec;
    rec.rReslopeFct = reslopeFct;
    rec.rMethod = method;
    rec.rNumRawData = numRawData;
    for (int i = 0; i < numRawData; ++i)
        rec.rRawData[size_t(i)] = rawData[i];
    // Runs last, so whatever the row's texts set stands over the fields filled above.
    RowToRecord(item, rec);
}

} // namespace tav
