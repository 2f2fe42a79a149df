/*
 * Carries out the manual control of the sampler: a button number and the form's values go through
 * press() to act(), which calls the driver. open() must come first; it claims the driver's single
 * control flag and works out which controls the model offers. running_ lets one operation run at a
 * time, and volumeVal_ carries the volume of an aspiration over to the dispense after it.
 * DiluteIntoNextPot() stands outside the class and works with or without a record of the pots.
 */
#include "instruments/samplercontrol/ASamplerControl.h"

#include "instruments/sampler/ASampler.h"
#include "platform/Dialogs.h"
#include "platform/NumText.h"
#include "platform/serial/SerialPort.h"

#include <algorithm>

namespace tav {

namespace {

bool isCetacOr440(TSamplerTypes t) { return t == stCetac || Is46440Series(t); }

// Where the form writes the driver's settings: kept together so that the
// driver's fields can become setters in one place.
struct SamplerSettings {
    TASampler& s;
    void controlVisible(bool on) { s.SetControlVisible(on); }
    void turnPumpOff(bool on) { s.SetTurnASpumpOff(on); }
    void zPosition(const QString& z) { s.SetZPosition(z); }
    void parameters(const TASamplerControl::Values& v) {
        s.SetSampleVolume(float(v.sampleVolume));
        s.SetDiluentVolume(v.diluentVolume);
        s.SetExtraVolume(v.extraVolume);
        s.Dilutor().SetSyringeSpeedA(v.speedA);
        s.Dilutor().SetSyringeSpeedD(v.speedD);
        s.Dilutor().SetdilDelay(v.delay);
    }
    void resetTray() {
        s.Dilutor().ResetTubeRange();
    }
};

void dilutorError(const char* what) {
    Dialogs::current().messageDlg(QStringLiteral("Dilutor Error: ") + QString::fromLatin1(what), MsgType::Error,
                                  {MsgResult::Ok});
}

} // namespace

// The order is MayFill, Began, RunDil, Ended: a refusal by either of the first two returns false
// before the dilutor moves. Without pots the dilution runs unrecorded. The pot number is kept in a
// local, so Ended names the same pot as Began even if the dilutor's own counter changes during the
// run.
bool DiluteIntoNextPot(TASampler& s, TDilutePots* pots) {
    // Into the dilutor's next empty pot: one the record holds or cannot
    // vouch for is filled only once the user emptied it at a question.
    int pot = s.Dilutor().nextEmptyPot();
    // Never into the pot the sample is drawn from: the one after it, when the range has one.
    if (pot == s.pos()) {
        if (pot >= s.Dilutor().lastEmptyPosition()) {
            Dialogs::current().messageDlg(
                QStringLiteral("The dilutor's next empty pot is position %1, where the sample is drawn from, and the "
                               "tube range has no pot after it: nothing is diluted.")
                    .arg(pot),
                MsgType::Error, {MsgResult::Ok});
            return false;
        }
        s.Dilutor().MoveNextEmptyPot(++pot);
    }
    if (pots && !pots->MayFill(pot))
        return false;
    // The dilution checks the sampler's Running to go on; a dilution by hand
    // gives the flag back as it found it.
    const bool wasRunning = s.Running();
    s.SetRunning(true);
    // Written down before the dilutor moves: a restart, even one after a
    // crash, knows the pot may hold part of it.
    if (pots && !pots->Began(s.pos(), pot, s.SampleVolume(), s.DiluentVolume())) {
        s.SetRunning(wasRunning);
        return false;
    }
    bool made = false;
    try {
        made = s.RunDil(s.SampleVolume(), s.DiluentVolume(), s.Dilutor().nextEmptyPotRef(), 'O');
    } catch (...) {
        // Closes the record before the exception goes on, so a pot that was begun does not stay
        // open; PotReached() tells how far the run came.
        if (pots)
            pots->Ended(pot, false, s.Dilutor().PotReached());
        s.SetRunning(wasRunning);
        throw;
    }
    if (pots)
        pots->Ended(pot, made, s.Dilutor().PotReached());
    s.SetRunning(wasRunning);
    return made;
}

TASamplerControl::TASamplerControl(TASampler& sampler, QObject* parent) : QObject(parent), s_(sampler) {}

TASamplerControl::~TASamplerControl() { close(); }

// False when this control is already open or the driver's flag is set by another one. A port error
// in the dilutor check is shown, but the control still opens, with the dilutor disabled.
bool TASamplerControl::open() {
    if (open_ || s_.ControlVisible())
        return false;
    open_ = true;
    SamplerSettings{s_}.controlVisible(true);
    const TSamplerTypes t = s_.SamplerType();
    // Element 0 of the position texts is no tube position, hence the minus one: 61 texts give 60.
    // An empty list would give -1 and is raised to 1.
    positionMax_ = std::max(1, int(s_.ASamplerPos().size()) - 1);
    depthMax_ = t == stCetac ? 140 : Is46440Series(t) ? 160 : 1;
    depthEnabled_ = isCetacOr440(t);
    dilutorEnabled_ = false;
    if (depthEnabled_ && s_.Dilutor().UseDilutor()) {
        // Makes press() refuse a button that arrives while the dilutor is being checked.
        running_ = true;
        try {
            dilutorEnabled_ = s_.DilutorPresent();
        } catch (const SerialPortError& e) {
            Dialogs::current().messageDlg(e.text(), MsgType::Error, {MsgResult::Ok});
        }
        running_ = false;
    }
    pumpOffEnabled_ = t == stCetac || (Is46440Series(t) && s_.washPumpInUse());
    return true;
}

// Does nothing unless open() succeeded, so a control that was refused does not clear the flag
// another one holds when it is destroyed.
void TASamplerControl::close() {
    if (!open_)
        return;
    open_ = false;
    SamplerSettings{s_}.controlVisible(false);
}

bool TASamplerControl::goToWashAllowed() const { return !IsSingleLetter(s_.SamplerType()); }

TASamplerControl::Values TASamplerControl::initialValues() const {
    Values v;
    v.depth = s_.zPosition();
    v.sampleVolume = s_.SampleVolume();
    v.diluentVolume = s_.DiluentVolume();
    v.extraVolume = s_.ExtraVolume();
    v.speedA = s_.Dilutor().SyringeSpeedA();
    v.speedD = s_.Dilutor().SyringeSpeedD();
    v.delay = s_.Dilutor().dilDelay();
    return v;
}

void TASamplerControl::setTurnPumpOff(bool on) {
    if (pumpOffEnabled_)
        SamplerSettings{s_}.turnPumpOff(on);
}

// True means that the button was acted on, not that it worked: a port error is shown in a dialog
// and still returns true. False means closed or busy, and no signal is emitted then.
bool TASamplerControl::press(int button, const Values& v) {
    if (!open_ || running_)
        return false;
    running_ = true;
    emit runningChanged(true);
    // The controls come back whatever the operation does, a port error included.
    try {
        act(button, v);
    } catch (const SerialPortError& e) {
        Dialogs::current().messageDlg(e.text(), MsgType::Error, {MsgResult::Ok});
    }
    running_ = false;
    emit runningChanged(false);
    return true;
}

void TASamplerControl::act(int button, const Values& v) {
    SamplerSettings set{s_};
    const TSamplerTypes t = s_.SamplerType();
    const bool stepper = t == st46330;
    const bool cetacOr440 = isCetacOr440(t);
    // Reads volumeVal_ at each call, so the volume must be set before the steps are asked for. A
    // SyringeValue of 10 and a volume of 2.5 give "25".
    auto volumeSteps = [this] { return FloatToStrFixed(double(s_.Dilutor().SyringeValue()) * volumeVal_, 15, 0); };
    switch (button) {
    case bInitialise:
        if (stepper) {
            // The 46.330 is sent home only once it has answered the wake-up.
            if (s_.WakeUp())
                s_.GoHome();
        } else if (Is46440Series(t)) {
            s_.Initialise();
        } else {
            s_.GoHome();
        }
        break;
    case bGoToWash:
        if (goToWashAllowed())
            s_.GoToWash();
        break;
    case bProbeDown:
        // Stored for every model, but only the CETAC and the 46.440 series read it back for the
        // move; the 46.330 lowers to a fixed 10.
        set.zPosition(v.depth);
        if (stepper)
            s_.LowerProbe(QStringLiteral("10"));
        else if (cetacOr440)
            s_.LowerProbe(s_.zPosition());
        else
            s_.LowerProbe();
        break;
    case bProbeUp:
        if (stepper)
            s_.RaiseProbe(QStringLiteral("115"));
        else if (cetacOr440)
            s_.RaiseProbe(QStringLiteral("0"));
        else
            s_.RaiseProbe();
        break;
    case bGoToPos:
        s_.MoveOnly(v.position);
        break;
    case bPrime:
        s_.PrimeDilutor(s_.Dilutor().PrimingPos());
        break;
    case bAspirate:
    case bAspirateDiluent:
        if (button == bAspirate)
            s_.SetValveDrawSample();
        else
            s_.SetValveDrawDiluent();
        // Remembered for bDispense, which has no volume of its own in v and pushes out what was
        // last drawn, sample or diluent.
        volumeVal_ = button == bAspirate ? v.sampleVolume : double(v.diluentVolume);
        strokeTicks_ = s_.SyringeMoveTicks(volumeSteps().toInt(), s_.Dilutor().SyringeSpeedA().toInt());
        if (!s_.Aspirate(volumeSteps(), s_.Dilutor().SyringeSpeedA()))
            dilutorError("Aspirate");
        break;
    case bDispense:
        s_.SetValveDrawSample();
        strokeTicks_ = s_.SyringeMoveTicks(volumeSteps().toInt(), s_.Dilutor().SyringeSpeedD().toInt());
        // After a success the volume is 0, so a second press asks for 0 steps; after a failure it
        // stays and the dispense can be repeated.
        if (s_.Dispense(volumeSteps()))
            volumeVal_ = 0;
        else
            dilutorError("Dispense");
        break;
    case bDilute:
        DiluteIntoNextPot(s_, pots_);
        break;
    case bSetParams:
        set.parameters(v);
        break;
    case bResetTray:
        set.resetTray();
        break;
    case bResetSyringe:
        if (!s_.ResetSyringe())
            dilutorError("Syringe Reset");
        break;
    default:
        break;
    }
}

// Returns whether the switch may change. A running operation refuses silently, a shared port with
// a warning, and otherwise the user must answer Yes.
bool TASamplerControl::switchChanging(bool on) {
    if (running_)
        return false;
    if (s_.Slave()) {
        Dialogs::current().messageBox(s_.MessageText(SamplerText::SharedPortCannotClose), QStringLiteral("Warning"), MsgType::Warning,
                                      {MsgResult::Ok});
        return false;
    }
    const QString text = QStringLiteral("Switch ") + (on ? QStringLiteral("ON") : QStringLiteral("OFF")) + QStringLiteral(" ?");
    if (Dialogs::current().messageBox(text, QStringLiteral("Confirm"), MsgType::Confirmation, {MsgResult::Yes, MsgResult::No}) !=
        MsgResult::Yes)
        return false;
    // The driver is switched off before the form is asked to close; switching on needs no action
    // here.
    if (!on) {
        s_.SwitchOff();
        emit closeRequested();
    }
    return true;
}

} // namespace tav
