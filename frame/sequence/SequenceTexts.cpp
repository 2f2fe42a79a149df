/*
 * Serves the sequence editor's own texts by id and builds the hints of its file buttons. An id
 * leads to a row with a table key and an English text; SeqTr asks the text table under that key
 * and falls back to the English. FileButtonHint joins a short and a long part with a bar, and
 * SetActionHint splits them again at the first bar.
 */
#include "frame/sequence/SequenceTexts.h"

#include "platform/TextTable.h"
#include "platform/Texts.h"

#include <QAction>

namespace tav {

namespace {

struct Row {
    SeqText id;
    const char* key;
    const char* english;
};

constexpr Row kRows[] = {
    {SeqText::PasteOnRunRows, "strcSeqPasteOnRunRows", "Rows cannot be pasted at or above the row being run."},
    {SeqText::NoPositionZero, "strcSeqNoPositionZero", "Positions start at 1."},
    {SeqText::ChooseCheck, "strcSeqChooseCheck", "Please choose the check to add."},
    {SeqText::IdDoesNotCount, "strcSeqIdDoesNotCount", "The ID holds no number to count up, so every sample gets the ID %1."},
    {SeqText::MassVolumeAbove0, "strcSeqMassVolumeAbove0", "Mass and volume must be numbers above 0."},
    {SeqText::StartNotOnTray, "strcSeqStartNotOnTray", "The start position %1 is not a tray position (1..%2)."},
};

const Row& row(SeqText id) {
    for (const Row& r : kRows)
        if (r.id == id)
            return r;
    // An id without a row gets the first row, so the returned reference is always valid.
    return kRows[0];
}

} // namespace

QString SeqTextKey(SeqText id) { return QString::fromLatin1(row(id).key); }
QString SeqTextEnglish(SeqText id) { return QString::fromUtf8(row(id).english); }

QString SeqTr(SeqText id) {
    const QString t = TextTable::instance().text(SeqTextKey(id));
    return t.isEmpty() ? SeqTextEnglish(id) : t;
}

QString FileButtonHint(int tag, const QString& page) {
    const QString* words[] = {&strchNew, &strchLoad, &strchSave, &strchSaveAs, &strchPrint, &strchPrintPreview};
    if (tag < 0 || tag >= 6)
        return QString();
    QString caption = page;
    caption.remove(u'&'); // the page's accelerator mark
    const QString& word = *words[tag];
    return word + u'|' + word + u' ' + caption;
}

void SetActionHint(QAction* action, const QString& hint) {
    if (!action)
        return;
    const qsizetype bar = hint.indexOf(u'|');
    // In "New|New Sequence" the bar is at 3: left(3) gives "New", mid(4) gives "New Sequence".
    action->setToolTip(bar < 0 ? hint : hint.left(bar));
    action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

} // namespace tav
