#pragma once
#include "records/LibraryRecords.h"
#include "records/MethodRecords.h"
#include "records/ResultRecords.h"
#include "records/SequenceRecords.h"

#include "platform/OwnFiles.h"

#include <QFile>
#include <QString>
#include <concepts>
#include <memory>
#include <stdexcept>
#include <vector>

// A file of fixed-size records. Positions are byte positions of the file; no
// operation knows of a header: callers read, skip or write header bytes themselves.
namespace tav {

// A record type with a fixed stored size and its own encoding.
template <class R>
concept StoredRecord = requires(R r, const R cr, char* b, const char* cb) {
    { R::Size } -> std::convertible_to<int>;
    r.read(cb);
    cr.write(b);
};

enum class FileMode {
    OpenRead,      // existing file, reading
    OpenReadWrite, // existing file, reading and writing
    Create         // created, or emptied when it exists; reading and writing
};

enum SeekOrigin : quint16 { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

class TRecordStream {
public:
    // Opening a missing or unreadable file raises a RecordError naming it.
    TRecordStream(const QString& fileName, FileMode mode);
    virtual ~TRecordStream();
    TRecordStream(const TRecordStream&) = delete;
    TRecordStream& operator=(const TRecordStream&) = delete;

    // Size of one record; 0 in the base class.
    virtual int RecSize() const { return 0; }

    // Whole records in the file (a header shorter than a record is not counted).
    qint32 NumRecs() const;
    // Position / RecSize + 1.
    qint32 CurRec() const;
    // Moves to RecSize * (v - 1); v <= 0 raises "Cannot go beyond beginning of file.".
    void SetCurRec(qint32 v);
    // Seeks RecNo * RecSize bytes from the origin; returns the new position
    // (-1, position unchanged, when it would lie before the start of the file).
    qint32 SeekRec(qint32 recNo, quint16 origin);

    // Reads RecSize bytes at the position; returns the count read (less at the end).
    qint32 ReadRec(char* buffer);
    qint32 WriteRec(const char* buffer);
    qint32 AppendRec(const char* buffer);

    // Typed forms; the record's size must be this stream's RecSize. A short read at
    // the end of the file changes only the bytes it read.
    template <StoredRecord R>
    qint32 ReadRec(R& rec) {
        checkSize(R::Size);
        char* buf = scratch(R::Size);
        const qint32 n = ReadRec(buf);
        if (n == R::Size) {
            rec.read(buf);
        } else if (n > 0) {
            std::vector<char> whole(static_cast<size_t>(R::Size));
            rec.write(whole.data());
            std::memcpy(whole.data(), buf, static_cast<size_t>(n));
            rec.read(whole.data());
        }
        return n;
    }
    template <StoredRecord R>
    qint32 WriteRec(const R& rec) {
        checkSize(R::Size);
        char* buf = scratch(R::Size);
        rec.write(buf);
        return WriteRec(buf);
    }
    template <StoredRecord R>
    qint32 AppendRec(const R& rec) {
        checkSize(R::Size);
        char* buf = scratch(R::Size);
        rec.write(buf);
        return AppendRec(buf);
    }

    void First();
    void Last();
    // At the last record raises "Cannot read beyond end of file".
    void NextRec();
    // At the first record raises "Cannot read beyond beginning of the  file.".
    void PreviousRec();

    // The plain file stream underneath.
    qint64 Position() const;
    void SetPosition(qint64 pos);
    qint64 Size() const;
    qint64 Read(char* data, qint64 count);
    QByteArray Read(qint64 count);
    qint64 Write(const char* data, qint64 count);
    qint64 Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }
    bool Flush();
    QString FileName() const;

private:
    void checkSize(int size) const;
    char* scratch(int size);
    qint64 recSize64() const;

    OwnFile file_;
    std::vector<char> buffer_;
};

// One stream class per record kind and version; each fixes the record size.
template <int RecordSize>
class TRecordStreamOf : public TRecordStream {
public:
    using TRecordStream::TRecordStream;
    int RecSize() const override { return RecordSize; }
};

#define TAV_RECORD_STREAM(Name, RecordSize)                        \
    class Name : public TRecordStreamOf<RecordSize> {              \
    public:                                                        \
        using TRecordStreamOf<RecordSize>::TRecordStreamOf;        \
    }

TAV_RECORD_STREAM(TRecordSeqStream_Ver1, TSequenceRec_Ver1::Size);
TAV_RECORD_STREAM(TRecordSeqStream_Ver2, TSequenceRec_Ver2::Size);
TAV_RECORD_STREAM(TRecordSeqStream, TSequenceRec::Size);
TAV_RECORD_STREAM(TRecordResStream_Ver0, TResPointRec_Ver0::Size);
TAV_RECORD_STREAM(TRecordResStream_Ver1, TResPointRec_Ver1::Size);
TAV_RECORD_STREAM(TRecordResStream_Ver2, TResPointRec_Ver2::Size);
TAV_RECORD_STREAM(TRecordResStream_Ver3, TResPointRec_Ver3::Size);
TAV_RECORD_STREAM(TRecordResStream_Ver4, TResPointRec_Ver4::Size);
TAV_RECORD_STREAM(TRecordResStream_Ver5, TResPointRec_Ver5::Size);
TAV_RECORD_STREAM(TRecordResStream_Ver6, TResPointRec_Ver6::Size); // also "Version7" files
TAV_RECORD_STREAM(TRecordResStream_Ver8, TResPointRec_Ver8::Size);
TAV_RECORD_STREAM(TRecordResStream, TResPointRec::Size);
TAV_RECORD_STREAM(TRecordMthCalStream_Ver0, TMethodCalRec_Ver0::Size);
TAV_RECORD_STREAM(TRecordMthCalStream_Ver1, TMethodCalRec_Ver1::Size);
TAV_RECORD_STREAM(TRecordMthCalStream_Ver2, TMethodCalRec_Ver2::Size);
TAV_RECORD_STREAM(TRecordMthCalStream_Ver3, TMethodCalRec_Ver3::Size);
TAV_RECORD_STREAM(TRecordMthCalStream_Ver4, TMethodCalRec_Ver4::Size);
TAV_RECORD_STREAM(TRecordMthCalStream_Ver5, TMethodCalRec_Ver5::Size);
TAV_RECORD_STREAM(TRecordMthCalStream, TMethodCalRec::Size);
TAV_RECORD_STREAM(TRecordMthLibStream, TMthLibRec::Size);
TAV_RECORD_STREAM(TRecordMthLibStream_Ver0, TMthLibRec_Ver0::Size); // the older 94-byte library
TAV_RECORD_STREAM(TRecordChkLibStream, TChkLibRec::Size);
TAV_RECORD_STREAM(TRecordCalLibStream, TCalLibRec::Size);
TAV_RECORD_STREAM(TRecordPosStream, TXYZRec::Size);

#undef TAV_RECORD_STREAM

// Header lengths of the current files.
constexpr int MarkerSize = 11;
constexpr int CreatorBlockSize = 21;
constexpr int ResultHeaderSize = MarkerSize + CreatorBlockSize; // 32

} // namespace tav
