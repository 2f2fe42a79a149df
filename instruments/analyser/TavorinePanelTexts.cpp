/*
 * Turns driver readings into display text with one decimal, and builds the presence and frequency
 * texts from flags the caller has already worked out.
 */
#include "instruments/analyser/TavorinePanelTexts.h"

#include "instruments/analyser/TavorineTexts.h"
#include "platform/NumText.h"

namespace tav {

namespace {
QString oneDecimal(double v) { return FloatToStrFixed(v, 15, 1); }
} // namespace

QString PanelSignalText(double signal) { return oneDecimal(signal); }
QString PanelPrimaryText(double current) { return QStringLiteral("P:") + oneDecimal(current); }
QString PanelBoostText(double current) { return QStringLiteral("B:") + oneDecimal(current); }

QString PanelPresenceText(bool present, bool indented) {
    if (!indented)
        return present ? strtavConst8 : strtavConst9;
    // Four spaces before "Present" and five before "Absent" both give 11 characters, so the
    // English words end in the same column in a fixed-width font.
    return present ? QStringLiteral("    ") + strtavConst8 : QStringLiteral("     ") + strtavConst9;
}

QString PanelFrequencyText(int value, bool differs) {
    QString t = oneDecimal(value);
    if (differs)
        t += QStringLiteral(" >Error");
    return t;
}

} // namespace tav
