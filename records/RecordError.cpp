/*
 * Turns broken text lengths and refused links, whether reported as a returned text or a thrown
 * ForeignLinkError, into RecordError, so callers catch one type.
 */
#include "records/RecordBytes.h"
#include "platform/OwnFiles.h"

namespace tav::rec {

void throwBadLength(int offset, int length, int capacity) {
    // A length byte of 25 in a string[20] at byte 28 reports 28, 25 and 20.
    throw RecordError(QStringLiteral("Invalid record: the text at byte %1 claims %2 characters, "
                                     "more than the %3 its field holds.")
                          .arg(offset)
                          .arg(length)
                          .arg(capacity));
}

} // namespace tav::rec

namespace tav {

void CheckOwnFile(const QString& path) {
    const QString why = ForeignLinkProblem(path);
    if (!why.isEmpty())
        throw RecordError(why);
}

bool OpenOwnRecordFile(QIODevice& file, QIODevice::OpenMode mode) {
    try {
        return file.open(mode);
    } catch (const ForeignLinkError& e) {
        // Other exception types pass through untranslated.
        throw RecordError(e.text());
    }
}

} // namespace tav
