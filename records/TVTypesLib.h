#pragma once
#include <QString>
#include <array>

// Model enumerations and the fixed name tables whose indexes the records store.
namespace tav {

enum TTavorineType { mtAtomicAbsorption, mtBrandolin, mtCorvath, mtOstrel, mtKD, mtAA_V3 };
enum TSamplerTypes { st46110, st46220, st46330, stCetac, st46440, st46450, st46460 };
enum TDilutorTypes { dtAim1300, dtAim1310, dtAim1310B, dtA400D170 };

// Concentration units; records store the index.
extern const std::array<QString, 15> CalUnits;
// The same table under the name the review and editor pages use.
inline const std::array<QString, 15>& ConcUnitNames = CalUnits;
// Fit types 0..6.
extern const std::array<QString, 7> FitTypeNames;
// Analyser models 0..4 (`MthType`).
extern const std::array<QString, 5> InstrumentNames;
// The instrument type list of the editor and review pages: the five models and
// "Default" (index 5).
extern const std::array<QString, 6> InstrumentTypeNames;
// Over-range actions 0..2; the method page's "Run Quick Wash" (3) has no entry.
extern const std::array<QString, 3> OverRangeActionNames;

// The entry of a table, or an empty text for an index outside it.
template <size_t N>
QString NameOf(const std::array<QString, N>& table, int index) {
    return index >= 0 && static_cast<size_t>(index) < N ? table[static_cast<size_t>(index)] : QString();
}

// The element list of `TLampCurrent.Element`.
extern const std::array<QString, 6> ElementNames;

} // namespace tav
