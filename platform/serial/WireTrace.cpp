/*
 * Writes a driver's serial traffic to its logging category as quoted, time-stamped entries.
 * Received bytes collect in one pending buffer until a line end or the size cap. Sent bytes, whole
 * units and notes flush that buffer first, so entries keep the order in which things happened.
 */
#include "platform/serial/WireTrace.h"

#include <QDateTime>

namespace tav {

namespace {
// A line without an end (the analyser's frames, garbage) is cut here.
constexpr qsizetype kMaxPending = 256;
} // namespace

QString WireTrace::escape(const QByteArray& bytes) {
    QString out = QStringLiteral("\"");
    for (char c : bytes) {
        // Through unsigned char a byte such as 0xE9 is written as \xe9, not as a sign-extended
        // negative number.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r')
            out += QStringLiteral("\\r");
        else if (c == '\n')
            out += QStringLiteral("\\n");
        else if (c == '"' || c == '\\')
            out += u'\\', out += QChar(u);
        else if (u >= 0x20 && u < 0x7F)
            out += QChar(u);
        else
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QChar(u'0'));
    }
    out += u'"';
    return out;
}

void WireTrace::emitEntry(const QString& text) {
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    if (line_.isEmpty())
        qCDebug(category_).noquote() << time << text;
    else
        qCDebug(category_).noquote() << time << line_ << text;
}

void WireTrace::sent(const QByteArray& bytes) {
    if (!enabled())
        return;
    flush();
    emitEntry(QStringLiteral("> ") + escape(bytes));
}

void WireTrace::received(const QByteArray& bytes) {
    if (!enabled())
        return;
    for (char c : bytes) {
        pending_.append(c);
        // CR and LF each end a line, so "A\r\n" gives two entries, "A\r" and "\n".
        if (c == '\r' || c == '\n' || pending_.size() >= kMaxPending) {
            emitEntry(QStringLiteral("< ") + escape(pending_));
            pending_.clear();
        }
    }
}

void WireTrace::receivedUnit(const QByteArray& bytes) {
    if (!enabled())
        return;
    flush();
    emitEntry(QStringLiteral("< ") + escape(bytes));
}

void WireTrace::flush() {
    // With the category off, held bytes are dropped, so they cannot end up at the head of a later
    // line.
    if (pending_.isEmpty() || !enabled()) {
        pending_.clear();
        return;
    }
    emitEntry(QStringLiteral("< ") + escape(pending_));
    pending_.clear();
}

void WireTrace::note(const QString& text) {
    if (!enabled())
        return;
    flush();
    emitEntry(text);
}

} // namespace tav
