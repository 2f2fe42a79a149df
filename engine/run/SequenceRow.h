#pragma once
#include "engine/RunRecords.h"
#include "records/CheckActionField.h"

#include <QString>
#include <functional>

// Reading the next row of a sequence into the run record: the row's cells, its
// masses and dilution, its check definition and the jumps after a check repeat.
// Plain code on the cells; the run engine shows the messages and acts on them.
namespace tav {

// Cell text of the sequence grid at (row, column); row 0 is the header, columns
// 1 position, 2 runs, 3 type, 4 name, 5 ID or action, 6 mass or minimum,
// 7 volume or maximum, 8 dilution factor, 9 second mass, 10 second volume.
using SequenceCellFn = std::function<QString(int row, int col)>;

// Row types as the type column holds them (compared without regard to case).
bool IsRowType(const QString& type, const QString& name);
// "QC" and "QC + IBSUB": any type holding "QC" (CheckKindOf).
bool IsQcType(const QString& type);
// Rows whose mass and volume columns hold limits or nothing: no dilution.
bool HasNoSampleAmounts(const QString& type);

// Only the rows the autodilution inserts ("AD " before the sample's ID) are
// dilution rows; an ID that merely contains "AD" is an ordinary sample.
bool IsAutodilutionRow(const QString& sid);

// A "Cal" row whose ID holds "new" (any case) starts a new calibration.
bool IsNewCalibrationRow(const QString& type, const QString& sid);

// The row is past the end of the sequence: its position or type cell is empty.
bool SequenceRowEmpty(const SequenceCellFn& cell, int row);

// The first row after fromRow up to toRow whose type is "Blank Sub".
bool FindBlankSubRow(const SequenceCellFn& cell, int fromRow, int toRow, int& row);

// Dilution of a row: volume / mass, times volume2 / mass2 when a second pair is
// given. A mass or volume of 0 is a value the user did not enter, not a
// dilution of infinity or 0: that pair then does not dilute.
float DilutionFactorOf(float mass, float volume, float mass2, float volume2);

// The action cell of a check row, in the forms ParseCheckActionText reads. A
// repeat without its count repeats from its row as often as the row has runs
// (QC, Reslope), or once from row 1 (PR, RPD); numbers that are none, and a
// repeat that cannot be read, become 1. Any other cell is the action as it
// stands.
struct TCheckAction {
    QString Action;      // "Repeat", or the cell as written
    int RepFrom = 0;     // row to repeat from (Repeat only)
    int NoRepeat = 0;    // repeats allowed (Repeat only)
    bool HasRetries = false;
    int NumRetries = 0;  // retries before the action (when HasRetries)
};
TCheckAction ParseCheckAction(TCheckKind kind, const QString& cell, const QString& runsCell);

// After a check repeat, a "Sample" row jumps on to the row where the sequence
// resumes (or to the "Blank Sub" row before it when blanks are subtracted and
// none has been measured yet). Changes RowNumber and the pass flags.
void ApplyCheckRepeatJumps(TASequenceRun& run, const SequenceCellFn& cell, bool mthBlankSub, bool blankRun);

// Outcome of reading the row at run.RowNumber.
struct TRowRead {
    enum Status {
        Ready, // the row is in the run record; introduce its first sample
        Skip,  // the row has no runs: say Message and go on with the next row
        Abort  // a cell is not a number: abort the run with Message
    };
    Status status = Ready;
    QString Message; // full text for the message box (Skip, Abort)
};

// Reads the row at run.RowNumber: runs, type, name, ID, masses and volumes with
// the dilution factor, the check definition of a check row (limits, action,
// furthest check, retries), the position with the duplicate positions and the
// run type. instNum names the analyser in the messages. The caller has before
// handled the end of the sequence, cleared the retries of CurrentChk, asked for
// a calibration and applied the jumps; after it come the row's rectangle, the
// sample row of a multi-run row, the response-factor question and the sample.
TRowRead ReadSequenceRow(TASequenceRun& run, const SequenceCellFn& cell, int instNum);

} // namespace tav
