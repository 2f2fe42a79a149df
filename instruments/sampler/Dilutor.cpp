// The autodilutor side of TASampler: syringe commands, volumes, priming, the
// CETAC stored program, tube ranges and the dilution run.
#include "instruments/sampler/ASampler.h"

#include "instruments/sampler/DilutorMath.h"
#include "platform/MathUtil.h"
#include "platform/serial/SerialTiming.h"

#include <algorithm>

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

bool TASampler::SamplerSyringe() const { return Kind() == DialectKind::Call && DilutorType != dtA400D170; }
bool TASampler::PumpSyringe() const { return Kind() == DialectKind::Call && DilutorType == dtA400D170; }

// --- Volumes --------------------------------------------------------------------

void TASampler::SetSyringeSize(const QString& Value) {
    FSyringeSize = Value;
    const SyringeInfo s = SyringeOf(Value);
    if (s.known)
        SyringeValue = s.value;
    UpdateStepTexts();
}

void TASampler::SetSampleVolume(float Value) {
    FSampleVolume = Value;
    UpdateStepTexts();
}

void TASampler::SetDiluentVolume(int Value) {
    FDiluentVolume = Value;
    UpdateStepTexts();
}

void TASampler::SetExtraVolume(int Value) {
    FExtraVolume = Value;
    UpdateStepTexts();
}

qint64 TASampler::VolumeToSteps(double ml) const {
    const SyringeInfo s = SyringeOf(FSyringeSize);
    // Steps per ml: a microlitre syringe counts its steps per µl.
    const int64_t perMl = s.known ? s.stepsPerMl() : SyringeValue;
    return tav::VolumeToSteps(ml, perMl);
}

// The step texts follow every change, so the order in which the owner sets
// syringe and volumes does not matter; the diluent is the total less the sample.
void TASampler::UpdateStepTexts() {
    DilutionSampleRatio = QString::number(VolumeToSteps(FSampleVolume));
    DilutionDiluentRatio = QString::number(VolumeToSteps(double(FDiluentVolume) - double(FSampleVolume)));
    DilutionDiluentExtraVol = QString::number(VolumeToSteps(FExtraVolume));
}

int TASampler::SyringeMoveTicks(int Steps, int Speed) const { return tav::SyringeMoveTicks(Steps, Speed, SyringeValue); }

int TASampler::TrayCount() const {
    int64_t n = 0;
    return ParseCount(DilutorTray, kMaxPosition, n) && n > 0 ? int(n) : 60;
}

// --- Syringe primitives --------------------------------------------------------------

bool TASampler::SyringeReady() {
    if (SamplerSyringe()) {
        SendCommand(QString::fromLatin1(kSamplerSyringe.ready));
        if (!WaitText(36, QString::fromLatin1(kSamplerSyringe.readyAck)))
            return false;
        for (int i = 0; i < 15; ++i) {
            SendCommand(QString::fromLatin1(kSamplerSyringe.ready));
            if (WaitText(36, QString::fromLatin1(kSamplerSyringe.readyOk)))
                return true;
        }
        return false;
    }
    if (PumpSyringe()) {
        SendAuxCommand(QString::fromLatin1(kPump.ready));
        if (!WaitAuxReply(QString::fromLatin1(kPump.readyAck), 36))
            return false;
        for (int i = 0; i < 15; ++i) {
            SendAuxCommand(QString::fromLatin1(kPump.ready));
            if (WaitAuxReply(QString::fromLatin1(kPump.readyOk), 36))
                return true;
        }
        return false;
    }
    return false;
}

bool TASampler::SyringeWait(int Ticks) {
    const int polls = std::max(1, Ticks / 18);
    bool ready = false;
    if (SamplerSyringe()) {
        SendCommand(QString::fromLatin1(kSamplerSyringe.ready));
        if (WaitText(90, QString::fromLatin1(kSamplerSyringe.readyAck))) {
            for (int i = 0; i < polls && !ready; ++i) {
                SendCommand(QString::fromLatin1(kSamplerSyringe.ready));
                ready = WaitText(90, QString::fromLatin1(kSamplerSyringe.readyOk));
            }
        }
    } else if (PumpSyringe()) {
        SendAuxCommand(QString::fromLatin1(kPump.ready));
        if (WaitAuxReply(QString::fromLatin1(kPump.readyAck), 36)) {
            for (int i = 0; i < polls && !ready; ++i) {
                SendAuxCommand(QString::fromLatin1(kPump.ready));
                ready = WaitAuxReply(QString::fromLatin1(kPump.readyOk), 36) != 0;
            }
        }
    } else {
        return false;
    }
    Delay(1, 0);
    return ready;
}

bool TASampler::SendSyringeSize(const QString& Size) {
    if (PumpSyringe())
        return true;
    if (!SamplerSyringe())
        return false;
    const SyringeInfo s = SyringeOf(Size);
    SendCommand(Expand(QString::fromLatin1(kSamplerSyringe.size), {{QStringLiteral("size"), s.sizeText}}));
    return SyringeReady();
}

bool TASampler::SetSyringe_Valve(char position) {
    if (!QByteArrayView("OIEB").contains(position))
        return false;
    const QHash<QString, QString> v{{QStringLiteral("p"), QString(QChar(position))}};
    if (SamplerSyringe()) {
        const QString cmd = Expand(QString::fromLatin1(kSamplerSyringe.valve), v);
        SendCommand(cmd);
        return WaitText(72, stripCr(cmd)) && WaitText(72, QStringLiteral("OK")) && SyringeReady();
    }
    if (PumpSyringe()) {
        SendAuxCommand(Expand(QString::fromLatin1(kPump.valve), v));
        return WaitAuxReply(QStringLiteral("/0"), 72) && SyringeReady();
    }
    return false;
}

bool TASampler::SetSyringe_Valve(char position, char port) {
    if (!QByteArrayView("OIEB").contains(position) || port < '1' || port > '9')
        return false;
    if (!SamplerSyringe() && !PumpSyringe())
        return false;
    // Both families take this form on the sampler's port.
    const QString cmd = Expand(QString::fromLatin1(kSamplerSyringe.valvePort),
                               {{QStringLiteral("p"), QString(QChar(position))}, {QStringLiteral("port"), QString(QChar(port))}});
    SendCommand(cmd);
    return WaitText(72, stripCr(cmd)) && WaitText(72, QStringLiteral("OK")) && SyringeReady();
}

bool TASampler::SyringeStroke(bool aspirate, const QString& Vol, const QString& Speed) {
    int64_t steps = 0, speed = 0;
    // Counts come from settings and forms: only plain numbers within a stroke go out.
    if (!ParseCount(Vol, kFullStroke, steps) || !ParseCount(Speed, kMaxSpeed, speed) || speed < 1)
        return false;
    int t = SyringeMoveTicks(int(steps), int(speed));
    if (SamplerSyringe()) {
        const QString cmd = Expand(QString::fromLatin1(aspirate ? kSamplerSyringe.aspirate : kSamplerSyringe.dispense),
                                   {{QStringLiteral("vol"), QString::number(steps)}, {QStringLiteral("speed"), QString::number(speed)}});
        SendCommand(cmd);
        return WaitText(t, stripCr(cmd)) && WaitText(t, QStringLiteral("OK")) && SyringeWait(t);
    }
    if (PumpSyringe()) {
        if (t <= 54)
            t = 72;
        const QString cmd = Expand(QString::fromLatin1(aspirate ? kPump.aspirate : kPump.dispense),
                                   {{QStringLiteral("vol"), QString::number(Rnd(double(steps) * 0.6))},
                                    {QStringLiteral("speed"), QString::number(speed * 6)}});
        SendAuxCommand(cmd);
        return WaitAuxReply(QStringLiteral("/0"), t) && SyringeWait(t);
    }
    return false;
}

bool TASampler::Aspirate(const QString& Vol, const QString& Speed) { return SyringeStroke(true, Vol, Speed); }

bool TASampler::Dispense(const QString& Vol) { return SyringeStroke(false, Vol, SyringeSpeedD); }

bool TASampler::MoveZ(const QString& z, int ticks) {
    const SamplerStep* step = Step(SamplerOp::MoveZ);
    if (!step || !SendStep(SamplerOp::MoveZ, {{QStringLiteral("depth"), z}}))
        return false;
    return WaitText(ticks, step->replies);
}

bool TASampler::GoToPrimingPosition() {
    if (PrimingPos == QLatin1String("0"))
        return WashTo();
    int64_t p = 0;
    if (!ParseCount(PrimingPos, kMaxPosition, p))
        return false;
    return MoveOnly(int(p)) && MoveZ(QStringLiteral("100"));
}

// The probe is parked over the priming pot (or the wash) before a reset.
bool TASampler::ParkProbe() {
    if (PrimingPos == QLatin1String("0"))
        return WashTo();
    int64_t p = 0;
    if (!ParseCount(PrimingPos, kMaxPosition, p))
        return false;
    return MoveOnly(int(p)) && MoveZ(QStringLiteral("150"));
}

bool TASampler::ResetSyringe() {
    if (!SamplerSyringe() && !PumpSyringe())
        return false;
    if (!ParkProbe())
        return false;
    if (SamplerSyringe()) {
        SendCommand(QString::fromLatin1(kSamplerSyringe.reset));
        return WaitText(72, stripCr(QString::fromLatin1(kSamplerSyringe.reset))) && WaitText(378, QStringLiteral("OK")) &&
               SyringeReady();
    }
    SendAuxCommand(QString::fromLatin1(kPump.reset));
    return WaitAuxReply(QStringLiteral("/0"), 378) && SyringeReady();
}

bool TASampler::TerminateDilCmd() {
    if (!PumpSyringe())
        return false;
    SendAuxCommand(QString::fromLatin1(kPump.terminate));
    return WaitAuxReply(QStringLiteral("/0"), 72) && SyringeReady();
}

bool TASampler::SetValveFor(int purpose) {
    const int model = int(DilutorType);
    if (model < 0 || model > 3)
        return false;
    const Valve v = kValves[model][purpose];
    return v.port ? SetSyringe_Valve(v.p, v.port) : SetSyringe_Valve(v.p);
}

// --- Check, priming, program, range --------------------------------------------------------

bool TASampler::DilutorPresent() {
    bool ok = false;
    if (Kind() == DialectKind::Cetac) {
        SendCommand(QStringLiteral("\\VER\r"));
        ok = WaitReply(QStringLiteral("Error:^Cetac"), 72) == 2;
    } else if (SamplerSyringe()) {
        SendCommand(QString::fromLatin1(kSamplerSyringe.ready));
        if (!WaitText(36, QString::fromLatin1(kSamplerSyringe.readyAck)))
            return false;
        ok = WaitReply(QStringLiteral("ERR^OK"), 36) == 2 && SendSyringeSize(FSyringeSize);
    } else if (PumpSyringe()) {
        SendAuxCommand(QString::fromLatin1(kPump.ready));
        if (!WaitAuxReply(QString::fromLatin1(kPump.readyAck), 36))
            return false;
        ok = WaitAuxReply(QStringLiteral("@^`"), 36) == 2;
    } else {
        return false;
    }
    if (!ok) {
        DoSamplerError(saDilutorCheck, false, 0);
        ShowError(MessageText(SamplerText::AutosamplerError) + u' ' + MessageText(SamplerText::Dilutor) + u' ' +
                  MessageText(SamplerText::NotPresent));
    }
    return ok;
}

bool TASampler::PrimeDilutor(const QString& StdPos) {
    ReportAction(saPrimingDilutor, true, 0);
    Delay(1, 0);
    bool ok = false;
    if (Kind() == DialectKind::Cetac) {
        int64_t n = 0;
        if (ParseCount(StdPos, kMaxPosition, n)) {
            SendCommand(QStringLiteral("STD=%1\r").arg(n));
            ok = WaitText(72, QStringLiteral("OK:"));
            for (const CetacStep& s : kCetacPrime) {
                if (!ok)
                    break;
                SendCommand(QString::fromLatin1(s.command));
                ok = WaitText(s.ticks, QStringLiteral("OK:"));
            }
        }
    } else if (SamplerSyringe() || PumpSyringe()) {
        ok = ResetSyringe() && MoveZ(QStringLiteral("0")) && SetValveFor(DrawDiluent);
        if (ok && DilutorType == dtAim1300)
            ok = MoveOnly(_nextDiluentPot) && MoveZ(QStringLiteral("150"));
        ok = ok && Aspirate(QStringLiteral("10000"), QStringLiteral("50")) && MoveZ(QStringLiteral("150"));
        if (ok) {
            switch (DilutorType) {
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
    }
    Primed = true;
    if (ok)
        tmpPrimingPos = PrimingPos;
    else
        ShowStepError(SamplerText::PrimingDilutor);
    return ok;
}

bool TASampler::LoadDilutionSequence(const QString& fileNum, float SampleVol, int DiluentVol) {
    if (Kind() != DialectKind::Cetac)
        return false;
    int64_t file = 0;
    const CetacProgram p = CetacDilutionProgram(fileNum, SampleVol, DiluentVol, TrayCount());
    if (!p.ok || !ParseCount(fileNum, 99, file)) {
        ShowStepError(SamplerText::LoadingDilutionSequence);
        return false;
    }
    DilutionSampleRatio = QString::number(p.sampleSteps);
    DilutionDiluentRatio = QString::number(p.diluentSteps);
    for (int i = 0; i < p.lines.size(); ++i) {
        SendCommand(p.lines[i]);
        const bool last = i == p.lines.size() - 1;
        if (!WaitText(18, last ? QStringLiteral("OK:") : QStringLiteral(">"))) {
            ShowStepError(SamplerText::LoadingDilutionSequence);
            return false;
        }
    }
    DilSequenceLoaded = true;
    tmpSampleVolume = SampleVol;
    tmpDiluentVolume = DiluentVol;
    tmpLoadTray = DilutorTray;
    return true;
}

bool TASampler::SetDilTubeRange() {
    auto number = [](const QString& t, int def) {
        int64_t v = 0;
        return ParseCount(t, kMaxPosition, v) ? int(v) : def;
    };
    if (Kind() == DialectKind::Cetac) {
        const int r = number(DilutorRack, 4);
        const int n = TrayCount();
        // Both come from the settings: a range beyond any position is refused.
        if (int64_t(r) * n > kMaxPosition) {
            ShowStepError(SamplerText::SettingDilutionRange);
            return false;
        }
        _lastEmptyPot = r * n - 1;
        _firstEmptyPot = r * n - n;
        _nextEmptyPot = _firstEmptyPot + 11;
        const QStringList cmds{QStringLiteral("TRAY=%1\r").arg(n), QStringLiteral("STORE\r"),
                               QStringLiteral("FROM-%1\r").arg(_firstEmptyPot), QStringLiteral("TO-%1\r").arg(_lastEmptyPot)};
        for (const QString& c : cmds) {
            SendCommand(c);
            if (!WaitText(72, QStringLiteral("OK:"))) {
                ShowStepError(SamplerText::SettingDilutionRange);
                return false;
            }
        }
        DilTubeRangeSet = true;
        tmpDilutorRack = DilutorRack;
        tmpDilutorTray = DilutorTray;
        return true;
    }
    if (Kind() == DialectKind::Call) {
        const int racks[9] = {_rack0, _rack1, _rack2, _rack3, _rack4, _rack5, _rack6, _rack7, _rack8};
        // Tube counts are set by the owner from the settings; keep the sums in range.
        auto lastOf = [&racks](int rack) {
            int64_t sum = 0;
            for (int i = 0; i <= rack; ++i)
                sum += std::clamp(racks[i], 0, int(kMaxPosition));
            return int(sum);
        };
        const int r = number(DilutorRack, 3);
        const int n = TrayCount();
        const int q = number(DiluentRack, 4);
        if (r >= 1 && r <= 3)
            _lastEmptyPot = lastOf(r);
        if (q >= 1 && q <= 4) {
            _lastDiluentPot = lastOf(q);
            _firstDiluentPot = _lastDiluentPot - std::clamp(racks[q], 0, int(kMaxPosition)) + 1;
            _nextDiluentPot = _firstDiluentPot;
        }
        _firstEmptyPot = _lastEmptyPot - n + 1;
        _nextEmptyPot = _firstEmptyPot;
        DilTubeRangeSet = true;
        return true;
    }
    ShowStepError(SamplerText::SettingDilutionRange);
    return false;
}

// --- Dilution run ------------------------------------------------------------------

void TASampler::DilutionFailed() {
    if (Running)
        ShowError(MessageText(SamplerText::AutosamplerError) + QStringLiteral(" Dilution Run"));
}

bool TASampler::RunDil(float SampleVol, int DiluentVol, int& EmptyPot, char DilType) {
    if (!Running)
        return false;
    Aborted = false;
    if (Kind() == DialectKind::Cetac)
        return RunDilCetac(SampleVol, DiluentVol, EmptyPot, DilType);
    if (Kind() == DialectKind::Call)
        return RunDil46440(SampleVol, DiluentVol, EmptyPot, DilType);
    DilutionFailed();
    return false;
}

bool TASampler::RunDilCetac(float SampleVol, int DiluentVol, int& EmptyPot, char DilType) {
    // The stored program holds the volumes of its last load: reload whenever
    // those differ (a preparation may have loaded others than the properties).
    if (!DilSequenceLoaded || SampleVol != tmpSampleVolume || DiluentVol != tmpDiluentVolume ||
        DilutorTray != tmpLoadTray) {
        if (!LoadDilutionSequence(QStringLiteral("1"), SampleVol, DiluentVol)) {
            DilutionFailed();
            return false;
        }
    }
    SendCommand(QStringLiteral("RUN-1\r"));
    WaitText(1980, QStringLiteral("OK")); // the program runs on; its answer decides nothing
    if (DilType == 'P') {
        PortReply = QStringLiteral("ERROR:^OK:");
        SendCommand(QStringLiteral("UP\r"));
        if (!WaitText(72, QStringLiteral("OK:"))) {
            DilutionFailed();
            return false;
        }
    }
    if (DilType == 'O' && EmptyPot < _lastEmptyPot + 11)
        ++EmptyPot;
    return true;
}

bool TASampler::RunDil46440(float SampleVol, int DiluentVol, int& EmptyPot, char DilType) {
    const SyringeInfo syringe = SyringeOf(FSyringeSize);
    const int64_t sampleSteps = VolumeToSteps(SampleVol);
    const int64_t diluentSteps = VolumeToSteps(double(DiluentVol) - double(SampleVol));
    const int64_t extraSteps = VolumeToSteps(FExtraVolume);
    const bool withSample = SampleVol > 0;
    const QList<DilutionPass> passes = DilutionPasses(withSample, diluentSteps, extraSteps);
    // Refuse what the syringe cannot deliver: an unknown syringe, a sample
    // beyond one stroke, a total below the sample, or a flush volume that
    // leaves nothing of a stroke for the pot.
    if (!syringe.known || sampleSteps > kFullStroke || (withSample && sampleSteps < 1) || passes.isEmpty()) {
        DilutionFailed();
        return false;
    }
    const QString z = ASamplerPos.isEmpty() ? QStringLiteral("160") : ASamplerPos[0];
    const QString n = QString::number(sampleSteps);
    const bool aim1300 = DilutorType == dtAim1300;
    auto fail = [this] {
        DilutionFailed();
        return false;
    };
    auto aborted = [this] {
        if (Running)
            return false;
        AbortDil();
        return true;
    };

    if (withSample) {
        if (!MoveZ(z))
            return fail();
        Delay(dilDelay, 0);
        if (!Running)
            return false;
        if (!SetValveFor(SampleValve) || !Aspirate(n, SyringeSpeedA))
            return fail();
        Delay(1, 0);
        if (aborted())
            return false;
        if (!MoveOnly(EmptyPot) || !MoveZ(QStringLiteral("100")) || !Dispense(n))
            return fail();
        Delay(1, 0);
        if (!MoveZ(QStringLiteral("0")))
            return fail();
    }
    for (const DilutionPass& pass : passes) {
        if (!SetValveFor(DrawDiluent))
            return fail();
        if (aim1300 && (!MoveOnly(_nextDiluentPot) || !MoveZ(z)))
            return fail();
        if (!Aspirate(QString::number(pass.aspirate), QStringLiteral("50")))
            return fail();
        Delay(1, 0);
        if (aim1300 ? !MoveOnly(EmptyPot) : !SetValveFor(SampleValve))
            return fail();
        if (aborted())
            return false;
        if (!GoToPrimingPosition())
            return fail();
        if (aborted())
            return false;
        if (pass.rinse) {
            if (!Dispense(QString::number(pass.toWaste)))
                return fail();
            Delay(1, 0);
            if (!MoveZ(QStringLiteral("0")))
                return fail();
            if (aborted())
                return false;
            continue;
        }
        if (!Dispense(QString::number(pass.toWaste)))
            return fail();
        Delay(1, 0);
        if (aborted())
            return false;
        if (!MoveOnly(EmptyPot) || !MoveZ(QStringLiteral("100")) || !Dispense(QString::number(pass.toPot)))
            return fail();
        Delay(1, 0);
        if (!MoveZ(QStringLiteral("0")))
            return fail();
        if (aborted())
            return false;
    }
    if (withSample) {
        if (!Aspirate(QStringLiteral("4000"), QStringLiteral("50")))
            return fail();
        Delay(1, 0);
        if (aborted())
            return false;
        if (!MoveZ(z) || !Dispense(QStringLiteral("4000")))
            return fail();
        Delay(1, 0);
        if (DilType == 'P' && !MoveZ(QStringLiteral("0")))
            return fail();
    }
    if (!SetValveFor(RestValve))
        return fail();
    if (DilType == 'O' && EmptyPot < _lastEmptyPot)
        ++EmptyPot;
    if (aim1300)
        _nextDiluentPot = _nextDiluentPot >= _lastDiluentPot ? _firstDiluentPot : _nextDiluentPot + 1;
    return true;
}

void TASampler::AbortDil() {
    if (!Aborted) {
        if (ResetSyringe()) {
            Delay(1, 0);
            if (SetValveFor(RestValve) && PrimingPos != QLatin1String("0"))
                WashTo();
        } else if (PrimingPos != QLatin1String("0")) {
            WashTo();
        }
        Aborted = true;
    }
    DilutionFailed();
}

} // namespace tav
