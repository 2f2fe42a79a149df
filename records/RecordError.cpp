#include "records/RecordBytes.h"

namespace tav::rec {

void throwBadLength(int offset, int length, int capacity) {
    throw RecordError(QStringLiteral("Invalid record: the text at byte %1 claims %2 characters, "
                                     "more than the %3 its field holds.")
                          .arg(offset)
                          .arg(length)
                          .arg(capacity));
}

} // namespace tav::rec
