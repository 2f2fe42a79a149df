// A file made anew at a name where something else stands: what stood there (a
// file, a link, a folder with what it holds) is kept whole under a kept name
// beside it, whatever renames the file system offers; nothing is left under a
// temporary's name.
#include "platform/OwnFiles.h"
#include "platform/Globals.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace tav;

namespace {

enum class There { Nothing, File, Link, Folder };

struct FileSystem {
    const char* what;
    unsigned refused; // renameat2 flags it does not offer
};

// RENAME_EXCHANGE swaps two names in one step and RENAME_NOREPLACE fails if the new name exists;
// without them the renewal has to reach the same result by other means.
const FileSystem kFileSystems[] = {
    {"every rename", 0},
    {"no exchange", RENAME_EXCHANGE},
    {"neither exchange nor noreplace", RENAME_EXCHANGE | RENAME_NOREPLACE},
};

// An unreadable file gives a word, not empty bytes, so it cannot pass for an empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
}

class RenewKeeps : public ::testing::TestWithParam<FileSystem> {
protected:
    // The refused flags outlive a single test and would reach the next one if the body ended
    // early.
    void TearDown() override { SetRenameFlagsRefused(0); }
};

TEST_P(RenewKeeps, WhatStoodAtTheNameWhole) {
    for (There there : {There::Nothing, There::File, There::Link, There::Folder}) {
        SCOPED_TRACE(int(there));
        // A new folder for each case, so the final listing holds only this case's names.
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        AppDir() = tmp.path();
        const QString name = tmp.filePath("run.~rsf");
        QFile source(tmp.filePath("source"));
        ASSERT_TRUE(source.open(QIODevice::ReadWrite));
        ASSERT_EQ(source.write("the rows held"), 13);
        // RenewOwnFile gets the bare descriptor and cannot see bytes still in QFile's buffer. The
        // descriptor now stands at offset 13, yet the whole text is expected in the new file.
        ASSERT_TRUE(source.flush());
        switch (there) {
        case There::Nothing:
            break;
        case There::File: {
            QFile his(name);
            ASSERT_TRUE(his.open(QIODevice::WriteOnly) && his.write("his bytes") == 9);
            break;
        }
        case There::Link:
            ASSERT_EQ(::symlink("/etc/passwd", QFile::encodeName(name).constData()), 0);
            break;
        case There::Folder: {
            // A folder with a file in it cannot be replaced by a plain rename, so it has to be
            // moved aside.
            ASSERT_TRUE(QDir().mkpath(name));
            QFile inside(name + "/his.txt");
            ASSERT_TRUE(inside.open(QIODevice::WriteOnly) && inside.write("inside") == 6);
            break;
        }
        }
        SetRenameFlagsRefused(GetParam().refused);
        QString why, keptAs;
        const int fd = RenewOwnFile(name, source.handle(), 0644, &why, &keptAs);
        SetRenameFlagsRefused(0);
        ASSERT_GE(fd, 0) << why.toStdString();
        ::close(fd);

        struct stat st {};
        // lstat looks at the name itself; stat would follow a link left there and report its
        // target as a regular file.
        ASSERT_EQ(::lstat(QFile::encodeName(name).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // A higher count would mean the new file still has another name, such as a temporary one.
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(readAll(name), "the rows held");
        switch (there) {
        case There::Nothing:
            EXPECT_TRUE(keptAs.isEmpty()) << keptAs.toStdString();
            break;
        case There::File:
            EXPECT_EQ(readAll(keptAs), "his bytes") << keptAs.toStdString();
            break;
        case There::Link:
            EXPECT_EQ(QFileInfo(keptAs).symLinkTarget(), "/etc/passwd") << keptAs.toStdString();
            break;
        case There::Folder:
            EXPECT_EQ(readAll(keptAs + "/his.txt"), "inside") << keptAs.toStdString();
            break;
        }
        // Nothing under a temporary's name, nothing but the name, the kept one and the source.
        QStringList expected{"run.~rsf", "source"};
        if (!keptAs.isEmpty())
            expected << QFileInfo(keptAs).fileName();
        // Hidden names and dangling links are listed too, or a leftover could go unnoticed.
        QStringList names = QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        expected.sort();
        EXPECT_EQ(names.join(" ").toStdString(), expected.join(" ").toStdString());
    }
}

// Test names may hold only letters, digits and underscores, so "no exchange" becomes
// "no_exchange".
INSTANTIATE_TEST_SUITE_P(FileSystems, RenewKeeps, ::testing::ValuesIn(kFileSystems), [](const auto& info) {
    std::string n = info.param.what;
    for (char& c : n)
        if (c == ' ')
            c = '_';
    return n;
});

} // namespace
