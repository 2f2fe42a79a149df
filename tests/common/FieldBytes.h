#pragma once
#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <cstring>

namespace tavtest {

// Record bytes spelled out field by field at their offsets: length-prefixed
// short strings of a fixed capacity, little-endian 32-bit integers and floats.
struct FieldBytes {
    QByteArray b;
    FieldBytes& str(const QString& s, int cap) {
        QByteArray f(cap + 1, '\0');
        const QByteArray t = s.toLatin1();
        f[0] = char(t.size());
        std::memcpy(f.data() + 1, t.constData(), size_t(t.size()));
        b += f;
        return *this;
    }
    FieldBytes& i32(qint32 v) {
        char c[4];
        qToLittleEndian(v, c);
        b += QByteArray(c, 4);
        return *this;
    }
    FieldBytes& f32(float v) {
        quint32 u;
        std::memcpy(&u, &v, 4);
        char c[4];
        qToLittleEndian(u, c);
        b += QByteArray(c, 4);
        return *this;
    }
    FieldBytes& u8(int v) {
        b += char(v);
        return *this;
    }
};

} // namespace tavtest
