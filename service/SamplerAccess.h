#pragma once
#include "instruments/sampler/ASampler.h"
#include "instruments/tray/AutoSampler.h"

#include <QStringList>

#include <array>
#include <vector>

// The one place where the autosampler test window reaches settings of the
// sampler driver and the tray view that are not operations of theirs
// (position texts, rack codes, dilutor choices, tray shape and positions).
// Everything else goes through their operations and events.
namespace tav::svc::samplerAccess {

void SetPositionTexts(TASampler& s, const QStringList& texts);
QStringList PositionTexts(const TASampler& s);
void SetRacksInUse(TASampler& s, bool on);
void SetRackCodes(TASampler& s, const std::array<int, 9>& racks);
void SetUseDilutor(TASampler& s, bool on);
void SetWashPumpInUse(TASampler& s, bool on);
void SetDilutorType(TASampler& s, TDilutorTypes t);
void SetPrimingPos(TASampler& s, const QString& v);
QString PrimingPos(const TASampler& s);
void SetDilutorRack(TASampler& s, const QString& rack, const QString& tray);
void SetDiluentRack(TASampler& s, const QString& v);

void SetTrayShape(TAutoSampler& v, const QString& shape);
void SetTrayPositions(TAutoSampler& v, const std::vector<TXYZRec>& pos);

} // namespace tav::svc::samplerAccess
