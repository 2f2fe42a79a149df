/*
 * Keeps method files, each a version header followed by entries of fixed size, and the library
 * file that lists them. Loading reads the file whole, converts an older layout and hands one entry
 * to the page's slot; saving goes from page to record to bytes to disk, and then enters the file
 * in the library. A library record holds its path in a field of limited length, so a path that
 * does not fit is matched as that field reads it, and then by the title, model and date of the
 * entries. UpdateMthLibrary brings an older library to the current layout, which the other library
 * methods take for granted. Failures are raised as exceptions.
 */
#include "analysis/method/MethodFiles.h"

#include "analysis/calibration/Calibration.h"
#include "analysis/calibration/CalibrationFit.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/ResultRows.h"
#include "platform/OwnLocks.h"
#include "platform/OwnFiles.h"
#include "platform/Dialogs.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/Paths.h"
#include "platform/Texts.h"
#include "platform/Win1252.h"
#include "records/VersionConvert.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <QFileInfo>

namespace tav {

// ---------------------------------------------------------------- file helpers

void WriteFileReplacing(const QString& fileName, const QByteArray& bytes) {
    // The new content takes the old file's place at commit(). With the direct write fallback off,
    // a folder that does not allow this makes the save fail instead of writing over the old file
    // in place, where an interrupted write would leave it half written.
    OwnSaveFile f(fileName);
    f.setDirectWriteFallback(false);
    if (!OpenOwnRecordFile(f, QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw RecordError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, f.errorString()));
}

QByteArray ReadWholeFile(const QString& fileName) {
    OwnFile f(fileName);
    if (!OpenOwnRecordFile(f, QIODevice::ReadOnly)) {
        // A missing file gets its own text; other failures to open show the system's reason.
        if (f.openErrno() == ENOENT)
            throw RecordError(QStringLiteral("Cannot open file \"%1\". The file does not exist.").arg(fileName));
        throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
    }
    // A file of a shared folder may be anything: one larger than any such file is
    // refused by its size, and one that grows while read by what was read.
    if (f.size() > kMaxRecordFileBytes)
        throw RecordError(TooLargeText(fileName, f.size(), kMaxRecordFileBytes, QStringLiteral("record file")));
    // One byte more than the limit is asked for, so a file that grew after its size was checked
    // shows up as too large instead of being cut at the limit unnoticed.
    const QByteArray bytes = f.read(kMaxRecordFileBytes + 1);
    if (bytes.size() > kMaxRecordFileBytes)
        throw RecordError(TooLargeText(fileName, bytes.size(), kMaxRecordFileBytes, QStringLiteral("record file")));
    return bytes;
}

namespace {

QString instrumentLine(int inst) {
    return strctInstrument + QLatin1Char(' ') + QString::number(inst) + QLatin1Char('\n');
}

// The whole entries in a file of this size. The division drops a torn entry at the end: a header
// and two and a half entries give 2. A file shorter than its header gives 0, not a negative count.
int entriesIn(qint64 size) {
    return size < TMethodFiles::HeaderSize ? 0
                                           : static_cast<int>((size - TMethodFiles::HeaderSize) / TMethodFiles::EntrySize);
}

// Entries count from 1, as in the history list: entry 1 starts right after the header.
// entryOffset(n + 1) is therefore the end of n whole entries, which SaveMethodFile uses to cut and
// to append.
qint64 entryOffset(int k) { return TMethodFiles::HeaderSize + qint64(TMethodFiles::EntrySize) * (k - 1); }

// A method file as it is on disk, converted to the current layout when it is not.
QByteArray readCurrentFile(const QString& fileName) {
    // The conversion works on the file itself and asks nothing, so it has to come before the read.
    // LoadMethodFile does not use this helper, because it asks before it converts a file outside
    // the data folder.
    ConvertToCurrentVersion(fileName, ctMethod);
    return ReadWholeFile(fileName);
}

// k is not checked here: callers keep it within 1 .. entriesIn(bytes.size()), or the read would go
// past the buffer.
TMethodCalRec entryOf(const QByteArray& bytes, int k) {
    TMethodCalRec rec;
    rec.read(bytes.constData() + entryOffset(k));
    return rec;
}

// Only the last extension goes: "a.b.mef" gives "a.b". A name whose one dot stands first, such as
// ".mef", is kept whole, so the result does not become empty.
QString baseName(const QString& fileName) {
    const QString name = PathFileName(fileName);
    const int dot = static_cast<int>(name.lastIndexOf(QLatin1Char('.')));
    return dot > 0 ? name.left(dot) : name;
}

// Separators, "." and ".." parts and letter case do not count. The comparison is of text alone and
// the disk is not asked, so two routes to one file through a link compare as different.
bool samePath(const QString& a, const QString& b) {
    return QDir::cleanPath(SlashPath(a)).compare(QDir::cleanPath(SlashPath(b)), Qt::CaseInsensitive) == 0;
}

// The library record of a method file, from its newest entry.
TMthLibRec libraryRecordOf(const QString& fileName) {
    // Throws when the file cannot be read or holds no entry, and may convert an older file on the
    // way. The callers that walk a whole folder catch this for each file.
    const TMethodCalRec rec = TMethodFiles::ReadNewestEntry(fileName);
    TMthLibRec r;
    r.FileName = fileName;
    r.Description = rec.mMethod.MthTitle.str();
    r.Instrument = rec.mMethod.MthType;
    r.DateTime = rec.mMethod.MthLastModified;
    return r;
}

} // namespace

// Puts path through the same field as the stored one, so both sides are cut and changed alike
// before they are compared. Several files can answer to one stored path when they differ only past
// the cut or in letters the field cannot hold.
bool TMethodFiles::EntryNames(const QString& stored, const QString& path) {
    TMthLibRec r;
    r.FileName = path;
    return samePath(stored, r.FileName.str());
}

bool TMethodFiles::FitsLibraryField(const QString& path) {
    const QString local = SlashPath(path);
    TMthLibRec r;
    r.FileName = local;
    // Measured as the field holds it (Windows-1252); a letter it cannot hold reads
    // back as "?", so the text read back differs. A field filled to the last byte
    // may be a longer path cut.
    return toWin1252(local).size() < decltype(r.FileName)::Capacity && r.FileName.str() == local;
}

namespace {

// Whether one of the file's entries is the one a library record was made from:
// its title, model and date (a save and a scan store the entry's own).
bool addedUnder(const TMthLibRec& entry, const QString& path) {
    // A file that cannot be read, or is still in an older layout, counts as no match. It is not
    // converted here, so a mere lookup does not rewrite files.
    QByteArray bytes;
    try {
        bytes = ReadWholeFile(path);
    } catch (const std::exception&) {
        return false;
    }
    if (!bytes.startsWith(CurrentVersionMarker(ctMethod)))
        return false;
    const QString title = entry.Description.str();
    // Older entries are tried too: right after an entry was appended, the library still holds the
    // title and date of the one saved before it.
    for (int k = entriesIn(bytes.size()); k >= 1; --k) {
        const TMethodCalRec rec = entryOf(bytes, k);
        const QString t = rec.mMethod.MthTitle.str();
        // The library's description may be longer than the title field, as a save passes it the
        // page's text. A title "Copper" matches the description "Copper", but matches "Copper in
        // water" only if it fills its field and so may have been cut.
        if (rec.mMethod.MthType == entry.Instrument && rec.mMethod.MthLastModified == entry.DateTime &&
            title.left(t.size()) == t && (t.size() == title.size() || t.size() == decltype(rec.mMethod.MthTitle)::Capacity))
            return true;
    }
    return false;
}

// The method files of "Methods" a stored (cut) path reads as.
QStringList answeringTo(const QString& stored) {
    // Files come in name order, compared by path alone. Whether one was really added under the
    // entry is for addedUnder to tell.
    QStringList out;
    const QString folder = TMethodFiles::MethodsFolder();
    for (const QString& file : QDir(folder).entryList({QStringLiteral("*.mef")}, QDir::Files, QDir::Name)) {
        const QString path = folder + QLatin1Char('/') + file;
        if (TMethodFiles::EntryNames(stored, path))
            out << path;
    }
    return out;
}

// The path as the library would give it back: cut to the field, with letters it cannot hold
// replaced.
QString fieldText(const QString& path) {
    TMthLibRec r;
    r.FileName = SlashPath(path);
    return r.FileName.str();
}

// Why the library's field cannot hold path apart from other, and what to do.
QString cannotTellApart(const QString& path, const QString& other) {
    const QString methods = TMethodFiles::MethodsFolder();
    const qsizetype folderBytes = toWin1252(methods).size() + 1;
    // The length half of the test in FitsLibraryField. A path that is both too long and written in
    // other letters is reported as too deep.
    const bool tooDeep = toWin1252(SlashPath(path)).size() >= decltype(TMthLibRec::FileName)::Capacity;
    const QString why =
        tooDeep ? QStringLiteral("The data folder is too deep for the method library: an entry holds the first %1 "
                                 "bytes of a method file's path, and the path of the folder \"%2\" takes %3 of them.")
                      .arg(QString::number(decltype(TMthLibRec::FileName)::Capacity - 1),
                           ShownName(QDir::toNativeSeparators(methods)), QString::number(folderBytes))
                : QStringLiteral("The method library holds a path in the letters of Windows-1252 only, and these "
                                 "names hold others.");
    const QString todo =
        tooDeep ? QStringLiteral("Keep the data folder at a shorter path (a method file's whole path fits in %1 "
                                 "bytes), or give the methods names that differ in their first letters.")
                      .arg(QString::number(decltype(TMthLibRec::FileName)::Capacity - 1))
                : QStringLiteral("Give the method a name of letters the library can hold.");
    return QStringLiteral("\"%1\" cannot have an entry of its own in the method library: its entry would read "
                          "\"%2\", as one for \"%3\" does. %4 %5")
        .arg(ShownName(QDir::toNativeSeparators(path)), ShownName(QDir::toNativeSeparators(fieldText(path))),
             ShownName(QDir::toNativeSeparators(other)), why, todo);
}

} // namespace

// Gives the method file a library record stands for. A path held whole is returned as it is,
// without a look at the disk. For others, exactly one file must prove to be added under the entry;
// with none or several the result is empty and why, when given, receives the text for the user.
QString TMethodFiles::LibraryEntryFile(const TMthLibRec& entry, QString* why) {
    const QString stored = entry.FileName.str();
    const QString local = SlashPath(stored);
    // Whole as stored: a path shorter than the field that reads back as written. A
    // "?" in it is a letter of the name, or one the field could not hold: the file
    // of that very name counts only when it was added under this entry.
    const bool fits = FitsLibraryField(local);
    if (fits && !local.contains(QLatin1Char('?')))
        return local;
    QStringList added;
    QStringList candidates = answeringTo(stored);
    // A path with a real "?" in it may lie outside "Methods", where answeringTo does not look. The
    // contains() test keeps one file from entering the list twice, which would count as two
    // matches and be refused.
    if (fits && QFileInfo(local).isFile() && !candidates.contains(local))
        candidates.prepend(local);
    for (const QString& path : candidates)
        if (addedUnder(entry, path))
            added << path;
    if (added.size() == 1)
        return added.first();
    if (why) {
        const QString shownStored = ShownName(QDir::toNativeSeparators(local));
        if (added.size() > 1)
            *why = QStringLiteral("The method library names \"%1\", a path cut short or changed where the library "
                                  "could not hold it, and %2 method files of the folder \"%3\" answer to it. Neither "
                                  "is opened. Refresh the list.")
                       .arg(shownStored, QString::number(added.size()),
                            ShownName(QDir::toNativeSeparators(MethodsFolder())));
        else
            *why = QStringLiteral("The method library names \"%1\", a path cut short or changed where the library "
                                  "could not hold it, and the method file added under it is no longer in the folder "
                                  "\"%2\"%3. No other file is opened in its place. Refresh the list, or add the "
                                  "method file again.")
                       .arg(shownStored, ShownName(QDir::toNativeSeparators(MethodsFolder())),
                            candidates.isEmpty() ? QString()
                                                 : QStringLiteral(" (\"%1\" reads the same there, but holds another "
                                                                  "method)")
                                                       .arg(ShownName(QDir::toNativeSeparators(candidates.first()))));
    }
    return QString();
}

// Returns an empty text when the file can have a library entry, else the reason for the user. A
// path that fits its field is settled without reading the library. The others must lie in
// "Methods", since LibraryEntryFile searches that folder for cut paths, and must not read like the
// entry of another file still there.
QString TMethodFiles::LibraryEntryProblem(const QString& fileName) {
    if (FitsLibraryField(fileName))
        return QString();
    const QString local = SlashPath(fileName);
    const QString methods = MethodsFolder();
    const auto canonical = [](const QString& folder) {
        // canonicalFilePath() is empty for a folder that does not exist; the cleaned path then
        // stands in, so two missing folders do not compare as equal.
        const QString c = QFileInfo(folder).canonicalFilePath();
        return c.isEmpty() ? QDir::cleanPath(folder) : c;
    };
    if (canonical(FileFolder(local)) != canonical(methods))
        return QStringLiteral("\"%1\" cannot have an entry in the method library: the library holds the first %2 "
                              "bytes of a path, in the letters of Windows-1252, and an entry cut short names a "
                              "method file of the folder \"%3\" only. Keep the method file in that folder, or at a "
                              "path the library holds whole.")
            .arg(ShownName(QDir::toNativeSeparators(local)),
                 QString::number(decltype(TMthLibRec::FileName)::Capacity - 1),
                 ShownName(QDir::toNativeSeparators(methods)));
    // The entry its name reads as belongs to another file while that file is there
    // and was added under it; one of its own, or of a file gone, it takes over.
    const QString self = QFileInfo(local).canonicalFilePath();
    const QString stored = fieldText(local);
    const QStringList others = answeringTo(stored);
    for (const TMthLibRec& entry : ReadLibrary()) {
        // Deleted entries (-1) hold no claim on a path.
        if (entry.Instrument == -1 || entry.FileName.str().compare(stored, Qt::CaseInsensitive) != 0)
            continue;
        // The entry was made from this very file, so replacing it takes nothing from another one.
        // self is empty while the file does not exist yet.
        if (!self.isEmpty() && addedUnder(entry, local))
            continue;
        // Canonical paths are compared so that the same file under another spelling is not taken
        // for a rival. An entry whose file is gone, or no longer holds the method it was added
        // with, does not stand in the way.
        for (const QString& other : others)
            if (QFileInfo(other).canonicalFilePath() != self && addedUnder(entry, other))
                return cannotTellApart(local, other);
    }
    return QString();
}

QString TMethodFiles::MethodsFolder() { return AppPath(QStringLiteral("\\Methods")); }
QString TMethodFiles::LibraryPath() { return AppPath(QStringLiteral("\\Methods\\Method.lib")); }

// Judged by the size alone: neither the header nor the version is looked at, and a missing file
// gives 0.
int TMethodFiles::EntryCount(const QString& fileName) { return entriesIn(QFileInfo(fileName).size()); }

// Reads without converting, so the file must already be in the current layout. k counts from 1,
// and a value outside the file's entries throws.
TMethodCalRec TMethodFiles::ReadEntry(const QString& fileName, int k) {
    const QByteArray bytes = ReadWholeFile(fileName);
    const int n = entriesIn(bytes.size());
    if (k < 1 || k > n)
        throw RecordError(QStringLiteral("\"%1\" holds no method entry %2.").arg(fileName).arg(k));
    return entryOf(bytes, k);
}

// Newest means last in the file, as saves append at the end. An older entry written over later
// keeps its place, whatever its date. An older layout is converted on disk first.
TMethodCalRec TMethodFiles::ReadNewestEntry(const QString& fileName) {
    const QByteArray bytes = readCurrentFile(fileName);
    const int n = entriesIn(bytes.size());
    if (n < 1)
        throw RecordError(QStringLiteral("\"%1\" holds no method.").arg(fileName));
    return entryOf(bytes, n);
}

bool TMethodFiles::InsideDataFolder(const QString& path) {
    const QString rel = QDir(AppDir()).relativeFilePath(QDir::cleanPath(SlashPath(path)));
    return StaysInside(AppDir(), rel);
}

// Inside the data folder the answer is true without a question. Outside it, anything but Yes,
// including a closed dialog, counts as a refusal.
bool TMethodFiles::ConfirmOutsidePath(const QString& path, const QString& question) {
    if (InsideDataFolder(path))
        return true;
    return Dialogs::current().messageDlg(question + QLatin1Char('\n') + path, MsgType::Confirmation,
                                         {MsgResult::Yes, MsgResult::No}) == MsgResult::Yes;
}

// ---------------------------------------------------------------- load

void TMethodFiles::fillHistory(TMethodPageState& slot, int entries) {
    // Three entries give "1", "2", "3" with "3" selected. With one or none the list shows "<None>"
    // and is disabled; as that text is no number, HistoryChanged ignores it and SaveMethodFile
    // falls back to entry 1.
    MthList& h = slot.cbxMthLibrary;
    h.items.clear();
    if (entries <= 1) {
        h.items << QStringLiteral("<None>");
        h.itemIndex = 0;
        h.enabled = false;
    } else {
        for (int i = 1; i <= entries; ++i)
            h.items << QString::number(i);
        h.itemIndex = entries - 1;
        h.enabled = true;
    }
}

// Shows one entry of a method file in the slot. An entry of 0 or less takes the last one and fills
// the history list anew; a positive one comes from that list and only moves its selection. The
// checks on model and wash position come before the slot is changed, so a refused file leaves the
// page as it was, though an older file may by then have been converted.
void TMethodFiles::LoadMethodFile(TMethodPageState& slot, const QString& fileName, int entry) {
    const int inst = slot.Inst();

    // An older file is rewritten in place; one outside the data folder only with
    // the user's consent.
    {
        OwnFile f(fileName);
        // ReadWholeFile is called here only for the exception it raises; its result is not used.
        if (!OpenOwnRecordFile(f, QIODevice::ReadOnly))
            ReadWholeFile(fileName); // raises the file error
        const VersionCheck v = CheckVersionMarker(f.read(HeaderSize), ctMethod);
        // Closed before DoConvert rewrites the file: an open handle can block its replacement on
        // Windows.
        f.close();
        if (!v.current) {
            if (!ConfirmOutsidePath(fileName, QStringLiteral("Convert the following method file to the current version?")))
                return;
            DoConvert(fileName, ctMethod, v.fromVer);
        }
    }
    const QByteArray bytes = ReadWholeFile(fileName);
    const int n = entriesIn(bytes.size());
    if (n < 1)
        throw RecordError(QStringLiteral("\"%1\" holds no method.").arg(fileName));
    // A number beyond the end shows the last entry: 5 asked of a file with 3 gives 3. This can
    // happen when the file got shorter after the list was filled.
    const int shown = entry <= 0 ? n : std::min(entry, n);
    const TMethodCalRec rec = entryOf(bytes, shown);

    // A negative model from the host means it knows none, and the slot's own model is used. On a
    // mismatch the method returns without a message or an exception, so a caller sees the result
    // only in the slot.
    const int model = host_.AnalyserModel(inst) >= 0 ? host_.AnalyserModel(inst) : slot.Model;
    if (rec.mMethod.MthType != model)
        return; // the page, the slot's file and its history stay as they were
    // A wash the sampler cannot reach would leave a run waiting: the page keeps
    // what it showed.
    const QString washRefusal = slot.WashPositionRefusal(rec.mMethod);
    if (!washRefusal.isEmpty())
        throw RecordError(washRefusal);

    slot.CurrentMthFile = fileName;
    slot.MthModified = false;
    slot.MethodRec = rec;
    host_.SetCaption(host_.AppName() + QStringLiteral(" - ") + fileName);
    if (entry <= 0)
        fillHistory(slot, n);
    else
        slot.cbxMthLibrary.selectIndex(slot.cbxMthLibrary.items.indexOf(QString::number(shown)));

    // The page gets a copy with the boost value converted for display, while slot.MethodRec keeps
    // the value as the file holds it. SaveMethodFile converts back with BoostToFile.
    TMethodRec page = rec.mMethod;
    page.MthLampCurrent.BoostC = BoostFromFile(rec.mMethod.MthLampCurrent.BoostC);
    slot.ShowMethodRec(page);
    if (rec.mMethod.MthType == mtCorvath && rec.mMethod.MthKvrUseasTv)
        slot.UseAsOstrelClicked(true);
    slot.emitChanged();

    // The method is fully loaded by now. What follows concerns the calibration stored with it, and
    // answering No leaves the analyser's present one alone.
    if (!OfferCalibrationOnLoad || rec.mCalPoints.NumPoints <= 0)
        return;
    const MsgResult answer = Dialogs::current().messageDlg(instrumentLine(inst) + strcMessage59,
                                                           MsgType::Information, {MsgResult::Yes, MsgResult::No});
    if (answer != MsgResult::Yes)
        return;
    // The count comes from the file and may exceed the array. It is set to 0 in the slot before
    // the throw, because a later save starts from slot.MethodRec and would write the bad count
    // back.
    if (rec.mCalPoints.NumPoints > TCalibrationRec::MaxPoints) {
        slot.MethodRec.mCalPoints.NumPoints = 0;
        throw RecordError(strcMessage44);
    }
    if (TCalibration* cal = host_.Calibration(inst)) {
        cal->MthFileName = rec.mMethod.MthName;
        cal->MthMeasureMode = rec.mMethod.MthMeasureMode;
        cal->ShowResultCalibration(rec.mCalPoints);
    }
}

// Loads the picked entry of the slot's current file. Passing k, which is positive, keeps
// LoadMethodFile from rebuilding the list and jumping back to the last entry.
void TMethodFiles::HistoryChanged(TMethodPageState& slot, int index) {
    slot.cbxMthLibrary.selectIndex(index);
    bool ok = false;
    const int k = slot.cbxMthLibrary.text().toInt(&ok);
    if (!ok || slot.CurrentMthFile.isEmpty())
        return;
    LoadMethodFile(slot, slot.CurrentMthFile, k);
}

// ---------------------------------------------------------------- save

void TMethodFiles::fillCalibration(TCalibrationRec& rec, const TCalibration& cal) {
    // CalGridCurrentRow is one past the last filled row, and row 0 is not read as a point. A value
    // of 6 gives n = 5, rows 1 to 5 going to CalPoints[0] to [4]; a value of 0 is raised from -1
    // to 0.
    const int n = std::clamp(cal.CalGridCurrentRow - 1, 0, TCalibrationRec::MaxPoints);
    // Filled in a copy, so a concentration that cannot be read throws with rec still unchanged.
    TCalibrationRec out = rec;
    out.NumPoints = n;
    out.FitType = cal.cbxCalFitType.itemIndex;
    out.CalUnit = cal.cbxCalUnit.itemIndex;
    out.MeasuredBy = cal.ebxCalMeasuredBy.text;
    const TStringTable& g = cal.sgrCalibration;
    for (int r = 1; r <= n; ++r) {
        TCalPointRec& p = out.CalPoints[static_cast<size_t>(r - 1)];
        p.cNodeID = 0;
        p.Include = g.Cells(calcol::Include, r);
        p.Position = g.Cells(calcol::Pos, r);
        p.Runs = g.Cells(calcol::Runs, r);
        double v = 0;
        // A blank's code comes from its own number, not from the row it stands in.
        const QString conc = g.Cells(calcol::Conc, r);
        float code = 0;
        // A number is tried first, then a blank's code; other text stops the save. A peak area
        // that is no number is stored as 0 instead.
        if (TryStrToFloat(conc, v))
            p.Conc = static_cast<float>(v);
        else if (BlankConcCodeOf(conc, code))
            p.Conc = code;
        else
            throw ConvertError(conc);
        p.PkHt = RowNumber(g.Cells(calcol::PkHt, r));
        p.PkArea = TryStrToFloat(g.Cells(calcol::PkArea, r), v) ? static_cast<float>(v) : 0.0f;
        p.CDateTime = g.Cells(calcol::DateTime, r);
    }
    rec = out;
}

// Writes the page as one entry: append adds it at the end, overwrite replaces the one the history
// list shows, and with neither the file is written anew with this single entry. Append wins if
// both are set. The record is built first, then the file is written, and the slot and library
// follow, so a failure before the write leaves both file and slot as they were.
void TMethodFiles::SaveMethodFile(TMethodPageState& slot, const QString& fileName, TCalibration* cal,
                                  bool overwrite, bool append) {
    const int inst = slot.Inst();
    const TDateTime now = Now();
    const QString name = baseName(fileName);

    // The page first: a value that is no number stops the save before any file is touched.
    TMethodCalRec rec = slot.MethodRec;
    // rec began as the slot's record, so what the page does not collect is carried over, including
    // calibration points loaded earlier when there is no current calibration to take their place.
    slot.CollectMethodRec(rec.mMethod);
    rec.mMethod.MthLastModified = now;
    rec.mMethod.MthName = name;
    rec.mMethod.MthAuthorisedBy = AuthorFromPage ? slot.edtMthAuthor.text : CurrentUserName();
    rec.mMethod.MthLampCurrent.BoostC = BoostToFile(slot.tbrBoost.position);
    rec.mMethod.MthAutodilute = slot.cbxAutodilute.checked;
    rec.mMethod.MthExtrapolationPer100 = slot.speAboveTopStd.value();

    bool calibrationSaved = false;
    if (cal && cal->Calibrated) {
        // Writing over an entry takes the current calibration without asking; in the other cases
        // the user decides.
        bool take = overwrite;
        if (!overwrite)
            take = Dialogs::current().messageDlg((NameInstrument ? instrumentLine(inst) : QString()) + strcMessage18,
                                                 MsgType::Information,
                                                 {MsgResult::Yes, MsgResult::No}) == MsgResult::Yes;
        if (take) {
            fillCalibration(rec.mCalPoints, *cal);
            calibrationSaved = true;
        } else {
            // After No the entry is stored without calibration points, even if the loaded method
            // had some.
            rec.mCalPoints.NumPoints = 0;
        }
    }
    const QByteArray entryBytes = recordToBytes(rec);

    QByteArray bytes;
    int entries = 1;
    if (overwrite || append) {
        bytes = readCurrentFile(fileName);
        const int n = entriesIn(bytes.size());
        bytes.truncate(entryOffset(n + 1)); // a torn entry at the end is dropped
        // A file without a whole entry has nothing to replace, so overwriting it becomes an
        // append.
        if (append || n == 0) {
            bytes += entryBytes;
            entries = n + 1;
        } else {
            bool ok = false;
            // With "<None>" in the list the single entry 1 is meant. The number is also held to
            // what the file has now: 4 in the list and 2 entries in the file replaces entry 2.
            int k = slot.cbxMthLibrary.text().toInt(&ok);
            if (!ok || k < 1)
                k = 1;
            k = std::min(k, n);
            bytes.replace(entryOffset(k), EntrySize, entryBytes);
            entries = n;
        }
    } else {
        bytes = CurrentVersionMarker(ctMethod) + entryBytes;
    }
    WriteFileReplacing(fileName, bytes);

    // Written: the page and the slot follow.
    slot.edtMthName.text = name;
    slot.edtMthLastMod.text = FormatDateTime(QString::fromLatin1(kDatePattern), now);
    if (!AuthorFromPage)
        slot.edtMthAuthor.text = CurrentUserName();
    slot.MthDate = now;
    slot.CurrentMthFile = fileName;
    slot.MthModified = false;
    slot.MethodRec = rec;
    // The calibration stops counting as modified only when it went into the file. After a No it
    // stays marked, so it can still be saved.
    if (calibrationSaved)
        cal->CalModified = false;
    // Overwriting changes no count, so the list and its selection stay as they are. A file written
    // anew holds one entry and shows "<None>".
    if (append)
        fillHistory(slot, entries);
    else if (!overwrite)
        fillHistory(slot, 1);
    host_.SetCaption(host_.AppName() + QStringLiteral(" - ") + fileName);
    slot.emitChanged();

    // The method itself is saved: a library that could not tell it from another
    // file leaves it out, and says so.
    if (const QString problem = LibraryEntryProblem(fileName); !problem.isEmpty()) {
        Dialogs::current().messageDlg(
            QStringLiteral("The method was saved in \"%1\"; it is not in the method library.\n%2")
                .arg(ShownName(QDir::toNativeSeparators(fileName)), problem),
            MsgType::Warning, {MsgResult::Ok});
        return;
    }
    // Comes last because it can throw: the method file is written by then, and the slot already
    // shows it as saved.
    AddMethodToLib(fileName, slot.ebxMthTitle.text, slot.cbxMthType.itemIndex, now);
}

// The file the Save button writes to without asking; an empty result means a name has to be asked
// for.
QString TMethodFiles::SaveButtonPath(const TMethodPageState& slot) {
    const QString name = slot.edtMthName.text;
    if (name.isEmpty())
        return QString();
    // A name longer than the record holds is stored cut: the slot's own file is
    // the one meant when its name starts the same.
    const QString cur = slot.CurrentMthFile;
    // For a file "Copper in drinking water.mef" the record's name reads "Copper in drinking w", 20
    // letters, and the match returns the file itself instead of a new one under the short name. A
    // current file outside the data folder is not chosen this way.
    if (!cur.isEmpty() && InsideDataFolder(cur) &&
        baseName(cur).left(20).compare(name, Qt::CaseInsensitive) == 0)
        return cur;
    if (!IsPlainFileName(name + QStringLiteral(".mef")))
        return QString();
    return ChildPath(MethodsFolder(), name + QStringLiteral(".mef"));
}

// ---------------------------------------------------------------- library

QList<TMthLibRec> TMethodFiles::ReadLibrary() {
    QList<TMthLibRec> out;
    OwnFile f(LibraryPath());
    // A missing library is empty; one that cannot be read is not taken for empty.
    if (!OpenOwnRecordFile(f, QIODevice::ReadOnly)) {
        if (f.openErrno() == ENOENT)
            return out;
        throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(f.fileName(), f.errorString()));
    }
    if (f.size() > kMaxLibraryBytes)
        throw RecordError(TooLargeText(f.fileName(), f.size(), kMaxLibraryBytes, QStringLiteral("method library")));
    const QByteArray bytes = f.readAll();
    // Bytes after the last whole record are ignored. Deleted records (-1) are returned too, so
    // callers that care must test Instrument.
    for (qsizetype off = 0; off + TMthLibRec::Size <= bytes.size(); off += TMthLibRec::Size) {
        TMthLibRec r;
        r.read(bytes.constData() + off);
        out.append(r);
    }
    return out;
}

// Tells the older library layout by its content, as the records carry no version that is checked
// here. An empty library counts as current.
bool TMethodFiles::IsOldLibrary(const QByteArray& bytes) {
    if (bytes.size() < TMthLibRec::Size)
        return bytes.size() >= TMthLibRec_Ver0::Size && bytes.size() % TMthLibRec_Ver0::Size == 0;
    // A deleted entry (-1) and every method type (0 .. 5, mtAA_V3 the last) are
    // records of the current layout.
    const qint32 instrument = rec::getI32(bytes.constData(), 179);
    // In the older layout these four bytes belong to something else and mostly fall outside -1 ..
    // mtAA_V3. If they happen to fall inside, the size decides: older only when it divides evenly
    // by the old record and not by the current one.
    if (instrument < -1 || instrument > mtAA_V3)
        return true;
    return bytes.size() % TMthLibRec::Size != 0 && bytes.size() % TMthLibRec_Ver0::Size == 0;
}

// Enters a method file, or changes its entry: the first record with the same stored path is
// replaced, else one is added at the end. With instrument -1, which marks an entry as deleted, the
// check for a clash is skipped, since such an entry opens no file.
void TMethodFiles::AddMethodToLib(const QString& fileName, const QString& description, int instrument,
                                  TDateTime dateTime) {
    // An entry that could not tell its file from another would open that other one.
    if (instrument != -1)
        if (const QString problem = LibraryEntryProblem(fileName); !problem.isEmpty())
            throw RecordError(problem);
    const QString lib = LibraryPath();
    QByteArray bytes;
    if (QFile::exists(lib))
        bytes = ReadWholeFile(lib);
    // A torn record at the end is cut off, so that an added one starts on a record boundary.
    // Otherwise later reads, which step by the record size, would be out of place.
    bytes.truncate(bytes.size() - bytes.size() % TMthLibRec::Size);
    TMthLibRec r;
    r.FileName = fileName;
    r.Description = description;
    r.Instrument = instrument;
    r.DateTime = dateTime;
    const QByteArray recBytes = recordToBytes(r);
    const QString stored = r.FileName; // as cut to its field
    for (qsizetype off = 0; off + TMthLibRec::Size <= bytes.size(); off += TMthLibRec::Size) {
        TMthLibRec old;
        old.read(bytes.constData() + off);
        if (old.FileName.str().compare(stored, Qt::CaseInsensitive) == 0) {
            bytes.replace(off, TMthLibRec::Size, recBytes);
            WriteFileReplacing(lib, bytes);
            return;
        }
    }
    bytes += recBytes;
    WriteFileReplacing(lib, bytes);
}

// Appends without looking for an entry of the same path, so the caller must know there is none, as
// UpdateMthLibrary does. The record is built first: a method file that cannot be read throws
// before the library is touched.
void TMethodFiles::ScanMethodFile(const QString& fileName) {
    const QByteArray entry = recordToBytes(libraryRecordOf(fileName));
    const QString lib = LibraryPath();
    QByteArray bytes;
    if (QFile::exists(lib))
        bytes = ReadWholeFile(lib);
    bytes.truncate(bytes.size() - bytes.size() % TMthLibRec::Size);
    bytes += entry;
    WriteFileReplacing(lib, bytes);
}

// Makes the library anew from the files of "Methods", so entries of files that are gone, or lie in
// other folders, drop out. An entry marked deleted comes back if its file can still be read.
void TMethodFiles::RebuildMthLibrary() {
    const QString folder = MethodsFolder();
    if (!QDir().mkpath(folder))
        throw RecordError(QStringLiteral("Cannot open folder \"%1\".").arg(folder));
    // Read before anything is written, as the old records stand in for files that fail below. A
    // library that cannot be read throws here and stays as it is.
    const QList<TMthLibRec> old = ReadLibrary();
    QByteArray bytes;
    QString firstError;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.mef")}, QDir::Files, QDir::Name);
    QStringList entered;
    for (const QString& file : files) {
        const QString path = folder + QLatin1Char('/') + file;
        // One entry per name the field can tell apart: a second one would open the first.
        if (!FitsLibraryField(path)) {
            const QString stored = fieldText(path);
            const auto same = std::find_if(entered.begin(), entered.end(),
                                           [&](const QString& e) { return EntryNames(stored, e); });
            if (same != entered.end()) {
                if (firstError.isEmpty())
                    firstError = cannotTellApart(path, *same);
                continue;
            }
        }
        // Noted before the file is read, so a file that fails still holds its name against a later
        // one that would read the same.
        entered << path;
        try {
            bytes += recordToBytes(libraryRecordOf(path));
        } catch (const std::exception& e) {
            // A file that cannot be read keeps the record it had.
            for (const TMthLibRec& r : old)
                if (EntryNames(r.FileName.str(), path)) {
                    bytes += recordToBytes(r);
                    break;
                }
            if (firstError.isEmpty())
                firstError = QString::fromStdString(e.what());
        }
    }
    // The library is written even when some files failed. The exception afterwards reports the
    // first problem and does not mean that nothing was done.
    WriteFileReplacing(LibraryPath(), bytes);
    if (!firstError.isEmpty())
        throw RecordError(firstError);
}

// Brings the library up to date without starting over: an older layout is converted, a missing
// library is created empty, and files of "Methods" it does not list are added. Existing entries
// stay, even those whose files are gone.
void TMethodFiles::UpdateMthLibrary() {
    const QString lib = LibraryPath();
    const QString folder = MethodsFolder();
    QDir().mkpath(folder);
    if (QFile::exists(lib)) {
        const QByteArray bytes = ReadWholeFile(lib);
        if (IsOldLibrary(bytes)) {
            QByteArray converted;
            for (qsizetype off = 0; off + TMthLibRec_Ver0::Size <= bytes.size(); off += TMthLibRec_Ver0::Size) {
                TMthLibRec_Ver0 old;
                try {
                    old.read(bytes.constData() + off);
                } catch (const RecordError&) {
                    continue; // a broken record holds no usable entry
                }
                // A stored name is a plain file name of "Methods"; anything else is dropped.
                const QString path = ChildPath(folder, old.FileName.str());
                if (!IsPlainFileName(old.FileName.str()) || path.isEmpty())
                    continue;
                TMthLibRec r;
                r.FileName = path;
                r.Description.assignFrom(old.Description);
                r.Instrument = old.Instrument;
                r.DateTime = old.DateTime;
                converted += recordToBytes(r);
            }
            WriteFileReplacing(lib, converted);
        }
    } else {
        WriteFileReplacing(lib, QByteArray());
    }

    // Must follow the conversion, as ReadLibrary takes the bytes to be in the current layout.
    QList<TMthLibRec> known = ReadLibrary();
    QString firstError;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.mef")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const QString path = folder + QLatin1Char('/') + file;
        bool listed = false;
        // Deleted entries count as listed, so a method removed from the library does not come back
        // here while its file still exists.
        for (const TMthLibRec& r : known)
            listed = listed || EntryNames(r.FileName.str(), path);
        if (listed)
            continue;
        try {
            ScanMethodFile(path);
            // Read again after each addition, so that a following file whose path is stored the
            // same way counts as listed and gets no second entry.
            known = ReadLibrary();
        } catch (const std::exception& e) {
            // One bad file does not keep the others out of the library.
            if (firstError.isEmpty())
                firstError = QString::fromStdString(e.what());
        }
    }
    // Raised after the whole folder was gone through; the files that could be read are in the
    // library by then.
    if (!firstError.isEmpty())
        throw RecordError(firstError);
}

} // namespace tav
