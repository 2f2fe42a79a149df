/*
 * Checks the life of the cell editor in the grid: what opens it, what closes it, which text
 * reaches the model and where the current cell goes. Each test builds a grid fixture, makes a cell
 * current, sends keys or mouse events and compares the editor, the model and a log of editor
 * events. Cells are given as column, row, while their initial texts read row first, so cell (2, 3)
 * holds "r3c2". Typing reports each new text at once, but the model changes when a close is
 * accepted by the stop check. Tests that need the keyboard focus skip themselves when the platform
 * gives none.
 */
#include <gtest/gtest.h>

#include <QTextEdit>
#include <QToolButton>

#include "EditGridFixture.h"
#include "platform/GuardedApplication.h"

using namespace tav;
using namespace tav::test;

namespace {

using G = EditGrid<>;

struct Case {
    const char* name;
    GridOptions extra;
    std::function<void(G&)> act;
    bool open;           // editor open afterwards
    GridCoord current;   // current cell afterwards
    const char* text;    // editor text (open) or model text of (2, 3) (closed)
    // A 'set' entry appears for each change of the text and a 'stop' entry for each close check.
    // The closing 'ok' or 'cancel' tells what the close asked for, not the answer: a refused Enter
    // is logged as 'ok' too.
    QStringList log;     // the editor events, in order
};

} // namespace

// Editing keys and mouse: start, accept, cancel, move between cells. Every case
// starts with (2, 3) current, the editor closed, the grid focused.
TEST(InplaceEdit, KeysAndMouseStartAcceptCancelAndMove) {
    const GridOptions always = GridOption::AlwaysShowEditor;
    // For cases that end with a closed editor the text is that of cell (2, 3), even if the current
    // cell has moved. That is why the click on (3, 4) still expects "r3c2".
    const Case cases[] = {
        {"F2 opens with the cell's text", {}, [](G& g) { g.key(Qt::Key_F2); }, true, {2, 3}, "r3c2", {}},
        {"a typed letter opens and replaces the text", {}, [](G& g) { g.type("x"); }, true, {2, 3}, "x",
         {"set 2,3 'x'"}},
        {"Backspace opens and clears", {}, [](G& g) { g.key(Qt::Key_Backspace, {}, "\b"); }, true, {2, 3}, "",
         {"set 2,3 ''"}},
        {"a space does not open", {}, [](G& g) { g.type(" "); }, false, {2, 3}, "r3c2", {}},
        {"a click on the current cell opens", {}, [](G& g) { g.clickCell(2, 3); }, true, {2, 3}, "r3c2", {}},
        {"a click on another cell only moves", {}, [](G& g) { g.clickCell(3, 4); }, false, {3, 4}, "r3c2", {}},
        {"Enter accepts", {},
         [](G& g) {
             // The first letter opens the editor and replaces the cell's text, the second is added
             // to it, hence two 'set' entries, 'a' and 'ab'.
             g.type("ab");
             g.key(Qt::Key_Return, {}, "\r");
         },
         false, {2, 3}, "ab", {"set 2,3 'a'", "set 2,3 'ab'", "stop 2,3 'ab' ok"}},
        {"Esc discards", {},
         [](G& g) {
             // Both 'set' entries are reported before Esc, yet the model keeps "r3c2": reporting a
             // text does not store it.
             g.type("ab");
             g.key(Qt::Key_Escape);
         },
         false, {2, 3}, "r3c2", {"set 2,3 'a'", "set 2,3 'ab'", "stop 2,3 'ab' cancel"}},
        {"Esc closes even when the text is refused", {},
         [](G& g) {
             // The stop check still runs on Esc and refuses, but a cancelling close does not
             // depend on its answer.
             g.answerValid = false;
             g.type("a");
             g.key(Qt::Key_Escape);
         },
         false, {2, 3}, "r3c2", {"set 2,3 'a'", "stop 2,3 'a' cancel"}},
        {"the focus leaving accepts", {},
         [](G& g) {
             g.type("q");
             g.other->setFocus();
         },
         false, {2, 3}, "q", {"set 2,3 'q'", "stop 2,3 'q' ok"}},
        {"Tab accepts and moves; the editor stays closed", {},
         [](G& g) {
             // The current cell moves to (3, 3), while the expected text "t" is looked up in the
             // cell that was left.
             g.type("t");
             g.key(Qt::Key_Tab);
         },
         false, {3, 3}, "t", {"set 2,3 't'", "stop 2,3 't' ok"}},
        {"Up and Down stay in the editor", {},
         [](G& g) {
             // No 'stop' entry is expected: the arrow keys neither close the editor nor ask the
             // check in this mode.
             g.key(Qt::Key_F2);
             g.key(Qt::Key_Down);
             g.key(Qt::Key_Up);
         },
         true, {2, 3}, "r3c2", {}},
        {"PgUp accepts and moves a page up", {},
         [](G& g) {
             // From row 3 a page up ends on row 1, not on the header row. The unchanged text still
             // passes through the stop check.
             g.key(Qt::Key_F2);
             g.key(Qt::Key_PageUp);
         },
         false, {2, 1}, "r3c2", {"stop 2,3 'r3c2' ok"}},
        {"always shown: open without a key", always, [](G&) {}, true, {2, 3}, "r3c2", {}},
        {"always shown: Tab moves the editor to the next cell", always,
         [](G& g) {
             // The check runs for the cell being left, and the editor then shows the text of the
             // new cell, "r3c3".
             g.type("t");
             g.key(Qt::Key_Tab);
         },
         true, {3, 3}, "r3c3", {"set 2,3 't'", "stop 2,3 't' ok"}},
        {"always shown: Right with the whole text selected moves on", always,
         [](G& g) { g.key(Qt::Key_Right); }, true, {3, 3}, "r3c3", {"stop 2,3 'r3c2' ok"}},
        {"always shown: End with the whole text selected goes to the last column", always,
         [](G& g) { g.key(Qt::Key_End); }, true, {5, 3}, "r3c5", {"stop 2,3 'r3c2' ok"}},
        {"always shown: Left and Right inside the text stay", always,
         [](G& g) {
             // After typing nothing is selected and the caret stands behind "ab", so Left and
             // Right move the caret. With the whole text selected the same keys would leave the
             // cell.
             g.type("ab");
             g.key(Qt::Key_Left);
             g.key(Qt::Key_Right);
         },
         true, {2, 3}, "ab", {"set 2,3 'a'", "set 2,3 'ab'"}},
        {"always shown: Ctrl+Left moves on", always, [](G& g) { g.key(Qt::Key_Left, Qt::ControlModifier); }, true,
         {1, 3}, "r3c1", {"stop 2,3 'r3c2' ok"}},
        {"always shown: Esc leaves the editor open", always, [](G& g) { g.key(Qt::Key_Escape); }, true, {2, 3},
         "r3c2", {}},
        {"refused on Enter: the editor keeps its text", {},
         [](G& g) {
             // From here on the check refuses an accepting close, so the editor, its text and the
             // current cell must all stay as they are.
             g.answerValid = false;
             g.type("bad");
             g.key(Qt::Key_Return, {}, "\r");
         },
         true, {2, 3}, "bad", {"set 2,3 'b'", "set 2,3 'ba'", "set 2,3 'bad'", "stop 2,3 'bad' ok"}},
        {"refused on Tab: the current cell stays", {},
         [](G& g) {
             g.answerValid = false;
             g.type("b");
             g.key(Qt::Key_Tab);
         },
         true, {2, 3}, "b", {"set 2,3 'b'", "stop 2,3 'b' ok"}},
        {"refused on a click elsewhere: the current cell stays", {},
         [](G& g) {
             g.answerValid = false;
             g.type("b");
             // The click reaches the grid while the editor is open. The refused check must stop
             // the cell change, not merely the close.
             g.clickCell(4, 6);
         },
         true, {2, 3}, "b", {"set 2,3 'b'", "stop 2,3 'b' ok"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own grid and model, so a text stored by one case cannot show up in
        // the next.
        G g(c.extra);
        // The macro returns from the whole test, so the remaining cases are not run either.
        if (!g.focused()) GTEST_SKIP() << "the platform gives no focus";
        g.grid->FocusCell(2, 3, true);
        // Moving to the start cell can itself log events when the editor is always shown; the
        // expected logs hold just what the action causes.
        g.log.clear();
        c.act(g);
        EXPECT_EQ(g.editorOpen(), c.open);
        EXPECT_EQ(g.cur(), c.current);
        if (c.open) {
            EXPECT_EQ(g.editorText(), QString::fromUtf8(c.text));
            EXPECT_EQ(g.grid->InplaceCell(), c.current);
            EXPECT_TRUE(g.ed()->Focused()) << "the open editor has the focus";
            // The editor has to cover the cell exactly, so a wrong offset after a move fails here.
            EXPECT_EQ(g.ed()->geometry(), g.grid->CellRect(c.current.x, c.current.y));
        } else {
            EXPECT_EQ(g.model.value({2, 3}), QString::fromUtf8(c.text));
        }
        EXPECT_EQ(g.log, c.log);
    }
}

TEST(InplaceEdit, F2LeavesTheTextUnselectedAndANonEditableCellNeverOpens) {
    G g;
    if (!g.focused()) GTEST_SKIP() << "the platform gives no focus";
    g.grid->FocusCell(2, 3, true);
    g.key(Qt::Key_F2);
    ASSERT_TRUE(g.editorOpen());
    EXPECT_EQ(g.ed()->SelLength(), 0);
    // The text "r3c2" has four characters, so position 4 puts the caret behind the last one, ready
    // for appending.
    EXPECT_EQ(g.ed()->SelStart(), 4);
    g.key(Qt::Key_Escape);

    // The answer goes back through the reference. Cell (4, 5) is refused and the others stay
    // editable, so it is the cell that keeps the editor shut, not the grid.
    g.grid->OnGetCellEditable = [](int c, int r, bool& e) { e = !(c == 4 && r == 5); };
    g.grid->FocusCell(4, 5, true);
    g.key(Qt::Key_F2);
    g.type("z");
    g.clickCell(4, 5);
    g.doubleClickCell(4, 5);
    EXPECT_FALSE(g.editorOpen());
    EXPECT_FALSE(g.grid->EditorMode());
}

// A failing OnEditorStop counted as an accepted close: the editor was hidden
// and the typed text lost.
TEST(InplaceEdit, AFailingStopCheckKeepsTheEditorOpenWithItsText) {
    G g;
    if (!g.focused()) GTEST_SKIP() << "the platform gives no focus";
    g.grid->FocusCell(2, 3, true);
    g.type("typed");
    bool fail = true;
    // The fixture's own callback is kept, so that once the failure is switched off the normal
    // check and its logging run again.
    auto keep = g.grid->OnEditorStop;
    g.grid->OnEditorStop = [&](int c, int r, const QString& v, bool ok, bool& valid) {
        if (fail) throw std::runtime_error("the check failed");
        keep(c, r, v, ok, valid);
    };
    // Called directly, the close passes the exception on to its caller. The checks that follow
    // make sure that nothing was closed, unbound or stored on the way out.
    EXPECT_THROW(g.grid->HideEditor(true), std::runtime_error);
    EXPECT_TRUE(g.editorOpen());
    EXPECT_TRUE(g.grid->EditorMode());
    EXPECT_EQ(g.editorText(), QStringLiteral("typed"));
    EXPECT_EQ(g.grid->InplaceCell(), (GridCoord{2, 3}));
    EXPECT_EQ(g.model.value({2, 3}), QStringLiteral("r3c2"));
    // Through a key the failure reaches the program's handler, and the editor stays.
    QStringList shown;
    GuardedApplication::setHandler([&](const CaughtError& e) { shown << e.message; });
    g.key(Qt::Key_Return, {}, "\r");
    // The handler refers to a local list, so it has to be removed before that list goes out of
    // scope.
    GuardedApplication::setHandler(nullptr);
    EXPECT_EQ(shown, QStringList{QStringLiteral("the check failed")});
    EXPECT_TRUE(g.editorOpen());
    EXPECT_EQ(g.editorText(), QStringLiteral("typed"));
    // The check is not left marked as running: the next close asks again.
    fail = false;
    EXPECT_TRUE(g.grid->HideEditor(true));
    EXPECT_FALSE(g.editorOpen());
    EXPECT_EQ(g.model.value({2, 3}), QStringLiteral("typed"));
}

TEST(InplaceEdit, ACloseAskedFromInsideTheCheckFiresNoSecondCheck) {
    G g(GridOption::AlwaysShowEditor);
    if (!g.focused()) GTEST_SKIP() << "the platform gives no focus";
    g.grid->FocusCell(2, 3, true);
    g.type("n");
    int checks = 0;
    // This replaces the fixture's callback, and both calls inside it would normally start a close:
    // the loss of focus by itself and the explicit request. Neither may enter the check again, or
    // the count would pass 1 and the calls could nest without end.
    g.grid->OnEditorStop = [&](int, int, const QString&, bool, bool& valid) {
        ++checks;
        g.other->setFocus(); // as a message box would take it
        g.grid->HideEditor(true);
        valid = true;
    };
    EXPECT_TRUE(g.grid->HideEditor(true));
    EXPECT_EQ(checks, 1);
    // The close holds even though the grid is set to show its editor at all times.
    EXPECT_FALSE(g.editorOpen());
}

TEST(InplaceEdit, TheEditorFollowsScrollsWidthsAndColumnMoves) {
    G g(GridOption::AlwaysShowEditor | GridOption::ColMoving);
    if (!g.focused()) GTEST_SKIP() << "the platform gives no focus";
    g.grid->FocusCell(2, 5, true);
    ASSERT_TRUE(g.editorOpen());
    g.type("moved");
    // With the log emptied, any 'set' or 'stop' entry up to the width change would mean that
    // moving the editor had touched its text or closed it.
    g.log.clear();
    // Scrolling by rows: the editor stays over its cell, hidden while the cell is out of view.
    g.grid->SetTopRow(3);
    EXPECT_EQ(g.ed()->geometry(), g.grid->CellRect(2, 5));
    EXPECT_TRUE(g.ed()->isVisible());
    // Row 5 now lies above the first visible row. The editor is hidden but keeps its cell and its
    // unsaved text, which come back with the scroll to row 1.
    g.grid->SetTopRow(8);
    EXPECT_FALSE(g.ed()->isVisible());
    EXPECT_EQ(g.grid->InplaceCell(), (GridCoord{2, 5})) << "still bound";
    g.grid->SetTopRow(1);
    EXPECT_TRUE(g.ed()->isVisible());
    EXPECT_EQ(g.ed()->geometry(), g.grid->CellRect(2, 5));
    EXPECT_EQ(g.editorText(), QStringLiteral("moved"));
    // A width change.
    g.grid->SetColWidths(2, 110);
    EXPECT_EQ(g.ed()->geometry(), g.grid->CellRect(2, 5));
    // The width comes from the column, so the editor must be resized as well as moved.
    EXPECT_EQ(g.ed()->width(), 110);
    EXPECT_TRUE(g.log.isEmpty()) << g.log.join(", ").toStdString();
    // Dragging the header of column 2 onto column 4: the press takes the text,
    // and the editor opens again on the moved column at its new place.
    const QPoint from = g.grid->CellRect(2, 0).center(), to = g.grid->CellRect(4, 0).center();
    g.mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    g.mouse(QEvent::MouseMove, to, Qt::LeftButton);
    g.mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    // Position 4 now shows the column that was number 2, and the current cell has moved along with
    // it to (4, 5).
    EXPECT_EQ(g.grid->ColIndexes(4), 2);
    EXPECT_EQ(g.cur(), (GridCoord{4, 5}));
    // The text was stored under column 2 because the close happened at the press, before the
    // column moved. The single 'stop' entry checked below confirms that order.
    EXPECT_EQ(g.model.value({2, 5}), QStringLiteral("moved"));
    ASSERT_TRUE(g.editorOpen());
    EXPECT_EQ(g.grid->InplaceCell(), (GridCoord{4, 5}));
    EXPECT_EQ(g.ed()->geometry(), g.grid->CellRect(4, 5));
    EXPECT_EQ(g.log, QStringList{QStringLiteral("stop 2,5 'moved' ok")});
}

TEST(InplaceEdit, MemoOpensThreeRowsHighUpwardsNearTheBottomAndKeepsEnter) {
    G g;
    if (!g.focused()) GTEST_SKIP() << "the platform gives no focus";
    g.typeOf = [](int, int) { return EditButtonType::Memo; };
    // The last row in view: the first visible row plus the number of visible rows, less one.
    const int lastRow = g.grid->TopRow() + g.grid->VisibleRowCount() - 1;
    const struct {
        int row;
        bool upwards;
    } rows[] = {{2, false}, {lastRow, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        g.grid->FocusCell(1, r.row, true);
        g.key(Qt::Key_F2);
        ASSERT_TRUE(g.editorOpen());
        const QRect cell = g.grid->CellRect(1, r.row), box = g.ed()->geometry();
        EXPECT_EQ(box.height(), 3 * cell.height());
        // Near the lower edge the box grows upwards, so its bottom lines up with the cell's;
        // elsewhere the tops line up.
        EXPECT_EQ(r.upwards ? box.bottom() : box.top(), r.upwards ? cell.bottom() : cell.top());
        EXPECT_EQ(box.left(), cell.left());
        // The wanted width is nine cell heights, cut to the space left of the grid's right edge. A
        // cell 20 pixels high asks for 180 and gets less when the cell starts nearer to the edge
        // than that.
        EXPECT_EQ(box.width(), std::min(9 * cell.height(), g.grid->GridClientWidth() - cell.left()));
        // Puts the caret behind the text, so that the new line and the "x" are appended and the
        // expected text is known.
        g.key(Qt::Key_End, Qt::ControlModifier);
        g.key(Qt::Key_Return, {}, "\r");
        g.type("x");
        EXPECT_TRUE(g.editorOpen()) << "Enter makes a new line in a memo";
        EXPECT_EQ(g.editorText(), QStringLiteral("r%1c1\nx").arg(r.row));
        // Closes the editor so that the next row starts from a closed one.
        g.grid->HideEditor(true);
    }
}

namespace {
// Differs from the plain grid in its edit limit alone, which the editor asks for when text is to
// be entered.
struct ReadOnlyGrid : TFixSelCustomGrid {
    int GetEditLimit() const override { return -1; }
};
} // namespace

TEST(InplaceEdit, ALimitOfMinusOneMakesTheCellReadOnlyForTyping) {
    EditGrid<ReadOnlyGrid> g;
    if (!g.focused()) GTEST_SKIP() << "the platform gives no focus";
    g.grid->FocusCell(2, 3, true);
    g.key(Qt::Key_F2);
    ASSERT_TRUE(g.editorOpen());
    // F2 leaves the caret at the end, where Delete would have nothing to remove. Home makes it a
    // real attempt, and End further down does the same for Backspace.
    g.key(Qt::Key_Home);
    g.key(Qt::Key_Delete);
    // Shift+Insert and Ctrl+V are the two paste keys; both have to be refused as well as plain
    // typing.
    g.key(Qt::Key_Insert, Qt::ShiftModifier);
    g.key(Qt::Key_V, Qt::ControlModifier);
    g.key(Qt::Key_End);
    g.key(Qt::Key_Backspace, {}, "\b");
    g.type("x y");
    EXPECT_EQ(g.editorText(), QStringLiteral("r3c2"));
    EXPECT_TRUE(g.log.isEmpty());
}

TEST(InplaceEdit, AClickOpensAfterTheDoubleClickTimeWhenDoubleClicksAreHandled) {
    G g;
    if (!g.focused()) GTEST_SKIP() << "the platform gives no focus";
    int dbl = 0;
    // Having a listener on this signal is what makes the grid handle double clicks. In the table
    // test above nobody listens, and the same click opens the editor at once.
    QObject::connect(g.grid, &TFixSelCustomGrid::DblClicked, [&] { ++dbl; });
    g.grid->FocusCell(2, 3, true);
    QElapsedTimer since;
    // The clock starts before the click, so the measured time can never be shorter than the grid's
    // own wait.
    since.start();
    g.clickCell(2, 3);
    EXPECT_FALSE(g.editorOpen()) << "not at once";
    EXPECT_TRUE(waitUntil([&] { return g.editorOpen(); })) << "a click opens the editor in the end";
    // A coarse timer may fire up to 5% early.
    EXPECT_GE(since.elapsed(), QApplication::doubleClickInterval() * 9 / 10) << "not before the double-click time";
    EXPECT_TRUE(g.grid->HideEditor(true));
    g.doubleClickCell(2, 3);
    // Past the time a click's editor would open (coarse timers fire up to 5% late).
    const int clickTime = QApplication::doubleClickInterval() + 10;
    // An interval of 400 ms gives 410 + 41 + 20 = 471 ms. A shorter wait could pass although a
    // pending click was still going to open the editor.
    ASSERT_TRUE(waitPastTimer(clickTime + clickTime / 10 + 20));
    EXPECT_EQ(dbl, 1);
    EXPECT_FALSE(g.editorOpen()) << "a double click opens no editor";
}

TEST(InplaceEdit, SideButtonsReportTheBoundCell) {
    G g;
    if (!g.focused()) GTEST_SKIP() << "the platform gives no focus";
    QStringList clicks;
    g.grid->OnEditButtonClick = [&](int c, int r) { clicks << QStringLiteral("button %1,%2").arg(c).arg(r); };
    g.grid->OnEditDropButtonClick = [&](int c, int r) { clicks << QStringLiteral("drop %1,%2").arg(c).arg(r); };
    g.grid->OnEditUpClick = [&](int c, int r) { clicks << QStringLiteral("up %1,%2").arg(c).arg(r); };
    g.grid->OnEditDownClick = [&](int c, int r) { clicks << QStringLiteral("down %1,%2").arg(c).arg(r); };
    // The column picks the kind: 1 a button, 2 a drop button, anything else the spin buttons.
    g.typeOf = [](int c, int) {
        return c == 1 ? EditButtonType::Button : c == 2 ? EditButtonType::DropButton : EditButtonType::Spin;
    };
    g.grid->FocusCell(1, 4, true);
    g.key(Qt::Key_F2);
    // This has to stop the test on null, because the button is used right after.
    ASSERT_NE(g.ed()->Button(), nullptr);
    EXPECT_EQ(g.ed()->Button()->width(), kSideButtonWidth);
    g.ed()->Button()->click();
    // Alt+Enter counts as a press of the button, hence the second "button 1,4" in the expected
    // list.
    g.key(Qt::Key_Return, Qt::AltModifier, "\r");
    g.key(Qt::Key_Escape);
    g.grid->FocusCell(2, 4, true);
    g.key(Qt::Key_F2);
    g.key(Qt::Key_Down, Qt::AltModifier);
    g.key(Qt::Key_Escape);
    g.grid->FocusCell(3, 4, true);
    g.key(Qt::Key_F2);
    // In a spin cell the plain arrow keys act as the up and down buttons, unlike in a text cell,
    // where they stay without effect on the grid.
    g.key(Qt::Key_Up);
    g.key(Qt::Key_Down);
    EXPECT_EQ(clicks, (QStringList{"button 1,4", "button 1,4", "drop 2,4", "up 3,4", "down 3,4"}));
    EXPECT_TRUE(g.editorOpen()) << "the spin keys keep the editor open";
}

namespace {
// The filter is asked about single typed characters, so text that is already in the cell may hold
// letters.
struct DigitsGrid : TFixSelCustomGrid {
    bool CanEditAcceptKey(QChar key) const override { return key.isDigit(); }
};
} // namespace

TEST(InplaceEdit, RefusedCharactersAndADoubleClickInTheEditor) {
    EditGrid<DigitsGrid> g;
    if (!g.focused()) GTEST_SKIP() << "the platform gives no focus";
    int dbl = 0;
    QObject::connect(g.grid, &TFixSelCustomGrid::DblClicked, [&] { ++dbl; });
    g.grid->FocusCell(2, 3, true);
    g.key(Qt::Key_F2);
    // The caret stands behind "r3c2", the letter and the dash are dropped, and 1, 2 and 3 are
    // appended.
    g.type("1a2-3");
    EXPECT_EQ(g.editorText(), QStringLiteral("r3c2123")) << "only what the grid accepts is typed";
    // A double click in the editor is the grid's double click.
    QWidget* vp = g.ed()->EditButton()->Edit()->viewport();
    QMouseEvent dc(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(vp->mapToGlobal(QPoint(5, 5))), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &dc);
    EXPECT_EQ(dbl, 1);
}
