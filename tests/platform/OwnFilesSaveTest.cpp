#include "platform/OwnFiles.h"

#include "common/TwoAccounts.h"

#include "platform/Globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <ostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tav;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
}

// The entries of a folder by their bytes, as the system holds them.
QList<QByteArray> entries(const QString& folder) {
    QList<QByteArray> out;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        out << QFile::encodeName(name);
    return out;
}

TEST(OwnSaveTemporary, NameForm) {
    const struct {
        const char* name;
        bool is;
    } cases[] = {
        {".~aB3xY9.Tavorine.ini", true},
        {".~000000.x", true},
        {".~aB3xY9.", true},
        {".~aB3xY.Tavorine.ini", false},  // five
        {".~aB3xY9x.ini", false},         // seven
        {".~aB-xY9.Tavorine.ini", false}, // not a letter or digit
        {".~aB3xY9_Tavorine.ini", false},
        {"~aB3xY9.Tavorine.ini", false},
        {"Tavorine.ini.aB3xY9", false}, // the old form is not this one's
        {"Backup/.~aB3xY9.run.bak", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOwnSaveTemporaryName(QString::fromUtf8(c.name)), c.is) << c.name;
    EXPECT_FALSE(IsOwnSaveTemporaryName(QStringLiteral(".~aB3x\u00e99.x"))); // a letter, but not ASCII
}

// A save's temporary: the agreed form, never over 255 bytes (a name of any allowed
// length saves), cut on a character; locked for as long as the save runs.
TEST(OwnSaveTemporary, LongNamesSaveAndTheTemporaryIsLockedWhileTheSaveRuns) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const struct {
        const char* what;
        QString name;
    } cases[] = {
        {"short", QStringLiteral("Tavorine.ini")},
        {"246 bytes, the temporary just fits", QString(242, u'n') + QStringLiteral(".mef")},
        {"249 bytes", QString(245, u'n') + QStringLiteral(".mef")},
        {"255 bytes", QString(251, u'n') + QStringLiteral(".mef")},
        {"255 bytes of two-byte letters", QString(127, u'\u00e9') + QStringLiteral("n")},
        {"254 bytes of three-byte letters", QString(84, u'\u20ac') + QStringLiteral("nn")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = QFile::encodeName(c.name);
        ASSERT_LE(bytes.size(), 255);
        const QString file = tmp.filePath(c.name);
        OwnSaveFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << f.errorString().toStdString();
        ASSERT_EQ(f.write("new"), 3);
        // One temporary beside it, of the form, within the limit, valid UTF-8, locked.
        QList<QByteArray> temps;
        for (const QByteArray& e : entries(tmp.path()))
            if (IsOwnSaveTemporaryName(QFile::decodeName(e)))
                temps << e;
        ASSERT_EQ(temps.size(), 1);
        const QByteArray temp = temps.first();
        EXPECT_LE(temp.size(), 255);
        EXPECT_TRUE(bytes.startsWith(temp.mid(9)) || temp.mid(9) == bytes) << temp.constData();
        EXPECT_EQ(QString::fromUtf8(temp).toUtf8(), temp) << "cut inside a character";
        if (bytes.size() <= 255 - 9) {
            EXPECT_EQ(temp.mid(9), bytes);
        }
        const QByteArray tempPath = QFile::encodeName(tmp.path()) + '/' + temp;
        const int probe = ::open(tempPath.constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(probe, 0);
        EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "a running save's temporary can be taken for a leftover";
        EXPECT_EQ(errno, EWOULDBLOCK);
        ASSERT_TRUE(f.commit()) << f.errorString().toStdString();
        // Renamed now: the probe's file is the saved one, free.
        EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
        ::close(probe);
        EXPECT_EQ(readAll(file), QByteArray("new"));
        EXPECT_EQ(entries(tmp.path()), QList<QByteArray>{bytes});
        ASSERT_TRUE(QFile::remove(file));
    }
}

// One way the programs open, save, remove or rename a file, as a table's column.
struct Tried {
    bool done = false;
    int err = 0;
    QString why;
};

enum class Way { Fd, File, Stream, Save, Remove, Rename };

struct Opening {
    Way way;
    int flags = 0;                  // Fd
    QIODevice::OpenMode mode = {};  // File
    const char* stream = nullptr;   // Stream
};

Tried tryWay(const Opening& o, const QString& path, const QByteArray& bytes = "new") {
    Tried t;
    switch (o.way) {
    case Way::Fd: {
        const int fd = OpenOwnFd(path, o.flags, 0666, &t.why);
        t.err = errno;
        if (fd >= 0) {
            t.done = (o.flags & O_ACCMODE) == O_RDONLY || ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
            ::close(fd);
        }
        break;
    }
    case Way::File: {
        OwnFile f(path);
        if (f.open(o.mode))
            t.done = !(o.mode & QIODevice::WriteOnly) || f.write(bytes) == bytes.size();
        t.err = f.openErrno();
        t.why = f.errorString();
        break;
    }
    case Way::Stream: {
        FILE* f = OpenOwnStream(path, o.stream, &t.why);
        t.err = errno;
        if (f) {
            t.done = o.stream[0] == 'r' && !QByteArray(o.stream).contains('+')
                         ? true
                         : std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) == size_t(bytes.size());
            t.done = std::fclose(f) == 0 && t.done;
        }
        break;
    }
    case Way::Save: {
        OwnSaveFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(bytes);
            t.done = f.commit();
        }
        t.err = errno;
        t.why = f.errorString();
        break;
    }
    case Way::Remove:
        t.done = RemoveOwnFile(path, &t.why);
        t.err = errno;
        break;
    case Way::Rename:
        t.done = RenameOwnFile(path, QFileInfo(path).path() + QStringLiteral("/moved"), &t.why);
        t.err = errno;
        break;
    }
    return t;
}

// A file with a second name (a hard link, made by an account that can read it
// where the system allows that): opened to be written in place it is refused, with
// the reason; nothing reaches the other name's bytes, not even a truncation. Read,
// or replaced as a whole by a save, it is used; a file of one name is written.
struct HardLinkCase {
    const char* what;
    Opening how;
    bool refused; // when the file has two names
};

const HardLinkCase kHardLinkCases[] = {
    {"fd read", {Way::Fd, O_RDONLY}, false},
    {"fd written, truncated", {Way::Fd, O_WRONLY | O_CREAT | O_TRUNC}, true},
    {"fd written in place", {Way::Fd, O_WRONLY}, true},
    {"fd read and written", {Way::Fd, O_RDWR}, true},
    {"fd appended", {Way::Fd, O_WRONLY | O_APPEND | O_CREAT}, true},
    {"fd read, appending", {Way::Fd, O_RDONLY | O_APPEND}, true},
    {"file read", {Way::File, 0, QIODevice::ReadOnly}, false},
    {"file written", {Way::File, 0, QIODevice::WriteOnly}, true},
    {"file appended (the error log)", {Way::File, 0, QIODevice::Append}, true},
    {"file read and written (a work copy)", {Way::File, 0, QIODevice::ReadWrite}, true},
    {"file written, existing only", {Way::File, 0, QIODevice::WriteOnly | QIODevice::ExistingOnly}, true},
    {"stream read", {Way::Stream, 0, {}, "rb"}, false},
    {"stream written", {Way::Stream, 0, {}, "wb"}, true},
    {"stream appended", {Way::Stream, 0, {}, "ab"}, true},
    {"stream read and written", {Way::Stream, 0, {}, "r+b"}, true},
    {"saved (the name replaced)", {Way::Save}, false},
};

void PrintTo(const HardLinkCase& c, std::ostream* os) { *os << c.what; }

class OwnFileHardLink : public ::testing::TestWithParam<HardLinkCase> {};

TEST_P(OwnFileHardLink, WrittenInPlaceOnlyWithOneName) {
    const HardLinkCase& c = GetParam();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    AppDir() = tmp.path();
    const QString other = tmp.filePath(QStringLiteral("other")), name = tmp.filePath(QStringLiteral("Error_log.txt"));
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("other's") == 7);
    }
    ASSERT_EQ(::link(QFile::encodeName(other).constData(), QFile::encodeName(name).constData()), 0);

    const Tried t = tryWay(c.how, name);
    if (c.refused) {
        EXPECT_FALSE(t.done);
        EXPECT_EQ(t.err, EMLINK);
        EXPECT_TRUE(t.why.contains(QLatin1String("hard links")) && t.why.contains(name)) << t.why.toStdString();
    } else {
        EXPECT_TRUE(t.done) << t.why.toStdString();
    }
    EXPECT_EQ(readAll(other), QByteArray("other's"));
    if (c.how.way == Way::Save) {
        EXPECT_EQ(readAll(name), QByteArray("new"));
    }

    // One name: written as asked.
    ASSERT_TRUE(QFile::remove(other));
    const Tried alone = tryWay(c.how, name);
    EXPECT_TRUE(alone.done) << alone.why.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnFileHardLink, ::testing::ValuesIn(kHardLinkCases),
                         [](const auto& info) { return CaseName(info.param.what); });

// A path that ends in "/" or "/." names a folder, as the system has it: through a
// link to a file it fails (ENOTDIR) and the file keeps its bytes; a folder there is
// no file to open; "." inside a path changes nothing.
struct SlashCase {
    const char* what;
    const char* path;
    Opening how;
    int err;         // 0: done
    bool kernelSame; // the system's own open(2) gives the same
};

const SlashCase kSlashCases[] = {
    {"file/ read", "file/", {Way::Fd, O_RDONLY}, ENOTDIR, true},
    {"file/. read", "file/.", {Way::Fd, O_RDONLY}, ENOTDIR, true},
    {"link to a file/ written", "flnk/", {Way::Fd, O_WRONLY}, ENOTDIR, true},
    {"link to a file/ truncated", "flnk/", {Way::Fd, O_WRONLY | O_TRUNC}, ENOTDIR, true},
    {"link to a file/. appended", "flnk/.", {Way::Fd, O_WRONLY | O_APPEND}, ENOTDIR, true},
    {"link to a link to a file/ written", "flnk2/", {Way::Fd, O_RDWR}, ENOTDIR, true},
    {"link to a file/ as a file", "flnk/", {Way::File, 0, QIODevice::WriteOnly}, ENOTDIR, false},
    {"link to a file/ as a stream", "flnk/", {Way::Stream, 0, {}, "ab"}, ENOTDIR, false},
    {"link to a file/ saved", "flnk/", {Way::Save}, ENOTDIR, false},
    {"link to a file/ removed", "flnk/", {Way::Remove}, ENOTDIR, false},
    {"link to a file/ renamed", "flnk/", {Way::Rename}, ENOTDIR, false},
    {"link \"slnk\" to \"file/\" written", "slnk", {Way::Fd, O_WRONLY}, ENOTDIR, true},
    {"link to a folder/ written", "dlnk/", {Way::Fd, O_WRONLY}, EISDIR, true},
    {"folder/. written", "dir/.", {Way::Fd, O_WRONLY}, EISDIR, true},
    {"folder/ saved", "dir/", {Way::Save}, EISDIR, false},
    {"link to a folder/, on to a file", "dlnk/./x", {Way::Fd, O_WRONLY}, 0, true},
    {"file through dir/./", "dir/./x", {Way::File, 0, QIODevice::Append}, 0, false},
};

void PrintTo(const SlashCase& c, std::ostream* os) { *os << c.what; }

class OwnFileTrailingSlash : public ::testing::TestWithParam<SlashCase> {};

TEST_P(OwnFileTrailingSlash, NamesAFolderAsForTheSystem) {
    const SlashCase& c = GetParam();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    AppDir() = tmp.path();
    const QDir dir(tmp.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("dir")));
    for (const char* f : {"file", "dir/x"}) {
        QFile file(dir.filePath(QString::fromLatin1(f)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("old") == 3);
    }
    for (const auto& [at, to] : {std::pair{"flnk", "file"}, {"flnk2", "flnk"}, {"slnk", "file/"}, {"dlnk", "dir"}})
        ASSERT_EQ(::symlink(to, QFile::encodeName(dir.filePath(QString::fromLatin1(at))).constData()), 0);
    const QString path = dir.path() + QLatin1Char('/') + QString::fromLatin1(c.path);

    const Tried t = tryWay(c.how, path);
    if (c.err == 0) {
        EXPECT_TRUE(t.done) << t.why.toStdString();
    } else {
        EXPECT_FALSE(t.done);
        if (c.how.way != Way::Save) { // a save's failure is named in its text
            EXPECT_EQ(t.err, c.err) << std::strerror(t.err);
        }
        EXPECT_FALSE(t.why.isEmpty());
    }
    if (c.kernelSame) {
        const int fd = ::open(QFile::encodeName(path).constData(), c.how.flags | O_NONBLOCK | O_CLOEXEC);
        const int err = errno;
        if (c.err == 0) {
            EXPECT_GE(fd, 0);
        } else {
            EXPECT_LT(fd, 0);
            EXPECT_EQ(err, c.err) << "the system: " << std::strerror(err);
        }
        if (fd >= 0)
            ::close(fd);
    }
    // The file behind the link and the folder stay as they were.
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("file"))), QByteArray("old"));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("flnk"))).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("moved"))));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("dir"))).isDir());
    EXPECT_EQ(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 6);
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnFileTrailingSlash, ::testing::ValuesIn(kSlashCases),
                         [](const auto& info) { return CaseName(info.param.what); });

// What each folder sync saw: which folder, and what its watched name held then.
struct FolderSync {
    dev_t dev;
    ino_t ino;
    QByteArray watched; // "missing" when the name was not there
};
std::vector<FolderSync> g_syncs;
QByteArray g_watchedName;

int countingSync(int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    QByteArray bytes("missing");
    const int file = ::openat(fd, g_watchedName.constData(), O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
        char buf[64];
        const ssize_t n = ::read(file, buf, sizeof buf);
        bytes = QByteArray(buf, n > 0 ? int(n) : 0);
        ::close(file);
    }
    g_syncs.push_back({st.st_dev, st.st_ino, bytes});
    return ::fsync(fd);
}

// The folder of a saved or moved file is written to disk after the rename (its
// new entry survives a power cut), and only where durability is asked for; a
// folder that is missing says why.
TEST(OwnFiles, FolderOfAFileIsSynced) {
    enum class Act { Sync, Save, SaveNotDurable, Rename, RenameDurable, RenameDurableAcross, SyncMissing };
    const struct {
        const char* what;
        Act act;
        std::vector<const char*> synced; // the folders, in order
        bool done;
    } cases[] = {
        {"the folder of a name", Act::Sync, {"sub"}, true},
        {"a save", Act::Save, {"sub"}, true},
        {"a save not asked to last", Act::SaveNotDurable, {}, true},
        {"a plain rename", Act::Rename, {}, true},
        {"a durable rename", Act::RenameDurable, {"sub"}, true},
        {"a durable rename across folders", Act::RenameDurableAcross, {"sub", "other"}, true},
        {"a missing folder", Act::SyncMissing, {}, false},
    };
    SetFolderSyncCall(&countingSync);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        AppDir() = tmp.path();
        ASSERT_TRUE(QDir(tmp.path()).mkpath(QStringLiteral("sub")) && QDir(tmp.path()).mkpath(QStringLiteral("other")));
        const QString target = tmp.filePath(QStringLiteral("sub/run.rsf"));
        {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
            QFile moved(tmp.filePath(QStringLiteral("other/moved.rsf")));
            ASSERT_TRUE(moved.open(QIODevice::WriteOnly) && moved.write("new") == 3);
            QFile here(tmp.filePath(QStringLiteral("sub/moved.rsf")));
            ASSERT_TRUE(here.open(QIODevice::WriteOnly) && here.write("new") == 3);
        }
        g_syncs.clear();
        g_watchedName = "run.rsf";
        QString why;
        bool done = false;
        switch (c.act) {
        case Act::Sync:
            done = SyncOwnFolder(target, &why);
            break;
        case Act::Save:
        case Act::SaveNotDurable: {
            OwnSaveFile f(target);
            f.setDurable(c.act == Act::Save);
            done = f.open(QIODevice::WriteOnly) && f.write("new") == 3 && f.commit();
            why = f.errorString();
            break;
        }
        case Act::Rename:
        case Act::RenameDurable:
            done = RenameOwnFile(tmp.filePath(QStringLiteral("sub/moved.rsf")), target,
                                 OwnRenameReplace | (c.act == Act::RenameDurable ? OwnRenameDurable : 0), &why);
            break;
        case Act::RenameDurableAcross:
            done = RenameOwnFile(tmp.filePath(QStringLiteral("other/moved.rsf")), target,
                                 OwnRenameReplace | OwnRenameDurable, &why);
            break;
        case Act::SyncMissing:
            done = SyncOwnFolder(tmp.filePath(QStringLiteral("none/run.rsf")), &why);
            break;
        }
        EXPECT_EQ(done, c.done) << why.toStdString();
        if (!c.done)
            EXPECT_FALSE(why.isEmpty());
        ASSERT_EQ(g_syncs.size(), c.synced.size());
        for (size_t i = 0; i < c.synced.size(); ++i) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(tmp.filePath(QString::fromLatin1(c.synced[i]))).constData(), &st), 0);
            EXPECT_TRUE(g_syncs[i].dev == st.st_dev && g_syncs[i].ino == st.st_ino) << "folder " << c.synced[i];
            // Synced after the rename, never before it: the new file is at its name.
            if (QByteArray(c.synced[i]) == "sub" && c.act != Act::Sync)
                EXPECT_EQ(g_syncs[i].watched, QByteArray("new"));
        }
    }
    SetFolderSyncCall(nullptr);
}

// The renames asked for: never onto a file unless asked, replacing, trading the
// names; in one folder or across two, durable or not.
TEST(OwnFileMoves, RenameReplacesOrTradesOnlyWhenAsked) {
    const struct {
        const char* what;
        int flags;
        bool otherFolder;
        bool done;
        const char* atTarget;
        const char* atSource; // "missing" when gone
    } cases[] = {
        {"plain onto a file", 0, false, false, "target", "source"},
        {"replacing", OwnRenameReplace, false, true, "source", "missing"},
        {"replacing, durable", OwnRenameReplace | OwnRenameDurable, false, true, "source", "missing"},
        {"trading", OwnRenameExchange, false, true, "source", "target"},
        {"trading, durable, across folders", OwnRenameExchange | OwnRenameDurable, true, true, "source", "target"},
        {"replacing, across folders", OwnRenameReplace, true, true, "source", "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        AppDir() = tmp.path();
        ASSERT_TRUE(QDir(tmp.path()).mkpath(QStringLiteral("Backup")));
        const QString source = tmp.filePath(QStringLiteral("Backup/.run.bak.spare"));
        const QString target = tmp.filePath(c.otherFolder ? QStringLiteral("run.bak") : QStringLiteral("Backup/run.bak"));
        for (const auto& [path, bytes] : {std::pair{source, "source"}, {target, "target"}}) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) > 0);
        }
        QString why;
        EXPECT_EQ(RenameOwnFile(source, target, c.flags, &why), c.done) << why.toStdString();
        EXPECT_EQ(readAll(target), QByteArray(c.atTarget));
        EXPECT_EQ(readAll(source), QByteArray(c.atSource));
    }
}

} // namespace

namespace {

// A save told never to replace fails where the name was taken meanwhile (a file
// or a link, on a file system with RENAME_NOREPLACE and on one without): what
// stands there is as it was and no temporary is left; a free name is saved.
TEST(OwnSaveNoReplace, NeverReplacesWhatTookTheName) {
    for (const unsigned refused : {0u, unsigned(RENAME_NOREPLACE)}) {
        SCOPED_TRACE(refused);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("run.kept.rsf"));
        const QString link = dir.filePath(QStringLiteral("link.rsf"));
        SetRenameFlagsRefused(refused);
        for (const QString& name : {file, link}) {
            OwnSaveFile out(name);
            out.setNoReplace(true);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            ASSERT_EQ(out.write("ours"), 4);
            // Taken between the open and the commit.
            if (name == file) {
                QFile his(file);
                ASSERT_TRUE(his.open(QIODevice::WriteOnly));
                his.write("his");
            } else {
                ASSERT_EQ(::symlink("elsewhere", QFile::encodeName(link).constData()), 0);
            }
            EXPECT_FALSE(out.commit());
            EXPECT_EQ(out.commitErrno(), EEXIST);
        }
        EXPECT_EQ(readAll(file), "his");
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), dir.filePath(QStringLiteral("elsewhere")));
        const QString free = dir.filePath(QStringLiteral("run.kept-2.rsf"));
        OwnSaveFile out(free);
        out.setNoReplace(true);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("ours");
        EXPECT_TRUE(out.commit());
        SetRenameFlagsRefused(0);
        EXPECT_EQ(readAll(free), "ours");
        // No temporary left (the dangling link is not listed).
        EXPECT_EQ(entries(dir.path()), (QList<QByteArray>{"run.kept-2.rsf", "run.kept.rsf"}));
    }
}

} // namespace
