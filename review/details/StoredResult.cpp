/*
 * Fetches one fixed-size record from the work copy of a result file by working out its offset,
 * with each failure raised as a RecordError.
 */
#include "review/details/StoredResult.h"

#include "analysis/results/ResultPaths.h"
#include "records/RecordError.h"
#include "platform/OwnFiles.h"
#include "records/StreamRec.h"

#include <QFile>
#include <vector>

namespace tav {

void ReadStoredResult(const QString& resultFile, int id, TResPointRec& rec) {
    const QString work = WorkCopyName(resultFile);
    OwnFile f(work);
    if (!OpenOwnRecordFile(f, QIODevice::ReadOnly))
        throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(work, f.errorString()));
    // Whole records only: an incomplete last one is not counted, and a file shorter than its
    // header has none.
    const qint64 records = f.size() < ResultHeaderSize ? 0 : (f.size() - ResultHeaderSize) / TResPointRec::Size;
    if (id < 1 || id > records)
        throw RecordError(QStringLiteral("Cannot read beyond end of file"));
    if (!f.seek(ResultHeaderSize + qint64(id - 1) * TResPointRec::Size))
        throw RecordError(QStringLiteral("Cannot read beyond end of file"));
    // Read into a buffer first, so a short read leaves rec unchanged.
    std::vector<char> buf(TResPointRec::Size);
    if (f.read(buf.data(), TResPointRec::Size) != TResPointRec::Size)
        throw RecordError(QStringLiteral("Cannot read beyond end of file"));
    rec.read(buf.data());
}

} // namespace tav
