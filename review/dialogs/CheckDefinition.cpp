/*
 * Holds the fields and rules behind a dialog that defines a QC, Reslope, RPD or PR check. The
 * fields start blank through setNew or come from a stored file through ChooseFile, and the key
 * methods decide what may be typed. Save then writes a check file and a library entry, while Add
 * writes the fields into a row of the target grid; both stop if fieldsComplete finds a problem.
 * For RPD and PR the Min and Max fields hold two sampler positions and SamplerPos holds the error
 * limit.
 */
#include "review/dialogs/CheckDefinition.h"

#include "platform/Dialogs.h"
#include "platform/NumText.h"
#include "platform/StringTable.h"
#include "platform/Texts.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace tav {

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Digits and backspace, and one decimal separator.
CheckKey decimalRule(QChar key, const QString& text) {
    CheckKey k;
    if (isDigit(key) || key == u'\b' || (key == DecimalSeparator() && !text.contains(DecimalSeparator())))
        k.accept = true;
    else
        k.beep = true;
    return k;
}

// Digits, backspace and "M" (manual): "M" replaces the text, a digit replaces "M".
CheckKey positionRule(QChar key, const QString& text) {
    CheckKey k;
    if (key == u'M' || key == u'm') {
        // The key itself is not accepted. The whole text is replaced instead, so 12 becomes M and
        // not 12M.
        if (text == QLatin1String("M"))
            k.beep = true;
        else
            k.setText = QStringLiteral("M");
        return k;
    }
    if (isDigit(key) || key == u'\b') {
        // The M is cleared and the key still accepted, so typing 5 over M leaves 5.
        if (text == QLatin1String("M"))
            k.setText = QString();
        k.accept = true;
        return k;
    }
    k.beep = true;
    return k;
}

CheckKey digitsOnly(QChar key) {
    CheckKey k;
    k.accept = isDigit(key) || key == u'\b';
    k.beep = !k.accept;
    return k;
}

void info(const QString& text) { Dialogs::current().messageDlg(text, MsgType::Information, {MsgResult::Ok}); }

// Brings a stored count into 1 to 200: 0 becomes 1 and 500 becomes 200.
int spinValue(int v) { return std::clamp(v, 1, 200); }

} // namespace

const QStringList& CheckDefinition::Actions() {
    static const QStringList a{QStringLiteral("Abort"), QStringLiteral("Ignore"), QStringLiteral("Repeat")};
    return a;
}

CheckDefinition::CheckDefinition(const QString& checkType, CheckDialogTarget target)
    : CheckType(checkType), target_(std::move(target)) {
    NameLabel = QStringLiteral("Name:");
    MinLabel = QStringLiteral("Min:");
    MaxLabel = QStringLiteral("Max:");
    PosLabel = QStringLiteral("Sampler Position:");
    if (checkType == QLatin1String("Reslope")) {
        Type = checkType;
        NameLabel = strctConc + QStringLiteral(".:");
        IgnoreBlankEnabled = false;
        RetryEnabled = false;
    } else if (checkType == QLatin1String("RPD") || checkType == QLatin1String("PR")) {
        Type = checkType;
        IgnoreBlankEnabled = false;
        RetryEnabled = false;
        RunsEnabled = false;
        if (checkType == QLatin1String("RPD")) {
            MinLabel = strctDup1Spl + QLatin1Char(':');
            MaxLabel = strctDup2Spl + QLatin1Char(':');
            PosLabel = strctMaxRPDerror + QLatin1Char(':');
        } else {
            NameLabel = strctSpikeValue + QLatin1Char(':');
            MinLabel = strctSpikeSpl + QLatin1Char(':');
            MaxLabel = strctUnspikedSpl + QLatin1Char(':');
            PosLabel = strctMaxError + QLatin1Char(':');
            PlusMinusShown = true;
        }
    } else {
        // Whatever is not one of the three types above is handled as QC. Type, not CheckType, is
        // what files and library entries are stored under.
        Type = QStringLiteral("QC");
    }
    setNew();
}

QStringList CheckDefinition::FileNames() const {
    QStringList names{QStringLiteral("New")};
    for (const TChkLibRec& r : ReadCheckLibrary())
        if (r.QcType.str() == Type)
            names << r.FileName.str();
    return names;
}

void CheckDefinition::setNew() {
    Name.clear();
    // For the pair types this is the error limit and starts at 10. Otherwise it is a position,
    // left empty so that fieldsComplete insists on an entry.
    SamplerPos = PairType() ? QStringLiteral("10") : QString();
    Runs = 1;
    Min.clear();
    Max.clear();
    Action = QStringLiteral("Abort");
    Repeats = 1;
    RepeatFrom = 1;
    IgnoreBlankSub = false;
    Retry = false;
    Retries = 1;
}

void CheckDefinition::ChooseFile(const QString& name) {
    ChosenFile = name;
    if (name == QLatin1String("New")) {
        setNew();
        return;
    }
    const QString path = CheckFilePath(name);
    if (path.isEmpty())
        throw RecordError(QStringLiteral("\"%1\" is no valid check name.").arg(name));
    const TCheckFileRec r = ReadCheckFile(path);
    Name = r.def.QcName;
    SamplerPos = r.def.SamplerPos;
    // -1 is what Record stores when the limits are not both numbers, so it is turned back into M
    // here. The value is exact in a float, which makes the comparison reliable.
    if (r.def.MinLimit == -1.0f) {
        Min = QStringLiteral("M");
        Max = QStringLiteral("M");
    } else {
        Min = CheckNumber(r.def.MinLimit);
        Max = CheckNumber(r.def.MaxLimit);
    }
    const QString action = r.def.ErrorAction;
    // An action text that is not in the list falls back to Abort, so the field holds one of the
    // three choices.
    Action = Actions().contains(action) ? action : QStringLiteral("Abort");
    Repeats = spinValue(r.def.NumRepeats);
    RepeatFrom = spinValue(r.def.RepeatFrom);
    IgnoreBlankSub = bool(r.IgnoreBlankSubChk);
    Runs = spinValue(r.nRuns);
    Retry = bool(r.retry);
    Retries = spinValue(r.nRetries);
}

// For Reslope and PR this field takes a number instead of a name, hence the decimal rule.
CheckKey CheckDefinition::NameKey(QChar key, const QString& text) const {
    if (Type == QLatin1String("Reslope") || Type == QLatin1String("PR"))
        return decimalRule(key, text);
    CheckKey k;
    k.accept = true;
    return k;
}

// Min is a position for pairs and a limit otherwise. PosKey is the mirror image: whole digits for
// a pair's error limit, a position for the rest.
CheckKey CheckDefinition::MinKey(QChar key, const QString& text) const {
    return PairType() ? positionRule(key, text) : decimalRule(key, text);
}

CheckKey CheckDefinition::PosKey(QChar key, const QString& text) const {
    return PairType() ? digitsOnly(key) : positionRule(key, text);
}

TCheckFileRec CheckDefinition::Record() const {
    TCheckFileRec r;
    r.def.QcType = Type;
    r.def.QcName = Name;
    r.def.SamplerPos = SamplerPos;
    double mn = 0, mx = 0;
    // Both texts have to be numbers. A pair of 5 and M is stored as -1 and -1, in line with Add,
    // where one M makes the whole pair manual.
    if (TryStrToFloat(Min, mn) && TryStrToFloat(Max, mx)) {
        r.def.MinLimit = static_cast<float>(mn);
        r.def.MaxLimit = static_cast<float>(mx);
    } else {
        r.def.MinLimit = -1.0f;
        r.def.MaxLimit = -1.0f;
    }
    r.def.Spare = 0;
    r.def.ErrorAction = Action;
    r.def.NumRepeats = Repeats;
    r.def.RepeatFrom = RepeatFrom;
    r.IgnoreBlankSubChk = IgnoreBlankSub;
    r.nRuns = Runs;
    r.retry = Retry;
    r.nRetries = Retries;
    return r;
}

bool CheckDefinition::fieldsComplete() const {
    if (Name.isEmpty() || Min.isEmpty() || Max.isEmpty() || SamplerPos.isEmpty() || Action.isEmpty()) {
        info(strcMessage4);
        return false;
    }
    // Limits that no result can meet make every run of the check fail.
    double mn = 0, mx = 0;
    // Pairs are left out because their Min and Max are positions, and the first sample may well
    // sit at 12 and the second at 5.
    if (!PairType() && TryStrToFloat(Min, mn) && TryStrToFloat(Max, mx) && mn > mx) {
        info(QStringLiteral("The minimum (%1) is greater than the maximum (%2).").arg(Min, Max));
        return false;
    }
    // Add turns the error x into limits of 100 - x and 100 + x, so anything over 100 would give a
    // negative lower limit.
    if (Type == QLatin1String("PR") && StrToIntDef(SamplerPos, 0) > 100) {
        info(QStringLiteral("The maximum error (%1 %) must not be over 100 %.").arg(SamplerPos));
        return false;
    }
    return true;
}

bool CheckDefinition::Save() {
    if (!fieldsComplete())
        return false;
    const TCheckFileRec rec = Record();
    QString name = Name;
    // Name holds a number for these types, so the file name has to be asked for separately.
    // Cancelling the question ends the save with nothing written.
    if (Type == QLatin1String("Reslope") || Type == QLatin1String("PR")) {
        QString answer;
        if (!Dialogs::current().inputQuery(Type, strctFileName, answer))
            return false;
        if (answer.isEmpty()) {
            info(strcMessage1);
            return false;
        }
        name = answer;
    }
    const QString path = NewCheckFilePath(name);
    if (path.isEmpty()) {
        info(CheckNameProblem(name));
        return false;
    }
    // Any answer but Yes keeps the existing file and ends the save.
    if (QFile::exists(path) &&
        Dialogs::current().messageDlg(QDir::toNativeSeparators(path) + QLatin1Char(' ') + strcMessage2 +
                                          QLatin1Char('\n') + strcMessage3,
                                      MsgType::Warning, {MsgResult::Yes, MsgResult::No}) != MsgResult::Yes)
        return false;
    // The folder has to exist before the file is written; mkpath also succeeds if it is already
    // there. The library entry follows the file, so an exception while writing leaves no entry
    // without a file.
    QDir().mkpath(ChecksFolder());
    WriteCheckFile(path, rec);
    AddCheckToLib(name, Type);
    SavedPath = path;
    return true;
}

bool CheckDefinition::Add() {
    if (!fieldsComplete())
        return false;
    // Without a grid there is nothing to fill in, and complete fields alone count as success.
    if (!target_.grid)
        return true;
    TStringTable& g = *target_.grid;
    const int row = target_.row;
    g.setCells(4, row, Name);
    if (Type == QLatin1String("PR")) {
        // An error limit of 10 becomes the range 90 to 110.
        const int x = StrToIntDef(SamplerPos, 0);
        g.setCells(6, row, QString::number(100 - x));
        g.setCells(7, row, QString::number(100 + x));
    } else if (Type == QLatin1String("RPD")) {
        // The difference between duplicates has no lower bound to meet, so the range runs from 0
        // to the error limit.
        g.setCells(6, row, QStringLiteral("0"));
        g.setCells(7, row, SamplerPos);
    } else {
        g.setCells(6, row, Min);
        g.setCells(7, row, Max);
    }
    g.setCells(5, row, CheckActionText(Record()));
    g.setCells(2, row, QString::number(Runs));
    // Positions 3 and 4 are written as "3,4".
    if (PairType())
        g.setCells(1, row,
                   Min == QLatin1String("M") || Max == QLatin1String("M") ? QStringLiteral("M")
                                                                          : Min + QLatin1Char(',') + Max);
    else
        g.setCells(1, row, SamplerPos);
    // For the other types the cell keeps what it held before.
    if (Type == QLatin1String("QC"))
        g.setCells(3, row, IgnoreBlankSub ? QStringLiteral("QC + IBSUB") : QStringLiteral("QC"));
    // Called last, so that the receiver finds the row complete.
    if (target_.rowWritten)
        target_.rowWritten(row);
    return true;
}

void CheckDefinition::Cancel() {
    if (!target_.grid || target_.keepRowOnCancel)
        return;
    TStringTable& g = *target_.grid;
    const int row = target_.row;
    // Add puts the name in column 4, so a filled cell means the row is in use and stays. Heading
    // rows and rows outside the grid are left alone too.
    if (!g.Cells(4, row).isEmpty() || row < g.FixedRows() || row >= g.RowCount())
        return;
    // The rows below move up; the grid keeps its size with an empty last row.
    const int rows = g.RowCount();
    g.DeleteRow(row);
    g.setRowCount(rows);
    // Column 0 shows the row number, so the rows that moved up, and the new last one, are numbered
    // again: after row 3 is deleted, the former row 4 reads 3.
    for (int r = row; r < rows; ++r)
        g.setCells(0, r, QString::number(r));
}

} // namespace tav
