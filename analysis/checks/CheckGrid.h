#pragma once
#include "analysis/method/MethodPageState.h"
#include "platform/StringTable.h"

#include <QObject>
#include <QStringList>
#include <array>
#include <functional>

// The grid "Quality Check and Reslope Definitions" as plain state: ten columns
// (type, name, concentration, minimum, maximum, error action, repeats, repeat
// from row, sampler position, runs), one header row, the two drop-down lists that
// edit the type and action columns, and the save button's state. The page widget
// (TQualityCheckPage) shows it; saving writes one check file per row.
namespace tav {

namespace chkcol {
constexpr int Type = 0;
constexpr int Name = 1;
constexpr int Conc = 2;
constexpr int Minimum = 3;
constexpr int Maximum = 4;
constexpr int Action = 5;
constexpr int Repeats = 6;
constexpr int RepeatFrom = 7;
constexpr int SamplerPos = 8;
constexpr int Runs = 9;
constexpr int Count = 10;
} // namespace chkcol

class TQualityCheckGrid : public QObject {
    Q_OBJECT
public:
    static constexpr int StartRows = 100;
    static inline const std::array<int, chkcol::Count> DefaultWidths = {49, 98, 74, 64, 62, 84, 101, 98, 93, 29};
    static inline const QStringList TypeItems = {"QC", "QC + IBSUB", "Reslope", "RPD", "PR"};
    static inline const QStringList ActionItems = {"Abort", "Ignore", "Repeat"};

    explicit TQualityCheckGrid(QObject* parent = nullptr);

    TStringTable sgrQualityCheck;
    std::array<int, chkcol::Count> ColWidths = DefaultWidths;
    bool SaveEnabled = false; // tbnSaveQCs
    // Which drop-down list lies over the current cell: -1 none, else its column (0, 5).
    int ListInFront = -1;
    // Set by every edit of the grid, cleared by a load or a save.
    bool Modified = false;

    // What a row read from a check file keeps besides its cells: the file it came
    // from (empty for a typed row), the name stored in the file (a "QC" or "RPD"
    // check's name may differ from its file's) and the retry settings the check
    // dialog writes. Indexed by grid row.
    struct RowOrigin {
        QString fileName;
        QString storedName;
        bool retry = false;
        int nRetries = 1;
    };
    QList<RowOrigin> Origins;
    const RowOrigin& Origin(int row) const;
    // The retry text of a row as the sequence grid shows it ("R2"), empty without retry.
    QString RetryText(int row) const;

    // Header texts from the text table (at start and on a change of language).
    void SetHeaders();

    // ---- user actions ----
    // A cell was selected: the type or action list comes to the front over it.
    void SelectCell(int col, int row);
    // An item of the list of column `tag` (0 type, 5 action) was chosen for `row`.
    void ListChanged(int tag, int row, const QString& text);
    // The list was left: it goes to the back.
    void ListExit() { ListInFront = -1; emit changed(); }
    // The key typed into cell (col, row); may change the cell itself.
    KeyVerdict KeyPress(int col, int row, QChar ch);
    // The text of a cell was edited.
    void SetEditText(int col, int row, const QString& text);
    // Re-judges the save button: off while a row misses a required cell.
    void JudgeSaveButton();

    // Writes every row from 1 up to the first empty type cell to its check file
    // and enters it in the library. A row whose number cells hold no number, whose
    // name is no valid file name or is given twice stops the save with an error
    // before its file is touched; the rows before it are saved. A file that the
    // row was not read from is replaced only when confirmReplace agrees (none set:
    // replaced); a refused row is skipped. A row read
    // from a file keeps that file's stored name and retry settings.
    void SaveChecks();
    std::function<bool(const QString& checkName)> confirmReplace;
    // Empties the rows, then reads every check file into rows 1, 2, ... (the grid
    // grows to hold them all).
    void LoadChecks();

    // Widens or narrows column col to its widest text (width by textWidth) + 8,
    // plus the line width and 3.
    void AutoSizeGridColumn(int col, const std::function<int(const QString&)>& textWidth, int lineWidth = 1);

signals:
    void changed();

private:
    QString type(int row) const { return sgrQualityCheck.Cells(chkcol::Type, row); }
};

} // namespace tav
