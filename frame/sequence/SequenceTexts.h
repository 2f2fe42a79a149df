#pragma once
#include <QString>

class QAction;

// Texts of the sequence editor that the text table holds no key for. Each has a
// key of its own: a translation set in the text table under that key wins, else
// the English text here is shown.
namespace tav {

enum class SeqText {
    PasteOnRunRows,   // paste at or above the running row
    NoPositionZero,   // renumbering from 0
    ChooseCheck,      // multi-add with a check option but no check
    IdDoesNotCount,   // multi-add ID without digits
    MassVolumeAbove0, // multi-add mass or volume not a number above 0
    StartNotOnTray,   // multi-add start position beyond the tray
};

QString SeqTextKey(SeqText id);
QString SeqTextEnglish(SeqText id);
// The translated text, English when the active language has none.
QString SeqTr(SeqText id);

// Hint of the file tool button with tag 0..5 (New, Load, Save, Save as, Print,
// Print preview) while the page with caption `page` is shown: word + "|" + word
// + " " + page, "New|New Sequence" on the "Sequence" page.
QString FileButtonHint(int tag, const QString& page);
// A hint "short|long": the short part is the button's tip, the long part its
// status-line text; without "|" both are the whole hint.
void SetActionHint(QAction* action, const QString& hint);

} // namespace tav
