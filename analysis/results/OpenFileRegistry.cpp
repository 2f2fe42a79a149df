#include "analysis/results/OpenFileRegistry.h"

#include "platform/Paths.h"
#include "records/RecordError.h"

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

class Locked {
public:
    explicit Locked(const QString& fileName) : lock_(fileName + QStringLiteral(".lock")) {
        lock_.setStaleLockTime(OpenFileRegistry::kStaleLockMs);
        if (!lock_.tryLock(OpenFileRegistry::kLockWaitMs))
            throw RecordError(QStringLiteral("Cannot lock \"%1\": it is held by another program.").arg(fileName));
    }

private:
    QLockFile lock_;
};

} // namespace

void OpenFileRegistry::Update(const std::function<void(IniFile&)>& fn) const {
    Locked lock(fileName_);
    IniFile ini(fileName_);
    fn(ini);
    if (ini.isModified() && !ini.UpdateFile())
        throw RecordError(QStringLiteral("Cannot write \"%1\". %2").arg(fileName_, ini.errorString()));
}

IniFile OpenFileRegistry::Read() const {
    Locked lock(fileName_);
    return IniFile(fileName_);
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
