/*
 * Thin forwarding functions without state or checks of their own: sampler settings go to the
 * driver or to the dilutor it holds, and tray settings are written straight into fields of the
 * tray view.
 */
#include "service/SamplerAccess.h"

namespace tav::svc::samplerAccess {

void SetPositionTexts(TASampler& s, const QStringList& texts) { s.SetASamplerPos(texts); }
QStringList PositionTexts(const TASampler& s) { return s.ASamplerPos(); }
void SetRacksInUse(TASampler& s, bool on) { s.SetRacksInUse(on); }
void SetRackCodes(TASampler& s, const std::array<int, 9>& r) { s.SetRackCounts(r); }
void SetUseDilutor(TASampler& s, bool on) { s.Dilutor().SetUseDilutor(on); }
void SetWashPumpInUse(TASampler& s, bool on) { s.SetWashPumpInUse(on); }
void SetDilutorType(TASampler& s, TDilutorTypes t) { s.Dilutor().SetDilutorType(t); }
void SetPrimingPos(TASampler& s, const QString& v) { s.Dilutor().SetPrimingPos(v); }
QString PrimingPos(const TASampler& s) { return s.Dilutor().PrimingPos(); }
// One call sets both halves of the dilutor's place, rack first and then tray, so a caller cannot
// change one and forget the other.
void SetDilutorRack(TASampler& s, const QString& rack, const QString& tray) {
    s.Dilutor().SetDilutorRack(rack);
    s.Dilutor().SetDilutorTray(tray);
}
void SetDiluentRack(TASampler& s, const QString& v) { s.Dilutor().SetDiluentRack(v); }

void SetTrayShape(TAutoSampler& v, const QString& shape) { v.TrayShape = shape; }
void SetTrayPositions(TAutoSampler& v, const std::vector<TXYZRec>& pos) { v.Tray().PosRec = pos; }

} // namespace tav::svc::samplerAccess
