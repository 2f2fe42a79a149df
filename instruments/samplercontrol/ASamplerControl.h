#pragma once
#include "instruments/sampler/SamplerTypes.h"

#include <QObject>
#include <QString>

// The logic of the autosampler's manual control form, apart from its window:
// what the form offers for the sampler's model (position range, probe depth,
// wash button, dilutor group and its parameters, rinse-pump box), and what each
// button does on the driver.
//
// One operation at a time: while one runs, the buttons are off (enabled()
// false), and a press, a switch change or a close that arrives inside its wait
// is refused, so no second command cuts into the first one's reply and the
// form is never freed under a running operation.
namespace tav {

class TASampler;

// What the slot keeps of its tray's pots, where it keeps a record of them: the
// form's Dilute asks it before the dilutor fills a pot and writes the dilution
// down as the preparations and the run do.
class TDilutePots {
public:
    virtual ~TDilutePots() = default;
    // Before the dilutor fills pot: false when it may not (the user kept what
    // the pot holds, or may hold, at a question).
    virtual bool MayFill(int pot) = 0;
    // Before the dispense: written down first. False when it could not be (the
    // user is told): nothing may be dispensed.
    virtual bool Began(int from, int pot, float sampleVolume, int totalVolume) = 0;
    // After the dilution: made, or not; reached: something went into the pot
    // (it stays known as holding part of the dilution).
    virtual void Ended(int pot, bool made, bool reached) = 0;
};

// One dilution by hand into the dilutor's next empty pot (the control form's
// and the service program's Dilute): pots asks about the pot first and writes
// the dilution down (none: the dilutor's own count alone). True when it was made.
bool DiluteIntoNextPot(TASampler& sampler, TDilutePots* pots);

class TASamplerControl : public QObject {
    Q_OBJECT
public:
    // The buttons, numbered as their Tag.
    enum Button {
        bInitialise = 0,
        bGoToWash = 1,
        bProbeDown = 2,
        bProbeUp = 3,
        bGoToPos = 4,
        bPrime = 5,
        bAspirate = 6,
        bDispense = 7,
        bDilute = 8,
        bSetParams = 9,
        bResetTray = 10,
        bAspirateDiluent = 11,
        bResetSyringe = 12,
    };

    // What the form's edits hold when a button is pressed.
    struct Values {
        int position = 1;
        QString depth;
        double sampleVolume = 1;
        int diluentVolume = 10;
        int extraVolume = 1;
        QString speedA = QStringLiteral("50"), speedD = QStringLiteral("50");
        int delay = 1;
    };

    explicit TASamplerControl(TASampler& sampler, QObject* parent = nullptr);
    ~TASamplerControl() override;

    TASampler& Sampler() { return s_; }
    // The slot's record of the pots for Dilute (none: the dilutor's own count alone).
    void setPots(TDilutePots* pots) { pots_ = pots; }

    // Marks the sampler's form as open and works out what it offers; with a
    // dilutor on a CETAC or 46.440-series sampler this asks the dilutor. False
    // (and nothing else) when the sampler's form is already open.
    bool open();
    // The form has closed.
    void close();
    bool isOpen() const { return open_; }

    // What the form offers (valid after open).
    int positionMax() const { return positionMax_; }
    bool depthEnabled() const { return depthEnabled_; }
    int depthMax() const { return depthMax_; }
    bool dilutorEnabled() const { return dilutorEnabled_; }
    bool pumpOffEnabled() const { return pumpOffEnabled_; }
    bool goToWashAllowed() const;
    // The values the dilutor group starts with (the driver's).
    Values initialValues() const;

    // Buttons, position edit and dilutor group usable: false while an operation runs.
    bool enabled() const { return !running_; }
    bool running() const { return running_; }

    // A button press; false when refused (an operation is under way, or the form is closed).
    bool press(int button, const Values& v);
    // The rinse-pump box.
    void setTurnPumpOff(bool on);
    // The on-off switch asks to change to on; returns whether it may.
    bool switchChanging(bool on);
    // The form asks to close: refused while an operation runs.
    bool canClose() const { return !running_; }
    // The time-out in ticks of the last syringe stroke (aspirate or dispense); -1 before one.
    int lastStrokeTicks() const { return strokeTicks_; }

signals:
    // Before and after each operation (the form disables and restores its controls).
    void runningChanged(bool running);
    // The form must close (the sampler was switched off).
    void closeRequested();

private:
    void act(int button, const Values& v);

    TASampler& s_;
    TDilutePots* pots_ = nullptr;
    bool open_ = false;
    bool running_ = false;
    int positionMax_ = 1;
    bool depthEnabled_ = false;
    int depthMax_ = 1;
    bool dilutorEnabled_ = false;
    bool pumpOffEnabled_ = false;
    int strokeTicks_ = -1;
    double volumeVal_ = 0;  // the volume last drawn into the syringe (ml), for the dispense
};

} // namespace tav
