/*
 * Holds the editing rules of the sequence grid and works straight on the slot's own table.
 * SelectCell decides whether a cell may be entered and which list lies over it, KeyPress judges
 * each key, and SetEditText has ValidateEditorRow check the row. A missing value sets Editing with
 * EditedRow and EditedCol, and SelectCell then refuses other cells until a later check clears the
 * hold. Operations that shift rows must move that hold along through RowsMoved or RowsRemoved.
 * Rows that are running or done are guarded by RowProtected.
 */
#include "platform/OwnFiles.h"
#include "frame/sequence/SequenceEditor.h"

#include "analysis/checks/CheckFiles.h"
#include "analysis/sequence/SequenceFiles.h"
#include "frame/Settings.h"
#include "frame/sequence/InputNumberQuery.h"
#include "frame/sequence/SequenceChecks.h"
#include "frame/sequence/SequenceTexts.h"
#include "platform/Dialogs.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/Paths.h"
#include "platform/QtDialogs.h"
#include "platform/StringTable.h"
#include "platform/Texts.h"
#include "records/Setup.h"

#include <QFile>
#include <climits>
#include <cmath>

namespace tav {

namespace {

bool sameText(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

bool isOneOf(const QString& t, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (sameText(t, n))
            return true;
    return false;
}

// Only the ASCII digits count; QChar::isDigit would also take the digits of other scripts.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// A whole position number (digits only). Any number of digits is a number: one
// too long for an int stands above every tray (INT_MAX).
bool positionNumber(const QString& text, int& value) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    for (QChar c : t)
        if (!isDigit(c))
            return false;
    bool ok = false;
    value = t.toInt(&ok);
    if (!ok)
        value = INT_MAX;
    return true;
}

// The conversion error of a position that is neither "M", a pair nor a number.
QString notAnInteger(const QString& text) { return QStringLiteral("'%1' is not a valid integer value").arg(text); }

// Lets Setup() return a reference even when the slot has none; being static, the object lives on
// after the call.
const TSetup& noSetup() {
    static const TSetup s;
    return s;
}

} // namespace

QString SeqGeneral(double v) { return FloatToStrGeneral(v, 7, 4); }

// The test for finite values keeps infinity and NaN out of the dilution factor. "0" and "-1" are
// refused as well, so callers may divide by the value.
bool PositiveNumber(const QString& text, double& value) {
    return TryStrToFloat(text, value) && std::isfinite(value) && value > 0;
}

SequenceEditor::SequenceEditor(SequenceContext& ctx) : ctx_(ctx) {
    // Row 0 is the heading, so a table of fewer than two rows has no row to type in.
    if (Grid().RowCount() < 2)
        Grid().setRowCount(kSequenceStartRows);
}

TStringTable& SequenceEditor::Grid() { return ctx_.Sequence->Grid; }
const TSetup& SequenceEditor::Setup() const { return ctx_.Setup ? *ctx_.Setup : noSetup(); }
Dialogs& SequenceEditor::dialogs() const { return ctx_.dialogs ? *ctx_.dialogs : Dialogs::current(); }

const QStringList& SequenceEditor::SampleTypes() {
    static const QStringList t{QStringLiteral("Cal"), QStringLiteral("Sample"), QStringLiteral("Blank Sub"),
                               QStringLiteral("Reslope"), QStringLiteral("QC"), QStringLiteral("RPD"),
                               QStringLiteral("PR")};
    return t;
}

// ProposePosition falls back to this when no Sample row above gives a position to count on from,
// or when the tray is used up.
QString SequenceEditor::FirstSamplePosition(int sampType) {
    switch (sampType) {
    case 1: case 2: return QStringLiteral("9");
    case 3: case 4: return QStringLiteral("11");
    case 5: case 7: return QStringLiteral("7");
    case 6: return QStringLiteral("6");
    default: return QStringLiteral("1");
    }
}

// The order fixes the column numbers used bare throughout: 1 position, 2 runs, 3 type, 4 name or
// concentration, 5 ID or action, 6 and 7 mass and volume or the limits, 8 dilution factor, 9 and
// 10 the second mass and volume.
QStringList SequenceEditor::Headings() {
    return {strctDone, strctPos, strctRuns, strctType, strctNameConc, strctIDAction,
            strctMassMin, strctVolumeMax, strctDilutionFactor, strctMass2, strctVolume2};
}

void SequenceEditor::WriteHeadings() { Grid().setRows(0, Headings()); }

// Without a callback the answer is 0, which is the heading row, so no data row counts as running.
int SequenceEditor::RunningRow() const { return ctx_.RowNumber ? ctx_.RowNumber() : 0; }
int SequenceEditor::DoneRows() const { return ctx_.ExecutedRows ? ctx_.ExecutedRows() : 0; }

// With row 3 running and 2 rows done, rows 1 to 3 are protected and row 4 is free. The heading row
// is protected at all times, as both counts are at least 0 when nothing runs.
bool SequenceEditor::RowProtected(int row) const { return row <= RunningRow() || row <= DoneRows(); }

SeqMarkers SequenceEditor::Markers(int row) const {
    SeqMarkers m;
    m.done = row >= 1 && row <= DoneRows();
    // A row number alone is not enough: the analyser must also report that it is running.
    m.running = row >= 1 && row == RunningRow() && ctx_.Running && ctx_.Running();
    // The row that holds the user is left unmarked while its edit is pending.
    m.selected = row == SelectedRow && !(Editing && row == EditedRow);
    return m;
}

QString SequenceEditor::type(int row) const { return ctx_.Sequence->Grid.Cells(3, row); }

void SequenceEditor::modified() { ctx_.Sequence->SeqModified = true; }

// Holds the user at one cell: while Editing is set, SelectCell turns down every other cell.
void SequenceEditor::lock(int row, int col) {
    // A cell that takes no key would hold the user for good (the runs of a PR or
    // RPD row come from the check): there the row is not held.
    if (!TakesKeys(col, type(row)))
        return;
    EditedRow = row;
    EditedCol = col;
    Editing = true;
}

// Tells for each column whether KeyPress would take input there for this row type. The two must
// agree: if this said yes where KeyPress refuses each key, lock() would hold the user at a cell
// that cannot be filled.
bool SequenceEditor::TakesKeys(int col, const QString& t) {
    switch (col) {
    case 1:
        return true;
    case 2:
        return !isOneOf(t, {"PR", "RPD"});
    case 4:
        return !(t.contains(QLatin1String("QC"), Qt::CaseInsensitive) || sameText(t, "RPD"));
    case 5:
        return !isOneOf(t, {"QC", "QC + IBSUB", "Reslope", "RPD", "PR"});
    case 6: case 7: case 9: case 10:
        return !(t.isEmpty() || isOneOf(t, {"Cal", "QC", "QC + IBSUB", "RPD", "PR", "Blank Sub"}));
    default:
        return false;
    }
}

// To be called after rows were put in at `from`. A hold on row 5 becomes 6 when one row goes in at
// row 3, and stays when it goes in at row 6.
void SequenceEditor::RowsMoved(int from, int by) {
    if (Editing && EditedRow >= from)
        EditedRow += by;
}

// To be called after rows `top` to `bottom` were deleted. With rows 2 to 4 gone, a hold on row 6
// moves to 6 - 3 = 3.
void SequenceEditor::RowsRemoved(int top, int bottom) {
    if (!Editing || EditedRow < top)
        return;
    if (EditedRow <= bottom)
        Editing = false; // the row that held the user is gone
    else
        EditedRow -= bottom - top + 1;
}

// ------------------------------------------------------------------ selecting

SeqSelect SequenceEditor::SelectCell(int col, int row) {
    SeqSelect s;
    TStringTable& g = Grid();
    // Keeps free rows below the selection: choosing row 20 of a table with 21 rows makes it 23
    // rows long, so rows 21 and 22 follow.
    if (row >= g.RowCount() - 1)
        g.setRowCount(row + 3);
    const bool prot = RowProtected(row);
    // No return here: a protected row still becomes the selected row below, but it gets no list
    // and the current cell stays where it was. The two refusals that follow return early and leave
    // the selection alone too.
    if (prot)
        s.allowed = false;
    // The held cell itself must stay reachable, or the user could never fill in what is missing.
    if (Editing && (col != EditedCol || row != EditedRow)) {
        s.allowed = false;
        s.closeEditor = true;
        return s;
    }
    // Rows are filled in order: the row above must have a type.
    if (row > 1 && g.Cells(3, row - 1).isEmpty()) {
        s.allowed = false;
        s.closeEditor = true;
        return s;
    }
    if (!prot) {
        const QString t = type(row);
        if (col == 3) {
            s.overlay = SeqOverlay::SampleTypes;
            s.items = SampleTypes();
            if (ctx_.EmptyTypeItem)
                s.items.prepend(QString());
            // "QC + IBSUB" is not an item of the list, so it is shown as "QC". A type the list
            // does not know shows as empty.
            s.current = t.contains(QLatin1String("QC")) ? QStringLiteral("QC") : (SampleTypes().contains(t) ? t : QString());
        } else if (col == 4 && sameText(t, "Sample")) {
            s.overlay = SeqOverlay::SampleNames;
            s.items = ctx_.SampleNames ? ctx_.SampleNames->Items() : QStringList();
            s.current = g.Cells(4, row);
            // An empty name gets the row above's; a name of the row's own, listed
            // or not (a loaded sequence's), stays: the list writes what it shows into
            // the cell, and merely passing over the cell must not rename a sample.
            if (s.current.isEmpty() && row > 1)
                s.current = g.Cells(4, row - 1);
        } else if (col == 4 && (t.contains(QLatin1String("QC")) || sameText(t, "RPD"))) {
            s.overlay = SeqOverlay::QCName;
            // "New" leads to the check dialog through ChooseCheckName. The remaining items are
            // library checks whose type fits the row.
            s.items = QStringList{QStringLiteral("New")} +
                      CheckLibraryNames(sameText(t, "RPD") ? QStringLiteral("RPD") : QStringLiteral("QC"));
            s.current = g.Cells(4, row);
        }
    }
    SelectedRow = row;
    if (s.allowed) {
        CurrentRow = row;
        CurrentCol = col;
    }
    return s;
}

// ------------------------------------------------------------------ keys

SeqKey SequenceEditor::KeyPress(int col, int row, QChar key, const QString& text, KeySpot at) {
    // Judges one key for a cell without writing to the table: the answer tells the grid to take
    // the key, replace the cell's text, beep or close the cell editor. The column picks the rule
    // and the row's type refines it.
    SeqKey k;
    const bool backspace = key == u'\b';
    const bool digit = isDigit(key);
    const bool m = key == u'M' || key == u'm';
    // While this says Typing, the row check still holds an incomplete cell but opens no message.
    if (backspace || digit || m)
        KeyPressed = SeqInput::Typing;
    const QString t = type(row);
    // A refused Backspace makes no sound; other refused keys beep. `close` is set for cells that
    // take no keys at all with this row type.
    auto drop = [&](bool close) {
        k.accept = false;
        k.beep = !backspace;
        k.closeEditor = close;
    };
    // Shared by the number cells. A replacement text can come from a key that did not set Typing
    // above, so it is set here as well.
    auto decimal = [&] {
        const DecimalKey d = DecimalRule(text, key, at);
        if (d.accept)
            k.accept = true;
        else if (d.setText) {
            k.setText = d.setText; // stands for a "0" typed, or a backspace
            KeyPressed = SeqInput::Typing;
        }
        else
            drop(false);
    };
    switch (col) {
    case 1:
        if (m) {
            k.setText = QStringLiteral("M");
        } else if (digit || backspace) {
            QString now = text;
            // "M" and digits do not mix: the M goes first, and `now` is emptied along with it so
            // that the test for a leading 0 sees the cell without it.
            if (now == QLatin1String("M")) {
                k.setText = QString();
                now.clear();
            }
            // Position 0 is the tray size entry, never a position.
            if (key == u'0' && now.isEmpty())
                drop(false);
            else
                k.accept = true;
        } else {
            // A comma ends here as well, so pairs are not typed: FillCheckRow and
            // RenumberPositions write them.
            drop(false);
        }
        break;
    case 2:
        // A 0 is taken only after another digit: "10" can be typed, "0" alone cannot.
        if (isOneOf(t, {"PR", "RPD"}))
            drop(true);
        else if ((digit && !(key == u'0' && text.isEmpty())) || backspace)
            k.accept = true;
        else
            drop(false);
        break;
    case 3:
        // The type is chosen from the list over the cell, and ChooseType writes it with all that
        // depends on it.
        drop(false);
        break;
    case 4:
        // The editor's cell is a number edit for every type without a name list.
        if (isOneOf(t, {"Cal", "Reslope", "PR"}) ||
            (ctx_.EditorForm && !sameText(t, "Sample") && !t.contains(QLatin1String("QC"), Qt::CaseInsensitive) &&
             !sameText(t, "RPD")))
            decimal();
        else if (t.contains(QLatin1String("QC"), Qt::CaseInsensitive) || sameText(t, "RPD"))
            drop(false);
        else
            k.accept = true;
        break;
    case 5:
        if (isOneOf(t, {"QC", "QC + IBSUB", "Reslope", "RPD", "PR"}))
            drop(true);
        else
            k.accept = true;
        break;
    case 6: case 7: case 9: case 10:
        if (t.isEmpty() || isOneOf(t, {"Cal", "QC", "QC + IBSUB", "RPD", "PR", "Blank Sub"}))
            drop(true);
        else
            decimal();
        break;
    default:
        // This covers the dilution factor in column 8, which is worked out by the row check and
        // the type choice.
        drop(true);
        break;
    }
    return k;
}

// ------------------------------------------------------------------ row check

void SequenceEditor::SetEditText(int col, int row, const QString& value) {
    // The mark comes first, so the sequence counts as changed even when the check below stops at a
    // missing value.
    modified();
    ValidateEditorRow(col, row);
}

QString SequenceEditor::tail(int row, int col) const {
    return QStringLiteral("\r\n%1 %2 %3 %4").arg(strcMessage36).arg(row).arg(strcMessage37).arg(col);
}

// Holds the user at the missing cell `col`, while the message ends with the row and the column
// that was edited. Callers return right after this, so one check asks for one value at a time.
void SequenceEditor::required(int row, int col, int editedCol, const QString& text) {
    lock(row, col);
    if (KeyPressed != SeqInput::Typing)
        dialogs().showMessage(text + tail(row, editedCol));
}

// False means only that a part is no number. Positions out of range are put right in the table and
// the check goes on. With 60 tray positions "75" becomes "60", "5,75" becomes "5,60" and "0"
// leaves the cell empty.
bool SequenceEditor::checkPositionCell(int row) {
    TStringTable& g = Grid();
    const QString pos = g.Cells(1, row);
    if (pos.isEmpty() || pos == QLatin1String("M") || ctx_.NoInstrument)
        return true;
    const TSetup& s = Setup();
    // Without a sampler or a tray size no number can be checked, so the position becomes manual.
    if (s.SampType == 0 || s.MaxTrayPos <= 0) {
        dialogs().showMessage(strcMessage76);
        g.setCells(1, row, QStringLiteral("M"));
        return true;
    }
    const QString trayText = QStringLiteral("%1 %2\r\n%3: %4")
                                 .arg(strctAutoSampler).arg(s.Number).arg(strcMessage75).arg(s.MaxTrayPos);
    // One part of a position: above the tray it becomes the tray's last position;
    // text that is no number is a conversion error (the cell stays as it is).
    bool zero = false;
    // Converts one part and reports what was wrong with it. The cell is written only after all
    // parts have passed, so a bad second half leaves the first half untouched as well.
    auto part = [&](const QString& text, QString& out) {
        int v = 0;
        if (!positionNumber(text, v)) {
            dialogs().showMessage(notAnInteger(text));
            return false;
        }
        if (v > s.MaxTrayPos) {
            dialogs().showMessage(trayText);
            v = s.MaxTrayPos;
        } else if (v < 1) {
            zero = true; // no position: the row check then asks for one
        }
        out = QString::number(v);
        return true;
    };
    const int comma = pos.indexOf(u',');
    QString a, b;
    // A pair: split at the first comma, at most 10 characters read after it.
    const bool ok = comma < 0 ? part(pos, a) : part(pos.left(comma), a) && part(pos.mid(comma + 1, 10), b);
    if (!ok)
        return false;
    // A 0 in either half empties the whole cell, for half a pair would be no use to the run.
    const QString now = zero ? QString() : comma < 0 ? a : a + u',' + b;
    // The comparison also catches spelling: "007" differs from "7" and is rewritten.
    if (now != pos)
        g.setCells(1, row, now);
    return true;
}

namespace {

// Unlike PositiveNumber this lets 0 and negative values through, since a second mass of 0 has a
// meaning of its own.
bool number(const QString& text, double& value) { return TryStrToFloat(text, value) && std::isfinite(value); }

} // namespace

// Checks a row from left to right and stops at the first missing value, which then holds the user.
// `col` is the column just edited: it goes into the messages and decides whether the default mass
// and volume are renewed.
void SequenceEditor::ValidateEditorRow(int col, int row) {
    TStringTable& g = Grid();
    // This comes before the test for a type, so a position in a row without a type is corrected
    // too.
    if (!checkPositionCell(row))
        return; // a conversion error ends the checks of this edit
    const QString t = type(row);
    if (t.isEmpty())
        return;
    if (g.Cells(1, row).isEmpty()) {
        required(row, 1, col, QStringLiteral("%1 \"M %2").arg(strcMessage34, strcMessage35));
        return;
    }
    int runs = 0;
    if (!TryStrToInt(g.Cells(2, row), runs) || runs < 1) {
        required(row, 2, col, strcMessage38);
        return;
    }
    // Position and runs are in order, so an earlier hold ends here. The checks by type below set
    // it again when something is missing; QC and RPD rows have no further checks.
    Editing = false;

    if (sameText(t, "Sample")) {
        const QString m = g.Cells(6, row), v = g.Cells(7, row);
        // Anything but a number above 0 is missing: a lone separator would become
        // the default mass and stop the save and the run at this row.
        double mass = 0, vol = 0;
        if (!PositiveNumber(m, mass)) {
            // The old factor is removed with each missing value, so that the cell never shows a
            // result for numbers that are no longer there.
            g.setCells(8, row, QString());
            required(row, 6, col, strcMessage39);
            return;
        }
        if (!PositiveNumber(v, vol)) {
            g.setCells(8, row, QString());
            required(row, 7, col, strcMessage40);
            return;
        }
        const QString m2 = g.Cells(9, row), v2 = g.Cells(10, row);
        // A second step given in one cell only: ask for the other one.
        auto askOther = [&](int missingCol, const QString& text, int dropCol) {
            // The hold is set before the question, so OK leaves the user at the missing cell.
            // While keys are being typed the question is left out and only the hold remains.
            lock(row, missingCol);
            if (KeyPressed == SeqInput::Typing)
                return;
            if (dialogs().messageDlg(text + tail(row, col), MsgType::Information,
                                     {MsgResult::Ok, MsgResult::Cancel}) == MsgResult::Cancel) {
                // Cancel gives up the second step: a volume 2 without a mass 2 is emptied, the
                // hold ends and the factor comes from the first step alone.
                g.setCells(dropCol, row, QString());
                Editing = false;
                g.setCells(8, row, SeqGeneral(vol / mass));
            }
        };
        if (m2.isEmpty() && !v2.isEmpty()) {
            askOther(9, strcMessage39, 10);
            return;
        }
        if (v2.isEmpty() && !m2.isEmpty()) {
            askOther(10, strcMessage40, 9);
            return;
        }
        double mass2 = 0, vol2 = 0;
        bool second = false;
        // From here both cells of the second step are filled or both are empty, as the one-sided
        // cases have returned.
        if (!m2.isEmpty()) {
            // Mass 2 of 0 means no second step; below 0, or a volume 2 that would
            // make the factor 0, is missing.
            if (!number(m2, mass2) || mass2 < 0) {
                g.setCells(8, row, QString());
                required(row, 9, col, strcMessage39);
                return;
            } else if (mass2 > 0) {
                if (!PositiveNumber(v2, vol2)) {
                    g.setCells(8, row, QString());
                    required(row, 10, col, strcMessage40);
                    return;
                } else {
                    second = true;
                }
            }
        }
        Editing = false;
        // An edited mass or volume becomes the proposal for the next Sample row, which ChooseType
        // reads. Edits in other columns leave the defaults alone.
        if (col == 6 || col == 7 || col == 9 || col == 10) {
            ctx_.Sequence->defaultMass = m;
            ctx_.Sequence->defaultVol = v;
        }
        // Mass 0.5 and volume 50 give 100; a second step with mass 1 and volume 10 multiplies that
        // by 10 to 1000. Neither division can meet a 0, since each mass was tested above 0.
        double df = vol / mass;
        if (second)
            df *= vol2 / mass2;
        // Very large or very small inputs can still overflow the quotient; the cell then stays
        // empty rather than showing infinity.
        g.setCells(8, row, std::isfinite(df) ? SeqGeneral(df) : QString());
    } else if (isOneOf(t, {"Cal", "PR", "Reslope"})) {
        if (g.Cells(4, row).isEmpty()) {
            required(row, 4, col, strcMessage41);
            return;
        }
        // Only Reslope has limits typed by hand among these three types, so only it is asked for
        // columns 6 and 7.
        if (sameText(t, "Reslope")) {
            if (g.Cells(6, row).isEmpty()) {
                g.setCells(8, row, QString());
                required(row, 6, col, strcMessage42);
                return;
            }
            if (g.Cells(7, row).isEmpty()) {
                g.setCells(8, row, QString());
                required(row, 7, col, strcMessage43);
                return;
            }
        }
        Editing = false;
    }
}

// ------------------------------------------------------------------ type choice

int SequenceEditor::wrap(int n) const {
    // After the last tray position the count starts over: with 60 positions 61 becomes 1 while 60
    // stays. Without a tray size nothing wraps.
    const int max = Setup().MaxTrayPos;
    return max > 0 && n > max ? 1 : n;
}

// Works out a position from the rows above without writing it. Samples count on from the nearest
// Sample row, other types from the row directly above. When the text to count from is no number,
// the result is empty and `error`, if given, holds the message.
QString SequenceEditor::ProposePosition(int row, const QString& t, QString* error) const {
    const TSetup& s = Setup();
    const TStringTable& g = ctx_.Sequence->Grid;
    const bool sample = sameText(t, "Sample");
    if (ctx_.NoInstrument)
        return proposeWithoutInstrument(row, sample, error);
    if (s.SampType == 0)
        return QStringLiteral("M");
    const QString first = FirstSamplePosition(s.SampType);
    if (row <= 1)
        return sample ? first : QStringLiteral("1");
    const QString prev = g.Cells(1, row - 1);
    // A manual row directly above makes the new one manual too, whatever its type.
    if (prev == QLatin1String("M"))
        return QStringLiteral("M");
    auto fail = [&](const QString& text) {
        if (error)
            *error = notAnInteger(text);
        return QString();
    };
    if (!sample) {
        int v = 0;
        const int comma = prev.indexOf(u',');
        if (comma >= 0) {
            // The number after the comma; a part that is no number gives 1.
            if (!positionNumber(prev.mid(comma + 1, 10), v))
                v = 0;
        } else if (!positionNumber(prev, v)) {
            return fail(prev);
        }
        // With 60 positions "5,6" above gives 7 and "60" gives 1. The largest int is not counted
        // up, which would overflow; wrap() brings it back to 1 where there is a tray.
        return QString::number(wrap(v == INT_MAX ? v : v + 1));
    }
    // Only the nearest Sample row decides; checks and standards in between are passed over. A
    // Sample at 12 gives 13, and one at the tray's last position starts again at the sampler's
    // first sample position.
    for (int r = row - 1; r >= 1; --r) {
        if (sameText(g.Cells(3, r), "Sample")) {
            const QString pos = g.Cells(1, r);
            int v = 0;
            if (positionNumber(pos, v)) {
                if (v < s.MaxTrayPos)
                    return QString::number(v + 1);
            } else if (pos != QLatin1String("M") && !pos.contains(u',')) {
                return fail(pos);
            }
            return first; // the tray is used up, or "M" or a pair
        }
    }
    return first;
}

// Follows the same two ways of counting, but with no tray the numbers run on without wrapping and
// begin at 1.
QString SequenceEditor::proposeWithoutInstrument(int row, bool sample, QString* error) const {
    const TStringTable& g = ctx_.Sequence->Grid;
    if (row <= 1)
        return QStringLiteral("1");
    const QString prev = g.Cells(1, row - 1);
    if (prev.compare(QLatin1String("M"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("M");
    // One past a position; of a pair, one past the number after its comma.
    auto next = [&](const QString& pos) {
        int v = 0;
        const int comma = static_cast<int>(pos.indexOf(u','));
        if (comma >= 0) {
            if (!positionNumber(pos.mid(comma + 1, 10), v))
                v = 0;
        } else if (!positionNumber(pos, v)) {
            if (error)
                *error = notAnInteger(pos);
            return QString();
        }
        return QString::number(v == INT_MAX ? v : v + 1);
    };
    // With a Sample at 5 and a QC at 9 above, a new Sample gets 6 and a new QC gets 10. Without a
    // Sample above, the row directly above is used for samples too.
    if (sample)
        for (int r = row - 1; r >= 1; --r)
            if (sameText(g.Cells(3, r), "Sample"))
                return next(g.Cells(1, r));
    return next(prev);
}

// Writes the type and resets the cells that depend on it. The position and runs already in the row
// are kept for Cal and Sample, while the data in columns 4 to 10 go, since they belong to the old
// type.
void SequenceEditor::ChooseType(int row, const QString& t) {
    TStringTable& g = Grid();
    modified();
    g.setCells(3, row, t);
    if (t.isEmpty()) {
        // The empty item: no proposals, the row's data go.
        for (int c = 4; c <= 10; ++c)
            g.setCells(c, row, QString());
        Editing = false;
        return;
    }
    if (g.Cells(1, row).isEmpty()) {
        QString error;
        // Asked for before anything else is cleared, so a failure leaves the row's other cells as
        // they were.
        const QString pos = ProposePosition(row, t, &error);
        if (!error.isEmpty()) {
            // The position above is no number: the choice ends with the type written.
            dialogs().showMessage(error);
            return;
        }
        g.setCells(1, row, pos);
    }
    if (g.Cells(2, row).isEmpty())
        g.setCells(2, row, QStringLiteral("1"));
    for (int c = 4; c <= 10; ++c)
        g.setCells(c, row, QString());
    Editing = false;
    if (sameText(t, "Cal")) {
        double prev = 0;
        // Each further standard is proposed one above the last: 0, then 1, then 2. After 2.5 comes
        // 3.5. A row above that is no Cal, or holds no number, starts the series at zero.
        if (row > 1 && sameText(type(row - 1), "Cal") && TryStrToFloat(g.Cells(4, row - 1), prev))
            g.setCells(4, row, SeqGeneral(prev + 1));
        else
            g.setCells(4, row, QStringLiteral("0") + DecimalSeparator() + QStringLiteral("00"));
    } else if (isOneOf(t, {"QC", "QC + IBSUB", "Reslope", "RPD", "PR"})) {
        // Position and runs of a check belong to the check itself, so the proposals made above are
        // taken out again before the dialog is asked to write the row.
        g.setCells(1, row, QString());
        g.setCells(2, row, QString());
        if (ctx_.ExecuteChecksDlg)
            ctx_.ExecuteChecksDlg(t, row);
    } else if (sameText(t, "Sample")) {
        const QString m = ctx_.Sequence->defaultMass, v = ctx_.Sequence->defaultVol;
        g.setCells(6, row, m);
        g.setCells(7, row, v);
        double mass = 0, vol = 0;
        // The factor is worked out at once, because nothing here calls the row check: mass 0.5 and
        // volume 50 show 100. Defaults that are no numbers above 0 leave the cell empty.
        g.setCells(8, row, PositiveNumber(m, mass) && PositiveNumber(v, vol) ? SeqGeneral(vol / mass) : QString());
    }
}

// Fills a row from a check of the library. The file supplies the other cells, and the row check
// then runs as if the name cell had been edited.
void SequenceEditor::ChooseCheckName(int row, const QString& name) {
    if (name == QLatin1String("New")) {
        if (ctx_.ExecuteChecksDlg)
            ctx_.ExecuteChecksDlg(sameText(type(row), "RPD") ? QStringLiteral("RPD") : QStringLiteral("QC"), row);
        return;
    }
    // A name leading out of the check folder is never taken.
    if (CheckFilePath(name).isEmpty()) {
        dialogs().showMessage(QStringLiteral("\"%1\" is no valid check name.").arg(name));
        return;
    }
    // The name is written first: a missing check file leaves it with its message.
    Grid().setCells(4, row, name);
    modified();
    try {
        LoadCheckFile(name, Grid(), row);
    } catch (const std::exception& e) {
        dialogs().showMessage(QString::fromUtf8(e.what()));
        return;
    }
    ValidateEditorRow(4, row);
}

// Touches only the row. The name list is left alone until SampleNameDone, so names that are still
// being changed do not end up in it.
void SequenceEditor::SampleNameChanged(int row, const QString& name) {
    Grid().setCells(4, row, name);
    modified();
}

void SequenceEditor::SampleNameDone(const QString& name) {
    if (ctx_.SampleNames && !name.isEmpty())
        ctx_.SampleNames->Add(name);
}

// ------------------------------------------------------------------ row operations

int SequenceEditor::LastUsedRow() const {
    // Column 0 is left out because it carries the row number even in empty rows. The answer 0 for
    // an empty table lets callers add 1 and arrive at the first data row.
    const TStringTable& g = ctx_.Sequence->Grid;
    for (int r = g.RowCount() - 1; r >= 1; --r)
        for (int c = 1; c < g.ColCount(); ++c)
            if (!g.Cells(c, r).isEmpty())
                return r;
    return 0;
}

CheckDialogTarget SequenceEditor::CheckTarget(int row) {
    CheckDialogTarget t;
    t.grid = &Grid();
    t.row = row;
    // The callback reads CurrentCol when it is called, not when the target is made. It also
    // captures this editor, which must outlive the target.
    t.rowWritten = [this](int r) { SetEditText(CurrentCol, r, QString()); };
    return t;
}

NewCalibrationTarget SequenceEditor::StandardsTarget() {
    NewCalibrationTarget t;
    t.grid = &Grid();
    // Asks for room for `needed` rows in a block and answers the first of them. In the editor's
    // form this may already push rows down, hence the modified mark before the caller has written
    // anything.
    t.firstEmptyRow = [this](int needed) {
        modified();
        const int row = FreeRowFor(needed);
        RenumberEditorLines(1);
        return row;
    };
    return t;
}

bool SequenceEditor::RowEmpty(int row) const {
    const TStringTable& g = ctx_.Sequence->Grid;
    for (int c = 1; c < g.ColCount(); ++c)
        if (!g.Cells(c, row).isEmpty())
            return false;
    return true;
}

// Finds the first gap, which may lie between rows with data; FreeRowFor makes it wide enough.
int SequenceEditor::SearchFor1stEmptyRow() {
    TStringTable& g = Grid();
    for (int r = 1; r < g.RowCount(); ++r)
        if (RowEmpty(r))
            return r;
    // A full grid: answering row 1 would have the caller write over it.
    const int row = std::max(g.RowCount(), 1);
    g.setRowCount(row + 1);
    RenumberEditorLines(row);
    return row;
}

// Answers the first row of a block of `needed` rows that the caller may fill, with at least one
// more row after it.
int SequenceEditor::FreeRowFor(int needed) {
    TStringTable& g = Grid();
    if (ctx_.EditorForm) {
        const int row = SearchFor1stEmptyRow();
        // Rows holding data below the empty row move down, never under the block.
        for (int r = row; r < row + needed; ++r) {
            if (r >= g.RowCount())
                break;
            if (!RowEmpty(r)) {
                // Each insert opens a gap at r and pushes the data on. With row 3 empty, data in
                // rows 4 and 5 and four rows needed, inserts at 4, 5 and 6 carry the data to rows
                // 7 and 8.
                g.InsertRow(r);
                RowsMoved(r, 1);
            }
        }
        if (g.RowCount() < row + needed + 1)
            g.setRowCount(row + needed + 1);
        RenumberEditorLines(row);
        return row;
    }
    // The running and done rows count even if they are empty, so a block never starts inside the
    // part the run has reached.
    const int row = std::max({LastUsedRow() + 1, RunningRow() + 1, DoneRows() + 1});
    if (g.RowCount() < row + needed + 1)
        g.setRowCount(row + needed + 1);
    return row;
}

void SequenceEditor::RenumberEditorLines(int row) {
    TStringTable& g = Grid();
    // Starts at row 1 at the earliest, so the heading in row 0 is never overwritten.
    for (int r = std::max(row, 1); r < g.RowCount(); ++r)
        g.setCells(0, r, QString::number(r));
}

bool SequenceEditor::InsertRow(int row) {
    TStringTable& g = Grid();
    if (row < 1 || row <= RunningRow() || row >= g.RowCount())
        return false;
    // The last row is never dropped while it holds anything.
    if (LastUsedRow() >= g.RowCount() - 1)
        g.setRowCount(g.RowCount() + 1);
    g.InsertRow(row);
    // The table's own insert made it one row longer. Taking one off the end restores the size, and
    // the step above has made sure that this row is empty.
    g.setRowCount(g.RowCount() - 1);
    RowsMoved(row, 1); // a hold goes down with its row
    modified();
    RenumberEditorLines(row);
    CurrentRow = row;
    CurrentCol = 1;
    return true;
}

// Column 0 stays out, as the target rows get numbers of their own. Each of the ten cells ends with
// a TAB, the form ClipboardFieldCount counts as 10.
QString SequenceEditor::CopyRows(int top, int bottom) const {
    const TStringTable& g = ctx_.Sequence->Grid;
    QString text;
    for (int r = top; r <= bottom; ++r) {
        for (int c = 1; c <= 10; ++c)
            text += g.Cells(c, r) + u'\t';
        text += QStringLiteral("\r\n");
    }
    return text;
}

bool SequenceEditor::CutRows(int top, int bottom) {
    TStringTable& g = Grid();
    // As protected rows lie at the start of the table, testing `top` covers the whole range.
    if (top < 1 || bottom < top || top <= RunningRow() || top <= DoneRows())
        return false;
    bottom = std::min(bottom, g.RowCount() - 1);
    const int rows = g.RowCount();
    // Deleting at `top` each time is right, since the next row moves up into its place. Counting
    // the index up would skip every second row.
    for (int i = top; i <= bottom; ++i)
        g.DeleteRow(top);
    // The table keeps its length: the rows cut out come back as rows at its end.
    g.setRowCount(rows);
    RowsRemoved(top, bottom);
    modified();
    SelectedRow = top;
    CurrentRow = top;
    CurrentCol = 1;
    RenumberEditorLines(top);
    return true;
}

int SequenceEditor::ClipboardFieldCount(const QString& line) {
    // The line with one TAB appended is cut at each TAB while more than one
    // character is left: our 10 TAB-ended fields count 10, and so do 10 cells
    // with 9 TABs between them; 9 TAB-ended fields count 9.
    if (line.isEmpty())
        return 0;
    return int(line.count(u'\t')) + (line.endsWith(u'\t') ? 0 : 1);
}

// The split leaves an empty piece after a closing TAB. Dropping it makes the list as long as
// ClipboardFieldCount says: "a", TAB, "b", TAB gives two fields.
QStringList SequenceEditor::ClipboardFields(const QString& line) {
    QStringList f = line.split(u'\t');
    if (line.endsWith(u'\t'))
        f.removeLast();
    return f;
}

namespace {

QStringList clipboardLines(const QString& text) {
    QString t = text;
    // The clipboard's text ends with a zero byte.
    const qsizetype nul = t.indexOf(QChar(0));
    if (nul >= 0)
        t.truncate(nul);
    // The pairs must go first. Turning single carriage returns into line feeds before that would
    // make two line ends out of one and put an empty line after each row.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(u'\r', u'\n');
    QStringList lines = t.split(u'\n');
    // Only the piece after the last line end goes. An empty line further up stays, counts no
    // fields and so ends a paste there.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Each line must have one field for every column but column 0. Text without any lines passes as
// well, and PasteRows then adds nothing.
bool SequenceEditor::ClipboardHasEditorRows(const QString& text) {
    for (const QString& line : clipboardLines(text))
        if (ClipboardFieldCount(line) != kSequenceCols - 1)
            return false;
    return true;
}

// Inserts the rows at `top` and moves the existing ones down. The answer is the number of rows
// pasted, 0 for none and -1 when the place belongs to the run.
int SequenceEditor::PasteRows(const QString& text, int top) {
    if (top < 1)
        return 0;
    // Pasting over the run's rows would change what the run reads next.
    if (RowProtected(top)) {
        dialogs().showMessage(SeqTr(SeqText::PasteOnRunRows));
        return -1;
    }
    TStringTable& g = Grid();
    int k = top, pasted = 0;
    // Pasted rows are taken as they are, unchecked, as typed rows are before their
    // check: the run aborts at a cell it cannot read, saving stops at one.
    for (const QString& line : clipboardLines(text)) {
        // The first line with a different number of fields ends the paste; rows taken before it
        // stay in the table.
        if (ClipboardFieldCount(line) != kSequenceCols - 1)
            break;
        const QStringList f = ClipboardFields(line);
        // InsertRow refuses a row at or past the end of the table, so the table grows first.
        if (k >= g.RowCount())
            g.setRowCount(k + 1);
        InsertRow(k);
        for (int c = 1; c <= 10 && c - 1 < f.size(); ++c)
            g.setCells(c, k, f[c - 1]);
        ++k;
        ++pasted;
    }
    if (pasted > 0) {
        modified();
        RenumberEditorLines(top);
    }
    // Each InsertRow moved the current cell to its own row, so it is set back to the start of the
    // block.
    CurrentRow = top;
    CurrentCol = 1;
    return pasted;
}

// Asks for a start number and counts on from `row` down to the first row without a position. False
// means that nothing was changed.
bool SequenceEditor::RenumberPositions(int row) {
    TStringTable& g = Grid();
    const TSetup& s = Setup();
    if (row < 1 || RowProtected(row) || (s.SampType == 0 && !ctx_.NoInstrument) || g.Cells(1, row).isEmpty())
        return false;
    // Without an instrument there is no tray: 300 is the highest start.
    const int highest = ctx_.NoInstrument ? 300 : s.MaxTrayPos;
    QString value;
    bool ok;
    // A callback of the context comes first, then the real number dialog if the dialog service is
    // the Qt one. Any other service gets its plain text query, which knows no upper limit; the
    // range test below catches that.
    if (ctx_.InputNumber)
        ok = ctx_.InputNumber(strcMessage85, strcMessage86, strcMessage87, value, highest);
    else if (dynamic_cast<QtDialogs*>(&dialogs()))
        ok = InputNumberQuery(strcMessage85, strcMessage86, value, highest, strcMessage87);
    else
        ok = dialogs().inputQuery(strcMessage85, strcMessage86, value);
    if (!ok || value.trimmed().isEmpty())
        return false;
    int n = 0;
    // A number too long for an int arrives as INT_MAX, so it fails the test against the highest
    // position like any other that is too large.
    if (!positionNumber(value, n) || n < 1 || (highest > 0 && n > highest)) {
        dialogs().showMessage(SeqTr(SeqText::NoPositionZero) + QStringLiteral("\r\n") +
                              QStringLiteral("%1: %2").arg(strcMessage75).arg(highest));
        return false;
    }
    // A pair takes two numbers, one after the other.
    auto write = [&](int r) {
        const QString pos = g.Cells(1, r);
        if (pos.contains(u',') || isOneOf(type(r), {"RPD", "PR"})) {
            if (pos == QLatin1String("M"))
                return;
            const int second = wrap(n + 1);
            g.setCells(1, r, QStringLiteral("%1,%2").arg(n).arg(second));
            n = second;
        } else {
            g.setCells(1, r, QString::number(n));
        }
    };
    modified();
    write(row);
    bool yesToAll = false;
    for (int i = row + 1; i < g.RowCount(); ++i) {
        if (g.Cells(1, i).isEmpty())
            break;
        n = wrap(n + 1);
        CurrentRow = i;
        // Comes before the question, so that a listener can already show the row being asked
        // about.
        if (onRowVisited)
            onRowVisited(i);
        if (isOneOf(type(i), {"QC", "Reslope", "QC + IBSUB"}) && !yesToAll) {
            const MsgResult a = dialogs().messageDlg(strcMessage88, MsgType::Information,
                                                     {MsgResult::Yes, MsgResult::No, MsgResult::YesToAll});
            if (a == MsgResult::No) {
                // The row keeps its position, so its number is taken back for the next row. With
                // 60 positions and n just wrapped to 1, it goes back to 60, and the next row gets
                // 1 again.
                n = n - 1 < 1 && s.MaxTrayPos > 0 ? s.MaxTrayPos : n - 1;
                continue;
            }
            // Once this is set the question is no longer asked for the rest of this run through
            // the rows.
            yesToAll = a == MsgResult::YesToAll;
        }
        write(i);
    }
    return true;
}

// Clears the names in memory and removes their file as well, after a confirmation. False means
// that the user declined; the result of the file removal is not reported.
bool SequenceEditor::DeleteSampleNamesList() {
    if (dialogs().messageDlg(strcMessage102, MsgType::Confirmation, {MsgResult::Yes, MsgResult::No}) != MsgResult::Yes)
        return false;
    if (ctx_.SampleNames)
        ctx_.SampleNames->Clear();
    RemoveOwnFile(ctx_.NamesFile.isEmpty() ? AppPath(QStringLiteral("\\Names.lst")) : ctx_.NamesFile);
    return true;
}

} // namespace tav
