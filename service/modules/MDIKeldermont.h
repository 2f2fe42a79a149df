#pragma once
#include "service/modules/ChartRecorder.h"
#include "service/modules/TrapModule.h"

#include <QPointer>

class QCheckBox;

// The Keldermont II window: two gold traps, block valve and argon, the
// "?D"/"?A" poll with eight digital inputs and the chart recorder.
namespace tav::svc {

class TKeldermontFrm : public TTrapModuleFrm {
    Q_OBJECT
public:
    explicit TKeldermontFrm(QWidget* parent = nullptr, SerialPort* port = nullptr);
    // "!Z00" awaiting "V", then "!G00" awaiting "G" whatever the first gave.
    bool ResetInstrument();
    void PollTick() override;

    TRadioGroup *rgMode, *rgGain, *rgBlockValve, *rgArgon;
    TRadioGroup *rgTrap1Heat, *rgTrap1Cool, *rgTrap1Flush, *rgTrap2Heat, *rgTrap2Cool, *rgTrap2Flush;
    TStatusLight* ast[8];
    QCheckBox* CheckBox1;
    QPointer<TfrmChart> frmChart;

protected:
    void OnFrame(const QString& line) override;

private:
    bool nextIsD_ = true;
};

} // namespace tav::svc
