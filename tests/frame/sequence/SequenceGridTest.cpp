/*
 * Drives the sequence grid and its dialogs with made-up mouse and key events, then checks the
 * stored cells, the lists, the clipboard and the painted pixels. The grid, its own editor reached
 * through e() and the table behind g() all work on the fixture's one sequence, so a test can act
 * on one and check another. Rows count from 1 in the table and from 0 in the model, while columns
 * agree. Cells written with put() bypass the grid, so Refresh() has to follow before the grid is
 * used.
 */
#include "SequenceFixture.h"

#include "frame/sequence/InputNumberQuery.h"
#include "frame/sequence/MultiAddDialog.h"
#include "frame/sequence/SequenceTexts.h"
#include "frame/zxEdit.h"
#include "frame/sequence/SequenceGrid.h"
#include "records/CheckActionField.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>
#include <QAction>

using namespace tav;

namespace {

// Pictures go beside the test program, in the build folder.
QString shotPath(const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

// The event is handled before the call returns. Qt wants a move to name no button of its own, and
// buttons to hold the state after the event, so a release has to be sent with Qt::NoButton.
void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons = Qt::LeftButton) {
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The row is one-based. The events go to the viewport because visualRect gives viewport
// coordinates; a cell scrolled out of view would give a point outside it.
void click(SequenceGrid& g, int col, int row) {
    const QPoint p = g.visualRect(g.Model().index(row - 1, col)).center();
    mouse(g.viewport(), QEvent::MouseButtonPress, p);
    mouse(g.viewport(), QEvent::MouseButtonRelease, p, Qt::NoButton);
    QApplication::processEvents();
}

// The upper-case character code equals Qt's key code for Latin letters, digits and the point: 'm'
// goes out as Qt::Key_M with the text "m". All keys go to the widget given, so once a first key
// has opened a cell editor, the rest need a second call on CellEditor().
void typeKeys(QWidget* w, const QString& keys) {
    for (QChar c : keys) {
        const int key = c == u'\b' ? int(Qt::Key_Backspace) : int(c.toUpper().unicode());
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &e);
    }
    QApplication::processEvents();
}

// Whether the area holds a pixel close to the colour.
bool hasColour(const QImage& img, const QRect& area, QColor colour) {
    // bottom() and right() are the last pixels inside a QRect, hence the <=. Each channel may
    // differ by up to 39: for the green (0, 128, 0) a pixel of (39, 167, 39) still counts, and
    // (40, 128, 0) does not.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40)
                return true;
        }
    return false;
}

// Adds a visible grid to the fixture. Tests that need another EditorForm replace the grid, so e()
// must be asked afresh instead of being kept across a rebuild.
struct SequenceGridTest : SequenceFixture {
    std::unique_ptr<SequenceGrid> grid;
    void SetUp() override {
        SequenceFixture::SetUp();
        grid = std::make_unique<SequenceGrid>(ctx);
        grid->resize(900, 300);
        grid->show();
        // Lets the show and layout events run, so that cell rectangles are settled before a test
        // asks for them.
        QApplication::processEvents();
    }
    void TearDown() override {
        // The grid goes before the base restores the application folder and separator, so its
        // destruction still runs under the test's settings.
        grid.reset();
        SequenceFixture::TearDown();
    }
    SequenceEditor& e() { return grid->Editor(); }
    // Fills rows 1 to 10, which leaves row 11 as the first empty one for the test that starts a
    // new row. The type in column 3 decides what the later columns mean: column 5 is an ID for a
    // Sample and an action for a QC.
    void fillEachType() {
        put(1, {"1", "1", "Cal", "0.00", "New Cal"});
        put(2, {"2", "1", "Cal", "1"});
        put(3, {"11", "2", "Sample", "Soil", "A123", "1.00", "50", "50"});
        put(4, {"12", "1", "Sample", "Soil", "A124", "0.5", "50", "1000", "5", "50"});
        put(5, {"13", "1", "Blank Sub", "Blank", ""});
        put(6, {"3", "1", "Reslope", "1", "Abort", "0.9", "1.1"});
        put(7, {"4", "1", "QC", "QC1", "R1 + Repeat from: 3x2", "0.9", "1.1"});
        put(8, {"5", "1", "QC + IBSUB", "QC2", "Ignore", "1.8", "2.2"});
        put(9, {"11,12", "1", "RPD", "DUP", "Abort", "0", "20"});
        put(10, {"14,15", "1", "PR", "2.5", "Abort", "85", "115"});
        grid->Refresh();
    }
};

} // namespace

// Done, running and selected rows carry their markers in the line-number column.
TEST_F(SequenceGridTest, EachRowTypeWithRunMarkers) {
    fillEachType();
    // Rows 1 and 2 are done, 3 is running and 5 is selected, so rows 4 and 6 serve as the unmarked
    // ones.
    executed = 2;
    rowNumber = 3;
    running = true;
    e().SelectedRow = 5;
    grid->Refresh();
    const QImage img = grid->grab().toImage();
    ASSERT_TRUE(img.save(shotPath("sequence_grid_row_types.png")));
    // The picture covers the whole grid with its header, while visualRect counts from the
    // viewport, so the cell areas are moved down by the header's height.
    const int y0 = grid->viewport()->mapTo(grid.get(), QPoint(0, 0)).y();
    // A strip ten pixels wide, counted from the cell's left edge: the run markers are looked for
    // at 15 to 24 and the selection marker at 25 to 34.
    auto markerArea = [&](int row, int left) {
        const QRect r = grid->visualRect(grid->Model().index(row - 1, 0)).translated(0, y0);
        return QRect(r.left() + left, r.top(), 10, r.height());
    };
    const QColor green(0, 128, 0), blue(0, 0, 220), red(220, 0, 0);
    // Comparing with the condition checks absence too: row 3 must have blue, and also no green and
    // no red.
    for (int row = 1; row <= 6; ++row) {
        EXPECT_EQ(hasColour(img, markerArea(row, 15), green), row <= 2) << row;
        EXPECT_EQ(hasColour(img, markerArea(row, 15), blue), row == 3) << row;
        EXPECT_EQ(hasColour(img, markerArea(row, 25), red), row == 5) << row;
    }
    // Not running: no running marker.
    running = false;
    grid->Refresh();
    EXPECT_FALSE(hasColour(grid->grab().toImage(), markerArea(3, 15), blue));
    EXPECT_EQ(grid->horizontalHeader()->model()->headerData(5, Qt::Horizontal).toString(), "ID / Action");
    // section() counts from 0, so 8 picks the ninth width.
    EXPECT_EQ(grid->StoredColumnWidths().section(u',', 8, 8), "102"); // the layout's width, whatever the font needs
}

// The three lists laid over the cells, shown open for the pictures.
TEST_F(SequenceGridTest, DropDownLists) {
    fillEachType();
    writeCheck("QC1", "QC", "QC1", "4", 0.9f, 1.1f, "Abort");
    writeCheck("QC2", "QC", "QC2", "5", 1.8f, 2.2f, "Ignore");
    names.Add("Soil");
    names.Add("Water");
    struct Case {
        int col, row;
        QComboBox* list;
        QStringList items;
        QString current;
        const char* file;
    };
    // Row 11 is empty, so the type list opens with no current entry. Row 7 is a QC naming QC1, so
    // it gets the checks with "New" ahead of them, and row 3 is a Sample, which gets the stored
    // names.
    const Case cases[] = {
        {3, 11, grid->SampleTypesList(), SequenceEditor::SampleTypes(), "", "sequence_list_types.png"},
        {4, 7, grid->QCNameList(), {"New", "QC1", "QC2"}, "QC1", "sequence_list_checks.png"},
        {4, 3, grid->SampleNamesList(), {"Soil", "Water"}, "Soil", "sequence_list_names.png"},
    };
    for (const Case& c : cases) {
        click(*grid, c.col, c.row);
        ASSERT_TRUE(c.list->isVisible()) << c.file;
        QStringList items;
        for (int i = 0; i < c.list->count(); ++i)
            items << c.list->itemText(i);
        EXPECT_EQ(items, c.items) << c.file;
        EXPECT_EQ(c.list->currentText(), c.current) << c.file;
        EXPECT_EQ(c.list->geometry().topLeft().x(), grid->visualRect(grid->Model().index(c.row - 1, c.col)).left());
        c.list->showPopup();
        QApplication::processEvents();
        // The grid with the list over its cell, and the open list.
        QImage shot = grid->grab().toImage();
        // An open list is a window of its own and is missing from the grid's picture, so it is
        // grabbed apart and painted just below the closed list.
        const QImage popup = c.list->view()->window()->grab().toImage();
        const QPoint at = c.list->mapTo(grid.get(), QPoint(0, c.list->height()));
        QPainter p(&shot);
        p.drawImage(at, popup);
        p.end();
        ASSERT_TRUE(shot.save(shotPath(c.file)));
        c.list->hidePopup();
        // Opening one list must have hidden the one left from the case before.
        for (QComboBox* other : {grid->SampleTypesList(), grid->QCNameList(), grid->SampleNamesList()})
            EXPECT_EQ(other->isVisible(), other == c.list);
    }
    // Choosing a type fills the new row.
    click(*grid, 3, 11);
    // Emits the signal a user's choice would send. Mass and volume come from the slot's defaults,
    // and column 8 is volume divided by mass: 50 / 1.00 = 50.
    grid->SampleTypesList()->activated(1);
    EXPECT_EQ(cells(11).mid(0, 8), (QStringList{"13", "1", "Sample", "", "", "1.00", "50", "50"}));
    EXPECT_FALSE(grid->SampleTypesList()->isVisible());
}

// Typing goes through the key rules; a missing value holds the user at its cell.
TEST_F(SequenceGridTest, TypingAndBeingHeld) {
    put(1, {"1", "1", "Cal", "0.00"});
    put(2, {"11", "1", "Sample", "a", "", "2", "50", "25"});
    grid->Refresh();
    click(*grid, 1, 2);
    // The grid has the first key and opens the cell editor with it; the letter is stored in upper
    // case.
    typeKeys(grid.get(), "m");
    ASSERT_TRUE(grid->CellEditor());
    EXPECT_EQ(g().Cells(1, 2), "M");
    // The 7 takes the place of the M and the x is refused. The 5 that follows would make 75, so
    // the cell is set to the tray's last position and one dialog says so.
    typeKeys(grid->CellEditor(), "7x");
    EXPECT_EQ(g().Cells(1, 2), "7");
    typeKeys(grid->CellEditor(), "5");
    EXPECT_EQ(g().Cells(1, 2), "60"); // above the tray
    EXPECT_EQ(dlg.texts(), QStringList{"AutoSampler 1\r\nThe maximum tray position is: 60"});
    // Emptied so that the later checks for no dialogs cover just the steps from here on.
    dlg.shown.clear();
    // The mass emptied by typing: quiet, and only the mass cell can be chosen.
    click(*grid, 6, 2);
    typeKeys(grid.get(), "9"); // replaces the mass
    ASSERT_TRUE(grid->CellEditor());
    EXPECT_EQ(g().Cells(6, 2), "9");
    typeKeys(grid->CellEditor(), "\b");
    EXPECT_EQ(g().Cells(6, 2), "");
    EXPECT_TRUE(e().Editing);
    EXPECT_TRUE(dlg.texts().isEmpty());
    // With Editing set, a click elsewhere, in another row or in the same one, ends at the cell
    // without a value: model row 1, column 6.
    click(*grid, 1, 1);
    EXPECT_EQ(grid->currentIndex(), grid->Model().index(1, 6));
    click(*grid, 2, 2);
    EXPECT_EQ(grid->currentIndex(), grid->Model().index(1, 6));
    // A new mass ends the hold and recalculates column 8: 50 / 4 = 12.5.
    typeKeys(grid.get(), "4");
    EXPECT_FALSE(e().Editing);
    EXPECT_EQ(g().Cells(8, 2), "12.5");
    ASSERT_TRUE(grid->grab().save(shotPath("sequence_grid_typing.png")));
    EXPECT_TRUE(dlg.texts().isEmpty());
}

// Whole rows selected in the line-number column travel through the clipboard.
TEST_F(SequenceGridTest, CopyAndPasteThroughTheClipboard) {
    put(1, {"1", "1", "Cal", "0.00", "New Cal"});
    put(2, {"11", "2", "Sample", "Soil", "A1", "1", "50", "50"});
    put(3, {"12", "2", "Sample", "Soil", "A2", "1", "50", "50"});
    grid->Refresh();
    const QRect r2 = grid->visualRect(grid->Model().index(1, 0));
    const QRect r3 = grid->visualRect(grid->Model().index(2, 0));
    // A drag down column 0 selects whole rows; the move must report the left button as held to
    // count as a drag.
    mouse(grid->viewport(), QEvent::MouseButtonPress, r2.center());
    mouse(grid->viewport(), QEvent::MouseMove, r3.center(), Qt::LeftButton);
    mouse(grid->viewport(), QEvent::MouseButtonRelease, r3.center(), Qt::NoButton);
    EXPECT_EQ(grid->SelectionTop(), 2);
    EXPECT_EQ(grid->SelectionBottom(), 3);
    ASSERT_TRUE(grid->grab().save(shotPath("sequence_grid_rows_selected.png")));
    grid->CopyRow();
    // Columns 1 to 10 are copied, each followed by a tab, with CR LF closing the row. The line
    // number in column 0 is left out.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "11\t2\tSample\tSoil\tA1\t1\t50\t50\t\t\t\r\n12\t2\tSample\tSoil\tA2\t1\t50\t50\t\t\t\r\n");
    EXPECT_TRUE(grid->PasteAvailable());
    // Pasting puts the rows above the selected one, so the old rows 1 to 3 move to 3 to 5.
    grid->SelectRows(1, 1);
    grid->PasteRow();
    EXPECT_EQ(column(5, 1, 5), (QStringList{"A1", "A2", "New Cal", "A1", "A2"}));
    // Text that is not made of sequence rows must switch pasting off, although the clipboard is
    // not empty.
    QGuiApplication::clipboard()->setText("no rows here");
    EXPECT_FALSE(grid->ClipboardHasEditorRows());
    EXPECT_FALSE(grid->PasteAvailable());
}

TEST_F(SequenceGridTest, MultiAddDialog) {
    writeCheck("QC1", "QC", "QC1", "4", 0.9f, 1.1f, "Abort");
    writeCheck("QC2", "QC", "QC2", "5", 1.8f, 2.2f, "Ignore");
    names.Add("Soil");
    TfrmMultiAdd dlgForm(e());
    EXPECT_EQ(dlgForm.windowTitle(), "Add multiple samples to Sequence 1");
    EXPECT_EQ(dlgForm.cbxCheck->currentText(), "QC2"); // the second entry
    EXPECT_EQ(dlgForm.cbxName->currentText(), "Soil");
    EXPECT_EQ(dlgForm.ebxMass->text(), "1.00");
    // A point over the selected mass replaces it, never standing alone.
    dlgForm.ebxMass->selectAll();
    // The point replaces the selected "1.00" and gets a zero in front, the 5 is added, and the x
    // and the second point are refused.
    typeKeys(dlgForm.ebxMass, ".5x.");
    EXPECT_EQ(dlgForm.ebxMass->text(), "0.5");
    dlgForm.ebxMass->setText("1.00");
    // Four samples with a check after every two give S S QC S S QC. The check wanted after the
    // last sample falls on the second interval's check, and the two give one row, so row 7 stays
    // empty.
    dlgForm.spTotalSamp->setValue(4);
    dlgForm.speStartPos->setValue(20);
    dlgForm.cbxAddCheck->setChecked(true);
    dlgForm.speEverySample->setValue(2);
    dlgForm.ckbAutoCheckLSamp->setChecked(true);
    dlgForm.ebxID->clear();
    // Letters are turned to upper case and the hyphen is refused. The number at the end then
    // counts on per sample, from AB10 to AB13, and the check row between them uses none up.
    typeKeys(dlgForm.ebxID, "ab1-0");
    EXPECT_EQ(dlgForm.ebxID->text(), "AB10");
    dlgForm.show();
    QApplication::processEvents();
    ASSERT_TRUE(dlgForm.grab().save(shotPath("sequence_multi_add.png")));
    // Called directly, so the test needs no modal loop; result() tells that the dialog accepted.
    dlgForm.btnOkClick();
    EXPECT_EQ(dlgForm.result(), QDialog::Accepted);
    EXPECT_EQ(column(3, 1, 7), (QStringList{"Sample", "Sample", "QC", "Sample", "Sample", "QC", ""}));
    EXPECT_EQ(column(5, 1, 5), (QStringList{"AB10", "AB11", "Ignore", "AB12", "AB13"}));
    EXPECT_EQ(column(1, 1, 2), (QStringList{"20", "21"}));
}

TEST_F(SequenceGridTest, NumberInputDialogAndMenu) {
    TInputNumberDlg d("Renumber Positions", "Starting from current row renumber all Autosampler positions", "", 60,
                      "Starting from position");
    // The key that would pass the limit is refused here and the 6 stays, where a grid cell is set
    // to the limit with a dialog.
    typeKeys(d.Edit(), "61");
    EXPECT_EQ(d.Edit()->text(), "6"); // 61 is above the tray
    d.show();
    QApplication::processEvents();
    ASSERT_TRUE(d.grab().save(shotPath("sequence_renumber_input.png")));

    put(1, {"1", "1", "Cal", "0.00"});
    grid->Refresh();
    click(*grid, 2, 1);
    QMenu* menu = grid->EditorMenu();
    // Sent by hand so that the actions are brought up to date without opening the menu.
    emit menu->aboutToShow();
    QStringList enabled;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            enabled << QStringLiteral("%1:%2").arg(a->text()).arg(a->isEnabled());
    EXPECT_EQ(enabled, (QStringList{"Insert Row:1", "Cut Row:1", "Copy Row:1", "Paste Row:0", "Renumber Positions:1",
                                    "New:1", "Load:1", "Save:1", "Print:1"}));
    // Row 1 is still the current row and is now being run, so renumbering from it must be off.
    // actions() counts separators too, so one added further up would shift index 4.
    rowNumber = 1;
    emit menu->aboutToShow();
    EXPECT_FALSE(menu->actions()[4]->isEnabled());
}

// A library of one check preselects it; without a library nothing is chosen.
TEST_F(SequenceGridTest, MultiAddCheckListPreselection) {
    {
        // Built before writeCheck creates the library, and gone before the second dialog is made.
        TfrmMultiAdd none(e());
        EXPECT_EQ(none.cbxCheck->count(), 0);
        EXPECT_EQ(none.Options().Check, "");
    }
    writeCheck("ONLY", "Reslope", "2.5", "8", 2, 3, "Abort");
    TfrmMultiAdd one(e());
    // MultiAddDialog expects the second entry of two; with one entry that falls back to the first.
    EXPECT_EQ(one.cbxCheck->currentText(), "ONLY");
    one.ckbAutoCheckLSamp->setChecked(true);
    one.spTotalSamp->setValue(1);
    one.btnOkClick();
    EXPECT_EQ(column(3, 1, 2), (QStringList{"Sample", "Reslope"}));
    // The sample takes the dialog's untouched start position, 5, and the check takes the sampler
    // position from its file, 8.
    EXPECT_EQ(column(1, 1, 2), (QStringList{"5", "8"}));
}

TEST_F(SequenceGridTest, HeadingsFollowTheLanguage) {
    // The text table is shared by the whole program, so both texts are read into locals and
    // English is restored before the checks. The same grid then has to give the English heading
    // again, which shows that headings are looked up when asked for.
    TextTable& t = TextTable::instance();
    t.setText(2, "strctPos", "Pos-DE");
    t.setText(2, "strcSeqPasteOnRunRows", "Nicht hier.");
    t.setActiveLanguage(2);
    const QString heading = grid->model()->headerData(1, Qt::Horizontal).toString();
    const QString own = SeqTr(SeqText::PasteOnRunRows);
    t.setActiveLanguage(TextTable::English);
    t.clearTranslations();
    EXPECT_EQ(heading, "Pos-DE");
    EXPECT_EQ(own, "Nicht hier.");
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "Pos");
    EXPECT_EQ(SeqTr(SeqText::PasteOnRunRows), "Rows cannot be pasted at or above the row being run.");
}

// Every heading fits its column in the grid's font (the header would cut it
// otherwise); stored widths keep the layout's units: the layout's own widths
// come back as they went in, and a narrower stored column is widened alike.
TEST_F(SequenceGridTest, HeadingsFitAndStoredWidthsKeepTheirUnits) {
    QHeaderView* h = grid->horizontalHeader();
    // Asks the style how much of the section is left for text once its margins are taken off. A
    // heading is cut when eliding it to that width changes it.
    auto cut = [&](int c) {
        QStyleOptionHeader opt;
        opt.initFrom(h);
        opt.rect = QRect(0, 0, grid->columnWidth(c), h->height());
        opt.text = grid->model()->headerData(c, Qt::Horizontal).toString();
        const int room = h->style()->subElementRect(QStyle::SE_HeaderLabel, &opt, h).width();
        return h->fontMetrics().elidedText(opt.text, Qt::ElideRight, room) != opt.text;
    };
    grid->resize(1100, 200);
    for (int c = 0; c < kSequenceCols; ++c)
        EXPECT_FALSE(cut(c)) << grid->model()->headerData(c, Qt::Horizontal).toString().toStdString();
    const QString layout = "40,63,75,98,98,84,93,90,102,36,36";
    EXPECT_EQ(grid->StoredColumnWidths(), layout);
    ASSERT_TRUE(grid->grab().save(shotPath("sequence_grid_headings.png")));
    // Stored by an earlier version in these units: shown widened, stored back unchanged.
    grid->SetStoredColumnWidths("30,55,44,98,98,84,93,90,102,36,20");
    // Column 2 fits its heading at 44 and is shown as stored, while 20 is too narrow for column 10
    // and is widened on screen. The stored string must still say 20, or each save and load would
    // change the widths.
    EXPECT_EQ(grid->columnWidth(2), 44);
    EXPECT_GT(grid->columnWidth(10), 20);
    EXPECT_EQ(grid->StoredColumnWidths(), "30,55,44,98,98,84,93,90,102,36,20");
    grid->SetStoredColumnWidths(layout);
    for (int c = 0; c < kSequenceCols; ++c)
        EXPECT_FALSE(cut(c)) << c;
    // A user's widening is kept as it is.
    grid->setColumnWidth(10, grid->columnWidth(10) + 30);
    const QString wider = grid->StoredColumnWidths();
    // Loading the layout in between makes sure that the widths come from the string and are not
    // just left over from the user's change.
    grid->SetStoredColumnWidths(layout);
    grid->SetStoredColumnWidths(wider);
    EXPECT_EQ(grid->StoredColumnWidths(), wider);
}

// The longest action the check dialog writes shows whole at the grid's own
// widths, in both programs' grids (the editor draws its current cell in bold),
// and the stored widths stay in the layout's units.
TEST_F(SequenceGridTest, LongestActionShowsWholeAtTheDefaultWidth) {
    const QString action = LongestCheckAction();
    for (const bool editorForm : {false, true}) {
        SCOPED_TRACE(editorForm ? "editor" : "acquisition");
        // The flag is changed while no grid of the test's own exists, and a new grid is then built
        // for it.
        grid.reset();
        ctx.EditorForm = editorForm;
        grid = std::make_unique<SequenceGrid>(ctx);
        grid->resize(1100, 200);
        put(1, {"4", "1", "QC", "QC1", action, "0.9", "1.1"});
        put(2, {"5", "1", "QC2", "QC1", "R2 + Repeat from: 3x2", "0.9", "1.1"});
        grid->show();
        grid->Refresh();
        // Makes the action the current cell, the one the editor form draws in bold and so needs
        // the most room for.
        grid->SelectEditorCell(5, 1);
        QApplication::processEvents();
        const QModelIndex cell = grid->Model().index(0, 5);
        ASSERT_EQ(cell.data().toString(), action);
        // Elided as the item view does it: the text rect of the cell, less the
        // style's text margins on either side.
        QStyleOptionViewItem o;
        o.initFrom(grid->viewport());
        o.rect = grid->visualRect(cell);
        o.font = grid->font();
        o.font.setBold(editorForm);
        o.fontMetrics = QFontMetrics(o.font);
        // The style sets aside a text rectangle just for items marked as having text.
        o.features = QStyleOptionViewItem::HasDisplay;
        o.text = action;
        const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid.get()) + 1;
        const int room = grid->style()->subElementRect(QStyle::SE_ItemViewItemText, &o, grid.get()).width() - 2 * margin;
        EXPECT_EQ(o.fontMetrics.elidedText(action, Qt::ElideRight, room), action)
            << grid->columnWidth(5) << " " << room;
        // Column 5 stays 84 in the stored string, however wide the action needs it on screen. The
        // two forms differ in column 8, which is 112 in the editor.
        EXPECT_EQ(grid->StoredColumnWidths(), editorForm ? "40,63,75,98,98,84,93,90,112,36,36"
                                                         : "40,63,75,98,98,84,93,90,102,36,36");
        ASSERT_TRUE(grid->grab().save(
            shotPath(editorForm ? "sequence_grid_long_action_editor.png" : "sequence_grid_long_action.png")));
    }
}

// Insert, Cut, Copy and Paste act only while the grid itself has the focus.
TEST_F(SequenceGridTest, RowActionsNeedTheGridFocused) {
    QWidget host;
    auto* other = new QLineEdit(&host);
    // A second grid on the same context, so it shares the table with the fixture's grid. The host
    // owns both children and deletes them.
    auto* g2 = new SequenceGrid(ctx, &host);
    auto* lay = new QVBoxLayout(&host);
    lay->addWidget(other);
    lay->addWidget(g2);
    host.resize(900, 300);
    host.show();
    QApplication::processEvents();
    put(1, {"1", "1", "Cal", "0.00", "New Cal"});
    put(2, {"2", "1", "Cal", "1"});
    g2->Refresh();
    g2->SelectRows(1, 1);
    other->setFocus();
    QApplication::processEvents();
    QGuiApplication::clipboard()->setText("before");
    g2->CopyRow();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    g2->CutRow();
    g2->InsertRow();
    g2->SelectRows(1, 1);
    other->setFocus();
    // Real rows on the clipboard leave the missing focus as the one reason for PasteRow to do
    // nothing. The focus is set again first, in case selecting rows moved it.
    QGuiApplication::clipboard()->setText(e().CopyRows(2, 2));
    g2->PasteRow();
    // The untouched column covers all three actions: a cut would bring "1" to the top, an insert
    // an empty cell and a paste a second "1".
    EXPECT_EQ(column(4, 1, 3), (QStringList{"0.00", "1", ""}));
    EXPECT_FALSE(g2->PasteAvailable());
    g2->setFocus();
    g2->CopyRow();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("1\t1\tCal\t0.00\tNew Cal\t"));
    EXPECT_TRUE(g2->PasteAvailable());
}

// A key typed over a selected number replaces it, and no key leaves a lone
// separator in a number cell: in the acquisition grid and in the editor's.
TEST_F(SequenceGridTest, KeysOverASelectedNumberReplaceItNeverLeavingALonePoint) {
    for (bool editorForm : {false, true}) {
        SCOPED_TRACE(editorForm ? "editor" : "acquisition");
        grid.reset();
        ctx.EditorForm = editorForm;
        grid = std::make_unique<SequenceGrid>(ctx);
        grid->resize(900, 300);
        grid->show();
        // The table belongs to the fixture and outlives the grid, so the cells of the first pass
        // are removed before the second.
        g().Clear();
        put(1, {"1", "1", "Cal", "1.5"});
        put(2, {"11", "1", "Sample", "a", "", "1.5", "50", "33.33333"});
        grid->Refresh();
        e().Editing = false;

        click(*grid, 4, 1);
        // Opens the editor on the stored value, so that there is a whole number to select and type
        // over.
        grid->edit(grid->currentIndex());
        ASSERT_TRUE(grid->CellEditor());
        grid->CellEditor()->selectAll();
        typeKeys(grid->CellEditor(), ".");
        EXPECT_EQ(grid->CellEditor()->text(), "0.");
        typeKeys(grid->CellEditor(), "2");
        EXPECT_EQ(g().Cells(4, 1), "0.2");
        grid->SelectEditorCell(4, 1);

        click(*grid, 6, 2);
        grid->edit(grid->currentIndex());
        ASSERT_TRUE(grid->CellEditor());
        grid->CellEditor()->selectAll();
        typeKeys(grid->CellEditor(), ".");
        // "0." is kept as typed but is no mass yet, so the hold stays until the 5 makes it 0.5 and
        // column 8 becomes 50 / 0.5 = 100.
        EXPECT_EQ(g().Cells(6, 2), "0.");
        EXPECT_TRUE(e().Editing); // no mass yet
        typeKeys(grid->CellEditor(), "5");
        EXPECT_EQ(g().Cells(6, 2), "0.5");
        EXPECT_EQ(g().Cells(8, 2), "100");
        EXPECT_FALSE(e().Editing);
        // The cursor after the point of ".5": Backspace would leave "5"; at the
        // end it would leave a lone point and empties the cell instead.
        grid->CellEditor()->setText(".5");
        grid->CellEditor()->setCursorPosition(2);
        typeKeys(grid->CellEditor(), "\b");
        EXPECT_EQ(grid->CellEditor()->text(), "");
        EXPECT_TRUE(e().Editing);
        // The slot's default mass follows the last real value typed and is not emptied along with
        // the cell.
        EXPECT_EQ(seq.defaultMass, "0.5");
        grid->SelectEditorCell(6, 2);
    }
}

// Cutting the row that holds the grid sets the user free; the hold of a row
// below moves up with it.
TEST_F(SequenceGridTest, CutTheHeldRow) {
    put(1, {"1", "1", "Cal", "0.00"});
    put(2, {"11", "1", "Sample", "a", "", "", "50"});
    put(3, {"12", "1", "Sample", "b", "", "", "50"});
    grid->Refresh();
    // SetEditText is called without a key event, so the editor is told by hand that the text comes
    // from typing.
    e().KeyPressed = SeqInput::Typing;
    e().SetEditText(6, 3, "");
    ASSERT_TRUE(e().Editing);
    // The cut above moves the held row from 3 to 2, and EditedRow has to follow, or the hold would
    // point at a row that is no longer the one without a mass.
    grid->SelectRows(1, 1);
    grid->CutRow();
    ASSERT_TRUE(e().Editing);
    EXPECT_EQ(e().EditedRow, 2);
    EXPECT_EQ(grid->currentIndex(), grid->Model().index(1, 6)); // the held cell
    grid->SelectRows(2, 2);
    grid->CutRow();
    EXPECT_FALSE(e().Editing);
    // The sample left in row 1 has no mass either, yet clicks go through: the hold comes from
    // Editing and not from an empty cell.
    click(*grid, 4, 1);
    EXPECT_EQ(grid->currentIndex(), grid->Model().index(0, 4));
    click(*grid, 1, 2);
    EXPECT_EQ(grid->currentIndex(), grid->Model().index(1, 1));
}

// The file buttons' hints name the page: the short part is the tip, the long one
// the status line.
TEST(SequenceTexts, FileButtonHints) {
    // There is no fixture here to choose the language, so the test sets it itself.
    TextTable::instance().setActiveLanguage(TextTable::English);
    EXPECT_EQ(FileButtonHint(0, "Sequence"), "New|New Sequence");
    // The ampersand that marks a shortcut letter in a page's caption is dropped from the hint.
    EXPECT_EQ(FileButtonHint(3, "&Results"), "Save As|Save As Results");
    EXPECT_EQ(FileButtonHint(5, "Sequence"), "Print Preview|Print Preview Sequence");
    QAction a(nullptr);
    SetActionHint(&a, FileButtonHint(1, "Results"));
    EXPECT_EQ(a.toolTip(), "Load");
    EXPECT_EQ(a.statusTip(), "Load Results");
}
