/*
 * Works out what a saved result file and its work copy each hold, so that a copy never displaces
 * rows it lacks. BzExpand pours the saved file into a RowsAsOpenedCounter, which keeps the head,
 * the first rows' times and the last bytes as they pass; Result turns these into a RowsAsOpened,
 * and damagedRows adds what the blocks after a break give. WorkCopyRows fills the same struct from
 * the uncompressed copy through its handle. WhoseCopy then compares the two structs,
 * MayReplaceSaved weighs the counts, and CompareWorkCopy with KeptWorkCopyText reports the
 * outcome. The counter needs its bytes in stream order, and Result is read after the last write.
 */
#include "analysis/results/ResultGate.h"

#include "analysis/results/Bzip2Blocks.h"
#include "analysis/results/Bzip2File.h"
#include "analysis/results/LeftoverFiles.h"
#include "analysis/results/ResultPaths.h"
#include "platform/OwnFiles.h"
#include "platform/Paths.h"
#include "records/ResultRecords.h"
#include "records/StreamRec.h"
#include "records/VersionConvert.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tav {

namespace {

// A row's measurement time: what a refit or an edit never changes.
constexpr qint64 kRowSize = TResPointRec::Size;
// Plain-byte offset of the time field of a row, counted from 0 after the header. The counter,
// WorkCopyRows and the damaged-file code must agree on this layout, or the times they compare come
// from different fields.
constexpr qint64 markAt(int row) { return ResultHeaderSize + row * kRowSize + ResLayout<9>::rDate; }
constexpr int kMarkSize = 8;
constexpr int kHeadKept = ResultHeaderSize;

bool knownOlderMarker(const QByteArray& head) { return OlderResultRecordSize(head) > 0; }

} // namespace

// The device opens itself, so a new counter can be written to at once. Unbuffered matters: each
// write reaches writeData directly, and Result never misses bytes still waiting in a buffer.
RowsAsOpenedCounter::RowsAsOpenedCounter() : tailCap_(LargestOlderResultRecord()) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

// Settles once, as soon as the marker is complete, whether records must be judged one by one. A
// stream that ends before MarkerSize bytes stays Undecided, and none of its records are judged.
void RowsAsOpenedCounter::decide() {
    if (mode_ != Mode::Undecided || head_.size() < MarkerSize)
        return;
    const VersionCheck v = CheckVersionMarker(head_, ctResult);
    // Neither this version nor a known older marker: an open takes it for the
    // unmarked first version, whose records it judges one by one.
    mode_ = v.current || knownOlderMarker(head_) ? Mode::Plain : Mode::Oldest;
}

// Takes chunks of whatever size the expansion delivers, so a header, a time or a record may be
// split over several calls. Each part below therefore works from size_, the stream position of
// data[0], which moves on only after the times are cut out.
qint64 RowsAsOpenedCounter::writeData(const char* data, qint64 len) {
    const bool undecided = mode_ == Mode::Undecided;
    qint64 take = 0;
    if (head_.size() < kHeadKept) {
        take = std::min<qint64>(len, kHeadKept - head_.size());
        head_.append(data, qsizetype(take));
    }
    // The rows' times, as they pass.
    for (int k = 0; k < kMarkedRows; ++k) {
        // The overlap of this chunk with the 8 bytes of the row's time. If the time starts at 1000
        // and the chunk covers 996 to 1003, bytes 1000 to 1003 are appended now and a following
        // chunk from 1004 supplies the other four.
        const qint64 from = std::max<qint64>(markAt(k), size_), to = std::min<qint64>(markAt(k) + kMarkSize, size_ + len);
        if (from >= to)
            continue;
        while (marks_.size() <= k)
            marks_.append(QByteArray());
        marks_[k].append(data + (from - size_), qsizetype(to - from));
    }
    size_ += len;
    if (undecided) {
        // Still undecided, the head holds every byte so far.
        decide();
        // The chunk that settles the mode also has to hand over the bytes that came before it.
        // They are all in head_, along with the first `take` bytes of this chunk, so only the rest
        // of the chunk is added.
        if (mode_ == Mode::Oldest) {
            pending_ = head_;
            pending_.append(data + take, qsizetype(len - take));
        }
    } else if (mode_ == Mode::Oldest) {
        pending_.append(data, qsizetype(len));
    }
    if (mode_ == Mode::Oldest) {
        const int rec = OldestResultRecordSize();
        qsizetype at = 0;
        // Counting stops for good at the first record that does not read as one, even if later
        // ones would. With records of 100 bytes and 250 pending, two are judged and 50 bytes wait
        // for the next chunk.
        for (; pending_.size() - at >= rec; at += rec) {
            if (!implausible_ && OldestResultRecordPlausible(pending_.constData() + at))
                ++plausible_;
            else
                implausible_ = true;
        }
        pending_.remove(0, at);
    }
    // The last bytes, for an older version's last record (dropped when all zero).
    const qint64 t = std::min<qint64>(len, tailCap_);
    // Appending first and trimming the front afterwards keeps the last tailCap_ bytes across chunk
    // borders, enough for the largest older record whichever version it turns out to be.
    tail_.append(data + len - t, qsizetype(t));
    if (tail_.size() > tailCap_)
        tail_.remove(0, tail_.size() - tailCap_);
    return len;
}

// Tries the cases in a fixed order: head lost, this version, a known older marker, an unknown
// marker, then the unmarked first version. A case that finds nothing to count returns with
// Kind::None and rows at -1, which differs from a readable file of 0 rows.
RowsAsOpened RowsAsOpenedCounter::Result(bool whole, qint64 afterDamage, qint64 goodBefore) const {
    RowsAsOpened out;
    out.whole = whole;
    // Only what whole blocks confirm counts of a damaged file.
    const qint64 size_ = !whole && goodBefore >= 0 ? std::min(this->size_, goodBefore) : this->size_;
    // The blocks after a damage end where the stream ends, on a row's end: their
    // whole rows are counted from there. Nothing read before: taken for this version
    // (the only one the programs write).
    const qint64 after = !whole && afterDamage > 0 ? afterDamage / kRowSize : 0;
    if (!whole && after > 0 && size_ < MarkerSize) {
        out.kind = RowsAsOpened::Kind::Current;
        out.rows = after;
        return out;
    }
    if (head_.size() >= MarkerSize && CheckVersionMarker(head_, ctResult).current) {
        // The marker read but the header did not, so no row before the break can be placed. Only
        // rows found after the damage can still make this a file with rows.
        if (size_ < ResultHeaderSize) {
            if (after > 0) {
                out.kind = RowsAsOpened::Kind::Current;
                out.rows = after;
            }
            return out;
        }
        out.kind = RowsAsOpened::Kind::Current;
        // A row broken by the damage counts on neither side. Three whole rows before it and two
        // after it give 5.
        out.rows = ResultRowCount(size_) + after;
        out.creator = head_.mid(MarkerSize, CreatorBlockSize);
        // The second bound drops times that were gathered from a row cut short or from bytes not
        // confirmed.
        for (int k = 0; k < marks_.size() && k < ResultRowCount(size_); ++k)
            out.marks.append(marks_[k]);
        return out;
    }
    if (head_.size() >= MarkerSize && knownOlderMarker(head_)) {
        const int rec = OlderResultRecordSize(head_);
        // The size alone cannot tell whether an older file's last record is a real one, so
        // OlderResultRows is also told if that record is all zero. A tail shorter than one record
        // never counts as zero.
        const bool zeroLast =
            tail_.size() >= rec && std::all_of(tail_.cend() - rec, tail_.cend(), [](char c) { return c == 0; });
        out.kind = RowsAsOpened::Kind::Older;
        out.rows = OlderResultRows(head_, size_, zeroLast);
        return out;
    }
    // An unknown "Version..." marker is refused by the open; anything else is taken
    // for the unmarked first version, rows as far as they read as its rows.
    const VersionCheck v = CheckVersionMarker(head_, ctResult);
    if (v.fromVer.startsWith(QStringLiteral("Version")))
        return out;
    // An expansion that yields no bytes has 0 rows rather than none, so it is not taken for a
    // foreign file.
    if (size_ == 0) {
        out.kind = RowsAsOpened::Kind::Older;
        out.rows = 0;
        return out;
    }
    if (plausible_ > 0) {
        out.kind = RowsAsOpened::Kind::Older;
        out.rows = plausible_;
    }
    return out;
}

namespace {

// What a damaged file holds: the rows before the damage and those after it, and
// where its head did not read, the times of the last rows after it.
RowsAsOpened damagedRows(const RowsAsOpenedCounter& sink, const QString& file, bool stream) {
    QByteArray front;
    qint64 good = -1;
    // One row more than the marks need is kept: the bytes after the damage may begin inside a row,
    // and that remnant is shorter than a row, so four whole rows still fit behind it.
    const qint64 after = PlainAfterDamage(file, &front, (kMarkedRows + 1) * kRowSize, &good);
    RowsAsOpened out = sink.Result(false, after, good);
    out.stream = stream;
    // The rows after the damage end where the stream ends: the first whole one
    // starts where the rest divides into whole rows.
    if (out.marks.isEmpty() && out.kind == RowsAsOpened::Kind::Current && after > 0)
        for (qint64 at = after % kRowSize; at + kRowSize <= front.size() && out.tailMarks.size() < kMarkedRows;
             at += kRowSize)
            out.tailMarks.append(front.mid(qsizetype(at + ResLayout<9>::rDate), kMarkSize));
    return out;
}

} // namespace

// A file that cannot be opened gives the default struct, whose `whole` is true; such a result says
// nothing about damage, only that there are no rows to go by. When the expansion throws, the sink
// still holds what came through before, and damagedRows builds on it.
RowsAsOpened SavedResultRows(const QString& resultFile) {
    OwnFile in(resultFile);
    try {
        if (!in.open(QIODevice::ReadOnly))
            return {};
    } catch (const ForeignLinkError&) {
        return {};
    }
    RowsAsOpenedCounter sink;
    try {
        BzExpand(in, sink);
    } catch (...) {
        // Its head as the file just read has it, not as a second open might find it.
        return damagedRows(sink, resultFile, in.seek(0) && in.read(3) == "BZh");
    }
    return sink.Result(true);
}

qint64 PlainAfterDamage(const QString& file, QByteArray* tailFront, qint64 keep, qint64* goodBefore) {
    // Set before anything can fail, so that an early return leaves -1, which Result reads as no
    // limit on the bytes already written.
    if (goodBefore)
        *goodBefore = -1;
    OwnFile in(file);
    try {
        if (!in.open(QIODevice::ReadOnly))
            return -1;
    } catch (const ForeignLinkError&) {
        return -1;
    }
    // Only a damaged file comes here; one larger than a result file can be is not read.
    if (in.size() > (qint64(4) << 30))
        return -1;
    const QByteArray all = in.readAll();
    return BzPlainAfterDamage(reinterpret_cast<const std::uint8_t*>(all.constData()), all.size(), tailFront, keep,
                              goodBefore);
}

bool SavedNeedsKeeping(const QString& resultFile, const RowsAsOpened& saved) {
    struct stat st {};
    // Another account's file is never replaced by these programs: moved aside whole, or left.
    if (::lstat(QFile::encodeName(resultFile).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 ||
        st.st_uid != ::geteuid())
        return false;
    return !saved.whole || saved.kind == RowsAsOpened::Kind::None;
}

// Sizes up to the header, and files not of this version, come back unchanged, as their rows cannot
// be measured here. With rows of 100 bytes, a size of header plus 250 becomes header plus 200.
qint64 WholeRowsSize(int fd, qint64 size) {
    if (size <= ResultHeaderSize)
        return size;
    QByteArray head(MarkerSize, '\0');
    if (::pread(fd, head.data(), size_t(head.size()), 0) != MarkerSize || !CheckVersionMarker(head, ctResult).current)
        return size;
    return ResultHeaderSize + ResultRowCount(size) * kRowSize;
}

// Reads with pread, which leaves the handle's position alone; CompareWorkCopy relies on this when
// it later reads the same file from its start. Any failure before the version is known leaves rows
// at -1.
RowsAsOpened WorkCopyRows(int fd) {
    RowsAsOpened out;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return out;
    QByteArray head(ResultHeaderSize, '\0');
    if (::pread(fd, head.data(), size_t(head.size()), 0) != ResultHeaderSize)
        return out;
    if (!CheckVersionMarker(head, ctResult).current)
        return out;
    out.kind = RowsAsOpened::Kind::Current;
    out.rows = ResultRowCount(qint64(st.st_size));
    out.partBytes = qint64(st.st_size) - ResultHeaderSize - out.rows * kRowSize;
    out.creator = head.mid(MarkerSize, CreatorBlockSize);
    for (int k = 0; k < kMarkedRows && k < out.rows; ++k) {
        QByteArray mark(kMarkSize, '\0');
        // Stopping at the first failed read, instead of skipping it, keeps marks[k] the time of
        // row k, which the comparison by position needs.
        if (::pread(fd, mark.data(), kMarkSize, off_t(markAt(k))) != kMarkSize)
            break;
        out.marks.append(mark);
    }
    return out;
}

// An unknown count of -1 never blocks, since copyRows is at least 0 by then. A copy of 12 rows is
// refused where 14 stand; a copy of 14 passes with savedRows -1 and knownRows 14.
bool MayReplaceSaved(const Replacement& r) {
    if (r.copyRows < 0 || r.copyOf != CopyOf::ThisFile)
        return false;
    return r.copyRows >= r.savedRows && r.copyRows >= r.knownRows;
}

bool AnotherFilesRows(const RowsAsOpened& copyRows, const RowsAsOpened& savedRows) {
    // A damaged file whose header did not read has no creator to compare.
    if (copyRows.kind == RowsAsOpened::Kind::Current && savedRows.kind == RowsAsOpened::Kind::Current &&
        !copyRows.creator.isEmpty() && !savedRows.creator.isEmpty() && copyRows.creator != savedRows.creator)
        return true;
    const QList<QByteArray>& copy = copyRows.marks;
    const QList<QByteArray>& saved = savedRows.marks;
    const qsizetype both = std::min(copy.size(), saved.size());
    if (both == 0)
        return false;
    // Times are compared row by row at the same position, and a single match is enough to call the
    // copy this file's. With four times in the copy and two in the saved file, only the first two
    // are looked at.
    for (qsizetype k = 0; k < both; ++k)
        if (copy[k] == saved[k])
            return false;
    return true;
}

// Adds to AnotherFilesRows the case where only rows after the damage are known. Their row numbers
// are lost with the head, so the whole copy is searched for their times; a copy without rows
// matches none and gives true.
bool AnotherFilesCopy(int fd, const RowsAsOpened& copy, const RowsAsOpened& saved) {
    if (AnotherFilesRows(copy, saved))
        return true;
    if (saved.tailMarks.isEmpty() || !saved.marks.isEmpty() || copy.kind != RowsAsOpened::Kind::Current)
        return false;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return false;
    const qint64 rows = ResultRowCount(qint64(st.st_size));
    QByteArray mark(kMarkSize, '\0');
    // Goes backwards because the rows sought come from the stream's later part. The read is tested
    // first, so a failed one never compares the time left in the buffer by the row before.
    for (qint64 k = rows - 1; k >= 0; --k)
        if (::pread(fd, mark.data(), kMarkSize, off_t(ResultHeaderSize + k * kRowSize + ResLayout<9>::rDate)) ==
                kMarkSize &&
            saved.tailMarks.contains(mark))
            return false;
    return true;
}

// Evidence against the copy is looked for first. Unproven remains for a damaged compressed file
// that gave no time at all to compare; everything else counts as this file's.
CopyOf WhoseCopy(int fd, const RowsAsOpened& copy, const RowsAsOpened& saved) {
    if (AnotherFilesCopy(fd, copy, saved))
        return CopyOf::AnotherFile;
    // A file that reads whole has its creator and its rows to go by; a damaged one
    // only what was read of its rows.
    if (!saved.whole && saved.stream && saved.marks.isEmpty() && saved.tailMarks.isEmpty())
        return CopyOf::Unproven;
    return CopyOf::ThisFile;
}

QString NotThisFilesText(CopyOf copyOf, qint64 rows) {
    switch (copyOf) {
    case CopyOf::ThisFile:
        break;
    case CopyOf::AnotherFile:
        return QStringLiteral("holds %1 of another result file (its creator, or the times its first rows were "
                              "measured, differ)")
            .arg(RowsText(std::max<qint64>(rows, 0)));
    case CopyOf::Unproven:
        return QStringLiteral("holds %1, but no row of the damaged result file could be read to show they are "
                              "its own")
            .arg(RowsText(std::max<qint64>(rows, 0)));
    }
    return {};
}

QString PartRowText(qint64 partBytes) {
    return partBytes > 0 ? QStringLiteral(" and the first %1 bytes of a row cut short").arg(partBytes) : QString();
}

// Negative counts are not caught here, so callers clamp them or test for them first.
QString RowsText(qint64 rows) {
    return rows == 0 ? QStringLiteral("no rows") : rows == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(rows);
}

} // namespace tav

namespace tav {

namespace {

// Counts an expansion as an open does, and compares it with a file read alongside
// (until the first difference).
class ExpandedAgainst : public RowsAsOpenedCounter {
public:
    explicit ExpandedAgainst(QIODevice* reference) : reference_(reference) {}
    bool same() const { return same_; }

protected:
    // Reads the reference in step with the expansion, so both must start at byte 0. Once a chunk
    // differs the reference is read no further, but counting goes on, as the rows are needed
    // either way.
    qint64 writeData(const char* data, qint64 len) override {
        if (same_) {
            buf_.resize(size_t(len));
            same_ = reference_ && reference_->read(buf_.data(), len) == len &&
                    std::memcmp(buf_.data(), data, size_t(len)) == 0;
        }
        return RowsAsOpenedCounter::writeData(data, len);
    }

private:
    QIODevice* reference_;
    std::vector<char> buf_;
    bool same_ = true;
};

} // namespace

WorkCopyAgainstResult CompareWorkCopy(const QString& resultFile, const QString& workCopy) {
    WorkCopyAgainstResult out;
    OwnFile work(workCopy);
    try {
        if (!work.open(QIODevice::ReadOnly))
            return out;
    } catch (const ForeignLinkError&) {
        return out;
    }
    out.workBytes = work.size();
    const RowsAsOpened copy = WorkCopyRows(int(work.handle()));
    out.workRows = copy.rows;
    // Looked at before the open, so that a folder gets its own answer instead of passing for an
    // unreadable file.
    if (struct stat rs {}; ::lstat(QFile::encodeName(resultFile).constData(), &rs) == 0 && S_ISDIR(rs.st_mode)) {
        out.result = WorkCopyAgainstResult::Result::Folder;
        return out;
    }
    OwnFile in(resultFile);
    try {
        if (!in.open(QIODevice::ReadOnly)) {
            // A failed open means Unreadable only if something is there; otherwise the result
            // keeps its initial value.
            if (QFileInfo::exists(resultFile))
                out.result = WorkCopyAgainstResult::Result::Unreadable;
            return out;
        }
    } catch (const ForeignLinkError&) {
        out.result = WorkCopyAgainstResult::Result::Unreadable;
        return out;
    }
    ExpandedAgainst sink(&work);
    bool whole = true;
    try {
        BzExpand(in, sink);
    } catch (...) {
        whole = false;
    }
    const RowsAsOpened saved =
        whole ? sink.Result(true) : damagedRows(sink, resultFile, in.seek(0) && in.read(3) == "BZh");
    // A damaged file's rows that can be read count all the same: never fewer in
    // place of them.
    out.saved = saved;
    out.workPart = copy.partBytes;
    out.resultRows = saved.rows;
    out.resultBroken = !whole;
    // All three are needed: same() vouches only for the bytes the expansion produced. A work copy
    // with one row more than the saved file passes same(), and only atEnd() shows the surplus.
    out.resultHoldsIt = whole && sink.same() && work.atEnd();
    out.copyOf = WhoseCopy(int(work.handle()), copy, saved);
    // A damaged file is Unreadable even when rows of it were counted; resultRows keeps their
    // number, and KeptWorkCopyText picks its wording by it.
    if (!whole || saved.kind == RowsAsOpened::Kind::None)
        out.result = WorkCopyAgainstResult::Result::Unreadable;
    else if (saved.kind == RowsAsOpened::Kind::Current)
        out.result = WorkCopyAgainstResult::Result::Current;
    else
        out.result = WorkCopyAgainstResult::Result::Older;
    return out;
}

QString KeptWorkCopyText(const QString& resultFile, const QString& workCopy, const WorkCopyAgainstResult& cmp,
                         const QString& keptAs, const QString& why) {
    // The order of the tests matters: whose rows they are comes before how many, and the byte
    // count is consulted only when workRows is negative, that is, when the copy did not read as
    // this version.
    const QString work = cmp.copyOf != CopyOf::ThisFile && cmp.workRows >= 0
                             ? NotThisFilesText(cmp.copyOf, cmp.workRows)
                         : cmp.workRows == 0 ? QStringLiteral("holds no rows") + PartRowText(cmp.workPart)
                         : cmp.workRows > 0  ? QStringLiteral("holds only %1").arg(RowsText(cmp.workRows)) + PartRowText(cmp.workPart)
                         : cmp.workBytes < 0 ? QStringLiteral("cannot be read")
                         : cmp.workBytes == 0
                             ? QStringLiteral("is empty")
                             : QStringLiteral("is no result file (its %1 bytes do not begin as a result file does)")
                                   .arg(cmp.workBytes);
    using R = WorkCopyAgainstResult::Result;
    QString head;
    switch (cmp.result) {
    case R::Current:
        // The names go in through one arg call with several strings, which fills all places in a
        // single pass. Chained calls would also replace a "%2" that happens to be part of a file
        // name.
        head = QStringLiteral("The result file \"%1\" holds %2 as it was last saved; its work copy \"%3\" %4. The "
                              "result file is left as it was saved")
                   .arg(ShownName(resultFile), RowsText(cmp.resultRows), ShownName(workCopy), work);
        break;
    case R::Missing:
        head = QStringLiteral("There is no result file \"%1\"; its work copy \"%2\" %3. Nothing is put at the "
                              "result file's name")
                   .arg(ShownName(resultFile), ShownName(workCopy), work);
        break;
    case R::Older:
        head = QStringLiteral("The result file \"%1\" is of an older version%2; its work copy \"%3\" %4. The "
                              "result file is left as it is")
                   .arg(ShownName(resultFile),
                        cmp.resultRows >= 0 ? QStringLiteral(" and holds %1").arg(RowsText(cmp.resultRows)) : QString(),
                        ShownName(workCopy), work);
        break;
    case R::Folder:
        head = QStringLiteral("A folder stands at the result file's name \"%1\"; its work copy \"%2\" %3. Nothing is "
                              "put at the result file's name")
                   .arg(ShownName(resultFile), ShownName(workCopy), work);
        break;
    case R::Unreadable:
        head = cmp.resultRows > 0
                   ? QStringLiteral("The result file \"%1\" is damaged: %2 of it can still be read; its work copy "
                                    "\"%3\" %4. The result file is left as it is")
                         .arg(ShownName(resultFile), RowsText(cmp.resultRows), ShownName(workCopy), work)
                   : QStringLiteral("The result file \"%1\" holds no readable rows (it is damaged or no result file); "
                                    "its work copy \"%2\" %3. The result file is left as it is")
                         .arg(ShownName(resultFile), ShownName(workCopy), work);
        break;
    }
    // arg applies to the added literal alone, so percent signs in the finished head stay as they
    // are. `why` is used only when keptAs is empty, which stands for a failed move.
    if (!keptAs.isEmpty())
        return head + QStringLiteral("; the work copy is kept unchanged as \"%1\".").arg(ShownName(keptAs));
    return head + QStringLiteral(", and so is the work copy: it could not be moved aside (%1).").arg(why);
}

} // namespace tav
