#pragma once
#include <QGroupBox>
#include <QPointer>
#include <QTimer>

namespace tav {
class SerialPort;
}

// The "Port Status" group: eight lights that follow one serial port. CTS, DSR,
// DCD and RI show the input lines as the port last saw them; TXD and RXD flash
// when bytes go out or come in, BRK when a break arrives; ERR stays lit after
// a failed send until the next good one.
namespace tav::svc {

class TStatusLight;

class TPortStatusLights : public QGroupBox {
    Q_OBJECT
public:
    enum Light { ltCTS, ltDSR, ltDCD, ltRI, ltTXD, ltRXD, ltERR, ltBRK, ltCount };

    explicit TPortStatusLights(QWidget* parent = nullptr);

    // Follows port's lines and incoming data from now on.
    void Bind(SerialPort* port);
    // Off: the lights go dark and stop following the port.
    void SetMonitoring(bool on);
    bool Monitoring() const { return monitoring_; }
    // How long TXD and RXD stay lit after a transfer, and BRK after a break.
    void SetFlashMs(int ms);

    // What the window reports: a command went out, or could not be sent.
    void Sent();
    void SendFailed();

    bool Lit(Light l) const;
    TStatusLight* LightOf(Light l) const { return lights_[l]; }

private:
    void ShowLines();
    void Flash(Light l, QTimer& t);

    TStatusLight* lights_[ltCount];
    QPointer<SerialPort> port_;
    QTimer txd_, rxd_, brk_;
    bool monitoring_ = true;
};

} // namespace tav::svc
