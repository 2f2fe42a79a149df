#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <sys/types.h>

// Two unix accounts, A and B, sharing a group data folder (mode 2775, owned by the
// running account as the lab's administrator), and a private folder of A's (0700)
// holding A's own files. Making the accounts and acting as them needs root;
// otherwise available() is false and why() tells the test what to skip with.
// The accounts and their group are made for this object alone (names unique to
// the process and the object, so runs side by side never share them) and removed
// when it goes, a failed test included.
class TwoAccounts {
public:
    TwoAccounts();
    ~TwoAccounts();
    TwoAccounts(const TwoAccounts&) = delete;
    TwoAccounts& operator=(const TwoAccounts&) = delete;
    bool available() const { return why_.isEmpty(); }
    const QString& why() const { return why_; }

    uid_t a() const { return a_; }
    uid_t b() const { return b_; }
    gid_t group() const { return group_; }
    static QString nameOf(uid_t uid);
    // The names of A, B and their group.
    const QString& nameA() const { return userA_; }
    const QString& nameB() const { return userB_; }
    const QString& groupName() const { return groupName_; }

    QString data() const { return base_.filePath(QStringLiteral("data")); }
    QString dataFile(const QString& name) const { return data() + QLatin1Char('/') + name; }
    QString privateFolder() const { return base_.filePath(QStringLiteral("home-a/private")); }
    QString privateFile(const QString& name) const { return privateFolder() + QLatin1Char('/') + name; }

    // A file of A's own in the private folder (0600).
    void writePrivate(const QString& name, const QByteArray& bytes) const;
    // Name (relative to the data folder) made a link to target, belonging to owner.
    void plantLink(const QString& name, const QString& target, uid_t owner) const;
    // A folder below the data folder belonging to owner (2775, as that user's mkdir makes it).
    void makeFolder(const QString& name, uid_t owner) const;
    // A file's bytes' checksum, or "missing".
    static QByteArray checksum(const QString& path);
    // Checksums of every file in the private folder, name by name.
    QByteArray privateChecksums() const;

    // Runs fn in a child process as uid (with the shared group) in the data folder;
    // the text fn returns, or what went wrong in the child.
    QString runAs(uid_t uid, const std::function<QString()>& fn) const;

    // B, in a process of its own, puts a link to target and a plain file of its own
    // in turn in the place of name (in the data folder) until stopSwapping(), or a
    // minute passed. Started before any other thread of the test (it forks).
    void startSwapping(const QString& name, const QString& target);
    // Ends the swapping; how many swaps B made (-1: B could not start).
    long stopSwapping();

private:
    void setUp();
    void removeAccounts();

    QTemporaryDir base_;
    QString userA_, userB_, groupName_;
    QStringList madeUsers_;
    bool madeGroup_ = false;
    uid_t a_ = 0, b_ = 0;
    gid_t group_ = 0;
    QString why_;
    pid_t swapper_ = -1;
    int swapReport_ = -1;
};

// One account's act in a process of its own, done when the test gives the word
// (from any process of the test, another account's included). Forked when made,
// so made before any other thread of the test. The act runs as who (with the
// shared group, umask 002) and says "done" or what failed.
class ActOnCue {
public:
    ActOnCue(const TwoAccounts& accounts, uid_t who, const std::function<std::string()>& act);
    ~ActOnCue(); // without the word the act is not done
    ActOnCue(const ActOnCue&) = delete;
    ActOnCue& operator=(const ActOnCue&) = delete;
    // Gives the word and waits for what the act said.
    std::string now();

private:
    int go_ = -1, done_ = -1;
    pid_t pid_ = -1;
};

// A test's name from a case's words ("B's link, read" gives "B_s_link__read").
inline std::string CaseName(const char* what) {
    std::string name(what);
    for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            c = '_';
    return name;
}
