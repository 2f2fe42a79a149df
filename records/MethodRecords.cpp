/*
 * Converts a method record's notes between text and a fixed byte array whose text starts at byte
 * 1.
 */
#include "records/MethodRecords.h"

namespace tav {

QString TMethodRec_Ver0::notes() const {
    int len = 0;
    // The length bound ends the scan when the text fills the array and no zero follows.
    while (1 + len < NotesSize && MthNotes[static_cast<size_t>(1 + len)] != 0)
        ++len;
    return fromWin1252(MthNotes.data() + 1, len);
}

void TMethodRec_Ver0::setNotes(const QString& text) {
    MthNotes.fill(0);
    const QByteArray enc = toWin1252(text);
    const qsizetype n = std::min<qsizetype>(enc.size(), NotesSize - 1);
    std::memcpy(MthNotes.data() + 1, enc.constData(), static_cast<size_t>(n));
}

} // namespace tav
