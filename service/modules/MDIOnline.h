#pragma once
#include "service/modules/OnlineLogic.h"

#include <QTimer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;
class QGroupBox;
class QCheckBox;
class QRadioButton;

namespace tav {
class SerialPort;
class TickTimer;
} // namespace tav

// The on-line module window: one control per command, the status poll, the
// soak test from "swb.ini" and the free command box.
namespace tav::svc {

class ModuleLink;
class TRadioGroup;
class TStatusLight;
class TOdometer;
class TGottle;
class TPortStatusLights;

class TOnlineFrm : public QWidget {
    Q_OBJECT
public:
    // port: the module's line (a fresh one from ComPorts when null), owned.
    // programFolder: where "swb.ini" is read; "commands.txt" comes from the
    // current directory at each activation.
    TOnlineFrm(QWidget* parent, const QString& programFolder, SerialPort* port = nullptr);
    ~TOnlineFrm() override;

    void SetOnlineType(const QString& entry);
    TInstType InstType() const { return InstType_; }
    // "!Z00", awaiting "V".
    bool ResetInstrument();
    // Sends Command and awaits one of letters (none: not awaited). Send
    // errors and a missing reply are reported; the poll runs again after an
    // answered or an unawaited command.
    bool SendAndWait(const QString& cmd, const QString& letters, int ticks);
    // Fills the free command list (on every activation).
    void LoadCommands();
    void ChooseConfig(int index);
    void SendFree();
    void SetSoakRunning(bool on);
    void SoakTick();
    void PollTick();

    SerialPort* Port() const { return port_; }
    QString Command, HCommand = QStringLiteral("!H00");
    int CheckNum = 0;
    int PortID[4] = {0, 0, 0, 0};

    TRadioGroup *rgMode, *rgGain, *rgAnalysisGas, *rgDryerGas, *rgPump, *rgSixPort, *rgBlockValve;
    TRadioGroup *rgTrap1Heat, *rgTrap1Cool, *rgTrap1Flush, *rgTrap2Heat, *rgTrap2Cool, *rgTrap2Flush;
    TRadioGroup *rgGasSensor, *rgGas3, *rgHeater, *rgValveCmd, *rgVici1, *rgVici2, *rgInject1, *rgInject2;
    QGroupBox *grpSignal, *grpGas, *grpPump, *grpSixPort, *grpBlock, *grpTrap1, *grpTrap2, *grp415, *grpSensor, *pnlGeneric,
        *pnl37445, *grpSensors;
    TStatusLight *aslActive, *astGas1, *astGas2, *ast[8];
    QLabel *Signal, *Gas, *lblPrimary, *lblBoost, *lblFlame, *lblFlameTemp, *lblPIDTemp, *lblListProblems;
    QLabel *lblPrimary2, *lblBoost2, *lblFlame2, *lblFlameTemp2, *lblPIDTemp2;
    QLineEdit *edtTemp, *edtCmd, *edtRelply, *edtGasSensorRding;
    QPushButton *btnSerialTest, *btnSoakTest, *btnSend, *btnSetCurrent, *btnPID, *btnSetCurrent2, *btnHeater2;
    QSpinBox *SpinEdit1, *sePIDvalue, *SpinEdit2;
    TOdometer* Odometer1;
    QComboBox *cbConfigList, *cbCmdDescription, *cbPort;
    QListWidget *CheckListBox1, *CheckListBox2;
    QSlider *tbPrimary, *tbBoost, *TrackBar1, *TrackBar2;
    QCheckBox *cbxA1, *cbxB1, *cbxA2, *cbxB2, *cbxA1_37445, *cbxB1_37445, *cbxA2_37445, *cbxB2_37445;
    QRadioButton *rbSensorGas1, *rbSensorGas2;
    TGottle* Bottle1;
    TPortStatusLights* StatusLights;
    QTimer Timer1, Trap1Timer, Trap2Timer, TimerSoakTest, TimerBoostCurent;

    QStringList ValveCommand;
    CommandList CMD_list;
    QString ConfigProblem;

protected:
    bool event(QEvent* e) override;

private:
    void BuildUi();
    void OnLine(const QString& line);
    void OnLinesChanged(unsigned changed);
    void LineLost();
    void ModeGain(TRadioGroup* g);
    void Heat(TRadioGroup* g, QTimer& t, const QString& off, const QString& on);
    void Output(TRadioGroup* g, const QString& off, const QString& on);
    // The "Set Lamp Current" button of either panel with its two track bars.
    void SetLamp(QPushButton* button, int primary, int boost);
    void PortBits();
    void Outputs();
    QGroupBox* BuildLampGroup(QWidget* parent, QSlider*& primary, QSlider*& boost, QLabel*& lp, QLabel*& lb, QLabel*& flame,
                              QLabel*& flameTemp, QPushButton*& set);
    TRadioGroup* BuildValve(const QString& caption, QWidget* parent, QCheckBox*& a, QCheckBox*& b, const QString& ca,
                            const QString& cb);
    QGroupBox* BuildHeater(const QString& caption, QWidget* parent, QLabel*& temp, QSpinBox*& value, QPushButton*& set);
    void BuildSensors();
    void ShowSensorsOn(QGroupBox* panel);
    void TrapExpired(TRadioGroup* g);
    QString Folder() const { return folder_; }

    SerialPort* port_;
    ModuleLink* link_;
    TickTimer* trigTimer_;
    TInstType InstType_ = itLqd;
    int GainPart_ = 0, ModePart_ = 0;
    // The lamp current being set: the boost waits for TimerBoostCurent.
    int boostPending_ = 0;
    // The reply letter of the last poll query while its reply is on its way.
    QString pollAwaited_;
    // A poll of two queries pauses between them: the poll timer must not start another then.
    bool polling_ = false;
    QPushButton* lampButton_ = nullptr;
    QString folder_;
};

} // namespace tav::svc
