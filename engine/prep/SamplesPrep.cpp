/*
 * Turns a table of samples, its cells kept as text, into dilution steps for the dilutor, and fills
 * that table by hand entry, CSV, clipboard or bulk add. The functions keep no state of their own:
 * each works on what it is handed, with row 0 as headings and column 0 as row numbers.
 * CheckSamples must pass before SampleSteps, which silently leaves out rows it cannot compute.
 * Both read from row 1 to the first blank row, so rows after a gap are neither checked nor
 * diluted, while the CSV export and InvalidSampleCells do reach them. The DF column is derived
 * from the masses and volumes, but stays as stored until UpdateDF or a bulk add writes it.
 */
#include "engine/prep/SamplesPrep.h"

#include "platform/NumText.h"
#include "platform/StringTable.h"
#include "records/GlobalProcedures.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace tav {

namespace {

// Infinities and NaN are refused as well as text that is no number, so callers can compare and
// divide without meeting them.
bool Num(const QString& text, double& v) { return TryStrToFloat(text, v) && std::isfinite(v); }

QString Fixed2(double v) { return FloatToStrFixed(v, 15, 2); }

// One CSV field, quoted when it holds a comma, a quote or a line break.
QString CsvField(const QString& f) {
    if (!f.contains(u',') && !f.contains(u'"') && !f.contains(u'\n') && !f.contains(u'\r'))
        return f;
    QString q = f;
    // Inner quotes are doubled before the outer pair goes on, so a"b becomes "a""b" and CsvRecords
    // reads it back as a"b.
    q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// Splits CSV text into records of fields (RFC 4180: quoted fields may hold
// commas, doubled quotes and line breaks).
QList<QStringList> CsvRecords(const QString& text) {
    QList<QStringList> out;
    QStringList rec;
    QString field;
    // any marks that the record has begun even if its field is still empty: a line of commas or an
    // empty quoted field is a record, a blank line is not.
    bool quoted = false, any = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // Inside quotes, two quotes stand for one literal quote, and the second is skipped
                // here; a single one closes the quoted part.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == u',') {
            rec << field;
            field.clear();
            any = true;
        } else if (c == u'\r' || c == u'\n') {
            // CR LF is taken as one line end; a lone CR or LF ends a record too.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            if (any || !field.isEmpty()) {
                rec << field;
                out << rec;
            }
            rec.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    // The last record may lack a line break, so what is pending is added here; after a final line
    // break nothing is pending and no empty record appears.
    if (any || !field.isEmpty()) {
        rec << field;
        out << rec;
    }
    return out;
}

QStringList ClipFields(const QString& line) {
    QStringList f = line.split(u'\t');
    if (f.size() > 1 && f.last().isEmpty())
        f.removeLast();
    return f;
}

QStringList ClipLines(const QString& text) {
    // CR LF comes first in the pattern, otherwise each Windows line end would split twice and
    // leave a blank line between rows.
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // Only blank lines at the end are dropped. One in the middle stays, counts as a single field
    // and makes ClipboardHoldsSamples refuse the text.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// The place in this list is the column number: the checks use heads[c] to name the bad cell, so
// the order must match the spc columns.
QStringList SampleHeaders() {
    return {QString(),
            QStringLiteral("Sample Pos"),
            QStringLiteral("Sample Name"),
            QStringLiteral("Sample ID"),
            QStringLiteral("Mass (g)"),
            QStringLiteral("Volume (ml)"),
            QStringLiteral("DF"),
            QStringLiteral("AD Sample Vol (ml)"),
            QStringLiteral("AD Final Vol (ml)"),
            QStringLiteral("New Tube Pos")};
}

void NumberSampleRows(TStringTable& t) {
    for (int r = 1; r < t.RowCount(); ++r)
        t.setCells(0, r, QString::number(r));
}

TStringTable NewSampleTable(int rows) {
    // At least two rows, so there is a row for samples below the headings even when fewer are
    // asked for.
    TStringTable t(kSamplePrepCols, std::max(rows, 2), 1, 1);
    t.setRows(0, SampleHeaders());
    NumberSampleRows(t);
    return t;
}

// The factor is volume / mass, final / sample volume, or the product when both pairs are numbers.
// Mass 2, volume 10, sample 0.5 and final 10 give 10 / 2 * 10 / 0.5 = "100.00". A pair with a
// missing or unreadable half is ignored, so the other alone decides. The result is empty when
// neither pair is usable, a divisor in use is 0, or the quotient overflows.
QString SampleDF(const QString& mass, const QString& volume, const QString& sampleVol, const QString& finalVol) {
    double m = 0, v = 0, s = 0, f = 0;
    const bool mv = Num(mass, m) && Num(volume, v);
    const bool sf = Num(sampleVol, s) && Num(finalVol, f);
    double df = 0;
    if (mv && sf) {
        if (m == 0 || s == 0)
            return {};
        df = v / m * f / s;
    } else if (mv) {
        if (m == 0)
            return {};
        df = v / m;
    } else if (sf) {
        if (s == 0)
            return {};
        df = f / s;
    } else {
        return {};
    }
    return std::isfinite(df) ? Fixed2(df) : QString();
}

// Overwrites the cell even when no factor can be worked out, so a stale DF does not outlive the
// inputs it came from.
void UpdateDF(TStringTable& t, int row) {
    t.setCells(spcDF, row,
               SampleDF(t.Cells(spcMass, row), t.Cells(spcVolume, row), t.Cells(spcSampleVol, row),
                        t.Cells(spcFinalVol, row)));
}

// Column 0 is left out because NumberSampleRows fills it on blank rows too. Cells holding only
// spaces count as empty.
bool RowHasData(const TStringTable& t, int row) {
    for (int c = spcPos; c <= spcNewPos; ++c)
        if (!t.Cells(c, row).trimmed().isEmpty())
            return true;
    return false;
}

// Searches from the bottom, so blank rows between samples do not end the search; 0 means the table
// has no samples.
int LastSampleRow(const TStringTable& t) {
    for (int r = t.RowCount() - 1; r >= 1; --r)
        if (RowHasData(t, r))
            return r;
    return 0;
}

// Needs at least one row, and every cell of the rows up to the first blank one. DF counts as a
// cell, so a row whose factor could not be worked out is incomplete.
bool IsComplete(const TStringTable& t) {
    int filled = 0;
    for (int r = 1; r < t.RowCount() && RowHasData(t, r); ++r) {
        for (int c = spcPos; c <= spcNewPos; ++c)
            if (t.Cells(c, r).trimmed().isEmpty())
                return false;
        ++filled;
    }
    return filled > 0;
}

// Judges one cell by itself, so a mass or volume of 0 passes here and is refused later by
// CheckSamples, which compares cells. The final volume must be whole because PrepStep::diluted is
// an int. Name, ID and DF take any text.
bool ValidSampleCell(int col, const QString& text, int maxPos) {
    double d = 0;
    int i = 0;
    switch (col) {
    case spcPos:
    case spcNewPos: return ValidPrepPosition(text, maxPos);
    case spcMass:
    case spcVolume:
    case spcSampleVol: return Num(text, d) && d >= 0;
    case spcFinalVol: return WholeNumber(text, i) && i >= 1;
    default: return true;
    }
}

// Lists every bad cell of the whole table, including rows after a gap, as in "Row 3: Mass (g)".
// Blank cells are not reported, so a half-filled table can be checked.
QStringList InvalidSampleCells(const TStringTable& t, int maxPos) {
    const QStringList heads = SampleHeaders();
    QStringList out;
    for (int r = 1; r < t.RowCount(); ++r)
        for (int c = spcPos; c <= spcNewPos; ++c) {
            const QString text = t.Cells(c, r);
            if (!text.trimmed().isEmpty() && !ValidSampleCell(c, text, maxPos))
                out << QStringLiteral("Row %1: %2").arg(r).arg(heads[c]);
        }
    return out;
}

// Returns the first problem in words, or empty text when the rows can be diluted. Rows are taken
// in order, so only one message comes back at a time.
QString CheckSamples(const TStringTable& t, int maxPos) {
    // A sample volume or mass of 0 leaves DF empty too: name the cause, not the gap.
    for (int r = 1; r < t.RowCount() && RowHasData(t, r); ++r) {
        double a = 0, m = 0;
        if (Num(t.Cells(spcSampleVol, r), a) && !(a > 0))
            return QStringLiteral("Row %1: the AD sample volume must be above 0.").arg(r);
        if (Num(t.Cells(spcMass, r), m) && !(m > 0))
            return QStringLiteral("Row %1: the mass must be above 0.").arg(r);
    }
    if (!IsComplete(t))
        return QStringLiteral("Missing data found, please complete all required cells");
    const QStringList heads = SampleHeaders();
    // All source positions are gathered before any tube is compared, so a tube in row 1 is also
    // refused when the sample it would hit is only named in row 5. Rows may share a source; two
    // rows may not share a tube.
    QSet<int> samplePos;
    for (int r = 1; r < t.RowCount() && RowHasData(t, r); ++r)
        samplePos.insert(t.Cells(spcPos, r).trimmed().toInt());
    QSet<int> tubes;
    for (int r = 1; r < t.RowCount() && RowHasData(t, r); ++r) {
        const QString name = QStringLiteral("Row %1: ").arg(r);
        for (int c = spcPos; c <= spcNewPos; ++c)
            if (!ValidSampleCell(c, t.Cells(c, r), maxPos))
                return name + heads[c] + QStringLiteral(" \"") + t.Cells(c, r) + QStringLiteral("\" is not valid.");
        double m = 0, v = 0, a = 0;
        Num(t.Cells(spcMass, r), m);
        Num(t.Cells(spcVolume, r), v);
        Num(t.Cells(spcSampleVol, r), a);
        const int f = t.Cells(spcFinalVol, r).trimmed().toInt();
        if (!(a > 0))
            return name + QStringLiteral("the AD sample volume must be above 0.");
        // The diluent is the final volume less the sample, so equal volumes would leave nothing to
        // add.
        if (!(f > a))
            return name + QStringLiteral("the AD final volume must be above the AD sample volume.");
        if (!(m > 0))
            return name + QStringLiteral("the mass must be above 0.");
        if (!(v > 0))
            return name + QStringLiteral("the volume must be above 0.");
        const int tube = t.Cells(spcNewPos, r).trimmed().toInt();
        if (samplePos.contains(tube))
            return name + QStringLiteral("new tube position %1 holds a sample.").arg(tube);
        if (tubes.contains(tube))
            return name + QStringLiteral("new tube position %1 is already used by another row.").arg(tube);
        tubes.insert(tube);
    }
    return {};
}

// One step per row, numbered by its table row so messages can name it. Both the dilution and the
// sequence row are worked out from the masses and volumes; the DF cell is not read.
QList<PrepStep> SampleSteps(const TStringTable& t) {
    QList<PrepStep> steps;
    for (int r = 1; r < t.RowCount() && RowHasData(t, r); ++r) {
        double m = 0, v = 0, a = 0;
        int f = 0, src = 0, tube = 0;
        if (!Num(t.Cells(spcMass, r), m) || !Num(t.Cells(spcVolume, r), v) || !Num(t.Cells(spcSampleVol, r), a) ||
            !WholeNumber(t.Cells(spcFinalVol, r), f) || !WholeNumber(t.Cells(spcPos, r), src) ||
            !WholeNumber(t.Cells(spcNewPos, r), tube) || !(a > 0) || !(m > 0))
            continue; // CheckSamples refuses such a table before it gets here
        // The dilutor fills the new tube up to the final volume (diluent = final
        // less sample), so Final / Sample is the factor of the tube.
        const double made = double(f) / a * v;
        PrepStep s;
        s.row = r;
        s.source = src;
        s.aspirate = float(a);
        s.diluted = f;
        s.target = tube;
        // The row carries the volume the sample would have at the tube's strength, not the one
        // entered. With mass 2, volume 10, sample 0.5 and final 10, made is 10 / 0.5 * 10 = 200,
        // and 200 / 2 gives 100.00, the same factor SampleDF shows.
        s.cells = {t.Cells(spcNewPos, r).trimmed(), QStringLiteral("1"), QStringLiteral("Sample"), t.Cells(spcName, r),
                   t.Cells(spcId, r), t.Cells(spcMass, r).trimmed(), Fixed2(made), Fixed2(made / m)};
        steps << s;
    }
    return steps;
}

// Writes no heading line. Blank rows before the last sample go out as bare commas, which
// CsvRecords keeps as records, so the rows after them return to the same places.
QString SamplesToCsv(const TStringTable& t) {
    QString out;
    const int last = LastSampleRow(t);
    for (int r = 1; r <= last; ++r) {
        QStringList f;
        for (int c = spcPos; c <= spcNewPos; ++c)
            f << CsvField(t.Cells(c, r));
        out += f.join(u',') + QStringLiteral("\r\n");
    }
    return out;
}

bool SamplesFromCsv(const QString& text, TStringTable& t, QString* why) {
    const QList<QStringList> recs = CsvRecords(text);
    // Every record is checked before a table is built, so a refused file leaves t as it was.
    for (int i = 0; i < recs.size(); ++i)
        if (recs[i].size() != spcNewPos) {
            if (why)
                *why = QStringLiteral("Line %1 holds %2 fields, 9 expected.").arg(i + 1).arg(recs[i].size());
            return false;
        }
    // Two more than the records: one for the headings and one blank row at the end. Text without
    // records gives a blank table and still counts as success.
    TStringTable n = NewSampleTable(std::max<int>(kSamplePrepStartRows, int(recs.size()) + 2));
    for (int i = 0; i < recs.size(); ++i)
        for (int c = spcPos; c <= spcNewPos; ++c)
            n.setCells(c, i + 1, recs[i][c - 1]);
    t = n;
    return true;
}

// top is raised to 1 to keep the headings out, and a bottom past the table is cut at its last row.
// Blank rows in the range are copied too.
QString SamplesToClipboard(const TStringTable& t, int top, int bottom) {
    QString out;
    for (int r = std::max(top, 1); r <= bottom && r < t.RowCount(); ++r) {
        QStringList f;
        for (int c = spcPos; c <= spcNewPos; ++c)
            f << t.Cells(c, r);
        out += f.join(u'\t') + QStringLiteral("\r\n");
    }
    return out;
}

// One line with another field count refuses the whole text. Text without lines passes, so
// PasteSamples tests for empty text itself.
bool ClipboardHoldsSamples(const QString& text) {
    for (const QString& line : ClipLines(text))
        if (ClipFields(line).size() != spcNewPos)
            return false;
    return true;
}

// Inserts the lines above row in their own order, pushing existing rows down instead of
// overwriting them. Returns the number of rows added, 0 when the text is refused.
int PasteSamples(const QString& text, TStringTable& t, int row) {
    if (text.isEmpty() || !ClipboardHoldsSamples(text))
        return 0;
    const QStringList lines = ClipLines(text);
    // The upper bound is one past the last row, so a paste can also go after the end.
    row = std::clamp(row, 1, t.RowCount());
    int at = row;
    for (const QString& line : lines) {
        const QStringList f = ClipFields(line);
        t.InsertRow(at);
        for (int c = spcPos; c <= spcNewPos; ++c)
            t.setCells(c, at, f.value(c - 1));
        // The pasted DF is replaced by one worked out from the pasted masses and volumes.
        UpdateDF(t, at);
        ++at;
    }
    // The inserted rows have no number yet and those below have moved, so the whole column is
    // numbered again.
    NumberSampleRows(t);
    return int(lines.size());
}

// Reads from the right to find the last run of digits: m is that run, r what follows it, l all
// that precedes it, earlier digits included. "A1B23" gives l "A1B" and m "23"; "AB12CD" gives
// "AB", "12" and "CD". An ID without digits ends up whole in r.
PrepSampleId SplitId(const QString& id) {
    PrepSampleId s;
    if (id.isEmpty())
        return s;
    const QChar last = id[id.size() - 1];
    if (last.isDigit())
        s.m = last;
    else
        s.r = last;
    for (int i = int(id.size()) - 2; i >= 0; --i) {
        const QChar c = id[i];
        if (!c.isDigit()) {
            if (s.m.isEmpty())
                s.r.prepend(c);
            else
                s.l.prepend(c);
        } else if (!s.l.isEmpty()) {
            // Once l has begun, the running number is complete, so further digits belong to the
            // prefix.
            s.l.prepend(c);
        } else {
            s.m.prepend(c);
        }
    }
    // Up to 9 digits (an int); the count itself goes digit by digit.
    if (!s.m.isEmpty() && s.m.size() <= 9)
        s.maxID = QString(s.m.size(), u'9').toInt();
    return s;
}

QString CheckMultiAdd(const MultiAddRequest& req, int maxTrayPos) {
    const int last = std::min(std::max(maxTrayPos, 1), kPrepMaxPosition);
    if (req.startPos < 1 || req.startPos > last)
        return QStringLiteral("The start position %1 is not a tray position (1..%2).").arg(req.startPos).arg(last);
    if (req.newStartPos < 1 || req.newStartPos > last)
        return QStringLiteral("The new start position %1 is not a tray position (1..%2).").arg(req.newStartPos).arg(last);
    return {};
}

int MultiAddSamples(TStringTable& t, const MultiAddRequest& req, int maxTrayPos) {
    const int n = std::max(req.count, 0);
    const int maxPos = std::max(maxTrayPos, 1);
    // Rows are added as one block from here, and the first one's index is returned for the caller.
    int row = FirstEmptyRow(t);
    if (row < LastSampleRow(t))
        row = LastSampleRow(t) + 1; // never into a gap: later rows stay
    const int first = row;
    // Leaves one blank row below the added samples.
    if (t.RowCount() < row + n + 1)
        t.setRowCount(row + n + 1);
    NumberSampleRows(t);
    const PrepSampleId id = SplitId(req.id.toUpper());
    QString number = id.m; // empty: the ID has no running number
    // Worked out once, since every added row has the same mass and volumes.
    const QString df = SampleDF(req.mass, req.volume, req.sampleVol, req.finalVol);
    int i = std::clamp(req.startPos, 1, maxPos), j = std::clamp(req.newStartPos, 1, maxPos);
    for (int s = 0; s < n; ++s, ++row) {
        t.setCells(spcPos, row, QString::number(i));
        t.setCells(spcName, row, req.name);
        t.setCells(spcId, row, id.l + number + id.r);
        t.setCells(spcMass, row, req.mass);
        t.setCells(spcVolume, row, req.volume);
        t.setCells(spcDF, row, df);
        t.setCells(spcSampleVol, row, req.sampleVol);
        t.setCells(spcFinalVol, row, req.finalVol);
        t.setCells(spcNewPos, row, QString::number(j));
        // Past the last position the count starts again at 1: with 3 positions and a start at 2 it
        // goes 2, 3, 1. Positions already used in the table are not looked at here; CheckSamples
        // finds clashing tubes.
        i = i >= maxPos ? 1 : i + 1;
        j = j >= maxPos ? 1 : j + 1;
        number = NextRunningNumber(number);
    }
    return first;
}

} // namespace tav
