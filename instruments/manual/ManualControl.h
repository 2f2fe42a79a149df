#pragma once
#include "instruments/analyser/AnalyserManualPage.h"
#include "instruments/analyser/TavorineInst.h"
#include "platform/serial/SerialTiming.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

// The logic of the analyser's manual control page, apart from its window.
//
// While the page is open it polls the analyser (status, and on a Brandolin the
// lamp currents and modulation read-backs) every 2 s; the user's selections
// become driver commands; closing puts back, one step per 500 ms, the state
// the analyser had when the page opened, then lets the page close.
//
// One command at a time: every driver command waits for its reply in a nested
// event loop and clears the line's input before it sends, so a second command
// started inside that wait would take or destroy the first one's reply. Poll
// and restore ticks that fall inside a command (ours, or one of the driver's
// own timers, or another user of the line) are passed over; user selections
// made meanwhile are queued and sent in turn. The page may close only when no
// command of its own is under way.
//
// The controls show what the analyser confirmed: a selection whose command is
// refused or not answered goes back to the state before it.
namespace tav {

class TManualControl : public QObject, public TAnalyserManualPage {
    Q_OBJECT
public:
    // The radio groups, numbered by the action their click takes.
    enum Group {
        gGain,
        gMode,
        gAnalysisGas,
        gDryerGas,
        gSampleValve,
        gPump1,
        gPump2,
        gValve1,
        gValve2,
        gValve3,
        gCooling,
        gHeater,
        gBlockValve,
        gArgon,
        gFlush1,
        gCoolTrap1,
        gHeatTrap1,
        GroupCount
    };
    enum SetButton { sbFrequency, sbDutyCycle, sbQ, SetButtonCount };
    enum class Phase { Closed, Open, Restoring, Done };

    // The restore puts the page's changes back in this many steps, then closes.
    static constexpr int kRestoreSteps = 13;
    static constexpr int kPollMs = 2000;
    static constexpr int kRestoreMs = 500;
    static constexpr int kKeldermontHeatMax = 15; // seconds

    explicit TManualControl(TTavorineInst& inst, QObject* parent = nullptr);
    // Detaches from the driver and gives it back its configured heater limit.
    ~TManualControl() override;

    TTavorineInst& Inst() { return inst_; }
    const TTavorineInst& Inst() const { return inst_; }

    // Registers as the analyser's open page, saves the state to restore, shows
    // the current state and starts polling. False (and nothing else) when a
    // page of this analyser is already open.
    bool open();
    Phase phase() const { return phase_; }

    // The item each group shows; -1 for none.
    int selected(int group) const { return group >= 0 && group < GroupCount ? shown_[group] : -1; }
    // The user picks an item: the group's command is sent (queued while another runs).
    // Ignored unless the page is open.
    void click(int group, int index);
    // The Brandolin's modulation set buttons.
    void pressSet(SetButton b, int value);
    bool setEnabled(SetButton b) const { return setEnabled_[b]; }
    // The modulation controls are usable (Brandolin, firmware 70, modulation allowed).
    bool modulation() const;

    // The close button: starts the restore and returns false, or returns true
    // when the page may close now (restore done, or DSR off with no command
    // under way). closeAllowed is emitted when a refused close may go ahead.
    bool requestClose();
    // Steps of the restore taken so far (the progress bar).
    int restoreStep() const { return bcpAction_; }

    bool busy() const;
    bool polling() const { return polling_; }
    int checkNum() const { return checkNum_; }
    // The heater's time limit: the analyser's HeatMax (a change while the page is
    // open applies from the next switching on); 15 s on the Keldermont.
    int heatLimitSeconds() const {
        return inst_.TavorineType() == mtKD ? kKeldermontHeatMax : inst_.HeatMax();
    }
    bool heatLimitArmed() const { return TimerCorvath.isArmed(); }

    // TAnalyserManualPage: the driver's readings, passed on to the window.
    void showSignal(float signal) override { emit signalShown(signal); }
    void showPrimary(float current) override { emit primaryShown(current); }
    void showBoost(float current) override { emit boostShown(current); }
    void showStatus(bool flame, bool gas1, bool gas2) override { emit statusShown(flame, gas1, gas2); }
    void showFrequency(int value, bool differs) override { emit frequencyShown(value, differs); }
    void selectDutyCycle(int item) override { emit dutyCycleShown(item); }
    void showQ(int value) override { emit qShown(value); }
    void commandDone(TTVActions) override {}

    // Saved state the restore puts back.
    struct Saved {
        int PCurrent = 0, BCurrent = 0, Gain = 0, Mode = 0, Pump1 = 0, Pump2 = 0;
        bool DryerGasPresent = false, AnalysisGasPresent = false;
    };
    const Saved& saved() const { return bcp_; }

signals:
    void stateChanged();
    void closeAllowed();
    // A command the user started could not reach the analyser (port error text).
    void commandError(const QString& text);
    void signalShown(float signal);
    void primaryShown(float current);
    void boostShown(float current);
    void statusShown(bool flame, bool gas1, bool gas2);
    void frequencyShown(int value, bool differs);
    void dutyCycleShown(int item);
    void qShown(int value);

private:
    struct Action {
        std::function<void()> run;
        bool user = false;
    };

    bool dsrOn() const;
    void showCurrent();
    // Runs op as one command; false when it failed (error event or port error).
    bool runCommand(const std::function<void()>& op, bool user);
    void enqueue(std::function<void()> run);
    void pump();
    void runGroup(int group, int index);
    void pollTick();
    void restoreTick();
    void restoreStep(int step);
    void heatLimitTick();
    void finishIfIdle();

    TTavorineInst& inst_;
    Phase phase_ = Phase::Closed;
    std::array<int, GroupCount> shown_{};
    std::array<bool, SetButtonCount> setEnabled_{};
    Saved bcp_;
    int bcpAction_ = 0;
    int checkNum_ = 0;
    int configuredHeatMax_ = 0;
    bool polling_ = false;
    bool running_ = false;
    bool failed_ = false;
    bool closeWhenIdle_ = false;
    QList<Action> queue_;
    TickTimer TimerControl, TimerClose, TimerCorvath, retry_;
};

} // namespace tav
