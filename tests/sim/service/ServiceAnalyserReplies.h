#pragma once
#include <QByteArray>
#include <QObject>

// What the service program asks of an analyser beyond the acquisition
// program's commands, answered on the same line as an AnalyserSim:
// - "?D" -> "Dxx", the gas-alarm input (bit 1 set while the alarm input is high);
// - "?N" -> "Nxx", the flame temperature;
// - "?E01" -> "hhhh?E01", the firmware number in four hex digits and the echo,
//   as one reply line.
//
//   sim::AnalyserSim analyser(link);
//   sim::ServiceAnalyserReplies extras(analyser);
//   extras.setGasAlarmByte(0x02);
namespace tav::sim {

class AnalyserSim;

class ServiceAnalyserReplies : public QObject {
    Q_OBJECT
public:
    explicit ServiceAnalyserReplies(AnalyserSim& sim, QObject* parent = nullptr);

    void setGasAlarmByte(int b) { gasAlarm_ = b; }
    void setFlameTemp(int t) { flameTemp_ = t; }
    // 0: no answer to the firmware probe.
    void setFirmwareNumber(int n) { firmware_ = n; }
    // Nothing at all is answered (the analyser's own replies included).
    void setSilent(bool on);
    bool silent() const { return silent_; }

private:
    void onCommand(const QByteArray& cmd);

    AnalyserSim& sim_;
    int gasAlarm_ = 0x00;
    int flameTemp_ = 0x5A;
    int firmware_ = 0x0046;
    bool silent_ = false;
};

} // namespace tav::sim
