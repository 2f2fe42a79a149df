/*
 * Wraps Qt's clipboard and its opening of addresses. setData and data translate only "text/plain",
 * between Windows-1252 bytes and Qt text; blocks in other formats pass unchanged. Without a
 * clipboard, writes do nothing and reads are empty.
 */
#include "platform/Shell.h"

#include "platform/Win1252.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>

namespace tav {

namespace {
// While this function is empty, openUrl goes to the desktop; passing an empty one to setUrlOpener
// returns to that.
std::function<bool(const QUrl&)>& opener() {
    static std::function<bool(const QUrl&)> f;
    return f;
}
const QString kText = QStringLiteral("text/plain");
} // namespace

namespace Clipboard {

void setText(const QString& text) {
    if (auto* cb = QGuiApplication::clipboard())
        cb->setText(text);
}

QString text() {
    auto* cb = QGuiApplication::clipboard();
    return cb ? cb->text() : QString();
}

void setData(const QString& format, const QByteArray& bytes) {
    auto* cb = QGuiApplication::clipboard();
    if (!cb)
        return;
    auto* mime = new QMimeData;
    if (format == kText) {
        // Up to the first zero, as 8-bit text ends there.
        const qsizetype zero = bytes.indexOf('\0');
        mime->setText(fromWin1252(zero < 0 ? bytes : bytes.left(zero)));
    } else {
        mime->setData(format, bytes);
    }
    // The clipboard takes ownership of mime, so it is not deleted here.
    cb->setMimeData(mime);
}

QByteArray data(const QString& format) {
    auto* cb = QGuiApplication::clipboard();
    if (!cb)
        return {};
    const QMimeData* mime = cb->mimeData();
    if (!mime)
        return {};
    if (format == kText) {
        // No text gives no bytes at all, while an empty text still gives the terminating zero.
        if (!mime->hasText())
            return {};
        QByteArray b = toWin1252(mime->text());
        b.append('\0');
        return b;
    }
    return mime->data(format);
}

} // namespace Clipboard

bool openUrl(const QUrl& url) {
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

void setUrlOpener(std::function<bool(const QUrl&)> f) { opener() = std::move(f); }

} // namespace tav
