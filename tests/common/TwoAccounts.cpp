/*
 * Makes a throwaway group and two users with the system's account tools, lays out a shared and a
 * private folder for them, and runs code as either user in forked children. The constructor
 * records in why_ what keeps the accounts from being made, while a folder step that fails throws.
 * Each child gives up root before it acts and reports to the parent through a pipe. The parent
 * closes its own copy of the write end, reads the report, and reaps the child. The accounts are
 * removed by the destructor, or by the constructor itself when it throws.
 */
#include "TwoAccounts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <atomic>
#include <cstdio>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// True only when the program started, ended by itself within 60 seconds and returned 0.
bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Test programs run side by side (and whole runs of the suite too): one changes
// the account files at a time.
class AccountFilesLock {
public:
    // flock() waits here while another holder has the file. O_CLOEXEC keeps the descriptor out of
    // the programs run under the lock, so closing it in the destructor is enough to release it.
    AccountFilesLock() : fd_(::open("/tmp/tav-test-accounts.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
    }
    ~AccountFilesLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

// A name no other object, process or run uses now: the process id, a count
// within it and a random part (useradd takes at most 32 characters).
QString uniqueTag() {
    // Process 1234, its first object and the random number 0x2f give "1234x0002f". The count keeps
    // two objects of one process apart.
    static std::atomic<int> count{0};
    return QStringLiteral("%1x%2%3")
        .arg(::getpid())
        .arg(count++)
        .arg(QRandomGenerator::system()->bounded(0x10000), 4, 16, QLatin1Char('0'));
}

// The conditions passed in are chains joined by &&, which stop at the first failing call, so no
// later call in the chain overwrites its errno.
void must(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("two accounts: ") + what + ": " + std::strerror(errno));
}

} // namespace

TwoAccounts::TwoAccounts() {
    if (::geteuid() != 0) {
        why_ = QStringLiteral("needs root to make two accounts and act as each; skipped");
        return;
    }
    if (!base_.isValid()) {
        why_ = QStringLiteral("no temporary folder");
        return;
    }
    const QString tag = uniqueTag();
    groupName_ = QStringLiteral("tavg") + tag;
    userA_ = QStringLiteral("tava") + tag;
    userB_ = QStringLiteral("tavb") + tag;
    {
        // The lock must end with this block. removeAccounts() opens the lock file anew, and
        // flock() counts that as another holder, so calling it with this lock still held would
        // wait forever.
        AccountFilesLock lock;
        if (!lock.held()) {
            why_ = QStringLiteral("cannot lock /tmp/tav-test-accounts.lock; skipped");
            return;
        }
        madeGroup_ = run(QStringLiteral("groupadd"), {groupName_});
        if (!madeGroup_) {
            why_ = QStringLiteral("groupadd %1 failed; skipped").arg(groupName_);
            return;
        }
        for (const QString& user : {userA_, userB_}) {
            // -M makes no home folder, and -N with -g puts the user in the shared group instead of
            // one of its own. No login shell is needed, as the tests take the account by its user
            // id.
            if (!run(QStringLiteral("useradd"), {QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-g"),
                                                 groupName_, QStringLiteral("-s"),
                                                 QStringLiteral("/usr/sbin/nologin"), user})) {
                why_ = QStringLiteral("useradd %1 failed; skipped").arg(user);
                return;
            }
            // Noted as soon as it exists: if B cannot be made, the destructor still removes A and
            // the group.
            madeUsers_ << user;
        }
    }
    // A constructor that throws runs no destructor: the accounts go here then.
    try {
        setUp();
    } catch (...) {
        removeAccounts();
        throw;
    }
}

void TwoAccounts::setUp() {
    const QByteArray nameA = userA_.toLocal8Bit(), nameB = userB_.toLocal8Bit(), nameG = groupName_.toLocal8Bit();
    // Each look-up overwrites the one before: the ids are taken at once.
    const struct passwd* pa = ::getpwnam(nameA.constData());
    if (pa)
        a_ = pa->pw_uid;
    const struct passwd* pb = ::getpwnam(nameB.constData());
    if (pb)
        b_ = pb->pw_uid;
    const struct group* g = ::getgrnam(nameG.constData());
    if (g)
        group_ = g->gr_gid;
    // The pointers only tell whether each look-up found its entry; what pa points to may have been
    // overwritten by the look-up of B.
    if (!pa || !pb || !g) {
        why_ = QStringLiteral("accounts missing after useradd");
        return;
    }
    const QByteArray base = QFile::encodeName(base_.path());
    // QTemporaryDir makes its folder for the owner alone, and neither A nor B could pass through
    // it.
    must(::chmod(base.constData(), 0755) == 0, "chmod base");
    const QByteArray home = base + "/home-a", priv = home + "/private", data = base + "/data";
    must(::mkdir(home.constData(), 0755) == 0 && ::chown(home.constData(), a_, group_) == 0, "home");
    must(::mkdir(priv.constData(), 0700) == 0 && ::chown(priv.constData(), a_, group_) == 0, "private folder");
    // The mode given to mkdir() is cut by the umask (0775 becomes 0755 under 022), so chmod() sets
    // it in full. The set-group-id bit makes new entries take the shared group, whoever creates
    // them.
    must(::mkdir(data.constData(), 0775) == 0 && ::chown(data.constData(), ::geteuid(), group_) == 0 &&
             ::chmod(data.constData(), 02775) == 0,
         "data folder");
}

TwoAccounts::~TwoAccounts() { removeAccounts(); }

void TwoAccounts::removeAccounts() {
    // Also the way out on a second call, since the records are cleared at the end.
    if (madeUsers_.isEmpty() && !madeGroup_)
        return;
    AccountFilesLock lock;
    // A process of the account still running (a test that failed half-way) would keep userdel from it.
    for (const QString& user : std::as_const(madeUsers_))
        if (!run(QStringLiteral("userdel"), {user}) && !run(QStringLiteral("userdel"), {QStringLiteral("-f"), user}))
            std::fprintf(stderr, "two accounts: the test account %s could not be removed\n", qPrintable(user));
    // The group goes after its users: groupdel refuses a group that is still some user's primary
    // group.
    if (madeGroup_ && !run(QStringLiteral("groupdel"), {groupName_}))
        std::fprintf(stderr, "two accounts: the test group %s could not be removed\n", qPrintable(groupName_));
    madeUsers_.clear();
    madeGroup_ = false;
}

QString TwoAccounts::nameOf(uid_t uid) {
    const passwd* p = ::getpwuid(uid);
    return p ? QString::fromLocal8Bit(p->pw_name) : QString::number(uid);
}

void TwoAccounts::writePrivate(const QString& name, const QByteArray& bytes) const {
    const QByteArray p = QFile::encodeName(privateFile(name));
    QFile f(privateFile(name));
    must(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size(), "private file");
    f.close();
    // The file was written by the running account; only now does it become A's, readable by A
    // alone.
    must(::chown(p.constData(), a_, group_) == 0 && ::chmod(p.constData(), 0600) == 0, "private file owner");
}

void TwoAccounts::plantLink(const QString& name, const QString& target, uid_t owner) const {
    const QByteArray p = QFile::encodeName(dataFile(name));
    must(::symlink(QFile::encodeName(target).constData(), p.constData()) == 0, "symlink");
    // lchown() changes the link itself; chown() would follow it and hand the target to owner.
    must(::lchown(p.constData(), owner, group_) == 0, "lchown");
}

void TwoAccounts::makeFolder(const QString& name, uid_t owner) const {
    const QByteArray p = QFile::encodeName(dataFile(name));
    must(::mkdir(p.constData(), 0775) == 0 && ::chown(p.constData(), owner, group_) == 0 &&
             ::chmod(p.constData(), 02775) == 0,
         "folder");
}

// Also "missing" for a file that exists but that the calling account may not open, which matters
// inside runAs().
QByteArray TwoAccounts::checksum(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "missing";
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

QByteArray TwoAccounts::privateChecksums() const {
    QByteArray out;
    // Sorted by name, so the texts from before and after a test can be compared directly: a file
    // changed, added or removed shows, hidden ones included. Subfolders are not looked into.
    for (const QString& name : QDir(privateFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name))
        out += name.toUtf8() + ' ' + checksum(privateFile(name)) + '\n';
    return out;
}

// fn works on the child's copy of the test's memory, so what it changes there is lost to the
// caller; only its text and its effects on files remain.
QString TwoAccounts::runAs(uid_t uid, const std::function<QString()>& fn) const {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return QStringLiteral("no pipe");
    const pid_t pid = ::fork();
    if (pid < 0)
        return QStringLiteral("no fork");
    if (pid == 0) {
        ::close(fds[0]);
        QByteArray out;
        const gid_t groups[] = {group_};
        // Groups come before the user id, which takes away the right to change them. Setting the
        // real, effective and saved ids together leaves no way back to root.
        if (::setgroups(1, groups) != 0 || ::setresgid(group_, group_, group_) != 0 ||
            ::setresuid(uid, uid, uid) != 0 || ::chdir(QFile::encodeName(data()).constData()) != 0) {
            out = "child could not become the account";
        } else {
            // An exception must not leave the child, or it would go on as a second copy of the
            // test. For the same reason the child ends with _exit(), which runs no destructors:
            // its copy of this object must not remove the accounts.
            try {
                out = fn().toUtf8();
            } catch (const std::exception& e) {
                out = QByteArray("unexpected exception: ") + e.what();
            } catch (...) {
                out = "unexpected exception";
            }
        }
        qsizetype at = 0;
        // A pipe may take fewer bytes than offered, so the rest is sent from where the last write
        // ended.
        while (at < out.size()) {
            const ssize_t n = ::write(fds[1], out.constData() + at, size_t(out.size() - at));
            if (n <= 0)
                break;
            at += n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray got;
    char buf[4096];
    // Reading comes before waitpid(): a child with more text than the pipe holds blocks until it
    // is read, and waiting first would hang both. The end of file comes when the child's write end
    // closes.
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got.append(buf, n);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal is reported with its raw wait status and whatever text it had
    // sent.
    if (!WIFEXITED(status))
        return QStringLiteral("child died (status %1): %2").arg(status).arg(QString::fromUtf8(got));
    return QString::fromUtf8(got);
}

void TwoAccounts::startSwapping(const QString& name, const QString& target) {
    int report[2];
    must(::pipe2(report, O_CLOEXEC) == 0, "pipe");
    const QByteArray file = QFile::encodeName(dataFile(name)), to = QFile::encodeName(target);
    const QByteArray stop = QFile::encodeName(dataFile(QStringLiteral(".stop-swapping")));
    // The link and the plain file are each made under a side name and renamed over the real one.
    // rename() replaces in one step, so a reader does not find the name absent between the two.
    const QByteArray lnk = file + ".lnk", plain = file + ".plain";
    const pid_t pid = ::fork();
    must(pid >= 0, "fork");
    if (pid == 0) {
        const gid_t groups[] = {group_};
        long swaps = -1;
        if (::setgroups(1, groups) == 0 && ::setresgid(group_, group_, group_) == 0 &&
            ::setresuid(b_, b_, b_) == 0) {
            ::umask(002);
            const time_t until = ::time(nullptr) + 60;
            // One count is one full round, the link and then the plain file. The time limit ends
            // the process even if stopSwapping() is never called.
            for (swaps = 0; ::access(stop.constData(), F_OK) != 0 && ::time(nullptr) < until; ++swaps) {
                ::symlink(to.constData(), lnk.constData());
                ::rename(lnk.constData(), file.constData());
                const int fd = ::open(plain.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
                if (fd >= 0)
                    ::close(fd);
                ::rename(plain.constData(), file.constData());
            }
        }
        [[maybe_unused]] const ssize_t n = ::write(report[1], &swaps, sizeof swaps);
        ::_exit(0);
    }
    ::close(report[1]);
    swapper_ = pid;
    swapReport_ = report[0];
}

long TwoAccounts::stopSwapping() {
    if (swapper_ < 0)
        return -1;
    const QByteArray stop = QFile::encodeName(dataFile(QStringLiteral(".stop-swapping")));
    const int fd = ::open(stop.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
    long swaps = -1;
    // Blocks until the swapper reports. If it died first, the read gives end of file and swaps
    // keeps -1.
    while (::read(swapReport_, &swaps, sizeof swaps) < 0 && errno == EINTR) {
    }
    ::close(swapReport_);
    int status = 0;
    while (::waitpid(swapper_, &status, 0) < 0 && errno == EINTR) {
    }
    ::unlink(stop.constData());
    // With the stop file gone and these reset, startSwapping() can be used again, and a second
    // stop returns -1 at once.
    swapper_ = swapReport_ = -1;
    return swaps;
}

// The child is forked here and holds act with the test's memory as it is now; later changes to the
// test's variables do not reach it. When a pipe or the fork fails, go_ and done_ stay -1 and now()
// answers "no process".
ActOnCue::ActOnCue(const TwoAccounts& accounts, uid_t who, const std::function<std::string()>& act) {
    int go[2], done[2];
    if (::pipe2(go, O_CLOEXEC) != 0)
        return;
    if (::pipe2(done, O_CLOEXEC) != 0) {
        ::close(go[0]);
        ::close(go[1]);
        return;
    }
    const gid_t group = accounts.group();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(go[1]);
        ::close(done[0]);
        std::string said = "the account could not be taken";
        char word = 0;
        const gid_t groups[] = {group};
        if (::setgroups(1, groups) == 0 && ::setresgid(group, group, group) == 0 && ::setresuid(who, who, who) == 0) {
            said = "no word";
            // Waits for one byte, whose value does not matter. If the parent closes its end
            // without writing, read() returns 0 and act is not run; that needs the child's own
            // copy of the write end closed, as above.
            if (::read(go[0], &word, 1) == 1) {
                ::umask(002);
                said = act();
            }
        }
        (void)!::write(done[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(done[1]);
    if (pid_ < 0) {
        ::close(go[1]);
        ::close(done[0]);
        return;
    }
    go_ = go[1];
    done_ = done[0];
}

ActOnCue::~ActOnCue() {
    // Closed before the wait below: this is what wakes a child still waiting for the word.
    if (go_ >= 0)
        ::close(go_);
    if (done_ >= 0)
        ::close(done_);
    int status = 0;
    // Without a child pid_ is -1, and waitpid(-1) would reap some other child of the test.
    if (pid_ > 0)
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
}

// Works once: the word's pipe is closed after use, and a second call returns "no process".
std::string ActOnCue::now() {
    if (go_ < 0 || done_ < 0)
        return "no process";
    if (::write(go_, "g", 1) != 1)
        return "no word given";
    ::close(std::exchange(go_, -1));
    std::string said;
    char buf[512];
    // The answer has no length or end mark; it is complete when the child exits and its end of the
    // pipe closes.
    for (;;) {
        const ssize_t n = ::read(done_, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        said.append(buf, size_t(n));
    }
    return said;
}
