/*
 * Builds, finds and reads the version block of a program file. VersionResource turns version
 * fields into bytes; TVerInfoRes searches bytes for the marker, checks the lengths and keeps the
 * decoded fields for its query methods. The running program takes the same path: its build fields
 * are written to bytes and parsed again, without reading its file. Failures surface as exceptions
 * while the object is made, and readProgramVersion() turns them into text for the caller.
 */
#include "frame/VerInfo.h"

#include "BuildVersion.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace tav {

namespace {

// Indexed by TVerInfoType in keyName(), so the order here must stay that of the enum.
const char* const kKeyNames[] = {"CompanyName",    "FileDescription",  "FileVersion", "InternalName",
                                 "LegalCopyright", "LegalTrademarks", "OriginalFilename", "ProductName",
                                 "ProductVersion", "Comments"};

// Program files are read whole; anything larger is not one of ours.
constexpr qint64 kMaxFileSize = 1024LL * 1024 * 1024;

// The bytes are little-endian whatever the machine's own order, matching getU16() and getU32().
void putU16(QByteArray& b, quint16 v) {
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}
void putU32(QByteArray& b, quint32 v) {
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}
// The length counts the body alone, not the six bytes of tag and length; load() steps over those
// separately.
void putBlock(QByteArray& out, quint16 tag, const QByteArray& body) {
    putU16(out, tag);
    putU32(out, quint32(body.size()));
    out.append(body);
}
// Reads from an address of any alignment, but checks no bounds: the caller must have made sure
// that the bytes are there.
quint16 getU16(const char* p) { return qFromLittleEndian<quint16>(p); }
quint32 getU32(const char* p) { return qFromLittleEndian<quint32>(p); }

QString versionText(quint32 ms, quint32 ls) {
    return QStringLiteral("%1.%2.%3.%4").arg(ms >> 16).arg(ms & 0xFFFF).arg(ls >> 16).arg(ls & 0xFFFF);
}

bool isRunningProgram(const QString& fileName) {
    if (fileName.isEmpty())
        return true;
    // Qt knows the program's path only once the application object exists.
    if (!QCoreApplication::instance())
        return false;
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist; without the first test two
    // empty paths would count as the same file.
    return !self.isEmpty() && QFileInfo(fileName).canonicalFilePath() == self;
}

} // namespace

QByteArray VersionResource::marker() {
    QByteArray m("TAV-VERSION");
    m.append("INFO");
    // The zero is a real byte of the array, which makes the marker 16 bytes long, and load() skips
    // it together with the text.
    m.append('\0');
    return m;
}

QByteArray VersionResource::toBytes() const {
    QByteArray payload;
    if (hasFixed) {
        QByteArray fixed;
        // load() fills fixed_ in this order, and the getters rely on the positions: 2 and 3 file
        // version, 4 and 5 product version, 6 flag mask, 7 flags, 8 system.
        const quint32 fields[13] = {FixedSignature, 0x00010000, fileVersionMS, fileVersionLS, productVersionMS,
                                    productVersionLS, fileFlagsMask, fileFlags, fileOS, 1, 0, 0, 0};
        for (quint32 f : fields)
            putU32(fixed, f);
        // The 13 fields make 52 bytes; a smaller fixedSize cuts the block short, which load() then
        // rejects.
        putBlock(payload, 1, fixed.left(int(fixedSize)));
    }
    if (!translations.isEmpty()) {
        QByteArray t;
        for (const auto& tr : translations) {
            putU16(t, tr.first);
            putU16(t, tr.second);
        }
        putBlock(payload, 2, t);
        // The table is named after the first translation: 0x0409 and 1252 give "040904e4". Without
        // translations there is no name, so the strings are left out too.
        QByteArray table = QStringLiteral("%1%2").arg(translations[0].first, 4, 16, QLatin1Char('0'))
                               .arg(translations[0].second, 4, 16, QLatin1Char('0')).toLatin1();
        for (const auto& s : strings) {
            table.append(s.first.toUtf8()).append('\0');
            table.append(s.second.toUtf8()).append('\0');
        }
        putBlock(payload, 3, table);
    }
    QByteArray out = marker();
    putU32(out, quint32(payload.size()));
    out.append(payload);
    return out;
}

VersionResource VersionResource::running() {
    VersionResource r;
    // Major and minor share one 32-bit word, so minor must stay below 65536 or it would run into
    // major.
    r.fileVersionMS = r.productVersionMS = (quint32(TAV_VERSION_MAJOR) << 16) | quint32(TAV_VERSION_MINOR);
    r.fileVersionLS = r.productVersionLS = (quint32(TAV_VERSION_PATCH) << 16) | quint32(TAV_VERSION_BUILD);
#ifndef NDEBUG
    r.fileFlags = 1; // Debug
#endif
    QString name = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    if (name.isEmpty())
        name = QStringLiteral("Tavorine");
    const QString version = versionText(r.fileVersionMS, r.fileVersionLS);
    r.strings = {{"CompanyName", "Quellmark"},
                 {"FileDescription", name},
                 {"FileVersion", version},
                 {"InternalName", name},
                 {"LegalCopyright", "Copyright Quellmark"},
                 {"OriginalFilename", name},
                 {"ProductName", name},
                 {"ProductVersion", version}};
    return r;
}

TVerInfoRes::TVerInfoRes(const QString& fileName) : fileName_(fileName) {
    if (isRunningProgram(fileName)) {
        load(VersionResource::running().toBytes());
        return;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize)
        throw ENoVerInfoError("No Version Info Available.");
    load(file.readAll());
}

// Opens no file: fileName is only kept for fileName() to report.
TVerInfoRes TVerInfoRes::fromBytes(const QByteArray& bytes, const QString& fileName) {
    TVerInfoRes r;
    r.fileName_ = fileName;
    r.load(bytes);
    return r;
}

// Appends to strings_ and fileFlags_, so it is meant to run once, on a fresh object.
void TVerInfoRes::load(const QByteArray& bytes) {
    const QByteArray mark = VersionResource::marker();
    const qsizetype at = bytes.indexOf(mark);
    // Four bytes must follow the marker, or reading the payload size would run past the end.
    if (at < 0 || bytes.size() - at - mark.size() < 4)
        throw ENoVerInfoError("No Version Info Available.");
    const char* p = bytes.constData() + at + mark.size();
    const quint32 size = getU32(p);
    if (size == 0)
        throw ENoVerInfoError("No Version Info Available.");
    const qint64 available = bytes.size() - (at + mark.size() + 4);
    if (qint64(size) > available)
        throw EVerInfoError("Cannot obtain version info.");
    const QByteArray payload(p + 4, qsizetype(size));

    QByteArray fixed, translations, table;
    bool haveFixed = false, haveTable = false;
    qsizetype pos = 0;
    // Each pass moves on by at least the six header bytes, so even empty blocks cannot hold the
    // loop. The first block with tag 1 or 3 wins, and unknown tags are skipped.
    while (pos < payload.size()) {
        if (payload.size() - pos < 6)
            throw EVerInfoError("Cannot obtain version info.");
        const quint16 tag = getU16(payload.constData() + pos);
        const quint32 len = getU32(payload.constData() + pos + 2);
        pos += 6;
        if (qint64(len) > payload.size() - pos)
            throw EVerInfoError("Cannot obtain version info.");
        const QByteArray body = payload.mid(pos, qsizetype(len));
        pos += qsizetype(len);
        if (tag == 1 && !haveFixed) {
            fixed = body;
            haveFixed = true;
        } else if (tag == 2 && translations.isEmpty()) {
            translations = body;
        } else if (tag == 3 && !haveTable) {
            table = body;
            haveTable = true;
        }
    }

    // Tested before the fixed info, so a resource lacking both reports the language. A missing
    // string table raises nothing; the queries then return empty text.
    if (translations.size() < 4)
        throw EVerInfoError("No language info.");
    language_ = getU16(translations.constData());
    codePage_ = getU16(translations.constData() + 2);

    if (!haveFixed || fixed.size() < 52)
        throw eNoFixeVerInfo("No fixed file info");
    for (int i = 0; i < 13; ++i)
        fixed_[i] = getU32(fixed.constData() + 4 * i);

    if (table.size() >= 8) {
        tableName_ = QString::fromLatin1(table.left(8)).toLower();
        const QList<QByteArray> parts = table.mid(8).split('\0');
        // Each string ends with a zero, so splitting leaves an empty last part: one pair gives
        // three parts, and the i + 1 test drops the third.
        for (int i = 0; i + 1 < parts.size(); i += 2)
            strings_.append({QString::fromUtf8(parts[i]), QString::fromUtf8(parts[i + 1])});
    }

    // Flags that are both set and valid, in the classic order of their names.
    const quint32 flags = fixed_[7] & fixed_[6];
    // With mask 0x3F, flags of 9 (8 + 1) give "Private build", then "Debug". Bits without a name
    // here are passed over.
    const struct { quint32 bit; const char* name; } names[] = {
        {2, "Pre-release"}, {8, "Private build"}, {32, "Special build"}, {1, "Debug"}};
    for (const auto& n : names)
        if (flags & n.bit)
            fileFlags_ << QString::fromLatin1(n.name);
}

// Returns empty text for a wrong prefix, another table or an unknown key, without telling them
// apart. The prefix is matched with case, table name and key without.
QString TVerInfoRes::queryString(const QString& path) const {
    // "\StringFileInfo\<language><code page>\<key>"
    const QString prefix = QStringLiteral("\\StringFileInfo\\");
    if (!path.startsWith(prefix))
        return {};
    const QString rest = path.mid(prefix.size());
    const int slash = rest.indexOf(QLatin1Char('\\'));
    if (slash < 0 || rest.left(slash).toLower() != tableName_)
        return {};
    QString key = rest.mid(slash + 1);
    const int zero = key.indexOf(QChar(0));
    if (zero >= 0)
        key.truncate(zero);
    for (const auto& s : strings_)
        if (s.first.compare(key, Qt::CaseInsensitive) == 0)
            return s.second.section(QChar(0), 0, 0);
    return {};
}

// Only the first translation is asked for. The key goes in last, so a "%1" inside it is not taken
// for a placeholder; queryString() cuts the added zero off again.
QString TVerInfoRes::GetUserDefKeyString(const QString& key) const {
    const QString path = QStringLiteral("\\StringFileInfo\\%1%2\\%3")
                             .arg(language_, 4, 16, QLatin1Char('0'))
                             .arg(codePage_, 4, 16, QLatin1Char('0'))
                             .arg(key);
    return queryString(path + QChar(0));
}

QString TVerInfoRes::keyName(TVerInfoType kind) { return QString::fromLatin1(kKeyNames[int(kind)]); }

QString TVerInfoRes::GetPreDefKeyString(TVerInfoType kind) const { return GetUserDefKeyString(keyName(kind)); }

// Comes from the numbers of the fixed info, so it can differ from the "FileVersion" string of the
// table.
QString TVerInfoRes::FileVersion() const { return versionText(fixed_[2], fixed_[3]); }

QString TVerInfoRes::ProductVersion() const { return versionText(fixed_[4], fixed_[5]); }

// The high word is the base system and the low word the windowing layer: 65540 is 0x00010004,
// MS-DOS with Win32. The whole value must match, so an unlisted combination, or 0, is "Unknown".
QString TVerInfoRes::fileOSText(quint32 value) {
    switch (value) {
    case 1: return QStringLiteral("Designed for 16-bit Windows");
    case 2: return QStringLiteral("Designed for 16-bit PM");
    case 3: return QStringLiteral("Designed for 32-bit PM");
    case 4: return QStringLiteral("Designed for 32-bit Windows");
    case 65536: return QStringLiteral("Designed for MS-DOS");
    case 65537: return QStringLiteral("Designed for 16-bit Windows, running on MS-DOS");
    case 65540: return QStringLiteral("Designed for Win32 API, running on MS-DOS");
    case 131072: return QStringLiteral("Designed for 16-bit OS/2");
    case 131074: return QStringLiteral("Designed for 16-bit PM, running on 16-bit OS/2");
    case 196608: return QStringLiteral("Designed for 32-bit OS/2");
    case 196611: return QStringLiteral("Designed for 32-bit PM, running on 32-bit OS/2");
    case 262144: return QStringLiteral("Designed for Windows NT");
    case 262148: return QStringLiteral("Designed for Win32 API, running on Windows/NT");
    default: return QStringLiteral("Unknown");
    }
}

QString TVerInfoRes::FileOS() const { return fileOSText(fixed_[8]); }

ProgramVersion readProgramVersion(const QString& fileName) {
    ProgramVersion v;
    try {
        // This constructor is what raises the version errors, so productName is still empty when
        // the handler runs.
        TVerInfoRes r(fileName);
        v.productName = r.GetPreDefKeyString(TVerInfoType::viProductName);
        v.productVersion = r.GetPreDefKeyString(TVerInfoType::viProductVersion);
        v.fileVersion = r.FileVersion();
    } catch (const std::exception& e) {
        v.error = QString::fromStdString(e.what());
        v.productVersion = v.fileVersion = v.error;
    }
    return v;
}

} // namespace tav
