#include "analysis/results/OpenFileRegistry.h"

#include "platform/OwnFiles.h"
#include "platform/Paths.h"
#include "records/RecordError.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace tav {

RegistryRole RegistryRole::Tavorine(int slot) {
    const QString own = slot == 2 ? QStringLiteral("Tavorine2") : QStringLiteral("Tavorine1");
    const QString other = slot == 2 ? QStringLiteral("Tavorine1") : QStringLiteral("Tavorine2");
    return {own, {QStringLiteral("Editor"), other}, QStringLiteral("Tavorine")};
}

RegistryRole RegistryRole::Editor() {
    return {QStringLiteral("Editor"), {QStringLiteral("Tavorine1"), QStringLiteral("Tavorine2")}, QStringLiteral("Editor")};
}

OpenFileRegistry::OpenFileRegistry(const QString& fileName)
    : fileName_(fileName.isEmpty() ? AppPath(QStringLiteral("/Recentfiles.ini")) : fileName) {}

namespace {

// A lock file with no owner named in it: its writer was killed between creating
// and filling it. QLockFile takes over a lock whose owner process is gone at once,
// but an ownerless one only when it is older than the stale time; such a lock
// belongs to nobody, so it is taken over as soon as it is not brand new (a live
// program fills its lock file right after creating it).
bool ownerless(QLockFile& lock, const QString& path) {
    qint64 pid = 0;
    QString host, app;
    if (lock.getLockInfo(&pid, &host, &app))
        return false;
    const QFileInfo fi(path);
    return fi.exists() && fi.lastModified().msecsTo(QDateTime::currentDateTime()) >= OpenFileRegistry::kOwnerlessGraceMs;
}

class Locked {
public:
    explicit Locked(const QString& fileName) : path_(fileName + QStringLiteral(".lock")), lock_(path_) {
        lock_.setStaleLockTime(OpenFileRegistry::kStaleLockMs);
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (ownerless(lock_, path_))
                RemoveOwnFile(path_);
            if (lock_.tryLock(50))
                return;
            if (waited.elapsed() >= OpenFileRegistry::kLockWaitMs)
                throw RecordError(QStringLiteral("Cannot lock \"%1\": it is held by another program.").arg(fileName));
        }
    }

private:
    QString path_;
    QLockFile lock_;
};

} // namespace

void OpenFileRegistry::Update(const std::function<void(IniFile&)>& fn) const {
    // The lock file sits beside the list: another account's link there is refused
    // by name before it is made.
    CheckOwnFile(fileName_);
    Locked lock(fileName_);
    try {
        IniFile ini(fileName_);
        fn(ini);
        if (ini.isModified() && !ini.UpdateFile())
            throw RecordError(QStringLiteral("Cannot write \"%1\". %2").arg(fileName_, ini.errorString()));
    } catch (const ForeignLinkError& e) {
        throw RecordError(e.text());
    }
}

IniFile OpenFileRegistry::Read() const {
    CheckOwnFile(fileName_);
    Locked lock(fileName_);
    try {
        return IniFile(fileName_);
    } catch (const ForeignLinkError& e) {
        throw RecordError(e.text());
    }
}

QString OpenFileRegistry::ActiveFile(const QString& key) const {
    return Read().ReadString(kActiveFilesSection, key, QString());
}

QStringList OpenFileRegistry::ListedFiles(const IniFile& ini, const QString& section) {
    QStringList out;
    for (const QString& line : ini.ReadSectionValues(section))
        out << line.mid(line.lastIndexOf(u'=') + 1);
    return out;
}

void OpenFileRegistry::AddListed(IniFile& ini, const QString& section, const QString& name) {
    if (name.isEmpty())
        return;
    for (const QString& listed : ListedFiles(ini, section))
        if (listed.compare(name, Qt::CaseInsensitive) == 0)
            return;
    // The next free "fileN": a key taken already is never overwritten.
    int n = int(ini.ReadSection(section).size()) + 1;
    while (ini.ValueExists(section, QStringLiteral("file%1").arg(n)))
        ++n;
    ini.WriteString(section, QStringLiteral("file%1").arg(n), name);
}

QString OpenFileRegistry::UsedBy(const IniFile& ini, const RegistryRole& role, const QString& fileName) {
    for (const QString& key : role.otherKeys) {
        const QString v = ini.ReadString(kActiveFilesSection, key, QString());
        if (!v.isEmpty() && v.compare(fileName, Qt::CaseInsensitive) == 0)
            return key;
    }
    return QString();
}

} // namespace tav
