#pragma once
// The program's surroundings for runs on pseudo-terminals.
#include "common/TempDir.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"
#include "platform/serial/ComPorts.h"

namespace tav::test {

// Its folder, English texts, '.' as separator, the dialogs; the ports' devices
// are forgotten again with it.
struct PtyEnv {
    TempDir dir;
    QString savedAppDir = AppDir();
    ScriptedDialogs dialogs;
    PtyEnv() {
        AppDir() = dir.path();
        TextTable::instance().setActiveLanguage(TextTable::English);
        DecimalSeparator() = '.';
        Dialogs::setCurrent(&dialogs);
    }
    ~PtyEnv() {
        Dialogs::setCurrent(nullptr);
        ComPorts::clearDevices();
        AppDir() = savedAppDir;
    }
};

} // namespace tav::test
