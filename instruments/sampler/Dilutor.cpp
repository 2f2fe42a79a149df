// The autodilutor: syringe commands, volumes, priming, the CETAC stored
// program, tube ranges and the dilution run.
#include "instruments/sampler/Dilutor.h"

#include "instruments/sampler/ASampler.h"

#include "instruments/sampler/DilutorMath.h"
#include "platform/MathUtil.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/SerialTiming.h"

#include <algorithm>
#include <optional>

namespace tav {

namespace {

// Syringe commands of the two families: the sampler's own syringe answers with
// the echo of the command and "OK"; the separate pump with "/0" (accepted) and
// "/0`" (ready).
struct SyringeCommands {
    const char* ready;
    const char* readyAck; // first answer to the status query
    const char* readyOk;  // the ready answer of a poll
    const char* valve;
    const char* valvePort;
    const char* aspirate; // {vol} steps, {speed}
    const char* dispense;
    const char* reset;
    const char* terminate;
    const char* size;
};

const SyringeCommands kSamplerSyringe{"syringe_wait\r", "syringe_wait", "OK", "syringe_valve({p})\r",
                                      "syringe_valve({p},{port})\r", "syringe_aspirate({vol},{speed})\r",
                                      "syringe_dispense({vol},{speed})\r", "syringe_reset\r", nullptr,
                                      "syringe_size({size})\r"};
const SyringeCommands kPump{"/1QR\r", "/0", "/0`", "/1{p}R\r", "syringe_valve({p},{port})\r", "/1V{speed}A{vol}R\r",
                            "/1V{speed}D{vol}R\r", "/1ZR\r", "/1T\r", nullptr};

// Valve positions by purpose (draw diluent, sample through the probe, rest) and model.
struct Valve {
    char p;
    char port; // 0: one-argument command
};
const Valve kValves[4][3] = {
    {{'O', 0}, {'O', 0}, {'B', 0}},       // dtAim1300
    {{'O', '1'}, {'O', '4'}, {'O', '3'}}, // dtAim1310
    {{'O', 0}, {'I', 0}, {'B', 0}},       // dtAim1310B
    {{'E', 0}, {'I', 0}, {'B', 0}},       // dtA400D170
};
enum { DrawDiluent = 0, SampleValve = 1, RestValve = 2 };

// CETAC priming: each step awaits "OK:".
struct CetacStep {
    const char* command;
    int ticks;
};
const CetacStep kCetacPrime[] = {{"PRBB\r", 18}, {"\\DOWN=140\r", 18}, {"\\PRIME\r", 666}, {"\\UP\r", 18}, {"PARK\r", 72}};

constexpr int64_t kMaxSpeed = 10000;
constexpr int64_t kMaxPosition = 99999;

QString stripCr(QString s) {
    if (s.endsWith(u'\r'))
        s.chop(1);
    return s;
}

} // namespace

TDilutor::TDilutor(TASampler& sampler) : s_(sampler) { SetSyringeSize(QString()); }

SamplerDilutor TDilutor::Kind() const { return s_.Model().dialect->dilutor; }

bool TDilutor::SamplerSyringe() const { return Kind() == SamplerDilutor::Syringe && FDilutorType != dtA400D170; }
bool TDilutor::PumpSyringe() const { return Kind() == SamplerDilutor::Syringe && FDilutorType == dtA400D170; }

// --- Volumes --------------------------------------------------------------------

void TDilutor::SetSyringeSize(const QString& Value) {
    FSyringeSize = Value;
    const SyringeInfo s = SyringeOf(Value);
    if (s.known)
        FSyringeValue = s.value;
    UpdateStepTexts();
}

void TDilutor::SetSampleVolume(float Value) {
    FSampleVolume = Value;
    UpdateStepTexts();
}

void TDilutor::SetDiluentVolume(int Value) {
    FDiluentVolume = Value;
    UpdateStepTexts();
}

void TDilutor::SetExtraVolume(int Value) {
    FExtraVolume = Value;
    UpdateStepTexts();
}

qint64 TDilutor::VolumeToSteps(double ml) const {
    const SyringeInfo s = SyringeOf(FSyringeSize);
    // Steps per ml: a microlitre syringe counts its steps per µl.
    const int64_t perMl = s.known ? s.stepsPerMl() : FSyringeValue;
    return tav::VolumeToSteps(ml, perMl);
}

// The step texts follow every change, so the order in which the owner sets
// syringe and volumes does not matter; the diluent is the total less the sample.
void TDilutor::UpdateStepTexts() {
    FDilutionSampleRatio = QString::number(VolumeToSteps(FSampleVolume));
    FDilutionDiluentRatio = QString::number(VolumeToSteps(double(FDiluentVolume) - double(FSampleVolume)));
    FDilutionDiluentExtraVol = QString::number(VolumeToSteps(FExtraVolume));
}

int TDilutor::SyringeMoveTicks(int Steps, int Speed) const { return tav::SyringeMoveTicks(Steps, Speed); }

int TDilutor::TrayCount() const {
    int64_t n = 0;
    return ParseCount(FDilutorTray, kMaxPosition, n) && n > 0 ? int(n) : 60;
}

// --- Syringe primitives --------------------------------------------------------------

bool TDilutor::SyringeReady() {
    if (SamplerSyringe()) {
        s_.SendCommand(QString::fromLatin1(kSamplerSyringe.ready));
        if (!s_.WaitText(36, QString::fromLatin1(kSamplerSyringe.readyAck)))
            return false;
        for (int i = 0; i < 15; ++i) {
            s_.SendCommand(QString::fromLatin1(kSamplerSyringe.ready));
            if (s_.WaitText(36, QString::fromLatin1(kSamplerSyringe.readyOk)))
                return true;
        }
        return false;
    }
    if (PumpSyringe()) {
        s_.SendAuxCommand(QString::fromLatin1(kPump.ready));
        if (!s_.WaitAuxReply(QString::fromLatin1(kPump.readyAck), 36))
            return false;
        for (int i = 0; i < 15; ++i) {
            s_.SendAuxCommand(QString::fromLatin1(kPump.ready));
            if (s_.WaitAuxReply(QString::fromLatin1(kPump.readyOk), 36))
                return true;
        }
        return false;
    }
    return false;
}

bool TDilutor::SyringeWait(int Ticks) {
    const int polls = std::max(1, Ticks / 18);
    bool ready = false;
    if (SamplerSyringe()) {
        s_.SendCommand(QString::fromLatin1(kSamplerSyringe.ready));
        if (s_.WaitText(90, QString::fromLatin1(kSamplerSyringe.readyAck))) {
            for (int i = 0; i < polls && !ready; ++i) {
                s_.SendCommand(QString::fromLatin1(kSamplerSyringe.ready));
                ready = s_.WaitText(90, QString::fromLatin1(kSamplerSyringe.readyOk));
            }
        }
    } else if (PumpSyringe()) {
        s_.SendAuxCommand(QString::fromLatin1(kPump.ready));
        if (s_.WaitAuxReply(QString::fromLatin1(kPump.readyAck), 36)) {
            for (int i = 0; i < polls && !ready; ++i) {
                s_.SendAuxCommand(QString::fromLatin1(kPump.ready));
                ready = s_.WaitAuxReply(QString::fromLatin1(kPump.readyOk), 36) != 0;
            }
        }
    } else {
        return false;
    }
    const bool paused = Pause(1);
    return ready && paused;
}

bool TDilutor::SendSyringeSize(const QString& Size) {
    if (PumpSyringe())
        return true;
    if (!SamplerSyringe())
        return false;
    const SyringeInfo s = SyringeOf(Size);
    s_.SendCommand(Expand(QString::fromLatin1(kSamplerSyringe.size), {{QStringLiteral("size"), s.sizeText}}));
    return SyringeReady();
}

bool TDilutor::SetSyringe_Valve(char position) {
    if (!QByteArrayView("OIEB").contains(position))
        return false;
    const QHash<QString, QString> v{{QStringLiteral("p"), QString(QChar(position))}};
    if (SamplerSyringe()) {
        const QString cmd = Expand(QString::fromLatin1(kSamplerSyringe.valve), v);
        s_.SendCommand(cmd);
        return s_.WaitText(72, stripCr(cmd)) && s_.WaitText(72, QStringLiteral("OK")) && SyringeReady();
    }
    if (PumpSyringe()) {
        s_.SendAuxCommand(Expand(QString::fromLatin1(kPump.valve), v));
        return s_.WaitAuxReply(QStringLiteral("/0"), 72) && SyringeReady();
    }
    return false;
}

bool TDilutor::SetSyringe_Valve(char position, char port) {
    if (!QByteArrayView("OIEB").contains(position) || port < '1' || port > '9')
        return false;
    if (!SamplerSyringe() && !PumpSyringe())
        return false;
    // Both families take this form on the sampler's port.
    const QString cmd = Expand(QString::fromLatin1(kSamplerSyringe.valvePort),
                               {{QStringLiteral("p"), QString(QChar(position))}, {QStringLiteral("port"), QString(QChar(port))}});
    s_.SendCommand(cmd);
    return s_.WaitText(72, stripCr(cmd)) && s_.WaitText(72, QStringLiteral("OK")) && SyringeReady();
}

bool TDilutor::SyringeStroke(bool aspirate, const QString& Vol, const QString& Speed) {
    int64_t steps = 0, speed = 0;
    // Counts come from settings and forms: only plain numbers within a stroke go out.
    if (!ParseCount(Vol, kFullStroke, steps) || !ParseCount(Speed, kMaxSpeed, speed) || speed < 1)
        return false;
    int t = SyringeMoveTicks(int(steps), int(speed));
    if (SamplerSyringe()) {
        const QString cmd = Expand(QString::fromLatin1(aspirate ? kSamplerSyringe.aspirate : kSamplerSyringe.dispense),
                                   {{QStringLiteral("vol"), QString::number(steps)}, {QStringLiteral("speed"), QString::number(speed)}});
        s_.SendCommand(cmd);
        return s_.WaitText(t, stripCr(cmd)) && s_.WaitText(t, QStringLiteral("OK")) && SyringeWait(t);
    }
    if (PumpSyringe()) {
        if (t <= 54)
            t = 72;
        const QString cmd = Expand(QString::fromLatin1(aspirate ? kPump.aspirate : kPump.dispense),
                                   {{QStringLiteral("vol"), QString::number(Rnd(double(steps) * 0.6))},
                                    {QStringLiteral("speed"), QString::number(speed * 6)}});
        s_.SendAuxCommand(cmd);
        return s_.WaitAuxReply(QStringLiteral("/0"), t) && SyringeWait(t);
    }
    return false;
}

bool TDilutor::Aspirate(const QString& Vol, const QString& Speed) { return SyringeStroke(true, Vol, Speed); }

bool TDilutor::Dispense(const QString& Vol) { return SyringeStroke(false, Vol, FSyringeSpeedD); }

bool TDilutor::MoveZ(const QString& z, int ticks) {
    const SamplerStep* step = s_.Step(SamplerOp::MoveZ);
    if (!step || !s_.SendStep(SamplerOp::MoveZ, {{QStringLiteral("depth"), z}}))
        return false;
    return s_.WaitText(ticks, step->replies);
}

// Over the priming pot (or to the wash) with the probe at depth: 100 to prime,
// 150 parked before a reset.
bool TDilutor::OverPrimingPot(const QString& depth) {
    if (FPrimingPos == QLatin1String("0"))
        return s_.WashTo();
    int64_t p = 0;
    if (!ParseCount(FPrimingPos, kMaxPosition, p))
        return false;
    return s_.MoveOnly(int(p)) && MoveZ(depth);
}

bool TDilutor::ResetSyringe() {
    if (!SamplerSyringe() && !PumpSyringe())
        return false;
    if (!OverPrimingPot(QStringLiteral("150")))
        return false;
    bool ok = false;
    if (SamplerSyringe()) {
        s_.SendCommand(QString::fromLatin1(kSamplerSyringe.reset));
        ok = s_.WaitText(72, stripCr(QString::fromLatin1(kSamplerSyringe.reset))) &&
             s_.WaitText(378, QStringLiteral("OK")) && SyringeReady();
    } else {
        s_.SendAuxCommand(QString::fromLatin1(kPump.reset));
        ok = s_.WaitAuxReply(QStringLiteral("/0"), 378) && SyringeReady();
    }
    if (ok)
        FSyringeUnsure = false;
    return ok;
}

// Out through the probe over the priming pot (waste), never back up the
// diluent line: the valve is set to the probe before the plunger goes home.
bool TDilutor::EmptySyringe() {
    return OverPrimingPot(QStringLiteral("150")) && SetValveFor(SampleValve) && ResetSyringe();
}

bool TDilutor::TerminateDilCmd() {
    if (!PumpSyringe())
        return false;
    s_.SendAuxCommand(QString::fromLatin1(kPump.terminate));
    return s_.WaitAuxReply(QStringLiteral("/0"), 72) && SyringeReady();
}

bool TDilutor::SetValveFor(int purpose) {
    const int model = int(FDilutorType);
    if (model < 0 || model > 3)
        return false;
    const Valve v = kValves[model][purpose];
    return v.port ? SetSyringe_Valve(v.p, v.port) : SetSyringe_Valve(v.p);
}

// --- Check, priming, program, range --------------------------------------------------------

// What each kind of dilutor does for the operations that differ, in the order of SamplerDilutor.
const TDilutor::DilutorFlow& TDilutor::Flow() const {
    using D = TDilutor;
    static const DilutorFlow flows[] = {
        {},
        {.check = &D::CheckProgram, .prime = &D::PrimeProgram, .tubeRange = &D::RangeProgram, .run = &D::RunDilCetac,
         .storedProgram = true},
        {.check = &D::CheckSyringe, .prime = &D::PrimeSyringe, .tubeRange = &D::RangeSyringe, .run = &D::RunDil46440},
    };
    return flows[int(Kind())];
}

bool TDilutor::DilutorPresent() {
    const auto check = Flow().check;
    const int r = check ? (this->*check)() : -1;
    if (r == 0) {
        s_.DoSamplerError(saDilutorCheck, false, 0);
        s_.ShowError(s_.MessageText(SamplerText::AutosamplerError) + u' ' + s_.MessageText(SamplerText::Dilutor) + u' ' +
                     s_.MessageText(SamplerText::NotPresent));
    }
    return r > 0;
}

int TDilutor::CheckProgram() {
    s_.SendCommand(QStringLiteral("\\VER\r"));
    return s_.WaitReply(QStringLiteral("Error:^Cetac"), 72) == 2 ? 1 : 0;
}

// A syringe that does not take the status query at all is not reported.
int TDilutor::CheckSyringe() {
    if (PumpSyringe()) {
        s_.SendAuxCommand(QString::fromLatin1(kPump.ready));
        if (!s_.WaitAuxReply(QString::fromLatin1(kPump.readyAck), 36))
            return -1;
        return s_.WaitAuxReply(QStringLiteral("@^`"), 36) == 2 ? 1 : 0;
    }
    s_.SendCommand(QString::fromLatin1(kSamplerSyringe.ready));
    if (!s_.WaitText(36, QString::fromLatin1(kSamplerSyringe.readyAck)))
        return -1;
    return s_.WaitReply(QStringLiteral("ERR^OK"), 36) == 2 && SendSyringeSize(FSyringeSize) ? 1 : 0;
}

bool TDilutor::PrimeDilutor(const QString& StdPos) {
    s_.ReportAction(saPrimingDilutor, true, 0);
    Delay(1, 0);
    const auto prime = Flow().prime;
    const bool ok = prime && (this->*prime)(StdPos);
    FPrimed = true;
    if (ok)
        FtmpPrimingPos = FPrimingPos;
    else
        s_.ShowStepError(SamplerText::PrimingDilutor);
    return ok;
}

bool TDilutor::PrimeProgram(const QString& StdPos) {
    bool ok = false;
    int64_t n = 0;
    if (ParseCount(StdPos, kMaxPosition, n)) {
        s_.SendCommand(QStringLiteral("STD=%1\r").arg(n));
        ok = s_.WaitText(72, QStringLiteral("OK:"));
        for (const CetacStep& s : kCetacPrime) {
            if (!ok)
                break;
            s_.SendCommand(QString::fromLatin1(s.command));
            ok = s_.WaitText(s.ticks, QStringLiteral("OK:"));
        }
    }
    return ok;
}

bool TDilutor::PrimeSyringe(const QString&) {
    bool ok = ResetSyringe() && MoveZ(QStringLiteral("0")) && SetValveFor(DrawDiluent);
    if (ok && FDilutorType == dtAim1300)
        ok = s_.MoveOnly(F_nextDiluentPot) && MoveZ(QStringLiteral("150"));
    ok = ok && Aspirate(QStringLiteral("10000"), QStringLiteral("50")) && MoveZ(QStringLiteral("150"));
    if (ok) {
        switch (FDilutorType) {
        case dtAim1300:
            ok = Dispense(QStringLiteral("10000")) && SetSyringe_Valve('B');
            break;
        case dtAim1310:
            ok = SetSyringe_Valve('O', '4') && Dispense(QStringLiteral("10000")) && SetSyringe_Valve('O', '3');
            break;
        default:
            ok = SetSyringe_Valve('I') && Dispense(QStringLiteral("10000")) && SetSyringe_Valve('B');
            break;
        }
    }
    return ok;
}

bool TDilutor::LoadDilutionSequence(const QString& fileNum, float SampleVol, int DiluentVol) {
    if (!Flow().storedProgram)
        return false;
    int64_t file = 0;
    const CetacProgram p = CetacDilutionProgram(fileNum, SampleVol, DiluentVol, TrayCount());
    if (!p.ok || !ParseCount(fileNum, 99, file)) {
        s_.ShowStepError(SamplerText::LoadingDilutionSequence);
        return false;
    }
    FDilutionSampleRatio = QString::number(p.sampleSteps);
    FDilutionDiluentRatio = QString::number(p.diluentSteps);
    for (int i = 0; i < p.lines.size(); ++i) {
        s_.SendCommand(p.lines[i]);
        const bool last = i == p.lines.size() - 1;
        if (!s_.WaitText(18, last ? QStringLiteral("OK:") : QStringLiteral(">"))) {
            s_.ShowStepError(SamplerText::LoadingDilutionSequence);
            return false;
        }
    }
    FDilSequenceLoaded = true;
    FtmpSampleVolume = SampleVol;
    FtmpDiluentVolume = DiluentVol;
    FtmpLoadTray = FDilutorTray;
    return true;
}

namespace {
// A count from the settings, or def when it is not a plain number in range.
int SettingCount(const QString& t, int def) {
    int64_t v = 0;
    return ParseCount(t, kMaxPosition, v) ? int(v) : def;
}
} // namespace

bool TDilutor::SetDilTubeRange() {
    if (const auto range = Flow().tubeRange)
        return (this->*range)();
    s_.ShowStepError(SamplerText::SettingDilutionRange);
    return false;
}

bool TDilutor::CetacPots(int& first, int& last) const {
    const int r = SettingCount(FDilutorRack, 4);
    const int n = TrayCount();
    // Both come from the settings: a range beyond any position is refused.
    if (int64_t(r) * n > kMaxPosition)
        return false;
    first = r * n - n;
    last = r * n - 1;
    return true;
}

bool TDilutor::SendCetacRange(int from, int to) {
    // The sampler's tray size is now the dilution rack's: a move to a tube of
    // another size has to send its own again.
    s_.FlastTray.clear();
    const QStringList cmds{QStringLiteral("TRAY=%1\r").arg(TrayCount()), QStringLiteral("STORE\r"),
                           QStringLiteral("FROM-%1\r").arg(from), QStringLiteral("TO-%1\r").arg(to)};
    for (const QString& c : cmds) {
        s_.SendCommand(c);
        if (!s_.WaitText(72, QStringLiteral("OK:")))
            return false;
    }
    return true;
}

bool TDilutor::RangeProgram() {
    int first = 0, last = 0;
    if (!CetacPots(first, last)) {
        s_.ShowStepError(SamplerText::SettingDilutionRange);
        return false;
    }
    F_lastEmptyPot = last;
    F_firstEmptyPot = first;
    FcetacOffset = CetacOffset();
    F_nextEmptyPot = F_firstEmptyPot + FcetacOffset;
    FRangeUsedUp = false;
    if (!SendCetacRange(F_firstEmptyPot, F_lastEmptyPot)) {
        s_.ShowStepError(SamplerText::SettingDilutionRange);
        return false;
    }
    FCetacRangeOwed = false;
    FDilTubeRangeSet = true;
    FtmpDilutorRack = FDilutorRack;
    FtmpDilutorTray = FDilutorTray;
    return true;
}

bool TDilutor::RestoreCetacRange() {
    int first = 0, last = 0;
    if (CetacPots(first, last)) {
        const int from = std::clamp(F_nextEmptyPot - FcetacOffset, first, last);
        F_firstEmptyPot = first;
        F_lastEmptyPot = last;
        FcetacOffset = CetacOffset();
        F_nextEmptyPot = from + FcetacOffset;
        if (SendCetacRange(from, last)) {
            FCetacRangeOwed = false;
            FDilTubeRangeSet = true;
            FtmpDilutorRack = FDilutorRack;
            FtmpDilutorTray = FDilutorTray;
            return true;
        }
    }
    // The sampler may still hold the one-tube range: the next homing sets it again.
    FDilTubeRangeSet = false;
    s_.ShowStepError(SamplerText::SettingDilutionRange);
    return false;
}

// The CETAC numbers the tubes as if every rack held DilutorTray tubes, while
// positions count the racks in use as they are: with racks, the dilution rack's
// positions come from the rack counts (none when that rack holds another number
// of tubes); without, the position is the pot number plus 11, as for a run.
bool TDilutor::CetacTargets(int& firstPos, int& lastPos, int& firstPot) const {
    int first = 0, last = 0;
    if (!CetacPots(first, last))
        return false;
    firstPot = first;
    firstPos = first + 11;
    lastPos = last + 11;
    if (!s_.FracksInUse)
        return true;
    const int r = SettingCount(FDilutorRack, 4);
    const int n = TrayCount();
    if (r < 1 || r > 4 || s_.FRacks[size_t(r)] != n) {
        firstPos = 1;
        lastPos = 0;
        return true;
    }
    int64_t base = std::clamp(s_.FRacks[0], 0, int(kMaxPosition));
    for (int i = 1; i < r; ++i)
        base += std::clamp(s_.FRacks[size_t(i)], 0, int(kMaxPosition));
    firstPos = int(base + 1);
    lastPos = int(base + n);
    return true;
}

std::optional<int> TDilutor::CetacPositionOffset() const {
    int first = 0, last = 0, firstPot = 0;
    if (!CetacTargets(first, last, firstPot) || first > last)
        return std::nullopt;
    return first - firstPot;
}

int TDilutor::CetacOffset() const {
    // Without a tube to name, the count keeps to the pot number plus 11; a
    // run's dilution is refused then (RunDilCetac).
    return CetacPositionOffset().value_or(11);
}

void TDilutor::FollowCetacRacks() {
    const int offset = CetacOffset();
    if (offset == FcetacOffset)
        return;
    // The sampler keeps its next tube; only the position that names it moves.
    const int64_t next = int64_t(F_nextEmptyPot) - FcetacOffset + offset;
    F_nextEmptyPot = int(std::clamp<int64_t>(next, 0, kMaxPosition));
    FcetacOffset = offset;
}

void TDilutor::MoveNextEmptyPot(int pos) {
    if (pos == F_nextEmptyPot)
        return;
    F_nextEmptyPot = pos;
    if (Flow().storedProgram)
        FCetacRangeOwed = true; // its program walks its own range: set again from this tube
}

bool TDilutor::TargetPositions(int& first, int& last) const {
    if (!Flow().storedProgram)
        return false;
    int pot = 0;
    if (!CetacTargets(first, last, pot)) {
        first = 1;
        last = 0;
    }
    return true;
}

bool TDilutor::ResetTubeRange() {
    // The CETAC's _firstEmptyPot is its own pot number, never a position, and
    // its program would go on from the tube after the last it filled.
    if (Flow().storedProgram)
        return RangeProgram();
    F_nextEmptyPot = F_firstEmptyPot;
    F_nextDiluentPot = F_firstDiluentPot;
    FRangeUsedUp = false;
    return true;
}

bool TDilutor::RangeSyringe() {
    const auto& racks = s_.FRacks;
    // Tube counts are set by the owner from the settings; keep the sums in range.
    auto lastOf = [&racks](int rack) {
        int64_t sum = 0;
        for (int i = 0; i <= rack; ++i)
            sum += std::clamp(racks[i], 0, int(kMaxPosition));
        return int(sum);
    };
    const int r = SettingCount(FDilutorRack, 3);
    const int n = TrayCount();
    const int q = SettingCount(FDiluentRack, 4);
    if (r >= 1 && r <= 3)
        F_lastEmptyPot = lastOf(r);
    if (q >= 1 && q <= 4) {
        F_lastDiluentPot = lastOf(q);
        F_firstDiluentPot = F_lastDiluentPot - std::clamp(racks[q], 0, int(kMaxPosition)) + 1;
        F_nextDiluentPot = F_firstDiluentPot;
    }
    F_firstEmptyPot = F_lastEmptyPot - n + 1;
    F_nextEmptyPot = F_firstEmptyPot;
    FRangeUsedUp = false;
    FDilTubeRangeSet = true;
    return true;
}

// --- After homing and racks --------------------------------------------------------

void TDilutor::AfterHoming() {
    if (!FUseDilutor)
        return;
    if (!DilutorPresent()) {
        FUseDilutor = false;
        return;
    }
    if (!FPrimed || FPrimingPos != FtmpPrimingPos)
        PrimeDilutor(FPrimingPos);
    if (!Flow().storedProgram)
        return;
    Delay(1, 0);
    if (!FDilSequenceLoaded || FDilutorTray != FtmpLoadTray || FSampleVolume != FtmpSampleVolume ||
        FDiluentVolume != FtmpDiluentVolume)
        LoadDilutionSequence(QStringLiteral("1"), FSampleVolume, FDiluentVolume);
    Delay(1, 0);
    const bool sameRack = FDilutorRack == FtmpDilutorRack && FDilutorTray == FtmpDilutorTray;
    if (FCetacRangeOwed && sameRack)
        RestoreCetacRange(); // from the tube the run fills next, not the range's first again
    else if (!FDilTubeRangeSet || !sameRack)
        SetDilTubeRange();
    else
        FollowCetacRacks(); // the racks in use may have changed since the range was set
}

void TDilutor::AfterRacks() {
    if (FDilTubeRangeSet && FDilutorRack == FtmpDilutorRack && FDilutorTray == FtmpDilutorTray &&
        FDiluentRack == FtmpDiluentRack)
        return;
    if (SetDilTubeRange()) {
        FtmpDilutorRack = FDilutorRack;
        FtmpDilutorTray = FDilutorTray;
        FtmpDiluentRack = FDiluentRack;
    }
}

// --- Dilution run ------------------------------------------------------------------

bool TDilutor::LineClosed() const {
    auto closed = [](const SerialPort* p) { return p && !p->isOpen(); };
    return closed(s_.ComPort()) || (PumpSyringe() && closed(s_.AuxComPort()));
}

void TDilutor::DilutionFailed() {
    // A line that went away is told by whoever watches it: one loss, one message.
    auto gone = [this](const SerialPort* p) {
        return p && !p->isOpen() && (FOwnerTellsLoss || !p->errorString().isEmpty());
    };
    if (gone(s_.ComPort()) || (PumpSyringe() && gone(s_.AuxComPort())))
        return;
    if (s_.FRunning)
        s_.ShowError(s_.MessageText(SamplerText::AutosamplerError) + QStringLiteral(" Dilution Run"));
}

bool TDilutor::RunDil(float SampleVol, int DiluentVol, int& EmptyPot, char DilType) {
    FPotReached = false;
    if (!s_.FRunning)
        return false;
    FAborted = false;
    FPotCounted = false;
    if (const auto run = Flow().run) {
        const Step step(*this);
        struct RunPot {
            TDilutor& d;
            int* pot;
            char type;
            ~RunPot() {
                d.FRunPot = pot;
                d.FRunType = type;
            }
        } restore{*this, FRunPot, FRunType};
        FRunPot = &EmptyPot;
        FRunType = DilType;
        try {
            return (this->*run)(SampleVol, DiluentVol, EmptyPot, DilType);
        } catch (...) {
            if (step.cut())
                throw;
            // A line gone under a step: a pot the dilution reached still holds
            // part of a copy, and the next dilution goes into the pot after it.
            if (FPotReached && !FPotCounted)
                CountPotUsed(EmptyPot, DilType);
            throw;
        }
    }
    DilutionFailed();
    return false;
}

bool TDilutor::RunDilCetac(float SampleVol, int DiluentVol, int& EmptyPot, char DilType) {
    if (DilType == 'P' && CetacTubeOf(EmptyPot) < 0) {
        DilutionFailed();
        return false;
    }
    // A run's dilution goes into the next tube of the sampler's range, named
    // by its position in the racks in use; when the dilution rack there holds
    // another number of tubes than the sampler is told, no tube can be named
    // and the program would fill a place that is not one.
    const std::optional<int> offset = CetacPositionOffset();
    if (DilType != 'P' && !offset) {
        DilutionFailed();
        return false;
    }
    // A named pot's dilution that stopped on its way may have left its one
    // tube as the sampler's range: the program would fill it again.
    if (DilType != 'P' && FCetacRangeOwed && !RestoreCetacRange()) {
        DilutionFailed();
        return false;
    }
    // The stored program holds the volumes of its last load: reload whenever
    // those differ (a preparation may have loaded others than the properties).
    if (!FDilSequenceLoaded || SampleVol != FtmpSampleVolume || DiluentVol != FtmpDiluentVolume ||
        FDilutorTray != FtmpLoadTray) {
        if (!LoadDilutionSequence(QStringLiteral("1"), SampleVol, DiluentVol)) {
            DilutionFailed();
            return false;
        }
    }
    if (DilType == 'P')
        return RunDilCetacInto(EmptyPot);
    RunCetacProgram();
    CountPotUsed(EmptyPot, DilType);
    return true;
}

void TDilutor::RunCetacProgram() {
    // The program sets the sampler's tray to the dilution rack's size.
    s_.FlastTray.clear();
    s_.SendCommand(QStringLiteral("RUN-1\r"));
    // Sent: the program fills its tube on its own from here. A send that threw
    // reached nothing.
    FPotReached = true;
    s_.WaitText(1980, QStringLiteral("OK")); // the program runs on; its answer decides nothing
}

// The program fills the next tube of the sampler's tube range, never a tube it
// is told: for the pot named, the range is that one tube while the program
// runs, and afterwards again what a run's dilutions fill next.
int TDilutor::CetacTubeOf(int Pot) const {
    int first = 0, last = 0, firstPot = 0;
    if (!CetacTargets(first, last, firstPot) || Pot < first || Pot > last)
        return -1;
    return firstPot + (Pot - first);
}

bool TDilutor::RunDilCetacInto(int Pot) {
    const int tube = CetacTubeOf(Pot);
    if (tube < 0) {
        DilutionFailed();
        return false;
    }
    FCetacRangeOwed = true; // from the first of these commands on
    if (!SendCetacRange(tube, tube)) {
        RestoreCetacRange();
        DilutionFailed();
        return false;
    }
    if (!s_.FRunning) {
        // Stopped before anything was dispensed.
        RestoreCetacRange();
        return false;
    }
    RunCetacProgram();
    s_.FPortReply = QStringLiteral("ERROR:^OK:");
    s_.SendCommand(QStringLiteral("UP\r"));
    const bool up = s_.WaitText(72, QStringLiteral("OK:"));
    RestoreCetacRange();
    if (!up) {
        DilutionFailed();
        return false;
    }
    return true;
}

SyringeDilutionFault TDilutor::DilutionFit(float SampleVol, int DiluentVol) const {
    return SyringeDilutionFit(SyringeOf(FSyringeSize).known, SampleVol > 0, VolumeToSteps(SampleVol),
                              VolumeToSteps(double(DiluentVol) - double(SampleVol)), VolumeToSteps(FExtraVolume));
}

int TDilutor::LastEmptyPosition() const {
    return Flow().storedProgram ? F_lastEmptyPot + CetacOffset() : F_lastEmptyPot;
}

void TDilutor::CountPotUsed(int& EmptyPot, char DilType) {
    if (DilType != 'O')
        return;
    FPotCounted = true;
    if (EmptyPot < LastEmptyPosition())
        ++EmptyPot;
    else
        FRangeUsedUp = true;
}

bool TDilutor::RunDil46440(float SampleVol, int DiluentVol, int& EmptyPot, char DilType) {
    const int64_t sampleSteps = VolumeToSteps(SampleVol);
    const int64_t diluentSteps = VolumeToSteps(double(DiluentVol) - double(SampleVol));
    const int64_t extraSteps = VolumeToSteps(FExtraVolume);
    const bool withSample = SampleVol > 0;
    // Refuse what the syringe cannot deliver (an unknown syringe, a sample
    // beyond one stroke, a total below the sample, or a flush volume that
    // leaves nothing of a stroke for the pot) before anything moves.
    if (DilutionFit(SampleVol, DiluentVol) != SyringeDilutionFault::None) {
        DilutionFailed();
        return false;
    }
    const QList<DilutionPass> passes = DilutionPasses(withSample, diluentSteps, extraSteps);
    const QString z = s_.FASamplerPos.isEmpty() ? QStringLiteral("160") : s_.FASamplerPos[0];
    const QString n = QString::number(sampleSteps);
    const bool aim1300 = FDilutorType == dtAim1300;
    // A run's pot that the dilution reached holds part of a copy: the next
    // dilution goes into the pot after it, never into this one again.
    auto leavePot = [&] {
        if (FPotReached)
            CountPotUsed(EmptyPot, DilType);
    };
    // A step cut by a stop ends where it is: the stop has counted the pot
    // and empties the syringe itself.
    auto fail = [&] {
        if (Unwinding())
            return false;
        leavePot();
        DilutionFailed();
        return false;
    };
    auto aborted = [&] {
        if (Unwinding())
            return true;
        if (s_.FRunning)
            return false;
        leavePot();
        AbortDil();
        return true;
    };
    auto pause = [&](int seconds) { return Pause(seconds) || !Unwinding(); };

    // What a dilution stopped on its way left in the syringe goes out first:
    // this one would draw on top of it, or dispense it into its pot.
    // The arm goes back over the sample the caller stood it over.
    if (FSyringeUnsure) {
        const int over = s_.pos();
        if (!EmptySyringe() || (withSample && over > 0 && !s_.MoveOnly(over)))
            return fail();
    }
    // Until the dilution ends, the syringe may hold what it last drew: one
    // stopped on its way (a lost line, a refused step, a stop) leaves it so.
    FSyringeUnsure = true;
    if (withSample) {
        if (!MoveZ(z))
            return fail();
        if (!pause(FdilDelay) || Unwinding() || !s_.FRunning)
            return false;
        if (!SetValveFor(SampleValve) || !Aspirate(n, FSyringeSpeedA))
            return fail();
        if (!pause(1) || aborted())
            return false;
        if (!s_.MoveOnly(EmptyPot) || !MoveZ(QStringLiteral("100")))
            return fail();
        FPotReached = true;
        if (!Dispense(n))
            return fail();
        if (!pause(1))
            return fail();
        if (!MoveZ(QStringLiteral("0")))
            return fail();
    }
    for (const DilutionPass& pass : passes) {
        if (!SetValveFor(DrawDiluent))
            return fail();
        if (aim1300 && (!s_.MoveOnly(F_nextDiluentPot) || !MoveZ(z)))
            return fail();
        if (!Aspirate(QString::number(pass.aspirate), QStringLiteral("50")))
            return fail();
        if (!pause(1))
            return fail();
        if (aim1300 ? !s_.MoveOnly(EmptyPot) : !SetValveFor(SampleValve))
            return fail();
        if (aborted())
            return false;
        if (!OverPrimingPot(QStringLiteral("100")))
            return fail();
        if (aborted())
            return false;
        if (pass.rinse) {
            if (!Dispense(QString::number(pass.toWaste)))
                return fail();
            if (!pause(1))
                return fail();
            if (!MoveZ(QStringLiteral("0")))
                return fail();
            if (aborted())
                return false;
            continue;
        }
        if (!Dispense(QString::number(pass.toWaste)))
            return fail();
        if (!pause(1) || aborted())
            return false;
        if (!s_.MoveOnly(EmptyPot) || !MoveZ(QStringLiteral("100")))
            return fail();
        FPotReached = true;
        if (!Dispense(QString::number(pass.toPot)))
            return fail();
        if (!pause(1))
            return fail();
        if (!MoveZ(QStringLiteral("0")))
            return fail();
        if (aborted())
            return false;
    }
    if (withSample) {
        if (!Aspirate(QStringLiteral("4000"), QStringLiteral("50")))
            return fail();
        if (!pause(1) || aborted())
            return false;
        if (!MoveZ(z) || !Dispense(QStringLiteral("4000")))
            return fail();
        if (!pause(1))
            return fail();
        if (DilType == 'P' && !MoveZ(QStringLiteral("0")))
            return fail();
    }
    if (!SetValveFor(RestValve))
        return fail();
    FSyringeUnsure = false;
    CountPotUsed(EmptyPot, DilType);
    if (aim1300)
        F_nextDiluentPot = F_nextDiluentPot >= F_lastDiluentPot ? F_firstDiluentPot : F_nextDiluentPot + 1;
    return true;
}

void TDilutor::AbortDil() {
    if (!FAborted) {
        // To waste through the probe, never back up the diluent line.
        if (EmptySyringe()) {
            Delay(1, 0);
            if (SetValveFor(RestValve) && FPrimingPos != QLatin1String("0"))
                s_.WashTo();
        } else if (FPrimingPos != QLatin1String("0")) {
            s_.WashTo();
        }
        FAborted = true;
    }
    DilutionFailed();
}

// --- A run's dilution cut by a stop -----------------------------------------------------

TDilutor::Step::Step(TDilutor& d) : d_(d), at_(d.FSteps.size()) { d_.FSteps.push_back(false); }

TDilutor::Step::~Step() { d_.FSteps.pop_back(); }

bool TDilutor::Step::cut() const { return d_.FSteps[at_]; }

bool TDilutor::Pause(int seconds) {
    if (Unwinding())
        return false;
    DeadlineLoop loop(SerialTiming::nowMs() + SerialTiming::scaledMs(qint64(seconds) * 1000));
    FPauses.append(&loop);
    const bool quit = loop.exec();
    FPauses.removeOne(&loop);
    return !quit;
}

bool TDilutor::CutSteps() {
    if (FSteps.empty())
        return false;
    std::fill(FSteps.begin(), FSteps.end(), true);
    // The waits and pauses under way belong to the cut steps: they end now,
    // reading nothing more (a reply still to come is no answer to anything).
    for (DeadlineLoop* pause : QList<DeadlineLoop*>(FPauses))
        pause->quit();
    for (SerialPort* port : {s_.ComPort(), s_.AuxComPort()})
        if (port)
            port->cancelWaits();
    // The pot it reached holds part of the copy: the next copy goes past it.
    if (FRunPot && FPotReached && !FPotCounted)
        CountPotUsed(*FRunPot, FRunType);
    return true;
}

bool TDilutor::EmptyCutSyringe() {
    if ((!SamplerSyringe() && !PumpSyringe()) || !FSyringeUnsure)
        return true;
    // The stroke under way runs to its end (the pump's is ended at once):
    // the syringe takes no command before.
    if (PumpSyringe())
        TerminateDilCmd();
    else
        SyringeReady();
    const bool ok = EmptySyringe() && SetValveFor(RestValve);
    FAborted = true;
    return ok;
}

} // namespace tav
