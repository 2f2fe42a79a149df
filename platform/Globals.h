#pragma once
#include <QString>

// Process-wide values the program start sets once.
namespace tav {

// Base folder of the suite (the current directory at start); no trailing separator.
QString& AppDir();
// Name of the logged-in user, empty when nobody logged in.
QString& CurrentUserName();

} // namespace tav
