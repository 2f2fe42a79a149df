#pragma once
#include "frame/sequence/SequenceContext.h"
#include "review/dialogs/CheckDefinition.h"
#include "review/dialogs/NewCalibration.h"
#include "review/dialogs/TypedKey.h"

#include <QString>
#include <QStringList>
#include <optional>

// The rules of one slot's sequence grid without a window: which cell may be
// selected, what may be typed where, the proposals of a chosen type, the check of
// a row after each edit (holding the user at a missing value), the check names,
// and the row operations (insert, cut, copy, paste, renumber). The grid widget
// shows the table and forwards the user's actions here.
//
// Table columns: 0 line number, 1 position, 2 runs, 3 type, 4 name or
// concentration, 5 ID or action, 6 mass or minimum, 7 volume or maximum,
// 8 dilution factor, 9 mass 2, 10 volume 2; row 0 holds the headings.
namespace tav {

class Dialogs;
class TStringTable;
struct TSetup;

inline constexpr int kSequenceStartRows = 50;

// The lists laid over a cell while it is edited.
enum class SeqOverlay { None, SampleTypes, QCName, SampleNames };

// The last input event in the grid; while it is typing the row check keeps quiet.
enum class SeqInput { None, Typing, MouseDown, MouseUp };

struct SeqSelect {
    bool allowed = true;
    bool closeEditor = false;
    SeqOverlay overlay = SeqOverlay::None;
    QStringList items;  // the overlay's items
    QString current;    // the item (or text) it shows
};

struct SeqKey {
    bool accept = false;              // the key goes into the cell editor
    bool beep = false;                // a dropped character
    bool closeEditor = false;
    std::optional<QString> setText;   // the cell (and its editor) becomes this first
};

struct SeqMarkers {
    bool done = false;
    bool running = false;
    bool selected = false;
};

class SequenceEditor {
public:
    explicit SequenceEditor(SequenceContext& ctx);

    SequenceContext& Context() { return ctx_; }
    TStringTable& Grid();
    const TSetup& Setup() const;
    Dialogs& dialogs() const;

    // The type list and the first sample position of a sampler model.
    static const QStringList& SampleTypes();
    static QString FirstSamplePosition(int sampType);
    static QStringList Headings();
    // Headings into row 0 (at creation and on every language change).
    void WriteHeadings();

    // ---- state ----
    bool Editing = false;   // a required value of a row is missing
    int EditedRow = 0;      // the cell that holds the user until it is given
    int EditedCol = 0;
    SeqInput KeyPressed = SeqInput::None;
    int SelectedRow = 1;    // the row whose marker is drawn (the grid's tag)
    int CurrentRow = 1;     // the grid's current cell
    int CurrentCol = 1;

    int RunningRow() const;   // RowNumber of the slot
    int DoneRows() const;     // ExecutedRows of the slot
    // Rows already run or running.
    bool RowProtected(int row) const;
    SeqMarkers Markers(int row) const;

    // ---- editing ----
    // May cell (col, row) be selected; also grows the table when the last row is
    // reached and says which list lies over the cell.
    SeqSelect SelectCell(int col, int row);
    // A key typed into cell (col, row) whose editor holds `text`, at the editor's
    // cursor and selection `at`; '\b' is backspace.
    SeqKey KeyPress(int col, int row, QChar key, const QString& text, KeySpot at = {});
    // A cell's text changed (typed, or written by the check dialog with an empty
    // value): marks the sequence changed and checks the row.
    void SetEditText(int col, int row, const QString& value);
    // Completes and checks row `row` after column `col` changed.
    void ValidateEditorRow(int col, int row);
    // A type chosen in the type list.
    void ChooseType(int row, const QString& type);
    // The position proposed for a row of `type` at `row`; empty with `error` set
    // when the position it builds on is neither "M", a pair nor a number.
    QString ProposePosition(int row, const QString& type, QString* error = nullptr) const;
    // Whether a cell of column `col` in a row of `type` takes any key.
    static bool TakesKeys(int col, const QString& type);
    // Rows from `from` on moved down by `by` / rows top..bottom removed: a hold
    // moves with its row, or ends with it.
    void RowsMoved(int from, int by);
    void RowsRemoved(int top, int bottom);
    // A check name (or "New") chosen in the check-name list.
    void ChooseCheckName(int row, const QString& name);
    // The sample-name list's text changed / was left.
    void SampleNameChanged(int row, const QString& name);
    void SampleNameDone(const QString& name);

    // ---- row operations ----
    // The last row that holds any data cell; 0 when none.
    int LastUsedRow() const;
    // The first row from which every later row is empty, below the running rows;
    // the table grows so that `needed` rows fit from there. In the editor's form:
    // the first row whose data cells are all empty, with empty rows inserted there
    // so that `needed` rows fit without writing over a row below.
    int FreeRowFor(int needed);
    // The first data row whose ten data cells are all empty; when every row holds
    // something, a row is added at the end and that row is the answer.
    int SearchFor1stEmptyRow();
    bool RowEmpty(int row) const;
    // An empty row at `row` (below the running row); false when refused.
    bool InsertRow(int row);
    // Rows top..bottom as clipboard text: columns 1..10 each followed by TAB, CR LF.
    QString CopyRows(int top, int bottom) const;
    // Removes rows top..bottom (below the running row) and returns their text.
    bool CutRows(int top, int bottom);
    // Pastes clipboard text as new rows from `top`; returns the rows pasted
    // (-1 when refused at or above the running row).
    int PasteRows(const QString& text, int top);
    // Whether clipboard text holds sequence rows (also true for no text).
    static bool ClipboardHasEditorRows(const QString& text);
    // Fields of one clipboard line as counted for pasting, and the fields: our
    // lines end each of their 10 fields with a TAB, a spreadsheet puts 9 TABs
    // between 10 cells.
    static int ClipboardFieldCount(const QString& line);
    static QStringList ClipboardFields(const QString& line);
    // Renumbers the positions from `row` on; false when cancelled or refused.
    bool RenumberPositions(int row);
    // Asks, then clears the sample-name list and deletes its file.
    bool DeleteSampleNamesList();
    // Line numbers into column 0 from `row` to the last row.
    void RenumberEditorLines(int row);

    // ---- dialogs ----
    // Row `row` for the check dialog: Add runs the row check on the current cell,
    // Cancel removes a row that got no check.
    CheckDialogTarget CheckTarget(int row);
    // The rows the new calibration dialog writes its standards to, from the first
    // free row (the table grows to hold them); marks the sequence changed.
    NewCalibrationTarget StandardsTarget();

    // Called for each row that renumbering makes current (the grid repaints).
    std::function<void(int row)> onRowVisited;

private:
    void lock(int row, int col);
    void modified();
    QString tail(int row, int col) const;
    // Holds at (col, row) and says what is missing, naming the edited column.
    void required(int row, int col, int editedCol, const QString& text);
    bool checkPositionCell(int row);
    QString proposeWithoutInstrument(int row, bool sample, QString* error) const;
    QString type(int row) const;
    int wrap(int n) const;

    SequenceContext& ctx_;
};

// General number text of the grid: 7 significant digits, 4 exponent digits.
QString SeqGeneral(double v);
// A number above 0 in the user's format.
bool PositiveNumber(const QString& text, double& value);

} // namespace tav
