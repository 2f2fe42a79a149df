#pragma once
#include <QChar>
#include <QKeyEvent>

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

} // namespace tav
