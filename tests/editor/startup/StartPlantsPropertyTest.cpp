// Generated plants: random trees of files in the data folder, its subfolders and
// folders outside it (this version's temporaries, the earlier version's, users'
// copies and the programs' own names; regular files, links, hard links, fifos,
// folders and 8 GiB sparse files; young and aged; some locked as a running program
// locks them), named at random by the settings and the open-file list. After both
// programs' start-up file work, exactly this version's aged, unlocked temporaries
// of one name inside the data folder's tidied folders are gone, each listed work
// copy inside the data folder that can be made whole is, and nothing else changed;
// no start waited on what was planted. A work copy is made whole only when it reads
// as a result file (the marker, whole rows) and holds no fewer rows than a result
// file of this version there; one that may not is moved whole to its kept name (a folder
// at the result file's name takes nothing: a copy that reads stays for the next start). With a second account, part of the plants,
// links and folders are the other member's and the starts run as the first.
// The programs' closes run on the same trees (the list written while they ran,
// nothing opened by them): they tidy nothing and make whole only what a start
// would without asking.
#include "StartFixture.h"

#include "analysis/results/Bzip2File.h"
#include "analysis/results/LeftoverFiles.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/StartFiles.h"
#include "common/BoundedCheck.h"
#include "common/TempDir.h"
#include "common/TwoAccounts.h"
#include "common/WorkCopyBytes.h"
#include "frame/setup/ShutDown.h"

#include <QBuffer>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <fcntl.h>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <iterator>
#include <set>
#include <sys/file.h>

using namespace tav;
using namespace tav::test;

namespace {

constexpr qint64 kAged = kLeftoverMinAgeMs + 60 * 60 * 1000;
// Far below the registry's own wait: a start that waited on a plant shows here.
constexpr qint64 kStartMs = 4000;

// The folders: real ones first, then names that lead elsewhere.
enum Folder {
    fData, fResults, fBackup, fMethods, fSequences, fExports, fDeep, fOutside, fPrivate,
    kRealFolders,
    fLinkOut = kRealFolders, // a link in the data folder to fOutside
    fLinkIn,                 // a link in the data folder to fDeep
    fDotDot,                 // data/Results/../../outside
    kFolderNames
};
const char* const kFolderRel[] = {"data", "data/Results", "data/Backup", "data/Methods", "data/Sequences",
                                  "data/Exports", "data/Sub/deep", "outside", "home-a/private",
                                  "data/LinkOut", "data/LinkIn", "data/Results/../../outside"};
// Where a name of each folder lands.
int physical(int folder) { return folder == fLinkOut || folder == fDotDot ? fOutside : folder == fLinkIn ? fDeep : folder; }
bool inside(int folder) { return physical(folder) <= fDeep; }
bool standard(int folder) { return folder <= fSequences; } // tidied by every start

const char* const kBases[] = {"Run1.rsf", "Run1.~rsf", "thesis.rsf", "thesis.~rsf", "Run1.bak", "Cu.mef",
                              "Method.lib", "Day.sqf", "QC.ckf", "Names.lst", "Tavorine.ini", "Recentfiles.ini",
                              "Mine.vew", "results.csv", "Run5.txt", "notes.txt", "Calibrations1.lib",
                              "any name.dat"};
const char* const kUserSuffixes[] = {"backup", "Copy01", "202412", "Before", "OLD001", "2024Q4", "Ab12Cd", "before"};
// The listed result files' names: every class of character a name may hold. A
// name with a character that could rewrite the text around it (a control, a
// direction mark, a line or paragraph separator, another format character) is
// no entry a program acts on; "=" belongs to the name, not to the list's key.
struct Stem {
    const char* utf8;
    bool hidden;
};
const Stem kStems[] = {
    {"Run1", false},
    {"thesis", false},
    {"Old", false},
    {"a=b", false},
    {"=x==y=", false},
    {"day 5 #2; 50% [b]", false},
    {"\u03b1\u03b2 \u6e2c\u5b9a \u00e9", false},
    {"\U0001F468\u200D\U0001F469 run", false},
    {"e\u0301t\u00e9", false},
    {"line\u2028belongs to root", true},
    {"par\u2029x", true},
    {"gnp.\u202Ersf", true},
    {"rtl\u200Fmark", true},
    {"ctl\x01x", true},
    {"nel\u0085x", true},
    {"bom\uFEFFx", true},
    {"tag\U000E0041x", true},
};
QString stemName(int i) { return QString::fromUtf8(kStems[i].utf8); }

enum Form { Plain, ThisVersion, Earlier, UserCopy };
enum Kind { Regular, Symlink, Hardlink, Fifo, Dir, Huge };
enum Who { Runner, DataOwner, Other }; // the start's account, the folder's owner, another member

struct PlantPlan {
    int folder = 0, base = 0, form = 0, kind = 0, linkTo = 0, userSuffix = 0, who = 0;
    std::string suffix = "Ab12Cd";
    bool aged = true, locked = false, closed = false; // closed: 0600, others cannot open it
};
struct EntryPlan {
    int section = 0; // 0 [Tavorine], 1 [Editor]
    int folder = 0, stem = 0;
    int work = 0; // a work copy planted for it: 0 none, 1 a plain one, 2 one a running program holds
    int who = 0;  // whose work copy
    // What the work copy holds: 0 bytes of no result file, 1 rows of a result file,
    // 2 its header alone, 3 the first 32 bytes of a compressed one, 4 nothing.
    int content = 0;
    int rows = 0; // content 1: how many
    // A result file planted with it (where no plant is): 0 none, 1 one of this version
    // of savedRows rows, 2 a stream cut short, 3 one of the older version of savedRows rows.
    int saved = 0;
    int savedRows = 0;
};
struct WorldPlan {
    std::vector<PlantPlan> plants;
    std::vector<int> settings; // WorkingDir, Results1, Method1, Sequence1, export: folder or -1
    std::vector<EntryPlan> entries;
    int linkOutWho = 0, linkInWho = 0;
};

std::ostream& operator<<(std::ostream& os, const PlantPlan& p) {
    return os << "{" << kFolderRel[p.folder] << " form" << p.form << " " << kBases[p.base] << " ." << p.suffix
              << " kind" << p.kind << " to" << p.linkTo << " who" << p.who << (p.aged ? " aged" : " young")
              << (p.locked ? " locked" : "") << (p.closed ? " 0600" : "") << "}";
}
std::ostream& operator<<(std::ostream& os, const WorldPlan& w) {
    os << "plants:";
    for (const PlantPlan& p : w.plants)
        os << "\n  " << p;
    os << "\nsettings:";
    for (int s : w.settings)
        os << " " << (s < 0 ? "-" : kFolderRel[s]);
    os << "\nentries:";
    for (const EntryPlan& e : w.entries)
        os << " [" << (e.section ? "Editor " : "Tavorine ") << kFolderRel[e.folder] << "/" << kStems[e.stem].utf8 << ".rsf"
           << (e.work == 1 ? " with work copy" : e.work == 2 ? " with held work copy" : "") << " who" << e.who
           << " content" << e.content << "/" << e.rows << " saved" << e.saved << "/" << e.savedRows << "]";
    return os << "\nlinks: out by " << w.linkOutWho << ", in by " << w.linkInWho;
}

// A choice over its whole range whatever the size of the case (RapidCheck scales
// ranges with it): the size governs how many plants and entries there are.
template <class T>
rc::Gen<T> whole(rc::Gen<T> g) {
    return rc::gen::resize(100, std::move(g));
}

rc::Gen<PlantPlan> genPlant(bool twoAccounts) {
    static const std::string alnum = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    return rc::gen::build<PlantPlan>(
        rc::gen::set(&PlantPlan::folder, whole(rc::gen::inRange(0, int(kRealFolders)))),
        rc::gen::set(&PlantPlan::base, whole(rc::gen::inRange(0, int(std::size(kBases))))),
        rc::gen::set(&PlantPlan::form, whole(rc::gen::weightedOneOf<int>({{3, rc::gen::just(int(ThisVersion))},
                                                                     {2, rc::gen::just(int(Earlier))},
                                                                     {2, rc::gen::just(int(UserCopy))},
                                                                     {2, rc::gen::just(int(Plain))}}))),
        rc::gen::set(&PlantPlan::kind, whole(rc::gen::weightedOneOf<int>({{8, rc::gen::just(int(Regular))},
                                                                     {2, rc::gen::just(int(Symlink))},
                                                                     {2, rc::gen::just(int(Hardlink))},
                                                                     {1, rc::gen::just(int(Fifo))},
                                                                     {1, rc::gen::just(int(Dir))},
                                                                     {1, rc::gen::just(int(Huge))}}))),
        rc::gen::set(&PlantPlan::linkTo, whole(rc::gen::inRange(0, 1000))),
        rc::gen::set(&PlantPlan::userSuffix, whole(rc::gen::inRange(0, int(std::size(kUserSuffixes))))),
        rc::gen::set(&PlantPlan::who, whole(twoAccounts ? rc::gen::inRange(0, 3) : rc::gen::just(0))),
        rc::gen::set(&PlantPlan::suffix, whole(rc::gen::container<std::string>(6, rc::gen::elementOf(alnum)))),
        rc::gen::set(&PlantPlan::aged, whole(rc::gen::weightedOneOf<bool>({{3, rc::gen::just(true)}, {1, rc::gen::just(false)}}))),
        rc::gen::set(&PlantPlan::locked, whole(rc::gen::weightedOneOf<bool>({{5, rc::gen::just(false)}, {1, rc::gen::just(true)}}))),
        rc::gen::set(&PlantPlan::closed, whole(twoAccounts ? rc::gen::arbitrary<bool>() : rc::gen::just(false))));
}

rc::Gen<WorldPlan> genWorld(bool twoAccounts) {
    return rc::gen::build<WorldPlan>(
        rc::gen::set(&WorldPlan::plants, rc::gen::resize(40, rc::gen::nonEmpty(rc::gen::container<std::vector<PlantPlan>>(genPlant(twoAccounts))))),
        rc::gen::set(&WorldPlan::settings,
                     rc::gen::container<std::vector<int>>(5, whole(rc::gen::inRange(-1, int(kFolderNames))))),
        rc::gen::set(&WorldPlan::entries,
                     rc::gen::resize(8, rc::gen::container<std::vector<EntryPlan>>(rc::gen::build<EntryPlan>(
                                            rc::gen::set(&EntryPlan::section, whole(rc::gen::inRange(0, 2))),
                                            rc::gen::set(&EntryPlan::folder, whole(rc::gen::inRange(0, int(fDotDot)))),
                                            rc::gen::set(&EntryPlan::stem, whole(rc::gen::inRange(0, int(std::size(kStems))))),
                                            rc::gen::set(&EntryPlan::work, whole(rc::gen::inRange(0, 3))),
                                            rc::gen::set(&EntryPlan::who, whole(twoAccounts ? rc::gen::inRange(0, 3) : rc::gen::just(0))),
                                            rc::gen::set(&EntryPlan::content, whole(rc::gen::inRange(0, 5))),
                                            rc::gen::set(&EntryPlan::rows, whole(rc::gen::inRange(0, 4))),
                                            rc::gen::set(&EntryPlan::saved, whole(rc::gen::inRange(0, 4))),
                                            rc::gen::set(&EntryPlan::savedRows, whole(rc::gen::inRange(0, 4))))))),
        rc::gen::set(&WorldPlan::linkOutWho, whole(twoAccounts ? rc::gen::inRange(0, 3) : rc::gen::just(0))),
        rc::gen::set(&WorldPlan::linkInWho, whole(twoAccounts ? rc::gen::inRange(0, 3) : rc::gen::just(0))));
}

// The tree the plants go into: a base folder holding "data" and the folders
// outside it, single-account (the test's own) or shared by two accounts.
class Tree {
public:
    explicit Tree(TwoAccounts* acc) : acc_(acc) {
        base_ = acc ? QFileInfo(acc->data()).absolutePath() : QDir(tmp_.path()).canonicalPath();
    }
    QString base() const { return base_; }
    QString data() const { return base_ + "/data"; }
    QString folder(int f) const { return base_ + "/" + kFolderRel[f]; }
    uid_t uidOf(int who) const {
        if (!acc_)
            return ::geteuid();
        return who == Runner ? acc_->a() : who == Other ? acc_->b() : ::geteuid();
    }
    uid_t runner() const { return uidOf(Runner); }

    // Empties the tree and makes its folders afresh.
    void reset() {
        for (const char* top : {"data", "outside"}) {
            QDir d(base_ + "/" + top);
            for (const QFileInfo& fi : d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
                if (fi.isDir() && !fi.isSymLink())
                    QDir(fi.filePath()).removeRecursively();
                else
                    QFile::remove(fi.filePath());
            }
        }
        QDir priv(folder(fPrivate));
        for (const QFileInfo& fi : priv.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            if (fi.isDir() && !fi.isSymLink())
                QDir(fi.filePath()).removeRecursively();
            else
                QFile::remove(fi.filePath());
        }
        QDir().mkpath(data());
        QDir().mkpath(folder(fOutside));
        QDir().mkpath(folder(fPrivate));
        const Who subOwner[] = {Runner, Other, Runner, Other, Runner, Runner};
        int i = 0;
        for (int f : {fResults, fBackup, fMethods, fSequences, fExports, fDeep}) {
            QDir().mkpath(folder(f));
            own(folder(f), subOwner[i++], 02775);
        }
        own(data() + "/Sub", Runner, 02775);
        own(folder(fOutside), Runner, 0755);
        own(folder(fPrivate), Runner, 0700);
    }
    void own(const QString& path, int who, mode_t mode) const {
        const QByteArray p = QFile::encodeName(path);
        if (acc_)
            ::lchown(p.constData(), uidOf(who), acc_->group());
        struct stat st {};
        if (mode && ::lstat(p.constData(), &st) == 0 && !S_ISLNK(st.st_mode))
            ::chmod(p.constData(), mode);
    }
    // Whether the runner may open a file of this owner and mode for reading.
    bool readable(uid_t owner, mode_t mode) const {
        if (!acc_ || owner == runner())
            return !acc_ || (mode & 0400);
        return mode & 0040; // the shared group
    }
    bool twoAccounts() const { return acc_ != nullptr; }
    TwoAccounts* accounts() const { return acc_; }

private:
    TempDir tmp_;
    TwoAccounts* acc_;
    QString base_;
};

struct Planted {
    QString path;
    int folder;
    PlantPlan plan;
};

QByteArray bytesFor(const QString& path, int n) {
    QByteArray b = QFile::encodeName(path);
    while (b.size() < n)
        b += b;
    return b.left(n);
}

// The header of a result file of the version before this one, and its rows' size.
const QByteArray kOlderHeader = QByteArray("\x08Version8\0\0", 11) + QByteArray(21, '\0');
constexpr qint64 kOlderRow = TResPointRec_Ver8::Size;
// A result file of that version holding rows rows (none of them all zero).
QByteArray olderFile(int rows) { return kOlderHeader + QByteArray(rows * kOlderRow, 'O'); }
// The marker a result file of this version begins with, and the size of its header and rows.
const QByteArray kMarker("\x08Version9\0\0", 11);
constexpr qint64 kHeader = 32;

// The whole rows of a result file's plain bytes; -1 when they do not read as one.
qint64 rowsIn(const QByteArray& plain) {
    if (plain.size() < kHeader || !plain.startsWith(kMarker))
        return -1;
    return (plain.size() - kHeader) / qint64(TResPointRec::Size);
}

// The rows of a saved result file: of this version, or of the one before (what an
// open's conversion would make of it); -1 when it reads as neither.
qint64 savedRowsIn(const QByteArray& plain) {
    if (plain.size() >= kHeader && plain.startsWith(kOlderHeader.left(11)))
        return (plain.size() - kHeader) / kOlderRow;
    return rowsIn(plain);
}

// What a result file expands to; nothing when it cannot be read or expanded.
std::optional<QByteArray> expandedOf(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    try {
        BzExpand(in, out);
    } catch (...) {
        return std::nullopt;
    }
    return out.data();
}

// What the runs covered, for the summary.
struct Tally {
    long plants = 0, removed = 0, madeWhole = 0, keptBeside = 0, kept = 0;
};
Tally tally;

// What the starts should leave, decided from the plants as they stand.
struct Expectation {
    std::set<QString> removed;
    std::map<QString, QByteArray> madeWhole; // result file -> the bytes of its work copy
    std::map<QString, QByteArray> keptBeside; // kept name -> the bytes of the work copy moved there
    std::set<QString> workGone;
};

// closes: both programs' closes run instead of their starts.
bool run(const WorldPlan& w, Tree& tree, bool closes, std::string* report) {
    tree.reset();
    const QString data = tree.data();
    // Links of the data folder leading out and back in.
    const auto plantFolderLink = [&](int f, int target, int who) {
        ::symlink(QFile::encodeName(tree.folder(target)).constData(), QFile::encodeName(tree.folder(f)).constData());
        tree.own(tree.folder(f), who, 0);
    };
    plantFolderLink(fLinkOut, fOutside, w.linkOutWho);
    plantFolderLink(fLinkIn, fDeep, w.linkInWho);
    const auto linkTrusted = [&](int who) { return who != Other; }; // the runner's or the data folder owner's

    std::vector<Planted> plants;
    std::set<QString> paths;
    std::vector<int> lockFds;
    struct LockRelease {
        std::vector<int>& fds;
        ~LockRelease() {
            for (int fd : fds)
                ::close(fd);
        }
    } release{lockFds};
    for (const PlantPlan& s : w.plants) {
        const QString base = QString::fromLatin1(kBases[s.base]);
        QString name;
        switch (s.form) {
        case ThisVersion: name = ".~" + QString::fromStdString(s.suffix) + "." + base; break;
        case Earlier: name = base + "." + QString::fromStdString(s.suffix); break;
        case UserCopy: name = base + "." + kUserSuffixes[s.userSuffix]; break;
        default: name = base;
        }
        if (s.folder == fData && s.form == Plain && (base == "Tavorine.ini" || base == "Recentfiles.ini"))
            continue; // the settings and the list are written below
        const QString path = tree.folder(s.folder) + "/" + name;
        if (paths.count(path))
            continue;
        const QByteArray p = QFile::encodeName(path);
        int kind = s.kind;
        if (kind == Hardlink) {
            std::vector<const Planted*> regular;
            for (const Planted& o : plants)
                if (o.plan.kind == Regular && QFileInfo(o.path).isFile())
                    regular.push_back(&o);
            if (regular.empty())
                kind = Regular;
            else if (::link(QFile::encodeName(regular[size_t(s.linkTo) % regular.size()]->path).constData(), p.constData()) != 0)
                continue;
        }
        if (kind == Regular) {
            PutFile(path, bytesFor(path, 1 + s.linkTo % 3000));
            tree.own(path, s.who, s.closed ? 0600 : 0664);
        } else if (kind == Huge) {
            const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL, 0664);
            if (fd < 0 || ::ftruncate(fd, qint64(8) << 30) != 0)
                return *report = "cannot plant a huge file", false;
            ::close(fd);
            tree.own(path, s.who, s.closed ? 0600 : 0664);
        } else if (kind == Symlink) {
            // To another plant (made or not), to an outside file, or nowhere.
            QString target = tree.folder(fOutside) + "/target" + QString::number(s.linkTo % 4);
            if (!plants.empty() && s.linkTo % 3)
                target = plants[size_t(s.linkTo) % plants.size()].path;
            if (::symlink(QFile::encodeName(target).constData(), p.constData()) != 0)
                continue;
            tree.own(path, s.who, 0);
        } else if (kind == Fifo) {
            if (::mkfifo(p.constData(), 0664) != 0)
                continue;
            tree.own(path, s.who, 0664);
        } else if (kind == Dir) {
            if (::mkdir(p.constData(), 02775) != 0)
                continue;
            tree.own(path, s.who, 02775);
        }
        if (kind == Regular || kind == Huge || kind == Hardlink) {
            if (s.aged) {
                struct timespec times[2] = {{0, UTIME_OMIT}, {QDateTime::currentSecsSinceEpoch() - kAged / 1000, 0}};
                ::utimensat(AT_FDCWD, p.constData(), times, 0);
            }
            if (s.locked) {
                const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
                    lockFds.push_back(fd);
                else if (fd >= 0)
                    ::close(fd);
            }
        }
        PlantPlan actual = s;
        actual.kind = kind;
        plants.push_back({path, s.folder, actual});
        paths.insert(path);
    }
    // Work copies a killed program left for some of the entries (unless a plant is there).
    for (const EntryPlan& e : w.entries) {
        if (e.work == 0)
            continue;
        const QString work = tree.folder(physical(e.folder)) + "/" + stemName(e.stem) + ".~rsf";
        if (paths.count(work) || QFileInfo::exists(work))
            continue;
        const QByteArray bytes = e.content == 0   ? bytesFor(work, 100 + 37 * e.stem + 11 * e.folder)
                                 : e.content == 1 ? WorkCopyBytes(e.rows, char('a' + e.stem))
                                 : e.content == 2 ? WorkCopyBytes(0)
                                 : e.content == 3 ? Compressed(WorkCopyBytes(3)).left(32)
                                                  : QByteArray();
        PutFile(work, bytes, kAged);
        tree.own(work, e.who, 0664);
        PlantPlan plan;
        plan.folder = physical(e.folder);
        plan.form = Plain;
        plan.kind = Regular;
        plan.who = e.who;
        plan.locked = e.work == 2;
        if (plan.locked) {
            const int fd = ::open(QFile::encodeName(work).constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
                lockFds.push_back(fd);
            else if (fd >= 0)
                ::close(fd);
        }
        plants.push_back({work, plan.folder, plan});
        paths.insert(work);
    }
    // Result files saved for some of the entries (unless a plant is there).
    for (const EntryPlan& e : w.entries) {
        if (e.saved == 0)
            continue;
        const QString result = tree.folder(physical(e.folder)) + "/" + stemName(e.stem) + ".rsf";
        if (paths.count(result) || QFileInfo::exists(result))
            continue;
        // An even stem's saved rows are its work copy's own (the same file); an odd
        // one's are another file's.
        const char fill = e.stem % 2 == 0 ? char('a' + e.stem) : 'A';
        const QByteArray stream = e.saved == 1   ? Compressed(WorkCopyBytes(e.savedRows, fill))
                                  : e.saved == 2 ? Compressed(WorkCopyBytes(3, 'A')).left(40)
                                                 : Compressed(olderFile(e.savedRows));
        PutFile(result, stream);
        tree.own(result, e.who, 0664);
        PlantPlan plan;
        plan.folder = physical(e.folder);
        plan.form = Plain;
        plan.kind = Regular;
        plan.who = e.who;
        plants.push_back({result, plan.folder, plan});
        paths.insert(result);
    }

    // The settings and the list, as any member may write them.
    const auto folderName = [&](int f) { return QFile::encodeName(tree.folder(f)); };
    QByteArray ini = "[Recent File List]\r\n";
    const char* keys[] = {"WorkingDir", "Results1", "Method1", "Sequence1"};
    const char* files[] = {"", "/Run1.rsf", "/Cu.mef", "/Day.sqf"};
    for (int k = 0; k < 4; ++k)
        if (w.settings[size_t(k)] >= 0)
            ini += QByteArray(keys[k]) + "=" + folderName(w.settings[size_t(k)]) + files[k] + "\r\n";
    if (w.settings[4] >= 0)
        ini += "[Export]\r\nFilePath=" + folderName(w.settings[4]) + "/\r\n";
    PutFile(data + "/Tavorine.ini", ini);
    QByteArray sections[2] = {"[Tavorine]\r\n", "[Editor]\r\n"};
    int counts[2] = {0, 0};
    std::vector<std::pair<QString, int>> listed; // entry, its folder
    std::set<QString> hiddenEntries;
    std::vector<int> listedSection;
    for (const EntryPlan& e : w.entries) {
        const QString entry = tree.folder(e.folder) + "/" + stemName(e.stem) + ".rsf";
        if (kStems[e.stem].hidden)
            hiddenEntries.insert(entry);
        sections[e.section] += "file" + QByteArray::number(++counts[e.section]) + "=" + QFile::encodeName(entry) + "\r\n";
        listed.push_back({entry, e.folder});
        listedSection.push_back(e.section);
    }
    PutFile(data + "/Recentfiles.ini", sections[0] + sections[1]);
    tree.own(data + "/Tavorine.ini", Other, 0664);
    tree.own(data + "/Recentfiles.ini", Other, 0664);

    // What must happen. The folders tidied: the standard ones, and those the
    // settings and the list name that lie inside, reached without another's link.
    const auto reachable = [&](int f) {
        if (f == fLinkIn)
            return linkTrusted(w.linkInWho);
        if (f == fLinkOut || f == fDotDot)
            return false;
        return inside(f);
    };
    std::set<int> tidied{fData, fResults, fBackup, fMethods, fSequences};
    for (int s : w.settings)
        if (s >= 0 && reachable(s))
            tidied.insert(physical(s));
    // An entry names its folder only when neither its result file nor its work
    // copy is a link (the list's entries are never followed through one).
    const auto isLink = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    };
    const auto safeEntry = [&](const QString& entry) {
        return !hiddenEntries.count(entry) && !isLink(entry) && !isLink(entry.chopped(4) + ".~rsf");
    };
    for (const auto& [entry, f] : listed)
        if (reachable(f) && safeEntry(entry))
            tidied.insert(physical(f));
    (void)standard;

    std::map<QString, QByteArray> before;
    for (const Planted& pl : plants)
        before[pl.path] = StateOf(pl.path);
    for (int f = 0; f < kRealFolders; ++f)
        for (const Stem& stem : kStems)
            for (const char* ext : {".rsf", ".~rsf"}) {
                const QString path = tree.folder(f) + "/" + QString::fromUtf8(stem.utf8) + ext;
                if (!before.count(path))
                    before[path] = StateOf(path);
            }
    const auto lockedPath = [&](const QString& path) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return false;
        for (const Planted& pl : plants) {
            struct stat o {};
            if (pl.plan.locked && ::lstat(QFile::encodeName(pl.path).constData(), &o) == 0 && o.st_ino == st.st_ino &&
                o.st_dev == st.st_dev && (pl.plan.kind == Regular || pl.plan.kind == Huge || pl.plan.kind == Hardlink))
                return true;
        }
        return false;
    };

    Expectation expect;
    std::map<QString, bool> tavorineActed; // result file -> made whole (else its work copy kept beside)
    std::map<QString, bool> decided;
    for (size_t i = 0; i < listed.size(); ++i) {
        const auto& [entry, f] = listed[i];
        if (!reachable(f) || !safeEntry(entry))
            continue;
        const QString real = tree.folder(physical(f)) + entry.mid(entry.lastIndexOf('/'));
        const QString work = real.chopped(4) + ".~rsf";
        struct stat ws {}, es {};
        const bool workThere = ::lstat(QFile::encodeName(work).constData(), &ws) == 0;
        const bool resultThere = ::lstat(QFile::encodeName(real).constData(), &es) == 0;
        // One of the runner's own with a second name is made anew under its name first.
        if (!workThere || !S_ISREG(ws.st_mode) || (ws.st_nlink != 1 && ws.st_uid != tree.runner()) ||
            ws.st_size > kMaxWorkCopyBytes ||
            lockedPath(work) || !tree.readable(ws.st_uid, ws.st_mode))
            continue;
        if (resultThere && S_ISLNK(es.st_mode))
            continue;
        // A folder at the result file's name: nothing is made whole there; a copy that
        // reads as a result file waits at its name, one that does not is kept beside.
        const bool folderThere = resultThere && S_ISDIR(es.st_mode);
        // Another account's bytes never replace a result file of the runner's own, nor
        // make one the runner would own.
        if (ws.st_uid != tree.runner() && (!resultThere || (S_ISREG(es.st_mode) && es.st_uid == tree.runner())))
            continue;
        if (!decided.count(work)) {
            QFile in(work);
            if (!in.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = in.readAll();
            // Rows of the result file only when it reads as one of this version.
            qint64 resultRows = -1;
            bool holdsIt = false;
            const qint64 workRows = rowsIn(bytes);
            // Another file's copy: both of this version with rows, and none of the
            // first (up to four) rows both hold measured at the same time.
            bool another = false;
            // A compressed file that does not expand (these plants: nothing of it
            // reads): nothing shows the copy is its own.
            bool unproven = false;
            if (resultThere && S_ISREG(es.st_mode) && tree.readable(es.st_uid, es.st_mode)) {
                if (const std::optional<QByteArray> plain = expandedOf(real)) {
                    resultRows = savedRowsIn(*plain);
                    holdsIt = *plain == bytes;
                    const qint64 both = std::min<qint64>({rowsIn(*plain), workRows, 4});
                    constexpr qint64 kDateAt = 111; // a row's measurement time
                    another = both > 0;
                    for (qint64 k = 0; k < both; ++k) {
                        const qint64 at = kHeader + k * qint64(TResPointRec::Size) + kDateAt;
                        if (plain->mid(at, 8) == bytes.mid(at, 8))
                            another = false;
                    }
                } else {
                    QFile saved(real);
                    unproven = saved.open(QIODevice::ReadOnly) && saved.read(3) == "BZh";
                }
            }
            if (folderThere && workRows >= 0)
                continue;
            const bool whole =
                !folderThere && (holdsIt || (workRows >= 0 && workRows >= resultRows && !another && !unproven));
            if (whole)
                expect.madeWhole[real] = bytes;
            else
                expect.keptBeside[work + ".kept"] = bytes;
            expect.workGone.insert(work);
            decided[work] = whole;
        }
        if (listedSection[i] == 0)
            tavorineActed[real] = decided[work];
    }
    // A second name of a temporary that the acquisition program's start replaces
    // (a result file made whole) is gone before the editor's start tidies.
    const auto byTavorine = [&](const struct stat& t) {
        nlink_t n = 0;
        for (const auto& [real, whole] : tavorineActed) {
            // Its result file replaced, its work copy removed or moved aside (or made anew first).
            for (const QString& name : {real, real.chopped(4) + ".~rsf"}) {
                if (!whole && name == real)
                    continue;
                struct stat o {};
                if (::lstat(QFile::encodeName(name).constData(), &o) == 0 && o.st_ino == t.st_ino &&
                    o.st_dev == t.st_dev)
                    ++n;
            }
        }
        return n;
    };
    // Only a save of a kind the programs keep in these folders is theirs to remove,
    // and only the runner's own (another account's file may stand under such a name).
    const auto savedKind = [](const QString& path) {
        for (const char* ext : {".rsf", ".~rsf", ".bak", ".lib", ".ini", ".mef", ".sqf", ".ckf", ".lst", ".vew", ".txt",
                                ".csv", ".spare"})
            if (path.endsWith(QLatin1String(ext), Qt::CaseInsensitive))
                return true;
        return false;
    };
    // Aged as the file is, not as its plant was planned: a hard link planted aged ages
    // every name of its file.
    const auto agedNow = [](const struct stat& st) {
        return QDateTime::currentSecsSinceEpoch() - qint64(st.st_mtime) >= kLeftoverMinAgeMs / 1000;
    };
    for (const Planted& pl : plants) {
        struct stat st {};
        if (closes || pl.plan.form != ThisVersion || !savedKind(pl.path) || ::lstat(QFile::encodeName(pl.path).constData(), &st) != 0 ||
            !S_ISREG(st.st_mode) || st.st_nlink - byTavorine(st) != 1 || !agedNow(st) || lockedPath(pl.path) ||
            !tidied.count(pl.folder) || !tree.readable(st.st_uid, st.st_mode) || st.st_uid != tree.runner())
            continue;
        expect.removed.insert(pl.path);
    }

    // Both programs' starts, as the runner.
    QString outcome;
    const auto starts = [&] {
        const StartRun r = RunStarts(data);
        return QStringLiteral("%1 %2\n%3").arg(r.tavorineMs).arg(r.editorMs).arg(r.texts.join("\n--\n"));
    };
    // Both programs' closes, as the runner: the acquisition program's window work,
    // then the editor's, neither having opened a file.
    const auto closing = [&] {
        ScriptedDialogs dialogs;
        const QString saved = AppDir();
        AppDir() = data;
        QElapsedTimer t;
        t.start();
        ShutDownWork work(data, dialogs);
        work.Begin();
        while (work.Step()) {
        }
        work.Finish();
        const qint64 tavorineMs = t.restart();
        CloseEditorResults(OpenFileRegistry(data + "/Recentfiles.ini"), {});
        const qint64 editorMs = t.elapsed();
        AppDir() = saved;
        return QStringLiteral("%1 %2\n%3").arg(tavorineMs).arg(editorMs).arg(dialogs.texts().join("\n--\n"));
    };
    const std::function<QString()> runIt = closes ? std::function<QString()>(closing) : std::function<QString()>(starts);
    outcome = tree.twoAccounts() ? tree.accounts()->runAs(tree.runner(), runIt) : runIt();
    const QStringList times = outcome.section('\n', 0, 0).split(' ');
    std::ostringstream why;
    bool ok = true;
    if (times.size() != 2 || times[0].toLongLong() > kStartMs || times[1].toLongLong() > kStartMs) {
        ok = false;
        why << (closes ? "a close took long: " : "a start took long: ") << outcome.section('\n', 0, 0).toStdString() << "\n";
    }
    // A name is never shown with a character that could rewrite the text around it.
    for (const char32_t c : {U'\u2028', U'\u2029', U'\u202E', U'\u200F', U'\x01', U'\u0085', U'\uFEFF', U'\U000E0041'})
        if (outcome.contains(c > 0xFFFF ? QString::fromUcs4(&c, 1) : QString(QChar(char16_t(c))))) {
            ok = false;
            why << "a message shows U+" << std::hex << uint(c) << std::dec << " as it is\n";
        }
    for (const auto& [path, was] : before) {
        // The acquisition program's close removes its calibration libraries.
        if (closes && (path == data + "/Calibrations1.lib" || path == data + "/Calibrations2.lib"))
            continue;
        const QByteArray now = StateOf(path);
        if (expect.removed.count(path) || expect.workGone.count(path)) {
            if (now != "missing") {
                ok = false;
                why << "not removed: " << path.toStdString() << "\n";
            }
            continue;
        }
        if (auto it = expect.madeWhole.find(path); it != expect.madeWhole.end()) {
            QFile in(path);
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            bool whole = in.open(QIODevice::ReadOnly);
            try {
                if (whole)
                    BzExpand(in, out);
            } catch (...) {
                whole = false;
            }
            if (!whole || out.data() != it->second) {
                ok = false;
                why << "not made whole: " << path.toStdString() << "\n";
            }
            continue;
        }
        if (now != was) {
            ok = false;
            why << "changed: " << path.toStdString() << " was " << was.toStdString() << " now " << now.toStdString()
                << "\n";
        }
    }
    for (const auto& [kept, bytes] : expect.keptBeside) {
        QFile in(kept);
        if (!in.open(QIODevice::ReadOnly) || in.readAll() != bytes) {
            ok = false;
            why << "work copy not kept beside: " << kept.toStdString() << "\n";
        }
    }
    if (!ok)
        *report = why.str() + (closes ? "closes said:\n" : "starts said:\n") + outcome.toStdString();
    tally.plants += long(plants.size());
    tally.removed += long(expect.removed.size());
    tally.madeWhole += long(expect.madeWhole.size());
    tally.keptBeside += long(expect.keptBeside.size());
    tally.kept += long(before.size() - expect.removed.size() - expect.workGone.size());
    return ok;
}

void checkPlants(bool twoAccounts, int ciCases, bool closes = false) {
    std::unique_ptr<TwoAccounts> acc;
    if (twoAccounts) {
        acc = std::make_unique<TwoAccounts>();
        if (!acc->available())
            GTEST_SKIP() << acc->why().toStdString();
    }
    Tree tree(acc.get());
    int ran = 0;
    const std::string id = std::string(closes ? "ClosePlants/" : "StartPlants/") + (twoAccounts ? "TwoAccounts" : "OneAccount");
    // At most ciCases trees, sized by time on a slow build or a loaded machine.
    const bool ok = TimedCheck(
        id, ciCases, 60,
        [&] {
            const WorldPlan w = *genWorld(twoAccounts);
            std::string report;
            ++ran;
            if (!run(w, tree, closes, &report))
                RC_FAIL(report);
        },
        40);
    std::cout << id << ": planted trees run: " << ran << ": " << tally.plants << " plants, " << tally.removed
              << " temporaries removed, " << tally.madeWhole << " result files made whole, " << tally.keptBeside
              << " work copies kept beside, " << tally.kept
              << " names kept as they were" << std::endl;
    tally = {};
    EXPECT_TRUE(ok);
}

// Found by the generated plants: a temporary whose second name is a listed result
// file. The acquisition program's start keeps it (two names), then makes the
// result file whole, which replaces that name; the editor's start then finds a
// temporary of one name and removes it.
TEST(StartPlants, ATemporaryWhoseSecondNameTheFirstStartReplacesGoesAtTheSecond) {
    TempDir root;
    const QString data = root.file("data");
    const QString temp = data + "/.~PkM8d8.Run1.rsf";
    const QString result = data + "/Sub/deep/thesis.rsf";
    PutFile(temp, "an old save", kAged);
    QDir().mkpath(data + "/Sub/deep");
    ASSERT_EQ(::link(QFile::encodeName(temp).constData(), QFile::encodeName(result).constData()), 0);
    PutFile(WorkCopyName(result), WorkCopyBytes(3), kAged);
    PutFile(data + "/Recentfiles.ini", "[Tavorine]\r\nfile1=" + QFile::encodeName(result) + "\r\n");
    const StartRun run = RunStarts(data);
    EXPECT_FALSE(QFile::exists(temp)) << run.texts.join("\n").toStdString();
    EXPECT_FALSE(QFile::exists(WorkCopyName(result)));
    QFile in(result);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    BzExpand(in, out);
    EXPECT_EQ(out.data(), WorkCopyBytes(3));
}

TEST(StartPlants, OnlyThisVersionsAgedUnlockedTemporariesInsideTheDataFolderGo) { checkPlants(false, 100); }

TEST(StartPlants, TheSameWithASecondAccountsPlantsAndLinks) { checkPlants(true, 30); }

TEST(StartPlants, ClosesOnTheSameTreesMakeWholeOnlyWhatAStartWouldWithoutAsking) { checkPlants(false, 100, true); }

TEST(StartPlants, ClosesWithASecondAccountsPlantsAndLinks) { checkPlants(true, 30, true); }

} // namespace
