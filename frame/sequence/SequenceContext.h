#pragma once
#include <QList>
#include <QString>
#include <functional>

// What a sequence grid needs of its analyser slot. The main window fills one per
// slot and hands it to SequenceEditor / SequenceGrid; the pointers stay owned by
// the window and must outlive the grid. In a slot:
//
//   ctx.Number = n;
//   ctx.Sequence = &files.Slot(n);            // SequenceFiles of the window
//   ctx.Setup = &setup;                       // the slot's TSetup
//   ctx.RowNumber = [this] { return CurrentRun.RowNumber; };
//   ctx.ExecutedRows = [this] { return CurrentRun.ExecutedRows; };
//   ctx.Running = [this] { return running; };
//   ctx.SampleNames = &window.SampleNames;
//   sgrEditor = new SequenceGrid(ctx, page);
//
// and grid->Refresh() after the run engine or a file command changed the rows.
namespace tav {

class Dialogs;
class SampleNamesList;
struct SequenceSlot;
struct TSetup;

// One calibration standard for the multi-add block.
struct SequenceStandard {
    QString Position;
    QString Runs;
    float Conc = 0;
};

struct SequenceContext {
    int Number = 1;                        // slot number, 1 or 2
    SequenceSlot* Sequence = nullptr;      // the slot's rows, default mass and volume, modified mark
    const TSetup* Setup = nullptr;         // sampler model (SampType) and tray size (MaxTrayPos)
    // No instrument (the editor program): positions are numbers the user types,
    // proposed from the rows above, never checked against a tray.
    bool NoInstrument = false;
    // The type list starts with an empty item, which empties the row's type and data.
    bool EmptyTypeItem = false;
    // The editor program's form of the grid: blocks (multi-add, new calibration)
    // start at the first row whose data cells are all empty, pushing rows below it
    // down rather than writing over them; the lists over a cell open on the first
    // click; the current cell is drawn bold; the multi-add dialog names no slot and
    // leaves the default mass and volume as they were.
    bool EditorForm = false;
    std::function<int()> RowNumber;        // row now running (0 none)
    std::function<int()> ExecutedRows;     // rows already run
    std::function<bool()> Running;         // the analyser runs a sequence
    Dialogs* dialogs = nullptr;            // Dialogs::current() when none
    SampleNamesList* SampleNames = nullptr; // the window-wide name list ("Names.lst")
    QString NamesFile;                     // its file; AppDir + "\Names.lst" when empty
    // The check dialog for a check type on `row`. It writes the row and then calls
    // SequenceEditor::SetEditText(col, row, "") for the row check.
    std::function<void(const QString& checkType, int row)> ExecuteChecksDlg;
    // Standards for multi-add: the newest library calibration of the slot when its
    // view list shows one, else the method's calibration points; empty gives the
    // three default standards.
    std::function<QList<SequenceStandard>()> CalibrationStandards;
    // Number input for renumbering; the real dialog (or the dialogs service's input
    // query when that is scripted) when empty.
    std::function<bool(const QString& caption, const QString& prompt, const QString& valueLabel,
                       QString& value, int maxValue)> InputNumber;
};

} // namespace tav
