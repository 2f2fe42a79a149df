#pragma once
#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;

// The baseline-check warning: a small window on top of the others that shows
// the target baseline and the current signal while the run waits for the signal
// to come back after a sample; OK overrides the wait of its analyser.
namespace tav {

class TfrmBaseLineCheck : public QDialog {
    Q_OBJECT
public:
    // stopBaseLineCheck: the main window's StopBaseLineCheck(InstNum).
    explicit TfrmBaseLineCheck(std::function<void(int)> stopBaseLineCheck, QWidget* parent = nullptr);
    ~TfrmBaseLineCheck() override; // frmBaseLineCheck := none

    int InstNum = 0;
    QLineEdit* ebTBaseline = nullptr;
    QLineEdit* ebSignalValue = nullptr;
    QPushButton* BitBtn1 = nullptr;

    void BitBtn1Click();

private:
    std::function<void(int)> stop_;
};

// The window while it exists; none otherwise.
TfrmBaseLineCheck*& frmBaseLineCheck();

// What the engine's baseline check does with the window: creates and shows it
// (caption "Warning- Instrument<n>", both values with one decimal), or only
// refreshes the values when it exists.
TfrmBaseLineCheck* ShowBaseLineCheck(int instNum, double targetBaseline, double signal,
                                     std::function<void(int)> stopBaseLineCheck, QWidget* parent);
// The signal came back: the window is hidden and closed (freed).
void CloseBaseLineCheck();

} // namespace tav
