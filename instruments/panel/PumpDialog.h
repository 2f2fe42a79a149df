#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QSlider;

// The pump-speed dialog of the front panel ("Set pump 1 Speed..."): a track bar
// 0-100 % whose every change is sent to the analyser, and the "Override method
// setting" tick box (the driver's OverridePumpCtrl).
//
// A drag moves the bar faster than the analyser answers: while one speed
// command waits for its reply the newest position is kept and sent after it,
// never inside its wait. A speed the analyser does not confirm puts the bar
// back on the pump's real speed.
namespace tav {

class TTavorineInst;

class TPumpDialog : public QDialog {
    Q_OBJECT
public:
    // pump: 1 or 2 (the pump picture's Tag).
    TPumpDialog(TTavorineInst& inst, int pump, QWidget* parent = nullptr);

    QSlider* TrackBar;
    QLabel* ScaleLabel;
    QCheckBox* cbxOverride;
    bool sending() const { return sending_; }

private:
    void positionChanged(int pos);
    int pumpRpm() const;

    TTavorineInst& inst_;
    int pump_;
    int target_ = -1;
    bool sending_ = false;
};

} // namespace tav
