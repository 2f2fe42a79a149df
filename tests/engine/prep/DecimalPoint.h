#pragma once
#include "platform/NumText.h"

namespace tav {

// The preparation texts are read and written with '.' for the scope of a test,
// whatever the machine's setting; the setting comes back after it.
struct DecimalPoint {
    DecimalPoint() : old(DecimalSeparator()) { DecimalSeparator() = u'.'; }
    ~DecimalPoint() { DecimalSeparator() = old; }
    QChar old;
};

} // namespace tav
