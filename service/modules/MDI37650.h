#pragma once
#include <QWidget>

class QDoubleSpinBox;
class QSpinBox;
class QLineEdit;
class QPushButton;

namespace tav {
class SerialPort;
class TickTimer;
} // namespace tav

// The 37.650 pump module window: flow rate and pressure limits, Run/Stop,
// and the pressure and fault reads about once a second. The module speaks
// plain ASCII without a terminator and ends every reply with "/".
namespace tav::svc {

// Flow digits: hundredths of mL/min, at least three digits ("001", "150").
QString FlowDigits(double flow);
// A limit with at least four digits.
QString LimitDigits(int psi);
// The field of a read reply "OK,<field>/": after its first three characters, without the "/".
QString ReplyField(const QString& reply);

class Tfrm37650 : public QWidget {
    Q_OBJECT
public:
    explicit Tfrm37650(QWidget* parent = nullptr, SerialPort* port = nullptr);
    ~Tfrm37650() override;

    SerialPort* Port() const { return port_; }
    bool ResetPump();
    // "Run" or "Stop", as the button says.
    void RunClicked();
    // True when the command was acknowledged with "OK"; reports otherwise.
    bool SendAndCheck(const QString& text);
    void SetUpperLimit(int v);
    void SetLowerLimit(int v);
    void CheckTick();

    double mpFlowrate = 0.01;
    int mpUPlimit = 2500, mpLPlimit = 0;
    bool pumpInit = false, pumpError = false;
    int readIndex = 0;
    bool CommLost = false;

    QDoubleSpinBox* edtFlow;
    QSpinBox *edtUP, *edtLP;
    QLineEdit* edtPressure;
    QPushButton* Button1;
    TickTimer* TrigTimerPumpCheck;

private:
    void SendCommand(const QString& text);
    int WaitReply(const QString& list, int ticks);
    void ReadPump(const QString& text);
    void OnData();
    void HandleReply(const QString& reply, const QString& command);

    SerialPort* port_;
    bool readPump_ = false, dataSeen_ = false, busy_ = false;
    QString FPumpCommand, FPortString;
};

} // namespace tav::svc
