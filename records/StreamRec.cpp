/*
 * Moves through a file of equal-sized records by turning record numbers into byte positions and
 * back. The record size comes from the virtual RecSize, so one set of methods serves every derived
 * stream. The file position is the shared state: seeks, record reads and writes and the plain byte
 * calls all move it, and a record read or write starts wherever it stands. Headers are unknown
 * here, so record numbers count from byte 0 even when a file begins with a header.
 */
#include "records/StreamRec.h"

#include <cerrno>
#include <limits>

namespace tav {

namespace {

// Positions and counts are 32-bit values of the record interface.
qint32 checked32(qint64 v) {
    // Raises instead of letting a large position or count wrap to a wrong or negative 32-bit
    // value.
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        throw RecordError(QStringLiteral("Range check error"));
    return static_cast<qint32>(v);
}

} // namespace

TRecordStream::TRecordStream(const QString& fileName, FileMode mode) : file_(fileName) {
    QIODevice::OpenMode m;
    switch (mode) {
    case FileMode::OpenRead:
        m = QIODevice::ReadOnly;
        break;
    case FileMode::OpenReadWrite:
        m = QIODevice::ReadWrite;
        break;
    case FileMode::Create:
        m = QIODevice::ReadWrite | QIODevice::Truncate;
        break;
    }
    // Opening for reading or writing must not create a missing file.
    if (mode != FileMode::Create)
        m |= QIODevice::ExistingOnly;
    if (!OpenOwnRecordFile(file_, m)) {
        // A missing file gets its own plain message; other failures, and a failed creation, carry
        // the system's error text.
        if (mode != FileMode::Create && file_.openErrno() == ENOENT)
            throw RecordError(QStringLiteral("Cannot open file \"%1\". The file does not exist.").arg(fileName));
        const QString what = mode == FileMode::Create ? QStringLiteral("Cannot create file \"%1\". %2")
                                                       : QStringLiteral("Cannot open file \"%1\". %2");
        throw RecordError(what.arg(fileName, file_.errorString()));
    }
}

TRecordStream::~TRecordStream() = default;

qint64 TRecordStream::recSize64() const { return RecSize(); }

qint32 TRecordStream::NumRecs() const {
    if (RecSize() <= 0)
        return 0;
    // The division drops a partial record: with 88-byte records, 187 bytes (an 11-byte header and
    // two records) give 2.
    return checked32(file_.size() / recSize64());
}

qint32 TRecordStream::CurRec() const {
    if (RecSize() <= 0)
        return 1;
    // Numbers start at 1: with 88-byte records, position 176 is record 3.
    return checked32(file_.pos() / recSize64() + 1);
}

void TRecordStream::SetCurRec(qint32 v) {
    if (v <= 0)
        throw RecordError(QStringLiteral("Cannot go beyond beginning of file."));
    file_.seek(checked32(recSize64() * (static_cast<qint64>(v) - 1)));
}

qint32 TRecordStream::SeekRec(qint32 recNo, quint16 origin) {
    const qint64 offset = checked32(static_cast<qint64>(recNo) * recSize64());
    // The base stays 0 for soFromBeginning and for any origin value not tested below.
    qint64 base = 0;
    if (origin == soFromCurrent)
        base = file_.pos();
    else if (origin == soFromEnd)
        base = file_.size();
    const qint64 target = base + offset;
    if (target < 0)
        return -1;
    // A target past the 32-bit range raises before anything moves.
    const qint32 pos = checked32(target);
    file_.seek(target);
    return pos;
}

qint32 TRecordStream::ReadRec(char* buffer) {
    const qint64 n = file_.read(buffer, recSize64());
    // A failed read counts as 0 bytes, just like the end of the file.
    return n < 0 ? 0 : static_cast<qint32>(n);
}

qint32 TRecordStream::WriteRec(const char* buffer) {
    const qint64 n = file_.write(buffer, recSize64());
    return n < 0 ? 0 : static_cast<qint32>(n);
}

qint32 TRecordStream::AppendRec(const char* buffer) {
    // The end is the size in bytes, not a record boundary, so the first record lands directly
    // behind a header.
    file_.seek(file_.size());
    return WriteRec(buffer);
}

void TRecordStream::First() { file_.seek(0); }

// Goes one record size back from the end; in a file shorter than one record SeekRec returns -1 and
// the position stays.
void TRecordStream::Last() { SeekRec(-1, soFromEnd); }

void TRecordStream::NextRec() {
    const qint64 r = recSize64();
    // (pos + r) / r is the current record number: at position 88 of two 88-byte records it is 2,
    // the last, and the move raises. Testing r first avoids a division by zero with the base
    // class's size.
    if (r <= 0 || (file_.pos() + r) / r == NumRecs())
        throw RecordError(QStringLiteral("Cannot read beyond end of file"));
    file_.seek(file_.pos() + r);
}

void TRecordStream::PreviousRec() {
    const qint64 r = recSize64();
    if (file_.pos() - r < 0)
        throw RecordError(QStringLiteral("Cannot read beyond beginning of the  file."));
    file_.seek(file_.pos() - r);
}

qint64 TRecordStream::Position() const { return file_.pos(); }
void TRecordStream::SetPosition(qint64 pos) { file_.seek(pos); }
qint64 TRecordStream::Size() const { return file_.size(); }

qint64 TRecordStream::Read(char* data, qint64 count) {
    const qint64 n = file_.read(data, count);
    return n < 0 ? 0 : n;
}

QByteArray TRecordStream::Read(qint64 count) { return file_.read(count); }

qint64 TRecordStream::Write(const char* data, qint64 count) {
    const qint64 n = file_.write(data, count);
    return n < 0 ? 0 : n;
}

bool TRecordStream::Flush() { return file_.flush(); }

QString TRecordStream::FileName() const { return file_.fileName(); }

void TRecordStream::checkSize(int size) const {
    // A mismatch is a programming error, hence std::logic_error and not the RecordError used for
    // file problems.
    if (size != RecSize())
        throw std::logic_error("record type does not match the stream's record size");
}

char* TRecordStream::scratch(int size) {
    // The buffer grows but never shrinks, and the typed reads and writes share it, so its contents
    // last only until the next of them.
    if (buffer_.size() < static_cast<size_t>(size))
        buffer_.resize(static_cast<size_t>(size));
    return buffer_.data();
}

} // namespace tav
