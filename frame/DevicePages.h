#pragma once
#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QWidget;

// The slot's device pages: the analyser's front panel in the system panel,
// the control tool button that opens the manual control page, the sampler's
// manual control form from the tray view's control button, and what the slot
// does when its analyser stops answering.
namespace tav {

class TPotRecord;
class TInstrumentSlot;
class TTavorineFrontPanel;

class TSlotDevicePages : public QObject {
    Q_OBJECT
public:
    // viewPumpCtrl: the settings ask for the front panel's pump dialog.
    TSlotDevicePages(TInstrumentSlot& slot, bool viewPumpCtrl, QObject* parent = nullptr);

    TTavorineFrontPanel* frontPanel = nullptr;
    // The control tool button (btnControl1 / btnControl2).
    QAction* btnControl = nullptr;
    // Aborts the slot's run; set by whoever runs it. May raise.
    std::function<void()> abortRun;
    // Whether the slot's run is on (its timer may run before the analyser is
    // marked running); empty: the analyser's own flag decides.
    std::function<bool()> runActive;
    // The analyser was lost while no run was on: the slot shows it off (panel,
    // switches, Run, status) without a message of its own. Set by whoever runs it.
    std::function<void()> analyserLost;
    // Whether the loss is still to be shown, given its text: false when it was
    // told already or the window's close has begun (then it is only logged).
    // Set by whoever runs the slot; empty: always shown.
    std::function<bool(const QString&)> tellLoss;
    // The slot's record of what the dilutor put into its pots: the sampler
    // form's Dilute asks about and writes the pot it fills there. Empty: none.
    std::function<TPotRecord*()> potRecord;
    // A pot the chemist emptied at the form's question (the preparations learn it).
    std::function<void(int pot)> potEmptied;
    // The settings file the sampler's probe depth is kept in.
    QString iniPath;

    // The control button: the manual control page, with the idle count held off meanwhile.
    void btnControlClick();
    // The tray view's control button: the sampler's form; a CETAC or 46.440 keeps its probe depth.
    void samplerViewControl();
    // The analyser stopped answering on its line: the run is aborted, the idle
    // count reset and the controls enabled, and the user told once (a loss
    // told already, or one met while the window closes, is only logged); a
    // failing abort is shown too and stops none of it.
    void instrumentLost();

private:
    TInstrumentSlot& slot_;
};

} // namespace tav
