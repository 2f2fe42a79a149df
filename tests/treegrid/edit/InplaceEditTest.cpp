#include <gtest/gtest.h>

#include <QTextEdit>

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
    QStringList log;     // the editor events, in order
};

} // namespace

// Editing keys and mouse: start, accept, cancel, move between cells. Every case
// starts with (2, 3) current, the editor closed, the grid focused.
TEST(InplaceEdit, KeysAndMouseStartAcceptCancelAndMove) {
    const GridOptions always = GridOption::AlwaysShowEditor;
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
             g.type("ab");
             g.key(Qt::Key_Return, {}, "\r");
         },
         false, {2, 3}, "ab", {"set 2,3 'a'", "set 2,3 'ab'", "stop 2,3 'ab' ok"}},
        {"Esc discards", {},
         [](G& g) {
             g.type("ab");
             g.key(Qt::Key_Escape);
         },
         false, {2, 3}, "r3c2", {"set 2,3 'a'", "set 2,3 'ab'", "stop 2,3 'ab' cancel"}},
        {"Esc closes even when the text is refused", {},
         [](G& g) {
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
             g.type("t");
             g.key(Qt::Key_Tab);
         },
         false, {3, 3}, "t", {"set 2,3 't'", "stop 2,3 't' ok"}},
        {"Up and Down stay in the editor", {},
         [](G& g) {
             g.key(Qt::Key_F2);
             g.key(Qt::Key_Down);
             g.key(Qt::Key_Up);
         },
         true, {2, 3}, "r3c2", {}},
        {"PgUp accepts and moves a page up", {},
         [](G& g) {
             g.key(Qt::Key_F2);
             g.key(Qt::Key_PageUp);
         },
         false, {2, 1}, "r3c2", {"stop 2,3 'r3c2' ok"}},
        {"always shown: open without a key", always, [](G&) {}, true, {2, 3}, "r3c2", {}},
        {"always shown: Tab moves the editor to the next cell", always,
         [](G& g) {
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
             g.clickCell(4, 6);
         },
         true, {2, 3}, "b", {"set 2,3 'b'", "stop 2,3 'b' ok"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G g(c.extra);
        if (!g.focused()) GTEST_SKIP() << "the platform gives no focus";
        g.grid->FocusCell(2, 3, true);
        g.log.clear();
        c.act(g);
        EXPECT_EQ(g.editorOpen(), c.open);
        EXPECT_EQ(g.cur(), c.current);
        if (c.open) {
            EXPECT_EQ(g.editorText(), QString::fromUtf8(c.text));
            EXPECT_EQ(g.grid->InplaceCell(), c.current);
            EXPECT_TRUE(g.ed()->Focused()) << "the open editor has the focus";
            EXPECT_EQ(g.ed()->geometry(), g.grid->CellRect(c.current.x, c.current.y));
        } else {
            EXPECT_EQ(g.model.value({2, 3}), QString::fromUtf8(c.text));
        }
        EXPECT_EQ(g.log, c.log);
    }
}
