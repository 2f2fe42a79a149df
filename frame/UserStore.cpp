#include "frame/UserStore.h"

#include "platform/IniFile.h"
#include "platform/Win1252.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sodium.h>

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

bool sodiumReady() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Reads a file that exists; raises when it cannot be read.
IniFile readIni(const QString& path, const QString& what) {
    QFileInfo info(path);
    if (!info.exists())
        return IniFile(path);
    QFile f(path);
    if (info.isDir() || !f.open(QIODevice::ReadOnly))
        throw UserStoreError(QStringLiteral("The %1 \"%2\" cannot be read: %3")
                                 .arg(what, QDir::toNativeSeparators(path),
                                      info.isDir() ? QStringLiteral("it is a folder") : f.errorString()));
    IniFile ini(path);
    ini.setContent(f.readAll());
    return ini;
}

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
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.constData(), quint64(pw.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("Out of memory while storing the password");
    return QString::fromLatin1(out);
}

bool IsPasswordHash(const QString& stored) { return stored.startsWith(QLatin1String("$argon2")); }

bool PasswordMatches(const QString& stored, const QString& typed) {
    if (IsPasswordHash(stored)) {
        if (!sodiumReady())
            return false;
        const QByteArray s = stored.toLatin1();
        const QByteArray pw = typed.toUtf8();
        return crypto_pwhash_str_verify(s.constData(), pw.constData(), quint64(pw.size())) == 0;
    }
    return UnscramblePassword(stored) == typed;
}

UserStoreError::UserStoreError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}

UserStore::UserStore(const QString& machineFile, const QString& userFile)
    : machineFile_(machineFile), userFile_(userFile) {}

QString UserStore::defaultMachineFile() { return QStringLiteral("/etc/tavorine/users.ini"); }

QString UserStore::defaultUserFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tavorine/users.ini");
}

UserStore UserStore::fromEnvironment() {
    QString machine = qEnvironmentVariable("TAV_USERS_FILE");
    QString user = qEnvironmentVariable("TAV_USER_CHANGES_FILE");
    return UserStore(machine.isEmpty() ? defaultMachineFile() : machine, user.isEmpty() ? defaultUserFile() : user);
}

void UserStore::load() {
    const IniFile machine = readIni(machineFile_, QStringLiteral("user file"));
    readIni(userFile_, QStringLiteral("file of changed passwords"));
    users_ = machine.ReadSections();
}

QString UserStore::sectionOf(const QString& user) const {
    for (const QString& u : users_)
        if (u.compare(user, Qt::CaseInsensitive) == 0)
            return u;
    return QString();
}

QString UserStore::storedPassword(const QString& user) const {
    const IniFile changes = readIni(userFile_, QStringLiteral("file of changed passwords"));
    if (changes.ValueExists(user, kPasswordKey))
        return changes.ReadString(user, kPasswordKey, QString());
    const IniFile machine = readIni(machineFile_, QStringLiteral("user file"));
    return machine.ReadString(user, kPasswordKey, QString());
}

UserStore::LoginResult UserStore::login(const QString& user, const QString& password) const {
    LoginResult r;
    if (user.isEmpty() || password.isEmpty())
        return r;
    const QString section = sectionOf(user);
    if (section.isEmpty())
        return r;
    if (!PasswordMatches(storedPassword(section), password))
        return r;
    r.valid = true;
    r.userName = user.left(MaxUserName);
    r.storeName = section;
    const IniFile machine = readIni(machineFile_, QStringLiteral("user file"));
    const QStringList keys = machine.ReadSection(section);
    for (auto& right : r.rights)
        right.ownRight = keys.contains(right.rightTitle, Qt::CaseInsensitive);
    return r;
}

bool UserStore::changePassword(const QString& user, const QString& newPassword) {
    const QString section = sectionOf(user).isEmpty() ? user : sectionOf(user);
    QDir().mkpath(QFileInfo(userFile_).absolutePath());
    IniFile changes = readIni(userFile_, QStringLiteral("file of changed passwords"));
    changes.WriteString(section, kPasswordKey, HashPassword(newPassword));
    if (!changes.UpdateFile()) {
        error_ = changes.errorString();
        return false;
    }
    return true;
}

void UserStore::writeRightTitles() {
    try {
        IniFile changes = readIni(userFile_, QStringLiteral("file of changed passwords"));
        bool missing = false;
        for (const QString& t : kRightTitles)
            if (!changes.ValueExists(kRightsSection, t)) {
                changes.WriteString(kRightsSection, t, QString());
                missing = true;
            }
        if (!missing)
            return;
        QDir().mkpath(QFileInfo(userFile_).absolutePath());
        changes.UpdateFile();
    } catch (const UserStoreError&) {
        // Nothing is written without access; no message.
    }
}

} // namespace tav
