#pragma once

// Small types the drivers share with the pictures that show their state. They
// live here so that a driver never includes a widget header.
namespace tav {

// Blank/sample selector valve.
enum TSourceCondition { soBlank, soSample };

// Hydride pipework of the Corvath model; one picture per state.
enum TSamplingCondition : int { scNothing, scNotSampling, scPreSampling, scSampling, scHeat };

// Kinds of Keldermont gas unit; each has its own pictures and transitions.
enum TGasUnitType : int { gutStack, gutNatural, gutFlipFlop };

} // namespace tav
