#pragma once
#include <QString>

// What the analyser driver tells its manual control page while the page is
// open (the page registers itself in TTavorineInst::ManualControlDlg). The
// driver mirrors its readings into it and re-enables the page's buttons after
// the matching command; the page itself is a widget of its own.
namespace tav {

enum TTVActions : int;

class TAnalyserManualPage {
public:
    virtual ~TAnalyserManualPage() = default;
    virtual void showSignal(const QString& text) = 0;
    virtual void showPrimary(const QString& text) = 0;   // "P:20.0"
    virtual void showBoost(const QString& text) = 0;     // "B:30.0"
    // Flame text is strtavConst8/9; gas texts "    Present" / "     Absent".
    virtual void showStatus(const QString& flame, const QString& gas1, const QString& gas2, bool gas1On, bool gas2On) = 0;
    virtual void showFrequency(const QString& text) = 0; // "55.0" or "54.0 >Error"
    virtual void selectDutyCycle(int item) = 0;
    virtual void showQ(int value) = 0;
    // The command behind action has ended: its button and the page's polling are enabled again.
    virtual void commandDone(TTVActions action) = 0;
};

} // namespace tav
