// The whole life of a result file, generated: a name of any length the program
// accepts (letters of one to four bytes) in a folder as deep as the system lets a
// path be, through a new file, a run storing rows, a save, a normal close, a killed
// program (or one killed before its first save) and the next start, and an open again. Every stored row must be found in
// the result file, or in a work copy of the user's own that the open-file list
// names for the next start.
//
// As two real accounts on a group folder set up as the README says (root's, 2775,
// mask 002), the life is the user A's, and another member B puts his hand on the
// work copy's name wherever the program holds it: he removes it, renames a file of
// his own (0664 or 0644) or a link of his over it, between rows, before a save,
// after an open and before a close; or he puts a file of his at the backup's name
// or its companion's, or his link at the backup's name (each row is backed up, as a
// run does). No file of A's may change but by a save, a close or a start, and then
// it holds every row stored; B's files keep their bytes, none becomes A's backup.
//
// The check reads the files as a user could: `bzip2 -dc`, the work copy's bytes and
// owner and the list's text, each row found by the name it was stored with at its
// record's place (header of 32 bytes, 30847 bytes a row).
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "frame/DataFolderLock.h"
#include "frame/setup/ShutDown.h"
#include "frame/setup/StartUp.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"

#include "common/BoundedCheck.h"
#include "common/TempDir.h"
#include "common/TwoAccounts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <ctime>
#include <grp.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <set>
#include <sstream>
#include <vector>

using namespace tav;

namespace {

constexpr qint64 kHeader = 32;
constexpr qint64 kRow = 30847;
constexpr int kSystemPathMax = 4096; // with its closing zero

// What B does to the work copy's name, or to the backup's (or its companion's).
// HisTemporary leaves the name alone: a file of his beside it under a save
// temporary's name, as a program killed while it moved his file aside leaves it.
enum class Hand { Remove, Own0664, Own0644, Link, HardLink, Folder, HisTemporary, FileAtBackup, FileAtCompanion, LinkAtBackup };
const char* const kHandNames[] = {"rm",
                                  "his 0664 file",
                                  "his 0644 file",
                                  "his link",
                                  "his hard link",
                                  "his folder",
                                  "his file under a temporary's name",
                                  "his file at the backup's name",
                                  "his file at the companion's name",
                                  "his link at the backup's name"};

// What A (the user, or a power cut) does to A's own work copy: cut to the header,
// emptied, a text file moved over it, cut to one row fewer than saved.
enum class Cut { To32, Empty, Text, Fewer };
const char* const kCutNames[] = {"cut to 32 bytes", "emptied", "a text moved over it", "one row fewer than saved"};

// Before a work copy with no readable result file beside it is taken up by a start,
// the rule: true, it is made whole only when it reads as a result file, else moved
// whole aside (a ".kept" name) with nothing put at the result file's name and the
// user told; false, the older rule (made whole whatever it holds).
constexpr bool kUnreadableWorkCopyKeptAside = true;

// B's aged leftover under a name a start's tidy looks at, as a program of his killed
// in a save (or in the placing of its folder lock) leaves it: a save temporary of
// each kind the programs keep in the folders a start tidies, or a lock temporary.
enum class Left { ResultSave, WorkSave, BackupSave, CompanionSave, DilutorSave, ListSave, LibrarySave, LockTemporary };
const char* const kLeftNames[] = {"result file's save temporary", "work copy's save temporary",
                                  "backup's save temporary",      "companion's save temporary",
                                  "dilutor record's save temporary", "list's save temporary",
                                  "library's save temporary",     "folder lock's temporary"};

// Before which start of the life: the first (the life's program), the one after the
// normal close (a life killed before its first save has none: the next one then), or
// the one after the killed program.
enum class Before { FirstStart, StartAfterClose, NextStart };

struct Plant {
    Left kind = Left::ResultSave;
    Before before = Before::NextStart;
    bool empty = false;        // killed before it wrote a byte
    std::string six = "Bb0Bb0"; // the temporary's six letters or digits
};

// B's hand at the n-th point of the life where the program holds the work copy.
struct HandAt {
    int at = 0;
    Hand hand = Hand::Remove;
};

struct LifeCase {
    int nameBytes = 1;              // the name's bytes before ".rsf"
    std::vector<int> widths{1};     // the bytes of its letters, taken in turn while they fit
    int slack = 0;                  // bytes the work copy's full name stays short of the limit
    int folderBytes = 255;          // the longest folder name on the way
    int folderWidth = 1;            // the bytes of the folders' letters
    int firstRows = 1, afterSave = 0, secondLife = 1;
    bool rewrite = false;           // a sample row stored again after each run
    bool savedInSecondLife = false;
    bool leftOpenToGroup = false;   // the killed program's work copy as an earlier version left it (0664)
    bool killedBeforeSave = false;  // the program killed in the new file's first run, nothing saved yet
    std::vector<HandAt> hands;
    std::optional<Hand> beforeStart; // B's hand on the killed program's work copy before the next start
    std::optional<Cut> cutBeforeClose; // A's own cut of the work copy before the first close
    std::optional<Cut> cutBeforeStart; // A's own cut of the killed program's work copy before the next start
    std::vector<Plant> plants;          // B's aged leftovers, each before a start
};

std::ostream& operator<<(std::ostream& os, const LifeCase& c) {
    os << "{nameBytes " << c.nameBytes << ", widths";
    for (int w : c.widths)
        os << ' ' << w;
    os << ", slack " << c.slack << ", folderBytes " << c.folderBytes << ", folderWidth " << c.folderWidth
       << ", rows " << c.firstRows << '/' << c.afterSave << '/' << c.secondLife << ", rewrite " << c.rewrite
       << ", savedInSecondLife " << c.savedInSecondLife << ", leftOpenToGroup " << c.leftOpenToGroup
       << ", killedBeforeSave " << c.killedBeforeSave << ", hands";
    for (const HandAt& h : c.hands)
        os << " {" << h.at << ' ' << kHandNames[int(h.hand)] << '}';
    if (c.beforeStart)
        os << ", before the start " << kHandNames[int(*c.beforeStart)];
    if (c.cutBeforeClose)
        os << ", before the close A's " << kCutNames[int(*c.cutBeforeClose)];
    if (c.cutBeforeStart)
        os << ", before the start A's " << kCutNames[int(*c.cutBeforeStart)];
    for (const Plant& p : c.plants)
        os << ", B's " << (p.empty ? "empty " : "") << kLeftNames[int(p.kind)] << " " << p.six << " before the "
           << (p.before == Before::FirstStart ? "first" : p.before == Before::StartAfterClose ? "second" : "next")
           << " start";
    os << '}';
    return os;
}

QString letterOf(int bytes, int i) {
    switch (bytes) {
    case 2:
        return QString(QChar(char16_t(0x00e0 + i % 20)));
    case 3:
        return QString(QChar(char16_t(0x4e00 + i % 50)));
    case 4:
        return QString::fromUcs4(std::u32string(1, char32_t(0x1F600 + i % 40)).data(), 1);
    default:
        return QString(QChar(char16_t(u'a' + i % 26)));
    }
}

// Letters of the widths given, in turn while they fit, then one-byte ones: exactly `bytes` bytes.
QString textOf(int bytes, const std::vector<int>& widths) {
    QString s;
    int used = 0;
    for (size_t i = 0; used < bytes; ++i) {
        int w = widths.empty() ? 1 : widths[i % widths.size()];
        if (used + w > bytes)
            w = 1;
        s += letterOf(w, int(i));
        used += w;
    }
    return s;
}

// The values of a section of an ini text, read as a user reads the file.
QStringList listedIn(const QString& iniPath, const QString& section) {
    QFile f(iniPath);
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    bool in = false;
    // UTF-8 when it starts with its byte-order mark; else one byte a letter.
    const QByteArray bytes = f.readAll();
    const QString text = bytes.startsWith("\xEF\xBB\xBF") ? QString::fromUtf8(bytes.mid(3)) : QString::fromLatin1(bytes);
    for (QString line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('['))
            in = line.compare("[" + section + "]", Qt::CaseInsensitive) == 0;
        else if (in && line.contains('='))
            out << line.mid(line.lastIndexOf('=') + 1);
    }
    return out;
}

QByteArray expanded(const QString& file) {
    if (!QFile::exists(file))
        return {};
    // Through its input: bzip2 takes no file name longer than about 1000 bytes.
    QProcess p;
    p.setStandardInputFile(file);
    p.start("bzip2", {"-dc"});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

QByteArray bytesOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each expected row at its record, and nothing after the last.
bool holdsRows(const QByteArray& b, const QStringList& rows) {
    if (b.size() != kHeader + kRow * rows.size())
        return false;
    for (int i = 0; i < rows.size(); ++i)
        if (!b.mid(kHeader + kRow * i, kRow).contains(rows[i].toLatin1()))
            return false;
    return true;
}

struct Host : ResultFilesHost {
    QString dir;
    QString WorkingDir(int) const override { return dir; }
};

const QByteArray kHisBytes = "B's own bytes\n";
const QByteArray kHisLeftover = "B's save, cut short\n";

// ".~" + six + "." + last, cut to a name's 255 bytes at a letter's start, as a save
// names its temporary.
QByteArray temporaryOf(const std::string& six, const QByteArray& last) {
    QByteArray t = ".~" + QByteArray::fromStdString(six) + '.' + last;
    if (t.size() > 255) {
        qsizetype cut = 255;
        while (cut > 9 && (uchar(t.at(cut)) & 0xC0) == 0x80)
            --cut;
        t.truncate(cut);
    }
    return t;
}

// B in a process of his own, acting on a name when told: one line "<hand> <path>"
// in, one line "done" (or what failed) out.
class OtherMember {
public:
    OtherMember(uid_t b, gid_t group) : uid_(b) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ < 0)
            return;
        if (pid_ == 0) {
            ::close(in[1]);
            ::close(out[0]);
            const gid_t groups[] = {group};
            const bool became =
                ::setgroups(1, groups) == 0 && ::setresgid(group, group, group) == 0 && ::setresuid(b, b, b) == 0;
            ::umask(002);
            QByteArray line;
            char ch = 0;
            while (::read(in[0], &ch, 1) == 1) {
                if (ch != '\n') {
                    line += ch;
                    continue;
                }
                const QByteArray said = (became ? act(line) : QByteArray("B could not become the account")) + '\n';
                (void)!::write(out[1], said.constData(), size_t(said.size()));
                line.clear();
            }
            ::_exit(0);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~OtherMember() {
        if (to_ >= 0)
            ::close(to_);
        if (from_ >= 0)
            ::close(from_);
        int status = 0;
        if (pid_ > 0)
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
    }
    bool running() const { return to_ >= 0; }
    uid_t uid() const { return uid_; }

    // From any process forked off this one (A's): B's answer.
    QByteArray tell(Hand hand, const QString& path) const {
        return say(QByteArray::number(int(hand)) + ' ' + QFile::encodeName(path) + '\n');
    }
    // His file name in the folder dir holding bytes, aged past a start's wait.
    QByteArray plant(const QString& dir, const QByteArray& name, const QByteArray& bytes) const {
        return say("P " + (bytes.isEmpty() ? QByteArray("-") : bytes.toHex()) + ' ' + QFile::encodeName(dir) + '/' +
                   name + '\n');
    }

private:
    QByteArray say(const QByteArray& line) const {
        if (::write(to_, line.constData(), size_t(line.size())) != line.size())
            return "B was not reached";
        QByteArray said;
        char ch = 0;
        while (::read(from_, &ch, 1) == 1 && ch != '\n')
            said += ch;
        return said;
    }

public:
    // ".~Kk1Ll2." and the name, cut to a name's 255 bytes at a letter's start.
    static QByteArray hisTemporaryName(const QByteArray& name) {
        QByteArray t = ".~Kk1Ll2." + name;
        if (t.size() > 255) {
            qsizetype cut = 255;
            while (cut > 9 && (uchar(t.at(cut)) & 0xC0) == 0x80)
                --cut;
            t.truncate(cut);
        }
        return t;
    }

    // His file the link leads to, beside the work copy.
    static QString target(const QString& work) { return work.left(work.lastIndexOf('/') + 1) + "~bt"; }
    // His second name of the work copy, where the system lets him make one.
    static QString secondName(const QString& work) { return work.left(work.lastIndexOf('/') + 1) + "~bh"; }

private:
    static QByteArray plantAt(const QByteArray& line) {
        const qsizetype space = line.indexOf(' ', 2);
        const QByteArray hex = line.mid(2, space - 2);
        const QByteArray bytes = hex == "-" ? QByteArray() : QByteArray::fromHex(hex);
        const QByteArray path = line.mid(space + 1);
        const qsizetype slash = path.lastIndexOf('/');
        // By the folder's handle: the name may not fit a path beside a deep folder's.
        const int folder = ::open(path.left(slash).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int fd = folder >= 0 ? ::openat(folder, path.mid(slash + 1).constData(),
                                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664)
                                   : -1;
        bool ok = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        const struct timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
                                          {.tv_sec = ::time(nullptr) - 3600, .tv_nsec = 0}};
        ok = ok && ::futimens(fd, times) == 0;
        const QByteArray why = ok ? QByteArray("done") : QByteArray("his leftover: ") + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        if (folder >= 0)
            ::close(folder);
        return why;
    }

    static QByteArray act(const QByteArray& line) {
        if (line.startsWith("P "))
            return plantAt(line);
        const int space = int(line.indexOf(' '));
        const Hand hand = Hand(line.left(space).toInt());
        const QByteArray work = line.mid(space + 1);
        const QByteArray dir = work.left(work.lastIndexOf('/') + 1);
        const auto his = [](const QByteArray& path, mode_t mode) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            const bool ok = fd >= 0 && ::write(fd, kHisBytes.constData(), size_t(kHisBytes.size())) == kHisBytes.size() &&
                            ::fchmod(fd, mode) == 0;
            if (fd >= 0)
                ::close(fd);
            return ok;
        };
        const auto failed = [](const char* what) { return QByteArray(what) + ": " + std::strerror(errno); };
        // His own folder still at the name (the program did not use the name since):
        // he moves it away himself first, to a name of his own beside.
        struct stat st {};
        static int moved = 0;
        if (hand != Hand::HisTemporary && hand != Hand::HardLink && ::lstat(work.constData(), &st) == 0 &&
            S_ISDIR(st.st_mode) && ::rename(work.constData(), (dir + "~bf" + QByteArray::number(++moved)).constData()) != 0)
            return failed("mv his folder");
        switch (hand) {
        case Hand::Remove:
            // Nothing at the name (his rm before the program used it again): nothing to do.
            return ::unlink(work.constData()) == 0 || errno == ENOENT ? "done" : failed("rm");
        case Hand::Own0664:
        case Hand::Own0644:
            if (!his(dir + "~b1", hand == Hand::Own0664 ? 0664 : 0644))
                return failed("his file");
            return ::rename((dir + "~b1").constData(), work.constData()) == 0 ? "done" : failed("mv");
        case Hand::Link:
            ::unlink((dir + "~b2").constData());
            if (!his(dir + "~bt", 0664) || ::symlink("~bt", (dir + "~b2").constData()) != 0)
                return failed("his link");
            return ::rename((dir + "~b2").constData(), work.constData()) == 0 ? "done" : failed("mv");
        case Hand::HardLink:
            // A work copy closed to the group cannot be given a second name by him.
            ::unlink((dir + "~bh").constData());
            if (::link(work.constData(), (dir + "~bh").constData()) == 0 || errno == EPERM || errno == ENOENT)
                return "done";
            return failed("ln");
        case Hand::Folder:
            if (::unlink(work.constData()) != 0 && errno != ENOENT)
                return failed("rm");
            if (::mkdir(work.constData(), 02775) != 0)
                return failed("mkdir");
            {
                // By the folder's handle: the work copy's name may be as long as a path can be.
                const int folder = ::open(work.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                const int fd = folder >= 0 ? ::openat(folder, "his.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664) : -1;
                const bool ok = fd >= 0 && ::write(fd, kHisBytes.constData(), size_t(kHisBytes.size())) == kHisBytes.size();
                if (fd >= 0)
                    ::close(fd);
                if (folder >= 0)
                    ::close(folder);
                return ok ? "done" : failed("his file in his folder");
            }
        case Hand::HisTemporary: {
            // By the folder's handle: the name is longer than the work copy's.
            const QByteArray temp = hisTemporaryName(work.mid(work.lastIndexOf('/') + 1));
            const int folder = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const int fd = folder >= 0 ? ::openat(folder, temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664) : -1;
            bool ok = fd >= 0 && ::write(fd, kHisBytes.constData(), size_t(kHisBytes.size())) == kHisBytes.size();
            // Aged past the tidy-up's wait.
            const struct timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, {.tv_sec = ::time(nullptr) - 3600, .tv_nsec = 0}};
            ok = ok && ::futimens(fd, times) == 0;
            if (fd >= 0)
                ::close(fd);
            if (folder >= 0)
                ::close(folder);
            return ok ? "done" : failed("his file");
        }
        case Hand::FileAtBackup:
        case Hand::FileAtCompanion:
        case Hand::LinkAtBackup:
            // Here `work` is the backup's name or its companion's; a file of his put
            // there before, he keeps under a name of his own.
            if (struct stat st {}; ::lstat(work.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
                static int kept = 0;
                if (::rename(work.constData(), (dir + "~b5-" + QByteArray::number(++kept)).constData()) != 0)
                    return failed("his mv aside");
            }
            break;
        }
        switch (hand) {
        case Hand::FileAtBackup:
        case Hand::FileAtCompanion:
            if (!his(dir + "~b3", 0664))
                return failed("his file");
            return ::rename((dir + "~b3").constData(), work.constData()) == 0 ? "done" : failed("mv");
        case Hand::LinkAtBackup:
            ::unlink((dir + "~b4").constData());
            if (!his(dir + "~bt", 0664) || ::symlink("~bt", (dir + "~b4").constData()) != 0)
                return failed("his link");
            return ::rename((dir + "~b4").constData(), work.constData()) == 0 ? "done" : failed("mv");
        default:
            break;
        }
        return "no such hand";
    }

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    uid_t uid_ = 0;
};

// Whether any entry of the work copy's folder (the name itself too) is what is
// looked for; read through the folder, as a kept name may not fit a path.
bool anyIn(const QString& folder, const std::function<bool(int dir, const char* name, const struct stat& st)>& is) {
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = dir >= 0 ? ::fdopendir(dir) : nullptr;
    bool found = false;
    for (dirent* e = d ? ::readdir(d) : nullptr; e && !found; e = ::readdir(d)) {
        struct stat st {};
        if (QByteArray(e->d_name) != "." && QByteArray(e->d_name) != ".." &&
            ::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            found = is(dir, e->d_name, st);
    }
    if (d)
        ::closedir(d);
    else if (dir >= 0)
        ::close(dir);
    return found;
}

bool anyBeside(const QString& work, const std::function<bool(int dir, const char* name, const struct stat& st)>& is) {
    return anyIn(QFileInfo(work).path(), is);
}

QByteArray bytesAt(int dir, const char* name) {
    const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    QByteArray bytes;
    char buf[65536];
    for (ssize_t got; fd >= 0 && (got = ::read(fd, buf, sizeof buf)) > 0;)
        bytes.append(buf, got);
    if (fd >= 0)
        ::close(fd);
    return bytes;
}

// B's folder, with his file in it, anywhere beside the work copy (at its name or kept).
bool hisFolderBeside(const QString& work) {
    return anyBeside(work, [](int dir, const char* name, const struct stat& st) {
        if (!S_ISDIR(st.st_mode) || st.st_uid == ::geteuid())
            return false;
        const int sub = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        const bool his = sub >= 0 && bytesAt(sub, "his.txt") == kHisBytes;
        if (sub >= 0)
            ::close(sub);
        return his;
    });
}

// A file of A's own with these bytes beside the work copy, other than at its name
// (nor at a name of B's: his second name of A's file holds its bytes too).
bool keptBeside(const QString& work, const QByteArray& bytes) {
    const QByteArray own = QFile::encodeName(QFileInfo(work).fileName());
    return anyBeside(work, [&](int dir, const char* name, const struct stat& st) {
        return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && own != name && name[0] != '~' &&
               st.st_size == bytes.size() &&
               bytesAt(dir, name) == bytes;
    });
}

// The bytes of each file of the account's in the folder, sorted.
QList<QByteArray> filesOf(const QString& folder, uid_t uid) {
    QList<QByteArray> files;
    anyIn(folder, [&](int dir, const char* name, const struct stat& st) {
        if (S_ISREG(st.st_mode) && st.st_uid == uid)
            files << bytesAt(dir, name);
        return false;
    });
    std::sort(files.begin(), files.end());
    return files;
}

// Whether every file of before (sorted) is in now (sorted), each once.
bool allStill(const QList<QByteArray>& before, const QList<QByteArray>& now) {
    return std::includes(now.begin(), now.end(), before.begin(), before.end());
}

// A's own cut of A's own work copy at its name; false when the name is not A's file.
bool cutWork(Cut cut, const QString& work, qint64 savedRows) {
    const QFileInfo w(work);
    if (!w.isFile() || w.isSymLink() || w.ownerId() != ::geteuid())
        return false;
    const QByteArray name = QFile::encodeName(work);
    switch (cut) {
    case Cut::To32:
        return ::truncate(name.constData(), kHeader) == 0;
    case Cut::Empty:
        return ::truncate(name.constData(), 0) == 0;
    case Cut::Fewer:
        return savedRows >= 1 && ::truncate(name.constData(), kHeader + (savedRows - 1) * kRow) == 0;
    case Cut::Text: {
        const QByteArray text = name.left(name.lastIndexOf('/') + 1) + "~at";
        QFile f(QFile::decodeName(text));
        return f.open(QIODevice::WriteOnly) && f.write("A's notes of the week\n") > 0 && (f.close(), true) &&
               ::rename(text.constData(), name.constData()) == 0;
    }
    }
    return false;
}

struct LifeShape {
    int depth = 0;     // folders below "Results"
    int pathBytes = 0; // of the work copy's full name
    int hands = 0;     // B's hands that acted
    int plants = 0;    // B's leftovers put before a start
};

// One life; empty when every row was where it must be at each step, else what was
// not. In dataFolder when given (else a folder of its own), with B's hands when he is given.
std::string LiveOnce(const LifeCase& c, LifeShape* shape = nullptr, const QString& dataFolder = {},
                     const OtherMember* b = nullptr) {
    static int serial = 0;
    const int id = ++serial;
    TempDir tmp;
    const QString data = dataFolder.isEmpty() ? QDir(tmp.path()).canonicalPath() : dataFolder;
    const QString saved = AppDir();
    struct Back {
        QString dir;
        ~Back() { AppDir() = dir; }
    } back{saved};
    AppDir() = data;
    QDir().mkpath(data + "/Backup");
    QDir().mkpath(data + "/Methods");

    const QString name = textOf(c.nameBytes, c.widths);
    const int workName = int(QFile::encodeName(name + ".~rsf").size());
    // Folders below "Results" until the work copy's full name is slack bytes short
    // of the limit (or no folder when that is too short already).
    QString folder = data + "/Results";
    int room = (kSystemPathMax - 1 - c.slack) - int(QFile::encodeName(folder).size()) - 1 - workName;
    int depth = 0;
    for (; room >= 2; ++depth) {
        const int bytes = std::min({c.folderBytes, room - 1, 255});
        folder += "/" + textOf(bytes, {c.folderWidth});
        room -= bytes + 1;
    }
    if (!QDir().mkpath(folder))
        return "the folder could not be made";
    const QString file = folder + "/" + name + ".rsf";
    const QString work = folder + "/" + name + ".~rsf";
    const QString registry = data + "/Recentfiles.ini";
    if (shape)
        *shape = {depth, int(QFile::encodeName(work).size())};
    std::ostringstream where;
    where << "path of " << QFile::encodeName(work).size() << " bytes: ";

    QStringList rows; // what each record must hold
    const auto row = [&](const QString& mark) {
        TTreeItem it;
        it.Attribute1 = "1";
        it.Attribute2 = "1";
        it.Attribute3 = "Sample";
        it.Attribute4 = mark;
        it.Attribute5 = "id";
        it.Attribute6 = ResFixed(1.5);
        it.Attribute7 = ResFixed(0.5);
        it.Attribute8 = ResFixed(1.0);
        it.Attribute9 = ResFixed(0.01);
        it.Attribute12 = ResFixed(1.5);
        it.Attribute13 = ResFixed(0.25);
        it.Attribute14 = it.Attribute15 = it.Attribute16 = kNoValue;
        it.Attribute17 = it.Attribute18 = it.Attribute22 = it.Attribute23 = kNoValue;
        it.Attribute21 = 45000.5;
        return it;
    };
    // B's hand at the points where the program holds the work copy; A's result
    // file and B's own file keep their bytes there.
    int point = 0;
    int hisAtBackup = 0; // his files put at the backup's names
    QByteArray resultBytes = bytesOf(file);
    std::string handFailure;
    bool folderPlanted = false;
    const auto hand = [&](const char* where, std::optional<Hand> only = std::nullopt) -> std::optional<Hand> {
        const int at = only ? -1 : point++;
        if (!b || !handFailure.empty())
            return std::nullopt;
        for (const HandAt& h : only ? std::vector<HandAt>{{-1, *only}} : c.hands) {
            if (h.at != at)
                continue;
            const QString bak = BackupName(file);
            const QString at = h.hand == Hand::FileAtBackup || h.hand == Hand::LinkAtBackup ? bak
                               : h.hand == Hand::FileAtCompanion                          ? CompanionName(bak)
                                                                                          : work;
            const QByteArray said = b->tell(h.hand, at);
            if (shape)
                ++shape->hands;
            folderPlanted = folderPlanted || h.hand == Hand::Folder;
            if (said != "done")
                handFailure = where + std::string(": B's ") + kHandNames[int(h.hand)] + " failed: " + said.toStdString();
            else if (h.hand == Hand::FileAtBackup || h.hand == Hand::FileAtCompanion)
                ++hisAtBackup;
            else if (bytesOf(file) != resultBytes)
                handFailure = where + std::string(": the result file changed with B's hand");
            return h.hand; // one hand at a point
        }
        return std::nullopt;
    };
    const auto hisBytesKept = [&] {
        const QString his = OtherMember::target(work);
        return !QFile::exists(his) || bytesOf(his) == kHisBytes;
    };
    // What a user sees in the backup folder after B's hands there: every file of his
    // holds his bytes (none became A's backup), and one stands for each file he put.
    // B's leftovers put before the starts: each must stay at its name as he left it.
    struct Planted {
        QString folder;
        QByteArray name, bytes;
        std::string what;
    };
    std::vector<Planted> planted;
    const auto backupsKept = [&]() -> std::string {
        QDir backup(data + "/Backup");
        int his = 0;
        for (const QFileInfo& f : backup.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (f.isSymLink() || f.ownerId() == ::geteuid())
                continue;
            if (std::any_of(planted.begin(), planted.end(), [&](const Planted& p) {
                    return p.folder == backup.path() && p.name == QFile::encodeName(f.fileName());
                }))
                continue;
            if (bytesOf(f.filePath()) != kHisBytes)
                return "a file of B's in the backup folder holds other bytes than his: " + f.fileName().toStdString();
            ++his;
        }
        if (his < hisAtBackup)
            return std::to_string(hisAtBackup) + " files of B's were put in the backup folder, " +
                   std::to_string(his) + " are there";
        return {};
    };
    // A save, a close or a start: the result file holds every row stored, or is as it was.
    const auto savedOrKept = [&](const char* step) -> std::string {
        const QByteArray now = bytesOf(file);
        if (now != resultBytes && !holdsRows(expanded(file), rows))
            return where.str() + "the result file changed at " + step + " but does not hold the " +
                   std::to_string(rows.size()) + " rows stored";
        resultBytes = now;
        return {};
    };
    int marks = 0;
    const auto store = [&](ResultFiles& rf, int n) {
        TMethodRec m;
        m.MthName = "Method A";
        TCalibrationRec cal;
        TPlotData pts[4] = {{0, 0}, {1, 0.5f}, {2, 1}, {3, 0.5f}};
        for (int i = 0; i < n; ++i) {
            if (!rows.isEmpty())
                hand("before a row");
            const QString mark = QStringLiteral("L%1R%2").arg(id).arg(++marks);
            rf.WriteResultRecord(file, false, row(mark), 0, int(rows.size()) + 1, m, 1.0f, cal, pts, 4);
            rows << mark;
            if (c.rewrite) {
                // The sample row stored again after its next run, in place.
                const QString again = QStringLiteral("L%1R%2").arg(id).arg(++marks);
                rf.WriteResultRecord(file, true, row(again), 0, int(rows.size()), m, 1.0f, cal, pts, 4);
                rows.last() = again;
            }
            // Backed up after each row, as a run does.
            rf.BackupResultFile(file);
            rf.WaitForBackup();
        }
    };
    // Found in the result file, or in a work copy of A's own the list names for the next start.
    const auto found = [&](const char* step) -> std::string {
        if (!handFailure.empty())
            return where.str() + handFailure;
        if (!hisBytesKept())
            return where.str() + "after " + step + ", B's file behind his link changed";
        if (std::string e = backupsKept(); !e.empty())
            return where.str() + "after " + step + ", " + e;
        if (folderPlanted && !hisFolderBeside(work))
            return where.str() + "after " + step + ", B's folder with his file is gone";
        if (std::string e = savedOrKept(step); !e.empty())
            return e;
        if (holdsRows(expanded(file), rows))
            return {};
        if (holdsRows(bytesOf(work), rows) && listedIn(registry, "Tavorine").contains(file) &&
            QFileInfo(work).isFile() && !QFileInfo(work).isSymLink() && QFileInfo(work).ownerId() == ::geteuid())
            return {};
        return where.str() + "after " + step + ", " + std::to_string(rows.size()) +
               " rows are neither in the result file nor in a listed work copy of A's own";
    };
    // The program's close: each slot's work copy at its name, then the listed files.
    const auto closeProgram = [&](ResultFiles& rf, Dialogs& dialogs) {
        ShutDownWork close(
            data, dialogs,
            [&] {
                rf.WaitForBackup();
                rf.KeepWorkCopyAtName();
            },
            [&] { return rf.OpenedThisRun(); });
        close.Begin();
        while (close.Step()) {
        }
        close.Finish();
    };

    try {
        ScriptedDialogs dialogs;
        Host host;
        host.dir = folder;
        const auto newFile = [&](ResultFiles& rf) -> std::string {
            dialogs.inputs.enqueue(name);
            QString current;
            if (!rf.NewResultsFile(current, true) || current != file)
                return where.str() + "the new file was not taken: " + dialogs.texts().join(" | ").toStdString();
            rf.CurrentResFile = current;
            return {};
        };
        // B's leftovers due before this start, in the folders a start tidies.
        const auto plantFor = [&](Before when) -> std::string {
            for (const Plant& p : c.plants) {
                const Before due =
                    p.before == Before::StartAfterClose && c.killedBeforeSave ? Before::NextStart : p.before;
                if (!b || due != when)
                    continue;
                QString in = data;
                QByteArray name;
                QByteArray bytes = p.empty ? QByteArray() : kHisLeftover;
                const QByteArray six = QByteArray::fromStdString(p.six);
                switch (p.kind) {
                case Left::ResultSave:
                    in = folder;
                    name = temporaryOf(p.six, QFile::encodeName(QFileInfo(file).fileName()));
                    break;
                case Left::WorkSave:
                    in = folder;
                    name = temporaryOf(p.six, QFile::encodeName(QFileInfo(work).fileName()));
                    break;
                case Left::BackupSave:
                    in = data + "/Backup";
                    name = temporaryOf(p.six, QFile::encodeName(QFileInfo(BackupName(file)).fileName()));
                    break;
                case Left::CompanionSave:
                    in = data + "/Backup";
                    name = temporaryOf(p.six, QFile::encodeName(QFileInfo(CompanionName(BackupName(file))).fileName()));
                    break;
                case Left::DilutorSave:
                    name = temporaryOf(p.six, "Dilutor" + QByteArray::number(1 + uchar(six.at(0)) % 2) + ".pos");
                    break;
                case Left::ListSave:
                    name = temporaryOf(p.six, "Recentfiles.ini");
                    break;
                case Left::LibrarySave:
                    in = data + "/Methods";
                    name = temporaryOf(p.six, "Method.lib");
                    break;
                case Left::LockTemporary:
                    // Empty, or a holder's text of a start of his that was killed.
                    name = QFile::encodeName(kTavorineFolderLock) + '.' + six;
                    if (!p.empty)
                        bytes = "4242\nTavorine\nlab-pc\n" +
                                QDateTime::currentDateTime().addSecs(-3600).toString(Qt::ISODate).toUtf8() + "\nb\n";
                    break;
                }
                if (std::any_of(planted.begin(), planted.end(),
                                [&](const Planted& q) { return q.folder == in && q.name == name; }))
                    continue; // the same name drawn twice
                const std::string what = std::string(p.empty ? "empty " : "") + kLeftNames[int(p.kind)];
                if (const QByteArray said = b->plant(in, name, bytes); said != "done")
                    return "B's " + what + " could not be put: " + said.toStdString();
                planted.push_back({in, name, bytes, what});
                if (shape)
                    ++shape->plants;
            }
            return {};
        };
        // Each of B's leftovers at its name with his bytes.
        const auto plantsKept = [&](const char* step) -> std::string {
            for (const Planted& p : planted) {
                const int dir = ::open(QFile::encodeName(p.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                struct stat st {};
                const bool kept = dir >= 0 && ::fstatat(dir, p.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                  S_ISREG(st.st_mode) && st.st_uid == b->uid() && bytesAt(dir, p.name.constData()) == p.bytes;
                if (dir >= 0)
                    ::close(dir);
                if (!kept)
                    return where.str() + step + " took B's " + p.what + " \"" + p.name.toStdString() + "\" from " +
                           QFile::encodeName(p.folder).toStdString();
            }
            return {};
        };
        // The folders where B's files lie: none of his may go at a start.
        QStringList watched{data, data + "/Backup", data + "/Methods", data + "/Results"};
        if (!watched.contains(folder))
            watched << folder;
        const auto hisFiles = [&] {
            std::vector<QList<QByteArray>> files;
            for (const QString& f : watched)
                files.push_back(b ? filesOf(f, b->uid()) : QList<QByteArray>());
            return files;
        };
        // The program's start on the data folder: its folder lock, then the tidy-up and
        // the files a killed one listed. The lock goes with the program (closed or killed).
        std::optional<DataFolderLock> program;
        const auto startProgram = [&](Before when, const char* step) -> std::string {
            program.reset();
            if (std::string e = plantFor(when); !e.empty())
                return where.str() + e;
            const std::vector<QList<QByteArray>> before = hisFiles();
            program.emplace(data, kTavorineFolderLock, QStringLiteral("Tavorine"));
            if (!TakeDataFolder(*program, data, dialogs))
                return where.str() + step + " was refused: " + dialogs.texts().join(" | ").toStdString();
            AppDir() = data;
            const std::vector<QList<QByteArray>> now = hisFiles();
            for (size_t i = 0; i < before.size(); ++i)
                if (!allStill(before[i], now[i]))
                    return where.str() + step + " lost a file of B's in " + QFile::encodeName(watched[int(i)]).toStdString();
            return plantsKept(step);
        };
        if (std::string e = startProgram(Before::FirstStart, "the first start"); !e.empty())
            return e;
        if (c.killedBeforeSave) {
            // New file, a run, and the program killed before anything was saved.
            ResultFiles rf(1, host, registry);
            if (std::string e = newFile(rf); !e.empty())
                return e;
            store(rf, c.firstRows);
            rf.WaitForBackup();
        } else {
            {
                // New file, a run, a save, more rows, a normal close.
                ResultFiles rf(1, host, registry);
                if (std::string e = newFile(rf); !e.empty())
                    return e;
                store(rf, c.firstRows);
                hand("before the save");
                if (rf.SaveResultFile(file) && !holdsRows(expanded(file), rows))
                    return where.str() + "the save did not store every row";
                if (std::string e = savedOrKept("the save"); !e.empty())
                    return e;
                store(rf, c.afterSave);
                rf.WaitForBackup();
                hand("before the close");
                QByteArray cutBytes;
                bool cutKept = false; // the cut copy must be kept beside the saved file
                if (c.cutBeforeClose && handFailure.empty()) {
                    // A's own hand on the work copy the program holds: the rows after the
                    // save go with it, and the close must not put the cut copy in place of
                    // the saved file.
                    const qint64 saved = std::max<qint64>((expanded(file).size() - kHeader) / kRow, 0);
                    if (cutWork(*c.cutBeforeClose, work, saved) && *c.cutBeforeClose != Cut::Text) {
                        rows = rows.mid(0, int(saved));
                        cutBytes = bytesOf(work);
                        cutKept = saved >= 1;
                    }
                }
                closeProgram(rf, dialogs);
                if (std::string e = found("the first close"); !e.empty())
                    return e;
                if (cutKept && !keptBeside(work, cutBytes))
                    return where.str() + "the close did not keep A's cut work copy beside the saved file";
            }
            // Closed as it should: the next run starts anew.
            if (std::string e = startProgram(Before::StartAfterClose, "the start after the close"); !e.empty())
                return e;
            {
                // Opened again, more rows, and the program killed (nothing closed).
                ResultFiles rf(1, host, registry);
                if (!rf.LoadResultFile(file))
                    return where.str() + "not opened again after the close";
                hand("after the open");
                store(rf, c.secondLife);
                if (c.savedInSecondLife) {
                    hand("before the save");
                    rf.SaveResultFile(file);
                    if (std::string e = savedOrKept("the save"); !e.empty())
                        return e;
                }
                rf.WaitForBackup();
            }
        }
        if (std::string e = found("the killed program"); !e.empty())
            return e;
        if (c.leftOpenToGroup && QFileInfo(work).isFile() && !QFileInfo(work).isSymLink())
            ::chmod(QFile::encodeName(work).constData(), 0664);
        // A's own hand on what the killed program left (or a power cut's): its rows
        // after the save are gone, and the start must keep the saved file as it is.
        QByteArray startCutBytes;
        bool startCut = false;
        if (c.cutBeforeStart && !c.killedBeforeSave) {
            const qint64 saved = std::max<qint64>((expanded(file).size() - kHeader) / kRow, 0);
            if (saved >= 1 && cutWork(*c.cutBeforeStart, work, saved)) {
                rows = rows.mid(0, int(saved));
                startCutBytes = bytesOf(work);
                startCut = true;
            }
        }
        // The same of a work copy never saved: no result file stands beside it.
        bool unsavedCut = false;
        if (c.cutBeforeStart && c.killedBeforeSave && !QFile::exists(file) &&
            cutWork(*c.cutBeforeStart, work, rows.size())) {
            rows = *c.cutBeforeStart == Cut::Fewer ? rows.mid(0, rows.size() - 1) : QStringList();
            startCutBytes = bytesOf(work);
            unsavedCut = true;
        }
        // B's hand on what the killed program left, before the next start.
        const std::optional<Hand> leftover =
            c.beforeStart ? hand("before the next start", c.beforeStart) : std::optional<Hand>();
        if (!handFailure.empty())
            return where.str() + handFailure;
        const Hand leftHand = leftover.value_or(Hand::HardLink); // his second name takes nothing
        const std::string leftoverName = kHandNames[int(leftHand)];
        const QString his = OtherMember::secondName(work);
        const QByteArray hisSecond = bytesOf(his);
        const bool taken = leftHand != Hand::HardLink && leftHand != Hand::HisTemporary;
        const QByteArray hisTemporary = OtherMember::hisTemporaryName(QFile::encodeName(QFileInfo(work).fileName()));
        if (taken) {
            // His hand took A's rows after the last save with the work copy: those the
            // result file holds stay, and nothing of A's may change at the start.
            const qint64 saved = (expanded(file).size() - kHeader) / kRow;
            rows = rows.mid(0, int(std::max<qint64>(saved, 0)));
        }
        // The next start takes it up: made whole in the result file.
        const QByteArray atName = bytesOf(work);
        const bool hadFile = QFile::exists(file);
        const qsizetype toldBefore = dialogs.texts().size();
        // The killed program's folder lock goes with it.
        if (std::string e = startProgram(Before::NextStart, "the next start"); !e.empty())
            return e;
        if (taken && (bytesOf(file) != resultBytes || QFile::exists(file) != hadFile))
            return where.str() + "the start changed A's result file after B's " + leftoverName + ": " +
                   dialogs.texts().join(" | ").toStdString();
        if (leftover && leftHand != Hand::Remove && QFile::exists(his) && bytesOf(his) != hisSecond)
            return where.str() + "the start wrote through B's second name";
        if (unsavedCut && !taken) {
            // Rows with the marker are made whole, what reads as no result file is kept
            // aside whole with nothing put at the result file's name, and the user told;
            // a header alone may go either way.
            const bool madeWhole = QFile::exists(file) && expanded(file) == startCutBytes;
            const bool keptAside = !QFile::exists(file) && !QFile::exists(work) &&
                                   keptBeside(work, startCutBytes) && dialogs.texts().size() > toldBefore;
            const Cut cut = *c.cutBeforeStart;
            const bool marked = cut == Cut::Fewer || cut == Cut::To32;
            const bool ok = !kUnreadableWorkCopyKeptAside ? madeWhole
                            : !marked                     ? keptAside
                            : rows.isEmpty()              ? madeWhole || keptAside
                                                          : madeWhole;
            if (!ok)
                return where.str() + "the start took A's never saved work copy (" + kCutNames[int(cut)] + ") " +
                       (madeWhole ? "into the result file" : keptAside ? "aside" : "neither whole nor aside") + ": " +
                       dialogs.texts().join(" | ").toStdString();
            if (!madeWhole || rows.isEmpty())
                return plantsKept("the end of the life"); // nothing of A's to open
        }
        if (std::string e = savedOrKept("the start"); !e.empty())
            return e;
        if (leftHand == Hand::HisTemporary &&
            !anyBeside(work, [&](int dir, const char* n, const struct stat&) {
                return hisTemporary == n && bytesAt(dir, n) == kHisBytes;
            }))
            return where.str() + "the start removed B's file under a temporary's name";
        if (startCut && (!leftover || !taken) && !keptBeside(work, startCutBytes))
            return where.str() + "the start did not keep A's cut work copy beside the saved file: " +
                   dialogs.texts().join(" | ").toStdString();
        // B's own file at the name (not a link): its bytes stay, at the name or moved
        // aside whole beside it.
        const auto hisFileKept = [&] {
            if (bytesOf(work) == atName)
                return true;
            // Any file of his beside the name (a kept name may be cut to fit), read through
            // the folder: a name longer than the work copy's may not fit a path.
            const QFileInfo w(work);
            const QByteArray own = QFile::encodeName(w.fileName());
            const int dir = ::open(QFile::encodeName(w.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            DIR* d = dir >= 0 ? ::fdopendir(dir) : nullptr;
            bool kept = false;
            for (dirent* e = d ? ::readdir(d) : nullptr; e && !kept; e = ::readdir(d)) {
                const QByteArray n(e->d_name);
                struct stat st {};
                if (n == own || ::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISREG(st.st_mode) || st.st_uid == ::geteuid())
                    continue;
                const int fd = ::openat(dir, e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
                QByteArray bytes;
                char buf[4096];
                for (ssize_t got; fd >= 0 && (got = ::read(fd, buf, sizeof buf)) > 0;)
                    bytes.append(buf, got);
                if (fd >= 0)
                    ::close(fd);
                kept = bytes == atName;
            }
            if (d)
                ::closedir(d);
            else if (dir >= 0)
                ::close(dir);
            return kept;
        };
        if (taken && leftHand != Hand::Remove) {
            // The name is B's: his file stays as it is.
            if (leftHand != Hand::Link && bytesOf(work) != atName)
                return where.str() + "the start changed B's file at the work copy's name";
            if (!hisBytesKept())
                return where.str() + "the start changed B's file behind his link";
        }
        if (taken && !hadFile)
            return {}; // nothing of A's was saved: there is nothing more to open
        if (!holdsRows(expanded(file), rows))
            return where.str() + "the next start did not make the result file whole: " +
                   dialogs.texts().join(" | ").toStdString();
        if (taken && leftHand == Hand::Link) {
            // His link at the name is refused by the open, which reads and writes nothing.
            bool opened = false;
            try {
                ResultFiles rf(1, host, registry);
                opened = rf.LoadResultFile(file);
            } catch (const std::exception&) {
            }
            if (opened)
                return where.str() + "the open took B's link at the work copy's name";
            if (!hisBytesKept() || !holdsRows(expanded(file), rows))
                return where.str() + "the refused open changed B's file or A's result file";
            return {};
        }
        {
            // Opened again: every row there, and one more closed normally.
            ResultFiles rf(1, host, registry);
            if (!rf.LoadResultFile(file))
                return where.str() + "not opened after the start: " + dialogs.texts().join(" | ").toStdString();
            if (!holdsRows(bytesOf(work), rows))
                return where.str() + "the open after the start lacks rows";
            if (taken && leftHand != Hand::Remove && leftHand != Hand::Link && leftHand != Hand::Folder &&
                !hisFileKept())
                return where.str() + "the open after the start lost B's file at the work copy's name";
            if (!hisBytesKept())
                return where.str() + "the open after the start changed B's file behind his link";
            hand("after the open");
            store(rf, 1);
            rf.WaitForBackup();
            hand("before the close");
            closeProgram(rf, dialogs);
        }
        if (std::string e = found("the last close"); !e.empty())
            return e;
        if (!holdsRows(expanded(file), rows) || QFile::exists(work))
            return where.str() + "the last close did not make the result file whole";
        if (std::string e = plantsKept("the life"); !e.empty())
            return e;
    } catch (const std::exception& e) {
        return where.str() + "raised: " + e.what();
    }
    return {};
}

rc::Gen<std::optional<Cut>> genCut() {
    return rc::gen::weightedOneOf<std::optional<Cut>>(
        {{2, rc::gen::just(std::optional<Cut>())},
         {1, rc::gen::map(rc::gen::element(Cut::To32, Cut::Empty, Cut::Text, Cut::Fewer),
                          [](Cut k) { return std::optional<Cut>(k); })}});
}

rc::Gen<Plant> genPlant() {
    return rc::gen::build<Plant>(
        rc::gen::set(&Plant::kind, rc::gen::element(Left::ResultSave, Left::WorkSave, Left::BackupSave,
                                                    Left::CompanionSave, Left::DilutorSave, Left::ListSave,
                                                    Left::LibrarySave, Left::LockTemporary)),
        rc::gen::set(&Plant::before, rc::gen::element(Before::FirstStart, Before::StartAfterClose, Before::NextStart)),
        rc::gen::set(&Plant::empty, rc::gen::map(rc::gen::inRange(0, 4), [](int i) { return i == 0; })),
        rc::gen::set(&Plant::six, rc::gen::container<std::string>(
                                      6, rc::gen::elementOf(std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")))));
}

rc::Gen<LifeCase> genLife() {
    return rc::gen::build<LifeCase>(
        rc::gen::set(&LifeCase::nameBytes, rc::gen::oneOf(rc::gen::just(244), rc::gen::inRange(1, 245))),
        rc::gen::set(&LifeCase::widths, rc::gen::nonEmpty(rc::gen::container<std::vector<int>>(rc::gen::inRange(1, 5)))),
        rc::gen::set(&LifeCase::slack, rc::gen::oneOf(rc::gen::just(0), rc::gen::inRange(0, 4000))),
        rc::gen::set(&LifeCase::folderBytes, rc::gen::oneOf(rc::gen::just(255), rc::gen::inRange(1, 256))),
        rc::gen::set(&LifeCase::folderWidth, rc::gen::inRange(1, 5)),
        rc::gen::set(&LifeCase::firstRows, rc::gen::inRange(1, 5)),
        rc::gen::set(&LifeCase::afterSave, rc::gen::inRange(0, 4)),
        rc::gen::set(&LifeCase::secondLife, rc::gen::inRange(1, 4)),
        rc::gen::set(&LifeCase::rewrite, rc::gen::arbitrary<bool>()),
        rc::gen::set(&LifeCase::savedInSecondLife, rc::gen::arbitrary<bool>()),
        rc::gen::set(&LifeCase::leftOpenToGroup, rc::gen::arbitrary<bool>()),
        // One life in three killed in its first run (shrinks to a life that saves), at
        // any size: a choice drawn at RapidCheck's small sizes leans to its first values.
        rc::gen::set(&LifeCase::killedBeforeSave,
                     rc::gen::resize(100, rc::gen::map(rc::gen::inRange(0, 3), [](int i) { return i == 2; }))),
        rc::gen::set(&LifeCase::beforeStart,
                     rc::gen::resize(100, rc::gen::weightedOneOf<std::optional<Hand>>(
                         {{1, rc::gen::just(std::optional<Hand>())},
                          {3, rc::gen::map(rc::gen::element(Hand::Remove, Hand::Own0664, Hand::Own0644, Hand::Link,
                                                            Hand::HardLink, Hand::HardLink, Hand::Folder,
                                                            Hand::HisTemporary),
                                           [](Hand h) { return std::optional<Hand>(h); })}}))),
        // A's own cut in one life in three before the first close, and before the start.
        rc::gen::set(&LifeCase::cutBeforeClose, rc::gen::resize(100, genCut())),
        rc::gen::set(&LifeCase::cutBeforeStart, rc::gen::resize(100, genCut())),
        // B's leftovers in three lives of four, up to five, each before one of the starts.
        rc::gen::set(&LifeCase::plants,
                     rc::gen::resize(100, rc::gen::mapcat(rc::gen::weightedOneOf<int>({{1, rc::gen::just(0)},
                                                                                       {3, rc::gen::inRange(1, 6)}}),
                                                          [](int n) {
                                                              return rc::gen::container<std::vector<Plant>>(
                                                                  size_t(n), genPlant());
                                                          }))),
        // Points counted through the life: at most about 20 where a life is long.
        rc::gen::set(&LifeCase::hands,
                     rc::gen::resize(6, rc::gen::container<std::vector<HandAt>>(rc::gen::build<HandAt>(
                         rc::gen::set(&HandAt::at, rc::gen::inRange(0, 20)),
                         rc::gen::set(&HandAt::hand, rc::gen::element(Hand::Remove, Hand::Own0664, Hand::Own0644,
                                                                      Hand::Link, Hand::HardLink, Hand::Folder,
                                                                      Hand::FileAtBackup, Hand::FileAtCompanion,
                                                                      Hand::LinkAtBackup)))))));
}

// The lives as the two accounts, each in a data folder of its own set up as the
// README says; without them (not root) A's lives alone, without B's hands.
class Lives {
public:
    Lives() {
        if (acc_.available())
            b_ = std::make_unique<OtherMember>(acc_.b(), acc_.group());
    }
    bool withHands() const { return b_ && b_->running(); }
    std::string live(const LifeCase& c, LifeShape* shape) {
        if (!withHands())
            return LiveOnce(c, shape);
        const QString data = acc_.dataFile(QStringLiteral("life%1").arg(++lives_));
        const QByteArray d = QFile::encodeName(data);
        if (::mkdir(d.constData(), 0775) != 0 || ::chown(d.constData(), 0, acc_.group()) != 0 ||
            ::chmod(d.constData(), 02775) != 0)
            return "the data folder could not be made";
        const QString got = acc_.runAs(acc_.a(), [&] {
            ::umask(002);
            LifeShape inChild;
            const std::string failure = LiveOnce(c, &inChild, data, b_.get());
            return failure.empty()
                       ? QStringLiteral("ok %1 %2 %3 %4")
                             .arg(inChild.depth)
                             .arg(inChild.pathBytes)
                             .arg(inChild.hands)
                             .arg(inChild.plants)
                       : QString::fromStdString(failure);
        });
        // rm walks by handles: a kept name beside a work copy at the limit does not fit a path.
        QProcess::execute("rm", {"-rf", "--", data});
        const QStringList ok = got.split(' ');
        if (ok.size() != 5 || ok[0] != "ok")
            return got.toStdString();
        *shape = {ok[1].toInt(), ok[2].toInt(), ok[3].toInt(), ok[4].toInt()};
        return {};
    }

private:
    TwoAccounts acc_;
    std::unique_ptr<OtherMember> b_;
    int lives_ = 0;
};

} // namespace

TEST(ResultFileLife, EveryStoredRowIsInTheResultFileOrAListedWorkCopy) {
    TextTable::instance().setActiveLanguage(TextTable::English);
    const QChar sep = DecimalSeparator();
    DecimalSeparator() = u'.';
    int cases = 0, atLimit = 0, maxDepth = 0, maxPath = 0, handsTotal = 0, killedUnsaved = 0, hisAtUnsaved = 0,
        plantsTotal = 0, unsavedCuts = 0;
    std::set<int> nameLengths, widths, depths;
    Lives lives;
    bool firstFailure = false;
    // About a minute under the sanitizers, whatever the machine's load.
    const bool ok = test::TimedCheck("ResultFileLife", 400, 60, [&] {
        const LifeCase c = *genLife();
        LifeShape shape;
        const std::string failure = lives.live(c, &shape);
        // The first failure as found, before the shrinking that may take long.
        if (!failure.empty() && !firstFailure) {
            firstFailure = true;
            std::cerr << "[generated] ResultFileLife: first failure " << failure << " in " << c << std::endl;
        }
        RC_LOG() << failure;
        RC_ASSERT(failure.empty());
        ++cases;
        atLimit += shape.pathBytes == kSystemPathMax - 1;
        nameLengths.insert(c.nameBytes + 4);
        depths.insert(shape.depth);
        for (int w : c.widths)
            widths.insert(w);
        maxDepth = std::max(maxDepth, shape.depth);
        maxPath = std::max(maxPath, shape.pathBytes);
        handsTotal += shape.hands;
        plantsTotal += shape.plants;
        unsavedCuts += c.killedBeforeSave && c.cutBeforeStart.has_value();
        killedUnsaved += c.killedBeforeSave;
        hisAtUnsaved += c.killedBeforeSave && (c.beforeStart == Hand::Own0664 || c.beforeStart == Hand::Own0644);
    });
    DecimalSeparator() = sep;
    std::cerr << "[generated] ResultFileLife: " << cases << " lives, " << nameLengths.size()
              << " name lengths (bytes with .rsf), letters of " << widths.size() << " widths, " << depths.size()
              << " depths (deepest " << maxDepth << " folders), longest path " << maxPath << " bytes, " << atLimit
              << " at the limit, " << handsTotal << " hands of another account, " << killedUnsaved
              << " killed before a save (" << hisAtUnsaved << " with his file at the name, " << unsavedCuts
              << " with A's cut), " << plantsTotal << " leftovers of B's before a start"
              << std::endl;
    EXPECT_TRUE(ok);
}

// A program killed before its first save, and A's own work copy cut before the next
// start: no result file stands beside it. What the start must do follows the rule
// switched above.
TEST(ResultFileLife, NeverSavedWorkCopyCut) {
    TextTable::instance().setActiveLanguage(TextTable::English);
    const QChar sep = DecimalSeparator();
    DecimalSeparator() = u'.';
    Lives lives;
    for (const Cut cut : {Cut::To32, Cut::Empty, Cut::Text, Cut::Fewer}) {
        LifeCase c;
        c.nameBytes = 8;
        c.firstRows = 2;
        c.killedBeforeSave = true;
        c.cutBeforeStart = cut;
        std::ostringstream shown;
        shown << c;
        LifeShape shape;
        EXPECT_EQ(lives.live(c, &shape), "") << shown.str();
    }
    DecimalSeparator() = sep;
}

// The shortest lives the property found against earlier faults, kept as they were found.
TEST(ResultFileLife, ShortestFailuresFound) {
    TextTable::instance().setActiveLanguage(TextTable::English);
    const QChar sep = DecimalSeparator();
    DecimalSeparator() = u'.';
    LifeCase cut; // a close that cut each listed name to 256 characters
    cut.nameBytes = 244;
    cut.folderBytes = 1;
    LifeCase wide; // a list written in Windows-1252: folders of three-byte letters listed as "?"
    wide.nameBytes = 1;
    wide.folderBytes = 3;
    wide.folderWidth = 3;
    for (const LifeCase& c : {cut, wide}) {
        std::ostringstream shown;
        shown << c;
        EXPECT_EQ(LiveOnce(c), "") << shown.str();
    }
    // The name opened anew for each row: B's 0664 file renamed over the work copy
    // took the rows that followed, and the save and the close compressed his file.
    LifeCase afterARow;
    afterARow.nameBytes = 244;
    afterARow.afterSave = 1;
    afterARow.hands = {{.at = 1, .hand = Hand::Own0664}};
    LifeCase beforeTheSave;
    beforeTheSave.nameBytes = 244;
    beforeTheSave.firstRows = 2;
    beforeTheSave.hands = {{.at = 0, .hand = Hand::Own0664}};
    Lives lives;
    for (const LifeCase& c : {afterARow, beforeTheSave}) {
        std::ostringstream shown;
        shown << c;
        LifeShape shape;
        EXPECT_EQ(lives.live(c, &shape), "") << shown.str();
        if (lives.withHands()) {
            EXPECT_EQ(shape.hands, 1) << shown.str();
        }
    }
    // His file at a killed program's work copy name: the open read it as A's work
    // ("Unexpected File Format"; a valid one would have been saved as A's rows).
    LifeCase hisLeftover;
    hisLeftover.nameBytes = 244;
    hisLeftover.firstRows = 1;
    hisLeftover.afterSave = 0;
    hisLeftover.secondLife = 1;
    hisLeftover.beforeStart = Hand::Own0664;
    // The same after one of his files was kept aside during the run: the second kept
    // name no longer fitted a name, and the open refused A's file.
    LifeCase keptTwice = hisLeftover;
    keptTwice.hands = {{.at = 0, .hand = Hand::Own0644}};
    keptTwice.beforeStart = Hand::Own0644;
    // His file renamed over the work copy of a program killed before its first save:
    // the start made A's result file from his bytes and removed his file.
    LifeCase hisBeforeFirstSave;
    hisBeforeFirstSave.nameBytes = 244;
    hisBeforeFirstSave.killedBeforeSave = true;
    hisBeforeFirstSave.beforeStart = Hand::Own0664;
    // B's empty save temporary of the work copy, aged, before the next start: the
    // start's tidy removed it as a leftover of A's.
    LifeCase hisEmptyTemporary;
    hisEmptyTemporary.nameBytes = 244;
    hisEmptyTemporary.beforeStart = Hand::HardLink;
    hisEmptyTemporary.cutBeforeClose = Cut::Empty;
    hisEmptyTemporary.plants = {{.kind = Left::WorkSave, .before = Before::NextStart, .empty = true, .six = "PnSogy"}};
    // B's empty lock temporary, aged, before the start after a normal close: the
    // folder lock's tidy removed it as a start of A's killed while placing its lock.
    LifeCase hisLockTemporary;
    hisLockTemporary.nameBytes = 244;
    hisLockTemporary.beforeStart = Hand::Own0664;
    hisLockTemporary.plants = {
        {.kind = Left::LockTemporary, .before = Before::StartAfterClose, .empty = true, .six = "3Ls18Q"}};
    for (const LifeCase& c : {hisLeftover, keptTwice, hisBeforeFirstSave, hisEmptyTemporary, hisLockTemporary}) {
        std::ostringstream shown;
        shown << c;
        LifeShape shape;
        EXPECT_EQ(lives.live(c, &shape), "") << shown.str();
    }
    DecimalSeparator() = sep;
}
