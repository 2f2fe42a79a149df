/*
 * Checks that AppDir starts as the current directory and can be replaced, then restores it.
 */
#include "platform/Globals.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(Globals, AppDirStartsAtTheCurrentDirectoryAndCanBeSet) {
    const QString saved = tav::AppDir();
    EXPECT_EQ(saved, QDir::currentPath());
    tav::AppDir() = "/tmp/x";
    EXPECT_EQ(tav::AppDir(), "/tmp/x");
    tav::AppDir() = saved;
}
