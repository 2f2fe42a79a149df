#include "frame/UserStore.h"

#include "platform/IniFile.h"
#include "platform/Win1252.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <pwd.h>
#include <sodium.h>
#include <unistd.h>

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

// Reads a store file; a missing one reads as empty. One that exists but cannot
// be read, is not text, or (the machine file) names no user raises: a damaged
// file must not read as "no users", which would let everybody in.
IniFile readIni(const QString& path, const QString& what, bool machine) {
    constexpr qint64 kMaxBytes = 1 << 20;
    const QFileInfo info(path);
    if (!info.exists()) {
        IniFile empty(path);
        empty.setContent(QByteArray());
        return empty;
    }
    if (info.isDir())
        refuse(path, what, QStringLiteral("it is a folder"));
    if (!info.isFile())
        refuse(path, what, QStringLiteral("it is not a plain file"));
    if (info.size() > kMaxBytes)
        refuse(path, what, QStringLiteral("it is larger than any user file (%1 bytes)").arg(info.size()));
    IniFile ini(path);
    // The bytes checked are the bytes parsed.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        refuse(path, what, f.errorString());
    const QByteArray bytes = f.read(kMaxBytes + 1);
    if (f.error() != QFileDevice::NoError)
        refuse(path, what, f.errorString());
    if (bytes.size() > kMaxBytes)
        refuse(path, what, QStringLiteral("it is larger than any user file"));
    const QString why = notText(bytes);
    if (!why.isEmpty())
        refuse(path, what, why);
    ini.setContent(bytes);
    if (machine && userSections(ini).isEmpty())
        refuse(path, what,
               QStringLiteral("it names no user; remove the file to run without login, or add a [user] section"));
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
    : machineFile_(machineFile), userFile_(userFile), account_(account) {}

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
    const IniFile machine = readIni(machineFile_, kMachineWhat, true);
    const IniFile changes = readIni(userFile_, kChangesWhat, false);
    users_ = userSections(machine);
    // What the per-user file may not do is said once, for the administrator.
    const QString file = QDir::toNativeSeparators(userFile_);
    for (const QString& section : changes.ReadSections()) {
        if (section.compare(kRightsSection, Qt::CaseInsensitive) == 0)
            continue;
        if (!isAccount(section)) {
            qCWarning(lcLogin).noquote()
                << QStringLiteral("Ignored: the file of changed passwords \"%1\" holds an entry for \"%2\", "
                                  "but it belongs to the account \"%3\".")
                       .arg(file, section, account_);
            continue;
        }
        for (const QString& key : changes.ReadSection(section))
            if (key.compare(kPasswordKey, Qt::CaseInsensitive) != 0)
                qCWarning(lcLogin).noquote()
                    << QStringLiteral("Ignored: \"%1\" in [%2] of \"%3\"; rights come from the user file alone.")
                           .arg(key, section, file);
        if (changes.ValueExists(section, kPasswordKey) && !IsPasswordHash(changes.ReadString(section, kPasswordKey, {})))
            qCWarning(lcLogin).noquote()
                << QStringLiteral("Ignored: the password of [%1] in \"%2\" is not a hash.").arg(section, file);
    }
}

bool UserStore::isAccount(const QString& user) const {
    return !account_.isEmpty() && user.compare(account_, Qt::CaseInsensitive) == 0;
}

QString UserStore::sectionOf(const QString& user) const {
    for (const QString& u : users_)
        if (u.compare(user, Qt::CaseInsensitive) == 0)
            return u;
    return QString();
}

UserStore::Stored UserStore::storedPassword(const QString& user) const {
    // A changed password counts only for the account's own login, and only as a hash.
    if (isAccount(user)) {
        const IniFile changes = readIni(userFile_, kChangesWhat, false);
        const QString changed = changes.ReadString(user, kPasswordKey, QString());
        if (IsPasswordHash(changed))
            return {changed, userFile_};
    }
    const IniFile machine = readIni(machineFile_, kMachineWhat, true);
    return {machine.ReadString(user, kPasswordKey, QString()), machineFile_};
}

UserStore::LoginResult UserStore::login(const QString& user, const QString& password) const {
    LoginResult r;
    if (user.isEmpty() || password.isEmpty())
        return r;
    const QString section = sectionOf(user);
    if (section.isEmpty())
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
    r.userName = user.left(MaxUserName);
    r.storeName = section;
    const IniFile machine = readIni(machineFile_, kMachineWhat, true);
    const QStringList keys = machine.ReadSection(section);
    for (auto& right : r.rights)
        right.ownRight = keys.contains(right.rightTitle, Qt::CaseInsensitive);
    return r;
}

bool UserStore::canChangePassword(const QString& user) const {
    const QString section = sectionOf(user);
    return isAccount(section.isEmpty() ? user : section);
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
    QDir().mkpath(QFileInfo(userFile_).absolutePath());
    IniFile changes = readIni(userFile_, kChangesWhat, false);
    changes.WriteString(section, kPasswordKey, HashPassword(newPassword));
    if (!changes.UpdateFile()) {
        error_ = changes.errorString();
        return false;
    }
    return true;
}

void UserStore::writeRightTitles() {
    try {
        IniFile changes = readIni(userFile_, kChangesWhat, false);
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
