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

// Every whole record of the file. A missing or unreadable file raises the
// stream's RecordError; a file without record 0 raises "Stream read error".
std::vector<TXYZRec> ReadTrayFile(const QString& fileName);

// The driver's position texts: entry 0 the probe depth, entries 1.. by model.
QStringList TrayPositionTexts(const std::vector<TXYZRec>& recs, TSamplerTypes type);

// Reads the file into the tray view's PosRec and the driver's position texts,
// sets Setup.MaxTrayPos and draws the tray. Nothing changes when the file
// cannot be opened; a file too short for record 0 leaves MaxTrayPos -1 and
// both lists empty, then raises.
void LoadTrayFile(const QString& FileName, TSetup& Setup, TAutoSampler& AutoSampler, QStringList& ASamplerPos,
                  TSamplerTypes samplerType);
// The same with the driver's position list and model.
void LoadTrayFile(const QString& FileName, TSetup& Setup, TAutoSampler& AutoSampler, TASampler& ASampler);

} // namespace tav
