#pragma once
#include "platform/serial/SerialPort.h"
#include "platform/serial/WireTrace.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// The autosampler's serial line: its own port, or the analyser's port shared
// in slave mode (DTR off and RTS on give the line to the sampler; DTR on and
// RTS off give it back), and the auxiliary port of a separate syringe pump.
// It sends texts, runs the waits and traces both under tav.sampler; it knows
// nothing of commands.
namespace tav {

Q_DECLARE_LOGGING_CATEGORY(lcSampler)

class ReplyMatcher;

class SamplerLine : public QObject {
    Q_OBJECT
public:
    explicit SamplerLine(QObject* parent = nullptr);
    ~SamplerLine() override;

    // The port in use (own or shared), the analyser's port in slave mode, the auxiliary port.
    SerialPort* port() const { return port_; }
    SerialPort* sharedPort() const { return shared_; }
    SerialPort* auxPort() const { return aux_; }

    // Settings and COM number of the own port; applied at once where it is in use.
    void setOwnSettings(const SerialSettings& s);
    void setComNumber(quint16 com);
    // Whether the model may share the analyser's line at all.
    void setCanShare(bool can) { canShare_ = can; }
    bool canShare() const { return canShare_; }

    // Takes the analyser's port (not owned) in place of the own one; null only drops the reference.
    void share(SerialPort* port);
    bool slave() const { return slave_; }
    // Slave mode on waits for the port (share); off gives a shared port back and takes an own one.
    void setSlave(bool on);

    // Creates the auxiliary port on that COM number (9600 baud, 8 data bits, 1 stop bit).
    void openAux(int com);

    // Takes the shared line when the analyser holds it, opens the port (a
    // failure raises SerialPortError), drops buffered input and sends text as
    // Windows-1252 bytes.
    void send(const QString& text);
    void sendAux(const QString& text);
    // Waits on the port or the auxiliary port; 0 on time-out or a closed port.
    // awaited names the wait in the trace.
    int wait(ReplyMatcher& m, int ticks, const QString& awaited);
    int waitAux(ReplyMatcher& m, int ticks, const QString& awaited);
    // Gives the shared line back to the analyser (DTR on, RTS off).
    void release();
    // In slave mode, hands the line back and takes it again at once.
    void retake();
    void closeQuietly();
    // While it holds, sends are dropped and waits end at once with 0: the
    // step on the stack was cut by a stop and unwinds.
    void setGate(std::function<bool()> closed) { gate_ = std::move(closed); }

private:
    bool gated() const { return gate_ && gate_(); }
    void openOwn();
    void sharedGone();
    int waitOn(SerialPort* port, WireTrace& trace, ReplyMatcher& m, int ticks, const QString& awaited);

    SerialPort* port_ = nullptr;    // the port in use
    QPointer<SerialPort> shared_;   // the analyser's port in slave mode
    SerialPort* own_ = nullptr;     // owned, null in slave mode
    SerialPort* aux_ = nullptr;     // owned
    QMetaObject::Connection sharedGone_;
    bool slave_ = false;
    bool canShare_ = true;
    SerialSettings settings_;
    quint16 com_ = 0;
    WireTrace trace_{lcSampler};
    WireTrace auxTrace_{lcSampler, QStringLiteral("aux")};
    std::function<bool()> gate_;
};

} // namespace tav
