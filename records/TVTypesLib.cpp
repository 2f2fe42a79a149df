/*
 * Holds the texts behind the small numbers that records store, so an entry's place in its table is
 * part of the file format: moving one changes what existing files say.
 */
#include "records/TVTypesLib.h"

namespace tav {

const std::array<QString, 15> CalUnits = {
    u"ppt"_qs, u"ppb"_qs, u"ppm"_qs, u"µg/l"_qs, u"ng/l"_qs, u"pg/l"_qs, u"µg/ml"_qs, u"ng/ml"_qs,
    u"pg/ml"_qs, u"µg/kg"_qs, u"ng/kg"_qs, u"µg/mg"_qs, u"ng/mg"_qs, u"ng/g"_qs, u"µg/g"_qs};

const std::array<QString, 7> FitTypeNames = {
    u"Least Squares"_qs, u"Equal Weight Slope Average"_qs, u"Method 1631 (EWSA)"_qs, u"Quadratic"_qs,
    u"Std Addition"_qs, u"Method 1631 (Least Squares)"_qs, u"245.7"_qs};

const std::array<QString, 5> InstrumentNames = {
    u"Tavorine AtomicAbsorption"_qs, u"Tavorine Brandolin"_qs, u"Tavorine Corvath"_qs,
    u"Tavorine Ostrel"_qs, u"Keldermont"_qs};

// Copies entries of InstrumentNames, so it must stay below that table: these objects are
// initialised in the order of their definition.
const std::array<QString, 6> InstrumentTypeNames = {
    InstrumentNames[0], InstrumentNames[1], InstrumentNames[2], InstrumentNames[3], InstrumentNames[4], u"Default"_qs};

const std::array<QString, 3> OverRangeActionNames = {u"Default"_qs, u"Run Blank Wash"_qs, u"Run Wash"_qs};

const std::array<QString, 6> ElementNames = {u"As"_qs, u"Se"_qs, u"Sb"_qs, u"Te"_qs, u"Bi"_qs, u"Sn"_qs};

} // namespace tav
