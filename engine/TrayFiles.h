#pragma once
#include "records/LibraryRecords.h"
#include "records/Setup.h"
#include "records/TVTypesLib.h"

#include <QString>
#include <QStringList>
#include <vector>

// Tray position files: "TrayFiles\<name>.<ext>", an 11-byte header and then
// 12-byte TXYZRec records. Record 0 is the tray's origin with the probe depth
// in Radius; records 1.. are the sample positions in order.
namespace tav {

class TAutoSampler;
class TASampler;
struct TTrayModel;

inline constexpr int TrayFileHeaderSize = 11;

// Extension of the slot's tray file by its SampType (1..7); empty for none.
QString TrayFileExtension(int sampType);

// AppDir + "/TrayFiles/" + trayFile + extension. A name that would lead
// outside "TrayFiles" (separators, drive colons, "." or "..") raises a
// RecordError.
QString TrayFilePath(const QString& trayFile, int sampType);

// Whole records after the header: (size - 11) div 12; a truncated last record
// does not count.
qint64 TrayRecordCount(qint64 fileSize);

// What a tray can hold. A record outside these bounds is not a tray position
// (the tray view's arithmetic would overflow on it): the file is refused.
inline constexpr qint32 MaxTrayDrawingSize = 10000;  // record 0: XCoord, YCoord, 0 ..
inline constexpr qint32 MaxTrayCoordinate = 100000;  // positions: |XCoord|, |YCoord|; |probe depth|
inline constexpr qint32 MaxTrayPotRadius = 10000;    // positions: |Radius|

// Every whole record of the file. A missing or unreadable file raises the
// stream's RecordError; a file without record 0, or with a record outside
// the bounds above, raises a RecordError as well.
std::vector<TXYZRec> ReadTrayFile(const QString& fileName);

// The driver's position texts: entry 0 the probe depth, entries 1.. by model.
QStringList TrayPositionTexts(const std::vector<TXYZRec>& recs, TSamplerTypes type);

// Reads the file into the tray model and the driver's position texts and sets
// Setup.MaxTrayPos. Nothing changes when the file cannot be opened or holds a
// record outside the bounds; a file too short for record 0 leaves MaxTrayPos
// -1 and both lists empty, then raises.
void LoadTrayFile(const QString& FileName, TSetup& Setup, TTrayModel& Tray, QStringList& ASamplerPos,
                  TSamplerTypes samplerType);
// The same into the tray view's model, then draws the tray.
void LoadTrayFile(const QString& FileName, TSetup& Setup, TAutoSampler& AutoSampler, QStringList& ASamplerPos,
                  TSamplerTypes samplerType);
// The same with the driver's position list and model.
void LoadTrayFile(const QString& FileName, TSetup& Setup, TAutoSampler& AutoSampler, TASampler& ASampler);

} // namespace tav
