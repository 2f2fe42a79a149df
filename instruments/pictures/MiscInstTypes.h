#pragma once

namespace tav {

// Kinds of Keldermont gas unit; each has its own pictures and transitions.
enum TGasUnitType : int { gutStack, gutNatural, gutFlipFlop };

} // namespace tav
