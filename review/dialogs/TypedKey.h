#pragma once
#include "platform/NumText.h"

#include <QChar>
#include <QKeyEvent>
#include <QString>
#include <optional>

namespace tav {

// The key a field's typing rules see: Backspace as '\b', else the printable
// character typed; null for keys that move or confirm (arrows, Tab, Enter).
inline QChar TypedKey(const QKeyEvent& e) {
    if (e.key() == Qt::Key_Backspace)
        return u'\b';
    if (!e.text().isEmpty() && e.text()[0].isPrint())
        return e.text()[0];
    return {};
}

// Where a key lands in a cell editor's text: the cursor, and the selected part a
// typed key replaces. Without a position the key goes to the end of the text.
struct KeySpot {
    int cursor = -1;     // -1: end of the text
    int selStart = -1;   // -1: nothing selected
    int selLength = 0;
};

// The text the key is typed into (the selection taken out) and the text it leaves.
struct KeyEdit {
    QString kept;
    QString after;
};

inline KeyEdit ApplyKey(const QString& text, QChar key, KeySpot at = {}) {
    KeyEdit e{text, text};
    int pos = at.cursor < 0 || at.cursor > text.size() ? int(text.size()) : at.cursor;
    const bool selected = at.selStart >= 0 && at.selLength > 0 && at.selStart < text.size();
    if (selected) {
        e.kept = text;
        e.kept.remove(at.selStart, at.selLength);
        pos = at.selStart;
    }
    e.after = e.kept;
    if (key == u'\b') {
        if (!selected && pos > 0)
            e.after.remove(pos - 1, 1);
    } else {
        e.after.insert(pos, key);
    }
    return e;
}

// The decimal rule of number cells: digits and Backspace go in, and the locale's
// separator while the text it goes into holds none; other keys are dropped. No key
// leaves a lone separator: typed into an empty cell it comes as "0" + separator,
// and a Backspace that would leave one empties the cell.
struct DecimalKey {
    bool accept = false;
    std::optional<QString> setText; // the cell becomes this instead (the key consumed)
};

inline DecimalKey DecimalRule(const QString& text, QChar key, KeySpot at = {}) {
    DecimalKey k;
    const QChar sep = DecimalSeparator();
    const bool digit = key >= u'0' && key <= u'9';
    const KeyEdit e = ApplyKey(text, key, at);
    if (!(digit || key == u'\b' || (key == sep && !e.kept.contains(sep))))
        return k;
    if (e.after == QString(sep))
        k.setText = key == sep ? QStringLiteral("0") + sep : QString();
    else
        k.accept = true;
    return k;
}

} // namespace tav
