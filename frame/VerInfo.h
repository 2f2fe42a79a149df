#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <stdexcept>

// Version resource of a program file. The build embeds the version fields
// (BuildVersion.h); a file carries them as a block that starts with a marker.
namespace tav {

class EVerInfoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class ENoVerInfoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class eNoFixeVerInfo : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TVerInfoType {
    viCompanyName, viFileDescription, viFileVersion, viInternalName, viLegalCopyright,
    viLegalTrademarks, viOriginalFilename, viProductName, viProductVersion, viComments
};

// The content of a version resource, and its byte form inside a file:
// marker "TAV-VERSIONINFO" + 0, u32 payload size, then blocks of
// (u16 tag, u32 length, bytes): 1 fixed file info (52 bytes, the classic
// layout), 2 translations (u16 language, u16 code page each), 3 a string table
// (8 hex digits language+code page, then key 0 value 0 pairs). Little-endian.
struct VersionResource {
    // "TAV-VERSIONINFO" and a zero; built at run time so that the marker text
    // itself never lies in a program file.
    static QByteArray marker();
    static constexpr quint32 FixedSignature = 0xFEEF04BD;

    bool hasFixed = true;
    quint32 fixedSize = 52; // a damaged resource may carry less
    quint32 fileVersionMS = 0, fileVersionLS = 0;
    quint32 productVersionMS = 0, productVersionLS = 0;
    quint32 fileFlagsMask = 0x3F, fileFlags = 0;
    quint32 fileOS = 0;
    QList<QPair<quint16, quint16>> translations{{0x0409, 1252}};
    QList<QPair<QString, QString>> strings; // of the first translation

    QByteArray toBytes() const;
    // The resource of the running program, from the build's fields.
    static VersionResource running();
};

class TVerInfoRes {
public:
    // Reads the version resource of a file; the running program's comes from
    // the build. Raises ENoVerInfoError, EVerInfoError or eNoFixeVerInfo.
    explicit TVerInfoRes(const QString& fileName);
    // Reads a resource given as bytes (the block as it lies in a file).
    static TVerInfoRes fromBytes(const QByteArray& bytes, const QString& fileName = QString());

    QString GetPreDefKeyString(TVerInfoType kind) const;
    QString GetUserDefKeyString(const QString& key) const;
    QString FileVersion() const;
    QString ProductVersion() const;
    QString FileOS() const;
    const QStringList& FileFlags() const { return fileFlags_; }
    QString fileName() const { return fileName_; }

    static QString fileOSText(quint32 value);
    static QString keyName(TVerInfoType kind);

private:
    TVerInfoRes() = default;
    void load(const QByteArray& resource);
    QString queryString(const QString& path) const;

    QString fileName_;
    quint16 language_ = 0, codePage_ = 0;
    quint32 fixed_[13] = {};
    QString tableName_;
    QList<QPair<QString, QString>> strings_;
    QStringList fileFlags_;
};

// Product name and version of the running program for window captions; a
// missing resource gives its message as the version instead of stopping the program.
struct ProgramVersion {
    QString productName;
    QString productVersion;
    QString fileVersion;
    QString error; // empty when read
};
ProgramVersion readProgramVersion(const QString& fileName = QString());

} // namespace tav
