/*
 * Moves a sequence between its grid and its record file (a version marker, then fixed-size
 * records, one per row) and brings in delimited text. Loading goes by the extension: .txt and .csv
 * pass through the host's dialog to the import, anything else is converted on the disk to the
 * current layout and then read as records. Save, load, import and reset share a slot per instance
 * with the current file name and the modified flag, and keep the host's caption in step. Cells
 * that cannot be stored and files that cannot be used end in a RecordError. The free functions at
 * the end decide which text rows the import takes.
 */
#include "analysis/sequence/SequenceFiles.h"

#include "analysis/results/ResultPaths.h"
#include "platform/Paths.h"
#include <QFileInfo>
#include "platform/OwnFiles.h"
#include "platform/OwnLocks.h"
#include "platform/Dialogs.h"
#include "platform/NumText.h"
#include "platform/Texts.h"
#include "platform/Win1252.h"
#include "records/CheckActionField.h"
#include "records/RecordError.h"
#include "records/SequenceRecords.h"
#include "records/StreamRec.h"
#include "records/VersionConvert.h"

#include <QFile>
#include <cfloat>
#include <cmath>

namespace tav {

namespace {

bool sameText(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

// Where a cell lies, for a message: "Row 3, column 7 (Volume): ".
QString cellPlace(const TStringTable& grid, int col, int row) {
    // Row 0 holds the column headings; without one the message gives the numbers alone.
    const QString head = grid.Cells(col, 0).trimmed();
    QString place = QStringLiteral("Row %1, column %2").arg(row).arg(col);
    if (!head.isEmpty())
        place += QStringLiteral(" (%1)").arg(head);
    return place + QStringLiteral(": ");
}

int cellInt(const TStringTable& grid, int col, int row) {
    const QString text = grid.Cells(col, row);
    int v = 0;
    if (!TryStrToInt(text, v))
        throw RecordError(cellPlace(grid, col, row) + QStringLiteral("'%1' is not a valid integer value").arg(ShownName(text)));
    return v;
}

// The range is checked before narrowing: 1e39 is a finite double but lies above FLT_MAX, about
// 3.4e38, so it is refused instead of being cast to a float that cannot hold it.
float cellFloat(const TStringTable& grid, int col, int row) {
    const QString text = grid.Cells(col, row);
    double d = 0;
    if (!TryStrToFloat(text, d) || !std::isfinite(d) || std::fabs(d) > double(FLT_MAX))
        throw RecordError(cellPlace(grid, col, row) +
                          QStringLiteral("'%1' is not a valid floating point value").arg(ShownName(text)));
    return float(d);
}

// A stored number as the grid shows it; a value that is no finite number (as a
// damaged or foreign file can hold) shows as an empty cell, never as "NAN".
QString general(float v) { return std::isfinite(v) ? FloatToStrGeneral(v, 7, 4) : QString(); }

} // namespace

SequenceFiles::SequenceFiles(SequenceFilesHost& host, int rows)
    : host_(host), slots_{SequenceSlot(rows), SequenceSlot(rows)} {}

// ------------------------------------------------------------------ save

void SequenceFiles::SaveSequenceFile(int inst, const QString& fileName, const TStringTable& grid) {
    // Every record is built first: a bad cell stops the save before the old file
    // is touched.
    QByteArray bytes = CurrentVersionMarker(ctSequence);
    // One buffer serves all rows: each record is written over the last one and then appended.
    QByteArray buf(TSequenceRec::Size, '\0');
    for (int r = 1; r < grid.RowCount(); ++r) {
        // The first row with an empty column 1 ends the sequence. With rows 1, 2 and 4 filled and
        // row 3 empty, only rows 1 and 2 are saved.
        if (grid.Cells(1, r).isEmpty())
            break;
        const QString type = grid.Cells(3, r);
        // These rows are left out, so the rows after them move up: a row 3 behind one of them on
        // row 2 becomes the second record and loads as row 2.
        if (sameText(type, "Blank Wash"))
            continue;
        TSequenceRec rec;
        rec.SamplerPos = grid.Cells(1, r);
        rec.NumRuns = cellInt(grid, 2, r);
        rec.RunType = type;
        rec.RunName = grid.Cells(4, r);
        const QString id = grid.Cells(5, r);
        // A cut check action would run another check: refuse it like a bad number.
        if (!IdOrActionFits(type, id))
            throw RecordError(cellPlace(grid, 5, r) + CheckActionTooLongText(id));
        // The stored form can differ from the text in the cell; loading turns it back with
        // ShownIdOrAction.
        rec.RunID = StoredIdOrAction(type, id);
        // The type decides which number cells are read at all. For a type that is neither a check
        // nor a sample, columns 6 to 10 are ignored and the record keeps its initial values.
        if (IsCheckRowType(type)) {
            rec.Mass = cellFloat(grid, 6, r);
            rec.Volume = cellFloat(grid, 7, r);
        } else if (sameText(type, "Sample")) {
            rec.Mass = cellFloat(grid, 6, r);
            rec.Volume = cellFloat(grid, 7, r);
            rec.DilutionFct = cellFloat(grid, 8, r);
            // Column 9 alone decides on the second pair: when it is filled, column 10 must hold a
            // number too; when it is empty, column 10 is not looked at.
            if (!grid.Cells(9, r).isEmpty()) {
                rec.Mass2 = cellFloat(grid, 9, r);
                rec.Volume2 = cellFloat(grid, 10, r);
            }
        }
        rec.write(buf.data());
        bytes += buf;
    }

    OwnSaveFile f(fileName);
    // As with QSaveFile, the bytes go to a temporary file that replaces the old one on commit.
    // Without the fallback, a folder that takes no temporary file fails the save instead of having
    // the old file overwritten in place.
    f.setDirectWriteFallback(false);
    if (!OpenOwnRecordFile(f, QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw RecordError(QStringLiteral("Cannot create file \"%1\". %2").arg(ShownName(fileName), f.errorString()));

    // Only reached after the commit: a failed save leaves the sequence under its old name and
    // still marked as modified.
    SequenceSlot& slot = Slot(inst);
    slot.CurrentSeqFile = fileName;
    slot.SeqModified = false;
    host_.SetCaption(host_.AppName() + QStringLiteral(" - ") + fileName);
}

// ------------------------------------------------------------------ load

void SequenceFiles::LoadSequenceFile(const QString& fileName, TStringTable& grid) {
    const QString lower = fileName.toLower();
    if (lower.endsWith(QStringLiteral(".txt")) || lower.endsWith(QStringLiteral(".csv"))) {
        // The dialog works on a copy, so the remembered delimiter changes only when the user
        // confirms. A cancelled dialog leaves the slot, the caption and the grid as they were.
        int index = ExportDelimiter;
        QChar delimiter;
        if (host_.ExecuteImportDlg(index, delimiter)) {
            ExportDelimiter = index;
            ImportSequenceText(fileName, delimiter, grid);
        }
        return;
    }
    SequenceSlot& slot = Slot(host_.ActiveInst());
    slot.CurrentSeqFile = fileName;
    slot.SeqModified = false;
    host_.SetCaption(host_.AppName() + QStringLiteral(" - ") + fileName);

    try {
        // Must come before the file is opened below, as the reading that follows knows the current
        // layout only.
        ConvertToCurrentVersion(fileName, ctSequence);
    } catch (const RecordError& e) {
        // The conversion names the file as it is on the disk: shown escaped here.
        QString text = QString::fromUtf8(e.what());
        // The full path goes first. The base name is part of it, so escaping that first could keep
        // the path from being found and leave its folder part unescaped.
        text.replace(fileName, ShownName(fileName));
        const QString base = QFileInfo(fileName).fileName();
        if (ShownName(base) != base)
            text.replace(base, ShownName(base));
        throw RecordError(text);
    }
    OwnFile f(fileName);
    if (!OpenOwnRecordFile(f, QIODevice::ReadOnly))
        throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(ShownName(fileName), f.errorString()));
    if (f.size() > kMaxRecordFileBytes)
        throw RecordError(TooLargeText(ShownName(fileName), f.size(), kMaxRecordFileBytes, QStringLiteral("sequence file")));
    // One byte more than allowed is asked for, so a file that grew after the size check is still
    // noticed, while the memory used stays bounded.
    const QByteArray all = f.read(kMaxRecordFileBytes + 1);
    if (all.size() > kMaxRecordFileBytes)
        throw RecordError(TooLargeText(ShownName(fileName), all.size(), kMaxRecordFileBytes, QStringLiteral("sequence file")));
    if (all.size() < MarkerSize || !CheckVersionMarker(all.left(MarkerSize), ctSequence).current)
        throw RecordError(strcMessage49);
    // Whole records only: the division drops a shorter remainder at the end of the file.
    const int count = int((all.size() - MarkerSize) / TSequenceRec::Size);
    // The heading takes row 0, so 10 records need 11 rows. The grid only grows here; rows below
    // the last record keep what they held.
    if (count >= grid.RowCount())
        grid.setRowCount(count + 1);
    QList<TNamedCheckRow> named;
    for (int i = 0; i < count; ++i) {
        TSequenceRec rec;
        rec.read(all.constData() + MarkerSize + qsizetype(i) * TSequenceRec::Size);
        const int r = i + 1;
        const QString type = rec.RunType;
        grid.setCells(1, r, rec.SamplerPos);
        grid.setCells(2, r, QString::number(rec.NumRuns));
        grid.setCells(3, r, type);
        grid.setCells(4, r, rec.RunName);
        const QString stored = rec.RunID;
        grid.setCells(5, r, ShownIdOrAction(type, stored));
        // Named as stored: a short form the current layout wrote is never named.
        if (IsNamedCheckAction(type, stored))
            named.append({r, type, stored});
        if (IsCheckRowType(type)) {
            grid.setCells(6, r, general(rec.Mass));
            grid.setCells(7, r, general(rec.Volume));
        } else if (sameText(type, "Sample") || sameText(type, "Blank Wash")) {
            grid.setCells(6, r, general(rec.Mass));
            grid.setCells(7, r, general(rec.Volume));
            grid.setCells(8, r, general(rec.DilutionFct));
        }
        // A second mass of -1 or less means there is no second pair, while 0 is shown. NaN fails
        // the comparison too, so both cells are then left alone.
        if (rec.Mass2 > -1) {
            grid.setCells(9, r, general(rec.Mass2));
            grid.setCells(10, r, general(rec.Volume2));
        }
    }
    // The file loads all the same; the user types those actions again.
    if (!named.isEmpty())
        Dialogs::current().messageDlg(NamedCheckActionsMessage(ShownName(fileName), named), MsgType::Warning, {MsgResult::Ok});
}

// ------------------------------------------------------------------ import

void SequenceFiles::ImportSequenceText(const QString& fileName, QChar delimiter, TStringTable& grid) {
    const int inst = host_.ActiveInst();
    // Comes before the new name is set, since it clears the slot's name and caption; it also
    // offers to save a modified sequence before emptying the slot's grid.
    NewSequence(inst);
    SequenceSlot& slot = Slot(inst);
    // "runs.csv" becomes "runs.sqf", so saving under the current name writes a sequence file
    // beside the text instead of over it.
    slot.CurrentSeqFile = ChangeFileExt(fileName, QStringLiteral(".sqf"));
    slot.SeqModified = false;
    host_.SetCaption(host_.AppName() + QStringLiteral(" - ") + slot.CurrentSeqFile);

    OwnFile f(fileName);
    if (!OpenOwnRecordFile(f, QIODevice::ReadOnly))
        throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(ShownName(fileName), f.errorString()));
    if (f.size() > kMaxRecordFileBytes)
        throw RecordError(TooLargeText(ShownName(fileName), f.size(), kMaxRecordFileBytes, QStringLiteral("text file of a sequence")));
    // Counts grid rows and text lines alike, as each accepted line fills exactly one row; a
    // refusal can therefore name the line by it.
    int r = 1;
    // The position is tested again for each line, which bounds the reading of a file that grows
    // after the size check.
    while (!f.atEnd() && f.pos() <= kMaxRecordFileBytes) {
        QByteArray line = f.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        // Empty parts are kept so that each field stays in its column. A blank line gives a single
        // field and is refused below, also at the end of the file.
        QStringList fields = fromWin1252(line).split(delimiter, Qt::KeepEmptyParts);
        // The editor names the line it refused.
        const QString refused =
            ImportNamesLine ? strcMessage49 + QStringLiteral(" (") + strcMessage36 + QStringLiteral(" ") +
                                  QString::number(r) + QStringLiteral(")")
                            : strcMessage49;
        if (fields.size() < 8)
            throw RecordError(refused);
        // Everything behind the seventh delimiter becomes one field again: with a comma as
        // delimiter, a last value split into "2" and "5" is rejoined as "2,5". Otherwise the
        // fields after the eighth are dropped.
        if (ImportKeepsLineRest)
            fields[7] = fields.mid(7).join(delimiter);
        fields = fields.mid(0, 8);
        if (!IsValidImportRow(fields, ImportCheckAction))
            throw RecordError(refused);
        // More lines than rows: the table grows, so no line is lost.
        if (r >= grid.RowCount())
            grid.setRowCount(r + 1);
        // Field 0 goes to column 1. Columns 9 and 10 are not set, so an import brings no second
        // mass and volume.
        for (int c = 0; c < 8; ++c)
            grid.setCells(c + 1, r, fields[c]);
        ++r;
    }
}

// ------------------------------------------------------------------ new

void SequenceFiles::NewSequence(int inst) {
    SequenceSlot& slot = Slot(inst);
    // Asked while the name and the grid are still there to be saved; No goes on and discards the
    // changes.
    if (slot.SeqModified &&
        Dialogs::current().messageDlg(strcMessage29, MsgType::Information, {MsgResult::Yes, MsgResult::No}) ==
            MsgResult::Yes)
        host_.SaveSequenceCommand(inst);
    slot.CurrentSeqFile.clear();
    host_.SetCaption(host_.AppName() + QStringLiteral(" - "));
    slot.SeqModified = false;
    host_.ResetRunState(inst);
    // Built with the separator in use, so it reads "1.00" or "1,00".
    slot.defaultVol = slot.defaultMass = QStringLiteral("1") + DecimalSeparator() + QStringLiteral("00");
    // Starts at row 1 to keep the headings; the host's reset follows once the rows are empty.
    for (int r = 1; r < slot.Grid.RowCount(); ++r)
        for (int c = 0; c < slot.Grid.ColCount(); ++c)
            slot.Grid.setCells(c, r, QString());
    host_.SequenceGridReset(inst);
}

// ------------------------------------------------------------------ row checks

bool IsIntegerText(const QString& text) {
    int v = 0;
    return TryStrToInt(text, v);
}

// Does not test the range of a float; cellFloat does that when the sequence is saved.
bool IsFloatText(const QString& text) {
    double v = 0;
    return TryStrToFloat(text, v);
}

bool IsEmptyText(const QString& text) { return text.isEmpty(); }

// Any text with a comma passes, and its parts are not looked at.
bool IsValidImportPosition(const QString& text) {
    return sameText(text, "m") || text.contains(u',') || IsIntegerText(text);
}

// A digit must follow the first colon directly: "Repeat from:5" passes, "repeat from: 5" does not.
// What comes after that digit is not checked. The limit of 128 is there because isDigit also
// accepts digits of other scripts.
bool IsValidCheckAction(const QString& text) {
    if (sameText(text, "Abort") || sameText(text, "Ignore"))
        return true;
    if (!text.contains(QStringLiteral("repeat from:"), Qt::CaseInsensitive))
        return false;
    const qsizetype colon = text.indexOf(u':');
    return colon + 1 < text.size() && text[colon + 1].isDigit() && text[colon + 1].unicode() < 128;
}

bool IsValidImportType(const QString& text) {
    for (const char* t : {"Cal", "Sample", "Blank Sub", "Reslope", "PR", "RPD"})
        if (sameText(text, t))
            return true;
    // Unlike the names above, this is case-sensitive and matches anywhere in the text.
    return text.contains(QStringLiteral("QC"));
}

bool IsValidGridCheckAction(const QString& text) { return IsGridCheckAction(text); }

// Wider than IsValidCheckAction in taking blanks around the row number, as in "repeat from: 5",
// but stricter in that all of the rest must be an integer.
bool IsValidEditorCheckAction(const QString& text) {
    if (IsValidGridCheckAction(text) || sameText(text, "Abort") || sameText(text, "Ignore"))
        return true;
    if (!text.contains(QStringLiteral("repeat from:"), Qt::CaseInsensitive))
        return false;
    QString row = text.mid(text.indexOf(u':') + 1);
    // Blanks and control characters around the row number do not count.
    while (!row.isEmpty() && row.front().unicode() < 33)
        row.remove(0, 1);
    while (!row.isEmpty() && row.back().unicode() < 33)
        row.chop(1);
    return IsIntegerText(row);
}

bool IsValidImportRow(const QStringList& f, bool (*validAction)(const QString&)) {
    // A null validAction selects the strict check. The local hides the function of the same name,
    // so the final return calls the chosen one, and the function itself needs its tav:: here.
    const auto IsValidCheckAction = validAction ? validAction : &tav::IsValidCheckAction;
    if (f.size() < 8)
        return false;
    const QString& type = f[2];
    if (!IsValidImportPosition(f[0]) || !IsIntegerText(f[1]))
        return false;
    // Indexes count from 0, one below the grid's columns: f[3] is the run name, f[4] the ID or
    // action, f[5] to f[7] mass, volume and dilution. For this type and the next two, f[4] may
    // hold anything.
    if (sameText(type, "Cal"))
        return IsFloatText(f[3]) && IsEmptyText(f[5]) && IsEmptyText(f[6]) && IsEmptyText(f[7]);
    if (sameText(type, "Sample"))
        return IsFloatText(f[5]) && IsFloatText(f[6]) && IsFloatText(f[7]);
    if (sameText(type, "Blank Sub"))
        return IsEmptyText(f[5]) && IsEmptyText(f[6]) && IsEmptyText(f[7]);
    TCheckKind kind;
    // The import wants "QC" in upper case, also for the named QC types.
    if (!CheckKindOf(type, kind) || (kind == TCheckKind::QC && !type.contains(QLatin1String("QC"))))
        return false;
    // These two kinds need a number as their run name; the other checks take any text there.
    const bool named = kind == TCheckKind::Reslope || kind == TCheckKind::PR;
    return (!named || IsFloatText(f[3])) && IsValidCheckAction(f[4]) && IsFloatText(f[5]) && IsFloatText(f[6]) &&
           IsEmptyText(f[7]);
}

} // namespace tav
