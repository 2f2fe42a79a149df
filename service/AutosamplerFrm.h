#pragma once
#include "instruments/sampler/ASampler.h"
#include "instruments/tray/AutoSampler.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace tav {
class TPotRecord;
class THandPots;
} // namespace tav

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
//
// Its Dilute is written into the record of the dilutor's positions that the
// acquisition program keeps in the data folder, for the analyser whose
// autosampler is on this window's port there, and asks before it fills a pot
// that record holds or cannot vouch for.
namespace tav::svc {

// The analyser slot (1 or 2) of the data folder whose autosampler is on the
// device of COM port com, by the acquisition program's settings there (its
// port and the device its "Ports" give that port). 0 when none or both are:
// why then says so, for the question before a dilution. racks: the rack layout
// that slot's settings give its autosampler ("6,21,21,21,6"; empty where it
// uses a tray file), so that a position means the same pot in both programs.
// tray: where that slot uses no racks, the tray file its settings give ("None"
// when none); empty where it uses racks.
int DilutorRecordSlot(const QString& dataFolder, int com, QString* why = nullptr, QString* racks = nullptr,
                      QString* tray = nullptr);
// Why nothing is diluted into the record of a slot that uses no racks (folderTray,
// as DilutorRecordSlot gives it): empty where it uses racks.
QString NoRacksText(const QString& folderTray);
// Why the racks loaded in the window are not those of the data folder's
// settings (folderRacks, as DilutorRecordSlot gives them): empty when they are,
// or when the folder sets no racks.
QString RacksDifferText(const QString& folderRacks, const TASampler& sampler, int samplerType);

class TAutosamplerFrm : public QWidget {
    Q_OBJECT
public:
    // programFolder: where "Trayfiles" lies (the program's own folder by default).
    explicit TAutosamplerFrm(QWidget* parent = nullptr, const QString& programFolder = QString());
    ~TAutosamplerFrm() override;

    // The data folder the dilutor's record is looked for in (the current
    // folder at start by default, as the acquisition program's).
    void SetDataFolder(const QString& folder) { dataFolder_ = folder; }
    QString DataFolder() const { return dataFolder_; }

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
    // The record Dilute asks and writes: read at the first dilution.
    THandPots& Pots();

    QString folder_;
    QString dataFolder_;
    int busy_ = 0;
    std::unique_ptr<TPotRecord> potRecord_;
    std::unique_ptr<THandPots> pots_;
    QString folderRacks_; // the racks the data folder's settings give the record's slot
    QString folderTray_;  // its tray file where it uses no racks (empty: racks)
};

} // namespace tav::svc
