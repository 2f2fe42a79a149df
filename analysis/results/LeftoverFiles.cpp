#include "analysis/results/LeftoverFiles.h"

#include "analysis/results/Bzip2File.h"
#include "analysis/results/OpenFileRegistry.h"
#include "analysis/results/ResultPaths.h"
#include "platform/OwnFiles.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cstring>
#include <vector>

namespace tav {

namespace {

// Takes what an expansion writes and compares it with a file as it goes; stops the
// expansion at the first difference.
class SameBytes : public QIODevice {
public:
    explicit SameBytes(QIODevice& reference) : reference_(reference) {}
    bool same() const { return same_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override {
        buf_.resize(size_t(len));
        if (reference_.read(buf_.data(), len) != len || std::memcmp(buf_.data(), data, size_t(len)) != 0) {
            same_ = false;
            return -1;
        }
        return len;
    }

private:
    QIODevice& reference_;
    std::vector<char> buf_;
    bool same_ = true;
};

} // namespace

bool ResultFileHoldsWorkCopy(const QString& resultFile, const QString& workCopy) {
    OwnFile in(resultFile), work(workCopy);
    try {
        if (!in.open(QIODevice::ReadOnly) || !work.open(QIODevice::ReadOnly))
            return false;
    } catch (const ForeignLinkError&) {
        // Not through another account's link: the compression that follows refuses it by name.
        return false;
    }
    SameBytes cmp(work);
    cmp.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    try {
        BzExpand(in, cmp);
    } catch (...) {
        return false;
    }
    return cmp.same() && work.atEnd();
}

bool IsLeftoverTemporaryName(const QString& fileName) {
    static const QRegularExpression pattern(
        QStringLiteral("^[^/\\\\]+\\.(rsf|~rsf|bak|lib|ini|mef|sqf|ckf)\\.[A-Za-z0-9]{6}$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(fileName).hasMatch();
}

QStringList RemoveLeftoverTemporaries(const QStringList& folders, qint64 minAgeMs) {
    QStringList removed;
    QSet<QString> seen;
    const QDateTime now = QDateTime::currentDateTime();
    for (const QString& folder : folders) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen.insert(canonical);
        const QFileInfoList entries = QDir(canonical).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        for (const QFileInfo& fi : entries) {
            if (!IsLeftoverTemporaryName(fi.fileName()))
                continue;
            if (fi.lastModified().msecsTo(now) < minAgeMs)
                continue;
            if (RemoveOwnFile(fi.filePath()))
                removed << fi.filePath();
        }
    }
    return removed;
}

QStringList RemoveLeftoverTemporaries(const OpenFileRegistry& registry, qint64 minAgeMs) {
    QStringList folders{AppPath(QString()), AppPath(QStringLiteral("/Backup"))};
    try {
        const IniFile ini = registry.Read();
        for (const QString& section : ini.ReadSections())
            for (const QString& entry : OpenFileRegistry::ListedFiles(ini, section))
                if (IsSafeRegistryEntry(entry))
                    folders << FileFolder(entry);
    } catch (const std::exception&) {
        // Without the registry the base folder and the backups are still cleaned.
    }
    return RemoveLeftoverTemporaries(folders, minAgeMs);
}

} // namespace tav
