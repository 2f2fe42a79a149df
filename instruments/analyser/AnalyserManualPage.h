#pragma once
#include <QString>

// What the analyser driver tells its manual control page while the page is
// open (the page registers itself in TTavorineInst::ManualControlDlg). The
// driver hands over readings as values; the page words and formats them
// itself (TavorinePanelTexts.h has the texts the panel shows), and re-enables
// its buttons after the matching command.
namespace tav {

enum TTVActions : int;

class TAnalyserManualPage {
public:
    virtual ~TAnalyserManualPage() = default;
    virtual void showSignal(float signal) = 0;
    virtual void showPrimary(float current) = 0;   // mA
    virtual void showBoost(float current) = 0;     // mA
    virtual void showStatus(bool flame, bool gas1, bool gas2) = 0;
    // The frequency read back and whether it differs from the one set.
    virtual void showFrequency(int value, bool differs) = 0;
    virtual void selectDutyCycle(int item) = 0;
    virtual void showQ(int value) = 0;
    // The command behind action has ended: its button and the page's polling are enabled again.
    virtual void commandDone(TTVActions action) = 0;
};

} // namespace tav
