#pragma once
#include <QString>

// The analyser unit's own texts (strtavConst1 .. strtavConst14). English until
// UpdateTavorineTexts reads them from the text table, which falls back to the
// English text for a key it does not hold.
namespace tav {

extern QString strtavConst1;  // "Active"
extern QString strtavConst2;  // "Analysis Gas"
extern QString strtavConst3;  // "Dryer Gas"
extern QString strtavConst4;  // "Cooling Gas"
extern QString strtavConst5;  // "Instrument not responding"
extern QString strtavConst6;  // "Press to warm up"
extern QString strtavConst7;  // "Press to switch off"
extern QString strtavConst8;  // "Present"
extern QString strtavConst9;  // "Absent"
extern QString strtavConst10; // "Set pump"
extern QString strtavConst11; // "Speed"
extern QString strtavConst12; // "Absorption"
extern QString strtavConst13; // "Reference"
extern QString strtavConst14; // "Transmission Loss"

// Refills the 14 texts in the active language.
void UpdateTavorineTexts();

} // namespace tav
