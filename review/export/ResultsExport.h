#pragma once
#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Export of a slot's results to delimited text for spreadsheets: a header line of
// the 24 attribute captions and one line per result row (samples and replicates,
// in the order of their ids), Windows-1252, CRLF. A value holding the delimiter,
// a quote or a line break is quoted as spreadsheets read it.
namespace tav {

class TTreeItem;
class TZQRTree;

// Delimiters by index: 0 Tab, 1 ";", 2 ",", 3 a space (Tab outside).
QChar ExportDelimiter(int index);
// One field as written: quoted ("...", inner quotes doubled) when it holds the
// delimiter, a quote, a carriage return or a line feed.
QString ExportField(const QString& value, QChar delimiter);
// The header line and a row's line, without the line end.
QString ExportHeader(QChar delimiter);
// A date that is no date (not finite, or outside the years 1..9999) is written as
// an empty field rather than as a date it is not.
QString ExportLine(const TTreeItem& item, QChar delimiter);
bool ExportableDate(double value);
// The whole file: empty for a tree without result rows. Rows are numbered from 1
// (the first result row) in the tree's order.
struct ExportOutcome {
    QByteArray text;
    QList<int> skipped; // rows that could not be written: left out
    QList<int> undated; // rows written with an empty date field
};
ExportOutcome ExportRows(const TZQRTree& tree, QChar delimiter);
inline QByteArray ExportText(const TZQRTree& tree, QChar delimiter) { return ExportRows(tree, delimiter).text; }
// The warning after an export that left rows out or dates empty; empty when none.
QString ExportProblems(const ExportOutcome& outcome);

// A name the dialog accepts: it has a file name part with an extension.
bool ValidExportName(const QString& path);
// The export folder (ending in "/") and the result file's name with ".txt".
QString ProposedExportPath(const QString& exportFolder, const QString& resultFile);
// The folder part of a path, ending in "/".
QString ExportFolderOf(const QString& path);
// The export folder of the settings ([Export] FilePath): the stored one, or the
// data folder when none is stored or it names a drive of another system ("C:\").
QString ExportFolderSetting(const QString& stored, const QString& dataFolder);

// The folders "Tavorine.ini" in dataFolder names as ones the programs save into
// (the results folders, the folders of the last methods, sequences and result
// files), and the export folder, for the start's removal of the temporaries a
// killed save left: only those inside the data folder (PlaceInDataFolder), since
// any user of a shared folder may write the settings. A settings file that cannot
// be read names none.
struct SavedIntoFolders {
    QStringList folders;
    QString exportFolder; // empty when it lies outside
    QStringList outside;  // named, but outside the data folder: never tidied
};
SavedIntoFolders SettingsSaveFolders(const QString& dataFolder);

// The Export button of a slot. ExportPath and ExportDelimiter are the window's
// settings ([Export] FilePath and Delimiter).
struct TResultsExport {
    QString& ExportPath;
    int& ExportDelimiter;
    // The dialog: path, delimiter index and character; false on Cancel.
    std::function<bool(QString& path, int& index, QChar& delimiter)> executeDialog;

    // Proposes a name, asks, asks again before replacing an existing file, writes.
    // False when cancelled. A file that cannot be written raises std::runtime_error
    // with its reason and leaves an existing file as it was. Rows left out or
    // written without their date are told in one warning once the file is written.
    bool Run(const TZQRTree& tree, const QString& currentResFile);
};

} // namespace tav
