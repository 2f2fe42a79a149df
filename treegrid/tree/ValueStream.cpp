/*
 * Writes and reads integers, booleans, strings and list marks as a tag followed by little-endian
 * data on a QIODevice. The writer picks the tag from the value, so small integers and short texts
 * take fewer bytes, and the reader learns from the tag how many bytes to take. Reads go through
 * ReadExact, which checks them against FLimit; NextValue makes the same check for its peek.
 * Failures on both sides surface as exceptions, so a caller does not receive a partly read value.
 */
#include "treegrid/tree/ValueStream.h"
#include "platform/Win1252.h"
#include <QIODevice>
#include <QtEndian>
#include <limits>

namespace tav {

const char* const TValueReader::kReadError = "Stream read error";
const char* const TValueReader::kInvalidValue = "Invalid property value";

EReadError::EReadError(const QString& text) : std::runtime_error(text.toStdString()) {}

namespace {

void put(QIODevice* d, const char* data, qint64 size) {
    // A short write counts as a failure too. Zero bytes are skipped, so an empty text has no body.
    if (size > 0 && d->write(data, size) != size)
        throw std::runtime_error("Stream write error");
}

void putTag(QIODevice* d, TValueType tag) {
    const char t = char(tag);
    put(d, &t, 1);
}

template <typename T> void putLE(QIODevice* d, T value) {
    char buf[sizeof(T)];
    qToLittleEndian(value, buf);
    put(d, buf, sizeof(T));
}

} // namespace

void TValueWriter::WriteListBegin() { putTag(FDevice, vaList); }
void TValueWriter::WriteListEnd() { putTag(FDevice, vaNull); }

void TValueWriter::WriteInteger(std::int32_t value) {
    // The narrowest form wins: 127 takes two bytes with its tag, 128 needs vaInt16 and three,
    // 40000 needs vaInt32 and five.
    if (value >= -128 && value <= 127) {
        putTag(FDevice, vaInt8);
        putLE<std::int8_t>(FDevice, std::int8_t(value));
    } else if (value >= -32768 && value <= 32767) {
        putTag(FDevice, vaInt16);
        putLE<std::int16_t>(FDevice, std::int16_t(value));
    } else {
        putTag(FDevice, vaInt32);
        putLE<std::int32_t>(FDevice, value);
    }
}

void TValueWriter::WriteBoolean(bool value) { putTag(FDevice, value ? vaTrue : vaFalse); }

void TValueWriter::WriteString(const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    // UTF-8 is used only when it is shorter than UTF-16. "abc" gives 3 < 6 and stays UTF-8, while
    // an empty text gives 0 < 0, which is false, and is written as vaWString with length 0.
    if (utf8.size() < 2 * value.size()) {
        bool wide = false;
        for (char c : utf8)
            if (static_cast<unsigned char>(c) > 127) {
                wide = true;
                break;
            }
        // ASCII text can use the plain byte tags, which ReadString decodes as Windows-1252,
        // because both encodings agree on those characters.
        if (wide) {
            putTag(FDevice, vaUTF8String);
            putLE<std::int32_t>(FDevice, std::int32_t(utf8.size()));
        } else if (utf8.size() <= 255) {
            putTag(FDevice, vaString);
            putLE<std::uint8_t>(FDevice, std::uint8_t(utf8.size()));
        } else {
            putTag(FDevice, vaLString);
            putLE<std::int32_t>(FDevice, std::int32_t(utf8.size()));
        }
        put(FDevice, utf8.constData(), utf8.size());
        return;
    }
    putTag(FDevice, vaWString);
    // The length counts UTF-16 units, not bytes; ReadString doubles it.
    putLE<std::int32_t>(FDevice, std::int32_t(value.size()));
    for (QChar c : value)
        putLE<std::uint16_t>(FDevice, c.unicode());
}

void TValueWriter::WriteRawInt32(std::int32_t value) { putLE<std::int32_t>(FDevice, value); }

void TValueWriter::WriteRawBytes(const char* data, qint64 size) { put(FDevice, data, size); }

TValueReader::TValueReader(QIODevice* device, qint64 limit) : FDevice(device) {
    const qint64 size = device->size();
    FLimit = (limit < 0 || limit > size) ? size : limit;
}

qint64 TValueReader::Remaining() const {
    const qint64 r = FLimit - FDevice->pos();
    return r > 0 ? r : 0;
}

void TValueReader::ReadExact(char* data, qint64 size) {
    // The limit is tested before the read, so a block's end holds even where the device has more
    // data.
    if (size < 0 || size > Remaining() || FDevice->read(data, size) != size)
        throw EReadError(kReadError);
}

std::uint8_t TValueReader::ReadTag() {
    char t = 0;
    ReadExact(&t, 1);
    return std::uint8_t(t);
}

TValueType TValueReader::NextValue() {
    char t = 0;
    // Peeking leaves the position alone, so the read method chosen by the caller still finds the
    // tag.
    if (Remaining() < 1 || FDevice->peek(&t, 1) != 1)
        throw EReadError(kReadError);
    return TValueType(std::uint8_t(t));
}

bool TValueReader::EndOfList() { return NextValue() == vaNull; }

void TValueReader::ReadListBegin() {
    if (ReadTag() != vaList)
        throw EReadError(kInvalidValue);
}

void TValueReader::ReadListEnd() {
    if (ReadTag() != vaNull)
        throw EReadError(kInvalidValue);
}

std::int32_t TValueReader::ReadInteger() {
    char buf[4];
    switch (ReadTag()) {
    case vaInt8:
        ReadExact(buf, 1);
        // The signed type restores the sign: a byte of 0xFF comes back as -1.
        return qFromLittleEndian<std::int8_t>(buf);
    case vaInt16:
        ReadExact(buf, 2);
        return qFromLittleEndian<std::int16_t>(buf);
    case vaInt32:
        ReadExact(buf, 4);
        return qFromLittleEndian<std::int32_t>(buf);
    default:
        throw EReadError(kInvalidValue);
    }
}

bool TValueReader::ReadBoolean() {
    switch (ReadTag()) {
    case vaFalse: return false;
    case vaTrue: return true;
    default: throw EReadError(kInvalidValue);
    }
}

std::int32_t TValueReader::ReadRawInt32() {
    char buf[4];
    ReadExact(buf, 4);
    return qFromLittleEndian<std::int32_t>(buf);
}

QString TValueReader::ReadString() {
    const std::uint8_t tag = ReadTag();
    qint64 len = 0;
    if (tag == vaString) {
        char b = 0;
        ReadExact(&b, 1);
        len = std::uint8_t(b);
    } else if (tag == vaLString || tag == vaWString || tag == vaUTF8String) {
        len = ReadRawInt32();
    } else {
        throw EReadError(kInvalidValue);
    }
    // The length must fit what is left, before anything is allocated.
    const qint64 bytes = tag == vaWString ? len * 2 : len;
    if (len < 0 || bytes > Remaining())
        throw EReadError(kReadError);
    QByteArray raw(bytes, Qt::Uninitialized);
    ReadExact(raw.data(), bytes);
    switch (tag) {
    case vaUTF8String: return QString::fromUtf8(raw);
    case vaWString: {
        QString s(len, Qt::Uninitialized);
        for (qint64 i = 0; i < len; ++i)
            s[i] = QChar(qFromLittleEndian<std::uint16_t>(raw.constData() + 2 * i));
        return s;
    }
    default:
        // Plain byte strings are 8-bit texts of the older program.
        return fromWin1252(raw);
    }
}

} // namespace tav
