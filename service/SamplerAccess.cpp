#include "service/SamplerAccess.h"

namespace tav::svc::samplerAccess {

void SetPositionTexts(TASampler& s, const QStringList& texts) { s.ASamplerPos = texts; }
QStringList PositionTexts(const TASampler& s) { return s.ASamplerPos; }
void SetRacksInUse(TASampler& s, bool on) { s.racksInUse = on; }
void SetRackCodes(TASampler& s, const std::array<int, 9>& r) {
    s.rack0 = r[0];
    s.rack1 = r[1];
    s.rack2 = r[2];
    s.rack3 = r[3];
    s.rack4 = r[4];
    s.rack5 = r[5];
    s.rack6 = r[6];
    s.rack7 = r[7];
    s.rack8 = r[8];
}
void SetUseDilutor(TASampler& s, bool on) { s.UseDilutor = on; }
void SetWashPumpInUse(TASampler& s, bool on) { s.washPumpInUse = on; }
void SetDilutorType(TASampler& s, TDilutorTypes t) { s.DilutorType = t; }
void SetPrimingPos(TASampler& s, const QString& v) { s.PrimingPos = v; }
QString PrimingPos(const TASampler& s) { return s.PrimingPos; }
void SetDilutorRack(TASampler& s, const QString& rack, const QString& tray) {
    s.DilutorRack = rack;
    s.DilutorTray = tray;
}
void SetDiluentRack(TASampler& s, const QString& v) { s.DiluentRack = v; }
void SetRunning(TASampler& s, bool on) { s.Running = on; }
int& NextEmptyPot(TASampler& s) { return s._nextEmptyPot; }

void SetTrayShape(TAutoSampler& v, const QString& shape) { v.TrayShape = shape; }
void SetTrayPositions(TAutoSampler& v, const std::vector<TXYZRec>& pos) { v.Tray().PosRec = pos; }

} // namespace tav::svc::samplerAccess
