#pragma once
#include <QString>

// The texts the analyser's front panel and manual page show for the
// driver's readings. The driver keeps values; wording belongs to the panel.
namespace tav {

// One decimal with the locale's separator: "400.0".
QString PanelSignalText(double signal);
QString PanelPrimaryText(double current); // "P:20.0"
QString PanelBoostText(double current);   // "B:30.0"
// A gas or flame state as the manual page lines it up: "    Present" / "     Absent".
QString PanelPresenceText(bool present, bool indented);
// "55.0", or "54.0 >Error" when the analyser reports another frequency than the one set.
QString PanelFrequencyText(int value, bool differs);

} // namespace tav
