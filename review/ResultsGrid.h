#pragma once
#include "review/GridStatus.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QComboBox;
class QPainter;

// What the results grid of an analyser slot shows: the text of every cell and
// heading, the row colours of over-range and extrapolated results, the column
// status that follows resizing, moving and hiding, and the report formats (which
// columns the results report prints).
namespace tav {

class TTreeCustomGrid;
class TTreeDrawGrid;
class TTreeItem;
class TZQRTreeNode;

inline constexpr int kResultAttributes = 24;
// Attribute 9 holds the result's message ("Over Range", "Extrapolated", ...).
inline constexpr int kMessageAttribute = 9;

// The marks a run writes into the message column ("Run Aborted" in the active
// language): the column is laid out wide enough for each.
QStringList ResultsRunMarks();
// Heading of attribute a (0..23) from the text table; empty outside.
QString ResultsHeaderCaption(int attribute);
// Text of a cell: the tree column shows the row's name, an attribute column its
// attribute (attribute 20, the date-time, in the date and time formats); the
// heading row shows the captions.
QString ResultsCellText(const TTreeCustomGrid& grid, TZQRTreeNode* node, int row, int col);

// The colour a row is drawn in, by its own message attribute: red for "Over
// Range", sky blue for "Extrapolated" (exact texts); invalid for any other.
QColor ResultsRowColour(const TTreeItem* item);
inline const QColor kOverRangeColour{255, 0, 0};       // clRed
inline const QColor kExtrapolatedColour{166, 202, 240}; // clSkyBlue

// The column status of one grid: [attribute] of ResGridStatus[slot].
class TResultsColumnStatus {
public:
    // Caption, width and position of every attribute column of grid, all visible.
    static QList<TGridStatus> BuildFrom(const TTreeCustomGrid& grid);
    // After a resize: the width of every visible attribute column (hidden ones keep
    // the width they had when last visible).
    static void ColWidthsChanged(const TTreeCustomGrid& grid, QList<TGridStatus>& status);
    // After the grid moved a column from one position to another.
    static void ColumnMoved(const TTreeCustomGrid& grid, QList<TGridStatus>& status, int fromIndex, int toIndex);
    // Hides (width -1) the columns whose status is not visible and gives the
    // visible ones back their stored width. Call when the status changed.
    static void Apply(TTreeCustomGrid& grid, const QList<TGridStatus>& status);
    // Moves the columns to the positions the status stores (the grid starts in
    // its first order after a restart).
    static void RestoreOrder(TTreeCustomGrid& grid, const QList<TGridStatus>& status);
};

// Report formats: "Default" (every column), "As Viewed" (the visible ones) and
// one per scheme file AppDir + "\Schemes\<name>.vew".
// Column schemes: AppDir + "/Schemes/<name>.vew", section "VisibleCols", keys
// Column0..Column23; read for printing and by the column chooser.
QString SchemeFolder(const QString& appDir);
// The file of a scheme name; empty when the name would lead outside the folder.
QString SchemeFile(const QString& appDir, const QString& name);
inline const QString kSchemeSection = QStringLiteral("VisibleCols");
inline QString SchemeKey(int attribute) { return QStringLiteral("Column%1").arg(attribute); }

namespace ReportFormats {
inline const QString Default = QStringLiteral("Default");
inline const QString AsViewed = QStringLiteral("As Viewed");
// "Default", "As Viewed", then the scheme names in the order the folder lists them.
QStringList Names(const QString& appDir);
// Print flags of a slot for a format; raises std::runtime_error
// "Cannot open print file: <path>" for a missing scheme (flags unchanged).
void LoadPrintSchemes(const QString& appDir, const QList<TGridStatus>& status, const QString& schemeName,
                      QList<bool>& printFormat);
// Refills the combo and selects selectName (no item when absent).
void Fill(QComboBox& combo, const QString& appDir, const QString& selectName);
} // namespace ReportFormats

// Binds one slot's tree grid to its column status: paints the cells, follows
// resizing and moving. The status is the window's ResGridStatus (not owned);
// the grid's row slot (grid Tag - 1) is used.
class TResultsGrid : public QObject {
    Q_OBJECT
public:
    TResultsGrid(TTreeDrawGrid& grid, TResGridStatus& status, int slot, QObject* parent = nullptr);
    // This grid's row of the status; empty until the window built it.
    QList<TGridStatus>* status();

    TTreeDrawGrid& grid() { return grid_; }
    // The status list changed as a whole (settings loaded, column chooser): apply it.
    void StatusChanged();
    // Sets one column's visibility and applies it.
    void SetColumnVisible(int attribute, bool visible);

    // Sets up a grid as the results grids are: 24 attribute columns, tree column 0,
    // no marking column, width 74, sizing and moving allowed, root row hidden.
    static void SetUpGrid(TTreeDrawGrid& grid);

private:
    void drawCell(QPainter& p, int col, int row, const QRect& rect, TZQRTreeNode* node);

    TTreeDrawGrid& grid_;
    TResGridStatus& all_;
    int slot_;
    bool applying_ = false;
};

} // namespace tav
