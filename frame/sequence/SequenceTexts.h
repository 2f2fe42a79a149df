#pragma once
#include <QString>

// Texts of the sequence editor that the text table holds no key for. Each has a
// key of its own: a translation set in the text table under that key wins, else
// the English text here is shown.
namespace tav {

enum class SeqText {
    PasteOnRunRows,   // paste at or above the running row
    BadClipboardRow,  // a clipboard line that is no sequence row
    NoPositionZero,   // renumbering from 0
    ChooseCheck,      // multi-add with a check option but no check
    IdDoesNotCount,   // multi-add ID without digits
    MassVolumeAbove0, // multi-add mass or volume not a number above 0
    NotAPosition,     // a pasted position that is neither a number nor "M"
};

QString SeqTextKey(SeqText id);
QString SeqTextEnglish(SeqText id);
// The translated text, English when the active language has none.
QString SeqTr(SeqText id);

} // namespace tav
