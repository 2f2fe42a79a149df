#pragma once
#include "records/TVTypesLib.h"
#include "service/TavorineInstCtrlPan.h"

#include <QString>
#include <QStringList>

#include <functional>

// What the service program can drive: the instrument list of the "Select
// Instrument" dialog (its indexes matter: 0 to 4 are the analyser panel's
// types and the results of the analyser's identification), the child window
// each entry gets, the analyser's caption and layout after identification,
// and the autosampler set-up per model.
namespace tav::svc {

QStringList InstrumentList();
QString InstrumentName(int index);

enum class ChildKind { Analyser, Ravelock, Keldermont, Online, Pump37650, Dilutor, Autosampler };

ChildKind ChildKindOf(const QString& entry);
// Entries whose module answers the firmware probe.
bool ProbesFirmware(const QString& entry);

// The analyser panel's type and caption entry, from the chosen entry and the
// identification result W (0: nothing answered).
struct AnalyserChoice {
    TInstrumentType type = Mostrel;
    int captionEntry = 1;
    bool identified = true;
};
AnalyserChoice ChooseAnalyser(int selectedIndex, const QString& entry, int W);
// "Tavorine Ostrel On ---> COM1 - Firmware: 70"; an unidentified analyser
// keeps the chosen entry and says so.
QString AnalyserCaption(const AnalyserChoice& c, const QString& entry, const QString& com, const QString& fw);

// Autosampler set-up by entry.
struct SamplerChoice {
    TSamplerTypes type = st46110;
    int trayCode = 46220;
    QString caption; // before " On ---> COMn"
};
bool SamplerChoiceOf(const QString& entry, SamplerChoice& out);

// Ports "COM1" to "COM50" that are present, found without opening them (an
// open would toggle the lines of an attached device). A port in use by
// another program is still present.
bool IsComPortAvailable(int n);
QStringList AvailablePorts();
// Tests replace the presence check; an empty function restores it.
void SetPortPresenceCheck(std::function<bool(int)> check);

// "COM7" -> 7; 0 for anything else.
int ComNumberOf(const QString& port);

} // namespace tav::svc
