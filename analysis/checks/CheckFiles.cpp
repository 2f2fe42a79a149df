/*
 * Reads and writes check files and the check library, and turns a stored check into the cells of a
 * sequence row. Names pass through CheckFilePath or the stricter NewCheckFilePath, where an empty
 * path means the name is refused, so callers test it before touching the disk. Bytes are converted
 * by TCheckFileRec and written with WriteFileReplacing. The library repeats each listed check's
 * name and type, so a saved check must also go through AddCheckToLib, while UpdateChkLibrary
 * rebuilds the whole list from the folder.
 */
#include "analysis/checks/CheckFiles.h"

#include "analysis/method/MethodFiles.h"
#include "platform/OwnLocks.h"
#include "platform/OwnFiles.h"
#include "platform/NumText.h"
#include "platform/Paths.h"
#include "platform/StringTable.h"
#include "records/CheckActionField.h"

#include <QDir>
#include <QFile>
#include <cerrno>

namespace tav {

namespace {

bool sameText(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

QString baseName(const QString& file) {
    // A dot in first place is not taken for the start of an extension, so a name such as ".ckf"
    // stays whole.
    const int dot = static_cast<int>(file.lastIndexOf(QLatin1Char('.')));
    return dot > 0 ? file.left(dot) : file;
}

} // namespace

QString CheckNumber(double v) { return FloatToStrGeneral(v, 7, 4); }

// Each size test is the offset of a field plus its length, for example 65 + 4 = 69 for nRuns. A
// 69-byte file therefore gives its own nRuns but keeps the default retry and nRetries, and bytes
// after the 74th are ignored.
TCheckFileRec TCheckFileRec::fromBytes(const QByteArray& bytes, const QString& fileName) {
    if (bytes.size() < TCheckDefRec::Size)
        throw RecordError(QStringLiteral("\"%1\" is no check file: %2 bytes where at least %3 are needed.")
                              .arg(fileName)
                              .arg(bytes.size())
                              .arg(TCheckDefRec::Size));
    TCheckFileRec r;
    const char* b = bytes.constData();
    r.def.read(b);
    const qsizetype n = bytes.size();
    if (n >= 65)
        r.IgnoreBlankSubChk.read(b, 64);
    if (n >= 69)
        r.nRuns = rec::getI32(b, 65);
    if (n >= 70)
        r.retry.read(b, 69);
    if (n >= 74)
        r.nRetries = rec::getI32(b, 70);
    return r;
}

QByteArray TCheckFileRec::toBytes() const {
    QByteArray out(Size, '\0');
    char* b = out.data();
    def.write(b);
    IgnoreBlankSubChk.write(b, 64);
    rec::putI32(b, 65, nRuns);
    retry.write(b, 69);
    rec::putI32(b, 70, nRetries);
    return out;
}

QString ChecksFolder() { return AppPath(QStringLiteral("\\Checks")); }
QString CheckLibraryPath() { return AppPath(QStringLiteral("\\Checks\\Check.lib")); }

// The limit here is the library's 30 characters, not the 20 of a new check, so that existing files
// with longer names can still be opened.
QString CheckFilePath(const QString& name) {
    if (name.trimmed().isEmpty() || name.size() > MaxStoredCheckNameLength ||
        !IsPlainFileName(name + QStringLiteral(".ckf")))
        return QString();
    return ChildPath(ChecksFolder(), name + QStringLiteral(".ckf"));
}

QString CheckNameProblem(const QString& name) {
    const QString rule = QStringLiteral("\"%1\" cannot be a check name: it must be a plain name of at most %2 "
                                        "characters, without \\, /, : or \"..\".")
                             .arg(name)
                             .arg(MaxCheckNameLength);
    // The length is tested against 20 before CheckFilePath applies its own limit of 30, so a name
    // of 25 characters is refused here although an existing check may have it.
    if (name.trimmed().isEmpty() || name.size() > MaxCheckNameLength || name.contains(QLatin1String("..")) ||
        CheckFilePath(name).isEmpty())
        return rule;
    return QString();
}

QString NewCheckFilePath(const QString& name) {
    return CheckNameProblem(name).isEmpty() ? CheckFilePath(name) : QString();
}

TCheckFileRec ReadCheckFile(const QString& path) { return TCheckFileRec::fromBytes(ReadWholeFile(path), path); }

void WriteCheckFile(const QString& path, const TCheckFileRec& rec) { WriteFileReplacing(path, rec.toBytes()); }

QList<TChkLibRec> ReadCheckLibrary() {
    QList<TChkLibRec> out;
    OwnFile f(CheckLibraryPath());
    // A missing library is empty; one that cannot be read is not taken for empty.
    if (!OpenOwnRecordFile(f, QIODevice::ReadOnly)) {
        if (f.openErrno() == ENOENT)
            return out;
        throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(f.fileName(), f.errorString()));
    }
    if (f.size() > kMaxLibraryBytes)
        throw RecordError(TooLargeText(f.fileName(), f.size(), kMaxLibraryBytes, QStringLiteral("check library")));
    const QByteArray bytes = f.readAll();
    // Only whole records are taken; a shorter rest at the end is left out.
    for (qsizetype off = 0; off + TChkLibRec::Size <= bytes.size(); off += TChkLibRec::Size) {
        TChkLibRec r;
        r.read(bytes.constData() + off);
        out.append(r);
    }
    return out;
}

// The library is rewritten as a whole. The first record with the same name is replaced in its
// place, which keeps the order of the list; without one the new record goes to the end.
void AddCheckToLib(const QString& fileName, const QString& qcType) {
    const QString lib = CheckLibraryPath();
    QByteArray bytes;
    if (QFile::exists(lib))
        bytes = ReadWholeFile(lib);
    // Cuts an incomplete last record, since a record added behind it would be read at the wrong
    // offset. With 42-byte records, 100 bytes become 84.
    bytes.truncate(bytes.size() - bytes.size() % TChkLibRec::Size);
    TChkLibRec r;
    r.FileName = fileName;
    r.QcType = qcType;
    const QByteArray recBytes = recordToBytes(r);
    // The name is compared as the record's field holds it, because the old records were stored
    // through the same field.
    const QString stored = r.FileName;
    for (qsizetype off = 0; off + TChkLibRec::Size <= bytes.size(); off += TChkLibRec::Size) {
        TChkLibRec old;
        old.read(bytes.constData() + off);
        if (old.FileName.str().compare(stored, Qt::CaseInsensitive) == 0) {
            bytes.replace(off, TChkLibRec::Size, recBytes);
            WriteFileReplacing(lib, bytes);
            return;
        }
    }
    bytes += recBytes;
    WriteFileReplacing(lib, bytes);
}

// A check file that cannot be read does not stop the rebuild: it gets no record, the remaining
// files are still listed, and the first error is raised at the end. Files are taken in name order,
// which becomes the order of the library.
void UpdateChkLibrary() {
    const QString folder = ChecksFolder();
    QDir().mkpath(folder);
    QByteArray bytes;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.ckf")}, QDir::Files, QDir::Name);
    QString firstError;
    for (const QString& file : files) {
        try {
            const TCheckFileRec r = ReadCheckFile(folder + QLatin1Char('/') + file);
            const QString type = r.def.QcType;
            if (!(type == QLatin1String("QC") || type == QLatin1String("RPD") || type == QLatin1String("Reslope") ||
                  type == QLatin1String("PR")))
                continue;
            // The file's own name: the one a later load finds the file by.
            TChkLibRec lr;
            lr.FileName = baseName(file);
            lr.QcType = type;
            bytes += recordToBytes(lr);
        } catch (const std::exception& e) {
            if (firstError.isEmpty())
                firstError = QString::fromStdString(e.what());
        }
    }
    // Written before the error is raised, so the library already lists the readable checks when
    // the caller sees the exception.
    WriteFileReplacing(CheckLibraryPath(), bytes);
    if (!firstError.isEmpty())
        throw RecordError(firstError);
}

// For actions other than Repeat the retry prefix is put before the stored word: "Abort" with retry
// set and two retries gives "R2 + Abort", without retry just "Abort". Repeat goes through
// FullCheckActionText, which also needs the start row and the repeat count.
QString CheckActionText(const TCheckFileRec& rec) {
    const QString action = rec.def.ErrorAction;
    if (!sameText(action, "Repeat"))
        return (rec.retry ? QStringLiteral("R%1 + ").arg(rec.nRetries) : QString()) + action;
    TCheckActionParts a;
    a.word = TCheckActionParts::Repeat;
    a.hasRetries = rec.retry;
    a.retries = QString::number(rec.nRetries);
    a.from = QString::number(rec.def.RepeatFrom);
    a.hasCount = true;
    a.count = QString::number(rec.def.NumRepeats);
    return FullCheckActionText(a);
}

// The name is checked and the file read before the first cell is set, so a refused name or an
// unreadable file leaves the row as it was. Columns are given by number: 1 position, 2 runs, 3
// type, 4 name, 5 action, 6 minimum, 7 maximum. The type cell is written for QC checks only; for
// other types it keeps what the caller put there.
void LoadCheckFile(const QString& value, TStringTable& seq, int row) {
    const QString path = CheckFilePath(value);
    if (path.isEmpty())
        throw RecordError(QStringLiteral("\"%1\" is no valid check name.").arg(value));
    const TCheckFileRec r = ReadCheckFile(path);
    const QString type = r.def.QcType;
    const bool pair = sameText(type, "RPD") || sameText(type, "PR");
    seq.setCells(4, row, r.def.QcName);
    if (pair) {
        // Limits in the minimum and maximum columns, the two sample positions in the
        // position column, as the run reads them.
        const int x = StrToIntDef(r.def.SamplerPos.str().trimmed(), 0);
        // For PR the SamplerPos field holds the allowed distance from 100: a stored 10 gives the
        // limits 90 and 110. For RPD it holds the maximum itself, and the minimum is 0.
        if (sameText(type, "PR")) {
            seq.setCells(6, row, QString::number(100 - x));
            seq.setCells(7, row, QString::number(100 + x));
        } else {
            seq.setCells(6, row, QStringLiteral("0"));
            seq.setCells(7, row, r.def.SamplerPos);
        }
        // In pair checks the limit fields hold the two sample positions, and -1 in MinLimit stands
        // for "M". Stored values 3 and 4 give "3,4".
        seq.setCells(1, row, r.def.MinLimit == -1.0f
                                 ? QStringLiteral("M")
                                 : CheckNumber(r.def.MinLimit) + QLatin1Char(',') + CheckNumber(r.def.MaxLimit));
    } else {
        seq.setCells(6, row, CheckNumber(r.def.MinLimit));
        seq.setCells(7, row, CheckNumber(r.def.MaxLimit));
        seq.setCells(1, row, r.def.SamplerPos);
    }
    seq.setCells(5, row, CheckActionText(r));
    if (sameText(type, "QC"))
        seq.setCells(3, row, r.IgnoreBlankSubChk ? QStringLiteral("QC + IBSUB") : QStringLiteral("QC"));
    // A file too short to hold nRuns leaves it at 0, which is shown as one run.
    seq.setCells(2, row, r.nRuns <= 0 ? QStringLiteral("1") : QString::number(r.nRuns));
}

} // namespace tav
