/*
 * Holds the table in which quality checks are edited, one check per row below the header, and
 * moves it to and from the check files. LoadChecks fills the rows and notes in Origins what each
 * row's file held, including values the grid does not show; SaveChecks uses these notes to keep
 * them. Edits arrive through ListChanged, KeyPress and SetEditText, which set Modified when
 * content changes by list or text, and JudgeSaveButton then decides whether saving is allowed. The
 * first row with an empty type ends the list for judging and saving alike. Views follow the state
 * through the changed signal.
 */
#include "analysis/checks/CheckGrid.h"

#include "analysis/checks/CheckFiles.h"
#include "analysis/results/ResultRows.h"
#include "platform/NumText.h"
#include "platform/Texts.h"

#include <QDir>
#include <QFile>

namespace tav {

namespace {

const QChar kBackspace(0x08);

bool isDigit(QChar ch) { return ch >= QLatin1Char('0') && ch <= QLatin1Char('9'); }
bool sameText(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

// Digits, backspace and one decimal separator.
KeyVerdict decimalKey(const QString& cell, QChar ch) {
    if (ch == kBackspace || isDigit(ch))
        return KeyVerdict::Accept;
    if (ch == DecimalSeparator() && !cell.contains(DecimalSeparator()))
        return KeyVerdict::Accept;
    return KeyVerdict::RefuseBeep;
}

// Raises instead of falling back to a default, so a cell without a whole number stops the save
// rather than storing a made-up limit.
int cellInt(const QString& text) {
    int v = 0;
    if (!TryStrToInt(text.trimmed(), v))
        throw MethodConvertError(text);
    return v;
}

float cellFloat(const QString& text) { return RowNumber(text); }

} // namespace

TQualityCheckGrid::TQualityCheckGrid(QObject* parent)
    : QObject(parent), sgrQualityCheck(chkcol::Count, StartRows, 0, 1) {
    SetHeaders();
}

void TQualityCheckGrid::SetHeaders() {
    const QString* headers[chkcol::Count] = {&strctType,    &strctName,         &strctConc,
                                             &strctMinimum, &strctMaximum,      &strctErrorAction,
                                             &strctNoofRepeats, &strctRepeatFromRow, &strctSamplerPosition,
                                             &strctRuns};
    for (int c = 0; c < chkcol::Count; ++c)
        sgrQualityCheck.setCells(c, 0, *headers[c]);
    emit changed();
}

// ListInFront names the column whose pick list lies over the cell, and is -1 for columns that are
// typed into.
void TQualityCheckGrid::SelectCell(int col, int row) {
    sgrQualityCheck.setCol(col);
    sgrQualityCheck.setRow(row);
    ListInFront = (col == chkcol::Type || col == chkcol::Action) ? col : -1;
    emit changed();
}

// The tag is the column the list belongs to. Picking an entry also adjusts the cells that depend
// on it, so that the row fits what JudgeSaveButton requires for its type and action.
void TQualityCheckGrid::ListChanged(int tag, int row, const QString& text) {
    TStringTable& g = sgrQualityCheck;
    g.setCells(tag, row, text);
    Modified = true;
    if (tag == chkcol::Type) {
        // QC and RPD checks have no concentration, so an old one is removed. Reslope and PR need
        // one and get "1", but a value already typed is kept.
        if (sameText(text, "QC") || sameText(text, "QC + IBSUB") || sameText(text, "RPD"))
            g.setCells(chkcol::Conc, row, QString());
        else if ((sameText(text, "Reslope") || sameText(text, "PR")) && g.Cells(chkcol::Conc, row).isEmpty())
            g.setCells(chkcol::Conc, row, QStringLiteral("1"));
        // Every change of type puts the number of runs back to 1, whatever it was before.
        g.setCells(chkcol::Runs, row, QStringLiteral("1"));
    } else if (tag == chkcol::Action) {
        // Repeat needs both a count and a start row, so empty cells get "1" and filled ones stay.
        // Abort and Ignore use neither, and both cells are cleared.
        if (sameText(text, "Repeat")) {
            for (int c : {chkcol::Repeats, chkcol::RepeatFrom})
                if (g.Cells(c, row).isEmpty())
                    g.setCells(c, row, QStringLiteral("1"));
        } else if (sameText(text, "Abort") || sameText(text, "Ignore")) {
            g.setCells(chkcol::Repeats, row, QString());
            g.setCells(chkcol::RepeatFrom, row, QString());
        }
    }
    JudgeSaveButton();
}

// Judges a key before it reaches the cell. Accept lets the editor insert it; the Replaced verdicts
// mean this method has already set the cell, so the key must not be inserted as well; the Beep
// variants ask for a sound besides.
KeyVerdict TQualityCheckGrid::KeyPress(int col, int row, QChar ch) {
    TStringTable& g = sgrQualityCheck;
    const QString cell = g.Cells(col, row);
    const QString t = type(row);
    switch (col) {
    case chkcol::Type:
    // These columns are changed through their lists, so typed keys are dropped without a beep.
    case chkcol::Action:
        return KeyVerdict::Refuse;
    case chkcol::Name:
        return KeyVerdict::Accept;
    case chkcol::Conc:
        if (sameText(t, "Reslope") || sameText(t, "PR"))
            return decimalKey(cell, ch);
        return KeyVerdict::RefuseBeep;
    case chkcol::Minimum:
    case chkcol::Maximum:
        return decimalKey(cell, ch);
    case chkcol::Repeats:
    case chkcol::RepeatFrom:
        if (sameText(g.Cells(chkcol::Action, row), "Repeat") && (ch == kBackspace || isDigit(ch)))
            return KeyVerdict::Accept;
        return KeyVerdict::RefuseBeep;
    case chkcol::SamplerPos:
        // "M" stands for the whole cell, not for one character in it, so it replaces any position
        // typed so far.
        if (ch == QLatin1Char('M') || ch == QLatin1Char('m')) {
            g.setCells(col, row, QStringLiteral("M"));
            Modified = true;
            emit changed();
            return KeyVerdict::Replaced;
        }
        if (ch == kBackspace || isDigit(ch)) {
            // The "M" has to go before a digit is inserted: typing 5 over "M" gives "5", not "M5".
            if (cell == QLatin1String("M")) {
                g.setCells(col, row, QString());
                emit changed();
            }
            return KeyVerdict::Accept;
        }
        return KeyVerdict::RefuseBeep;
    case chkcol::Runs:
        // Pair checks do not let the user choose the number of runs. A key is refused, except that
        // in an empty cell it brings back the "1" the row needs for saving.
        if (sameText(t, "PR") || sameText(t, "RPD")) {
            if (cell.isEmpty()) {
                g.setCells(col, row, QStringLiteral("1"));
                emit changed();
                return KeyVerdict::ReplacedBeep;
            }
            return KeyVerdict::RefuseBeep;
        }
        // A number of runs cannot begin with 0, so that key gives "1" in an empty cell. After
        // another digit 0 is accepted, as in 10.
        if (ch == QLatin1Char('0') && cell.isEmpty()) {
            g.setCells(col, row, QStringLiteral("1"));
            emit changed();
            return KeyVerdict::Replaced;
        }
        if (ch == kBackspace || isDigit(ch))
            return KeyVerdict::Accept;
        return KeyVerdict::RefuseBeep;
    default:
        return KeyVerdict::Accept;
    }
}

// Modified is compared before the cell is set; an editor that closes with the same text does not
// mark the grid as changed.
void TQualityCheckGrid::SetEditText(int col, int row, const QString& text) {
    if (sgrQualityCheck.Cells(col, row) != text)
        Modified = true;
    sgrQualityCheck.setCells(col, row, text);
    JudgeSaveButton();
}

// Saving is allowed when each row down to the first one without a type has its required cells
// filled. Only emptiness is tested here; whether a name or number is usable comes out in
// SaveChecks. A grid without checks can be saved.
void TQualityCheckGrid::JudgeSaveButton() {
    const TStringTable& g = sgrQualityCheck;
    bool enabled = true;
    for (int r = 1; r < g.RowCount() && !type(r).isEmpty(); ++r) {
        const QString t = type(r);
        const bool repeat = sameText(g.Cells(chkcol::Action, r), "Repeat");
        // The numbers are column indexes in header order. Column 2, the concentration, is required
        // for Reslope and PR only, and columns 6 and 7, repeats and start row, only with the
        // Repeat action. A type not named here requires nothing.
        QList<int> required;
        if (sameText(t, "Reslope") || sameText(t, "PR"))
            required = repeat ? QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9} : QList<int>{0, 1, 2, 3, 4, 5, 8, 9};
        else if (sameText(t, "QC") || sameText(t, "QC + IBSUB") || sameText(t, "RPD"))
            required = repeat ? QList<int>{0, 1, 3, 4, 5, 6, 7, 8, 9} : QList<int>{0, 1, 3, 4, 5, 8, 9};
        for (int c : required)
            if (g.Cells(c, r).isEmpty())
                enabled = false;
    }
    SaveEnabled = enabled;
    emit changed();
}

// Rows outside the list get one shared empty origin, which callers read as "not loaded from a
// file". It is static so that the returned reference stays valid.
const TQualityCheckGrid::RowOrigin& TQualityCheckGrid::Origin(int row) const {
    static const RowOrigin none;
    return row >= 0 && row < Origins.size() ? Origins[row] : none;
}

// Gives for example "R2" for a row whose file asks for two retries, and an empty text when it asks
// for none.
QString TQualityCheckGrid::RetryText(int row) const {
    const RowOrigin& o = Origin(row);
    return o.retry ? QStringLiteral("R") + QString::number(o.nRetries) : QString();
}

// Each row is checked and written before the next is looked at. When a row raises an error, the
// rows above it are already on disk and in the library, and Modified stays set because it is
// cleared only after the loop.
void TQualityCheckGrid::SaveChecks() {
    const TStringTable& g = sgrQualityCheck;
    struct Pending {
        int row;
        QString path;
        QString name;
        QString qcType;
        TCheckFileRec rec;
    };
    // The rows accepted so far, kept to find a name given twice.
    QList<Pending> pending;
    QDir().mkpath(ChecksFolder());
    for (int r = 1; r < g.RowCount() && !type(r).isEmpty(); ++r) {
        const QString t = type(r);
        const QString name = g.Cells(chkcol::Name, r);
        const QString path = NewCheckFilePath(name);
        if (path.isEmpty())
            throw RecordError(QStringLiteral("Row %1: %2").arg(r).arg(CheckNameProblem(name)));
        // This refers into Origins, which the resize at the end of the loop body may move, so it
        // must not be read after that point.
        const RowOrigin& origin = Origin(r);
        // True while the row still has the name of the file it was loaded from or last saved to.
        // Only then is the file written without asking.
        const bool sameFile = !origin.fileName.isEmpty() && origin.fileName.compare(name, Qt::CaseInsensitive) == 0;
        TCheckFileRec rec;
        // The retries belong to the row read from a file, also under a new name.
        if (!origin.fileName.isEmpty()) {
            rec.retry = origin.retry;
            rec.nRetries = origin.nRetries;
        } else if (QFile::exists(path)) {
            // What the grid does not show (retry, retries) stays as the file holds it.
            try {
                // When this read raises a RecordError, the row is saved with the retry defaults of
                // a new record.
                const TCheckFileRec old = ReadCheckFile(path);
                rec.retry = old.retry;
                rec.nRetries = old.nRetries;
            } catch (const RecordError&) {
            }
        }
        TCheckDefRec& d = rec.def;
        rec.IgnoreBlankSubChk = false;
        // "QC + IBSUB" is a type of the grid only. The file stores "QC" and the flag, from which
        // LoadChecks builds the longer text again.
        if (sameText(t, "QC + IBSUB")) {
            d.QcType = QStringLiteral("QC");
            rec.IgnoreBlankSubChk = true;
        } else {
            d.QcType = t;
        }
        const QString qcType = d.QcType;
        const bool pr = sameText(qcType, "PR"), rpd = sameText(qcType, "RPD");
        // A check read from its file keeps the name stored in it (the sequence
        // grid lists checks by that name).
        const QString storedName = sameFile && !origin.storedName.isEmpty() ? origin.storedName : name;
        // The field has two uses: for QC and RPD it holds the check's name, for Reslope and PR the
        // concentration text, which LoadChecks puts back into that column.
        d.QcName = (sameText(qcType, "QC") || rpd) ? storedName : g.Cells(chkcol::Conc, r);
        if (!pr && !rpd) {
            d.SamplerPos = g.Cells(chkcol::SamplerPos, r);
            d.MinLimit = cellFloat(g.Cells(chkcol::Minimum, r));
            d.MaxLimit = cellFloat(g.Cells(chkcol::Maximum, r));
        } else {
            // PR limits lie evenly around 100, so only the distance is stored, taken from the
            // minimum: 90 is stored as 10 and loads as 90 and 110. The maximum cell is not read
            // for PR. RPD stores its maximum instead.
            if (pr)
                d.SamplerPos = QString::number(100 - cellInt(g.Cells(chkcol::Minimum, r)));
            else
                d.SamplerPos = g.Cells(chkcol::Maximum, r);
            // The two sample positions go into the limit fields, which pair checks do not need for
            // limits: "3,4" is stored as 3 and 4. Text without a comma, such as "M", is stored as
            // -1 in both, which loads as "M" again.
            const QString pos = g.Cells(chkcol::SamplerPos, r);
            const int comma = static_cast<int>(pos.indexOf(QLatin1Char(',')));
            if (comma >= 0) {
                d.MinLimit = cellFloat(pos.left(comma));
                d.MaxLimit = cellFloat(pos.mid(comma + 1, 10));
            } else {
                d.MinLimit = -1;
                d.MaxLimit = -1;
            }
        }
        d.Spare = 0;
        d.ErrorAction = g.Cells(chkcol::Action, r);
        // Both cells must hold whole numbers; if one does not, neither is used and the pair is
        // stored as 1 and 1. This is the normal case for Abort and Ignore, whose cells are empty.
        int repeats = 0, from = 0;
        if (TryStrToInt(g.Cells(chkcol::Repeats, r), repeats) && TryStrToInt(g.Cells(chkcol::RepeatFrom, r), from)) {
            d.NumRepeats = repeats;
            d.RepeatFrom = from;
        } else {
            d.NumRepeats = 1;
            d.RepeatFrom = 1;
        }
        rec.nRuns = StrToIntDef(g.Cells(chkcol::Runs, r), 1);
        // Names that differ only in letter case count as the same check, as they do in the
        // library. The message gives the earlier row so the user can find both.
        for (const Pending& p : pending)
            if (p.path.compare(path, Qt::CaseInsensitive) == 0)
                throw RecordError(QStringLiteral("Row %1: the name \"%2\" is also given in row %3.")
                                      .arg(r)
                                      .arg(name)
                                      .arg(p.row));
        pending.append({r, path, name, qcType, rec});
        // Refers to the last element of the list, so it is no longer valid once that element is
        // removed below.
        const Pending& p = pending.last();
        // Another check of that name: replaced only when the user agrees.
        if (!sameFile && confirmReplace && QFile::exists(p.path)) {
            if (!confirmReplace(p.name)) {
                // A row not written does not hold its name against later rows.
                pending.removeLast();
                continue;
            }
        }
        WriteCheckFile(p.path, p.rec);
        AddCheckToLib(p.name, p.qcType);
        // The row now belongs to the file just written. A later save under the same name then asks
        // nothing and keeps the stored name and retries.
        if (p.row >= Origins.size())
            Origins.resize(p.row + 1);
        Origins[p.row] = {p.name, p.rec.def.QcName, bool(p.rec.retry), int(p.rec.nRetries)};
    }
    Modified = false;
    emit changed();
}

// Old rows are emptied first, because the new list may be shorter than the one shown. Origins is
// rebuilt along with the cells and must keep matching them row by row.
void TQualityCheckGrid::LoadChecks() {
    TStringTable& g = sgrQualityCheck;
    for (int r = 1; r < g.RowCount(); ++r)
        for (int c = 0; c < chkcol::Count; ++c)
            g.setCells(c, r, QString());
    Origins.clear();
    const QString folder = ChecksFolder();
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.ckf")}, QDir::Files, QDir::Name);
    // One row more than the files is needed for the header. The table only grows here; spare rows
    // stay empty and so end the list.
    if (files.size() + 1 > g.RowCount())
        g.setRowCount(static_cast<int>(files.size()) + 1);
    Origins.resize(g.RowCount());
    int r = 1;
    for (const QString& file : files) {
        const TCheckFileRec rec = ReadCheckFile(folder + QLatin1Char('/') + file);
        // The file's name and the name stored inside it may differ. The grid shows the file's
        // name, and the stored one is kept here for the next save.
        Origins[r] = {file.left(static_cast<int>(file.lastIndexOf(QLatin1Char('.')))), rec.def.QcName,
                      bool(rec.retry), int(rec.nRetries)};
        const TCheckDefRec& d = rec.def;
        const QString t = d.QcType;
        // The type is read as the save reads it: in any letter case.
        const bool pr = sameText(t, "PR"), rpd = sameText(t, "RPD");
        g.setCells(chkcol::Type, r, rec.IgnoreBlankSubChk ? QStringLiteral("QC + IBSUB") : t);
        g.setCells(chkcol::Name, r, file.left(static_cast<int>(file.lastIndexOf(QLatin1Char('.')))));
        if (sameText(t, "Reslope") || pr)
            g.setCells(chkcol::Conc, r, d.QcName);
        if (!pr && !rpd) {
            g.setCells(chkcol::Minimum, r, CheckNumber(d.MinLimit));
            g.setCells(chkcol::Maximum, r, CheckNumber(d.MaxLimit));
            g.setCells(chkcol::SamplerPos, r, d.SamplerPos);
        } else {
            // The reverse of the packing in SaveChecks. Text that is no number counts as 0, which
            // for PR gives 100 as both limits.
            const int x = StrToIntDef(d.SamplerPos.str().trimmed(), 0);
            if (pr) {
                g.setCells(chkcol::Minimum, r, QString::number(100 - x));
                g.setCells(chkcol::Maximum, r, QString::number(100 + x));
            } else {
                g.setCells(chkcol::Minimum, r, QStringLiteral("0"));
                g.setCells(chkcol::Maximum, r, d.SamplerPos);
            }
            g.setCells(chkcol::SamplerPos, r,
                       d.MinLimit == -1.0f ? QStringLiteral("M")
                                           : CheckNumber(d.MinLimit) + QLatin1Char(',') + CheckNumber(d.MaxLimit));
        }
        g.setCells(chkcol::Action, r, d.ErrorAction);
        if (sameText(d.ErrorAction, "Repeat")) {
            g.setCells(chkcol::Repeats, r, QString::number(d.NumRepeats));
            g.setCells(chkcol::RepeatFrom, r, QString::number(d.RepeatFrom));
        }
        g.setCells(chkcol::Runs, r, rec.nRuns < 1 ? QStringLiteral("1") : QString::number(rec.nRuns));
        ++r;
    }
    Modified = false;
    // Called after Modified is cleared, since it emits the changed signal and views should then
    // see the final state.
    JudgeSaveButton();
}

void TQualityCheckGrid::AutoSizeGridColumn(int col, const std::function<int(const QString&)>& textWidth,
                                           int lineWidth) {
    if (col < 0 || col >= chkcol::Count)
        return;
    int widest = 0;
    for (int r = 0; r < sgrQualityCheck.RowCount(); ++r)
        widest = std::max(widest, textWidth(sgrQualityCheck.Cells(col, r)));
    const int w = widest + 8;
    if (w > 0)
        ColWidths[static_cast<size_t>(col)] = w + lineWidth + 3;
    emit changed();
}

} // namespace tav
