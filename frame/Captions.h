#pragma once
#include <QString>

// Captions stored under a control name ("gbxCorvath1") in the current language:
// the translation the text table holds for that name, else the stored English
// caption. The drivers and the device connection ask here for group captions.
namespace tav {

// Stores the English caption of a control; a later call replaces it.
void SetControlCaption(const QString& controlName, const QString& english);
// The caption in the current language; empty for a name without a caption.
QString ControlCaption(const QString& controlName);

} // namespace tav
