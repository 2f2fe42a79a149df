#pragma once

namespace tav::sim {

// devsim kinds "sampler" (every autosampler model) and "syringe-pump" (the
// separate dilutor pump on the auxiliary port).
void registerSamplerSimKinds();

} // namespace tav::sim
