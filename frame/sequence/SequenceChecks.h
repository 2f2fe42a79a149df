#pragma once
#include <QString>
#include <QStringList>

// The check files (".ckf" in "Checks") and the check library ("Checks\Check.lib")
// as the sequence grid reads them: check names for the lists, and one check
// written into a sequence row.
namespace tav {

class TStringTable;

struct SequenceCheck {
    QString QcType;   // "QC", "Reslope", "RPD", "PR"
    QString QcName;   // name, or the concentration / spike value
    QString SamplerPos; // QC, Reslope: position; RPD: max RPD error; PR: half width
    float MinLimit = 0; // QC, Reslope: lower limit; RPD, PR: first position (-1 none)
    float MaxLimit = 0;
    QString ErrorAction;
    int NumRepeats = 0;
    int RepeatFrom = 0;
    bool IgnoreBlankSubChk = false;
    int nRuns = 0;
    bool retry = false;
    int nRetries = 1;

    // The type the row shows: "QC + IBSUB" for a QC check that ignores blank subtraction.
    QString RowType() const;
    // "R2 + Repeat from: 3x2", "Abort", ...
    QString ActionText() const;
};

// The check folder is ChecksFolder() of the check files (analysis/checks).

// File names of the library entries whose type contains `key` (all when empty), in
// library order. A missing or unreadable library gives none.
QStringList CheckLibraryNames(const QString& key = QString());

// Reads "Checks\<name>.ckf" through the check file reader. False with `error` set when the name leads outside the
// folder, the file is missing or shorter than its 64-byte block.
bool ReadSequenceCheck(const QString& name, SequenceCheck& check, QString& error);

// Fills row `row` of a sequence table from a check, as the check dialog does:
// name, action, runs, the row's own type, and by type the position and limits
// (RPD and PR: the pair of positions or "M" in the position cell, the limits from
// the stored error).
void FillCheckRow(TStringTable& grid, int row, const SequenceCheck& check);

} // namespace tav
