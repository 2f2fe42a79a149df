#pragma once
#include "platform/DateTime.h"
#include "platform/Win1252.h"
#include "records/RecordError.h"

#include <QString>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

// Building blocks of the packed little-endian record layouts. Records are read and
// written field by field at fixed offsets; nothing relies on the compiler's layout.
namespace tav {

namespace rec {

inline qint32 getI32(const char* b, int off) { return qFromLittleEndian<qint32>(b + off); }
inline void putI32(char* b, int off, qint32 v) { qToLittleEndian<qint32>(v, b + off); }

inline float getF32(const char* b, int off) {
    return std::bit_cast<float>(qFromLittleEndian<quint32>(b + off));
}
inline void putF32(char* b, int off, float v) {
    qToLittleEndian<quint32>(std::bit_cast<quint32>(v), b + off);
}

inline double getF64(const char* b, int off) {
    return std::bit_cast<double>(qFromLittleEndian<quint64>(b + off));
}
inline void putF64(char* b, int off, double v) {
    qToLittleEndian<quint64>(std::bit_cast<quint64>(v), b + off);
}

[[noreturn]] void throwBadLength(int offset, int length, int capacity);

} // namespace rec

// A stored Boolean: one byte, 0 = False. The byte itself is kept so that a record
// read from a file is written back unchanged even when it holds a value other than 1.
struct Bool8 {
    quint8 value = 0;
    Bool8() = default;
    Bool8(bool b) : value(b ? 1 : 0) {}
    operator bool() const { return value != 0; }

    void read(const char* b, int off) { value = static_cast<quint8>(b[off]); }
    void write(char* b, int off) const { b[off] = static_cast<char>(value); }
};

// string[N]: a length byte (0..N) and N character bytes in Windows-1252.
// The raw bytes are held, so that bytes past the length (which carry no meaning)
// survive a read and write unchanged; assigning a text zero-fills them.
template <int N>
class ShortString {
    static_assert(N >= 1 && N <= 255);

public:
    static constexpr int Capacity = N;
    static constexpr int Size = N + 1;

    ShortString() { bytes_.fill(0); }
    ShortString(const QString& text) { assign(text); }
    ShortString(const char* utf8) { assign(QString::fromUtf8(utf8)); }
    ShortString& operator=(const QString& text) { assign(text); return *this; }
    ShortString& operator=(const char* utf8) { assign(QString::fromUtf8(utf8)); return *this; }

    // Text longer than the capacity is cut to it.
    void assign(const QString& text) {
        const QByteArray enc = toWin1252(text);
        const int len = static_cast<int>(std::min<qsizetype>(enc.size(), N));
        bytes_.fill(0);
        bytes_[0] = static_cast<char>(len);
        std::memcpy(bytes_.data() + 1, enc.constData(), static_cast<size_t>(len));
    }

    // Copies a string of another capacity: widening keeps every byte of the narrower
    // field; narrowing cuts the text.
    template <int M>
    void assignFrom(const ShortString<M>& other) {
        bytes_.fill(0);
        const int n = std::min(M, N) + 1;
        std::memcpy(bytes_.data(), other.data(), static_cast<size_t>(n));
        if (other.length() > N)
            bytes_[0] = static_cast<char>(N);
    }

    QString str() const { return fromWin1252(bytes_.data() + 1, length()); }
    operator QString() const { return str(); }
    int length() const { return static_cast<unsigned char>(bytes_[0]); }
    bool isEmpty() const { return length() == 0; }

    // The text compared, not the bytes past it.
    bool operator==(const ShortString& o) const {
        return length() == o.length() && std::memcmp(bytes_.data(), o.bytes_.data(), length() + 1) == 0;
    }
    bool operator==(const QString& text) const { return str() == text; }
    bool operator==(const char* utf8) const { return str() == QString::fromUtf8(utf8); }

    const char* data() const { return bytes_.data(); }

    // A length byte above the capacity is a file error, never an over-read.
    void read(const char* b, int off) {
        const int len = static_cast<unsigned char>(b[off]);
        if (len > N)
            rec::throwBadLength(off, len, N);
        std::memcpy(bytes_.data(), b + off, Size);
    }
    void write(char* b, int off) const { std::memcpy(b + off, bytes_.data(), Size); }

    // Checks a stored string without reading it.
    static bool validAt(const char* b, int off) { return static_cast<unsigned char>(b[off]) <= N; }

private:
    std::array<char, Size> bytes_;
};

} // namespace tav
