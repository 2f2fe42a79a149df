#pragma once
#include <QString>

namespace tav {

// Configuration of one analyser slot, filled from the settings file and the setup
// dialog; held in memory only, never stored as a record.
struct TSetup {
    int Number = 1;               // slot 1 or 2
    QString TrayFile = QStringLiteral("None");
    int InstType = -1;            // TTavorineType ordinal; -1 no analyser in this slot
    int SampType = 0;             // 0 none, else TSamplerTypes ordinal + 1
    int InstPort = 0;
    int SampPort = 0;
    int AuxPort = 0;              // the dilutor's auxiliary link
    bool SamplerSearch = false;   // connect the sampler at the next start-up step
    bool InstrumentSearch = false;
    int MaxTrayPos = 0;
    bool Sensor = false;
    bool RacksInUse = false;
    QString Racks;                // comma-separated
    bool UseDilutor = false;      // only with SampType 4..7
    QString PrimingPos;
    QString DilutorRack;
    QString DilutorTray;
    QString SyringeSize;
    QString SyringeSpeedA;
    QString SyringeSpeedD;
    QString DiluentRack;
    QString DilutorModel;
    int DiluentVolume = 0;
    float SampleVolume = 0;
    int Zposition = 0;            // probe depth
    int ProbeSpeed = 0;           // kept, not used
    int MaxHeat = 0;
    int dilDelay = 0;
    int extraVol = 0;
    bool WashPumpInUse = false;
    bool TurnASpumpOff = false;
    int LeftAxiMaxOption = 0;     // 0 automatic, 1 top standard's peak, 2 LeftAxiMaxValue
    int LeftAxiMaxValue = 0;
};

} // namespace tav
