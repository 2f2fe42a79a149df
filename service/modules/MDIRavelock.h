#pragma once
#include "service/modules/TrapModule.h"

// The KVR Ravelock window: two gold traps whose heaters exclude each other,
// gases, valves and two pumps; it checks after its reset that the module is
// a Ravelock.
namespace tav::svc {

class TKvrRavelockFrm : public TTrapModuleFrm {
    Q_OBJECT
public:
    explicit TKvrRavelockFrm(QWidget* parent = nullptr, SerialPort* port = nullptr);
    // "!G00" awaiting "G", then the module check. False when the window
    // closed itself (not a Ravelock) or the reset was not answered.
    bool ResetInstrument();
    bool CheckModule();
    void PollTick() override;
    // Set when the check found another module (the window closes itself).
    bool Rejected = false;

    TRadioGroup *rgMode, *rgGain, *rgTrap1Heat, *rgTrap1Cool, *rgTrap2Heat, *rgTrap2Cool;
    TRadioGroup *rgDryerGas, *rgAnalysisGas, *rgSampleValve, *rgValve1, *rgValve2, *rgPump1, *rgPump2;

protected:
    void HeaterChanged(TRadioGroup* g) override;
};

} // namespace tav::svc
