#pragma once
#include "platform/StringTable.h"
#include "records/CheckActionField.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <array>

// Sequence files (".sqf": the "Version3" marker, then one 88-byte sequence record
// per row), the text import (".txt", ".csv") with its row checks, and emptying a
// sequence for a new one.
//
// A sequence table has 11 columns: 0 line number, 1 position, 2 runs, 3 type,
// 4 name or concentration, 5 ID or action, 6 mass or minimum, 7 volume or maximum,
// 8 dilution factor, 9 second mass, 10 second volume; row 0 holds the headers.
namespace tav {

inline constexpr int kSequenceCols = 11;

// What belongs to the main window.
class SequenceFilesHost {
public:
    virtual ~SequenceFilesHost() = default;
    virtual QString AppName() const { return QStringLiteral("Tavorine"); }
    virtual void SetCaption(const QString& caption) {}
    virtual int ActiveInst() const { return 1; }
    // The export dialog in import mode (path hidden): true on OK with the chosen
    // delimiter index (0 tab, 1 ';', 2 ',', 3 blank) and character.
    virtual bool ExecuteImportDlg(int& delimiterIndex, QChar& delimiter) { return false; }
    // Saves the slot's sequence as the Save button does.
    virtual void SaveSequenceCommand(int inst) {}
    // Resets the slot's run counters and check state (a new sequence).
    virtual void ResetRunState(int inst) {}
    // The grid side of a new sequence: running-row marker dropped, scrolled to the
    // top, tag 1, cell (1, 1) selected without edit mode.
    virtual void SequenceGridReset(int inst) {}
};

// The sequence state of one analyser slot.
struct SequenceSlot {
    explicit SequenceSlot(int rows = 100) : Grid(kSequenceCols, rows, 1, 1) {}
    TStringTable Grid;
    QString CurrentSeqFile;
    bool SeqModified = false;
    QString defaultMass;
    QString defaultVol;
};

class SequenceFiles {
public:
    explicit SequenceFiles(SequenceFilesHost& host, int rows = 100);

    SequenceSlot& Slot(int inst) { return slots_[inst == 2 ? 1 : 0]; }
    // Index of the delimiter last chosen in the export dialog.
    int ExportDelimiter = 0;
    // The rule for the action field of an imported check row (none:
    // IsValidCheckAction), whether a refused line is named in the error, and
    // whether the eighth field keeps the rest of the line (else fields past the
    // eighth are dropped).
    bool (*ImportCheckAction)(const QString&) = nullptr;
    bool ImportNamesLine = false;
    bool ImportKeepsLineRest = false;

    // Stores the grid's rows up to the first empty position ("Blank Wash" rows are
    // left out). The file is replaced through a temporary file; a cell that is not a
    // number where one is needed raises before anything is written, and the slot's
    // file name and modified mark stay.
    void SaveSequenceFile(int inst, const QString& fileName, const TStringTable& grid);
    void SaveSequenceFile(int inst, const QString& fileName) { SaveSequenceFile(inst, fileName, Slot(inst).Grid); }

    // Reads a sequence file (converted first when older), or imports a text file,
    // into the grid of the active slot; the grid grows to hold every record.
    void LoadSequenceFile(const QString& fileName, TStringTable& grid);
    void LoadSequenceFile(const QString& fileName) { LoadSequenceFile(fileName, Slot(host_.ActiveInst()).Grid); }

    // Starts a new sequence on the active slot and fills columns 1..8 from the
    // lines of a delimited text file. A bad line raises "Unexpected File Format";
    // the rows before it stay. The grid grows to hold every line.
    void ImportSequenceText(const QString& fileName, QChar delimiter, TStringTable& grid);

    // Offers to save a changed sequence, then empties the slot's grid.
    void NewSequence(int inst);

private:
    SequenceFilesHost& host_;
    std::array<SequenceSlot, 2> slots_;
};

// IsCheckRowType: records/CheckActionField.h.

// Import row checks; fields 1..8 are fields[0..7].
bool IsValidImportRow(const QStringList& fields, bool (*validAction)(const QString&) = nullptr);
bool IsValidImportPosition(const QString& text);
bool IsIntegerText(const QString& text);
bool IsFloatText(const QString& text);
bool IsValidCheckAction(const QString& text);
// Exactly the action texts the sequence grid and the check dialog write: an
// optional retry prefix "R<n> + ", then "Abort", "Ignore" or
// "Repeat from: <row>x<repeats>" (without regard to case).
bool IsValidGridCheckAction(const QString& text);
// The editor's import: "Abort", "Ignore", or a text holding "repeat from:" whose
// part after the first ":" (blanks and control characters around it dropped) is
// a whole number; and the actions as the grid writes them.
bool IsValidEditorCheckAction(const QString& text);
bool IsValidImportType(const QString& text);
bool IsEmptyText(const QString& text);

} // namespace tav
