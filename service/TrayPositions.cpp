/*
 * Reads the positions of an autosampler tray from a file and turns a record into the text its
 * sampler type expects. The size of the open stream fixes how many records are read; the header
 * and then the records are read in order from that one stream. A short read raises ETrayFileError,
 * so a caller gets the full count or an exception, not a partial list.
 */
#include "service/TrayPositions.h"

#include "records/StreamRec.h"

#include <QFileInfo>

#include <cmath>

namespace tav::svc {

// For example, 40 bytes give (40 - 11) / 12 = 2 records; the 5 bytes left over are ignored.
qint64 TrayRecords(qint64 fileSize) { return fileSize < kTrayHeaderSize ? 0 : (fileSize - kTrayHeaderSize) / TXYZRec::Size; }

std::vector<TXYZRec> ReadTrayPositions(const QString& fileName) {
    TRecordPosStream stream(fileName, FileMode::OpenRead);
    // The size of the file opened, not of whatever the name shows now.
    const qint64 size = stream.Size();
    const qint64 count = TrayRecords(size);
    if (count < 1)
        throw ETrayFileError(QStringLiteral("The tray file %1 holds no positions (%2 bytes; at least %3 are needed).")
                                 .arg(QFileInfo(fileName).fileName())
                                 .arg(size)
                                 .arg(kTrayHeaderSize + TXYZRec::Size));
    stream.SeekRec(0, soFromBeginning);
    char header[kTrayHeaderSize];
    std::vector<TXYZRec> out;
    out.reserve(size_t(count));
    // The header is raw bytes; records follow it. A record cut off at the end is not read.
    if (stream.Read(header, kTrayHeaderSize) != kTrayHeaderSize)
        throw ETrayFileError(QStringLiteral("The tray file %1 cannot be read.").arg(QFileInfo(fileName).fileName()));
    char buf[TXYZRec::Size];
    for (qint64 i = 0; i < count; ++i) {
        if (stream.ReadRec(buf) != TXYZRec::Size)
            throw ETrayFileError(QStringLiteral("The tray file %1 cannot be read.").arg(QFileInfo(fileName).fileName()));
        TXYZRec r;
        r.read(buf);
        out.push_back(r);
    }
    return out;
}

QString PositionText(const TXYZRec& r, TSamplerTypes type, const QString& depth) {
    switch (type) {
    case st46110: return QString::number(r.XCoord);
    // Under the default rounding mode a half goes to the even number: 2 * 1.25 = 2.5 gives 2, and
    // 6 * 1.25 = 7.5 gives 8.
    case st46220: return QString::number(qint64(std::nearbyint(r.XCoord * 1.25)));
    case st46330: return QString::number(r.XCoord) + u'/' + QString::number(r.YCoord);
    case st46440: return QString::number(r.XCoord) + u',' + QString::number(r.YCoord);
    case stCetac: return QString::number(r.XCoord) + u'-' + QString::number(r.YCoord) + u'-' + depth;
    default: return {};
    }
}

} // namespace tav::svc
