#pragma once
#include "platform/IniFile.h"

#include <QString>
#include <QStringList>
#include <functional>

// "Recentfiles.ini": which result file each program has open ([ActiveFiles]
// "Tavorine1", "Tavorine2", "Editor") and which result files each program has
// named since it started ([Tavorine], [Editor]: "file1", "file2", ...).
//
// Both programs change the file, so every change is a read-modify-write of the
// current file under an flock on the file itself: an entry the other program
// wrote in between is never lost. No other name is opened for the lock, so
// nothing put beside the file can hold a program; a fifo, a device or a huge
// file in the file's own place is refused (RecordError) without waiting.
namespace tav {

inline const QString kActiveFilesSection = QStringLiteral("ActiveFiles");

// What one user of the registry owns and whom it must not disturb.
struct RegistryRole {
    QString ownKey;        // key of [ActiveFiles] this user writes
    QStringList otherKeys; // keys naming files this user must not open
    QString listSection;   // section listing the files this user named

    // Analyser slot 1 or 2 of the acquisition program.
    static RegistryRole Tavorine(int slot);
    static RegistryRole Editor();
};

class OpenFileRegistry {
public:
    // AppDir + "/Recentfiles.ini" when empty.
    explicit OpenFileRegistry(const QString& fileName = QString());

    const QString& fileName() const { return fileName_; }

    // Runs fn on the file as it is now, under the lock, and writes it back when
    // fn changed it. Raises a RecordError when the lock cannot be had or the file
    // cannot be written (the file then stays as it was).
    void Update(const std::function<void(IniFile&)>& fn) const;
    // The file as it is now (read under the lock).
    IniFile Read() const;

    QString ActiveFile(const QString& key) const;

    // The text after the last '=' of each line of a section.
    static QStringList ListedFiles(const IniFile& ini, const QString& section);
    // Adds name as "file" + (count + 1) unless listed already (without case).
    static void AddListed(IniFile& ini, const QString& section, const QString& name);

    // The name of the first of role.otherKeys that names fileName (without case);
    // empty when none does.
    static QString UsedBy(const IniFile& ini, const RegistryRole& role, const QString& fileName);

    // How long to wait for the other program's lock before giving up (a lock
    // ends with its holder, however that ends).
    static constexpr int kLockWaitMs = 5000;

private:
    QString fileName_;
};

} // namespace tav
