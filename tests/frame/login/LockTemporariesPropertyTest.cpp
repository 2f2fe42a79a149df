// Generated folders of things named like the folder lock's temporaries: a start
// that takes the folder removes exactly the provable leftovers of a killed start
// and leaves everything else as it was, without waiting on any of it.
#include "frame/DataFolderLock.h"

#include "common/TempDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "common/BoundedCheck.h"

#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <random>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tav;

namespace {

// Only Ours can be one of the lock's temporaries. The other names miss it by one trait: a
// character too few, one too many, a dash among six, another program's prefix, or no leading dot.
enum class Form { Ours, FiveChars, SevenChars, NotAlnum, EditorsLock, NoDot };
// OtherAccount is a plain file handed to uid 65534, which only root can do; without root it stays
// the test's own file, and provableLeftover counts it as such.
enum class Kind { Plain, Link, HardLink, Fifo, Folder, OtherAccount };
enum class Text { Empty, OurLock, EditorsLock, UsersNotes, Oversized };

// The fields are drawn independently, so some combinations carry a value without effect: text is
// not used for a fifo or folder, and locked only counts for the kinds checkPlants opens.
struct Plant {
    Form form;
    Kind kind;
    Text text;
    bool aged;
    bool locked;
};

// The arrays are indexed by the enum values, so a new enumerator needs its word at the same
// position. RapidCheck also finds this overload by its argument when it prints a counterexample.
void showValue(const Plant& p, std::ostream& os) {
    static const char* forms[] = {"ours", "five chars", "seven chars", "not alnum", "editor's lock", "no dot"};
    static const char* kinds[] = {"plain", "link", "hard link", "fifo", "folder", "other account's"};
    static const char* texts[] = {"empty", "our lock", "editor's lock", "user's notes", "oversized"};
    os << "{" << forms[int(p.form)] << ", " << kinds[int(p.kind)] << ", " << texts[int(p.text)]
       << (p.aged ? ", aged" : ", young") << (p.locked ? ", locked" : "") << "}";
}

// The host is this machine's, so OurLock and EditorsLock differ in their second line alone.
// Oversized starts with the whole of OurLock and adds 5000 bytes, which catches a check that looks
// only at the beginning.
QByteArray textOf(Text t) {
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    switch (t) {
    case Text::Empty: return {};
    case Text::OurLock: return "4242\nTavorine\n" + host + "\n2026-01-01T00:00:00\nme\n";
    case Text::EditorsLock: return "4242\neditor\n" + host + "\n2026-01-01T00:00:00\nme\n";
    case Text::UsersNotes: return "notes of a user\n";
    case Text::Oversized: return "4242\nTavorine\n" + host + "\n2026-01-01T00:00:00\nme\n" + QByteArray(5000, 'x');
    }
    return {};
}

QByteArray nameOf(Form f, int i) {
    // Of the case's own, so names never meet: five letters or digits unique to it.
    const QByteArray core = "Q" + QByteArray::number(1000 + i);
    // For i = 3 core is "Q1003" and six is "Q1003z". NotAlnum then ends in "Q1-003", still six
    // characters long, so the dash alone disqualifies it.
    const QByteArray six = core + "z";
    switch (f) {
    case Form::Ours: return ".tavorine.lock." + six;
    case Form::FiveChars: return ".tavorine.lock." + core;
    case Form::SevenChars: return ".tavorine.lock." + six + "x";
    case Form::NotAlnum: return ".tavorine.lock." + core.left(2) + "-" + core.mid(2);
    case Form::EditorsLock: return ".editor.lock." + six;
    case Form::NoDot: return "tavorine.lock." + six;
    }
    return {};
}

// Names, kinds, owners, sizes, times and contents of a folder's entries.
std::map<QByteArray, QByteArray> snapshot(const QString& folder) {
    std::map<QByteArray, QByteArray> out;
    // Hidden is needed for the dotted names, and System for fifos and links whose target is gone;
    // without them such an entry could vanish unnoticed.
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                      QDir::NoDotAndDotDot)) {
        const QString path = folder + '/' + name;
        // lstat describes a link itself, not its target. Access time is left out of the line
        // below, because reading a file may change it; the link count is in, so losing one name of
        // a hard link shows on the other.
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        QByteArray line = QByteArray::number(st.st_mode, 8) + ' ' + QByteArray::number(st.st_uid) + ' ' +
                          QByteArray::number(qint64(st.st_size)) + ' ' + QByteArray::number(qint64(st.st_mtim.tv_sec)) +
                          '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ' ' +
                          QByteArray::number(qulonglong(st.st_nlink));
        // Only regular files are opened: a fifo without a writer would block the test here.
        if (S_ISREG(st.st_mode)) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                line += ' ' + QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
        }
        out[QFile::encodeName(name)] = line;
    }
    return out;
}

// The expected rule, written apart from the lock's code. A hard link never counts as own, since
// the same file has a second name, and neither do links, fifos and folders, whatever their text or
// age.
bool provableLeftover(const Plant& p, bool root) {
    const bool own = p.kind == Kind::Plain || (p.kind == Kind::OtherAccount && !root);
    return p.form == Form::Ours && own && p.aged && !p.locked &&
           (p.text == Text::Empty || p.text == Text::OurLock);
}


void checkPlants(const std::vector<Plant>& plants) {
    // Root decides two things that must agree: whether the chown below takes place, and whether
    // provableLeftover expects such a file to stay.
    const bool root = ::geteuid() == 0;
    for (size_t i = 0; i < plants.size(); ++i) {
        std::ostringstream os;
        showValue(plants[i], os);
        RC_LOG() << nameOf(plants[i].form, int(i)).constData() << " " << os.str() << std::endl;
    }
    TempDir tmp;
    const QString folder = tmp.path();
    std::vector<int> held;
    for (size_t i = 0; i < plants.size(); ++i) {
        const Plant& p = plants[i];
        const QByteArray name = nameOf(p.form, int(i));
        const QByteArray path = QFile::encodeName(folder) + '/' + name;
        const QByteArray text = textOf(p.text);
        switch (p.kind) {
        case Kind::Plain:
        case Kind::OtherAccount:
            tmp.write(QString::fromLatin1(name), text);
            if (p.kind == Kind::OtherAccount && root)
                RC_ASSERT(::chown(path.constData(), 65534, 65534) == 0);
            break;
        case Kind::Link:
            // The content goes into a neighbour with a harmless name, which the snapshot also
            // holds: neither the link nor what it points to may change.
            tmp.write("target" + QString::number(i), text);
            RC_ASSERT(::symlink(QFile::encodeName(tmp.file("target" + QString::number(i))).constData(),
                                path.constData()) == 0);
            break;
        case Kind::HardLink:
            tmp.write("first" + QString::number(i), text);
            RC_ASSERT(::link(QFile::encodeName(tmp.file("first" + QString::number(i))).constData(),
                             path.constData()) == 0);
            break;
        case Kind::Fifo: RC_ASSERT(::mkfifo(path.constData(), 0644) == 0); break;
        case Kind::Folder: RC_ASSERT(::mkdir(path.constData(), 0755) == 0); break;
        }
        // Two hours back, set after the content because writing renews the time.
        // AT_SYMLINK_NOFOLLOW ages the link itself rather than its target.
        if (p.aged) {
            const timespec times[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
            RC_ASSERT(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
        }
        if (p.locked && (p.kind == Kind::Plain || p.kind == Kind::OtherAccount || p.kind == Kind::HardLink)) {
            // A lock on an open file of its own conflicts with the start's, in this process too.
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            RC_ASSERT(fd >= 0);
            RC_ASSERT(::flock(fd, LOCK_SH | LOCK_NB) == 0);
            // The descriptors stay open until after acquire(), since closing one would give up its
            // lock.
            held.push_back(fd);
        }
    }
    const auto before = snapshot(folder);
    QElapsedTimer took;
    took.start();
    {
        // The inner block ends the lock before the second snapshot. The expected entries hold no
        // lock file, so whatever the lock created must be gone by then too.
        DataFolderLock lock(folder, kTavorineFolderLock, QStringLiteral("Tavorine"));
        RC_ASSERT(lock.acquire() == DataFolderLock::Start::Held);
    }
    // Nothing planted is waited on (a fifo opened for reading would never return).
    RC_ASSERT(took.elapsed() < 10000);
    for (const int fd : held)
        ::close(fd);
    auto expected = before;
    for (size_t i = 0; i < plants.size(); ++i)
        if (provableLeftover(plants[i], root))
            expected.erase(nameOf(plants[i].form, int(i)));
    const auto after = snapshot(folder);
    // Each expected entry must still be there with an identical line. Once that holds, the equal
    // sizes below rule out extra entries: a leftover that survived, or something the start left
    // behind.
    for (const auto& [name, line] : expected) {
        const auto it = after.find(name);
        RC_ASSERT(it != after.end());
        RC_ASSERT(it->second == line);
    }
    RC_ASSERT(after.size() == expected.size());
}

} // namespace

TEST(LockTemporaries, GeneratedFoldersLoseOnlyTheProvableLeftovers) {
    // Repeated values act as weights. As root a plant is a provable leftover with chance 3/8 * 3/8
    // * 3/6 * 2/3 * 2/3 = 1/32; with each value listed once it would be 1/360, and few folders
    // would have anything to remove.
    const auto plant = rc::gen::build<Plant>(
        rc::gen::set(&Plant::form, rc::gen::element(Form::Ours, Form::Ours, Form::Ours, Form::FiveChars,
                                                    Form::SevenChars, Form::NotAlnum, Form::EditorsLock,
                                                    Form::NoDot)),
        rc::gen::set(&Plant::kind, rc::gen::element(Kind::Plain, Kind::Plain, Kind::Plain, Kind::Link,
                                                    Kind::HardLink, Kind::Fifo, Kind::Folder,
                                                    Kind::OtherAccount)),
        rc::gen::set(&Plant::text, rc::gen::element(Text::Empty, Text::OurLock, Text::OurLock, Text::EditorsLock,
                                                    Text::UsersNotes, Text::Oversized)),
        rc::gen::set(&Plant::aged, rc::gen::element(true, true, false)),
        rc::gen::set(&Plant::locked, rc::gen::element(false, false, true)));
    const bool ok = test::BoundedCheck(
        "lock temporaries of killed starts", 150,
        [&] {
            // inRange leaves out its upper bound, so a folder gets one to eight plants.
            const auto plants = *rc::gen::container<std::vector<Plant>>(*rc::gen::inRange(1, 9), plant);
            checkPlants(plants);
        },
        8);
    EXPECT_TRUE(ok);
}
