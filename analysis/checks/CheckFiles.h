#pragma once
#include "records/LibraryRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Quality check files (".ckf" in "Checks", one definition each) and the check
// library "Checks\Check.lib" (42-byte records: name, type).
//
// A check file: the 64-byte definition block, then IgnoreBlankSubChk (1 byte),
// nRuns (4), retry (1) and nRetries (4): 74 bytes. Files of 64 or 69 bytes made
// by older writers are read with defaults for what they lack.
namespace tav {

class TStringTable;

struct TCheckFileRec {
    static constexpr int Size = 74;
    TCheckDefRec def;
    Bool8 IgnoreBlankSubChk;
    qint32 nRuns = 0;
    Bool8 retry;
    qint32 nRetries = 1;

    // Reads the fields the bytes hold in full; the others keep their defaults.
    // Fewer than 64 bytes raise a RecordError.
    static TCheckFileRec fromBytes(const QByteArray& bytes, const QString& fileName = QString());
    QByteArray toBytes() const;
};

// The "Checks" folder of the data folder.
QString ChecksFolder();
QString CheckLibraryPath();
// Longest check name the library can hold: names of existing files are read up
// to this length.
inline constexpr int MaxStoredCheckNameLength = 30;
// Longest name a new check may get: what the file's name field, the sequence row
// and the library all keep whole.
inline constexpr int MaxCheckNameLength = 20;

// "Checks\" + name + ".ckf" of an existing check, or an empty text when the name
// is no plain file name, would lead outside "Checks" or is longer than the
// library holds.
QString CheckFilePath(const QString& name);
// The path a check may be saved under: as CheckFilePath, but also refuses ".." in
// the name and names longer than MaxCheckNameLength. Empty when refused.
QString NewCheckFilePath(const QString& name);
// Why a name cannot be given to a new check (empty when it can).
QString CheckNameProblem(const QString& name);

TCheckFileRec ReadCheckFile(const QString& path);
// Writes all 74 bytes through a temporary file.
void WriteCheckFile(const QString& path, const TCheckFileRec& rec);

// Adds or replaces (name compared without case) the library record of a check.
void AddCheckToLib(const QString& fileName, const QString& qcType);
// Rebuilds the library from the check files: one record per "QC", "Reslope",
// "RPD" and "PR" file, named after the file.
void UpdateChkLibrary();
QList<TChkLibRec> ReadCheckLibrary();

// Copies the check named `value` into row `row` of a sequence table (columns of
// the sequence editor). RPD and PR rows get their two sample positions in the
// position column and their limits in the minimum and maximum columns, as the
// check dialog writes them.
void LoadCheckFile(const QString& value, TStringTable& sequence, int row);

// The action cell of a sequence row: retry prefix, then the action ("Repeat from:
// <row>x<repeats>" for Repeat).
QString CheckActionText(const TCheckFileRec& rec);

// General number text of the check texts (7 significant digits).
QString CheckNumber(double v);

} // namespace tav
