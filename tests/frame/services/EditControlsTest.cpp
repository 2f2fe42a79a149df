/*
 * Tests the number edit and the plain edit control by sending them Qt events or setting their text
 * directly. The number edit keeps the last accepted text: typed or pasted text that does not fit
 * the notation or the limit is undone, and Value() reads the text that remains. A limit of 0 means
 * no limit. The plain edit is checked for the alignment and colours it switches with focus and
 * enabled state.
 */
#include "frame/zxEdit.h"

#include <QKeyEvent>
#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace tav;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Types the characters of keys at the caret; '\b' is Backspace.
void type(QLineEdit& edit, const QString& keys) {
    for (QChar c : keys) {
        // Qt's codes for letter keys are those of the capitals, so the code is raised while the
        // event's text keeps the case typed.
        const int key = c == u'\b' ? int(Qt::Key_Backspace) : int(c.toUpper().unicode());
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, c == u'\b' ? QString() : QString(c));
        QCoreApplication::sendEvent(&edit, &e);
    }
}

} // namespace

TEST(NumberEditTest, KeyRulesAndLimit) {
    struct Case {
        TzxNumberEditKind kind;
        int maxValue;
        const char* start; // text before typing, caret at its end
        const char* keys;
        const char* text;
        int value;
    };
    using K = TzxNumberEditKind;
    // The limit is applied in the notation of the control: 250 is "FA" in hex, so "f9" passes and
    // "fb" stops at "f"; 5 is "101" in binary, so "110" stops at "11". A refused key leaves the
    // earlier keys in place, and the typing goes on from there.
    const Case cases[] = {
        {K::neDec, 0, "", "12a-+ .3", "123", 123},             // letters, signs, blanks, points dropped
        {K::neDec, 0, "123", "\b\b", "1", 1},                 // backspace always passes
        {K::neDec, 0, "5", "\b", "", 0},                      // empty text: 0
        {K::neDec, 250, "25", "1", "25", 25},                 // 251 above the limit
        {K::neDec, 250, "25", "0", "250", 250},
        {K::neDec, 250, "", "025", "025", 25},                // as long as "250" and before it
        {K::neDec, 250, "", "0025", "002", 2},                // "0025" is longer than "250": refused
        {K::neDec, 250, "", "300", "30", 30},
        {K::neHex, 0, "", "ff", "ff", 255},
        {K::neHex, 0, "", "1Ag", "1A", 26},                   // 'g' is no hex digit
        {K::neHex, 250, "", "f9", "f9", 249},                 // lower case under "FA"
        {K::neHex, 250, "", "fb", "f", 15},
        {K::neHex, 0, "", "fffffffff", "fffffff", 0x0FFFFFFF}, // beyond 32 bits: refused
        {K::neBin, 0, "", "10211", "1011", 11},
        {K::neBin, 5, "", "110", "11", 3},
    };
    for (const Case& c : cases) {
        TzxNumberEdit edit;
        edit.SetKind(c.kind);
        edit.SetMaxValue(c.maxValue);
        edit.setText(c.start);
        edit.setCursorPosition(int(edit.text().size()));
        type(edit, QString::fromLatin1(c.keys));
        EXPECT_EQ(edit.text(), c.text) << c.start << " + " << c.keys;
        EXPECT_EQ(edit.Value(), c.value) << c.start << " + " << c.keys;
    }
}

// Typing 9 between the digits of "25" would give "295", above 250. The caret has to stay at 1
// after the refusal, which the backspace then confirms by removing the 2 and not the 5.
TEST(NumberEditTest, RefusedKeyKeepsTheCaretAndFiresChange) {
    TzxNumberEdit edit;
    edit.SetMaxValue(250);
    edit.setText("25");
    edit.setCursorPosition(1);
    int changes = 0;
    edit.OnChange = [&](TzxNumberEdit*) { ++changes; };
    type(edit, "9"); // "295"
    EXPECT_EQ(edit.text(), "25");
    EXPECT_EQ(edit.cursorPosition(), 1);
    EXPECT_FALSE(edit.hasSelectedText());
    EXPECT_GE(changes, 1);
    type(edit, "\b"); // "5"
    EXPECT_EQ(edit.text(), "5");
    EXPECT_EQ(edit.Value(), 5);
}

// Setting a value clamps it instead of refusing it: with a limit of 250, 300 becomes 250 and -4
// becomes 0. Hex values are written in capitals.
TEST(NumberEditTest, ValueSetterAndNotation) {
    struct Case { TzxNumberEditKind kind; int maxValue; int set; const char* text; int value; };
    using K = TzxNumberEditKind;
    const Case cases[] = {
        {K::neDec, 250, 300, "250", 250}, {K::neDec, 250, -4, "0", 0},  {K::neDec, 0, 123456, "123456", 123456},
        {K::neHex, 0, 255, "FF", 255},    {K::neHex, 0, 0, "0", 0},     {K::neBin, 0, 5, "101", 5},
        {K::neBin, 0, 0, "0", 0},
    };
    for (const Case& c : cases) {
        TzxNumberEdit edit;
        edit.SetKind(c.kind);
        edit.SetMaxValue(c.maxValue);
        edit.SetValue(c.set);
        EXPECT_EQ(edit.text(), c.text) << c.set;
        EXPECT_EQ(edit.Value(), c.value) << c.set;
    }
    TzxNumberEdit edit;
    EXPECT_EQ(edit.text(), "0");
    EXPECT_EQ(edit.Kind(), TzxNumberEditKind::neDec);
    edit.SetValue(200);
    edit.SetMaxValue(150); // a lower limit pulls the value down
    EXPECT_EQ(edit.Value(), 150);
    EXPECT_EQ(edit.text(), "150");
    edit.SetKind(TzxNumberEditKind::neHex); // the text is not converted
    EXPECT_EQ(edit.text(), "150");
}

// The steps build on each other, as each refusal returns to the text accepted last. The limit
// rises from 99 to 250 halfway, which is what lets the three characters of "025" in.
TEST(NumberEditTest, PastedTextIsCheckedToo) {
    TzxNumberEdit edit;
    edit.SetMaxValue(99);
    edit.setText("42");
    edit.setText("4x2"); // not a number: back to the text before
    EXPECT_EQ(edit.text(), "42");
    edit.setText("100");
    EXPECT_EQ(edit.text(), "42");
    edit.SetMaxValue(250);
    edit.setText("025");
    EXPECT_EQ(edit.Value(), 25);
    edit.setText("0025"); // longer than "250"
    EXPECT_EQ(edit.text(), "025");
    edit.setText("");
    EXPECT_EQ(edit.Value(), 0);
    edit.setText("7");
    EXPECT_EQ(edit.Value(), 7);
}

// The alignment set by the caller gives way to left while the control has the focus and returns
// afterwards.
TEST(ZxEditTest, AlignmentWhileEditingAndDisabledColour) {
    TzxEdit edit;
    edit.SetAlignment(Qt::AlignRight);
    EXPECT_TRUE(edit.alignment() & Qt::AlignRight);
    // Focus events are sent straight to the control, so the test needs no visible or active
    // window.
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(&edit, &in);
    EXPECT_TRUE(edit.Focused());
    EXPECT_TRUE(edit.alignment() & Qt::AlignLeft);
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(&edit, &out);
    EXPECT_FALSE(edit.Focused());
    EXPECT_TRUE(edit.alignment() & Qt::AlignRight);

    edit.SetColorDisabled(QColor(200, 10, 10));
    edit.setEnabled(false);
    EXPECT_EQ(edit.palette().color(QPalette::Disabled, QPalette::Base), QColor(200, 10, 10));
    EXPECT_EQ(edit.palette().color(QPalette::Disabled, QPalette::Text), QColor(Qt::gray));
}
