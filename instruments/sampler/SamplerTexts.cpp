/*
 * Turns a message id into its text: the text table is asked first, under a key built from the id's
 * number, and the built-in English stands in when the answer is empty.
 */
#include "instruments/sampler/SamplerTexts.h"

#include "platform/TextTable.h"

#include <array>

namespace tav {

namespace {
// Entry 0 belongs to id 1, so the order must follow SamplerText.
const std::array<const char*, kSamplerTextCount> kEnglish = {
    "Autosampler Error:",
    "Initialising",
    "Go To Wash Position",
    "Moving To Position",
    "Lowering Probe",
    "Raising Probe",
    "Setting Datum",
    "Not present",
    "Probe Error",
    "Dilutor",
    "Priming Dilutor",
    "Shared COM port: Cannot be closed",
    "Loading dilution sequence",
    "Setting Dilution Range",
    "Relay Failure",
};

// Ids 1 to 15 become 0 to 14; others give -1 and so an empty English text.
int indexOf(SamplerText id) {
    const int i = int(id) - 1;
    return (i >= 0 && i < kSamplerTextCount) ? i : -1;
}
} // namespace

QString SamplerTextEnglish(SamplerText id) {
    const int i = indexOf(id);
    return i < 0 ? QString() : QString::fromLatin1(kEnglish[size_t(i)]);
}

QString SamplerTextKey(SamplerText id) { return QStringLiteral("strasMessage%1").arg(int(id)); }

QString TableSamplerTexts::text(SamplerText id) const {
    const QString t = TextTable::instance().text(SamplerTextKey(id));
    return t.isEmpty() ? SamplerTextEnglish(id) : t;
}

SamplerTexts& DefaultSamplerTexts() {
    static TableSamplerTexts texts;
    return texts;
}

} // namespace tav
