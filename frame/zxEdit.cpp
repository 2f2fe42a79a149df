/*
 * Implements two line edits. In the plain one, changes of focus, colour, alignment and layout
 * direction end in applyLook, which sets the look again from the stored fields. In the number edit
 * a key press saves text and cursor, the base class makes the edit, and textChanged runs
 * checkText, which takes the number over or puts the saved text back. SetValue writes through
 * setText, so its text meets the same check.
 */
#include "frame/zxEdit.h"

#include <QKeyEvent>
#include <QPalette>
#include <limits>

namespace tav {

TzxEdit::TzxEdit(QWidget* parent) : QLineEdit(parent) {
    FColorDisabled = palette().color(QPalette::Active, QPalette::Base);
    applyLook();
}

void TzxEdit::SetAlignment(Qt::Alignment alignment) {
    if (alignment == fAlignment)
        return;
    fAlignment = alignment;
    applyLook();
}

void TzxEdit::SetColorDisabled(const QColor& color) {
    if (color == FColorDisabled)
        return;
    FColorDisabled = color;
    applyLook();
}

void TzxEdit::SetFocused(bool focused) {
    FFocused = focused;
    applyLook();
}

void TzxEdit::focusInEvent(QFocusEvent* event) {
    SetFocused(true);
    QLineEdit::focusInEvent(event);
}

void TzxEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    SetFocused(false);
}

void TzxEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    // applyLook calls setPalette, which itself sends a change event here; answering palette
    // changes too would make the two call each other.
    if (event->type() == QEvent::LayoutDirectionChange)
        applyLook();
}

void TzxEdit::applyLook() {
    // Left while editing; the chosen alignment otherwise. Qt mirrors left and
    // right itself for right-to-left widgets.
    setAlignment((FFocused ? Qt::AlignLeft : fAlignment) | Qt::AlignVCenter);
    QPalette p = palette();
    p.setColor(QPalette::Disabled, QPalette::Base, FColorDisabled);
    p.setColor(QPalette::Disabled, QPalette::Window, FColorDisabled);
    p.setColor(QPalette::Disabled, QPalette::Text, Qt::gray);
    setPalette(p);
    update();
}

TzxNumberEdit::TzxNumberEdit(QWidget* parent) : TzxEdit(parent) {
    SetKind(TzxNumberEditKind::neDec);
    connect(this, &QLineEdit::textChanged, this, &TzxNumberEdit::checkText);
    // Written after the connection, so that checkText runs and leaves "0" as the first text to
    // fall back on.
    setText(QStringLiteral("0"));
}

QString TzxNumberEdit::validChars(TzxNumberEditKind kind) {
    switch (kind) {
    case TzxNumberEditKind::neHex: return QStringLiteral("0123456789abcdefABCDEF");
    case TzxNumberEditKind::neBin: return QStringLiteral("01");
    default: return QStringLiteral("0123456789");
    }
}

void TzxNumberEdit::SetKind(TzxNumberEditKind kind) {
    fKind = kind;
    fValidChars = validChars(kind);
}

QString TzxNumberEdit::numberText(int value, TzxNumberEditKind kind) {
    switch (kind) {
    // The cast writes a negative number as its 32-bit pattern: -1 gives "FFFFFFFF", which
    // parseNumber refuses.
    case TzxNumberEditKind::neHex: return QString::number(quint32(value), 16).toUpper();
    case TzxNumberEditKind::neBin: return QString::number(quint32(value), 2);
    default: return QString::number(value);
    }
}

bool TzxNumberEdit::parseNumber(const QString& text, TzxNumberEditKind kind, int& value) {
    if (kind == TzxNumberEditKind::neDec) {
        qsizetype i = 0;
        bool negative = false;
        if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
            negative = text[i++] == u'-';
        if (i == text.size())
            return false;
        qint64 v = 0;
        for (; i < text.size(); ++i) {
            if (!text[i].isDigit() || text[i].unicode() > '9')
                return false;
            v = v * 10 + (text[i].unicode() - '0');
            // One past the largest int is let through, so that "-2147483648" can be read; the
            // range test after the sign refuses it without the minus. Stopping here also keeps v
            // from overflowing on a long text.
            if (v > qint64(std::numeric_limits<int>::max()) + 1)
                return false;
        }
        v = negative ? -v : v;
        if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
            return false;
        value = int(v);
        return true;
    }
    // Hexadecimal and binary: digit values by place from the right; binary
    // characters other than "1" add nothing.
    const qint64 base = kind == TzxNumberEditKind::neHex ? 16 : 2;
    qint64 v = 0, place = 1;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const char16_t c = text[i].unicode();
        int digit = 0;
        if (kind == TzxNumberEditKind::neHex) {
            if (c >= u'0' && c <= u'9') digit = c - u'0';
            else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        } else {
            digit = c == u'1' ? 1 : 0;
        }
        // place stops growing once past the int range, so leading zeros of any length are
        // accepted. In hexadecimal "7FFFFFFF" passes, while "80000000" is refused by the sum
        // below.
        if (digit != 0 && place > std::numeric_limits<int>::max())
            return false; // beyond the signed 32-bit range
        v += digit * place;
        if (v > std::numeric_limits<int>::max())
            return false;
        if (place <= std::numeric_limits<int>::max())
            place *= base;
    }
    value = int(v);
    return true;
}

void TzxNumberEdit::SetValue(int value) {
    if (value < 0)
        value = 0;
    if (fMaxValue != 0 && value > fMaxValue)
        value = fMaxValue;
    // Set directly, because setText emits nothing when the text stays the same: after a switch
    // from decimal to hexadecimal with "10" on display, SetValue(16) writes "10" again and
    // checkText does not run.
    fValue = value;
    setText(numberText(value, fKind));
}

void TzxNumberEdit::SetMaxValue(int value) {
    fMaxValue = value;
    if (value != 0 && value < fValue)
        SetValue(value);
}

void TzxNumberEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool isCharacter = typed.size() == 1 && typed[0].isPrint() &&
                             !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (event->key() == Qt::Key_Backspace || isCharacter) {
        PrevText = text();
        PrevValue = fValue;
        PrevPos = cursorPosition();
    }
    // No notation lists a sign, so a minus cannot be typed, though parseNumber reads one.
    if (isCharacter && !fValidChars.contains(typed[0])) {
        event->accept(); // dropped
        return;
    }
    TzxEdit::keyPressEvent(event);
}

// setText runs checkText once more before it returns, and that inner run can overwrite PrevText;
// hence the local copies.
void TzxNumberEdit::restorePrevious() {
    // Restoring runs the check again on the restored text.
    const QString previous = PrevText;
    const int pos = PrevPos;
    setText(previous);
    setCursorPosition(qBound(0, pos, int(previous.size())));
    deselect();
}

void TzxNumberEdit::checkText(const QString& current) {
    if (current.isEmpty()) {
        fValue = 0;
    } else {
        int v = 0;
        bool accepted = parseNumber(current, fKind, v);
        if (accepted && fMaxValue != 0) {
            // Hexadecimal letters compare as upper case, so "f9" passes under "FA".
            const QString m = numberText(fMaxValue, fKind);
            const QString t = current.toUpper();
            // The length test limits leading zeros: with a limit of 250, "FA" in hexadecimal, "F9"
            // passes but "0F9" is refused although it is 249.
            accepted = v >= 0 && v <= fMaxValue && t.size() <= m.size() && !(t.size() == m.size() && t > m);
        }
        // A restored text that is refused as well, as can happen after SetKind, equals PrevText
        // and is left standing with fValue unchanged.
        if (accepted) {
            fValue = v;
            PrevText = current;
            PrevValue = v;
        } else if (current != PrevText) {
            // Refused (also a text that is no number of the notation): back to the text before.
            restorePrevious();
        }
    }
    // A refused edit that is put back comes here twice: from the inner check of the restored text,
    // then from the outer one.
    if (OnChange)
        OnChange(this);
}

} // namespace tav
