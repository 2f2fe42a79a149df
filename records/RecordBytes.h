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
#include <type_traits>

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
        bytes_[0] = static_cast<char>(other.length());
        if (other.length() > N)
            bytes_[0] = static_cast<char>(N);
    }

    QString str() const { return fromWin1252(bytes_.data() + 1, length()); }
    operator QString() const { return str(); }
    // A string read unchecked (a field that carries no meaning) may hold a length
    // byte above the capacity; it is kept for the round trip, never followed.
    int length() const { return std::min(static_cast<int>(static_cast<unsigned char>(bytes_[0])), N); }
    bool isEmpty() const { return length() == 0; }

    // The text compared, not the bytes past it.
    bool operator==(const ShortString& o) const {
        return length() == o.length() && std::memcmp(bytes_.data(), o.bytes_.data(), length() + 1) == 0;
    }
    bool operator==(const QString& text) const { return str() == text; }
    bool operator==(const char* utf8) const { return str() == QString::fromUtf8(utf8); }

    const char* data() const { return bytes_.data(); }

    // A length byte above the capacity is a file error, never an over-read. A
    // field that carries no meaning is read unchecked: its bytes are only kept.
    void read(const char* b, int off, bool checked = true) {
        const int len = static_cast<unsigned char>(b[off]);
        if (checked && len > N)
            rec::throwBadLength(off, len, N);
        std::memcpy(bytes_.data(), b + off, Size);
    }
    void write(char* b, int off) const { std::memcpy(b + off, bytes_.data(), Size); }

    // Checks a stored string without reading it.
    static bool validAt(const char* b, int off) { return static_cast<unsigned char>(b[off]) <= N; }

private:
    std::array<char, Size> bytes_;
};

// ---- Record layouts ------------------------------------------------------------
//
// Each record describes its stored layout once, in a static function
//
//     template <class R, class F> static void layout(R& r, F& f)
//
// that names every stored field with its offset: f(offset, r.Field). The width of a
// field follows from its type (4 for qint32 and float, 8 for a date, 1 for Bool8,
// N + 1 for string[N], a nested record's Size, the elements of an array one after
// another). Reading, writing and the layout tests all walk that one description.
// f(offset, r.Array, count) marks the elements from count on as carrying no meaning
// (points past a calibration's point count): their bytes are kept for the round
// trip but never checked.
namespace rec {

template <class T>
constexpr int widthOf() {
    if constexpr (std::is_same_v<T, qint32> || std::is_same_v<T, float>)
        return 4;
    else if constexpr (std::is_same_v<T, double>)
        return 8;
    else if constexpr (std::is_same_v<T, Bool8>)
        return 1;
    else
        return T::Size;
}

// Decodes the fields from the bytes of a record. Offsets of nested records add up,
// so that an error names the byte within the whole record.
class FieldReader {
public:
    explicit FieldReader(const char* b, int base = 0) : b_(b), base_(base) {}

    void operator()(int off, qint32& v) { v = getI32(b_, base_ + off); }
    void operator()(int off, float& v) { v = getF32(b_, base_ + off); }
    void operator()(int off, double& v) { v = getF64(b_, base_ + off); }
    void operator()(int off, Bool8& v) { v.read(b_, base_ + off); }
    template <int N>
    void operator()(int off, ShortString<N>& s) { s.read(b_, base_ + off, checked_); }
    template <size_t K>
    void operator()(int off, std::array<char, K>& raw) { std::memcpy(raw.data(), b_ + base_ + off, K); }
    template <class T, size_t K>
    void operator()(int off, std::array<T, K>& items, int meaningful = int(K)) {
        const bool outer = checked_;
        for (size_t i = 0; i < K; ++i) {
            checked_ = outer && static_cast<int>(i) < meaningful;
            (*this)(off + static_cast<int>(i) * widthOf<T>(), items[i]);
        }
        checked_ = outer;
    }
    template <class T>
        requires requires(T& r, FieldReader& f) { T::layout(r, f); }
    void operator()(int off, T& r) {
        FieldReader inner(b_, base_ + off);
        inner.checked_ = checked_;
        T::layout(r, inner);
    }

private:
    const char* b_;
    int base_;
    bool checked_ = true;
};

// Encodes the fields into the bytes of a record.
class FieldWriter {
public:
    explicit FieldWriter(char* b) : b_(b) {}

    void operator()(int off, qint32 v) { putI32(b_, off, v); }
    void operator()(int off, float v) { putF32(b_, off, v); }
    void operator()(int off, double v) { putF64(b_, off, v); }
    void operator()(int off, const Bool8& v) { v.write(b_, off); }
    template <int N>
    void operator()(int off, const ShortString<N>& s) { s.write(b_, off); }
    template <size_t K>
    void operator()(int off, const std::array<char, K>& raw) { std::memcpy(b_ + off, raw.data(), K); }
    template <class T, size_t K>
    void operator()(int off, const std::array<T, K>& items, int = int(K)) {
        for (size_t i = 0; i < K; ++i)
            (*this)(off + static_cast<int>(i) * widthOf<T>(), items[i]);
    }
    template <class T>
        requires requires(const T& r, FieldWriter& f) { T::layout(r, f); }
    void operator()(int off, const T& r) {
        FieldWriter inner(b_ + off);
        T::layout(r, inner);
    }

private:
    char* b_;
};

template <class Self>
void readFields(Self& r, const char* b) {
    FieldReader f(b);
    Self::layout(r, f);
}
template <class Self>
void writeFields(const Self& r, char* b) {
    FieldWriter f(b);
    Self::layout(r, f);
}

} // namespace rec

} // namespace tav
