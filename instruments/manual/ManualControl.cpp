/*
 * Runs the analyser's manual page as a state machine over the driver: the operator's choices
 * become driver commands, and leaving the page puts the analyser back. Clicks and set buttons are
 * queued, and pump starts them one at a time when the line is free; they, the background poll and
 * the restore all go through runCommand. Driver commands keep events flowing while they wait, so
 * clicks, timers and close requests can arrive in the middle of one, and the phase has to be
 * tested again afterwards. The phase goes from Closed to Open, then through Restoring, if DSR is
 * on, to Done.
 */
#include "instruments/manual/ManualControl.h"

#include "instruments/analyser/AnalyserDialect.h"
#include "platform/serial/SerialPort.h"

#include <QTimer>

namespace tav {

namespace {
// Pump speeds of the items "Off", "Idle", "Half", "Full".
constexpr int kPumpSpeeds[] = {0, 10, 50, 100};
} // namespace

// Keeps a reference to the driver, which must outlive this object because the destructor still
// writes to it. In shown_, -1 means that no item of the group is selected.
TManualControl::TManualControl(TTavorineInst& inst, QObject* parent) : QObject(parent), inst_(inst) {
    shown_.fill(-1);
    connect(&TimerControl, &TickTimer::expired, this, &TManualControl::pollTick);
    connect(&TimerClose, &TickTimer::expired, this, &TManualControl::restoreTick);
    connect(&TimerCorvath, &TickTimer::expired, this, &TManualControl::heatLimitTick);
    connect(&retry_, &TickTimer::expired, this, &TManualControl::pump);
    // Any error the driver reports while one of our commands runs is that command's failure.
    connect(&inst_, &TTavorineInst::OnTVError, this, [this](TTavorineInst*, TTVActions, bool) {
        if (running_)
            failed_ = true;
    });
}

TManualControl::~TManualControl() {
    if (inst_.ManualControlDlg == this)
        inst_.ManualControlDlg = nullptr;
    // configuredHeatMax_ is filled in by a successful open, so a page that never opened must not
    // write it back.
    if (phase_ != Phase::Closed)
        inst_.SetHeatMax(configuredHeatMax_);
}

bool TManualControl::dsrOn() const { return inst_.ApdComPort1 && inst_.ApdComPort1->dsr(); }

bool TManualControl::busy() const {
    // Our own command, a driver timer's command (the boost current follows the
    // primary 5 s later) or any other wait on the line.
    return running_ || (inst_.ApdComPort1 && inst_.ApdComPort1->isWaiting()) || inst_.TimerBoostCurent.isArmed();
}

bool TManualControl::modulation() const {
    return inst_.TavorineType() == mtBrandolin && inst_.version == 70 && inst_.AllowModulation;
}

bool TManualControl::open() {
    checkNum_ = 0;
    // One page per analyser; none while a run drives it (its control button is disabled then).
    if (inst_.ManualControlDlg || phase_ != Phase::Closed || inst_.Running)
        return false;
    // Both are set before anything is sent: click ignores a page that is not Open, and a second
    // page asking to open during a command's wait must find this one registered.
    inst_.ManualControlDlg = this;
    phase_ = Phase::Open;
    configuredHeatMax_ = inst_.HeatMax();

    // The state to return to, taken before the Brandolin's mode click below. If the mode was 0 and
    // the page selects 2, restoreStep 12 finds FMode different from 0 and sends 0 again.
    bcp_.PCurrent = inst_.FPCurrent;
    bcp_.BCurrent = inst_.FBCurrent;
    bcp_.Gain = inst_.FGain;
    bcp_.Mode = inst_.FMode;
    bcp_.Pump1 = inst_.Pump1rpm();
    bcp_.Pump2 = inst_.Pump2rpm();
    bcp_.DryerGasPresent = inst_.DryerGasPresent;
    bcp_.AnalysisGasPresent = inst_.AnalysisGasPresent;
    showCurrent();

    switch (inst_.TavorineType()) {
    case mtAtomicAbsorption:
    case mtAA_V3:
        // Their gain and mode lists differ from the stored codes: nothing selected.
        shown_[gGain] = shown_[gMode] = -1;
        break;
    case mtCorvath:
        break;
    case mtBrandolin:
        if (modulation())
            setEnabled_.fill(true);
        // The Brandolin measures in emission only; selecting it sends the mode once.
        if (shown_[gMode] != 2)
            click(gMode, 2);
        break;
    case mtKD:
        // The page's own trap-heater limit; the configured value comes back at close.
        inst_.SetHeatMax(kKeldermontHeatMax);
        break;
    default:
        break;
    }
    polling_ = true;
    TimerControl.armMs(kPollMs);
    emit stateChanged();
    return true;
}

// Fills shown_ with item positions; for a yes/no state 0 is the off or closed item and 1 the on or
// open one, the same coding runGroup expects from a click.
void TManualControl::showCurrent() {
    auto idx = [](bool b) { return b ? 1 : 0; };
    shown_[gGain] = inst_.FGain;
    shown_[gMode] = inst_.FMode;
    shown_[gPump1] = inst_.FPump1;
    shown_[gPump2] = inst_.FPump2;
    shown_[gSampleValve] = inst_.FSampleValve;
    shown_[gAnalysisGas] = idx(inst_.AnalysisGasPresent);
    shown_[gDryerGas] = idx(inst_.DryerGasPresent);
    shown_[gValve1] = idx(inst_.CorvValve1On);
    shown_[gValve2] = idx(inst_.CorvValve2On);
    shown_[gValve3] = idx(inst_.CorvValve3On);
    shown_[gCooling] = idx(inst_.CoolingGasPresent);
    shown_[gHeater] = idx(inst_.HeaterOn);
    // The Keldermont's groups start at their first item.
    shown_[gBlockValve] = idx(inst_.CorvValve3On);
    shown_[gArgon] = idx(inst_.ArgonOn);
    shown_[gFlush1] = shown_[gCoolTrap1] = shown_[gHeatTrap1] = 0;
}

// Runs op to its end on the caller's stack and returns whether it succeeded. Failure comes in two
// ways: an OnTVError caught by the constructor's handler, or a SerialPortError thrown by the port.
// Only the text of the latter is passed on, and only for a user's command, so polling and
// restoring do not raise messages.
bool TManualControl::runCommand(const std::function<void()>& op, bool user) {
    running_ = true;
    failed_ = false;
    QString error;
    try {
        op();
    } catch (const SerialPortError& e) {
        failed_ = true;
        error = e.text();
    }
    running_ = false;
    const bool ok = !failed_;
    if (!error.isEmpty() && user)
        emit commandError(error);
    finishIfIdle();
    // Deferred to the event loop so that the next action starts after the current one has unwound,
    // not nested inside it.
    if (!queue_.isEmpty())
        QTimer::singleShot(0, this, &TManualControl::pump);
    return ok;
}

void TManualControl::enqueue(std::function<void()> run) {
    queue_.append({std::move(run), true});
    pump();
}

// Starts at most one queued action. While the line is busy the action stays queued and retry_
// calls back on the next tick; outside Open nothing is started.
void TManualControl::pump() {
    if (queue_.isEmpty() || phase_ != Phase::Open)
        return;
    if (busy()) {
        retry_.arm(1);
        return;
    }
    // Taken off the queue before it runs, because a click during its wait appends to queue_ and
    // may call pump again.
    const Action a = queue_.takeFirst();
    a.run();
    if (!queue_.isEmpty() && !retry_.isArmed())
        retry_.arm(1);
}

void TManualControl::click(int group, int index) {
    if (phase_ != Phase::Open || group < 0 || group >= GroupCount)
        return;
    enqueue([this, group, index] { runGroup(group, index); });
}

void TManualControl::runGroup(int group, int index) {
    TimerControl.disarm();
    auto on = [index] { return index == 1; };
    std::function<void()> op;
    switch (group) {
    case gGain:
        // Mode and gain travel in one command, so the half that was not clicked is taken from the
        // item on show.
        op = [this, index] { inst_.SetModeGain(shown_[gMode], index); };
        break;
    case gMode:
        op = [this, index] { inst_.SetModeGain(index, shown_[gGain]); };
        break;
    case gAnalysisGas:
    case gDryerGas:
    case gCooling: {
        const TGasType gas = group == gAnalysisGas ? gtAnalysis : group == gDryerGas ? gtDryer : gtCooling;
        if (index == 0)
            op = [this, gas] { inst_.CloseGas(gas); };
        else if (index == 1)
            op = [this, gas] { inst_.OpenGas(gas); };
        break;
    }
    case gSampleValve:
        if (index == 0 || index == 1)
            op = [this, on] { inst_.SetHydrideValve(on()); };
        break;
    case gPump1:
    case gPump2:
        if (index >= 0 && index <= 3)
            op = [this, group, index] { inst_.SetSpeedPump(group == gPump1 ? 1 : 2, kPumpSpeeds[index]); };
        break;
    case gValve1:
    case gValve2:
    case gValve3:
        // Maps the group to a valve number, gValve2 to 2 for instance, so the three valve groups
        // must stay consecutive in the enumeration.
        if (index == 0 || index == 1)
            op = [this, group, on] { inst_.SetCorvValve(group - gValve1 + 1, on()); };
        break;
    case gHeater:
        if (index == 0 || index == 1) {
            op = [this, on] { inst_.SetHeater(on()); };
            if (on())
                TimerCorvath.armMs(qint64(heatLimitSeconds()) * 1000);
            else
                TimerCorvath.disarm();
        }
        break;
    case gBlockValve:
        if (index == 0 || index == 1)
            op = [this, on] { inst_.SetCorvValve(3, on()); };
        break;
    case gArgon:
        if (index == 0 || index == 1)
            op = [this, on] { inst_.SetKDArgon(on()); };
        break;
    case gFlush1:
        if (index == 0 || index == 1)
            op = [this, on] { inst_.SetKDValve(on()); };
        break;
    case gCoolTrap1:
        if (index == 0 || index == 1)
            op = [this, on] { inst_.SetGoldTrapCooler(on()); };
        break;
    case gHeatTrap1:
        if (index == 0 || index == 1) {
            op = [this, on] { inst_.SetGoldTrapHeater(on()); };
            if (on())
                TimerCorvath.armMs(qint64(heatLimitSeconds()) * 1000);
            else
                TimerCorvath.disarm();
        }
        break;
    default:
        break;
    }
    // The selection moves only after success; after a failure or an index outside the group,
    // shown_ keeps the previous item and stateChanged lets the view return to it.
    if (op && runCommand(op, true))
        shown_[group] = index;
    // A radio click also takes polling up again after a failed set button.
    if (phase_ == Phase::Open) {
        // A close request may have arrived during the command; arming the timer outside Open would
        // start polling on a page that is restoring or done.
        polling_ = true;
        TimerControl.armMs(kPollMs);
    }
    emit stateChanged();
}

void TManualControl::pressSet(SetButton b, int value) {
    if (phase_ != Phase::Open || b < 0 || b >= SetButtonCount || !setEnabled_[b])
        return;
    polling_ = false;
    TimerControl.disarm();
    setEnabled_[b] = false;
    emit stateChanged();
    enqueue([this, b, value] {
        const bool ok = runCommand(
            [this, b, value] {
                if (b == sbFrequency)
                    inst_.SetPulsedFrequency(value);
                else if (b == sbDutyCycle)
                    inst_.SetDutyCycle(value);
                else
                    inst_.SetQ(value);
            },
            true);
        // A failure leaves the button and the polling off until a radio click or a confirmed set.
        if (ok && phase_ == Phase::Open) {
            setEnabled_[b] = true;
            polling_ = true;
            TimerControl.armMs(kPollMs);
        }
        emit stateChanged();
    });
}

// Sends one query per period. The Brandolin cycles through steps 0, 1, 2 and, with modulation, 3,
// 4, 5; other models repeat step 0. checkNum_ advances before the query runs, so a failed one is
// not repeated at once.
void TManualControl::pollTick() {
    if (phase_ != Phase::Open || !polling_)
        return;
    // Armed again before the checks, so a period skipped for a busy line or a missing DSR does not
    // end the polling.
    TimerControl.armMs(kPollMs);
    if (busy() || !queue_.isEmpty() || !dsrOn())
        return;
    const bool brandolin = inst_.TavorineType() == mtBrandolin;
    std::function<void()> op;
    switch (checkNum_) {
    case 0:
        op = [this] { inst_.Check(); };
        checkNum_ = brandolin ? 1 : 0;
        break;
    case 1:
        op = [this] { inst_.ReadPrimaryCurrent(); };
        checkNum_ = 2;
        break;
    case 2:
        op = [this] { inst_.ReadBoostCurrent(); };
        checkNum_ = brandolin && modulation() ? 3 : 0;
        break;
    case 3:
        op = [this] { inst_.ReadPulsedFrequency(); };
        checkNum_ = 4;
        break;
    case 4:
        op = [this] { inst_.ReadDutyCycle(); };
        checkNum_ = 5;
        break;
    default:
        op = [this] { inst_.ReadQ(); };
        checkNum_ = 0;
        break;
    }
    runCommand(op, false);
}

// Returns true when the page may close now. With DSR on, the first call starts the restore and
// returns false, and closeAllowed follows later. If DSR drops during the restore, another call
// gives up the remaining steps.
bool TManualControl::requestClose() {
    switch (phase_) {
    case Phase::Closed:
    case Phase::Done:
        return !running_;
    case Phase::Restoring:
        break;
    case Phase::Open:
        if (dsrOn()) {
            phase_ = Phase::Restoring;
            bcpAction_ = 0;
            polling_ = false;
            queue_.clear();
            TimerControl.disarm();
            TimerClose.armMs(kRestoreMs);
            emit stateChanged();
            return false;
        }
        break;
    }
    if (dsrOn())
        return false;
    // No line to the analyser: nothing to restore; close once our command has ended.
    TimerControl.disarm();
    TimerClose.disarm();
    TimerCorvath.disarm();
    polling_ = false;
    queue_.clear();
    if (running_) {
        // The command is still on the call stack and uses this object, so runCommand completes the
        // close through finishIfIdle.
        closeWhenIdle_ = true;
        return false;
    }
    phase_ = Phase::Done;
    emit stateChanged();
    return true;
}

void TManualControl::finishIfIdle() {
    if (!closeWhenIdle_ || running_)
        return;
    closeWhenIdle_ = false;
    phase_ = Phase::Done;
    emit stateChanged();
    // runCommand still reads queue_ after this signal, so a receiver has to defer deleting the
    // page.
    emit closeAllowed();
}

void TManualControl::restoreTick() {
    if (phase_ != Phase::Restoring)
        return;
    TimerClose.armMs(kRestoreMs);
    // A busy line postpones the step without counting it. After step 6 this also holds back step 7
    // for as long as the boost timer is armed.
    if (busy())
        return;
    ++bcpAction_;
    if (bcpAction_ > kRestoreSteps) {
        TimerClose.disarm();
        TimerCorvath.disarm();
        phase_ = Phase::Done;
        emit stateChanged();
        emit closeAllowed();
        return;
    }
    emit stateChanged();
    restoreStep(bcpAction_);
}

// Sends at most one command per step, and none where the state already matches. Pumps, dryer and
// analysis gas, lamp currents, mode and gain return to their values at opening; the sample valve,
// Corvath valves, cooling gas and heaters are shut or switched off whatever they were then.
void TManualControl::restoreStep(int step) {
    TTavorineInst& i = inst_;
    const TTavorineType t = i.TavorineType();
    std::function<void()> op;
    switch (step) {
    case 1:
        if (bcp_.Pump1 != i.Pump1rpm())
            op = [&i, this] { i.SetSpeedPump(1, bcp_.Pump1); };
        break;
    case 2:
        if (bcp_.Pump2 != i.Pump2rpm())
            op = [&i, this] { i.SetSpeedPump(2, bcp_.Pump2); };
        break;
    case 3:
        if (bcp_.DryerGasPresent != i.DryerGasPresent)
            op = [&i, this] { bcp_.DryerGasPresent ? i.OpenGas(gtDryer) : i.CloseGas(gtDryer); };
        break;
    case 4:
        if (bcp_.AnalysisGasPresent != i.AnalysisGasPresent)
            op = [&i, this] { bcp_.AnalysisGasPresent ? i.OpenGas(gtAnalysis) : i.CloseGas(gtAnalysis); };
        break;
    case 5:
        if (i.FSampleValve == 1)
            op = [&i] { i.SetHydrideValve(false); };
        break;
    case 6:
        if (t == mtBrandolin && (bcp_.PCurrent != i.FPCurrent || bcp_.BCurrent != i.FBCurrent))
            op = [&i, this] { i.SetLampCurrent(bcp_.PCurrent, bcp_.BCurrent); };
        break;
    case 7:
    case 8:
    case 9: {
        // Steps 7, 8 and 9 stand for valves 1, 2 and 3; step 8 gives n = 2 and looks at
        // CorvValve2On.
        const int n = step - 6;
        const bool open = n == 1 ? i.CorvValve1On : n == 2 ? i.CorvValve2On : i.CorvValve3On;
        if (t == mtCorvath && open)
            op = [&i, n] { i.SetCorvValve(n, false); };
        break;
    }
    case 10:
        if (t == mtCorvath && i.CoolingGasPresent)
            op = [&i] { i.CloseGas(gtCooling); };
        break;
    case 11:
        if (t == mtCorvath && i.HeaterOn)
            op = [&i] { i.SetHeater(false); };
        break;
    case 12:
        if (bcp_.Gain != i.FGain || bcp_.Mode != i.FMode)
            op = [&i, this] { i.SetModeGain(bcp_.Mode, bcp_.Gain); };
        break;
    case 13:
        // Decided from the item on show, which becomes 1 only after a successful switch-on from
        // this page.
        if (t == mtKD && shown_[gHeatTrap1] == 1)
            op = [&i] { i.SetGoldTrapHeater(false); };
        break;
    default:
        break;
    }
    if (!op)
        return;
    // A failure is the driver's to report; the restore goes on with the next step.
    const bool ok = runCommand(op, false);
    if (ok && step == 13)
        shown_[gHeatTrap1] = 0;
    if (ok && step == 11)
        shown_[gHeater] = 0;
    emit stateChanged();
}

// Goes through click, so the switch-off queues behind a running command instead of cutting into
// it. During the restore the expiry is ignored because steps 11 and 13 deal with the heaters.
void TManualControl::heatLimitTick() {
    if (phase_ != Phase::Open)
        return;
    click(inst_.TavorineType() == mtKD ? gHeatTrap1 : gHeater, 0);
}

} // namespace tav
