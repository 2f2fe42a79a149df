#include "frame/UserStore.h"

#include "frame/PrivateFiles.h"
#include "platform/IniFile.h"
#include "platform/Win1252.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringDecoder>
#include <pwd.h>
#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TAV_MACHINE_USERS_FILE
#define TAV_MACHINE_USERS_FILE "/etc/tavorine/users.ini"
#endif

namespace tav {

namespace {

// Both directions mix these in; every word + constant stays below 100000 so each
// group keeps five digits.
constexpr int kScrambleAdd = 21839;
constexpr unsigned char kScrambleTable[36] = {
    0x00, 0x51, 0x6b, 0x32, 0x7e, 0x19, 0x4d, 0x60, 0x2a, 0x73, 0x0f, 0x58, 0x3c, 0x47, 0x25, 0x6e, 0x11, 0x79,
    0x36, 0x4a, 0x62, 0x1d, 0x55, 0x08, 0x6f, 0x2e, 0x43, 0x7a, 0x14, 0x5b, 0x39, 0x66, 0x0c, 0x52, 0x27, 0x70};
constexpr int kBufferWords = 18;

const QString kPasswordKey = QStringLiteral("Password");
const QString kRightsSection = QStringLiteral("Rights");
const QString kMachineWhat = QStringLiteral("user file");
const QString kChangesWhat = QStringLiteral("file of changed passwords");

Q_LOGGING_CATEGORY(lcLogin, "tav.frame.login", QtInfoMsg)

// The cost HashPassword writes; a stored hash may ask for at most twice its work
// and memory (a planted 1 GiB hash would hold every login for seconds).
constexpr quint64 kHashOps = crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE;
constexpr quint64 kHashMemKiB = crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE / 1024;

bool sodiumReady() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Why bytes are not the text of an ini file; empty when they are.
QString notText(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return QStringLiteral("it was saved as UTF-16; save it as plain text");
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
            return QStringLiteral("it holds bytes that are not text (byte %1 at offset %2)")
                .arg(c, 2, 16, QLatin1Char('0'))
                .arg(i);
    }
    return QString();
}

QStringList userSections(const IniFile& ini) {
    QStringList out;
    for (const QString& s : ini.ReadSections())
        if (!s.isEmpty())
            out << s;
    return out;
}

[[noreturn]] void refuse(const QString& path, const QString& what, const QString& why) {
    throw UserStoreError(
        QStringLiteral("The %1 \"%2\" cannot be read: %3.").arg(what, QDir::toNativeSeparators(path), why));
}

QString linkTarget(const QByteArray& path) {
    char buf[4096];
    const ssize_t n = ::readlink(path.constData(), buf, sizeof buf - 1);
    return n > 0 ? QFile::decodeName(QByteArray(buf, n)) : QString();
}

// Why the machine file is absent: nothing (no login is set up) when the file
// itself is not there and the folders above it are; a link to nothing (a share
// that is not mounted) raises.
void checkTrulyMissing(const QString& path, const QString& what) {
    QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(p.constData(), &st) == 0)
        refuse(path, what,
               QStringLiteral("it is a link to \"%1\", which is not there (a share that is not mounted?)")
                   .arg(linkTarget(p)));
    // The nearest folder above that is there: a dangling link there hides the file too.
    for (QString dir = QFileInfo(path).absolutePath();; dir = QFileInfo(dir).absolutePath()) {
        const QByteArray d = QFile::encodeName(dir);
        if (::lstat(d.constData(), &st) == 0) {
            if (S_ISLNK(st.st_mode) && ::stat(d.constData(), &st) != 0)
                refuse(path, what,
                       QStringLiteral("its folder \"%1\" is a link to \"%2\", which is not there (a share that is "
                                      "not mounted?)")
                           .arg(dir, linkTarget(d)));
            return;
        }
        if (errno != ENOENT)
            refuse(path, what, ErrnoText(errno));
        if (dir == QFileInfo(dir).absolutePath())
            return;
    }
}

QString openFailure(int error) {
    if (error == EACCES)
        return QStringLiteral("%1 (the file and the folders above it must be readable by every user of Tavorine)")
            .arg(ErrnoText(error));
    return ErrnoText(error);
}

// Reads a store file. Only "no such file" for the file itself reads as empty
// (see checkTrulyMissing for the machine file); every other failure, bytes that
// are not text, or a machine file that names no user raise: a file the program
// cannot see must not read as "no users", which would let everybody in.
IniFile readIni(const QString& path, const QString& what, bool machine) {
    constexpr qint64 kMaxBytes = 1 << 20;
    IniFile ini(QString{});
    const QByteArray p = QFile::encodeName(path);
    // Non-blocking: a pipe in the file's place must not hold the start.
    const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error != ENOENT)
            refuse(path, what, openFailure(error));
        if (machine)
            checkTrulyMissing(path, what);
        return ini;
    }
    FolderFd file(fd); // closes it
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        refuse(path, what, ErrnoText(errno));
    if (S_ISDIR(st.st_mode))
        refuse(path, what, QStringLiteral("it is a folder"));
    if (!S_ISREG(st.st_mode))
        refuse(path, what, QStringLiteral("it is not a plain file"));
    if (st.st_size > kMaxBytes)
        refuse(path, what, QStringLiteral("it is larger than any user file (%1 bytes)").arg(qint64(st.st_size)));
    // The bytes checked are the bytes parsed.
    QByteArray bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            refuse(path, what, ErrnoText(errno));
        if (n == 0)
            break;
        bytes.append(buf, n);
        if (bytes.size() > kMaxBytes)
            refuse(path, what, QStringLiteral("it is larger than any user file"));
    }
    const QString why = notText(bytes);
    if (!why.isEmpty())
        refuse(path, what, why);
    // UTF-8 when the bytes are valid UTF-8 (plain ASCII reads the same either way).
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString decoded = utf8.decode(bytes);
    ini.setContent(bytes, utf8.hasError() ? IniFile::Coding::Win1252 : IniFile::Coding::Utf8);
    if (machine && userSections(ini).isEmpty())
        refuse(path, what,
               QStringLiteral("it names no user; remove the file to run without login, or add a [user] section"));
    return ini;
}

// Letters A to Z match without case; every other character only itself, so no
// other letter (a long s, the Kelvin sign) stands in for one of them.
bool sameName(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

bool fitsWin1252(const QString& text) { return fromWin1252(toWin1252(text)) == text; }

} // namespace

TUserRightList AllRightsGranted() {
    TUserRightList r;
    for (int i = 0; i < 4; ++i)
        r[i] = {kRightTitles[i], true};
    return r;
}

QString ScramblePassword(const QString& password) {
    QByteArray chars = toWin1252(password).left(255);
    const int len = int(chars.size());
    QByteArray buf;
    buf.append(char(len));
    if (len == 0) {
        // Two scrambles of an empty password differ.
        buf.append(QByteArray::number(QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs()).right(9));
    } else {
        QByteArray fill = chars;
        while (fill.size() < 10)
            fill += fill;
        buf.append(fill);
    }
    int count = (len % 2 == 1) ? len + 1 : len + 2;
    count = std::max(count, 10);
    buf = buf.left(count);
    while (buf.size() < count)
        buf.append('\0');
    QString out;
    for (int i = 0; i + 1 < count; i += 2) {
        const int word = quint8(buf[i]) | (quint8(buf[i + 1]) << 8);
        out += QStringLiteral("%1").arg(word + kScrambleAdd, 5, 10, QLatin1Char('0'));
    }
    return out;
}

QString UnscramblePassword(const QString& stored) {
    unsigned char buf[36];
    std::copy(std::begin(kScrambleTable), std::end(kScrambleTable), buf);
    // Only 18 words fit; a longer stored text is cut rather than written past the buffer.
    for (int w = 0, pos = 0; pos < stored.size() && w < kBufferWords; ++w, pos += 5) {
        const int value = stored.mid(pos, 5).toInt() - kScrambleAdd;
        buf[2 * w] = static_cast<unsigned char>(value & 0xFF);
        buf[2 * w + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
    }
    const int len = std::min<int>(buf[0], 35);
    return fromWin1252(reinterpret_cast<const char*>(buf + 1), len);
}

QString HashPassword(const QString& password) {
    if (!sodiumReady())
        throw std::runtime_error("The password library cannot be started");
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_argon2id_STRBYTES];
    if (crypto_pwhash_argon2id_str(out, pw.constData(), quint64(pw.size()), kHashOps, kHashMemKiB * 1024) != 0)
        throw std::runtime_error("Out of memory while storing the password");
    return QString::fromLatin1(out);
}

bool IsPasswordHash(const QString& stored) { return stored.startsWith(QLatin1String("$argon2")); }

bool HashCostAccepted(const QString& stored, QString* why) {
    static const QRegularExpression form(QStringLiteral(
        R"(^\$argon2id\$v=19\$m=([0-9]{1,10}),t=([0-9]{1,10}),p=([0-9]{1,3})\$[A-Za-z0-9+/]+\$[A-Za-z0-9+/]+$)"));
    auto no = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    if (stored.size() >= int(crypto_pwhash_argon2id_STRBYTES))
        return no(QStringLiteral("the hash is longer than any this program writes"));
    const QRegularExpressionMatch m = form.match(stored);
    if (!m.hasMatch())
        return no(QStringLiteral("\"%1\" is not an Argon2id hash as this program writes them")
                      .arg(stored.section(QLatin1Char('$'), 0, 3)));
    const quint64 mem = m.captured(1).toULongLong(), ops = m.captured(2).toULongLong(),
                  lanes = m.captured(3).toULongLong();
    const bool ok = lanes == 1 && ops >= 1 && ops <= 2 * kHashOps && mem >= kHashMemKiB / 2 &&
                    mem <= 2 * kHashMemKiB && ops * mem <= 2 * kHashOps * kHashMemKiB;
    if (!ok)
        return no(QStringLiteral("its cost m=%1,t=%2,p=%3 is outside what this program writes (m=%4,t=%5,p=1)")
                      .arg(mem)
                      .arg(ops)
                      .arg(lanes)
                      .arg(kHashMemKiB)
                      .arg(kHashOps));
    return true;
}

PasswordCheck CheckPassword(const QString& stored, const QString& typed, QString* why) {
    if (!IsPasswordHash(stored))
        return UnscramblePassword(stored) == typed ? PasswordCheck::Match : PasswordCheck::Mismatch;
    if (!HashCostAccepted(stored, why))
        return PasswordCheck::Refused;
    if (!sodiumReady()) {
        if (why)
            *why = QStringLiteral("the password library cannot be started");
        return PasswordCheck::Refused;
    }
    const QByteArray s = stored.toLatin1();
    const QByteArray pw = typed.toUtf8();
    return crypto_pwhash_argon2id_str_verify(s.constData(), pw.constData(), quint64(pw.size())) == 0
               ? PasswordCheck::Match
               : PasswordCheck::Mismatch;
}

bool PasswordMatches(const QString& stored, const QString& typed) {
    return CheckPassword(stored, typed) == PasswordCheck::Match;
}

QString CurrentAccountName() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

UserStoreError::UserStoreError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}

UserStore::UserStore(const QString& machineFile, const QString& userFile, const QString& account)
    : machineFile_(machineFile), userFile_(userFile), account_(account), machine_(QString()), changes_(QString()) {}

QString UserStore::defaultMachineFile() { return QStringLiteral(TAV_MACHINE_USERS_FILE); }

QString UserStore::defaultUserFile() {
    // The account's own home, not $HOME: a program started as root with another
    // user's environment must not take that user's file for root's.
    const passwd* pw = ::getpwuid(::geteuid());
    const QString home = pw && pw->pw_dir ? QFile::decodeName(pw->pw_dir) : QString();
    return home.isEmpty() ? QString() : QDir::cleanPath(home + QStringLiteral("/.config/tavorine/users.ini"));
}

UserStore UserStore::builtIn() { return UserStore(defaultMachineFile(), defaultUserFile()); }

QString UserStore::rightsFile() const {
    return userFile_.isEmpty() ? QString() : QFileInfo(userFile_).absolutePath() + QStringLiteral("/rights.ini");
}

void UserStore::load() {
    machine_ = readIni(machineFile_, kMachineWhat, true);
    changes_ = IniFile(QString{});
    users_ = userSections(machine_);
    qCInfo(lcLogin).noquote() << QStringLiteral("user file \"%1\": %2")
                                     .arg(QDir::toNativeSeparators(machineFile_),
                                          users_.isEmpty() ? QStringLiteral("not there, no login")
                                                           : QStringLiteral("%1 users").arg(users_.size()));
    // Without a login the changed passwords have no use; a damaged file of them must not stop the start.
    if (users_.isEmpty())
        return;
    for (const QString& u : users_) {
        if (!refusedWhy(u).isEmpty())
            qCWarning(lcLogin).noquote() << QStringLiteral("The user \"%1\" of \"%2\" cannot log in: %3.")
                                                .arg(u, QDir::toNativeSeparators(machineFile_), refusedWhy(u));
        // Old files keep working, but whoever can read the file can turn the scrambled form back.
        const QString stored = machine_.ReadString(u, kPasswordKey, QString());
        if (!stored.isEmpty() && !IsPasswordHash(stored))
            qCWarning(lcLogin).noquote()
                << QStringLiteral("The password of the user \"%1\" in \"%2\" is still in the old scrambled form, "
                                  "which anyone who can read the file turns back into the password. Replace it "
                                  "with one made by \"Tavorine --hash-password\".")
                       .arg(u, QDir::toNativeSeparators(machineFile_));
    }
    if (userFile_.isEmpty())
        return;
    changes_ = readIni(userFile_, kChangesWhat, false);
    // What the per-user file may not do is said once, for the administrator.
    const QString file = QDir::toNativeSeparators(userFile_);
    for (const QString& section : changes_.ReadSections()) {
        if (section.compare(kRightsSection, Qt::CaseInsensitive) == 0)
            continue;
        if (!isAccount(section)) {
            qCWarning(lcLogin).noquote()
                << QStringLiteral("Ignored: the file of changed passwords \"%1\" holds an entry for \"%2\", "
                                  "but it belongs to the account \"%3\".")
                       .arg(file, section, account_);
            continue;
        }
        for (const QString& key : changes_.ReadSection(section))
            if (key.compare(kPasswordKey, Qt::CaseInsensitive) != 0)
                qCWarning(lcLogin).noquote()
                    << QStringLiteral("Ignored: \"%1\" in [%2] of \"%3\"; rights come from the user file alone.")
                           .arg(key, section, file);
        if (changes_.ValueExists(section, kPasswordKey) &&
            !IsPasswordHash(changes_.ReadString(section, kPasswordKey, {})))
            qCWarning(lcLogin).noquote()
                << QStringLiteral("Ignored: the password of [%1] in \"%2\" is not a hash.").arg(section, file);
    }
}

QString UserStore::refusedWhy(const QString& user) const {
    if (!fitsWin1252(user))
        return QStringLiteral("the name has characters that Tavorine's texts (Windows-1252) cannot hold; "
                              "use a name of Latin letters");
    if (user.size() > 255)
        return QStringLiteral("the name is longer than 255 characters");
    return QString();
}

bool UserStore::isAccount(const QString& user) const {
    // Account names are case-sensitive: "Admin" is not "admin".
    return !account_.isEmpty() && user == account_;
}

QString UserStore::sectionOf(const QString& user) const {
    for (const QString& u : users_)
        if (sameName(u, user))
            return u;
    return QString();
}

UserStore::Stored UserStore::storedPassword(const QString& user) const {
    // A changed password counts only for the account's own login, and only as a hash;
    // the file's first section of that name (without case) must be spelled as the account.
    if (isAccount(user)) {
        for (const QString& s : changes_.ReadSections())
            if (s.compare(user, Qt::CaseInsensitive) == 0) {
                const QString changed = s == user ? changes_.ReadString(user, kPasswordKey, QString()) : QString();
                if (IsPasswordHash(changed))
                    return {changed, userFile_};
                break;
            }
    }
    return {machine_.ReadString(user, kPasswordKey, QString()), machineFile_};
}

UserStore::LoginResult UserStore::login(const QString& user, const QString& password) const {
    LoginResult r;
    if (user.isEmpty() || password.isEmpty())
        return r;
    const QString section = sectionOf(user);
    if (section.isEmpty())
        return r;
    r.refused = refusedWhy(section);
    if (!r.refused.isEmpty())
        return r;
    const Stored stored = storedPassword(section);
    QString why;
    const PasswordCheck check = CheckPassword(stored.text, password, &why);
    if (check == PasswordCheck::Refused)
        qCWarning(lcLogin).noquote()
            << QStringLiteral("Login of \"%1\" refused: the password stored in \"%2\" is not accepted: %3. "
                              "Store a new one made with \"Tavorine --hash-password\".")
                   .arg(section, QDir::toNativeSeparators(stored.file), why);
    if (check != PasswordCheck::Match)
        return r;
    r.valid = true;
    r.userName = section.left(MaxUserName);
    r.storeName = section;
    const QStringList keys = machine_.ReadSection(section);
    for (auto& right : r.rights)
        right.ownRight = keys.contains(right.rightTitle, Qt::CaseInsensitive);
    return r;
}

bool UserStore::canChangePassword(const QString& user) const {
    const QString section = sectionOf(user);
    return isAccount(section.isEmpty() ? user : section);
}

bool UserStore::writeOwnFile(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    // The folders above ours may be links of the account's own making (~/.config to a dotfiles folder);
    // ours is made 0700 and written only through its descriptor.
    QDir().mkpath(QFileInfo(info.absolutePath()).absolutePath());
    QString why;
    const FolderFd folder = OpenPrivateFolder(info.absolutePath(), &why);
    if (!folder.valid() || !WritePrivateFile(folder, info.fileName(), bytes, &why)) {
        error_ = why;
        return false;
    }
    return true;
}

bool UserStore::changePassword(const QString& user, const QString& newPassword) {
    const QString section = sectionOf(user).isEmpty() ? user : sectionOf(user);
    if (!canChangePassword(section)) {
        // The next login would not read it back.
        error_ = QStringLiteral("only the account \"%1\" can change the password of \"%1\"; "
                                "the administrator changes it in the user file")
                     .arg(section);
        return false;
    }
    IniFile changes = readIni(userFile_, kChangesWhat, false);
    // Another spelling of the account's section would be found first and hide this one.
    for (const QString& s : changes.ReadSections())
        if (s.compare(section, Qt::CaseInsensitive) == 0 && s != section)
            changes.EraseSection(s);
    changes.WriteString(section, kPasswordKey, HashPassword(newPassword));
    if (!writeOwnFile(userFile_, changes.content()))
        return false;
    changes_ = changes;
    return true;
}

void UserStore::writeRightTitles() {
    const QString file = rightsFile();
    if (file.isEmpty())
        return;
    try {
        IniFile rights = readIni(file, QStringLiteral("list of rights"), false);
        bool missing = false;
        for (const QString& t : kRightTitles)
            if (!rights.ValueExists(kRightsSection, t)) {
                rights.WriteString(kRightsSection, t, QString());
                missing = true;
            }
        if (missing && !writeOwnFile(file, rights.content()))
            qCInfo(lcLogin).noquote() << QStringLiteral("The list of rights \"%1\" is not written: %2").arg(file, error_);
    } catch (const UserStoreError&) {
        // Nothing is written without access; no message.
    }
}

} // namespace tav
