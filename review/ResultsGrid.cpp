/*
 * Paints a results grid from its tree items and keeps a status list, indexed by attribute, in step
 * with the grid's columns. Attribute numbers stay with the data while columns move, so code that
 * starts from a column position first asks the grid for its attribute. Control runs both ways:
 * resize and move signals update the status, and StatusChanged pushes the status back into the
 * grid with those signals ignored meanwhile. The status belongs to the caller and is looked up
 * again at each use. The report formats turn the same status, or a scheme file, into print flags.
 */
#include "review/ResultsGrid.h"

#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/OwnFiles.h"
#include "platform/Paths.h"
#include "platform/Texts.h"
#include "records/ResultMessage.h"
#include "treegrid/grid/TreeCustomGrid.h"
#include "treegrid/tree/Tree.h"

#include <QComboBox>
#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <stdexcept>

namespace tav {

// The case numbers are the attribute indexes that the status lists and scheme keys also use, so
// renumbering a case would put a heading over another attribute's data.
QString ResultsHeaderCaption(int a) {
    switch (a) {
    case 0: return strctPos;
    case 1: return strctRuns;
    case 2: return strctType;
    case 3: return strctName;
    case 4: return strctIDAction;
    case 5: return strctConc;
    case 6: return strctPkHt;
    case 7: return strctPkArea;
    case 8: return strctBaseLine;
    case 9: return strctMessage;
    case 10: return strctFlag;
    case 11: return strctSlope + QStringLiteral(" / CFm");
    case 12: return strctYIntercept;
    case 13: return strctMassMin;
    case 14: return strctVolumeMax;
    case 15: return strctDilutionFactor;
    case 16: return strctSD;
    case 17: return strctRSD;
    case 18: return strctCal;
    case 19: return strctMethod;
    case 20: return strctDateTime;
    case 21: return strctMass2;
    case 22: return strctVolume2;
    case 23: return strctUnit;
    default: return QString();
    }
}

namespace {
// Indexes here start at 0 but the item's attributes start at 1: index 9, the message, reads
// Attribute(10). Index 20 is taken from Attribute21 directly so that it can be formatted as a date
// and time.
QString attributeText(const TTreeItem& item, int a) {
    if (a == 20)
        return DateTimeToStr(item.Attribute21);
    return item.Attribute(a + 1);
}
// Gives null both for a missing node and for a node whose item is of another type; callers treat
// the two alike, as a row without result data.
const TTreeItem* itemOf(TZQRTreeNode* node) { return node ? dynamic_cast<const TTreeItem*>(node->Item()) : nullptr; }
} // namespace

QString ResultsCellText(const TTreeCustomGrid& grid, TZQRTreeNode* node, int row, int col) {
    QString text;
    const int a = grid.GetAttributeNumFromColumn(col);
    const bool treeCol = grid.ColIndexes(col) == grid.TreeColumn();
    if (const TTreeItem* item = itemOf(node)) {
        if (treeCol)
            text = item->ItemName;
        else if (a >= 0)
            text = attributeText(*item, a);
    }
    // Index 0 marks the heading row. Whatever was collected from the node above is dropped there
    // in favour of the caption, and the tree column's heading stays blank.
    if (grid.RowIndexes(row) != 0)
        return text;
    if (treeCol)
        return QString();
    if (a >= 0 && a < kResultAttributes)
        return ResultsHeaderCaption(a);
    return text;
}

// The tests run in order of severity: a message with both the over-range and the extrapolated mark
// gets the over-range colour. An invalid colour tells drawCell to leave the background alone.
QColor ResultsRowColour(const TTreeItem* item) {
    if (!item)
        return QColor();
    // The mark alone or with a note beside it, in whatever form it was stored.
    if (ResultMessageHasMark(item->Attribute10, kMarkOverRange))
        return kOverRangeColour;
    // A curve that turned among its standards: as doubtful as an extrapolation.
    if (ResultMessageHasMark(item->Attribute10, kMarkExtrapolated) ||
        ResultMessageTurns(item->Attribute10))
        return kExtrapolatedColour;
    return QColor();
}

// SetUpGrid measures each of these texts to size the message column, so a new text that a run can
// write has to be added here to be allowed for in the width.
QStringList ResultsRunMarks() {
    return QStringList{kMarkOverRange, kMarkExtrapolated, kMarkCurveTurns, strctRunAborted, QStringLiteral("Pass"),
                       QStringLiteral("Fail")} +
           ResultMessageCombinedForms() + CheckVerdictInRunForms() + TurnsNowForms();
}

// ---------------------------------------------------------------- column status

QList<TGridStatus> TResultsColumnStatus::BuildFrom(const TTreeCustomGrid& grid) {
    // Starts with an entry for each attribute, so the list has its full length even if the grid
    // lacks a column; such an entry keeps an empty heading, width 0 and position 0.
    QList<TGridStatus> status(kResultAttributes);
    for (int col = 0; col < grid.ColCount(); ++col) {
        const int a = grid.GetAttributeNumFromColumn(col);
        if (a < 0 || a >= kResultAttributes)
            continue;
        status[a].ColName = ResultsHeaderCaption(a);
        status[a].ColWidth = grid.ColWidths(col);
        status[a].Visible = true;
        status[a].ColIndex = col;
    }
    return status;
}

void TResultsColumnStatus::ColWidthsChanged(const TTreeCustomGrid& grid, QList<TGridStatus>& status) {
    for (int col = 1; col < grid.ColCount(); ++col) {
        const int a = grid.GetAttributeNumFromColumn(col);
        if (a < 0 || a >= status.size())
            continue;
        const int w = grid.ColWidths(col);
        // A width of -1 is how Apply hides a column. Storing it would lose the width needed to
        // show the column again.
        if (w != -1)
            status[a].ColWidth = w;
    }
}

// Expects the grid to have moved the column already, so positions are looked up in the new order.
// Moving from 2 to 5: the column now at 5 gets ColIndex 5, and those now at 4, 3 and 2, which
// stood at 5, 4 and 3, each lose one. Moving from 5 to 2, those now at 3, 4 and 5 each gain one.
void TResultsColumnStatus::ColumnMoved(const TTreeCustomGrid& grid, QList<TGridStatus>& status, int fromIndex,
                                       int toIndex) {
    auto at = [&](int col) -> TGridStatus* {
        const int a = grid.GetAttributeNumFromColumn(col);
        return (a >= 0 && a < status.size()) ? &status[a] : nullptr;
    };
    if (TGridStatus* s = at(toIndex))
        s->ColIndex = toIndex;
    if (fromIndex < toIndex) {
        for (int c = toIndex - 1; c >= fromIndex; --c)
            if (TGridStatus* s = at(c))
                s->ColIndex -= 1;
    } else if (fromIndex > toIndex) {
        for (int c = toIndex + 1; c <= fromIndex; ++c)
            if (TGridStatus* s = at(c))
                s->ColIndex += 1;
    }
}

void TResultsColumnStatus::RestoreOrder(TTreeCustomGrid& grid, const QList<TGridStatus>& status) {
    // Only a stored order that names each position once is followed: a damaged
    // settings file keeps the grid's own order.
    QList<int> byPosition(grid.ColCount(), -1);
    for (int a = 0; a < status.size(); ++a) {
        const int pos = status[a].ColIndex;
        // The whole list is checked before the first move, so a rejected order leaves the grid
        // untouched. Positions of fixed columns are refused too: with one fixed column, an entry
        // still at its default position 0 ends the restore.
        if (pos < grid.FixedCols() || pos >= grid.ColCount() || byPosition[pos] != -1)
            return;
        byPosition[pos] = a;
    }
    // Placing the positions from the left leaves those already placed alone.
    for (int pos = 0; pos < byPosition.size(); ++pos) {
        const int a = byPosition[pos];
        // No attribute claims this position, as is the case for the fixed columns.
        if (a < 0)
            continue;
        // The column is searched for afresh each time because earlier moves shift the others. With
        // attributes 0, 1, 2 at positions 1, 2, 3 and a stored order of 2, 0, 1, moving position 3
        // to 1 puts all three in place and the later passes move nothing.
        for (int col = 0; col < grid.ColCount(); ++col) {
            if (grid.GetAttributeNumFromColumn(col) == a) {
                if (col != pos)
                    grid.MoveColumn(col, pos);
                break;
            }
        }
    }
}

void TResultsColumnStatus::Apply(TTreeCustomGrid& grid, const QList<TGridStatus>& status) {
    RestoreOrder(grid, status);
    for (int col = 0; col < grid.ColCount(); ++col) {
        const int a = grid.GetAttributeNumFromColumn(col);
        if (a < 0 || a >= status.size())
            continue;
        // A visible column gets at least 2 pixels, so a stored width of 0 becomes 2 and the column
        // can still be found; a stored 74 stays 74.
        const int w = status[a].Visible ? std::max(status[a].ColWidth, 2) : -1;
        if (grid.ColWidths(col) != w)
            grid.SetColWidths(col, w);
    }
}

// ---------------------------------------------------------------- report formats

QString SchemeFolder(const QString& appDir) { return JoinPath(appDir, QStringLiteral("\\Schemes")); }
QString SchemeFile(const QString& appDir, const QString& name) {
    return ChildPath(SchemeFolder(appDir), name + QStringLiteral(".vew"));
}

namespace ReportFormats {

QStringList Names(const QString& appDir) {
    QStringList names{Default, AsViewed};
    const QDir dir(SchemeFolder(appDir));
    const QStringList files = dir.entryList({QStringLiteral("*.vew")}, QDir::Files | QDir::Hidden | QDir::System,
                                            QDir::Name | QDir::IgnoreCase);
    for (const QString& f : files) {
        if (IsOwnSaveTemporaryName(f))
            continue; // a save of a format under way, or a killed one's leftover
        // Cuts at the last dot only, so "a.b.vew" is listed as "a.b".
        const qsizetype dot = f.lastIndexOf(QLatin1Char('.'));
        names << f.left(dot);
    }
    return names;
}

void LoadPrintSchemes(const QString& appDir, const QList<TGridStatus>& status, const QString& schemeName,
                      QList<bool>& printFormat) {
    // Filled in a local list and handed over at the end, so an exception leaves the caller's flags
    // as they were. Columns that nothing below decides are printed.
    QList<bool> flags(kResultAttributes, true);
    if (schemeName.isEmpty() || schemeName == Default) {
        // every column
    } else if (schemeName == AsViewed) {
        for (int a = 0; a < kResultAttributes && a < status.size(); ++a)
            flags[a] = status[a].Visible;
    } else {
        // A scheme name never leads out of the schemes folder.
        const QString path = SchemeFile(appDir, schemeName);
        // An empty path means SchemeFile refused the name; the message then shows the folder and
        // the name as given.
        if (path.isEmpty() || !QFileInfo(path).isFile())
            throw std::runtime_error(
                (QStringLiteral("Cannot open print file: ") +
                 (path.isEmpty() ? SchemeFolder(appDir) + QLatin1Char('/') + schemeName + QStringLiteral(".vew") : path))
                    .toStdString());
        const IniFile ini(path);
        // A key missing from the scheme file counts as true, so its column is printed.
        for (int a = 0; a < kResultAttributes; ++a)
            flags[a] = ini.ReadBool(kSchemeSection, SchemeKey(a), true);
    }
    printFormat = flags;
}

void Fill(QComboBox& combo, const QString& appDir, const QString& selectName) {
    combo.clear();
    combo.addItems(Names(appDir));
    // Adding items to an empty combo selects the first by itself. An absent name gives -1 here,
    // which clears that selection.
    combo.setCurrentIndex(combo.findText(selectName, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

} // namespace ReportFormats

// ---------------------------------------------------------------- the grid binding

TResultsGrid::TResultsGrid(TTreeDrawGrid& grid, TResGridStatus& all, int slot, QObject* parent)
    : QObject(parent), grid_(grid), all_(all), slot_(slot) {
    // The grid keeps this function, which points to this object, so the object must exist for as
    // long as the grid can paint.
    grid_.OnDrawCell = [this](QPainter& p, int col, int row, int, int, const QRect& rect, FixSelGridDrawState,
                              const QColor&, TZQRTreeNode* node) { drawCell(p, col, row, rect, node); };
    connect(&grid_, &TFixSelCustomGrid::ColWidthsChanged, this, [this] {
        if (applying_)
            return;
        if (auto* s = status())
            TResultsColumnStatus::ColWidthsChanged(grid_, *s);
    });
    connect(&grid_, &TFixSelCustomGrid::ColumnMoved, this, [this](int from, int to) {
        if (applying_) // putting back the stored order: the status already says it
            return;
        if (auto* s = status())
            TResultsColumnStatus::ColumnMoved(grid_, *s, from, to);
    });
}

// Null until the slot's list has an entry for each attribute. The pointer leads into the caller's
// list, so fetch it again rather than keep it across changes to that list.
QList<TGridStatus>* TResultsGrid::status() {
    if (slot_ < 0 || slot_ >= all_.size() || all_[slot_].size() < kResultAttributes)
        return nullptr;
    return &all_[slot_];
}

void TResultsGrid::StatusChanged() {
    auto* s = status();
    if (!s)
        return;
    // Apply moves and resizes columns, which would come back through the handlers as if the user
    // had done it. Recording those moves would alter the stored positions while RestoreOrder is
    // still reading them.
    applying_ = true;
    TResultsColumnStatus::Apply(grid_, *s);
    applying_ = false;
    grid_.viewport()->update();
}

// Only the flag changes; the stored width is kept, so showing the column again brings back its
// former size.
void TResultsGrid::SetColumnVisible(int attribute, bool visible) {
    auto* s = status();
    if (!s || attribute < 0 || attribute >= s->size())
        return;
    (*s)[attribute].Visible = visible;
    StatusChanged();
}

void TResultsGrid::SetUpGrid(TTreeDrawGrid& g) {
    g.SetMarking(false);
    g.SetAttrsCount(kResultAttributes);
    g.SetTreeColumn(0);
    g.SetMarkingColumn(0);
    g.SetShowTreeLines(false);
    g.SetShowTreeSigns(true);
    g.SetTreeLevelMargin(3);
    g.SetDefaultColWidth(74);
    g.SetOptions(GridOption::FixedVertLine | GridOption::FixedHorzLine | GridOption::VertLine |
                 GridOption::HorzLine | GridOption::ColSizing | GridOption::ColMoving | GridOption::RowSelect |
                 GridOption::DrawFocusSelected | GridOption::ThumbTracking);
    g.SetFixedCols(1);
    g.SetNewStyle(false);
    // 74 fits the headings of a small dialog font; a column whose heading is
    // wider in the grid's font widens to it (2 pixels of inset, the grid line),
    // and the message column to the marks a run writes into it.
    const QFontMetrics fm(g.FixedFont());
    // Headings are measured in the fixed font, but the message texts are drawn in the cells and so
    // need the grid's own font.
    const QFontMetrics cells(g.font());
    for (int col = 0; col < g.ColCount(); ++col) {
        const int a = g.GetAttributeNumFromColumn(col);
        if (a < 0 || a >= kResultAttributes || g.ColIndexes(col) == g.TreeColumn())
            continue;
        // A heading 80 pixels wide needs 86 and widens the default 74; one of 60 needs 66 and
        // leaves it alone.
        int need = fm.horizontalAdvance(ResultsHeaderCaption(a)) + 6;
        if (a == kMessageAttribute)
            for (const QString& mark : ResultsRunMarks())
                need = std::max(need, cells.horizontalAdvance(mark) + 6);
        if (need > g.ColWidths(col))
            g.SetColWidths(col, need);
    }
}

void TResultsGrid::drawCell(QPainter& p, int col, int row, const QRect& rect, TZQRTreeNode* node) {
    const QString text = ResultsCellText(grid_, node, row, col);
    if (grid_.RowIndexes(row) != 0) {
        const QColor shade = ResultsRowColour(itemOf(node));
        // Filled before the text is drawn, as it would otherwise cover it. The heading row is
        // never shaded.
        if (shade.isValid())
            p.fillRect(rect, shade);
    }
    p.drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs, text);
}

} // namespace tav
