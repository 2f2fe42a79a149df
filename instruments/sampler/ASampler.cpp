/*
 * Runs the conversation with an autosampler: a step is looked up for the current model, its
 * commands are filled in and sent over the line, and the incoming bytes go to a matcher until it
 * returns non-zero or the ticks run out. SendStep, WaitStep and Exchange form that path, and the
 * wait primitives differ only in the matcher they hand to the line. Results leave through the
 * action and error events and a message box, which stay silent while the dilutor is unwinding. The
 * dilutor shares this object's line, and its public operations are passed straight on to it.
 */
#include "instruments/sampler/ASampler.h"

#include "instruments/sampler/DilutorMath.h"
#include "instruments/sampler/SamplerLine.h"
#include "platform/Dialogs.h"
#include "platform/Win1252.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "platform/serial/SerialWait.h"

namespace tav {

namespace {

// A whole reply line equal to the awaited text; shorter or longer lines (a
// position "12" while "1" is awaited) do not match.
class LineMatcher : public ReplyMatcher {
public:
    // firstLine: the first whole line ends the wait, as 1 when it is the text
    // and as 2 when it is another (the device has answered something else).
    explicit LineMatcher(const QString& text, bool firstLine = false) : want_(toWin1252(text)), firstLine_(firstLine) {}
    // With "1" awaited, the bytes "12" and CR store only '1', set overlong_ at the '2' and so give
    // no hit at the CR. The LF of a CR LF pair finds an empty line and gives 0, so it does not
    // count as an answer even with firstLine_.
    int feed(char byte) override {
        if (byte == '\r' || byte == '\n') {
            const bool whole = overlong_ || !line_.isEmpty();
            const bool hit = !overlong_ && !line_.isEmpty() && line_ == want_;
            line_.clear();
            overlong_ = false;
            return hit ? 1 : (firstLine_ && whole) ? 2 : 0;
        }
        // The buffer stops growing at the length of the awaited text; anything beyond it only
        // needs to be known as too long.
        if (line_.size() < want_.size())
            line_.append(byte);
        else
            overlong_ = true;
        return 0;
    }

private:
    QByteArray want_;
    QByteArray line_;
    bool overlong_ = false;
    bool firstLine_;
};

// The multi-string wait that keeps what it read before the match.
class CapturingMatcher : public ReplyMatcher {
public:
    explicit CapturingMatcher(const QString& replies) : inner_(replies) {}
    // The byte is stored before it is matched, so seen() includes the matched reply itself at its
    // end.
    int feed(char byte) override {
        seen_.append(byte);
        return inner_.feed(byte);
    }
    QByteArray seen() const { return seen_; }

private:
    AnyOfMatcher inner_;
    QByteArray seen_;
};

// Busy answers ("I", "W" while lowering) are polled again for at most this
// long in one operation; then the busy answer counts as a failed attempt.
constexpr qint64 kBusyTicks = 1980;

// A text that never occurs in a reply, so a single text is one alternative.
const QChar kNoSeparator = QChar(0);

} // namespace

TASampler::TASampler(QObject* owner) : QObject(owner) {
    FTextSource = &DefaultSamplerTexts();
    TimerValveFlush.setSingleShot(true);
    TimerValveFlush.setInterval(1000);
    connect(&TimerValveFlush, &QTimer::timeout, this, &TASampler::ValveFlushTimer);
    FLine = new SamplerLine(this);
    // The line needs the port settings of the initial model here, because SetSamplerType returns
    // early when the type does not change.
    FLine->setOwnSettings(ModelOf(FSamplerType).dialect->port);
    FDilutor = std::make_unique<TDilutor>(*this);
    // The line is created before the dilutor, so the gate tests the pointer before asking it.
    FLine->setGate([this] { return FDilutor && FDilutor->Unwinding(); });
    SetLanguage();
}

// Members are destroyed before the QObject base deletes its children, so the dilutor goes while
// the line still exists.
TASampler::~TASampler() = default;

// --- Ports ----------------------------------------------------------------

SerialPort* TASampler::SlaveComPort() const { return FLine->sharedPort(); }
bool TASampler::Slave() const { return FLine->slave(); }
SerialPort* TASampler::ComPort() const { return FLine->port(); }
SerialPort* TASampler::AuxComPort() const { return FLine->auxPort(); }

void TASampler::SetSlaveComPort(SerialPort* port) { FLine->share(port); }

void TASampler::SetSlave(bool Value) { FLine->setSlave(Value); }

void TASampler::SetSamplerType(TSamplerTypes Value) {
    if (Value == FSamplerType)
        return;
    // Only single-letter models can share the analyser's port, so slave mode is left before the
    // new model's port settings are applied.
    if (!IsSingleLetter(Value) && FLine->slave())
        FLine->setSlave(false);
    FSamplerType = Value;
    FLine->setCanShare(IsSingleLetter(Value));
    FLine->setOwnSettings(ModelOf(Value).dialect->port);
    // A model without a depth of its own leaves the current FzPosition as it was.
    const QString depth = ModelOf(Value).dialect->depth;
    if (!depth.isEmpty())
        FzPosition = depth;
}

void TASampler::SetComNumber(quint16 Value) {
    FComNumber = Value;
    FLine->setComNumber(quint16(Value));
}

void TASampler::SetAuxComNumber(int Value) {
    // The number is dropped, not kept for later, unless the dilutor is in use and of type
    // dtA400D170; those settings must therefore be made first.
    if (!FDilutor->UseDilutor() || FDilutor->DilutorType() != dtA400D170 || Value == FAuxComNumber)
        return;
    FAuxComNumber = Value;
    FLine->openAux(Value);
}

// --- Texts, events, messages ------------------------------------------------

void TASampler::SetTexts(SamplerTexts* texts) {
    FTextSource = texts ? texts : &DefaultSamplerTexts();
    SetLanguage();
}

void TASampler::SetLanguage() {
    FTexts.clear();
    // Text ids count from 1 and the list from 0, so id 1 lands at index 0, where MessageText looks
    // for it.
    for (int i = 1; i <= kSamplerTextCount; ++i)
        FTexts << FTextSource->text(SamplerText(i));
}

void TASampler::DoSamplerAction(TSamplerActions Action, bool Success, int Position) {
    // A step a stop cut short reports nothing to the run that may follow.
    if (FDilutor->Unwinding())
        return;
    // Updated before the handler runs, so the handler reads the new state. Any reported action
    // other than saGoToWash clears it.
    FsamplerAtWash = Action == saGoToWash;
    if (OnSamplerAction)
        OnSamplerAction(this, Action, Success, Position);
}

void TASampler::DoSamplerError(TSamplerActions Action, bool Success, int Position) {
    if (FDilutor->Unwinding())
        return;
    if (OnSamplerError)
        OnSamplerError(this, Action, Success, Position);
}

void TASampler::ShowError(const QString& text) {
    // A line that went away under a run (or a close) is the owner's to tell: one
    // loss, one message, not one more for each step it cut short.
    if (FDilutor->OwnerTellsLoss() && FDilutor->LineClosed())
        return;
    if (FDilutor->Unwinding())
        return;
    Dialogs::current().messageDlg(QStringLiteral("#%1 %2").arg(FTag).arg(text), MsgType::Error, {MsgResult::Ok});
}

void TASampler::ShowStepError(SamplerText step) {
    ShowError(MessageText(SamplerText::AutosamplerError) + u' ' + MessageText(step));
}

void TASampler::Fail(TSamplerActions a, bool success, int position, SamplerText step) {
    // The event goes out before the message, so the owner's handler has run by the time the user
    // sees the text.
    DoSamplerError(a, success, position);
    ShowStepError(step);
}

// --- Primitives ---------------------------------------------------------------

void TASampler::SendCommand(const QString& Text) { FLine->send(Text); }

int TASampler::WaitReply(const QString& List, int Ticks) {
    // With the list "A^B", the arrival of B gives 2.
    AnyOfMatcher m(List, u'^', Qt::CaseSensitive);
    return FLine->wait(m, Ticks, List);
}

bool TASampler::WaitText(int Ticks, const QString& Text) {
    // With this separator a '^' in Text is matched as an ordinary character.
    AnyOfMatcher m(Text, kNoSeparator, Qt::CaseInsensitive);
    return FLine->wait(m, Ticks, Text) != 0;
}

bool TASampler::WaitLine(const QString& Text, int Ticks, bool FirstLine) {
    LineMatcher m(Text, FirstLine);
    // The matcher's 2, another line arriving first, ends the wait at once but counts as failure
    // here, just as a time-out does.
    return FLine->wait(m, Ticks, Text + (FirstLine ? QStringLiteral(" (answer)") : QStringLiteral(" (line)"))) == 1;
}

void TASampler::ReleaseLine() { FLine->release(); }

void TASampler::RetakeLine() { FLine->retake(); }

int TASampler::QueryStatus() { return Exchange(SamplerOp::Status); }

int TASampler::QueryHome() { return Exchange(SamplerOp::QueryHome); }

void TASampler::SendAuxCommand(const QString& Text) { FLine->sendAux(Text); }

int TASampler::WaitAuxReply(const QString& List, int Ticks) {
    AnyOfMatcher m(List, u'^', Qt::CaseSensitive);
    return FLine->waitAux(m, Ticks, List);
}

bool TASampler::WaitAuxText(int Ticks, const QString& Text) {
    AnyOfMatcher m(Text, kNoSeparator, Qt::CaseInsensitive);
    return FLine->waitAux(m, Ticks, Text) != 0;
}

bool TASampler::SafeValue(const QString& v) const {
    // A CR inside a value could end the command early and turn the rest into another one. Tab is
    // refused too; an empty value passes.
    for (QChar c : v)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

bool TASampler::SendStep(SamplerOp op, const QHash<QString, QString>& values) {
    const SamplerStep* step = Step(op);
    if (!step)
        return false;
    // All values are checked before the first command goes out, so a refused value cannot leave a
    // step half sent.
    for (const QString& v : values)
        if (!SafeValue(v))
            return false;
    for (const QString& t : step->send)
        SendCommand(Expand(t, values));
    return true;
}

int TASampler::Exchange(SamplerOp op, const QHash<QString, QString>& values) {
    // A 0 therefore means either that nothing was sent or that no awaited reply came. Past this
    // point the model is known to have the step, so the pointer below can be followed.
    if (!SendStep(op, values))
        return 0;
    return WaitStep(*Step(op), values);
}

int TASampler::WaitStep(const SamplerStep& step, const QHash<QString, QString>& values) {
    switch (step.match) {
    case ReplyMatch::None: return 1;
    // Only this kind can return more than 1: the number of the alternative that arrived, which
    // callers use to tell replies apart.
    case ReplyMatch::Any: return WaitReply(Expand(step.replies, values), step.ticks);
    case ReplyMatch::Text: return WaitText(step.ticks, Expand(step.replies, values)) ? 1 : 0;
    case ReplyMatch::Line: return WaitLine(Expand(step.replies, values), step.ticks) ? 1 : 0;
    case ReplyMatch::Answer: return WaitLine(Expand(step.replies, values), step.ticks, true) ? 1 : 0;
    }
    return 0;
}

QString TASampler::Relay_Read() {
    if (!Step(SamplerOp::RelayRead))
        return {};
    // Stays set while the wait lets events run, so handlers can see through relayQuery() that a
    // query is in progress.
    FrelayQuery = true;
    FrelayReply.clear();
    bool ok = false;
    if (SendStep(SamplerOp::RelayRead)) {
        const SamplerStep* step = Step(SamplerOp::RelayRead);
        CapturingMatcher m(step->replies);
        // Only the second alternative counts as success; the first, or a time-out, ends in the
        // failure report below.
        if (FLine->wait(m, step->ticks, step->replies) == 2) {
            // The relay states come before the "OK"; line ends are left out.
            QByteArray seen = m.seen();
            // Removes the matched "OK", so the second alternative must stay two bytes long. For
            // example, "01", CR, "OK" becomes "01" and CR, and the next line leaves "01".
            seen.chop(2);
            seen.replace('\r', QByteArray());
            FrelayReply = fromWin1252(seen);
            ok = true;
        }
    }
    // Cleared before either outcome is reported, so a handler finds the query finished.
    FrelayQuery = false;
    if (ok) {
        ReportAction(saRelayRead, true, 0);
        return FrelayReply;
    }
    // After a failure relayReply() is empty, not the reply of an earlier query.
    FrelayReply.clear();
    Fail(saRelayRead, false, 0, SamplerText::RelayFailure);
    return {};
}

// --- Dilutor ------------------------------------------------------------------

bool TASampler::DilutorPresent() { return FDilutor->DilutorPresent(); }
// The forwarding calls from here on add no checks or reports of their own; the dilutor holds a
// reference to this sampler and works through it.
bool TASampler::PrimeDilutor(const QString& StdPos) { return FDilutor->PrimeDilutor(StdPos); }
bool TASampler::LoadDilutionSequence(const QString& fileNum, float SampleVol, int DiluentVol) {
    return FDilutor->LoadDilutionSequence(fileNum, SampleVol, DiluentVol);
}
bool TASampler::SetDilTubeRange() { return FDilutor->SetDilTubeRange(); }
bool TASampler::RunDil(float SampleVol, int DiluentVol, int& EmptyPot, char DilType) {
    return FDilutor->RunDil(SampleVol, DiluentVol, EmptyPot, DilType);
}
void TASampler::AbortDil() { FDilutor->AbortDil(); }
bool TASampler::TerminateDilCmd() { return FDilutor->TerminateDilCmd(); }
bool TASampler::ResetSyringe() { return FDilutor->ResetSyringe(); }
bool TASampler::SetSyringe_Valve(char position) { return FDilutor->SetSyringe_Valve(position); }
bool TASampler::SetSyringe_Valve(char position, char port) { return FDilutor->SetSyringe_Valve(position, port); }
bool TASampler::Aspirate(const QString& Vol, const QString& Speed) { return FDilutor->Aspirate(Vol, Speed); }
bool TASampler::Dispense(const QString& Vol) { return FDilutor->Dispense(Vol); }
int TASampler::SyringeMoveTicks(int Steps, int Speed) const { return FDilutor->SyringeMoveTicks(Steps, Speed); }
qint64 TASampler::VolumeToSteps(double ml) const { return FDilutor->VolumeToSteps(ml); }

bool TASampler::BusyTimeLeft(qint64 startMs) {
    // startMs must come from the same clock, SerialTiming::nowMs(). At 55 ms a tick, 1980 ticks
    // are 108,900 ms, so polling may go on for just under 109 seconds.
    return SerialTiming::nowMs() - startMs < SerialTiming::ticksToMs(kBusyTicks);
}

} // namespace tav
