// Operations of TASampler by model: homing, moves, probe, wash, valves, gain,
// speed presets, racks and relays.
#include "instruments/sampler/ASampler.h"

#include "instruments/sampler/RackPositions.h"
#include "instruments/sampler/SamplerLine.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/SerialTiming.h"

#include <algorithm>

namespace tav {

namespace {
// Value map for steps that take the position alone. A step that also needs a depth builds its own
// two-entry map at the call.
QHash<QString, QString> Pos(const QString& p) { return {{QStringLiteral("pos"), p}}; }
} // namespace

// What each dialect does for the operations that differ between them.
const TASampler::DialectFlow& TASampler::Flow() const {
    using S = TASampler;
    // The tables are static, so they are built once and shared by all samplers; they hold member
    // pointers, which is why callers write (this->*Flow().x)(). The callers do not test for null,
    // so an operation that a dialect lacks must point to NoOperation or NoBoolOperation and may
    // not be left out.
    static const DialectFlow singleLetter{.initialise = &S::InitialiseSingle,
                                          .goHome = &S::GoHomeSingle,
                                          .moveTo = &S::MoveSingle,
                                          .moveRaw = &S::MoveRawSingle,
                                          .moveOnly = &S::MoveOnlySingle,
                                          .washTo = &S::NoBoolOperation,
                                          .lower = &S::LowerSingle,
                                          .raise = &S::RaiseSingle,
                                          .waitArrival = &S::WaitReplied,
                                          .arrived = &S::ArrivedCall};
    // The one table that waits by polling. WaitProbeMove compares waitArrival with WaitPolled to
    // decide how a probe move is awaited, so a change of that entry changes probe moves too. The
    // raise entry serves RaiseProbe() without a depth, which does nothing here and returns false.
    static const DialectFlow stepper{.initialise = &S::NoOperation,
                                     .goHome = &S::GoHomeByArrival,
                                     .moveTo = &S::MoveStepper,
                                     .moveRaw = &S::MoveRawPlain,
                                     .moveOnly = &S::MoveOnlyStepper,
                                     .washTo = &S::WashByArrival,
                                     .lower = &S::NoOperation,
                                     .raise = &S::NoBoolOperation,
                                     .waitArrival = &S::WaitPolled,
                                     .arrived = &S::ArrivedStepper};
    static const DialectFlow cetac{.initialise = &S::NoOperation,
                                   .goHome = &S::GoHomeByArrival,
                                   .moveTo = &S::MoveCetac,
                                   .moveRaw = &S::MoveRawPlain,
                                   .moveOnly = &S::MoveOnlyCetac,
                                   .washTo = &S::WashByArrival,
                                   .lower = &S::NoOperation,
                                   .raise = &S::NoBoolOperation,
                                   .waitArrival = &S::WaitReplied,
                                   .arrived = &S::ArrivedCetac};
    static const DialectFlow call{.initialise = &S::InitialiseCall,
                                  .goHome = &S::GoHomeCall,
                                  .moveTo = &S::MoveCall,
                                  .moveRaw = &S::MoveRawCall,
                                  .moveOnly = &S::MoveOnlyCall,
                                  .washTo = &S::WashCall,
                                  .lower = &S::NoOperation,
                                  .raise = &S::NoBoolOperation,
                                  .waitArrival = &S::WaitReplied,
                                  .arrived = &S::ArrivedCall};
    switch (Kind()) {
    case DialectKind::SingleLetter: return singleLetter;
    case DialectKind::Stepper: return stepper;
    case DialectKind::Cetac: return cetac;
    // Call leaves the switch and takes the return below it, which also gives the function a result
    // for a value outside the cases.
    case DialectKind::Call: break;
    }
    return call;
}

void TASampler::ClosePortQuietly() { FLine->closeQuietly(); }

// --- Homing and start-up ------------------------------------------------------

void TASampler::Initialise() {
    // Cleared before the dialect runs, so a start-up that fails reports "not home" and not the
    // state of an earlier run. For the stepper and CETAC tables this is all that Initialise does.
    FsamplerHome = false;
    (this->*Flow().initialise)();
}

void TASampler::NoOperation() {}

void TASampler::InitialiseCall() {
    Exchange(SamplerOp::Initialise);
    // The sampler resets for a while; whatever it says meanwhile is dropped.
    WaitReply(Step(SamplerOp::Initialise)->replies, Model().settleTicks);
    // An answer of 2 to the position read is the proof that the sampler is back after its reset,
    // and homing starts from here. Any other result is reported as a failed homing and the port is
    // closed.
    if (Exchange(SamplerOp::PositionRead) == 2) {
        GoHome();
        return;
    }
    Fail(saGoHome, FsamplerHome, 0, SamplerText::Initialising);
    ClosePortQuietly();
}

void TASampler::InitialiseSingle() {
    // Taken once, outside the loop, so that all restarts share one time limit. Taken inside, a
    // sampler that keeps answering "not ready" would hold the loop for good.
    const qint64 start = SerialTiming::nowMs();
    for (;;) {
        Exchange(SamplerOp::Initialise);
        // A model that cannot be asked for its state gets the command a second time and then a
        // pause before the home query; the others go straight to the query.
        if (!Model().asksState) {
            Exchange(SamplerOp::Initialise);
            // The arm needs a moment before it answers; events keep flowing.
            Delay(4, 0);
        }
        const int r = QueryHome();
        if (r == 1) {
            FsamplerHome = true;
            FActive = true;
            ReleaseLine();
            ReportAction(saGoHome, FsamplerHome, 0);
            return;
        }
        // "E": not ready yet, start again (within the busy bound).
        if (r == 2 && BusyTimeLeft(start))
            continue;
        FActive = false;
        ReleaseLine();
        Fail(saGoHome, FsamplerHome, 0, SamplerText::Initialising);
        return;
    }
}

void TASampler::GoHome() {
    FsamplerHome = false;
    (this->*Flow().goHome)();
}

void TASampler::GoHomeByArrival() {
    RunArrival(Arrival::Home, Step(SamplerOp::Home)->ticks, [this] { return SendStep(SamplerOp::Home) ? 1 : -1; });
}

void TASampler::GoHomeCall() {
    // The function given to RunArrival returns 1 when the step went out, -1 when RunArrival has to
    // report the failure, and 0 to stop without a further report. RunArrival calls it again for
    // every retry, so the probe is raised again before each new homing attempt.
    RunArrival(Arrival::Home, Step(SamplerOp::Home)->ticks, [this] {
        // The probe goes up before the arm travels. A failed lift gives -1 here, so homing is
        // reported as failed too; the moves return 0 in the same place and leave it at the probe's
        // own error.
        if (!RaiseProbe(QStringLiteral("0")))
            return -1;
        if (FracksInUse) {
            F_pos = 1;
            // With racks, homing means driving to position 1. A list with fewer than two entries
            // has no index 1, and "0,1" is sent instead.
            return SendStep(SamplerOp::HomeRack, Pos(FASamplerPos.size() > 1 ? FASamplerPos[1] : QStringLiteral("0,1"))) ? 1 : -1;
        }
        return SendStep(SamplerOp::Home) ? 1 : -1;
    });
}

// Two ways home. Without a state query, the home command is sent and then polled. With one, there
// is no separate home command: the probe state is asked, the probe is raised if it is down, and
// Initialise does the homing and its own reporting, hence the early returns. Everything that falls
// through to the end is a failure.
void TASampler::GoHomeSingle() {
    bool home = false;
    if (!Model().asksState) {
        Exchange(SamplerOp::Home);
        Exchange(SamplerOp::Initialise);
        Exchange(SamplerOp::Initialise);
        // The result of this wait is not used. The polls below decide, and they stop at the first
        // answer that is not 0.
        WaitText(Step(SamplerOp::Home)->ticks, QStringLiteral("H"));
        for (int i = 0; i < Model().dialect->polls && !home; ++i)
            home = Exchange(SamplerOp::HomePoll) != 0;
        if (home) {
            FsamplerHome = true;
            FActive = true;
            FprobeRaised = true;
            FprobeLow = false;
            ReleaseLine();
            ReportAction(saGoHome, FsamplerHome, 0);
            return;
        }
    } else {
        const int r = QueryStatus();
        if (r == 1) { // probe down: up first
            RaiseProbe();
            Initialise();
            return;
        }
        if (r == 2) {
            Initialise();
            return;
        }
    }
    FActive = false;
    ReleaseLine();
    Fail(saGoHome, FsamplerHome, 0, SamplerText::SettingDatum);
    if (!FLine->slave())
        ClosePortQuietly();
}

bool TASampler::WakeUp() {
    // Any answer other than 0 counts as awake here, while the position read and the pump and relay
    // steps insist on 2.
    if (Exchange(SamplerOp::WakeUp)) {
        ReportAction(saWakeUp, true, 0);
        return true;
    }
    Fail(saWakeUp, false, 0, SamplerText::NotPresent);
    ClosePortQuietly();
    return false;
}

// Homing of the CETAC and the 46.440 series has arrived.
void TASampler::HomingComplete() {
    if (FracksInUse) {
        // The standards rack plus the model's sample racks, but no more than are stored. With
        // racks = 4 and nine stored counts n is 5; with three stored counts it is 3. The limit
        // also keeps the list within the size that ApplyRacks is willing to send.
        const qsizetype n = std::min<qsizetype>(Model().racks + 1, qsizetype(FRacks.size()));
        ApplyRacks(QList<int>(FRacks.begin(), FRacks.begin() + n));
    }
    FDilutor->AfterHoming();
    ReportAction(saGoHome, true, 0);
}

// --- Arrival --------------------------------------------------------------------

int TASampler::PollStepper(int Ticks) {
    // The caller must have set FPortReply before the first poll. The poll is sent again after each
    // busy answer (1) until the time counted from here is used up; 2 means arrived, and a busy
    // answer after the time limit ends as 0. The reply set may have been swapped when this
    // returns, so it has to be set afresh before the next wait.
    const qint64 start = SerialTiming::nowMs();
    const SamplerDialect& d = *Model().dialect;
    for (;;) {
        SendStep(SamplerOp::ArrivalPoll);
        const int r = WaitReply(FPortReply, Ticks);
        if (r == 1 && BusyTimeLeft(start)) {
            // Busy: from now on "E" also means done.
            FPortReply = d.busyReplies;
            continue;
        }
        return r == 2 ? 2 : 0;
    }
}

// Gives 2 for arrived and 0 for everything else. For a wash with a depth step both parts must
// answer 2; if the lowering fails, the whole wash counts as not arrived and RunArrival repeats it
// from the start.
int TASampler::WaitArrivalOnce(Arrival kind, int Ticks) {
    const int r = (this->*Flow().waitArrival)(Ticks);
    // The 46.440 series lowers into the wash as a step of its own.
    if (r == 2 && kind == Arrival::Wash && Step(SamplerOp::WashDepth))
        return Exchange(SamplerOp::WashDepth) == 2 ? 2 : 0;
    return r;
}

int TASampler::WaitReplied(int Ticks) { return WaitReply(FPortReply, Ticks) == 2 ? 2 : 0; }

int TASampler::WaitPolled(int Ticks) {
    // The arm is under way, so the flag must not keep the value of the last position. Probe moves
    // skip this function and call PollStepper directly, which leaves the flag as it was.
    FsamplerAtPos = false;
    return PollStepper(Ticks);
}

// Common path of homing, wash, gain and most moves: send, wait, then report or repeat. It returns
// 2 after the arrival has been reported and 0 otherwise, so a caller may do its follow-up step,
// such as lowering the probe, on 2 and needs no error report of its own.
int TASampler::RunArrival(Arrival kind, int Ticks, const std::function<int()>& send) {
    const SamplerDialect& d = *Model().dialect;
    Retries tries(kind == Arrival::Home ? d.homeRetries : d.arrivalRetries);
    for (;;) {
        // Set again on every try, because polling may have swapped in the busy replies, and
        // raising the probe inside send uses the same field.
        FPortReply = d.replies;
        const int s = send();
        if (s == 0)
            return 0;
        if (s < 0) {
            ReportArrivalFailure(kind);
            return 0;
        }
        if (WaitArrivalOnce(kind, Ticks) == 2) {
            ReportArrival(kind);
            return 2;
        }
        FActive = false;
        // The failed step itself is repeated: homing, wash, gain or the move.
        if (tries.again())
            continue;
        ReportArrivalFailure(kind);
        return 0;
    }
}

void TASampler::ReportArrival(Arrival kind) {
    // Both flags are set before the dialect's report, so whoever is told of the arrival already
    // finds the sampler active and at its position.
    FsamplerAtPos = true;
    FActive = true;
    (this->*Flow().arrived)(kind);
}

void TASampler::ArrivedStepper(Arrival kind) {
    switch (kind) {
    case Arrival::Home: ReportAction(saGoHome, true, 0); return;
    case Arrival::Wash: ReportAction(saGoToWash, true, F_pos); return;
    case Arrival::Gain: ReportAction(saSetGain, FsamplerHome, 0); return;
    // The stepper's move command carries the depth, so one arrival stands for both the move and
    // the lowered probe.
    default: ReportAction(saMove_n_LowerProbe, FsamplerAtPos, F_pos); return;
    }
}

void TASampler::ArrivedCetac(Arrival kind) {
    switch (kind) {
    case Arrival::Home: HomingComplete(); return;
    case Arrival::Wash: ReportAction(saGoToWash, true, F_pos); return;
    // A standards position is reached without a depth, and MoveCetac lowers the probe afterwards
    // as a step with its own report. The tube move below carries the depth and is reported as both
    // at once.
    case Arrival::MoveStd: ReportAction(saMoveToPosition, FsamplerAtPos, F_pos); return;
    default: ReportAction(saMove_n_LowerProbe, FsamplerAtPos, F_pos); return;
    }
}

void TASampler::ArrivedCall(Arrival kind) {
    switch (kind) {
    case Arrival::Home: HomingComplete(); return;
    case Arrival::Wash: ReportAction(saGoToWash, true, F_pos); return;
    default: ReportAction(saMoveToPosition, FsamplerAtPos, F_pos); return;
    }
}

void TASampler::ReportArrivalFailure(Arrival kind) {
    FActive = false;
    switch (kind) {
    case Arrival::Home: Fail(saGoHome, FsamplerHome, 0, SamplerText::Initialising); return;
    case Arrival::Wash: Fail(saGoToWash, FsamplerAtWash, F_pos, SamplerText::GoToWashPosition); return;
    case Arrival::Gain: DoSamplerError(saSetGain, FsamplerHome, 0); return;
    default: Fail(saMoveToPosition, FsamplerAtPos, F_pos, SamplerText::MovingToPosition); return;
    }
}

// Waits a single time, with no retry. The caller must have set FPortReply and F_pos and sent the
// move; MoveOnlyWith does this. A failure is shown as a step error and returned as false.
bool TASampler::WaitMoveOnly(int Ticks) {
    FsamplerAtPos = false;
    const int r = (this->*Flow().waitArrival)(Ticks);
    if (r == 2) {
        FsamplerAtPos = true;
        ReportAction(saMoveToPosition, true, F_pos);
        return true;
    }
    ShowStepError(SamplerText::MovingToPosition);
    return false;
}

// --- Moves ----------------------------------------------------------------------

SamplerOp TASampler::CetacMove(int Position, bool withDepth, QHash<QString, QString>& values) {
    // The index is not checked here; MoveToPosition and MoveOnly do that with HasPos before the
    // dialect's function is called.
    const QString& text = FASamplerPos[Position];
    if (!FracksInUse) {
        values = Pos(text);
        return SamplerOp::MoveTo;
    }
    // Standards are addressed by their number, sample tubes by tray and coordinates. With
    // FStdHoles = 10, position 10 is sent as n = 10, and position 11 goes on to the text below.
    if (Position <= FStdHoles) {
        values = {{QStringLiteral("n"), QString::number(Position)}};
        return SamplerOp::MoveToStd;
    }
    // The text before the comma is the tray, the rest is the place in it. "60,5-120" gives size
    // "60" and rest "5-120"; without a comma the whole text is the tray and rest is empty.
    const qsizetype comma = text.indexOf(u',');
    const QString size = comma < 0 ? text : text.left(comma);
    QString rest = comma < 0 ? QString() : text.mid(comma + 1);
    // The rack command goes out when the tray differs from the last one used, so a run of tubes in
    // the same tray does not repeat it. It has to precede the tube move, which no longer names the
    // tray.
    if (size != FlastTray) {
        FlastTray = size;
        SetRack(size, QStringLiteral("0"));
    }
    if (!withDepth) {
        // The part after the last dash is the depth. For a move without lowering it becomes 0, so
        // "5-120" is sent as "5-0".
        const qsizetype dash = rest.lastIndexOf(u'-');
        rest = (dash < 0 ? rest : rest.left(dash + 1)) + u'0';
    }
    values = Pos(rest);
    return SamplerOp::MoveToTube;
}

void TASampler::MoveToPosition(int Position) {
    if (!HasPos(Position))
        return;
    (this->*Flow().moveTo)(Position);
}

void TASampler::MoveStepper(int Position) {
    RunArrival(Arrival::Move, Step(SamplerOp::MoveTo)->ticks, [this, Position] {
        // Set before sending, so that a failure report names the position that was aimed at.
        F_pos = Position;
        return SendStep(SamplerOp::MoveTo, {{QStringLiteral("pos"), FASamplerPos[Position]}, {QStringLiteral("depth"), Depth()}}) ? 1 : -1;
    });
}

void TASampler::MoveCetac(int Position) {
    F_pos = Position;
    QHash<QString, QString> values;
    // Worked out once, outside the retries, because CetacMove may itself send a rack command. The
    // lambda may hold values by reference, since RunArrival has finished with it before this
    // function returns.
    const SamplerOp op = CetacMove(Position, true, values);
    const Arrival kind = op == SamplerOp::MoveToStd ? Arrival::MoveStd : Arrival::Move;
    if (RunArrival(kind, Step(op)->ticks, [this, op, &values] { return SendStep(op, values) ? 1 : -1; }) == 2 &&
        kind == Arrival::MoveStd)
        LowerProbe(Depth());
}

void TASampler::MoveCall(int Position) {
    const SamplerOp op = FracksInUse ? SamplerOp::MoveToRack : SamplerOp::MoveTo;
    const int r = RunArrival(Arrival::Move, Step(op)->ticks, [this, op, Position] {
        // The probe is raised on every try, before the arm moves. RaiseProbe reports with the
        // current F_pos, so the new position is stored after it and the raise is still reported
        // for the old place.
        if (!RaiseProbe(QStringLiteral("0")))
            return 0;
        F_pos = Position;
        return SendStep(op, Pos(FASamplerPos[Position])) ? 1 : -1;
    });
    if (r == 2)
        LowerProbe(Depth());
}

void TASampler::MoveToPosition(const QString& Position) { (this->*Flow().moveRaw)(Position); }

void TASampler::MoveRawSingle(const QString& Position) {
    // 1 means probe down, 2 probe up. Down, the text is sent after a successful raise; with any
    // other answer nothing is sent, as the probe might still be in a vessel. There is no wait for
    // the arrival.
    const int r = QueryStatus();
    if (r == 1) {
        if (RaiseProbe())
            SendStep(SamplerOp::MoveRaw, Pos(Position));
    } else if (r == 2) {
        SendStep(SamplerOp::MoveRaw, Pos(Position));
    }
}

void TASampler::MoveRawPlain(const QString& Position) { SendStep(SamplerOp::MoveRaw, Pos(Position)); }

void TASampler::MoveRawCall(const QString& Position) {
    // A model without raw moves ignores the call. F_pos stays as it is, since a free text has no
    // index in the position list, and the probe is then lowered to FzPosition.
    if (!Model().rawMove)
        return;
    if (RunArrival(Arrival::MoveRaw, Step(SamplerOp::MoveRaw)->ticks, [this, &Position] {
            if (!RaiseProbe(QStringLiteral("0")))
                return 0;
            return SendStep(SamplerOp::MoveRaw, Pos(Position)) ? 1 : -1;
        }) == 2)
        LowerProbe(FzPosition);
}

bool TASampler::MoveOnly(int Position) {
    if (!HasPos(Position))
        return false;
    return (this->*Flow().moveOnly)(Position);
}

bool TASampler::MoveOnlyWith(int Position, SamplerOp op, const QHash<QString, QString>& values) {
    // The reply set must be in place before the command goes out, because WaitMoveOnly listens
    // with it.
    FPortReply = Model().dialect->replies;
    F_pos = Position;
    if (!SendStep(op, values)) {
        ShowStepError(SamplerText::MovingToPosition);
        return false;
    }
    return WaitMoveOnly(Step(op)->ticks);
}

bool TASampler::MoveOnlyStepper(int Position) {
    return MoveOnlyWith(Position, SamplerOp::MoveOnly, Pos(FASamplerPos[Position]));
}

bool TASampler::MoveOnlyCetac(int Position) {
    QHash<QString, QString> values;
    // Passing false puts 0 in place of a tube's depth, so that the move does not lower the probe.
    const SamplerOp op = CetacMove(Position, false, values);
    return MoveOnlyWith(Position, op, values);
}

bool TASampler::MoveOnlyCall(int Position) {
    if (!RaiseProbe(QStringLiteral("0")))
        return false;
    return MoveOnlyWith(Position, FracksInUse ? SamplerOp::MoveToRack : SamplerOp::MoveTo, Pos(FASamplerPos[Position]));
}

// --- Single-letter moves ------------------------------------------------------------

bool TASampler::ValveByParity(int Position) { return (Position % 2) ? SetValveOuter() : SetValveInner(); }

// 46.110: where are you, the position and its echo, then polls until the
// sampler names the position as a whole reply.
bool TASampler::PollArrival46110(const QString& pos) {
    // Where are you: waits for the position; an answer naming another one lets
    // the time-out run (its outcome does not matter, the polls below decide).
    Exchange(SamplerOp::Locate, Pos(pos));
    // The echo names the position as the arrival does. Until it has been
    // read, a matching line may be a late echo: the arrival then needs one
    // more matching answer.
    bool echoSeen = Exchange(SamplerOp::MoveTo, Pos(pos)) != 0;
    // With the echo already read, one matching answer is enough. Without it the first match may be
    // that echo and merely sets echoSeen, so a second match is needed before the polls run out.
    for (int i = 0; i < Model().dialect->polls; ++i) {
        if (Exchange(SamplerOp::Where, Pos(pos))) {
            if (echoSeen)
                return true;
            echoSeen = true;
        }
    }
    return false;
}

// 46.220: the position, its echo (taken here so that a late echo is never read
// as the arrival), then one long wait for the sampler to name the position.
bool TASampler::SendPositionSingle(int Index) {
    const QString pos = FASamplerPos[Index];
    const bool echoSeen = Exchange(SamplerOp::MoveTo, Pos(pos)) != 0;
    // No line naming the position within the wait is a failure, whether or not the echo came; the
    // callers decide about a retry.
    if (!Exchange(SamplerOp::Where, Pos(pos)))
        return false;
    // Without the echo, the line just read may have been a late echo: ask again.
    return echoSeen || Exchange(SamplerOp::Where, Pos(pos)) != 0;
}

void TASampler::MoveSingle(int Position) {
    Retries tries(Model().dialect->arrivalRetries);
    // Models with a state query ask whether the probe is down (1) or up (2) before every try. The
    // others rely on FprobeRaised, which must therefore be kept right by every raise and lower.
    if (Model().asksState) {
        for (;;) {
            const int r = QueryStatus();
            if (r == 1) {
                if (RaiseProbe()) {
                    F_pos = Position;
                    // Odd positions set the outer valve and even ones the inner: 7 gives outer, 8
                    // gives inner. On this path the arm does not move if the model has no such
                    // valve step.
                    if (ValveByParity(Position))
                        MoveStep(Position);
                }
                return;
            }
            if (r == 2) {
                F_pos = Position;
                if (ValveByParity(Position))
                    MoveStep(Position);
                return;
            }
            RetakeLine();
            if (tries.again())
                continue;
            Fail(saMoveToPosition, FsamplerAtPos, Position, SamplerText::MovingToPosition);
            return;
        }
    }
    for (;;) {
        // After a failed try the probe is still up, so a retry skips the raise and repeats the
        // valve and the position. A failed raise has already been reported, hence the plain
        // return.
        if (!FprobeRaised) {
            if (!RaiseProbe())
                return;
            WaitText(4, QStringLiteral("W"));
        }
        ValveByParity(Position);
        FsamplerAtPos = false;
        if (PollArrival46110(FASamplerPos[Position])) {
            FsamplerAtPos = true;
            // On this path the position is stored after the arrival, so a failed move leaves F_pos
            // at the last place reached.
            F_pos = Position;
            FcurrentPos = Position;
            ReportAction(saMoveToPosition, true, Position);
            WaitText(4, QStringLiteral("W"));
            LowerProbe();
            return;
        }
        ReleaseLine();
        if (tries.again())
            continue;
        Fail(saMoveToPosition, FsamplerAtPos, Position, SamplerText::MovingToPosition);
        return;
    }
}

// Expects the probe to be up and the valve set, as MoveSingle leaves them. The retries repeat the
// position alone; LowerProbe has its own retries and its own report.
void TASampler::MoveStep(int Index) {
    Retries tries(Model().dialect->arrivalRetries);
    for (;;) {
        FsamplerAtPos = false;
        if (SendPositionSingle(Index)) {
            FsamplerAtPos = true;
            F_pos = Index;
            ReportAction(saMoveToPosition, true, Index);
            LowerProbe();
            return;
        }
        RetakeLine();
        if (tries.again())
            continue;
        Fail(saMoveToPosition, FsamplerAtPos, Index, SamplerText::MovingToPosition);
        return;
    }
}

// The same steps as MoveSingle, but one try, no lowering at the end, and errors shown as a step
// error. The caller learns the outcome from the return value.
bool TASampler::MoveOnlySingle(int Position) {
    if (Model().asksState) {
        ValveByParity(Position);
        const int r = QueryStatus();
        if (r == 1) {
            RaiseProbe();
            return MoveOnlyStep(Position);
        }
        if (r == 2)
            return MoveOnlyStep(Position);
        ReleaseLine();
        ShowStepError(SamplerText::MovingToPosition);
        return false;
    }
    if (!FprobeRaised) {
        if (!RaiseProbe())
            return false;
        WaitText(4, QStringLiteral("W"));
    }
    ValveByParity(Position);
    FsamplerAtPos = false;
    if (PollArrival46110(FASamplerPos[Position])) {
        FsamplerAtPos = true;
        F_pos = Position;
        FcurrentPos = Position;
        ReportAction(saMoveToPosition, true, Position);
        return true;
    }
    ReleaseLine();
    ShowStepError(SamplerText::MovingToPosition);
    return false;
}

bool TASampler::MoveOnlyStep(int Index) {
    FsamplerAtPos = false;
    if (SendPositionSingle(Index)) {
        FsamplerAtPos = true;
        F_pos = Index;
        ReportAction(saMoveToPosition, true, Index);
        return true;
    }
    ReleaseLine();
    ShowStepError(SamplerText::MovingToPosition);
    return false;
}

// --- Probe ------------------------------------------------------------------------

void TASampler::LowerProbe() { (this->*Flow().lower)(); }

bool TASampler::RaiseProbe() { return (this->*Flow().raise)(); }

bool TASampler::NoBoolOperation() { return false; }

// Without a state query the command is sent once and polled for. With one, the probe state is
// asked after each command: 1, down, is success here, while RaiseSingle looks for 2.
void TASampler::LowerSingle() {
    if (!Model().asksState) {
        FprobeLow = false;
        Exchange(SamplerOp::Lower);
        bool down = false;
        for (int i = 0; i < Model().dialect->polls && !down; ++i)
            down = Exchange(SamplerOp::LowerPoll) != 0;
        ReleaseLine();
        if (down) {
            FprobeLow = true;
            FprobeRaised = false;
            ReportAction(saLowerProbe, FprobeLow, F_pos);
        } else {
            Fail(saLowerProbe, FprobeLow, F_pos, SamplerText::LoweringProbe);
        }
        return;
    }
    // Two separate limits: this time bounds how long "still up" may be answered with another lower
    // command, while tries counts the answers that are neither up nor down.
    const qint64 start = SerialTiming::nowMs();
    Retries tries(Model().dialect->arrivalRetries);
    for (;;) {
        FprobeLow = false;
        Exchange(SamplerOp::Lower);
        const int r = QueryStatus();
        if (r == 1) {
            FprobeLow = true;
            ReleaseLine();
            ReportAction(saLowerProbe, FprobeLow, F_pos);
            return;
        }
        if (r == 2 && BusyTimeLeft(start))
            continue; // still up: lower again
        RetakeLine();
        if (tries.again())
            continue;
        Fail(saLowerProbe, FprobeLow, F_pos, SamplerText::LoweringProbe);
        return;
    }
}

bool TASampler::RaiseSingle() {
    if (!Model().asksState) {
        FprobeRaised = false;
        Exchange(SamplerOp::Raise);
        // With FRaiseProbeCheck off there is no polling, and the probe counts as raised once the
        // command has been sent.
        bool up = true;
        if (FRaiseProbeCheck) {
            up = false;
            for (int i = 0; i < Model().dialect->polls && !up; ++i)
                up = Exchange(SamplerOp::RaisePoll) != 0;
        }
        ReleaseLine();
        if (up) {
            FprobeRaised = true;
            FprobeLow = false;
            ReportAction(saRaiseProbe, FprobeRaised, F_pos);
            return true;
        }
        Fail(saRaiseProbe, FprobeRaised, F_pos, SamplerText::RaisingProbe);
        return false;
    }
    const qint64 start = SerialTiming::nowMs();
    Retries tries(Model().dialect->arrivalRetries);
    for (;;) {
        FprobeRaised = false;
        Exchange(SamplerOp::Raise);
        // With the check off, 2 stands for "up", so the first pass succeeds without asking.
        const int r = FRaiseProbeCheck ? QueryStatus() : 2;
        if (r == 2) {
            FprobeRaised = true;
            ReleaseLine();
            ReportAction(saRaiseProbe, FprobeRaised, F_pos);
            return true;
        }
        if (r == 1 && BusyTimeLeft(start))
            continue; // still down: raise again
        RetakeLine();
        if (tries.again())
            continue;
        Fail(saRaiseProbe, FprobeRaised, F_pos, SamplerText::RaisingProbe);
        return false;
    }
}

// The callers have checked that the step exists, so the pointer is used untested. WaitPolled is
// not called itself, because it would clear FsamplerAtPos although the arm has not moved.
int TASampler::WaitProbeMove(SamplerOp op) {
    const SamplerStep* step = Step(op);
    return Flow().waitArrival == &TASampler::WaitPolled ? PollStepper(step->ticks) : WaitReplied(step->ticks);
}

void TASampler::LowerProbe(const QString& Position) {
    if (!Step(SamplerOp::LowerTo))
        return;
    FprobeLow = false;
    FPortReply = Model().dialect->replies;
    QString depth = Position;
    // Such a dialect lowers to the first entry of the position list, whatever depth the caller
    // passed. With an empty list the passed depth is kept.
    if (Model().dialect->lowerToTrayDepth && !FASamplerPos.isEmpty())
        depth = FASamplerPos[0];
    const int r = SendStep(SamplerOp::LowerTo, {{QStringLiteral("depth"), depth}}) ? WaitProbeMove(SamplerOp::LowerTo) : 0;
    if (r == 2) {
        FprobeLow = true;
        ReportAction(saLowerProbe, true, F_pos);
        return;
    }
    Fail(saLowerProbe, FprobeLow, F_pos, SamplerText::ProbeError);
}

// True also when there was nothing to stop. The active flag is cleared whatever the answer, so one
// wash leads to one stop command.
bool TASampler::StopWashPump() {
    if (!(FwashPumpInUse && FPumpActive))
        return true;
    bool ok;
    if (Model().pumpByRelay)
        ok = Relay_Write('a', 0);
    else
        ok = Exchange(SamplerOp::PumpStop) == 2;
    FPumpActive = false;
    return ok;
}

bool TASampler::RaiseProbe(const QString& Position) {
    if (!Step(SamplerOp::RaiseTo))
        return false;
    FprobeRaised = false;
    // The pump is stopped before the probe leaves the wash. Its result does not hold up the raise.
    if (Model().dialect->washPump)
        StopWashPump();
    FPortReply = Model().dialect->replies;
    const int r = SendStep(SamplerOp::RaiseTo, {{QStringLiteral("depth"), Position}}) ? WaitProbeMove(SamplerOp::RaiseTo) : 0;
    if (r == 2) {
        FprobeRaised = true;
        ReportAction(saRaiseProbe, true, F_pos);
        return true;
    }
    Fail(saRaiseProbe, FprobeRaised, F_pos, SamplerText::ProbeError);
    return false;
}

// --- Wash, valves, gain -------------------------------------------------------------

void TASampler::GoToWash() { WashTo(); }

bool TASampler::WashTo() {
    FsamplerAtWash = false;
    return (this->*Flow().washTo)();
}

bool TASampler::WashByArrival() {
    return RunArrival(Arrival::Wash, Step(SamplerOp::Wash)->ticks, [this] { return SendStep(SamplerOp::Wash) ? 1 : -1; }) == 2;
}

bool TASampler::WashCall() {
    const SamplerOp op = FracksInUse ? SamplerOp::WashRack : SamplerOp::Wash;
    const int r = RunArrival(Arrival::Wash, Step(op)->ticks, [this, op] {
        if (!RaiseProbe(QStringLiteral("0")))
            return 0;
        return SendStep(op) ? 1 : -1;
    });
    // The pump starts once the probe has arrived at the wash. FPumpActive is what makes the next
    // RaiseProbe with a depth stop it again.
    if (r == 2 && FwashPumpInUse) {
        if (Model().pumpByRelay)
            Relay_Write('a', 1);
        else
            Exchange(SamplerOp::PumpStart);
        FPumpActive = true;
    }
    return r == 2;
}

// False means that the model has no such valve step. The answer to the command is not examined, so
// true tells that it was sent, not that the valve confirmed it.
bool TASampler::SetValve(SamplerOp op, bool& flag, TSamplerActions action) {
    flag = false;
    if (!Step(op))
        return false;
    Exchange(op);
    flag = true;
    ReleaseLine();
    ReportAction(action, true, F_pos);
    return true;
}

bool TASampler::SetValveInner() { return SetValve(SamplerOp::ValveInner, FvalveInner, saSetValveInner); }

bool TASampler::SetValveOuter() { return SetValve(SamplerOp::ValveOuter, FvalveOuter, saSetValveOuter); }

// The inner valve is held for 1000 ms, scaled by SerialTiming, and the timer then switches to the
// outer one. The call returns at once, and without an inner valve step the timer is not started.
void TASampler::ValveFlush() {
    if (SetValveInner())
        TimerValveFlush.start(int(SerialTiming::scaledMs(1000)));
}

void TASampler::ValveFlushTimer() {
    // Stopped first, so that a repeating timer would still switch the valve once per flush.
    TimerValveFlush.stop();
    SetValveOuter();
}

void TASampler::SetGain() {
    if (!Step(SamplerOp::Gain))
        return;
    // The gain move carries the probe depth of the positions.
    if (FASamplerPos.isEmpty()) {
        DoSamplerError(saSetGain, FsamplerHome, 0);
        return;
    }
    RunArrival(Arrival::Gain, Step(SamplerOp::Gain)->ticks,
               [this] { return SendStep(SamplerOp::Gain, {{QStringLiteral("depth"), Depth()}}) ? 1 : -1; });
}

// --- Speed, racks, relays -------------------------------------------------------------

void TASampler::SetProbeSpeed(TProbeSpeed Speed) {
    // Without presets the stored speed stays unchanged as well, so FProbeSpeed does not take a
    // value that was never sent.
    if (!Model().dialect->speedPresets)
        return;
    FProbeSpeed = Speed;
    for (const QString& c : ProbeSpeedCommands(Speed))
        SendCommand(c);
}

void TASampler::SetMat(const QString& mat) {
    if (!Step(SamplerOp::SetMat))
        return;
    // A port error ends this command alone. ApplyRacks can go on with the racks after it; other
    // exceptions still pass through. SetRack does the same.
    try {
        Exchange(SamplerOp::SetMat, {{QStringLiteral("mat"), mat}});
    } catch (const SerialPortError&) {
    }
}

void TASampler::SetRack(const QString& rackNumber, const QString& code) {
    if (!Step(SamplerOp::SetRack))
        return;
    try {
        Exchange(SamplerOp::SetRack, {{QStringLiteral("n"), rackNumber}, {QStringLiteral("code"), code}});
    } catch (const SerialPortError&) {
    }
}

void TASampler::SetRacks(int rack0, int rack1, int rack2, int rack3, int rack4) {
    ApplyRacks({rack0, rack1, rack2, rack3, rack4});
}

void TASampler::SetRacks(int rack0, int rack1, int rack2, int rack3, int rack4, int rack5, int rack6, int rack7, int rack8) {
    ApplyRacks({rack0, rack1, rack2, rack3, rack4, rack5, rack6, rack7, rack8});
}

// The position texts and the number of standards are renewed even if nothing is sent, because
// moves depend on both. An empty list gives FStdHoles = 0.
void TASampler::ApplyRacks(const QList<int>& racks) {
    FASamplerPos = RackPositionTexts(FSamplerType, racks, FzPosition);
    FStdHoles = racks.value(0);
    // The standards rack and as many sample racks as the model holds.
    const bool sends = Model().dialect->sendsRacks && racks.size() <= Model().racks + 1;
    // With racks = 4 a list of five is sent, while a list of nine just renews the positions.
    if (!sends)
        return;
    SetMat(QStringLiteral("0"));
    // The index is the rack number, so 0 is the standards rack, and the count goes out as its
    // code.
    for (int r = 0; r < racks.size(); ++r)
        SetRack(QString::number(r), QString::number(racks[r]));
    if (FracksInUse)
        FDilutor->AfterRacks();
}

bool TASampler::Relay_Write(TRelay relay, TDigit Value) {
    if (!Step(SamplerOp::RelayWrite))
        return false;
    // A relay outside 'a' to 'd' or a value other than 0 and 1 is not sent. It gets r = 0 and is
    // reported like a relay that did not answer.
    const bool valid = relay >= 'a' && relay <= 'd' && (Value == 0 || Value == 1);
    const int r = valid ? Exchange(SamplerOp::RelayWrite, {{QStringLiteral("relay"), QString(QChar(relay))},
                                                           {QStringLiteral("value"), QString::number(Value)}})
                        : 0;
    if (r == 2) {
        ReportAction(saRelayTrigger, true, 0);
        return true;
    }
    Fail(saRelayTrigger, false, 0, SamplerText::RelayFailure);
    return false;
}

} // namespace tav
