/*
 * Warns at start when the data folder belongs to another ordinary account and its group or
 * everyone may write in it. NoteFolderOwner leads: it examines the folder, logs the text, looks
 * for a dismissal in the notes file and only then shows the note, through the hook if one is set,
 * else in a message box. Ticking the box's check box runs a callback that stores the owner's id
 * under the folder's key, which later starts compare with the current owner.
 */
#include "frame/setup/FolderOwnerNote.h"

#include "frame/PrivateFiles.h"
#include "platform/IniFile.h"
#include "platform/OwnFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tav {

namespace {

const QString kSection = QStringLiteral("Data folders owned by another account");
const QString kNotesName = QStringLiteral("notices.ini");
constexpr qint64 kMaxNotesBytes = 64 * 1024;

FolderOwnerShow& showHook() {
    // Made on first use and kept for the whole run; an empty function here means the program's own
    // box is used.
    static FolderOwnerShow show;
    return show;
}

QString folderKey(const QString& folder) {
    // Different paths to one folder, say through a link, give the same key. The canonical path is
    // empty when the folder does not exist, and then the cleaned absolute path serves.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

// The folder's key as the notes keep it: what an ini line cannot hold as a key
// ("=", brackets, a comment's ";", line breaks and other control characters, blanks
// at either end, and "%" itself) as %XX of its UTF-8 bytes, so that a dismissal is
// read back as written.
QString storedKey(const QString& key) {
    QString out;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        const char16_t u = c.unicode();
        // A blank inside the name stays as it is; only one at either end is escaped, so " a b" is
        // kept as "%20a b".
        const bool edge = i == 0 || i == key.size() - 1;
        const bool escape = u < 0x20 || u == 0x7F || u == '%' || u == '=' || u == '[' || u == ']' || u == ';' ||
                            (edge && u == ' ');
        if (!escape) {
            out += c;
            continue;
        }
        // The characters escaped are all ASCII, so each gives one byte: "=" is 0x3D and becomes
        // "%3D".
        for (const char b : QString(c).toUtf8())
            out += QStringLiteral("%%1").arg(uint(uchar(b)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

// The notes as kept; empty when there are none (or none this account wrote).
IniFile readNotes(const QString& notesFile) {
    // UTF-8, so that a folder's name of any letters is kept as it is.
    IniFile none(notesFile, QByteArray());
    none.setContent(QByteArray(), IniFile::Coding::Utf8);
    QString why;
    const FolderFd folder = OpenFolderNoFollow(QFileInfo(notesFile).path(), &why);
    if (!folder.valid())
        return none;
    // O_NOFOLLOW refuses a link in place of the file, and O_NONBLOCK keeps the open from waiting
    // for a writer should the name be a FIFO.
    const int fd = ::openat(folder.get(), QFile::encodeName(QFileInfo(notesFile).fileName()).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return none;
    struct stat st {};
    QByteArray bytes;
    // Only the account's own plain file counts: nobody else dismisses its notes.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size <= kMaxNotesBytes) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype done = 0;
        // A read may deliver fewer bytes than asked for, so the loop goes on until the size from
        // fstat is reached, the file ends or an error comes. The truncate below then drops the
        // part that was not filled.
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        bytes.truncate(done);
    }
    ::close(fd);
    none.setContent(bytes, IniFile::Coding::Utf8);
    return none;
}

bool dismissed(const QString& notesFile, const FolderOwnerRisk& risk) {
    const IniFile notes = readNotes(notesFile);
    const QString key = folderKey(risk.folder);
    const QString owner = QString::number(risk.owner);
    // The key as written now, or as an earlier version wrote it (the path itself).
    return notes.ReadString(kSection, storedKey(key), QString()) == owner ||
           notes.ReadString(kSection, key, QString()) == owner;
}

void dismissForGood(const QString& notesFile, const FolderOwnerRisk& risk, const QLoggingCategory& log) {
    // The whole file is written back below, so the kept notes are read first to preserve the
    // dismissals of other folders.
    IniFile notes = readNotes(notesFile);
    notes.WriteString(kSection, storedKey(folderKey(risk.folder)), QString::number(risk.owner));
    const QString folderPath = QFileInfo(notesFile).path();
    // Makes only the levels above the notes folder, such as ".config"; the notes folder itself is
    // left to OpenPrivateFolder.
    QDir().mkpath(QFileInfo(folderPath).path());
    QString why;
    const FolderFd folder = OpenPrivateFolder(folderPath, &why);
    if (!folder.valid() || !WritePrivateFile(folder, QFileInfo(notesFile).fileName(), notes.content(), &why))
        qCWarning(log).noquote() << "the note about the data folder's owner cannot be dismissed for good:" << why;
    else
        qCInfo(log).noquote() << "the note about the data folder's owner is not shown again; kept in" << notesFile;
}

void showBox(const QString& text, const std::function<void()>& forGood) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return; // no window system: the log says it
    // The box deletes itself when closed, so it is held by a QPointer. It is also the context of
    // both connections, which therefore end with it.
    QPointer<QMessageBox> box = MakeFolderOwnerBox(text);
    QObject::connect(box, &QMessageBox::finished, box, [box, forGood](int) {
        // finished comes for the OK button and for the window's X alike, so the tick counts either
        // way.
        if (box->checkBox() && box->checkBox()->isChecked())
            forGood();
    });
    // Gone with the program, whether or not the user closed it.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, box, [box] { delete box.data(); });
    box->show();
}

} // namespace

FolderOwnerRisk FolderOwnerRiskOf(const QString& folder) {
    FolderOwnerRisk risk;
    risk.folder = folder;
    struct stat st {};
    // stat follows links, so the owner and mode are those of the target. A path that cannot be
    // examined, or is no directory, is returned as not risky and without an owner name.
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return risk;
    risk.owner = st.st_uid;
    risk.ownerName = AccountName(st.st_uid);
    // Example: mode 2775 with owner 1001 is risky for a process of user 1000, but not for 1001
    // itself. Mode 0755 is not risky, as neither write bit is set.
    risk.risky = (st.st_mode & (S_IWGRP | S_IWOTH)) && st.st_uid != 0 && st.st_uid != ::geteuid();
    return risk;
}

QString FolderOwnerText(const FolderOwnerRisk& risk) {
    const QString folder = QDir::toNativeSeparators(risk.folder);
    // Both values go in with one arg call, so a "%2" within a folder's name is not taken for a
    // placeholder.
    return QStringLiteral(
               "The data folder \"%1\" belongs to the account \"%2\", and other accounts can write in it.\n\n"
               "In a shared folder the programs follow links of your own account and of the folder's owner only. "
               "So \"%2\" can put a link in this folder that Tavorine and the editor follow as their own file, "
               "and make them read or write files of yours outside it (your settings, result files, methods).\n\n"
               "What to do: ask an administrator to give the folder to root or to a lab account that nobody "
               "logs in as, for example:\n"
               "    sudo chown root:lab \"%1\" && sudo chmod 2775 \"%1\"\n"
               "Until then, do not work in this folder with files you keep private. If \"%2\" is such a lab "
               "account, all is as it should be, and this note may be dismissed for good.")
        .arg(folder, risk.ownerName);
}

QString FolderOwnerNotesFile() {
    passwd pw{};
    passwd* found = nullptr;
    char buf[4096];
    // A lookup error, an account without an entry and an empty home all give an empty path.
    // NoteFolderOwner then still shows the note but cannot keep a dismissal.
    if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) != 0 || !found || !found->pw_dir || !*found->pw_dir)
        return QString();
    return QDir::cleanPath(QFile::decodeName(found->pw_dir) + QStringLiteral("/.config/tavorine/") + kNotesName);
}

void SetFolderOwnerShow(FolderOwnerShow show) { showHook() = std::move(show); }

bool NoteFolderOwner(const QString& folder, const QLoggingCategory& log, const QString& notesFile) {
    const FolderOwnerRisk risk = FolderOwnerRiskOf(folder);
    if (!risk.risky)
        return false;
    const QString text = FolderOwnerText(risk);
    // Logged before the dismissal is looked up, so a dismissed note still reaches the log.
    qCWarning(log).noquote() << text;
    const QString notes = notesFile.isEmpty() ? FolderOwnerNotesFile() : notesFile;
    if (!notes.isEmpty() && dismissed(notes, risk))
        return false;
    // The box calls this after NoteFolderOwner has returned, so the path and the risk are copied.
    // The log category is held by reference and must outlive the box.
    const std::function<void()> forGood = [notes, risk, &log] {
        if (!notes.isEmpty())
            dismissForGood(notes, risk, log);
    };
    if (const FolderOwnerShow& show = showHook())
        show(text, forGood);
    else
        showBox(text, forGood);
    return true;
}

QMessageBox* MakeFolderOwnerBox(const QString& text, QWidget* parent) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Data folder owned by another account"), text,
                                QMessageBox::Ok, parent);
    box->setCheckBox(new QCheckBox(QStringLiteral("Do not show this again for this folder"), box));
    // Wide enough for the command to read on one line.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { min-width: 560px; }"));
    // Read at leisure: the start goes on meanwhile.
    box->setModal(false);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Without this, a note left open would keep the program running after its last main window is
    // closed.
    box->setAttribute(Qt::WA_QuitOnClose, false);
    return box;
}

} // namespace tav
