/*
 * Turns the grid row at run.RowNumber into the fields of the run record and works out what a check
 * row asks for. ApplyCheckRepeatJumps may move RowNumber, so it has to run before ReadSequenceRow,
 * which reads whatever row it then points to. The same columns serve two purposes: on sample rows
 * 6 and 7 give the dilution, on check rows the limits. A cell that cannot be used ends in Abort
 * with NumOfRuns set to 0.
 */
#include "engine/run/SequenceRow.h"

#include "analysis/results/ResultRows.h"
#include "platform/NumText.h"
#include "platform/Texts.h"

#include <cmath>

namespace tav {

namespace {

int intOr1(const QString& text) {
    int v = 0;
    return TryStrToInt(text, v) ? v : 1;
}

QString intError(const QString& text) {
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}
QString floatError(const QString& text) {
    return QStringLiteral("'%1' is not a valid floating point value").arg(text);
}

QString instrumentLine(int instNum) {
    return strctInstrument + QLatin1Char(' ') + QString::number(instNum) + QLatin1Char('\n');
}

TRowRead abortWith(TASequenceRun& run, int instNum, const QString& error, const QString& message) {
    // Only the run count is cleared; fields already read from the row stay in the record, so
    // callers must go by the status.
    run.NumOfRuns = 0;
    TRowRead r;
    r.status = TRowRead::Abort;
    r.Message = instrumentLine(instNum) + error + QLatin1Char('\n') + message + QLatin1Char(' ') +
                QString::number(run.RowNumber) + QLatin1Char('\n') + strcMessage62 + QStringLiteral("...");
    return r;
}

// Reads a number cell; on failure the conversion's own text goes to error.
bool readFloat(const QString& text, float& value, QString& error) {
    double d = 0;
    if (!TryStrToFloat(text, d)) {
        error = floatError(text);
        return false;
    }
    value = float(d);
    return true;
}

// Pointers into one TASequenceRun, valid only while that run exists; writing through them changes
// the run itself.
struct CheckFields {
    float* MinVal;
    float* MaxVal;
    QString* Action;
    qint32* RepFrom;
    qint32* NoRepeat;
};

CheckFields fieldsOf(TASequenceRun& run, TCheckKind kind) {
    switch (kind) {
    case TCheckKind::QC:
        return {&run.CheckMinVal, &run.CheckMaxVal, &run.CheckAction, &run.CheckRepFrom, &run.CheckNoRepeat};
    case TCheckKind::Reslope:
        return {&run.ReslpMinVal, &run.ReslpMaxVal, &run.ReslopeAction, &run.ReslopeRepFrom, &run.ReslopeNoRepeat};
    case TCheckKind::PR:
        return {&run.PrMinVal, &run.PrMaxVal, &run.PrAction, &run.PrRepFrom, &run.PrNoRepeat};
    case TCheckKind::RPD:
        break;
    }
    return {&run.RpdMinVal, &run.RpdMaxVal, &run.RpdAction, &run.RpdRepFrom, &run.RpdNoRepeat};
}

} // namespace

bool IsRowType(const QString& type, const QString& name) {
    return type.compare(name, Qt::CaseInsensitive) == 0;
}

bool IsQcType(const QString& type) {
    TCheckKind kind;
    return CheckKindOf(type, kind) && kind == TCheckKind::QC;
}

bool HasNoSampleAmounts(const QString& type) {
    // A check row's mass and volume cells hold its limits, never a dilution.
    return IsCheckRowType(type) || IsRowType(type, QStringLiteral("Cal")) ||
           IsRowType(type, QStringLiteral("Blank Sub"));
}

bool IsAutodilutionRow(const QString& sid) {
    return sid.startsWith(QLatin1String("AD "), Qt::CaseSensitive);
}

bool IsNewCalibrationRow(const QString& type, const QString& sid) {
    return IsRowType(type, QStringLiteral("Cal")) && sid.toLower().contains(QLatin1String("new"));
}

bool SequenceRowEmpty(const SequenceCellFn& cell, int row) {
    return cell(row, 1).isEmpty() || cell(row, 3).isEmpty();
}

bool FindBlankSubRow(const SequenceCellFn& cell, int fromRow, int toRow, int& row) {
    if (toRow < 1)
        return false;
    // The search begins below fromRow and includes toRow; row keeps its old value when nothing is
    // found.
    for (int r = fromRow + 1; r <= toRow; ++r)
        if (IsRowType(cell(r, 3), QStringLiteral("Blank Sub"))) {
            row = r;
            return true;
        }
    return false;
}

float DilutionFactorOf(float mass, float volume, float mass2, float volume2) {
    // Mass 2 with volume 10 gives 5; a second pair of 1 and 4 raises that to 20. A pair left out
    // keeps the factor at what it was.
    float df = 1;
    if (mass > 0 && volume != 0)
        df = volume / mass;
    if (mass2 > 0 && volume2 != 0)
        df = volume2 / mass2 * df;
    return std::isfinite(df) ? df : 1.0f;
}

TCheckAction ParseCheckAction(TCheckKind kind, const QString& cell, const QString& runsCell) {
    TCheckAction a;
    TCheckActionParts p;
    const bool read = ParseCheckActionText(cell, p);
    // Text the parser rejects still counts as a repeat when it holds the word in any case, and
    // then repeats once from row 1.
    if (read ? p.word == TCheckActionParts::Repeat : cell.contains(QLatin1String("repeat"), Qt::CaseInsensitive)) {
        a.Action = QStringLiteral("Repeat");
        const bool qcOrReslope = kind == TCheckKind::QC || kind == TCheckKind::Reslope;
        // Without a count PR and RPD repeat once from the first row.
        a.RepFrom = read && (p.hasCount || qcOrReslope) ? intOr1(p.from) : 1;
        // With 3 in the runs cell and no count, a QC repeat gets NoRepeat 3 and a PR repeat gets
        // 1; a written count wins for both.
        if (read && p.hasCount)
            a.NoRepeat = intOr1(p.count);
        else if (read && qcOrReslope)
            a.NoRepeat = intOr1(runsCell);
        else
            a.NoRepeat = 1;
    } else {
        a.Action = cell;
    }
    // Retries as written; a "+" in a cell that cannot be read still means one.
    if (read ? p.hasRetries : cell.contains(QLatin1Char('+'))) {
        a.HasRetries = true;
        a.NumRetries = read ? intOr1(p.retries) : 1;
    }
    return a;
}

void ApplyCheckRepeatJumps(TASequenceRun& run, const SequenceCellFn& cell, bool mthBlankSub, bool blankRun) {
    struct Pass {
        bool* flag;
        qint32* next;
    };
    // The order matters: each pass reads the type at the current RowNumber, so a jump made for QC
    // decides which row the Reslope pass sees. After a jump to a "Blank Sub" row the later passes
    // do nothing and keep their flags.
    const Pass passes[] = {{&run.QCCalibrate, &run.ChkNextSampleIndex},
                           {&run.ReslopeCal, &run.ReslopeNxtSampIndex},
                           {&run.PrCalibrate, &run.PrNextSampleIndex},
                           {&run.RpdCalibrate, &run.RpdNextSampleIndex}};
    for (const Pass& p : passes) {
        if (!*p.flag || !IsRowType(cell(run.RowNumber, 3), QStringLiteral("Sample")))
            continue;
        int blankRow = 0;
        // From row 4 with a target of 9 and a "Blank Sub" in row 6, RowNumber becomes 6; without
        // that row, or once a blank is measured, it becomes 9.
        if (mthBlankSub && !blankRun && FindBlankSubRow(cell, run.RowNumber, *p.next, blankRow)) {
            run.RowNumber = blankRow; // the flag stays: the next "Sample" row jumps again
        } else {
            *p.flag = false;
            // 0 means no target: the flag is used up and the row stays.
            if (*p.next != 0)
                run.RowNumber = *p.next;
        }
    }
}

TRowRead ReadSequenceRow(TASequenceRun& run, const SequenceCellFn& cell, int instNum) {
    const int row = run.RowNumber;
    const QString runsCell = cell(row, 2);
    int runs = 0;
    if (!TryStrToInt(runsCell, runs))
        return abortWith(run, instNum, intError(runsCell), strcMessage61);
    run.NumOfRuns = runs;
    run.SType = cell(row, 3);
    run.SName = cell(row, 4);
    run.SId = cell(row, 5);

    // A row without runs would wait for a delay that never starts.
    if (runs < 1) {
        // NumOfRuns, type, name and ID already belong to this row here, while amounts, position
        // and run type have not been updated for it.
        TRowRead r;
        r.status = TRowRead::Skip;
        r.Message = instrumentLine(instNum) +
                    QStringLiteral("Row %1 (%2 %3) has no runs and is skipped").arg(row).arg(run.SType, run.SName);
        return r;
    }

    if (!HasNoSampleAmounts(run.SType)) {
        QString error;
        // Locals keep the record's amounts unchanged until every cell has read well. An empty
        // second mass or volume stays 0, which DilutionFactorOf takes as no second dilution.
        float mass = 0, volume = 0, mass2 = 0, volume2 = 0;
        bool ok = readFloat(cell(row, 6), mass, error) && readFloat(cell(row, 7), volume, error);
        if (ok && !cell(row, 9).isEmpty())
            ok = readFloat(cell(row, 9), mass2, error);
        if (ok && !cell(row, 10).isEmpty())
            ok = readFloat(cell(row, 10), volume2, error);
        if (!ok)
            return abortWith(run, instNum, error, strcMessage63);
        run.SMass = mass;
        run.SVolume = volume;
        run.SMass2 = mass2;
        run.SVolume2 = volume2;
        run.DilutionFactor = DilutionFactorOf(mass, volume, mass2, volume2);
    } else {
        // Clears what an earlier sample row left, so its dilution cannot carry over to this row.
        run.SMass = run.SVolume = run.SMass2 = run.SVolume2 = 0;
        run.DilutionFactor = 1;
    }

    TCheckKind kind;
    if (CheckKindOf(run.SType, kind)) {
        // An action no record can keep would be stored cut and read back as
        // another one: refused before the row is measured, as the save refuses it.
        if (!IdOrActionFits(run.SType, run.SId)) {
            run.NumOfRuns = 0;
            const QString head = cell(0, 5).trimmed();
            TRowRead r;
            r.status = TRowRead::Abort;
            r.Message = instrumentLine(instNum) + QStringLiteral("Row %1, column 5").arg(row) +
                        (head.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(head)) + QStringLiteral(": ") +
                        CheckActionTooLongText(run.SId) + QLatin1Char('\n') + strcMessage62 + QStringLiteral("...");
            return r;
        }
        CheckFields f = fieldsOf(run, kind);
        QString error;
        float lo = 0, hi = 0;
        // Both limits must read before either is stored, so a bad maximum does not leave a new
        // minimum beside an old maximum.
        if (!readFloat(cell(row, 6), lo, error) || !readFloat(cell(row, 7), hi, error))
            return abortWith(run, instNum, error, strcMessage64);
        *f.MinVal = lo;
        *f.MaxVal = hi;
        const TCheckAction a = ParseCheckAction(kind, run.SId, runsCell);
        *f.Action = a.Action;
        // For other actions RepFrom and NoRepeat keep older values, so they count only while
        // Action is "Repeat".
        if (a.Action == QLatin1String("Repeat")) {
            *f.RepFrom = a.RepFrom;
            *f.NoRepeat = a.NoRepeat;
        }
        // Index only moves forward here. On first reaching row 8 it becomes 8 and Counter 0; after
        // a repeat from row 3, reaching row 8 again leaves Counter alone, so the tally survives
        // the jump.
        if (run.CurrentChk.Index < row) {
            run.CurrentChk.Index = row;
            run.CurrentChk.Counter = 0;
        }
        // A row without retries changes neither field, which is why the caller must clear them
        // beforehand.
        if (a.HasRetries) {
            run.CurrentChk.RetryCounter = 0;
            run.CurrentChk.NumRetries = a.NumRetries;
        }
    }

    run.SamplerPos = cell(row, 1);
    // SamplerPos must be set before this, and other row types leave the duplicate positions as
    // they were.
    if (IsRowType(run.SType, QStringLiteral("PR")) || IsRowType(run.SType, QStringLiteral("RPD"))) {
        CheckRowPositions(run.SamplerPos, run.Dup1Pos, run.Dup2Pos);
    }
    run.SRunType = run.SamplerPos.compare(QLatin1String("M"), Qt::CaseInsensitive) == 0 ? rtManual : rtWithSampler;
    return {};
}

} // namespace tav
