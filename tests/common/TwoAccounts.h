#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <sys/types.h>

// Two unix accounts, A and B, sharing a group data folder (mode 2775, owned by the
// running account as the lab's administrator), and a private folder of A's (0700)
// holding A's own files. Making the accounts and acting as them needs root;
// otherwise available() is false and why() tells the test what to skip with.
class TwoAccounts {
public:
    TwoAccounts();
    bool available() const { return why_.isEmpty(); }
    const QString& why() const { return why_; }

    uid_t a() const { return a_; }
    uid_t b() const { return b_; }
    gid_t group() const { return group_; }
    static QString nameOf(uid_t uid);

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
    QTemporaryDir base_;
    uid_t a_ = 0, b_ = 0;
    gid_t group_ = 0;
    QString why_;
    pid_t swapper_ = -1;
    int swapReport_ = -1;
};

// A test's name from a case's words ("B's link, read" gives "B_s_link__read").
inline std::string CaseName(const char* what) {
    std::string name(what);
    for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            c = '_';
    return name;
}
