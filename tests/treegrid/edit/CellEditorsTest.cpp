/*
 * Drives the cell editor widgets directly, without a grid, through key events, clipboard pastes
 * and button clicks, and checks the text, signals and state that result. The helpers send events
 * synchronously, so each expectation can follow its input at once. Tests that use the clipboard
 * clear it when done, because it is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTextCursor>
#include <QToolButton>

#include "EditTestUtil.h"
#include "treegrid/grid/CellEditors.h"
#include "treegrid/grid/RtfText.h"

using namespace tav;

namespace {

// Sends the key press only, with no release. Without a text, the event stands for a key or
// shortcut that enters no character.
void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString()) {
    QKeyEvent e(QEvent::KeyPress, k, mods, text);
    QApplication::sendEvent(w, &e);
}

void type(QWidget* w, const QString& s) {
    // Qt's key codes for Latin letters and digits equal the upper-case character code, so 'd' is
    // sent as Qt::Key_D with the text "d". Other characters go with key 0 and are carried by their
    // text alone.
    for (QChar c : s) key(w, c.isLetterOrNumber() ? int(c.toUpper().unicode()) : 0, Qt::NoModifier, QString(c));
}

// Lists the texts in menu order, leaving separators out, so a test can compare the whole menu in
// one go.
QStringList menuItems(QMenu* m, bool enabledOnly) {
    QStringList out;
    for (QAction* a : m->actions())
        if (!a->isSeparator() && (!enabledOnly || a->isEnabled())) out << a->text();
    return out;
}

} // namespace

TEST(CellEditors, PlainTextInAndOutWithItsLimit) {
    TButtonEdit b;
    b.SetText(QStringLiteral("abc"));
    EXPECT_EQ(b.Text(), QStringLiteral("abc"));
    b.SetMaxLength(5);
    b.Edit()->moveCursor(QTextCursor::End);
    // Three characters are there and the limit is 5, so "d" and "e" go in while "f" and "g" are
    // dropped.
    type(b.Edit(), QStringLiteral("defg"));
    EXPECT_EQ(b.Text(), QStringLiteral("abcde")) << "typing stops at the limit";
    // The arguments are start and length: this selects "bc". Replacing it leaves three characters,
    // so two of the four pasted fit.
    b.SetSelection(1, 2);
    QApplication::clipboard()->setText(QStringLiteral("XYZW"));
    b.Edit()->paste();
    QApplication::clipboard()->clear();
    EXPECT_EQ(b.Text(), QStringLiteral("aXYde")) << "a paste is cut to the room left";
    b.SetReadOnly(true);
    type(b.Edit(), QStringLiteral("q"));
    EXPECT_EQ(b.Text(), QStringLiteral("aXYde"));
    b.SetReadOnly(false);
    b.SetEditorEnabled(false);
    type(b.Edit(), QStringLiteral("q"));
    EXPECT_EQ(b.Text(), QStringLiteral("aXYde")) << "a disabled editor takes no typing";
}

TEST(CellEditors, SideButtonsAndTheirKeys) {
    struct Case {
        const char* name;
        EditButtonType type;
        int key;
        Qt::KeyboardModifiers mods;
        const char* fired;
    };
    const Case cases[] = {
        {"ellipsis: Alt+Enter", EditButtonType::Button, Qt::Key_Return, Qt::AltModifier, "button"},
        {"drop-down: Alt+Down", EditButtonType::DropButton, Qt::Key_Down, Qt::AltModifier, "drop"},
        {"spin: Up", EditButtonType::Spin, Qt::Key_Up, Qt::NoModifier, "up"},
        {"spin: Down", EditButtonType::Spin, Qt::Key_Down, Qt::NoModifier, "down"},
        {"plain: Alt+Enter does nothing", EditButtonType::None, Qt::Key_Return, Qt::AltModifier, ""},
    };
    // Each case runs with a new editor, once writable and once read-only. Read-only must silence
    // every key, while the side widget keeps its place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool readOnly : {false, true}) {
            TButtonEdit b;
            b.resize(120, 24);
            b.SetEditButtonType(c.type);
            b.SetReadOnly(readOnly);
            QString fired;
            QObject::connect(&b, &TButtonEdit::ButtonClick, [&] { fired += "button"; });
            QObject::connect(&b, &TButtonEdit::DropButtonClick, [&] { fired += "drop"; });
            QObject::connect(&b, &TButtonEdit::UpClick, [&] { fired += "up"; });
            QObject::connect(&b, &TButtonEdit::DownClick, [&] { fired += "down"; });
            key(b.Edit(), c.key, c.mods);
            EXPECT_EQ(fired, readOnly ? QString() : QString::fromUtf8(c.fired)) << "read-only " << readOnly;
            // A plain editor has no side widget, so the pointer is null and the geometry checks
            // are skipped.
            if (QWidget* side = c.type == EditButtonType::Button ? static_cast<QWidget*>(b.Button())
                                : c.type == EditButtonType::DropButton ? static_cast<QWidget*>(b.DropButton())
                                : c.type == EditButtonType::Spin ? static_cast<QWidget*>(b.SpinButton())
                                                                  : nullptr) {
                EXPECT_EQ(side->geometry(), QRect(120 - kSideButtonWidth, 0, kSideButtonWidth, 24));
                EXPECT_EQ(b.Edit()->width(), 120 - kSideButtonWidth);
            }
        }
    }
    // A click on the ellipsis button.
    TButtonEdit b;
    b.SetEditButtonType(EditButtonType::Button);
    int clicks = 0;
    QObject::connect(&b, &TButtonEdit::ButtonClick, [&] { ++clicks; });
    b.Button()->click();
    b.SetReadOnly(true);
    b.Button()->click();
    // Only the click made while the editor was writable counts.
    EXPECT_EQ(clicks, 1);
}

TEST(CellEditors, SwitchingToTheComboBoxAndBackKeepsTextLimitAndColour) {
    TCellEdit e;
    e.SetEditButtonType(EditButtonType::Button);
    e.SetText(QStringLiteral("Blank"));
    e.SetMaxLength(9);
    e.SetColor(QColor(255, 255, 200));
    e.SetItems({QStringLiteral("Sample"), QStringLiteral("Blank"), QStringLiteral("Cal")});
    e.SetEditButtonType(EditButtonType::ComboBox);
    ASSERT_NE(e.ComboBox(), nullptr);
    // Just one of the two inner editors exists at a time, so the accessors of the other give null
    // after a switch.
    EXPECT_EQ(e.EditButton(), nullptr);
    EXPECT_EQ(e.Button(), nullptr);
    EXPECT_EQ(e.Text(), QStringLiteral("Blank"));
    EXPECT_EQ(e.ComboBox()->lineEdit()->maxLength(), 9);
    EXPECT_EQ(e.Color(), QColor(255, 255, 200));
    EXPECT_EQ(e.ComboBox()->count(), 3);
    // The choice is made in the combo box so that the switch back has to carry a changed text, not
    // the one set at the start.
    e.ComboBox()->setCurrentIndex(2);
    EXPECT_EQ(e.Text(), QStringLiteral("Cal"));
    e.SetEditButtonType(EditButtonType::Button);
    ASSERT_NE(e.EditButton(), nullptr);
    EXPECT_EQ(e.ComboBox(), nullptr);
    EXPECT_EQ(e.Text(), QStringLiteral("Cal"));
    EXPECT_EQ(e.MaxLength(), 9);
    EXPECT_EQ(e.Color(), QColor(255, 255, 200));
    EXPECT_EQ(e.Items().size(), 3);
    // Sorted items.
    e.SetSorted(true);
    // The items were given as Sample, Blank, Cal; sorting changes the order in which they are read
    // back.
    EXPECT_EQ(e.Items(), (QStringList{"Blank", "Cal", "Sample"}));
}

TEST(CellEditors, EnterGoesToTheGridUnlessTheBoxWantsIt) {
    struct Case {
        const char* name;
        EditButtonType type;
        Qt::KeyboardModifiers mods;
        QString parentGot;
        QString text;
    };
    const Case cases[] = {
        {"one line: Enter to the grid", EditButtonType::None, Qt::NoModifier, "\r", "ab"},
        {"one line: Shift+Enter kept by the editor", EditButtonType::None, Qt::ShiftModifier, "", "ab"},
        {"memo: Enter is a new line", EditButtonType::Memo, Qt::NoModifier, "", "a\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCellButtonEdit b;
        b.SetEditButtonType(c.type);
        QString got;
        b.ParentKeyPress = [&](QChar ch) { got += ch; };
        b.SetText(QStringLiteral("ab"));
        // Puts the caret between "a" and "b" with nothing selected, so a new line shows up as
        // "a\nb" and replaces no character.
        b.SetSelection(1, 0);
        key(b.Edit(), Qt::Key_Return, c.mods, QStringLiteral("\r"));
        // The grid's callback gets the "\r" only from a plain Enter in a one-line editor. With
        // Shift it gets nothing, and the text stays as it was too.
        EXPECT_EQ(got, c.parentGot);
        EXPECT_EQ(b.Text(), c.text);
        EXPECT_EQ(b.WantReturns(), c.type == EditButtonType::Memo);
    }
}

TEST(CellEditors, RichTextInOutStylesAndRefusals) {
    TButtonEdit b;
    b.SetEditButtonType(EditButtonType::RTF);
    EXPECT_TRUE(b.WantReturns());
    b.SetText(QStringLiteral("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 one \\b two\\b0\\par three}"));
    // Positions used below: "one" is 0 to 2, the space 3, "two" 4 to 6 and the paragraph break 7.
    // Only "two" starts out bold.
    EXPECT_EQ(b.Edit()->toPlainText(), QStringLiteral("one two\nthree"));
    // Ctrl+B over "ne tw" (partly bold) makes all of it bold, a second Ctrl+B none of it.
    b.SetSelection(1, 5);
    key(b.Edit(), Qt::Key_B, Qt::ControlModifier);
    // The saved RTF is read into a second document, so the checks cover what the editor writes out
    // and not just what it shows.
    QTextDocument check;
    RtfToDocument(b.Text(), check);
    auto boldAt = [&](int pos) {
        QTextCursor c(&check);
        // A cursor reports the format of the character before it, hence the position one further
        // on.
        c.setPosition(pos + 1);
        return c.charFormat().fontWeight() >= QFont::Bold;
    };
    EXPECT_FALSE(boldAt(0));
    // The selection covers 1 to 5; position 6 is bold from the source text, so the run reaches 6.
    for (int i = 1; i <= 6; ++i) EXPECT_TRUE(boldAt(i)) << i;
    b.SetSelection(1, 5);
    key(b.Edit(), Qt::Key_B, Qt::ControlModifier);
    RtfToDocument(b.Text(), check);
    for (int i = 1; i <= 5; ++i) EXPECT_FALSE(boldAt(i)) << i;
    // The second Ctrl+B clears 1 to 5 only, and the "o" of "two" keeps its own bold.
    EXPECT_TRUE(boldAt(6)) << "outside the selection";
    // Italic, underline and strike-out by key.
    b.SetSelection(0, 3);
    key(b.Edit(), Qt::Key_T, Qt::ControlModifier);
    key(b.Edit(), Qt::Key_L, Qt::ControlModifier);
    key(b.Edit(), Qt::Key_S, Qt::ControlModifier);
    const QString rtf = b.Text();
    // The control words must come in this order whichever order the keys were pressed in.
    EXPECT_TRUE(rtf.contains(QLatin1String("\\i\\ul\\strike one")) || rtf.contains(QLatin1String("\\i\\ul\\strike ")))
        << rtf.toStdString();
    // A text the editor cannot keep is refused and the box keeps what it had.
    try {
        b.SetText(QStringLiteral("{\\rtf1 {\\object\\objemb x}}"));
        ADD_FAILURE() << "an embedded object was accepted";
    } catch (const ERtfError& e) {
        EXPECT_TRUE(e.text().contains(QLatin1String("\\object")));
    }
    // The refusal must come before the box is changed, so the former text is still whole.
    EXPECT_EQ(b.Edit()->toPlainText(), QStringLiteral("one two\nthree"));
    // Plain text given to a rich box is taken as text.
    b.SetText(QStringLiteral("just text"));
    EXPECT_EQ(b.Edit()->toPlainText(), QStringLiteral("just text"));
    // Text() of a rich box gives RTF even when plain text was put in.
    EXPECT_TRUE(LooksLikeRtf(b.Text()));
    // Back to plain: the characters stay, the markup goes.
    b.SetEditButtonType(EditButtonType::Memo);
    EXPECT_EQ(b.Text(), QStringLiteral("just text"));
}

TEST(CellEditors, OwnContextMenu) {
    // Paste is enabled by what the clipboard holds, so it has to start empty.
    QApplication::clipboard()->clear();
    TButtonEdit b;
    b.SetText(QStringLiteral("abc"));
    // The caller owns the menu. Its enabled states are those at the time it was built, so it is
    // built again after each change below.
    std::unique_ptr<QMenu> m(b.BuildContextMenu());
    EXPECT_EQ(menuItems(m.get(), false),
              (QStringList{"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "&Delete", "Select &All"}));
    EXPECT_EQ(menuItems(m.get(), true), QStringList{"Select &All"}) << "nothing selected, nothing to paste";
    b.SetSelection(0, 2);
    QApplication::clipboard()->setText(QStringLiteral("x"));
    m.reset(b.BuildContextMenu());
    // Undo and Redo stay disabled, as setting the text by code leaves nothing to undo.
    EXPECT_EQ(menuItems(m.get(), true), (QStringList{"Cu&t", "&Copy", "&Paste", "&Delete", "Select &All"}));
    b.SetReadOnly(true);
    m.reset(b.BuildContextMenu());
    // Read-only leaves just the items that do not change the text.
    EXPECT_EQ(menuItems(m.get(), true), (QStringList{"&Copy", "Select &All"}));
    b.SetReadOnly(false);
    b.SetEditButtonType(EditButtonType::RTF);
    m.reset(b.BuildContextMenu());
    // A rich box adds Paste Special before Delete and the font styles at the end.
    EXPECT_EQ(menuItems(m.get(), false),
              (QStringList{"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Paste Special...", "&Delete", "Select &All",
                           "&Bold", "I&talic", "Under&line", "&Strike", "&Font..."}));
    QApplication::clipboard()->clear();
}
