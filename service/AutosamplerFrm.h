#pragma once
#include "instruments/sampler/ASampler.h"
#include "instruments/tray/AutoSampler.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;

// The test window of one autosampler (46.110 to 46.460, CETAC) with its
// optional dilutor: hand moves, homing, wash, gain and offset, one position
// or a run through all positions of a tray file or rack layout (once or
// repeated, with a delay), priming and one dilution, and the four relays.
// The driver does the device work; the tray view draws it.
//
// One move at a time: a button that comes while a command is still under way
// is refused, and a run waits the whole delay after each move has ended before
// it starts the next. A run ends cleanly on the last
// position, on Abort and on any driver error; a hand button that the driver
// leaves without its event is given back when the call returns.
namespace tav::svc {

class TAutosamplerFrm : public QWidget {
    Q_OBJECT
public:
    // programFolder: where "Trayfiles" lies (the program's own folder by default).
    explicit TAutosamplerFrm(QWidget* parent = nullptr, const QString& programFolder = QString());
    ~TAutosamplerFrm() override;

    void SetSamplerTray(int SType);
    void LoadTrayFile(const QString& FileName);
    // Shows or hides the controls per model as the frame sets the window up.
    void ConfigureForModel(TSamplerTypes type);

    TASampler* ASampler1;
    TAutoSampler* AutoSampler1;
    QTimer* Timer1;

    // State (read by tests).
    int SamplerType = 46330;
    QString extention = QStringLiteral(".rla");
    QString CurrentPath;
    int Records = 0;
    int Lastpos = 0;
    QString LowPos;
    bool ProbeTest = false, HomeTest = false, GotoTest = false, GotoAllTest = false;
    int SampPos = 0;
    int Counter = 0;
    bool busy() const { return busy_ > 0; }

    // Controls.
    QGroupBox* gbxCalibrate;
    QPushButton *btnWash, *BtnHome, *btnSetGain, *btnSetOffset, *btnGoTo, *btnInitialise;
    QToolButton *ProbeUp, *ProbeDown;
    QSpinBox* SpinEdit1;
    QGroupBox* gbxRun;
    QComboBox* cbxTray;
    QLabel* lblCounter;
    QSpinBox* sedtDelay;
    QPushButton *btnGoToAll, *btnAbort;
    QCheckBox* cbxContinuous;
    QGroupBox* gbxRacks;
    std::array<QComboBox*, 9> cmbRack{};
    std::array<QLabel*, 9> lblRack{};
    QPushButton* Button1;
    QCheckBox *cbxUseRackDef, *cbxUseDilutor, *cbxUseWashPump;
    QPushButton* btnWakeUp;
    QGroupBox* gbxDilutor;
    QComboBox *cbxDilutorRack, *cbxPrimingPos, *cbxSyringeSize, *cbxDiluentRack, *cbxDilutorModel, *cbxAuxPort;
    QLabel *lblSyringeSize, *lblDiluentRack, *lblDilutorModel, *lblAuxPort;
    QDoubleSpinBox* speDsampleVol;
    QSpinBox* speDdiluentVol;
    QPushButton *btnPrime, *btnDilute;
    QGroupBox* gbxRelays;
    std::array<QCheckBox*, 4> cbxRelay{};

    // Handlers (public so the frame and tests can drive them as clicks do).
    void GoToPosition(int p);
    void GoToAllClick();
    void AbortClick();
    void TimerTick();
    void UseRackDefClick();
    void LoadRacksClick();
    void DilutorModelChange();
    void PrimeClick();
    void DiluteClick();
    static constexpr const char* kComPortError = "Autosampler Error - Please check comport set-up";

private:
    void BuildControls();
    void RefillTrayList();
    QString TrayFolder() const;
    void SamplerAction(TSamplerActions a, bool ok, int pos);
    void SamplerError(TSamplerActions a, bool ok, int pos);
    // Runs one driver call for a hand button: the button is disabled until its
    // event comes, and given back (with its flag cleared) when the call ends
    // without one. A driver exception restores it and raises the port message.
    void Hand(QWidget* button, bool* flag, const std::function<void()>& call);
    void ProbeUpClick();
    void ProbeDownClick();
    void RaiseAgain();
    void EndRun();
    void SetRunControlsEnabled(bool on);
    void MoveTo(int p);
    void TrayToPot(int p, TPotStatus status);
    void RefreshAuxPorts();

    QString folder_;
    int busy_ = 0;
};

} // namespace tav::svc
