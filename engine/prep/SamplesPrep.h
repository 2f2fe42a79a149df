#pragma once
#include "engine/prep/DilutorPrep.h"

#include <QList>
#include <QString>
#include <QStringList>

// Samples diluted by the dilutor into new tubes: the preparation table (rows of
// sample position, name, ID, mass, volume, DF, AD sample and final volume and
// new tube position), its file and clipboard forms, the multi-add fill and the
// sequence rows a preparation appends.
namespace tav {

class TStringTable;

enum SamplePrepCol {
    spcPos = 1,
    spcName,
    spcId,
    spcMass,
    spcVolume,
    spcDF,
    spcSampleVol,
    spcFinalVol,
    spcNewPos,
};
inline constexpr int kSamplePrepCols = 10; // the number column and 9 data columns
inline constexpr int kSamplePrepStartRows = 51;

// The table the dialog starts with: headers, rows numbered.
TStringTable NewSampleTable(int rows = kSamplePrepStartRows);
void NumberSampleRows(TStringTable& t);
QStringList SampleHeaders();

// "DF" of a row from its texts: Volume / Mass × Final / Sample when all four
// hold numbers, Volume / Mass or Final / Sample when only that pair does; empty
// otherwise and where a divisor is 0.
QString SampleDF(const QString& mass, const QString& volume, const QString& sampleVol, const QString& finalVol);
void UpdateDF(TStringTable& t, int row);

bool RowHasData(const TStringTable& t, int row);
// The last row holding any data cell (0 none).
int LastSampleRow(const TStringTable& t);
// At least one row, and every row before the first empty one has all its cells.
bool IsComplete(const TStringTable& t);

// The check of one typed or taken cell: positions in the tray (1..maxPos, at
// most 255), numbers where numbers go, a whole final volume. DF and the texts
// take anything.
bool ValidSampleCell(int col, const QString& text, int maxPos);
// Every filled cell of the table that fails ValidSampleCell, as "Row r: Header".
QStringList InvalidSampleCells(const TStringTable& t, int maxPos);

// Everything that must hold before a preparation starts, over the rows before
// the first empty one: every cell valid, AD sample volume above 0, final volume
// above the sample volume, mass and volume above 0, no two rows into one new
// tube, and no new tube at a sample's position. Empty when it may start; else
// the message naming the row.
QString CheckSamples(const TStringTable& t, int maxPos);

// The steps of a preparation: sample volume from the sample position into the
// new tube, and a "Sample" sequence row at the new tube with the volume made up
// to Final / Sample × Volume and that over the mass as dilution factor.
QList<PrepStep> SampleSteps(const TStringTable& t);

// --- File and clipboard -------------------------------------------------------------
// Comma-separated values (quoted where needed), columns 1..9 of every row up to
// the last one holding any data.
QString SamplesToCsv(const TStringTable& t);
// Replaces the table's rows with the file's lines (one empty row after them, 51
// rows at least). False with why on a line that is not 9 fields.
bool SamplesFromCsv(const QString& text, TStringTable& t, QString* why = nullptr);
// Rows top..bottom as tab-separated lines of the 9 data cells.
QString SamplesToClipboard(const TStringTable& t, int top, int bottom);
// True when text is lines of exactly 9 tab-separated fields (an empty last field
// of a line not counted), or empty.
bool ClipboardHoldsSamples(const QString& text);
// Inserts the clipboard rows before row; returns the number inserted.
int PasteSamples(const QString& text, TStringTable& t, int row);

// --- Multi add ---------------------------------------------------------------------------
struct PrepSampleId {
    QString l, m, r;
    int maxID = 0; // all nines of m's width; 0 beyond 9 digits (the count itself takes any width)
};
// Splits an ID into letters in front, the running number and letters after it.
PrepSampleId SplitId(const QString& id);

struct MultiAddRequest {
    int count = 10;
    int startPos = 5;
    int newStartPos = 5;
    QString name;
    QString id = QStringLiteral("123");
    QString mass = QStringLiteral("1"), volume = QStringLiteral("1");
    QString sampleVol = QStringLiteral("1"), finalVol = QStringLiteral("1");
};
// Writes count rows from the first empty row on, positions wrapping after
// maxTrayPos to 1, the ID's running number counting up in its own width, any
// length (all nines go on with all zeros). Start positions off the tray are
// taken into it; CheckMultiAdd refuses them first. Returns the first row written.
int MultiAddSamples(TStringTable& t, const MultiAddRequest& req, int maxTrayPos);
// Why a multi add cannot be written (a start position off the tray), or empty.
QString CheckMultiAdd(const MultiAddRequest& req, int maxTrayPos);

} // namespace tav
