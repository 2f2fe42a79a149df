#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

// The one rule every replacement of a saved result file passes, in both programs:
// a start's or a close's making whole, the open's question about a work copy left
// beside its file, Save, Save As and the backup. A result file is replaced only by
// a copy of that same file that reads whole and holds at least the rows the
// program knows it stored in it, and at least the rows of what stands at the name
// (counted as an open counts them). Else what was saved stays and the copy is
// kept beside it, the user told what each holds.
namespace tav {

// What the plain bytes of a result file (or a work copy) hold, as an open counts it.
struct RowsAsOpened {
    enum class Kind {
        None,    // nothing an open makes rows of (no result file, an unknown version)
        Current, // this version
        Older,   // an older version, marked or the unmarked first one: as its conversion makes it
    } kind = Kind::None;
    qint64 rows = -1;   // -1: none an open makes
    bool whole = true;  // false: the stream broke off; rows counts those before the break and
                        // the whole rows of the blocks read after the last damage (to the stream's end)
    // A work copy's bytes after its last whole row (a row cut short); 0 when none.
    qint64 partBytes = 0;
    // The measurement times of the first rows (this version only; at most
    // kMarkedRows): a refit or an edit never changes them.
    QList<QByteArray> marks;
    // This version's creator block: every copy of a file carries its file's.
    QByteArray creator;
    // A damaged file whose head did not read: the measurement times of the first
    // rows read after the damage (at most kMarkedRows).
    QList<QByteArray> tailMarks;
    // Not whole: its bytes begin as a compressed stream does (a result file damaged,
    // not bytes that were never one).
    bool stream = false;
};

constexpr int kMarkedRows = 4;

// Counts the plain bytes written to it, in order (an expansion's sink).
class RowsAsOpenedCounter : public QIODevice {
public:
    RowsAsOpenedCounter();
    // whole: the bytes written are all there is. Else afterDamage: the plain bytes of
    // the blocks read after the damage up to the stream's end (-1: none known), and
    // goodBefore: the bytes written that whole blocks confirm (-1: all of them).
    RowsAsOpened Result(bool whole = true, qint64 afterDamage = -1, qint64 goodBefore = -1) const;
    qint64 total() const { return size_; }
    const QByteArray& head() const { return head_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

private:
    void decide();
    enum class Mode { Undecided, Plain, Oldest } mode_ = Mode::Undecided;
    QByteArray head_;
    qint64 size_ = 0;
    QList<QByteArray> marks_;
    QByteArray tail_;
    int tailCap_;
    // The unmarked first version: its records judged as they come.
    QByteArray pending_;
    qint64 plausible_ = 0;
    bool implausible_ = false;
};

// The rows of a saved result file as an open counts them (expanded here). Missing,
// or not a file of ours to open: rows -1, Kind::None. A damaged one counts the
// rows before the damage and those of the blocks after it (to the stream's end).
RowsAsOpened SavedResultRows(const QString& resultFile);
// The plain bytes of the blocks of the bzip2 file that follow its last block that
// does not expand, up to the stream's end; -1 when no block fails, or when the end
// is not there (the rows cannot be told apart then).
qint64 PlainAfterDamage(const QString& file, QByteArray* tailFront = nullptr, qint64 keep = 0,
                        qint64* goodBefore = nullptr);
// True when the bytes at the name are a file of this account's that does not read
// whole as a result file (damaged, or no result file): they are kept beside before
// anything replaces them.
bool SavedNeedsKeeping(const QString& resultFile, const RowsAsOpened& saved);
// The size of the whole rows of a work copy of `size` bytes read by fd: a row cut
// short at its end is left out (a result file and its backup hold whole rows only).
qint64 WholeRowsSize(int fd, qint64 size);
// The rows of a work copy read by its handle (only this version counts).
RowsAsOpened WorkCopyRows(int fd);

// Whose rows a copy holds, as far as what can be read of the saved file tells.
enum class CopyOf {
    ThisFile,    // nothing read says otherwise
    AnotherFile, // its creator, or the times its rows were measured, differ
    Unproven,    // the saved file is damaged and no row of it was read to compare with
};

// What is to be put in place of a saved result file.
struct Replacement {
    qint64 copyRows = -1;  // whole rows of the copy when it reads as this version's; else -1
    qint64 savedRows = -1; // rows of what stands at the name (RowsAsOpened::rows); -1: none, or not looked at
    qint64 knownRows = -1; // rows the program knows it stored in the copy; -1: none known
    CopyOf copyOf = CopyOf::ThisFile; // only a copy nothing shows to be another's (WhoseCopy)
};
// The rule itself.
bool MayReplaceSaved(const Replacement& r);

// Whether a copy is another file's than the saved one: both of this version and
// their creator blocks differ, or both hold rows and none of the first rows both
// hold (RowsAsOpened::marks) was measured at the same time. (A sample's row is
// written again as its replicates come in; its first replicate's is not.)
bool AnotherFilesRows(const RowsAsOpened& copy, const RowsAsOpened& saved);
// The same for the copy read by fd; beside a damaged file whose head did not read,
// a copy that holds none of the first rows read after the damage (their times) is
// taken for another file's too: nothing shows it is this file's.
bool AnotherFilesCopy(int fd, const RowsAsOpened& copy, const RowsAsOpened& saved);
// Whose rows the copy read by fd holds. Beside a compressed saved file that does not
// read whole and of which no row was read (neither before the damage nor after it),
// nothing can show the copy is this file's: Unproven, and it never takes the file's
// place. (Bytes that never were a compressed file are no result file to compare.)
CopyOf WhoseCopy(int fd, const RowsAsOpened& copy, const RowsAsOpened& saved);
// What a copy that is not this file's is, as the user is told it ("holds 14 rows of
// another result file (...)"); empty for CopyOf::ThisFile.
QString NotThisFilesText(CopyOf copyOf, qint64 rows);

// " and the first n bytes of a row cut short" (empty for 0).
QString PartRowText(qint64 partBytes);
// "no rows", "1 row", "n rows".
QString RowsText(qint64 rows);

} // namespace tav
