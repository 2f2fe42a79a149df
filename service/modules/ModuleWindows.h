#pragma once

// Registers the module windows (on-line, two-gold-trap, Ravelock, pump,
// syringe dilutor) with the service frame.
namespace tav::svc {
class TFrameForm;
void RegisterModuleWindows(TFrameForm& frame);
} // namespace tav::svc
