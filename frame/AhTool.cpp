/*
 * Moves 8-bit text between memory streams and the clipboard, and passes tool tip and idle events
 * to lists of handlers. The text functions convert to or from Windows-1252 and go through a
 * QBuffer. The handler object filters the application's events: a tool tip request runs through
 * the hint handlers, which may change or suppress the text before it shows.
 */
#include "frame/AhTool.h"

#include "platform/Shell.h"
#include "platform/Win1252.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace tav {

namespace {
constexpr qint64 kChunk = 32768;
}

void StringToStream(QBuffer& stream, const QByteArray& text) {
    if (text.isEmpty())
        return;
    if (!stream.isOpen())
        stream.open(QIODevice::ReadWrite);
    stream.write(text);
}

void StreamToClipboard(QBuffer& stream, const QString& format) {
    if (!stream.isOpen())
        stream.open(QIODevice::ReadWrite);
    stream.seek(0);
    QByteArray block;
    block.reserve(stream.size() + 2);
    while (!stream.atEnd()) {
        const QByteArray chunk = stream.read(kChunk);
        // An empty read before the end means failure; without this exit the loop would never
        // finish.
        if (chunk.isEmpty())
            break;
        block.append(chunk);
    }
    block.append('\0').append('\0');
    Clipboard::setData(format, block);
}

void ClipboardToStream(QBuffer& stream, const QString& format) {
    if (!stream.isOpen())
        stream.open(QIODevice::ReadWrite);
    stream.seek(0);
    const QByteArray block = Clipboard::data(format);
    const qint64 size = block.size();
    // The bound leaves out the last byte. A block of 40001 bytes is written as 32768 and then 7232
    // bytes; an empty block gives a bound of -1 and writes nothing.
    for (qint64 at = 0; at < size - 1; at += kChunk)
        stream.write(block.constData() + at, qMin(kChunk, size - 1 - at));
}

void TextToClipboard(const QString& text) {
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    StringToStream(stream, toWin1252(text));
    StreamToClipboard(stream, CF_TEXT);
}

QString ClipboardText() {
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    ClipboardToStream(stream, CF_TEXT);
    return fromWin1252(stream.data());
}

TDummyObject& TDummyObject::instance() {
    static TDummyObject* object = new TDummyObject; // lives as long as the program
    return *object;
}

void TDummyObject::ShowHint(QString& hintStr, bool& canShow, HintInfo& hintInfo) {
    // The handlers share the same arguments, so each one sees what the later registered ones have
    // changed.
    for (qsizetype i = hintHandlers_.size() - 1; i >= 0; --i)
        if (hintHandlers_[i])
            hintHandlers_[i](hintStr, canShow, hintInfo);
}

void TDummyObject::DoIdle(QObject* sender, bool& done) {
    bool all = true;
    for (qsizetype i = idleHandlers_.size() - 1; i >= 0; --i) {
        if (!idleHandlers_[i])
            continue;
        // Each handler starts from the caller's value in its own copy, so one handler's answer
        // does not reach the next. With no handlers, done ends as true.
        bool d = done;
        idleHandlers_[i](sender, d);
        all = all && d;
    }
    done = all;
}

void TDummyObject::addShowHintHandler(ShowHintHandler handler) {
    hintHandlers_.append(std::move(handler));
    // A handler added before the application object exists is kept, but the filter is installed
    // only by a later call that finds qApp set.
    if (!installed_ && qApp) {
        qApp->installEventFilter(this);
        installed_ = true;
    }
}

void TDummyObject::addIdleHandler(IdleHandler handler) { idleHandlers_.append(std::move(handler)); }

void TDummyObject::clear() {
    hintHandlers_.clear();
    idleHandlers_.clear();
}

bool TDummyObject::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip || hintHandlers_.isEmpty() || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    auto* help = static_cast<QHelpEvent*>(event);
    QString hint = widget->toolTip();
    if (hint.isEmpty())
        return false;
    bool canShow = true;
    HintInfo info{widget, help->globalPos()};
    ShowHint(hint, canShow, info);
    if (canShow && !hint.isEmpty())
        QToolTip::showText(help->globalPos(), hint, widget);
    else
        QToolTip::hideText();
    // Returning true ends the event here, so the widget does not show its unmodified tool tip as
    // well.
    return true;
}

void AddShowHintHandler(ShowHintHandler handler) { TDummyObject::instance().addShowHintHandler(std::move(handler)); }

} // namespace tav
