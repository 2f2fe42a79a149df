/*
 * Carries out the method's over-range action, chosen by MthOvrAction: 0 stops the uptake and
 * dilutes, 1 adds blank wash rows to the grid, 2 runs a wash after the measurement, 3 washes at
 * once. HandleOverRange stops the uptake and then advances the wash through flags and counters in
 * the timing, one step per call. A sampler wash also waits for OnProbeLoweredAtWash, which starts
 * the delay once the probe is down; washLowering_ links the two. Dilutions go through autodilute,
 * which checks for a refusal and a free pot before it inserts a row.
 */
#include "engine/run/checks/OverRange.h"

#include "engine/run/SequenceRow.h"
#include "platform/NumText.h"
#include "platform/Texts.h"
#include "records/ResultMessage.h"

#include <cmath>
#include <limits>

namespace tav {

namespace {

bool pairedWashStation(const TSetup& setup) {
    return setup.SampType == 1 || setup.SampType == 2;
}

// The other pot of the wash pair of a 46.110 or 46.220.
int partnerPosition(int position) {
    // Pairs begin at an odd pot: 3 gives 4, and 4 gives 3.
    return position % 2 == 0 ? position - 1 : position + 1;
}

QString fixed2(double v) {
    return FloatToStrFixed(v, 7, 2);
}

bool isExtrapolated(const TASequenceRun& run) {
    return ResultMessageHasMark(run.ErrorMsg, kMarkExtrapolated);
}

} // namespace

// Makes an empty line at row and moves the lines from there down by one. Column 0 holds the line
// numbers and stays in place.
void InsertSequenceRow(TStringTable& grid, int row, int grow) {
    if (row < grid.FixedRows())
        row = grid.FixedRows();
    const int last = grid.RowCount() - 1;
    bool lastInUse = false;
    for (int c = 1; c < grid.ColCount() && last >= grid.FixedRows(); ++c)
        lastInUse = lastInUse || !grid.Cells(c, last).isEmpty();
    // The grid grows only when its last line holds data, which the shift would otherwise push out.
    // With 10 lines in use and grow 3 it becomes 13, leaving two spare lines at the end for later
    // inserts.
    int newCount = grid.RowCount() + (lastInUse ? std::max(grow, 1) : 0);
    if (newCount < row + 1)
        newCount = row + 1;
    if (newCount != grid.RowCount()) {
        const int oldCount = grid.RowCount();
        grid.setRowCount(newCount);
        // New lines get their line numbers when the grid numbers its lines.
        const bool numbered = oldCount > 1 && grid.Cells(0, oldCount - 1) == QString::number(oldCount - 1);
        for (int r = oldCount; numbered && r < newCount; ++r)
            grid.setCells(0, r, QString::number(r));
    }
    // Runs from the bottom up, so that each line is copied before it is overwritten.
    for (int r = grid.RowCount() - 1; r > row; --r)
        for (int c = 1; c < grid.ColCount(); ++c)
            grid.setCells(c, r, grid.Cells(c, r - 1));
    for (int c = 1; c < grid.ColCount(); ++c)
        grid.setCells(c, row, QString());
}

TOverRangeActions::TOverRangeActions(int instNum, TOverRangeDevices& devices, TStringTable& grid)
    : instNum_(instNum), dev_(devices), grid_(grid) {}

bool TOverRangeActions::IsHydrideModel(TTavorineType t) {
    return t == mtAtomicAbsorption || t == mtBrandolin || t == mtOstrel;
}

bool TOverRangeActions::IsTrapModel(TTavorineType t) {
    return t == mtCorvath || t == mtKD;
}

// The counter holds finished washes, so the text shows the one in progress: 0 of 3 reads "(1/3)".
QString TOverRangeActions::WashStatus(const QString& text, int washCounter, int repeats) const {
    return strctOverRange + QStringLiteral(": (") + QString::number(washCounter + 1) + QLatin1Char('/') +
           QString::number(repeats) + QStringLiteral(") ") + text;
}

// Cuts the sample off in two steps: first the analyser's gas valve or heater by model, then the
// probe out of the sample by the kind of sampler.
void TOverRangeActions::StopSampleUptake(const TSetup& setup, const TMethodRec& method, TASequenceRun& run) {
    switch (dev_.TavorineType()) {
    case mtAtomicAbsorption:
    case mtBrandolin:
    case mtOstrel:
        dev_.SetHydrideValve(false);
        break;
    case mtCorvath:
        dev_.SetHeater(false);
        dev_.OpenCoolingGas();
        break;
    case mtKD:
        dev_.SetGoldTrapHeater(false);
        dev_.SetGoldTrapCooler(true);
        break;
    case mtAA_V3:
        break;
    }
    // No sampler, a row run by hand, or the quick wash (action 3): only the tray view is asked to
    // raise the probe.
    if (setup.SampType == 0 || run.SRunType != rtWithSampler || method.MthOvrAction == 3) {
        dev_.TrayRaiseProbe();
    } else if (pairedWashStation(setup)) {
        dev_.RaiseProbe(QString());
    } else {
        dev_.SamplerRaised(run.SamplerPos);
        dev_.GoToWash();
    }
}

// Adds the row of the diluted copy below afterRow and marks the run for dilution. Returns false,
// with grid and run untouched, for samplers outside types 4 to 7, without a dilutor, or without
// usable volumes.
bool TOverRangeActions::InsertAutodiluteRow(int afterRow, TASequenceRun& run, const TSetup& setup) {
    if (setup.SampType < 4 || setup.SampType > 7)
        return false;
    if (!dev_.DilutorPresent())
        return false;
    const double sampleVolume = dev_.SampleVolume();
    // A sample volume of 0 gives an infinity or NaN here, which the next test turns away.
    const double ratio = double(dev_.DiluentVolume()) / sampleVolume;
    if (sampleVolume <= 0 || !std::isfinite(ratio)) // a dilutor set up without volumes cannot dilute
        return false;
    const int row = afterRow + 1;
    InsertSequenceRow(grid_, row, 3);
    run.PosToDilute = run.SamplerPos;
    run.Autodilute = true;
    // With SVolume 10, 9 parts diluent to 1 part sample and SMass 1, ratio is 9, the copy's volume
    // 90 and its factor 90.
    const double volume = double(run.SVolume) * ratio;
    // A sample without a mass is read back undiluted; its factor says so.
    const double factor = run.SMass != 0 ? volume / double(run.SMass) : DilutionFactorOf(run.SMass, float(volume), 0, 0);
    grid_.setCells(1, row, QString::number(dev_.NextEmptyPot()));
    grid_.setCells(2, row, QStringLiteral("1"));
    grid_.setCells(3, row, QStringLiteral("Sample"));
    grid_.setCells(4, row, run.SName);
    grid_.setCells(5, row, QStringLiteral("AD ") + run.SId);
    // The prefix does more than label the copy: dilutionRounds counts it to limit the chain.
    grid_.setCells(6, row, fixed2(run.SMass));
    grid_.setCells(7, row, fixed2(volume));
    grid_.setCells(8, row, fixed2(std::isfinite(factor) ? factor : 0.0));
    return true;
}

QString WhereTheSampleStands(int pot) {
    return QStringLiteral("where the sample stands (pot %1, the dilutor's next empty pot)").arg(pot);
}

namespace {

// Successive dilutions behind a row: the "AD " before its ID.
int dilutionRounds(const QString& id) {
    // "AD AD 7" gives 2; the space belongs to the mark, so an ID such as "ADX" gives 0.
    int n = 0;
    for (QStringView v(id); v.startsWith(QLatin1String("AD ")); v = v.mid(3))
        ++n;
    return n;
}

// "The dilutor's ...: " as the middle of a sentence: "the dilutor's ...".
QString causeText(QString why) {
    why = why.trimmed();
    if (why.endsWith(QLatin1Char(':')))
        why.chop(1);
    // Also keeps why[0] below from reaching into an empty text.
    if (why.isEmpty())
        return QStringLiteral("the dilutor's tube range has no empty pot left");
    why[0] = why[0].toLower();
    return why;
}

// "Row N (name, ID id)": the row a message is about.
QString rowText(const TASequenceRun& run) {
    // Name and ID go in with a single arg call, so that a "%3" inside a sample name stays text and
    // is not replaced by the ID.
    return QStringLiteral("Row %1 (%2%3)")
        .arg(run.RowNumber)
        .arg(run.SName, run.SId.isEmpty() ? QString() : QStringLiteral(", ID ") + run.SId);
}

} // namespace

// Returns the message that says why this row may not be diluted (again), or an empty string when
// it may. It changes nothing.
QString TOverRangeActions::DilutionRefusal(const TASequenceRun& run) const {
    const QString row = rowText(run);
    // A copy that reads the same or higher within the detector's range proves
    // nothing against the dilution: a very concentrated sample reads low in
    // fluorescence. Only the round cap below ends a chain that the dilutor made.
    if (dilutionRounds(run.SId) > 0 && !std::isfinite(reading_))
        return row + QStringLiteral(" is over range: diluted, it gives no reading, so it is not diluted again.");
    const int rounds = dilutionRounds(run.SId);
    const double sampleVolume = dev_.SampleVolume();
    // A sample volume of 0 gives ratio 0 and so no refusal here; InsertAutodiluteRow turns that
    // case away.
    const double ratio = sampleVolume > 0 ? double(dev_.DiluentVolume()) / sampleVolume : 0.0;
    const double volume = double(run.SVolume) * ratio;
    const double factor = run.SMass != 0 ? volume / double(run.SMass) : double(run.DilutionFactor) * ratio;
    // A thousandth of the largest float, since the row's mass, volume and factor are kept in
    // single precision and must not come near overflow.
    const double limit = double(std::numeric_limits<float>::max()) / 1e3;
    if (rounds >= kMaxDilutionRounds || !std::isfinite(volume) || !std::isfinite(factor) ||
        std::fabs(volume) > limit || std::fabs(factor) > limit)
        return row + QStringLiteral(" is over range: a further dilution would pass what the dilutor makes (%1 "
                                    "successive dilutions of one sample), so it is not diluted again.")
                         .arg(kMaxDilutionRounds);
    return QString();
}

// Dilutes the row if the user has autodilution on and nothing speaks against it. A refusal or a
// missing pot ends the dilution with a message and leaves the grid as it is.
void TOverRangeActions::autodilute(int afterRow, TASequenceRun& run, const TSetup& setup) {
    if (!dev_.AutodiluteOn())
        return;
    const QString refusal = DilutionRefusal(run);
    // Its dilutor has failed on this sample and the user has read so: another
    // try would only fail and say it again. The row keeps its "Not Diluted".
    if (dev_.RowUndiluted())
        return;
    if (!refusal.isEmpty()) {
        dev_.DilutionEnded(refusal);
        return;
    }
    // The copy's row is added only where the run's dilution will find a pot
    // for it: asked of the same search, so the two never disagree.
    if (QString why;
        setup.SampType >= 4 && setup.SampType <= 7 && !dev_.PotForCopy(run.SamplerPos, afterRow + 1, &why)) {
        dev_.DilutionEnded(rowText(run) + QStringLiteral(" is over range: ") + causeText(why) +
                           QStringLiteral(", so it is not diluted again."));
        return;
    }
    InsertAutodiluteRow(afterRow, run, setup);
}

// Fills one wash row; the name and ID columns stay empty from the insert. The ones are written
// with the locale's decimal separator, like the grid's other numbers.
void TOverRangeActions::writeBlankWashRow(int row, int position, const TMethodRec& method) {
    const QString one = QStringLiteral("1") + DecimalSeparator() + QStringLiteral("00");
    grid_.setCells(1, row, QString::number(position));
    grid_.setCells(2, row, QString::number(method.MthOvrRep));
    grid_.setCells(3, row, QStringLiteral("Blank Wash"));
    grid_.setCells(6, row, one);
    grid_.setCells(7, row, one);
    grid_.setCells(8, row, one);
}

// Puts the wash below the current row, and for a wash pair two rows, odd pot first, because
// BlankWashEndOfRun looks for the partner in the next line with a number one higher.
void TOverRangeActions::InsertBlankWashRows(const TSetup& setup, const TMethodRec& method, const TASequenceRun& run) {
    const int row = run.RowNumber + 1;
    InsertSequenceRow(grid_, row, 3);
    writeBlankWashRow(row, method.MthOvrPos, method);
    if (pairedWashStation(setup) && run.SRunType == rtWithSampler) {
        InsertSequenceRow(grid_, row, 1);
        const int pos = method.MthOvrPos;
        // The second insert has pushed the first wash row to row + 1. For pot 4 that row already
        // fits and pot 3 goes above it; for pot 3 the lower row is changed to 4.
        if (pos % 2 == 0) {
            writeBlankWashRow(row, pos - 1, method);
        } else {
            writeBlankWashRow(row, pos, method);
            grid_.setCells(1, row + 1, QString::number(pos + 1));
        }
    }
}

// Judges a blank wash row after its evaluation by the peak height: still too high, the replicates
// go on and the last one stops the sequence; low enough, the wash is over.
void TOverRangeActions::BlankWashEndOfRun(const TSetup& setup, const TMethodRec& method, float peakHeight,
                                          TASequenceRun& run) {
    if (!run.OverRange || method.MthOvrAction != 1 || run.SType != QLatin1String("Blank Wash"))
        return;
    if (peakHeight > method.MthOvrPkHt) {
        if (run.RunCount >= run.NumOfRuns)
            dev_.StopSequence();
        return;
    }
    int pos = 0;
    const bool odd = TryStrToInt(run.SamplerPos, pos) && pos % 2 != 0;
    // The first pot of a wash pair keeps the flag so that its partner is judged
    // too. A wash row without its partner (inserted for a sample run by hand)
    // hands it to nobody: kept, it would hide the next sample's own over-range
    // reading and skip its replicates.
    const int next = run.RowNumber + 1;
    // For a wash at pot 3, the next line must be a "Blank Wash" at pot 4.
    const bool partnerFollows = next < grid_.RowCount() && grid_.Cells(3, next) == QLatin1String("Blank Wash") &&
                                grid_.Cells(1, next) == QString::number(pos + 1);
    run.OverRange = pairedWashStation(setup) && run.SRunType == rtWithSampler && odd && partnerFollows;
    // Counts the wash row as complete, so that its remaining replicates are not needed.
    run.RunCount = run.NumOfRuns;
}

void TOverRangeActions::washPrompt(bool& ok) {
    const QString text = strctInstrument + QLatin1Char(' ') + QString::number(instNum_) + QLatin1Char('\n') +
                         strcMessage78 + QLatin1Char('\n') + strctType + QStringLiteral(": ") + strctRunWash;
    ok = dev_.ConfirmWash(text);
}

// During the measurement this cuts the uptake short; with EndOfRun set it does what must wait for
// the end, such as the dilution or the run wash. An unknown action does nothing.
void TOverRangeActions::HandleOverRange(const TSetup& setup, const TMethodRec& method, float rawSignal,
                                        TWashTiming t, TASequenceRun& run) {
    const TTavorineType model = dev_.TavorineType();
    switch (method.MthOvrAction) {
    case 0:
        if (t.EndOfRun) {
            // The measurement is over, so there is no uptake left to stop.
            autodilute(run.RowNumber, run, setup);
        } else if (IsHydrideModel(model)) {
            // Outside the analysis time there is no uptake to turn into memory time, so the run is
            // aborted and no copy is made.
            if (!t.StartAnalysisTime) {
                dev_.AbortRun();
                return;
            }
            t.StartAnalysisTime = false;
            t.AnalysisTimeCounter = 0;
            StopSampleUptake(setup, method, run);
            t.StartMemoryTime = true;
            dev_.Status(strctOverRange + QStringLiteral(": ") + strctStartMemoryTime);
            autodilute(run.RowNumber, run, setup);
        } else if (IsTrapModel(model)) {
            heatToCool(setup, method, t, run);
        }
        return;
    case 1:
        if (!t.EndOfRun)
            StopSampleUptake(setup, method, run);
        InsertBlankWashRows(setup, method, run);
        // One row further down, so that the wash runs before the copy: for a sample in row 5 the
        // wash is row 6 and the copy row 7.
        autodilute(run.RowNumber + 1, run, setup);
        return;
    case 2:
        if (!t.EndOfRun)
            StopSampleUptake(setup, method, run);
        else
            runWash(setup, method, rawSignal, t, run);
        return;
    case 3:
        quickWash(setup, method, t, run);
        return;
    default:
        return;
    }
}

// Begins a wash and brings the probe to the wash station. With a sampler the delay starts only
// when OnProbeLoweredAtWash hears that the probe is down; by hand it starts as soon as the user
// confirms.
void TOverRangeActions::startRunWash(const TSetup& setup, const TMethodRec& method, TWashTiming& t,
                                     TASequenceRun& run) {
    t.WashCounter = 0;
    dev_.Status(WashStatus(strctRunWash, t.WashCounter, method.MthOvrRep));
    t.DoRunWash = true;
    if (pairedWashStation(setup)) {
        const int pos = t.DoRunWash2 ? partnerPosition(method.MthOvrPos) : method.MthOvrPos;
        // Set before the move, because OnProbeLoweredAtWash ignores a lowering while this flag is
        // off.
        washLowering_ = true;
        dev_.MoveToPosition(pos);
    } else if (setup.SampType >= 3) {
        dev_.SamplerRaised(run.SamplerPos);
        dev_.GoToWash();
        washLowering_ = true;
        dev_.SamplerLowered(run.SamplerPos);
    } else {
        bool ok = false;
        washPrompt(ok);
        if (ok) {
            dev_.TrayLowerProbe();
            t.StartWashDelayTime = true;
            dev_.Status(WashStatus(strctRunWashDelay, t.WashCounter, method.MthOvrRep));
        } else {
            run.ErrorMsg = QStringLiteral("----");
            // Tells runWash, which tests this flag on return, that the wash was cancelled.
            t.DoRunWash = false;
            dev_.Status(strctRunWashCancelled);
            dev_.AbortRun();
        }
    }
}

// One step of the run wash per call: delay, analysis with the valve switching, memory time,
// judgement. The phases are tested in this order, so a call that ends one phase already counts the
// first tick of the next.
void TOverRangeActions::runWash(const TSetup& setup, const TMethodRec& method, float rawSignal, TWashTiming& t,
                                TASequenceRun& run) {
    if (!t.DoRunWash) {
        startRunWash(setup, method, t, run);
        if (!t.DoRunWash)
            return;
    }
    const int reps = method.MthOvrRep;
    // Stays false while a sampler is still on its way, so the calls until then pass through
    // without counting.
    if (t.StartWashDelayTime) {
        if (t.WashDelayTimeCounter < kWashDelayTicks) {
            ++t.WashDelayTimeCounter;
        } else {
            t.WashDelayTimeCounter = 0;
            t.StartWashDelayTime = false;
            dev_.SetHydrideValve(true);
            t.StartWashAnalysisTime = true;
            dev_.Status(WashStatus(strctRunWashAnalysis, t.WashCounter, reps));
        }
    }
    if (t.StartWashAnalysisTime) {
        if (t.WashAnalysisTimeCounter < kWashAnalysisTicks) {
            // Each full interval switches the valve and starts the count again; the phase thus
            // lasts kWashValveToggles + 1 intervals.
            ++t.WashAnalysisTimeCounter;
        } else if (t.WashRepeatCounter < kWashValveToggles) {
            ++t.WashRepeatCounter;
            dev_.SetHydrideValve(!dev_.HydrideOpen());
            t.WashAnalysisTimeCounter = 0;
        } else {
            t.WashAnalysisTimeCounter = 0;
            t.WashRepeatCounter = 0;
            t.StartWashAnalysisTime = false;
            t.StartWashMemoryTime = true;
            dev_.Status(WashStatus(strctRunWashMemory, t.WashCounter, reps));
            if (setup.SampType == 0)
                dev_.TrayRaiseProbe();
            else if (pairedWashStation(setup))
                dev_.RaiseProbe(QString());
            else
                dev_.RaiseProbe(QStringLiteral("115"));
        }
    }
    if (t.StartWashMemoryTime) {
        if (t.WashMemoryTimeCounter < kWashMemoryTicks) {
            ++t.WashMemoryTimeCounter;
        } else {
            t.WashMemoryTimeCounter = 0;
            t.StartWashMemoryTime = false;
            // Counted before the judgement, which compares finished washes with MthOvrRep.
            ++t.WashCounter;
            judgeRunWash(setup, method, rawSignal, t, run);
        }
    }
}

// Decides after each wash whether to repeat it, give up, or finish. With MthOvrRep 3, a signal
// still over range is washed again after washes 1 and 2 and stops the sequence after wash 3.
void TOverRangeActions::judgeRunWash(const TSetup& setup, const TMethodRec& method, float rawSignal, TWashTiming& t,
                                     TASequenceRun& run) {
    const bool stillOver = dev_.AnalyserOverRange() || rawSignal >= dev_.TopSignal();
    if (stillOver && t.WashCounter < method.MthOvrRep) {
        if (setup.SampType == 0) {
            dev_.TrayLowerProbe();
            // No sampler reports a lowering by hand, so the delay is started here.
            t.StartWashDelayTime = true;
            dev_.Status(WashStatus(strctRunWashDelay, t.WashCounter, method.MthOvrRep));
        } else {
            washLowering_ = true;
            dev_.LowerProbe(pairedWashStation(setup) ? QString() : QStringLiteral("10"));
        }
        return;
    }
    if (stillOver) {
        dev_.StopSequence();
        t.DoRunWash = false;
        t.DoRunWash2 = false;
        run.ErrorMsg = QStringLiteral("----");
        return;
    }
    // The check type is compared without regard to case; only "Units" has the baseline checked
    // after the wash.
    if (method.MthBaseCheckType.str().compare(QLatin1String("Units"), Qt::CaseInsensitive) == 0)
        t.CheckBaseLine = true;
    if (pairedWashStation(setup) && run.SRunType == rtWithSampler && !t.DoRunWash2) {
        t.DoRunWash2 = true; // the whole wash once more at the partner pot
    } else {
        autodilute(run.RowNumber, run, setup);
        t.DoRunWash2 = false;
    }
    // Between the two washes of a pair the run stays over range while DoRunWash goes off, so that
    // the next call of runWash starts afresh at the partner pot. After the last wash both are off.
    run.OverRange = t.DoRunWash2;
    run.ErrorMsg = QStringLiteral("----");
    t.DoRunWash = false;
    if (!t.DoRunWash2)
        dev_.Status(strctEndofRunWash);
}

// A row over range is aborted without further words; a row that is only extrapolated gets a
// message, as nothing else would tell the user why the run ends.
void TOverRangeActions::abortFor(const TASequenceRun& run) {
    if (run.OverRange || !isExtrapolated(run)) {
        dev_.AbortRun();
        return;
    }
    dev_.AbortRunFor(rowText(run) + QStringLiteral(" reads beyond the top standard (Extrapolated). The over-range "
                                                  "action's quick wash starts only while a sample is taken up, so "
                                                  "the run is aborted."));
}

// Washes at once in the middle of the measurement. Hydride models swap the analysis time for a
// wash; the others stop the uptake and go on to cooling.
void TOverRangeActions::quickWash(const TSetup& setup, const TMethodRec& method, TWashTiming& t,
                                  TASequenceRun& run) {
    const TTavorineType model = dev_.TavorineType();
    if (IsHydrideModel(model)) {
        if (!t.EndOfRun)
            StopSampleUptake(setup, method, run);
        if (!t.StartAnalysisTime) {
            abortFor(run);
            return;
        }
        // Ends the analysis time, so that a further call cannot start the quick wash a second
        // time.
        t.StartAnalysisTime = false;
        t.AnalysisTimeCounter = 0;
        t.WashCounter = 0;
        dev_.Status(WashStatus(strctRunWash, t.WashCounter, method.MthOvrRep));
        if (setup.SampType != 0) {
            washLowering_ = true;
            dev_.MoveToPosition(method.MthOvrPos);
            return;
        }
        bool ok = false;
        washPrompt(ok);
        if (ok) {
            dev_.TrayLowerProbe();
            t.StartQuickWashDelayTime = true;
        } else {
            run.ErrorMsg = QStringLiteral("----");
            dev_.Status(strctRunWashCancelled);
            dev_.AbortRun();
        }
        return;
    }
    StopSampleUptake(setup, method, run);
    heatToCool(setup, method, t, run);
}

// A trap over range: out of the heat phase straight into cooling; outside
// heat and cool there is nothing to cut short and the run ends.
void TOverRangeActions::heatToCool(const TSetup& setup, const TMethodRec& method, TWashTiming& t, TASequenceRun& run) {
    if (!t.StartHeatTime && !t.StartCoolTime) {
        abortFor(run);
        return;
    }
    if (t.StartHeatTime) {
        t.StartHeatTime = false;
        t.HeatTimeCounter = 0;
        // Switches the heat source off before the cooling time starts to run.
        StopSampleUptake(setup, method, run);
        t.StartCoolTime = true;
    }
    dev_.Status(strctOverRange + QStringLiteral(": ") + strctStartCoolTime);
    autodilute(run.RowNumber, run, setup);
}

// Takes the lowering of the probe as the start of the wash delay and returns true; false means
// that it belongs to no wash. Only rows over range or extrapolated are considered.
bool TOverRangeActions::OnProbeLoweredAtWash(const TMethodRec& method, TWashTiming t, const TASequenceRun& run) {
    if (!washLowering_ || (!run.OverRange && !isExtrapolated(run)))
        return false;
    if (method.MthOvrAction == 2 && t.DoRunWash)
        t.StartWashDelayTime = true;
    else if (method.MthOvrAction == 3)
        t.StartQuickWashDelayTime = true;
    else
        return false;
    // Each wash accepts one lowering; left on, the flag could take a later one for a wash and
    // start the delay again.
    washLowering_ = false;
    dev_.Status(WashStatus(strctRunWashDelay, t.WashCounter, method.MthOvrRep));
    return true;
}

} // namespace tav
