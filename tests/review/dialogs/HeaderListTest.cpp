/*
 * Exercises a list box whose lines are split by a delimiter into fields that stand under a row of
 * column headers. The splitter is called directly in one test; the others build the widget, give
 * it sections and lines, and read back geometry, order, selection or painted pixels. Border drags
 * are imitated by resizing a header section or by sending mouse events to the header's viewport.
 * Where painting or layout is measured, the box is shown first, and a QApplication has to exist
 * before a widget is built.
 */
#include "review/dialogs/HeadList.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>

using namespace tav;

// GoogleTest finds PrintTo through the namespace of its argument, so the overload must stand where
// QString is declared. The macros open that namespace if Qt was built with one and expand to
// nothing otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

TEST(HeaderListTest, FieldsPerSection) {
    // The expected list has exactly as many fields as there are sections: short lines are padded
    // with empty strings, long ones are cut, and zero sections give an empty list.
    struct Case { const char* line; char delim; int sections; QStringList fields; };
    const Case cases[] = {
        {"a,b,c", ',', 4, {"a", "b", "c", ""}},
        {"whole line", ',', 3, {"whole line", "", ""}},
        {"a,b,c,d,e", ',', 3, {"a", "b", "c"}},    // more fields than sections: the extra are not drawn
        {"a  b", ' ', 3, {"a", "", "b"}},          // not trimmed: every blank starts a field
        {",x,", ',', 3, {"", "x", ""}},
        {"", ',', 2, {"", ""}},
        {"a,b", ',', 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(THeaderListbox::splitFields(c.line, QLatin1Char(c.delim), c.sections), c.fields) << c.line;
}

// With owner drawing the box paints no text itself but calls OnDrawCell for each cell, row by row
// and from left to right.
TEST(HeaderListTest, OwnerDrawGetsOneCellPerSection) {
    THeaderListbox box;
    EXPECT_EQ(box.DelimChar(), QLatin1Char(' '));
    box.resize(300, 120);
    box.SetDelimChar(QLatin1Char(','));
    box.SetSections({{"File", 100, Qt::AlignLeft}, {"Title", 120, Qt::AlignRight}, {"Type", 60, Qt::AlignHCenter}});
    box.SetItems({"a.mef,Zinc,0", "b.mef,Lead,1"});
    EXPECT_EQ(box.Items().size(), 2);
    EXPECT_EQ(box.Sections()[1].alignment, Qt::AlignRight);
    box.SetLBStyle(THLBStyle::hlbOwnerDraw);
    QList<QRect> cells;
    QList<int> rows;
    box.OnDrawCell = [&](THeaderListbox*, QPainter&, int index, int col, const QRect& r, QStyle::State) {
        rows << index;
        cells << r;
        EXPECT_GE(col, 0);
    };
    box.show();
    box.grab();
    // Two lines with three sections make six calls for one painting. More are allowed, because
    // showing and grabbing may each paint. The check must stop the test, as the indexes below need
    // the entries.
    ASSERT_GE(cells.size(), 6);
    EXPECT_EQ(cells[0].left(), 0);
    EXPECT_EQ(cells[0].width(), 100);
    EXPECT_EQ(cells[1].left(), 100);
    EXPECT_EQ(cells[1].width(), 120);
    // A cell starts at the sum of the widths before it: 100 + 120 = 220.
    EXPECT_EQ(cells[2].left(), 220);
    EXPECT_TRUE(rows.contains(1));
}

TEST(HeaderListTest, StandardDrawingPutsFieldsIntoTheirColumns) {
    THeaderListbox box;
    box.resize(300, 100);
    box.SetDelimChar(QLatin1Char(','));
    box.SetSections({{"A", 100, Qt::AlignLeft}, {"B", 100, Qt::AlignLeft}, {"C", 100, Qt::AlignLeft}});
    box.SetItems({"WWWW,,WWWW"});
    box.show();
    // Only the viewport is grabbed, so x = 0 is the left edge of the first column and y = 0 the
    // top of the first line, with no header in the picture.
    const QImage img = box.listBox()->viewport()->grab().toImage();
    const QColor base = box.listBox()->palette().color(QPalette::Base);
    // One pixel that differs from the background is enough; x1 itself is excluded, so neighbouring
    // columns do not overlap.
    auto inked = [&](int x0, int x1) {
        for (int x = x0; x < x1; ++x)
            for (int y = 0; y < box.ItemHeight(); ++y)
                if (img.pixelColor(x, y) != base)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(0, 100));
    EXPECT_FALSE(inked(100, 200)); // empty middle field
    EXPECT_TRUE(inked(200, 300));
}

TEST(HeaderListTest, TrackingLineFollowsTheDragAndLeavesNoTrace) {
    THeaderListbox box;
    box.resize(300, 120);
    box.SetSections({{"A", 80, Qt::AlignLeft}, {"B", 80, Qt::AlignLeft}});
    box.SetItems({"x y"});
    box.show();
    // Zero stands for "no drag under way".
    EXPECT_EQ(box.LastPoint(), 0);
    box.header()->resizeSection(1, 100); // as a drag does, step by step
    // The tracked point is the right border of the resized section: 80 + 100 = 180, then 80 + 110
    // = 190.
    EXPECT_EQ(box.LastPoint(), 180);
    box.header()->resizeSection(1, 110);
    EXPECT_EQ(box.LastPoint(), 190);
    // The line is a child of the list's viewport, so its x can be compared with the column
    // positions directly.
    QWidget* line = box.listBox()->viewport()->findChild<QWidget*>();
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->x(), 190);

    int ups = 0;
    QObject::connect(&box, &THeaderListbox::mouseUp, [&](Qt::MouseButton, const QPoint& p) {
        ++ups;
        EXPECT_EQ(p.y(), 3); // header coordinates: top of the control
    });
    // The release alone ends the tracking, as the resizing above needed no press. It is sent to
    // the viewport because that is where a QHeaderView receives its mouse events.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(190, 3), QPointF(190, 3), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(box.header()->viewport(), &release);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(box.LastPoint(), 0);
    // The line is hidden, not destroyed, so the pointer fetched during the drag is still usable.
    EXPECT_FALSE(line->isVisible());
}

TEST(HeaderListTest, SelectionPassesThrough) {
    THeaderListbox box;
    box.SetItems({"a", "b", "c"});
    box.SetItemIndex(1);
    EXPECT_EQ(box.ItemIndex(), 1);
    box.SetMultiSelect(true);
    box.SetSelected(0, true);
    box.SetSelected(2, true);
    EXPECT_TRUE(box.Selected(2));
    // Not exactly two: row 1 was made current before multiple selection was switched on and may
    // still count as selected.
    EXPECT_GE(box.SelCount(), 2);
    // An index past the last line answers false instead of failing.
    EXPECT_FALSE(box.Selected(9));
}

namespace {
// Screenshots go under the build folder.
QString shotFile(const char* name) {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/shots");
    // QPixmap::save creates no folders, so the folder has to exist first; mkpath also succeeds
    // when it is already there.
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
}
} // namespace

TEST(HeaderListTest, AtItsCreatedSizeTheHeaderTakesOneCaptionLine) {
    THeaderListbox box;
    EXPECT_EQ(box.size(), QSize(150, 100));
    box.SetDelimChar(QLatin1Char(','));
    box.SetSections({{"File Name", 70, Qt::AlignLeft}, {"Title", 80, Qt::AlignLeft}});
    box.SetItems({"a.mef,Zinc", "b.mef,Lead", "c.mef,Tin"});
    box.show();
    const int line = box.fontMetrics().height();
    EXPECT_GE(box.header()->height(), line);
    // The 8 pixels leave the style room for margins but not for a second caption line.
    EXPECT_LE(box.header()->height(), line + 8);
    EXPECT_EQ(box.listBox()->y(), box.header()->height());
    EXPECT_EQ(box.listBox()->height(), 100 - box.header()->height());
    EXPECT_GE(box.listBox()->viewport()->height(), 3 * box.ItemHeight()) << "three lines fit below the header";
    ASSERT_TRUE(box.grab().save(shotFile("headerlist_created_size")));
}

TEST(HeaderListTest, SortedKeepsTheLinesInOrderWithoutRegardToCase) {
    THeaderListbox box;
    box.SetItems({"b", "C", "a"});
    EXPECT_EQ(box.Items(), (QStringList{"b", "C", "a"}));
    box.SetSorted(true);
    EXPECT_TRUE(box.Sorted());
    // A plain comparison of character codes would put "C" first, since capitals come before small
    // letters.
    EXPECT_EQ(box.Items(), (QStringList{"a", "b", "C"}));
    // The order also holds for lines set after sorting was switched on, not just for those present
    // at that moment.
    box.SetItems({"zinc,1", "Arsenic,2", "lead,3"});
    EXPECT_EQ(box.Items(), (QStringList{"Arsenic,2", "lead,3", "zinc,1"}));
}

TEST(HeaderListTest, SelectionModesFollowMultiAndExtendedSelect) {
    THeaderListbox box;
    EXPECT_FALSE(box.MultiSelect());
    // Extended selection is on from the start but has no effect until MultiSelect is on, hence the
    // single mode below.
    EXPECT_TRUE(box.ExtendedSelect());
    EXPECT_EQ(box.listBox()->selectionMode(), QAbstractItemView::SingleSelection);
    box.SetMultiSelect(true);
    EXPECT_EQ(box.listBox()->selectionMode(), QAbstractItemView::ExtendedSelection);
    box.SetExtendedSelect(false);
    EXPECT_EQ(box.listBox()->selectionMode(), QAbstractItemView::MultiSelection);
    box.SetMultiSelect(false);
    EXPECT_EQ(box.listBox()->selectionMode(), QAbstractItemView::SingleSelection);
}

TEST(HeaderListTest, IntegralHeightShowsWholeLinesOnly) {
    THeaderListbox box;
    box.SetItems({"a", "b", "c", "d", "e", "f", "g", "h"});
    box.SetItemHeight(20);
    box.resize(150, 100);
    box.show();
    const int rest = 100 - box.header()->height();
    EXPECT_EQ(box.listBox()->height(), rest);
    box.SetIntegralHeight(true);
    // Integer division drops the part line: with a rest of 78 pixels and lines of 20, the list
    // becomes 60 high.
    EXPECT_EQ(box.listBox()->height(), rest / 20 * 20);
    box.resize(150, 160);
    EXPECT_EQ(box.listBox()->height() % 20, 0);
    // Less than one line may be lost, so a list that stayed at its earlier, smaller height would
    // fail here.
    EXPECT_GT(box.listBox()->height(), 160 - box.header()->height() - 20);
}

TEST(HeaderListTest, SectionsOfFixedWidthCannotBeDragged) {
    THeaderListbox box;
    box.resize(700, 120);
    box.SetDelimChar(QLatin1Char(','));
    // The fourth value fixes the width; where it is left out, the section can be dragged.
    box.SetSections({{"File Name", 140, Qt::AlignLeft, true},
                     {"Method Title", 300, Qt::AlignLeft, true},
                     {"Date/Time", 110, Qt::AlignLeft, true},
                     {"Full Path Name", 50, Qt::AlignLeft}});
    box.SetItems({"zinc.mef,Zinc in water,01 Mar 2024 10:30,/data/Methods/zinc.mef"});
    const QList<THeaderSection> s = box.Sections();
    ASSERT_EQ(s.size(), 4);
    EXPECT_TRUE(s[0].fixedWidth && s[1].fixedWidth && s[2].fixedWidth);
    EXPECT_FALSE(s[3].fixedWidth);
    EXPECT_EQ(s[1].width, 300);
    EXPECT_EQ(box.header()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(box.header()->sectionResizeMode(3), QHeaderView::Interactive);
    box.show();
    // A drag on the first border leaves the width as it was.
    QHeaderView* h = box.header();
    // One pixel before section 1 begins lies on the grip of section 0's right border.
    const QPoint border(h->sectionViewportPosition(1) - 1, h->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, border, h->viewport()->mapToGlobal(border), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(h->viewport(), &press);
    const QPoint to = border + QPoint(60, 0);
    QMouseEvent move(QEvent::MouseMove, to, h->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(h->viewport(), &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, h->viewport()->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(h->viewport(), &release);
    // A section that could be dragged would now be 200 wide.
    EXPECT_EQ(h->sectionSize(0), 140);
    ASSERT_TRUE(box.grab().save(shotFile("headerlist_method_sections")));
}
