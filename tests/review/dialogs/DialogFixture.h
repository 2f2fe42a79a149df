#pragma once
#include "common/TempDir.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QWidget>

namespace tav::test {

// A data folder of its own, English texts, '.' as separator and scripted boxes.
class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TextTable::instance().setActiveLanguage(TextTable::English);
        DecimalSeparator() = '.';
        DateFormat() = EnglishDateFormat();
        oldAppDir = AppDir();
        AppDir() = dir.path();
        QDir::setCurrent(dir.path());
        QDir(dir.path()).mkpath("Checks");
        QDir(dir.path()).mkpath("Methods");
        Dialogs::setCurrent(&dialogs);
    }
    void TearDown() override {
        Dialogs::setCurrent(nullptr);
        AppDir() = oldAppDir;
    }
    // A picture of a dialog for looking at, when TAV_GRAB_DIR names a folder.
    static void grab(QWidget& w, const QString& name) {
        const QString folder = qEnvironmentVariable("TAV_GRAB_DIR");
        if (folder.isEmpty())
            return;
        w.show();
        w.grab().save(folder + "/" + name + ".png");
    }

    TempDir dir;
    QString oldAppDir;
    ScriptedDialogs dialogs;
};

} // namespace tav::test
