/*
 * Connects the two devices of a slot along separate paths. SamplerConnection::Connect pushes the
 * record's settings into the driver, chooses the port, loads rack counts or tray positions and
 * only then starts the sampler. ConnectInstrument resets the analyser, asks for its identity twice
 * and fits the driver and the method page to the second answer. Both translate port exceptions
 * through PortErrorMessage into a ConnectionError with the slot and port number.
 */
#include "engine/connection/DeviceConnection.h"

#include "analysis/method/MethodPageState.h"
#include "engine/TrayFiles.h"
#include "instruments/analyser/TavorineInst.h"
#include "instruments/sampler/ASampler.h"
#include "instruments/tray/AutoSampler.h"
#include "platform/Texts.h"
#include "platform/serial/SerialPort.h"

namespace tav {

// Sorts the failure by words in its text, ignoring case. "Permission denied" gives strcMessage52,
// and a text with none of the words falls through to strcMessage50.
QString PortErrorMessage(const SerialPortError& e) {
    const QString t = e.text();
    if (t.contains(QLatin1String("not open"), Qt::CaseInsensitive))
        return strcMessage51;
    // In use by another program (or by this one on the other slot).
    if (t.contains(QLatin1String("already open"), Qt::CaseInsensitive) ||
        t.contains(QLatin1String("busy"), Qt::CaseInsensitive) ||
        t.contains(QLatin1String("in use"), Qt::CaseInsensitive) ||
        t.contains(QLatin1String("permission"), Qt::CaseInsensitive) ||
        t.contains(QLatin1String("access"), Qt::CaseInsensitive) ||
        t.contains(QLatin1String("lock"), Qt::CaseInsensitive))
        return strcMessage52;
    return strcMessage50;
}

QList<int> RackCodes(const QString& racks, int count) {
    const QStringList items = racks.split(u',');
    QList<int> codes;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        // A missing entry leaves ok false and so fails like a non-number: "5,3" with count 5
        // throws at the third entry. Entries beyond count are ignored.
        const int v = i < items.size() ? items[i].trimmed().toInt(&ok) : 0;
        if (!ok)
            throw ConnectionError(QStringLiteral("'%1' is not a valid integer value").arg(i < items.size() ? items[i] : QString()));
        codes << v;
    }
    return codes;
}

void SetAutodiluteBox(TMethodPageState* page, bool enabled) {
    if (!page)
        return;
    page->cbxAutodilute.enabled = enabled;
    if (!enabled)
        page->cbxAutodilute.checked = false;
    // Sent once both fields are final, so listeners do not see a disabled box that is still
    // ticked.
    page->emitChanged();
}

bool SamplerConnection::Connect(const std::function<void()>& onPortFailure) {
    if (Setup.SampType == 0) {
        if (Tray)
            Tray->ClearTray();
        SetAutodiluteBox(Method, false);
        return false;
    }
    Configure();
    SetAutodiluteBox(Method, AutodiluteAvailable(Setup));
    try {
        // The order matters: a bad rack list throws before Start can move the sampler. Its
        // ConnectionError passes the handler below, so onPortFailure does not run for it.
        ApplyPort();
        LoadPositions();
        Start();
    } catch (const SerialPortError& e) {
        // The callback may drop the sampler, and nothing after it uses Sampler. Setup and Method
        // are still used, so they must outlive the call.
        if (onPortFailure)
            onPortFailure();
        SetAutodiluteBox(Method, false);
        throw ConnectionError(QStringLiteral("%1 %2: %3 - %4")
                                  .arg(strctAutoSampler)
                                  .arg(Setup.Number)
                                  .arg(PortErrorMessage(e))
                                  .arg(Setup.SampPort));
    }
    // True means that no exception stopped the start, not that the sampler answered: a failed
    // WakeUp in Start also ends here.
    return true;
}

void SamplerConnection::Configure() {
    const TSetup& s = Setup;
    // SampType counts from 1, hence the subtraction; Connect has already returned for 0.
    const auto type = TSamplerTypes(s.SampType - 1);
    Sampler.SetSamplerType(type);
    if (Tray) {
        Tray->TrayShape = s.SampType <= 2 ? QStringLiteral("circle") : QStringLiteral("rectangle");
        // The two carousels share one picture.
        Tray->setSamplerType(s.SampType <= 2 ? st46220 : type);
    }
    TDilutor& dil = Sampler.Dilutor();
    // The settings that type 4 shares with types 5 and up. Types 1 to 3 skip both branches, so
    // their dilutor settings in the driver stay untouched.
    auto dilutorA = [&] {
        Sampler.SetRacksInUse(s.RacksInUse);
        dil.SetUseDilutor(s.UseDilutor);
        dil.SetPrimingPos(s.PrimingPos);
        dil.SetDilutorRack(s.DilutorRack);
        dil.SetDilutorTray(s.DilutorTray);
    };
    if (s.SampType == 4) {
        dilutorA();
        Sampler.SetSampleVolume(s.SampleVolume);
        Sampler.SetDiluentVolume(s.DiluentVolume);
        Sampler.SetZPosition(QString::number(s.Zposition));
        Sampler.SetTurnASpumpOff(s.TurnASpumpOff);
    } else if (s.SampType >= 5) {
        dilutorA();
        Sampler.SetSyringeSize(s.SyringeSize);
        dil.SetSyringeSpeedA(s.SyringeSpeedA);
        dil.SetSyringeSpeedD(s.SyringeSpeedD);
        dil.SetDiluentRack(s.DiluentRack);
        Sampler.SetSampleVolume(s.SampleVolume);
        Sampler.SetDiluentVolume(s.DiluentVolume);
        static const QStringList models{QStringLiteral("Aim1300"), QStringLiteral("Aim1310"), QStringLiteral("Aim1310B"),
                                        QStringLiteral("A400D170")};
        const int m = models.indexOf(s.DilutorModel);
        // The index in models is cast to the enum, so the list must keep the order of
        // TDilutorTypes. An unknown name gives -1 and falls back to dtAim1310.
        dil.SetDilutorType(m < 0 ? dtAim1310 : TDilutorTypes(m));
        Sampler.SetZPosition(QString::number(s.Zposition));
        dil.SetdilDelay(s.dilDelay);
        Sampler.SetExtraVolume(s.extraVol);
        Sampler.SetWashPumpInUse(s.WashPumpInUse);
        Sampler.SetTurnASpumpOff(s.TurnASpumpOff);
        if (s.UseDilutor && s.DilutorModel == QLatin1String("A400D170"))
            Sampler.SetAuxComNumber(s.AuxPort);
    }
}

void SamplerConnection::ApplyPort() {
    // Only the single-letter samplers can listen on the analyser's line.
    if (Setup.InstPort == Setup.SampPort && analyserPort && IsSingleLetter(Sampler.SamplerType())) {
        Sampler.SetSlaveComPort(analyserPort);
        Sampler.SetSlave(true);
    } else {
        // Also taken when the port numbers match but the sampler is not a single-letter one or no
        // analyserPort was given. Slave mode is cleared first, in case an earlier connection set
        // it.
        Sampler.SetSlave(false);
        Sampler.SetComNumber(quint16(Setup.SampPort));
    }
}

void SamplerConnection::LoadPositions() {
    const int t = Setup.SampType;
    const int racks = t == 7 ? 9 : 5;
    if (t >= 4 && Setup.RacksInUse) {
        // The whole list is parsed before the record, view or driver changes, so a bad entry
        // leaves all three as they were.
        const QList<int> codes = RackCodes(Setup.Racks, racks);
        int sum = 0;
        for (int c : codes)
            sum += c;
        // The codes are position counts per rack: "10,10,20,0,0" gives a MaxTrayPos of 40.
        Setup.MaxTrayPos = sum;
        if (racks == 9) {
            if (Tray) {
                Tray->SetRacks(codes[0], codes[1], codes[2], codes[3], codes[4], codes[5], codes[6], codes[7], codes[8]);
                Tray->DrawTray();
            }
        } else if (Tray) {
            Tray->SetRacks(codes[0], codes[1], codes[2], codes[3], codes[4]);
            Tray->DrawTray();
        }
        // Starts from the driver's present counts because a five-rack sampler replaces only the
        // first five; the other four must survive.
        std::array<int, 9> counts = Sampler.RackCounts();
        for (int i = 0; i < racks; ++i)
            counts[size_t(i)] = codes[i];
        Sampler.SetRackCounts(counts);
        return;
    }
    const QString file = TrayFilePath(Setup.TrayFile, t);
    if (Tray) {
        LoadTrayFile(file, Setup, *Tray, Sampler);
    } else {
        // Without a tray view (tests, service use) the positions still reach the driver.
        const std::vector<TXYZRec> recs = ReadTrayFile(file);
        // The text format depends on the driver's sampler type, so Configure must have run before.
        Sampler.SetASamplerPos(TrayPositionTexts(recs, Sampler.SamplerType()));
        Setup.MaxTrayPos = int(recs.size()) - 1;
    }
}

void SamplerConnection::Start() {
    switch (Setup.SampType) {
    case 3:
        // A sampler that does not wake is not sent home, and no error is raised here.
        if (Sampler.WakeUp())
            Sampler.GoHome();
        break;
    case 5:
    case 6:
    case 7:
        Sampler.Initialise();
        // The stored speed is clamped before the cast: 7 becomes 3 and -1 becomes 0.
        Sampler.SetProbeSpeed(TProbeSpeed(qBound(0, Setup.ProbeSpeed, 3)));
        break;
    default:
        Sampler.GoHome();
        break;
    }
}

TTavorineType ModelForCode(int code) {
    switch (code) {
    case 1: return mtAtomicAbsorption;
    case 2: return mtBrandolin;
    case 3: return mtCorvath;
    case 5: return mtKD;
    default: return mtOstrel;
    }
}

int GainModeTypeForCode(int code) {
    // Codes 1 to 5 map to 0 to 4. Others get 3, the same type as code 4, just as ModelForCode
    // gives both mtOstrel.
    return code >= 1 && code <= 5 ? code - 1 : 3;
}

InstrumentIdentity ConnectInstrument(int slot, TSetup setup, TTavorineInst& inst, TMethodPageState* page) {
    InstrumentIdentity id;
    try {
        inst.ApdComPort1->setComNumber(setup.InstPort);
        inst.SecondIDcheck = false;
        // No answer to the reset returns the default identity, NotResponding, with the page
        // untouched.
        if (!inst.ResetInstrument())
            return id;
        if (setup.InstType >= 0)
            inst.SetTavorineType(TTavorineType(setup.InstType));
        // This first answer is discarded; SecondIDcheck is raised before the call that counts.
        inst.WhoAreYou();
        inst.SecondIDcheck = true;
        if (page) {
            page->cbxMthMeasureMode.items = {QStringLiteral("Height"), QStringLiteral("Area")};
            page->cbxMthMeasureMode.itemIndex = 0;
        }
        id.code = inst.WhoAreYou();
        id.outcome = InstrumentIdentity::Identified;
        id.model = ModelForCode(id.code);
        id.gainModeType = GainModeTypeForCode(id.code);
        // An answer that names no model gets the Ostrel's lists and leaves the
        // Keldermont-only rows as they were.
        if (page)
            page->ApplyModelLayout(id.model, setup.MaxHeat, id.code < 1 || id.code > 5);
        inst.SetTavorineType(id.model);
        if (id.model == mtBrandolin)
            id.signalAxisMax = inst.TopSignal + 100;
        if (id.model == mtCorvath || id.model == mtOstrel)
            id.bubbleBoard = inst.BubbleBoardPresent();
    } catch (const SerialPortError& e) {
        QString msg = PortErrorMessage(e);
        // The original SerialPortError goes on to the caller, who must therefore be ready for both
        // exception types.
        if (msg == strcMessage51)
            throw; // not one of the analyser's connection messages
        emit inst.OnTVError(&inst, tvResetInstrument, false);
        throw ConnectionError(QStringLiteral("%1 %2: %3 - %4").arg(strctInstrument).arg(slot).arg(msg).arg(setup.InstPort));
    }
    return id;
}

} // namespace tav
