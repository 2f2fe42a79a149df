/*
 * Turns a tray position file into the records that the tray view draws and the position texts that
 * the sampler driver uses. The three LoadTrayFile overloads are nested: the one with a TASampler
 * calls the one with a TAutoSampler, which calls the one on a plain model, and each outer layer
 * adds its step once the inner one is done. They share the counting, reading and bounds helpers
 * with ReadTrayFile, so both ways in refuse the same records.
 */
#include "engine/TrayFiles.h"

#include "instruments/sampler/ASampler.h"
#include "instruments/tray/AutoSampler.h"
#include "instruments/tray/TrayModel.h"
#include "platform/Globals.h"
#include "platform/MathUtil.h"
#include "platform/Paths.h"
#include "records/RecordError.h"
#include "records/StreamRec.h"


namespace tav {

QString TrayFileExtension(int sampType) {
    switch (sampType) {
    case 1:
    case 2: return QStringLiteral(".raa");
    case 3: return QStringLiteral(".rla");
    case 4: return QStringLiteral(".cet");
    case 5:
    case 6:
    case 7: return QStringLiteral(".aim");
    default: return QString();
    }
}

QString TrayFilePath(const QString& trayFile, int sampType) {
    // the name comes from the settings: it must stay a plain name inside "TrayFiles"
    const QString folder = AppPath(QStringLiteral("\\TrayFiles"));
    // The name is checked before the extension is added. A refused name and an empty result of
    // ChildPath both end in the throw below.
    const QString path = IsPlainFileName(trayFile) ? ChildPath(folder, trayFile + TrayFileExtension(sampType)) : QString();
    if (path.isEmpty())
        throw RecordError(QStringLiteral("Invalid tray file name \"%1\".").arg(trayFile));
    return path;
}

qint64 TrayRecordCount(qint64 fileSize) {
    if (fileSize < TrayFileHeaderSize)
        return 0;
    // Integer division drops a partial record: 80 bytes leave 69 after the header, which gives 5
    // records and ignores the last 9 bytes.
    return (fileSize - TrayFileHeaderSize) / TXYZRec::Size;
}

namespace {

// No tray holds anywhere near this many positions; a larger file is not a tray file.
constexpr qint64 MaxTrayRecords = 100000;

qint64 countRecords(const TRecordPosStream& stream) {
    const qint64 n = TrayRecordCount(stream.Size());
    // The limit is tested before readRecords sizes its vector by n, so the file's length cannot
    // demand an arbitrary amount of memory. Exactly 100000 records still pass.
    if (n > MaxTrayRecords)
        throw RecordError(QStringLiteral("The tray file %1 holds too many positions.").arg(stream.FileName()));
    return n;
}

bool within(qint32 v, qint32 low, qint32 high) { return v >= low && v <= high; }

bool fitsTray(const TXYZRec& r, bool origin) {
    // Record 0 holds a drawing size, which cannot be negative, and a probe depth in Radius, which
    // gets the coordinate limit. An XCoord of -1 is refused here but accepted in a later record.
    if (origin)
        return within(r.XCoord, 0, MaxTrayDrawingSize) && within(r.YCoord, 0, MaxTrayDrawingSize) &&
               within(r.Radius, -MaxTrayCoordinate, MaxTrayCoordinate);
    return within(r.XCoord, -MaxTrayCoordinate, MaxTrayCoordinate) &&
           within(r.YCoord, -MaxTrayCoordinate, MaxTrayCoordinate) &&
           within(r.Radius, -MaxTrayPotRadius, MaxTrayPotRadius);
}

// Reads the header and n records (n >= 1) from the start of the stream.
std::vector<TXYZRec> readRecords(TRecordPosStream& stream, qint64 n) {
    // Moves past the header, whose content is not examined, so that the first ReadRec starts at
    // record 0.
    stream.Read(TrayFileHeaderSize);
    std::vector<TXYZRec> recs(static_cast<size_t>(n));
    for (size_t i = 0; i < recs.size(); ++i) {
        if (stream.ReadRec(recs[i]) != TXYZRec::Size)
            throw RecordError(QStringLiteral("Stream read error"));
        if (!fitsTray(recs[i], i == 0))
            throw RecordError(QStringLiteral("The tray file %1 holds a position no tray can have (record %2).")
                                  .arg(stream.FileName())
                                  .arg(i));
    }
    return recs;
}

} // namespace

std::vector<TXYZRec> ReadTrayFile(const QString& fileName) {
    TRecordPosStream stream(fileName, FileMode::OpenRead);
    const qint64 n = countRecords(stream);
    // Callers may therefore rely on at least one record and take size - 1 as the last position.
    if (n < 1)
        throw RecordError(QStringLiteral("Stream read error"));
    return readRecords(stream, n);
}

QStringList TrayPositionTexts(const std::vector<TXYZRec>& recs, TSamplerTypes type) {
    QStringList texts;
    if (recs.empty())
        return texts;
    texts.reserve(qsizetype(recs.size()));
    const QString depth = QString::number(recs[0].Radius);
    texts << depth;
    for (size_t i = 1; i < recs.size(); ++i) {
        const QString x = QString::number(recs[i].XCoord), y = QString::number(recs[i].YCoord);
        switch (type) {
        case st46110: texts << x; break;
        // The carousel position is scaled and rounded: XCoord 8 gives "10".
        case st46220: texts << QString::number(Rnd(recs[i].XCoord * 1.25)); break;
        case st46330: texts << x + QLatin1Char('/') + y; break;
        case stCetac: texts << x + QLatin1Char('-') + y + QLatin1Char('-') + depth; break;
        case st46440: texts << x + QLatin1Char(',') + y; break;
        // An empty text still takes its place, so that text i keeps belonging to record i.
        case st46450:
        case st46460: texts << QString(); break;
        }
    }
    return texts;
}

void LoadTrayFile(const QString& FileName, TSetup& Setup, TTrayModel& Tray, QStringList& ASamplerPos,
                  TSamplerTypes samplerType) {
    TRecordPosStream stream(FileName, FileMode::OpenRead); // a file that cannot be opened changes nothing
    const qint64 n = countRecords(stream);
    if (n < 1) {
        Setup.MaxTrayPos = -1;
        Tray.PosRec.clear();
        ASamplerPos.clear();
        throw RecordError(QStringLiteral("Stream read error"));
    }
    // Read into a local first: a short read or a record out of bounds throws before any of the
    // outputs is touched.
    std::vector<TXYZRec> recs = readRecords(stream, n);
    Setup.MaxTrayPos = int(n) - 1;
    // The texts must be built before the next statement moves the records away.
    ASamplerPos = TrayPositionTexts(recs, samplerType);
    Tray.PosRec = std::move(recs);
}

void LoadTrayFile(const QString& FileName, TSetup& Setup, TAutoSampler& AutoSampler, QStringList& ASamplerPos,
                  TSamplerTypes samplerType) {
    LoadTrayFile(FileName, Setup, AutoSampler.Tray(), ASamplerPos, samplerType);
    AutoSampler.DrawTray();
}

void LoadTrayFile(const QString& FileName, TSetup& Setup, TAutoSampler& AutoSampler, TASampler& ASampler) {
    // The driver's texts change as the plain form changes them, also when it throws.
    QStringList pos = ASampler.ASamplerPos();
    try {
        LoadTrayFile(FileName, Setup, AutoSampler, pos, ASampler.SamplerType());
    } catch (...) {
        // After a file too short for record 0 the list is empty here; after other read errors it
        // is still the driver's old list.
        ASampler.SetASamplerPos(pos);
        throw;
    }
    ASampler.SetASamplerPos(pos);
}

} // namespace tav
