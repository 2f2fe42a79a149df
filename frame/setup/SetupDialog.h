#pragma once
#include "records/Setup.h"

#include <QDialog>
#include <QHash>
#include <QStringList>
#include <array>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

// "Instrument & Autosampler": the set-up of one analyser slot (analyser model
// and port, autosampler model, port, tray or racks, probe, wash pump and
// autodilutor). Reads the slot's section "Setup<n>" of "Tavorine.ini" when it
// is made; OK checks the ports, writes the section and fills the record.
namespace tav {

class Dialogs;

class TfrmSetup : public QDialog {
    Q_OBJECT
public:
    // ports: the COM numbers offered (AvailablePorts()); appDir: the data folder.
    TfrmSetup(const TSetup& setup, const QStringList& ports, const QString& appDir, Dialogs& dialogs,
              QWidget* parent = nullptr);
    ~TfrmSetup() override;

    TSetup Setup;              // the record being edited; filled on OK
    bool OkBtnPressed = false;

    QComboBox *cbxInstrument, *cbxInstrumentPort, *cbxSamplertPort, *cbxDilutorPort, *cbxSampler, *cbxTray;
    QCheckBox *cbxUseRackDef, *cbxUseWashPump, *cbxUseDilutor;
    std::array<QComboBox*, 9> cmbRack{};
    std::array<QLabel*, 9> lblRack{};
    QSpinBox* edtZpos;
    QComboBox *cbxProbeSpeed, *cbxDilutorModel, *cbxPrimingPos, *cbxDilutorRack, *cbxSyringeSize, *cbxDiluentRack;
    QSpinBox *speSpeedA, *speSpeedD, *speDelay, *speDdiluentVol, *speExtraDilVol;
    QDoubleSpinBox* speDsampleVol;
    QPushButton *btnOk, *btnCancel;

    // Handlers (public so that tests act as the user does).
    void cbxSamplerChange();
    void cbxUseRackDefClick();
    void cbxUseDilutorClick();
    void cbxSyringeSizeChange();
    void cbxDilutorModelChange();
    // False (and the warning shown) when the analyser and a sampler on its own line share a port.
    bool cbxInstrumentPortChange();
    void btnOkClick();

    // The control's label (each label follows its control).
    QLabel* labelOf(QWidget* w) const;

private:
    void ReadSetupSection();
    void WriteSetupSection();
    void ApplySamplerModel(const QString& trayMask);
    void ApplyRules();
    void avail(QWidget* w, bool on);
    bool portClash();
    QString racksText() const;
    QString iniPath() const;
    QString samplerText() const;

    QString appDir_;
    Dialogs& dialogs_;
    QString num;
    bool reading_ = false;
    QHash<QWidget*, QLabel*>* labels_ = nullptr;
};

// The COM numbers 1 to 50 whose device exists, without opening them (opening
// toggles the lines of attached devices).
QStringList AvailablePorts();

// Shows the dialog for the slot's record; true (and the record filled) on OK.
bool ShowSetupDlg(TSetup& setup, const QString& appDir, Dialogs& dialogs, QWidget* parent = nullptr);

// Tray-file mask of a sampler model text ("46.110" "*.raa" ...); empty for "None".
QString TrayMaskOf(const QString& sampler);

} // namespace tav
