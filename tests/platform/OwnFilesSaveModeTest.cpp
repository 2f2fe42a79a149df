// A save replaces a file of the shared folder with one of the user's own: it keeps
// the mode of a file the user owned (never wider than a new file's), and takes
// nothing from another member's file put at the name.
#include "platform/OwnFiles.h"

#include "common/TwoAccounts.h"

#include "platform/Globals.h"

#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tav;

namespace {

struct ModeCase {
    const char* what;
    bool his;      // the file at the name is B's (else A's own)
    mode_t before; // its mode
    bool inPlace;  // saved as a file written in place (a work copy)
    mode_t after;  // A's saved file, under the group's umask 002
};

const ModeCase kModeCases[] = {
    {.what = "his 0666 file", .his = true, .before = 0666, .inPlace = false, .after = 0664},
    {.what = "his 0600 file", .his = true, .before = 0600, .inPlace = false, .after = 0664},
    {.what = "his 0664 file", .his = true, .before = 0664, .inPlace = false, .after = 0664},
    {.what = "his 0600 file saved in place", .his = true, .before = 0600, .inPlace = true, .after = 0644},
    {.what = "his 0666 file saved in place", .his = true, .before = 0666, .inPlace = true, .after = 0644},
    {.what = "her own 0600 file", .his = false, .before = 0600, .inPlace = false, .after = 0600},
    {.what = "her own 0640 file", .his = false, .before = 0640, .inPlace = false, .after = 0640},
    {.what = "her own 0666 file", .his = false, .before = 0666, .inPlace = false, .after = 0664},
    {.what = "her own 0664 file saved in place", .his = false, .before = 0664, .inPlace = true, .after = 0644},
};

class OwnSaveMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(OwnSaveMode, KeptOnlyFromTheUsersOwnFileAndNeverWider) {
    const ModeCase& c = GetParam();
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    const QString savedAppDir = AppDir();
    AppDir() = acc.data();
    const QString name = acc.dataFile(QStringLiteral("run.rsf"));
    const QByteArray path = QFile::encodeName(name);
    // The file at the name, made by its owner as his shell makes it, then given its mode.
    const QString made = acc.runAs(c.his ? acc.b() : acc.a(), [&] {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const bool ok = fd >= 0 && ::write(fd, "old", 3) == 3 && ::fchmod(fd, c.before) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok ? QStringLiteral("ok") : QStringLiteral("no file");
    });
    ASSERT_EQ(made, QStringLiteral("ok"));
    const QString saved = acc.runAs(acc.a(), [&] {
        ::umask(002);
        OwnSaveFile f(name);
        f.setPrivate(c.inPlace);
        if (!f.open(QIODevice::WriteOnly) || f.write("new", 3) != 3 || !f.commit())
            return QStringLiteral("not saved: ") + f.errorString();
        return QStringLiteral("ok");
    });
    AppDir() = savedAppDir;
    ASSERT_EQ(saved, QStringLiteral("ok"));
    struct stat st {};
    ASSERT_EQ(::lstat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, acc.a());
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << (st.st_mode & 07777);
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnSaveMode, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return CaseName(info.param.what); });

} // namespace
