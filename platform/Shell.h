#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

// The system clipboard and the shell's "open" of an address.
namespace tav {

namespace Clipboard {
// Plain text.
void setText(const QString& text);
QString text();
// A block of bytes in a format named by a MIME type; "text/plain" blocks are
// 8-bit Windows-1252 text as the sequence editors exchange it.
void setData(const QString& format, const QByteArray& bytes);
// The block of a format, empty when the clipboard holds none. A "text/plain"
// block ends with its terminating zero, as the classic 8-bit text format did.
QByteArray data(const QString& format);
} // namespace Clipboard

// Opens an address (web page, mail) with the desktop's handler. Tests replace
// the opener to see what would be opened.
bool openUrl(const QUrl& url);
void setUrlOpener(std::function<bool(const QUrl&)> opener);

} // namespace tav
