#include "analysis/results/OpenFileRegistry.h"

#include "platform/OwnFiles.h"
#include "platform/OwnLocks.h"
#include "platform/Paths.h"
#include "platform/Win1252.h"
#include "records/RecordError.h"

#include <QStringDecoder>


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

bool isValidUtf8(const QByteArray& bytes) {
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = decode(bytes);
    return !decode.hasError();
}

// The register locked for a read-modify-write: an flock on the file itself,
// opened as one of the programs' own files. No second name is opened ("<name>.lock"
// of old), so nobody can hold a start by putting a fifo or a device there.
class Locked {
public:
    explicit Locked(const QString& fileName) : fileName_(fileName) {
        QString why;
        try {
            if (!lock_.lock(fileName, OpenFileRegistry::kLockWaitMs, &why))
                throw RecordError(QStringLiteral("Cannot lock the list of open files. %1").arg(why));
        } catch (const ForeignLinkError& e) {
            throw RecordError(e.text());
        }
    }
    // The file as it is now, read from the locked file itself.
    IniFile read() const {
        QString why;
        const QByteArray bytes =
            ReadFdWhole(lock_.fd(), fileName_, IniFile::kMaxBytes, QStringLiteral("list of open files"), &why);
        if (!why.isEmpty())
            throw RecordError(why);
        // Written as UTF-8 (marked by its byte-order mark): a name of letters outside
        // Windows-1252 would be listed as another name, and its work copy never found
        // by a close or a start. A list of the earlier coding is read as it was and
        // written in UTF-8 at its next change.
        // A list of valid UTF-8 without the mark (written by hand or another tool) is
        // UTF-8 too: text of the earlier coding with letters beyond ASCII is hardly
        // ever valid UTF-8.
        IniFile ini(fileName_, QByteArray());
        static const QByteArray kBom("\xEF\xBB\xBF");
        const bool utf8 = bytes.startsWith(kBom) || isValidUtf8(bytes);
        ini.setContent(bytes.startsWith(kBom) ? bytes : kBom + (utf8 ? bytes : fromWin1252(bytes).toUtf8()),
                       IniFile::Coding::Utf8);
        return ini;
    }

private:
    QString fileName_;
    OwnFileLock lock_;
};

} // namespace

void OpenFileRegistry::Update(const std::function<void(IniFile&)>& fn) const {
    Locked lock(fileName_);
    IniFile ini = lock.read();
    try {
        fn(ini);
        if (ini.isModified() && !ini.UpdateFile())
            throw RecordError(QStringLiteral("Cannot write \"%1\". %2").arg(fileName_, ini.errorString()));
    } catch (const ForeignLinkError& e) {
        throw RecordError(e.text());
    }
}

IniFile OpenFileRegistry::Read() const {
    Locked lock(fileName_);
    return lock.read();
}

QString OpenFileRegistry::ActiveFile(const QString& key) const {
    return Read().ReadString(kActiveFilesSection, key, QString());
}

QStringList OpenFileRegistry::ListedFiles(const IniFile& ini, const QString& section) {
    QStringList out;
    for (const QString& line : ini.ReadSectionValues(section))
        out << line.mid(line.indexOf(u'=') + 1); // the key holds no "=", a name may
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
