#pragma once
#include <QString>
#include <cstdint>
#include <stdexcept>

class QIODevice;

// Tagged value encoding of saved tree state: every value is one tag byte and
// its little-endian data. Raw values carry no tag.
namespace tav {

// A malformed or short stream. Texts are the ones users know from the
// older program: a wrong tag is an invalid property value, a short stream
// a read error.
class EReadError : public std::runtime_error {
public:
    explicit EReadError(const QString& text);
    QString text() const { return QString::fromUtf8(what()); }
};

enum TValueType : std::uint8_t {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaString = 6,
    vaFalse = 8,
    vaTrue = 9,
    vaLString = 12,
    vaWString = 18,
    vaUTF8String = 20,
};

// Writes tagged values at the device's current position.
class TValueWriter {
public:
    explicit TValueWriter(QIODevice* device) : FDevice(device) {}

    void WriteListBegin();
    void WriteListEnd();
    void WriteInteger(std::int32_t value);
    void WriteBoolean(bool value);
    void WriteString(const QString& value);
    // Untagged little-endian 32-bit value.
    void WriteRawInt32(std::int32_t value);
    void WriteRawBytes(const char* data, qint64 size);
    QIODevice* Device() const { return FDevice; }

private:
    QIODevice* FDevice;
};

// Reads tagged values, never past Limit (the end of the device unless a
// block narrows it). Every read beyond that raises EReadError.
class TValueReader {
public:
    explicit TValueReader(QIODevice* device, qint64 limit = -1);

    TValueType NextValue();        // peeks at the next tag
    bool EndOfList();              // next tag is the end of a list
    void ReadListBegin();
    void ReadListEnd();
    std::int32_t ReadInteger();
    bool ReadBoolean();
    QString ReadString();
    std::int32_t ReadRawInt32();
    qint64 Limit() const { return FLimit; }
    qint64 Remaining() const;
    QIODevice* Device() const { return FDevice; }

    static const char* const kReadError;     // "Stream read error"
    static const char* const kInvalidValue;  // "Invalid property value"

private:
    std::uint8_t ReadTag();
    void ReadExact(char* data, qint64 size);

    QIODevice* FDevice;
    qint64 FLimit;
};

} // namespace tav
