#pragma once
#include "records/LibraryRecords.h"
#include "records/TVTypesLib.h"

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

// Tray position files of the autosampler test window: an 11-byte header,
// then 12-byte TXYZRec records (record 0 the origin with the probe depth in
// Radius, records 1.. the positions). Read through the record stream of
// 12-byte records; only whole records count.
namespace tav::svc {

class ETrayFileError : public std::runtime_error {
public:
    explicit ETrayFileError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    QString text() const { return text_; }

private:
    QString text_;
};

constexpr int kTrayHeaderSize = 11;

// Whole records after the header: (size - 11) div 12, never below 0.
qint64 TrayRecords(qint64 fileSize);

// Every whole record. A file that cannot be opened raises the stream's error;
// one without a whole record 0 raises ETrayFileError naming the file.
std::vector<TXYZRec> ReadTrayPositions(const QString& fileName);

// The driver's position text of record i (i >= 1) by sampler type; depth is
// record 0's Z as text.
QString PositionText(const TXYZRec& r, TSamplerTypes type, const QString& depth);

} // namespace tav::svc
