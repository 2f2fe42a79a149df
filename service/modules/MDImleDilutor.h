#pragma once
#include <QList>
#include <QString>
#include <QWidget>

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tav {
class SerialPort;
}

// The A400D170 syringe dilutor: "/1" + command + "R" CR, status replies
// beginning "/0", "/0`" when idle. A full stroke is 10000 steps.
namespace tav::svc {

constexpr int kStroke = 10000;

// Steps per unit of volume for a syringe size text; 0 for an unknown one.
int SyringeStepsFor(const QString& size);
// Time-out of a move in ticks, as computed for the command.
int MoveTimeout(int steps, int syringeValue, int speed);

class TA400D170Dilutor : public QObject {
    Q_OBJECT
public:
    explicit TA400D170Dilutor(SerialPort& port, QObject* parent = nullptr);

    // Settings.
    void SetSyringeSize(const QString& size);
    int SyringeValue = 0;
    QString SyringeSize;
    double SampleVolume = 1;
    int DiluentVolume = 10, ExtraVolume = 2;
    int SyringeSpeedA = 50, SyringeSpeedD = 50;
    double cp_VolumeVal = 0;

    bool InitDilutor();
    bool SelectValve(QChar letter);
    bool Aspirate(int steps, int speed);
    bool Dispense(int steps);
    bool WaitReady();
    bool WaitDone(int ticks);
    // The whole dilution; false with Problem set on the first failing step.
    bool Dilute();
    // Priming: init, E, aspirate a stroke, I, dispense it, B.
    bool Prime();
    // Hand moves; they stop after a failed valve move.
    bool HandAspirate(double volume, QChar valve);
    bool HandDispense();

    // Steps for a volume on the current syringe; -1 when it exceeds a stroke.
    int StepsFor(double volume) const;
    QString Problem;
    // Each move as sent and the ticks waited for it.
    struct Move {
        QString command;
        int ticks;
    };
    QList<Move> Moves;
    int LastTimeout = 0;

private:
    void SendCommand(const QString& text);
    bool WaitReply(int ticks, const QString& text);
    bool Move(QChar dir, int steps, int speed);
    SerialPort& port_;
};

class TfrmA400D170Dilutor : public QWidget {
    Q_OBJECT
public:
    explicit TfrmA400D170Dilutor(QWidget* parent = nullptr, SerialPort* port = nullptr);
    SerialPort* Port() const { return port_; }
    TA400D170Dilutor* Dilutor;
    // The buttons' handler, by tag.
    void Run(int tag);

    QPushButton *btnPrime, *btnAspirate, *btnDispense, *btnDilute, *btnAspirateDiluent, *btnReset, *btnSet;
    QDoubleSpinBox* seSample;
    QSpinBox *seTotal, *seFlush, *seSpeedA, *seSpeedD;
    QComboBox* cbSyringe;
    QLineEdit* Edit1;

private:
    SerialPort* port_;
};

} // namespace tav::svc
