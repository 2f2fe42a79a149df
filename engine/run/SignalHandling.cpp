/*
 * Carries each signal reading through the alarm tests, the filter and the autozero into the
 * plotted points and the baseline and peak sums. The order is fixed, since the points and sums
 * take the filtered value with its zero already removed. Process works directly on the caller's
 * run, result and series; CheckBaselineStep uses the baseline, zero and raw signal left in that
 * result to tell whether the signal has come down.
 */
#include "engine/run/SignalHandling.h"

#include <algorithm>

namespace tav {

// Mean of the last filterFactor signals, or of those so far while the buffer fills: with 3, the
// signals 3, 6, 9, 12 give 3, 4.5, 6, 9. ViewPointer is the 1-based slot for the next signal.
float FilterSignal(TFilter& filter, int filterFactor, float signal) {
    const int f = std::clamp(filterFactor, 1, int(filter.FilterAccumulator.size()));
    int p = std::max<qint32>(filter.ViewPointer, 1);
    if (p > f)
        return 0;
    auto& acc = filter.FilterAccumulator;
    acc[p - 1] = signal;
    float sum = 0;
    for (int i = 0; i < p; ++i)
        sum += acc[i];
    const float mean = sum / float(p);
    if (p < f) {
        filter.ViewPointer = p + 1;
    } else {
        for (int i = 0; i + 1 < f; ++i)
            acc[i] = acc[i + 1];
        filter.ViewPointer = p;
    }
    return mean;
}

bool OverRangeDetectable(int firmwareVersion) {
    // Must name the same versions as the switch in IsOverRangeReading, or a working detection is
    // reported as off.
    return firmwareVersion == 68 || firmwareVersion == 70;
}

bool IsOverRangeReading(int firmwareVersion, TTavorineType type, bool frameOverRange, float signal, float topSignal) {
    switch (firmwareVersion) {
    case 68:
        return signal >= topSignal;
    case 70:
        return type == mtBrandolin ? frameOverRange : signal >= topSignal;
    default:
        return false;
    }
}

QString OverRangeOffWarning(int instNum, int firmwareVersion) {
    return QStringLiteral("Instrument %1\nThe analyser's firmware version %2 does not report over-range: "
                          "over-range detection is off.")
        .arg(instNum)
        .arg(firmwareVersion);
}

TReadingOutcome TSignalHandler::Process(float signal, const TAnalyserState& inst, const TSignalPhase& phase,
                                        TDateTime now, TASequenceRun& run, TRunResult& result,
                                        const TMthSetup& method, TRunSignal& series) {
    TReadingOutcome out;
    run.InstrumentActive = true;
    const TMethodRec& m = method.CurrentSettings;

    // Without a firmware that reports it, an over-range would pass unnoticed:
    // say so once instead of keeping silent.
    if (inst.Running && !warned_ && !OverRangeDetectable(inst.FirmwareVersion)) {
        warned_ = true;
        out.Warning = OverRangeOffWarning(instNum_, inst.FirmwareVersion);
    }
    // run.OverRange holds the alarm, so it is not reported again with every reading; during a
    // bubble alarm it is not raised.
    if ((inst.OverRange || signal >= inst.TopSignal) && inst.Running && !run.OverRange && !inst.BubbleAlarmA &&
        IsOverRangeReading(inst.FirmwareVersion, inst.Type, inst.OverRange, signal, inst.TopSignal)) {
        run.OverRange = true;
        run.ErrorMsg = QStringLiteral("Over Range");
        out.OverRange = true;
    }
    if (inst.BubbleAlarmA && inst.Running && !run.BubbleAlarmA) {
        run.BubbleAlarmA = true;
        run.ErrorMsg = QStringLiteral("Bubble Alarm");
        out.BubbleAlarm = true;
    }

    result.RawSignal = signal;
    result.SignalValue = FilterSignal(run.Filter, m.MthFilterFactor, signal);
    if (m.MthAutozero) {
        // The first filtered value becomes the zero: 0.2 then 0.5 give 0 and 0.3.
        if (run.firstSignalValue) {
            run.firstSignalValue = false;
            result.AutoZeroValue = result.SignalValue;
        }
        result.SignalValue -= result.AutoZeroValue;
    }
    if (phase.RecordRawData) {
        TPlotData pt;
        // Days times 1440 gives minutes since StartTime.
        pt.XValues = float((now - method.StartTime) * 1440.0);
        pt.YValues = result.SignalValue;
        series.Points.push_back(pt);
        if (phase.MeasurePeak) {
            const int index = int(series.Points.size()) - 1;
            // A negative PeakFirst means no peak point yet; both indices refer to Points, and
            // PeakLast is itself a peak point.
            if (series.PeakFirst < 0)
                series.PeakFirst = index;
            series.PeakLast = index;
        }
    }
    if (phase.MeasureBaseline) {
        result.BaselineAccum += result.SignalValue;
        result.BaselineCount += 1;
        result.BaselineValue = result.BaselineAccum / float(result.BaselineCount);
    }
    if (phase.MeasurePeak) {
        result.PeakAccum += result.SignalValue;
        result.PeakCount += 1;
    }
    run.InstrumentActive = false;
    return out;
}

TBaselineCheck CheckBaselineStep(TMthSetup& method, const TRunResult& result) {
    const TMethodRec& m = method.CurrentSettings;
    const QString type = m.MthBaseCheckType.str();
    // 5 percent of a peak height of 2 gives a range of 0.1; a type that matches neither name keeps
    // the previous range.
    if (type.compare(QLatin1String("%Signal"), Qt::CaseInsensitive) == 0)
        method.BaselineChkRange = float(m.MthBaseCheckValue) / 100.0f * result.PeakHtValue;
    else if (type.compare(QLatin1String("Units"), Qt::CaseInsensitive) == 0)
        method.BaselineChkRange = float(m.MthBaseCheckValue);
    TBaselineCheck c;
    c.Target = result.BaselineValue + method.BaselineChkRange;
    // Taken from the unfiltered signal, so the lag of the filter does not delay the end of the
    // wait.
    c.Current = result.RawSignal - result.AutoZeroValue;
    c.Waiting = c.Current > c.Target;
    return c;
}

} // namespace tav
