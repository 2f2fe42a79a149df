/*
 * Sends texts to the sampler and waits for its answers, on an own port or on the analyser's. port_
 * points at the one in use: share() deletes the own port, and setSlave(false) makes a new one from
 * the remembered settings. A send takes the line, opens the port, clears old input and writes; the
 * wait after it reads the answer. A closed gate stops both without an error.
 */
#include "instruments/sampler/SamplerLine.h"

#include "platform/Win1252.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/SerialWait.h"

namespace tav {

Q_LOGGING_CATEGORY(lcSampler, "tav.sampler", QtWarningMsg)

namespace {

// Passes every byte a wait reads to the trace before the matcher sees it.
class TracedMatcher : public ReplyMatcher {
public:
    TracedMatcher(ReplyMatcher& inner, WireTrace& trace) : inner_(inner), trace_(trace) {}
    int feed(char byte) override {
        trace_.received(byte);
        return inner_.feed(byte);
    }

private:
    ReplyMatcher& inner_;
    WireTrace& trace_;
};

} // namespace

SamplerLine::SamplerLine(QObject* parent) : QObject(parent) { openOwn(); }

SamplerLine::~SamplerLine() {
    // The shared port belongs to the analyser: only drop it.
    if (sharedGone_)
        disconnect(sharedGone_);
}

// com_ is 0 until a number has been set, and the new port is then given none.
void SamplerLine::openOwn() {
    own_ = ComPorts::create(this);
    port_ = own_;
    own_->setSettings(settings_);
    if (com_)
        own_->setComNumber(com_);
}

// Kept even while the port is shared, so that the next openOwn() applies them; the analyser's port
// keeps its own settings.
void SamplerLine::setOwnSettings(const SerialSettings& s) {
    settings_ = s;
    if (port_ && port_ == own_)
        port_->setSettings(s);
}

void SamplerLine::setComNumber(quint16 com) {
    com_ = com;
    if (port_)
        port_->setComNumber(com);
}

void SamplerLine::share(SerialPort* port) {
    if (port == shared_ && (port == nullptr || port_ == port))
        return;
    if (!port) {
        // Only the reference is dropped.
        if (sharedGone_)
            disconnect(sharedGone_);
        shared_ = nullptr;
        return;
    }
    if (!canShare_)
        return;
    if (sharedGone_)
        disconnect(sharedGone_);
    shared_ = port;
    sharedGone_ = connect(port, &QObject::destroyed, this, &SamplerLine::sharedGone);
    if (own_) {
        own_->close();
        delete own_;
        own_ = nullptr;
    }
    port_ = port;
    slave_ = true;
}

// Runs from the port's destroyed signal, so port_ is cleared first and nothing is called on the
// dying object.
void SamplerLine::sharedGone() {
    shared_ = nullptr;
    if (port_ && port_ != own_)
        port_ = nullptr;
    slave_ = true; // so that setSlave(false) below runs
    setSlave(false);
}

void SamplerLine::setSlave(bool on) {
    if (on == slave_)
        return;
    if (!canShare_) {
        slave_ = false;
        return;
    }
    slave_ = on;
    if (on)
        return; // the owner hands in the analyser's port
    if (port_ && port_ == own_)
        return;
    // Give the shared port back untouched and take an own one again.
    if (sharedGone_)
        disconnect(sharedGone_);
    shared_ = nullptr;
    openOwn();
}

void SamplerLine::openAux(int com) {
    if (!aux_) {
        aux_ = ComPorts::create(this);
        aux_->setSettings(SerialSettings{9600, 8, Parity::None, 1});
    }
    aux_->setComNumber(com);
}

void SamplerLine::send(const QString& text) {
    if (gated())
        return;
    if (!port_)
        throw SerialPortError(QStringLiteral("The Specified comport does not exist"));
    // DTR on means that the analyser holds the line. With DTR off the sampler already has it and
    // nothing is switched.
    if (slave_ && port_->dtr()) {
        port_->setDtr(false);
        port_->setRts(true);
    }
    if (!port_->isOpen())
        port_->openOrThrow();
    // Late bytes of an earlier answer could otherwise satisfy the next wait.
    port_->flushInput();
    const QByteArray bytes = toWin1252(text);
    trace_.sent(bytes);
    port_->write(bytes);
}

void SamplerLine::sendAux(const QString& text) {
    if (!aux_ || gated())
        return;
    if (!aux_->isOpen())
        aux_->openOrThrow();
    aux_->flushInput();
    const QByteArray bytes = toWin1252(text);
    auxTrace_.sent(bytes);
    aux_->write(bytes);
}

// 0 stands for a time-out as well as for a wait that never began. The traced matcher hands on the
// inner one's results, so tracing does not change the outcome.
int SamplerLine::waitOn(SerialPort* port, WireTrace& trace, ReplyMatcher& m, int ticks, const QString& awaited) {
    if (!port || !port->isOpen() || gated())
        return 0;
    if (!trace.enabled())
        return waitForReply(*port, m, ticks);
    TracedMatcher traced(m, trace);
    const int r = waitForReply(*port, traced, ticks);
    trace.note(QStringLiteral("wait %1 %2 ticks -> %3").arg(WireTrace::escape(toWin1252(awaited))).arg(ticks).arg(r));
    return r;
}

int SamplerLine::wait(ReplyMatcher& m, int ticks, const QString& awaited) {
    return waitOn(port_, trace_, m, ticks, awaited);
}

int SamplerLine::waitAux(ReplyMatcher& m, int ticks, const QString& awaited) {
    return waitOn(aux_, auxTrace_, m, ticks, awaited);
}

void SamplerLine::release() {
    if (!port_)
        return;
    port_->setDtr(true);
    port_->setRts(false);
}

// Ends with DTR off, so the next send() finds the line taken and does not switch it again.
void SamplerLine::retake() {
    if (!slave_ || !port_)
        return;
    port_->setDtr(true);
    port_->setRts(false);
    port_->setDtr(false);
    port_->setRts(true);
}

// An exception from close() ends here, so this can be called while another error is being handled.
void SamplerLine::closeQuietly() {
    try {
        if (port_)
            port_->close();
    } catch (...) {
    }
}

} // namespace tav
