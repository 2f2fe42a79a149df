#pragma once
#include <QString>

// Device paths for COM numbers from the settings file: section "Ports", keys
// "COM1" ... "COM50" (as the simulated set-up writes them for pseudo-terminals).
namespace tav {

class IniFile;

// Hands every path found to ComPorts; returns how many were set.
int ApplyPortDevices(const IniFile& ini);

} // namespace tav
