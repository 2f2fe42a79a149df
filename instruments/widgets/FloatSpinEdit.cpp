/*
 * A line edit for numbers whose text is the only store of the value: Value parses it on demand,
 * and setValue clamps a number and writes it back. Arrow keys and the button pair both end in
 * UpClick or DownClick, which read, step and rewrite the text. Typed characters are filtered one
 * at a time, while the number as a whole is put in order on Enter, on a step or when focus leaves.
 */
#include "instruments/widgets/FloatSpinEdit.h"

#include "platform/NumText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>

namespace tav {

TSpinButton::TSpinButton(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    // Holding a button repeats its click. Without NoFocus a click could take focus from the edit
    // and set off the rewrite in focusOutEvent.
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(up_, &QToolButton::clicked, this, &TSpinButton::upClick);
    connect(down_, &QToolButton::clicked, this, &TSpinButton::downClick);
    resize(15, 17);
}

void TSpinButton::resizeEvent(QResizeEvent*) {
    // At an odd height the lower button takes the spare pixel: 17 splits into 8 and 9.
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    down_->setGeometry(0, half, width(), height() - half);
}

TFloatSpinEdit::TFloatSpinEdit(QWidget* parent) : QLineEdit(parent), FButton(new TSpinButton(this)) {
    FButton->setFocusProxy(this);
    // UpClick and DownClick are virtual, so an override in a subclass also receives the button
    // clicks.
    connect(FButton, &TSpinButton::upClick, this, &TFloatSpinEdit::UpClick);
    connect(FButton, &TSpinButton::downClick, this, &TFloatSpinEdit::DownClick);
    setText(QStringLiteral("0.0"));
    // keep the text clear of the buttons
    setTextMargins(0, 0, FButton->width() + 2, 0);
    setMinimumHeight(minimumEditHeight());
    placeButton();
}

TFloatSpinEdit::~TFloatSpinEdit() = default;

// Not clamped: with a maximum of 100, a typed 500 reads as 500 until the text is rewritten.
double TFloatSpinEdit::Value() const {
    double v = 0;
    if (!TryStrToFloat(text(), v))
        return FMinValue;
    return v;
}

void TFloatSpinEdit::setValue(double v) { setText(FloatToStr(CheckValue(v))); }

double TFloatSpinEdit::CheckValue(double x) const {
    // The defaults are 0 and 0, so a new edit has no limits until they are set.
    if (FMinValue == FMaxValue)
        return x;
    if (x < FMinValue)
        return FMinValue;
    if (x > FMaxValue)
        return FMaxValue;
    return x;
}

// Judges a character without its place in the text. Control codes pass so that editing keys reach
// QLineEdit, except carriage return; a disabled editor also loses backspace (8).
bool TFloatSpinEdit::IsValidChar(QChar Key) const {
    const ushort c = Key.unicode();
    bool ok = Key == QLatin1Char('+') || Key == QLatin1Char('-') || (c >= '0' && c <= '9') ||
              Key == DecimalSeparator() || (c < 32 && c != 13);
    if (!FEditorEnabled && ok && (c >= 32 || c == 8))
        ok = false;
    return ok;
}

// Steps work even while typing is disabled; only read-only blocks them. From 9.5 with increment 1
// and maximum 10, the result 10.5 is stored as 10.
void TFloatSpinEdit::UpClick() {
    if (isReadOnly())
        beep();
    else
        setValue(Value() + FIncrement);
}

void TFloatSpinEdit::DownClick() {
    if (isReadOnly())
        beep();
    else
        setValue(Value() - FIncrement);
}

void TFloatSpinEdit::beep() {
    QApplication::beep();
    emit beeped();
}

void TFloatSpinEdit::keyPressEvent(QKeyEvent* e) {
    // key-down part: arrows step, Enter clamps and rewrites
    if (e->key() == Qt::Key_Up) {
        UpClick();
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Down) {
        DownClick();
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // QLineEdit does not see this key, so it emits no returnPressed, and accepting the event
        // keeps it from a dialog's default button.
        setValue(Value());
        // then refused as a character, so the edit never takes a line break
        beep();
        e->accept();
        return;
    }
    // Must come before the character filter, which lets Ctrl combinations through. Pasted text is
    // not filtered by character; Value deals with it later.
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut)) {
        if (mayChangeText())
            QLineEdit::keyPressEvent(e);
        else
            e->accept();
        return;
    }
    // Handled ahead of the filter because IsValidChar refuses the delete character, code 127.
    if (e->key() == Qt::Key_Delete) {
        // deleting is typing too: not while the editor is disabled
        if (FEditorEnabled)
            QLineEdit::keyPressEvent(e);
        else
            e->accept();
        return;
    }
    // key-press part: each character must be one a number can hold
    const QString t = e->text();
    // Keys without text, such as cursor movement, and shortcuts such as Ctrl+C go straight to
    // QLineEdit.
    if (!t.isEmpty() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        for (QChar ch : t) {
            if (!IsValidChar(ch)) {
                beep();
                e->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(e);
}

void TFloatSpinEdit::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = createStandardContextMenu();
    // paste and cut reach the edit only while it may be changed
    for (QAction* a : menu->actions()) {
        // Actions are matched by object name because their visible text is translated.
        const QString name = a->objectName();
        if (name == QLatin1String("edit-paste") || name == QLatin1String("edit-cut"))
            a->setEnabled(a->isEnabled() && mayChangeText());
    }
    // popup returns at once, so the menu must outlive this call and frees itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void TFloatSpinEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    // Skipped when a mouse press brings the focus, so the click can place the cursor.
    if (FAutoSelect && !(QApplication::mouseButtons() & Qt::LeftButton))
        selectAll();
}

void TFloatSpinEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // QLineEdit can emit editingFinished from its own handler above, so a slot on that signal may
    // still read the text before clamping.
    setValue(Value());
}

int TFloatSpinEdit::minimumEditHeight() const {
    const int hf = QFontMetrics(font()).height();
    const int hs = QFontMetrics(QApplication::font()).height();
    const int border = 1;
    // Room above the text comes from the smaller of the two fonts: heights 20 and 13 give 20 + 3 +
    // 4 + 2 = 29.
    return hf + qMin(hs, hf) / 4 + 4 * border + 2;
}

void TFloatSpinEdit::placeButton() {
    // inside the edit's frame at the right edge
    const int bw = FButton->width();
    // Leaves 2 pixels at the top, right and bottom; an edit 100 wide puts a 15-wide button at 83.
    // The height stays at least 1 however low the edit is.
    FButton->setGeometry(width() - bw - 2, 2, bw, qMax(1, height() - 4));
}

void TFloatSpinEdit::resizeEvent(QResizeEvent* e) {
    QLineEdit::resizeEvent(e);
    placeButton();
}

void TFloatSpinEdit::changeEvent(QEvent* e) {
    QLineEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        setMinimumHeight(minimumEditHeight());
}

} // namespace tav
