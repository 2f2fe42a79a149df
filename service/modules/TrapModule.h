#pragma once
#include <QTimer>
#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;
class QGridLayout;

namespace tav {
class SerialPort;
class TickTimer;
} // namespace tav

// What the two-gold-trap and Ravelock windows share: the line (one reader,
// whole-line reply waits), the "Signal Reading" group, the status poll, the
// line supervision and the heater time-outs.
namespace tav::svc {

class ModuleLink;
class TRadioGroup;
class TStatusLight;

class TTrapModuleFrm : public QWidget {
    Q_OBJECT
public:
    TTrapModuleFrm(QWidget* parent, SerialPort* port);
    ~TTrapModuleFrm() override;

    SerialPort* Port() const { return port_; }
    // Sends cmd and awaits a line with one of letters; reports a send error or
    // "Instrument not responding". The poll runs again after an answered or an
    // unawaited command.
    bool SendAndWait(const QString& cmd, const QString& letters, int ticks);
    virtual void PollTick() = 0;

    QString Command;
    int GainPart = 0, ModePart = 0;
    QGroupBox* grpSignal;
    TStatusLight *aslActive, *astGas1, *astGas2;
    QLabel* Signal;
    QPushButton* btnSerialTest;
    QTimer Timer1, Trap1Timer, Trap2Timer;

protected:
    // Mode/Gain radio groups sending "!B" + hex of both parts.
    void AddModeGain(QGridLayout* l, int row, TRadioGroup*& mode, TRadioGroup*& gain);
    // An Off/On group sending off or on and awaiting letter; a failed
    // command leaves the group showing the real state.
    TRadioGroup* OffOn(const QString& caption, QWidget* parent, const QString& off, const QString& on, const QString& letter = "G");
    // A heater group with its time-out timer.
    TRadioGroup* Heater(const QString& caption, QWidget* parent, QTimer& t, const QString& off, const QString& on,
                        const QString& letter = "G");
    virtual void OnFrame(const QString& line);
    virtual void HeaterChanged(TRadioGroup*) {}
    ModuleLink* link_;
    // Ticks DSR must stay low before the line counts as lost.
    int lostTicks_ = 54;

private:
    void LineLost();
    SerialPort* port_;
    TickTimer* trigTimer_;
};

} // namespace tav::svc
