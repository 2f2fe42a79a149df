/*
 * Drives a numeric edit field with up and down buttons through real key and focus events, then
 * checks its text, its value and how often it beeped. Text may hold anything until the user leaves
 * the field or presses Enter; at that point it is clamped to the range and rewritten. Stepping,
 * typing and pasting are each limited by the read-only and editor-enabled settings in a different
 * way.
 */
#include "instruments/widgets/FloatSpinEdit.h"
#include "platform/NumText.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace tav;

namespace {

// The decimal separator is one setting shared by the program. It is saved and put back around each
// test, or a test that switches to a comma would change the results of those after it.
struct SpinEdit : testing::Test {
    TFloatSpinEdit edit;
    int beeps = 0;
    QChar savedSeparator;

    void SetUp() override {
        savedSeparator = DecimalSeparator();
        DecimalSeparator() = QLatin1Char('.');
        QObject::connect(&edit, &TFloatSpinEdit::beeped, [this] { ++beeps; });
    }
    void TearDown() override { DecimalSeparator() = savedSeparator; }

    // Sends the event straight to the widget, so leaving works without a shown window or real
    // focus.
    void leave() {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(&edit, &out);
    }
    // sendEvent returns after the widget has handled the key, so text and beeps can be checked on
    // the next line.
    void key(int k, const QString& text = QString(), Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, k, mods, text);
        QCoreApplication::sendEvent(&edit, &press);
    }
    // Characters other than digits go out as Key_unknown, so the filter has to judge them by their
    // text and not by the key code.
    void type(const QString& text) {
        for (QChar c : text)
            key(c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_unknown, QString(c));
    }
};

} // namespace

TEST_F(SpinEdit, ConstructionState) {
    EXPECT_EQ(edit.text(), "0.0");
    EXPECT_EQ(edit.MinValue(), 0);
    EXPECT_EQ(edit.MaxValue(), 0);
    EXPECT_EQ(edit.Increment(), 1.0);
    EXPECT_TRUE(edit.EditorEnabled());
    EXPECT_EQ(edit.Button()->size(), QSize(15, qMax(1, edit.height() - 4)));
    EXPECT_GE(edit.minimumHeight(), edit.fontMetrics().height() + 6);
    // min = max = 0: no clamping at all
    edit.UpClick();
    EXPECT_EQ(edit.text(), "1");
    edit.setValue(-1234.5);
    EXPECT_EQ(edit.text(), "-1234.5");
}

// Value() reports what the text says, even out of range: "12.5" reads 12.5 and becomes "10" on
// leaving. Text that is no number reads as the minimum, hence 1.5 for the empty text with the
// range 1.5 to 10. A range of 0 to 0 switches clamping off.
TEST_F(SpinEdit, LeavingClampsAndRewritesTheText) {
    struct C { double min, max; const char* text; const char* after; double value; };
    const C cases[] = {
        {0, 10, "12.5", "10", 12.5},  {0, 10, "-3", "0", -3},    {0, 10, "2.50", "2.5", 2.5},
        {0, 10, "abc", "0", 0},       {1.5, 10, "", "1.5", 1.5}, {-5, -1, "7", "-1", 7},
        {0, 0, "123456.75", "123456.75", 123456.75},             {0, 10, " 4 ", "4", 4},
        {0, 10, "1,5", "0", 0},       {0, 100, "1e1", "10", 10},
    };
    for (const C& c : cases) {
        edit.setMinValue(c.min);
        edit.setMaxValue(c.max);
        edit.setText(c.text);
        EXPECT_DOUBLE_EQ(edit.Value(), c.value) << c.text; // reading does not clamp
        leave();
        EXPECT_EQ(edit.text(), c.after) << c.text;
    }
}

TEST_F(SpinEdit, SettingsAloneDoNotClamp) {
    edit.setText("50");
    edit.setMaxValue(10);
    edit.setMinValue(1);
    EXPECT_EQ(edit.text(), "50");
    key(Qt::Key_Return, "\r");
    EXPECT_EQ(edit.text(), "10");
    EXPECT_EQ(beeps, 1); // Enter is then refused as a character
}

// From 1.75 the first click reaches 2 and the second would give 2.25, which is held at 2. Stopping
// at the limit does not beep.
TEST_F(SpinEdit, ArrowsAndButtonsStepWithinTheRange) {
    edit.setMinValue(0);
    edit.setMaxValue(2);
    edit.setIncrement(0.25);
    edit.setValue(1.5);
    key(Qt::Key_Up);
    EXPECT_EQ(edit.text(), "1.75");
    edit.Button()->upButton()->click();
    edit.Button()->upButton()->click();
    EXPECT_EQ(edit.text(), "2");
    key(Qt::Key_Down);
    edit.Button()->downButton()->click();
    EXPECT_EQ(edit.text(), "1.5");
    EXPECT_EQ(beeps, 0);
}

// The filter is stricter than the reader: a typed "e" is refused here, although "1e1" set from
// code reads as 10.
TEST_F(SpinEdit, TypedCharactersAreFiltered) {
    edit.clear();
    type("-12.5");
    EXPECT_EQ(edit.text(), "-12.5");
    EXPECT_EQ(beeps, 0);
    for (const char* refused : {"a", ",", " ", "e"}) {
        key(Qt::Key_unknown, refused);
    }
    EXPECT_EQ(edit.text(), "-12.5");
    EXPECT_EQ(beeps, 4);
    key(Qt::Key_Backspace, "\b");
    EXPECT_EQ(edit.text(), "-12.");
    EXPECT_FALSE(edit.IsValidChar(QChar(13)));
    EXPECT_TRUE(edit.IsValidChar(QChar(9)));
    EXPECT_TRUE(edit.IsValidChar(QLatin1Char('+')));
}

// The separator changes after the widget was built, so it has to be looked up at each use. setText
// bypasses the typing filter, which is how "1.5" gets in.
TEST_F(SpinEdit, LocaleDecimalSeparator) {
    DecimalSeparator() = QLatin1Char(',');
    edit.setValue(2.25);
    EXPECT_EQ(edit.text(), "2,25");
    edit.clear();
    type("1,5");
    EXPECT_EQ(edit.text(), "1,5");
    EXPECT_DOUBLE_EQ(edit.Value(), 1.5);
    key(Qt::Key_Period, ".");
    EXPECT_EQ(beeps, 1);
    edit.setText("1.5"); // a point is not a number here
    EXPECT_EQ(edit.Value(), 0);
    EXPECT_TRUE(edit.IsValidChar(QLatin1Char(',')));
    EXPECT_FALSE(edit.IsValidChar(QLatin1Char('.')));
}

TEST_F(SpinEdit, DisabledEditorStillSteps) {
    edit.setEditorEnabled(false);
    edit.setText("3");
    edit.setCursorPosition(1);
    type("4");
    key(Qt::Key_Backspace, "\b");
    key(Qt::Key_Delete);
    EXPECT_EQ(edit.text(), "3");
    // The typed digit and Backspace beep; Delete is swallowed in silence.
    EXPECT_EQ(beeps, 2);
    key(Qt::Key_Up);
    EXPECT_EQ(edit.text(), "4");
    edit.Button()->downButton()->click();
    EXPECT_EQ(edit.text(), "3");
    EXPECT_TRUE(edit.IsValidChar(QChar(3))); // other control characters pass
}

// Read-only blocks stepping with a beep each time, but Enter still clamps 9 to 5 before its own
// character is refused, which makes the third beep.
TEST_F(SpinEdit, ReadOnlyBeepsOnStepsButEnterRewrites) {
    edit.setMinValue(0);
    edit.setMaxValue(5);
    edit.setText("9");
    edit.setReadOnly(true);
    edit.UpClick();
    key(Qt::Key_Down);
    EXPECT_EQ(edit.text(), "9");
    EXPECT_EQ(beeps, 2);
    key(Qt::Key_Enter, "\r");
    EXPECT_EQ(edit.text(), "5");
    EXPECT_EQ(beeps, 3);
}

// The cursor is set behind the "3", so an accepted paste gives "37". Either setting alone is
// enough to be tested: the first row has the editor disabled, the second is read-only.
TEST_F(SpinEdit, PasteOnlyWhileTheTextMayChange) {
    QApplication::clipboard()->setText("7");
    struct C { bool editor; bool readOnly; const char* after; };
    for (C c : {C{false, false, "3"}, C{true, true, "3"}, C{true, false, "37"}}) {
        edit.setReadOnly(c.readOnly);
        edit.setEditorEnabled(c.editor);
        edit.setText("3");
        edit.setCursorPosition(1);
        key(Qt::Key_V, "\x16", Qt::ControlModifier);
        EXPECT_EQ(edit.text(), c.after) << c.editor << c.readOnly;
    }
}
