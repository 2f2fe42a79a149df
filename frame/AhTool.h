#pragma once
#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>

class QHelpEvent;

// Small tools of the frame: moving 8-bit text between the sequence editors and
// the clipboard through a memory stream, a list that owns its objects, and a
// multicast of the application's hint (tool tip) event.
namespace tav {

// The clipboard format of plain 8-bit text.
inline const QString CF_TEXT = QStringLiteral("text/plain");

// Writes the bytes of Text at the stream's position; an empty text writes nothing.
void StringToStream(QBuffer& stream, const QByteArray& text);
// Puts the whole stream on the clipboard in Format, followed by a 16-bit zero.
void StreamToClipboard(QBuffer& stream, const QString& format);
// Writes the clipboard's block of Format less its last byte (the terminating
// zero) to the stream from its start; nothing when the block holds one byte or
// none. The stream is not truncated.
void ClipboardToStream(QBuffer& stream, const QString& format);
// Text of the sequence and sample tables on the clipboard: 8-bit (Windows-1252)
// plain text through the stream routines, so both programs exchange it byte for byte.
void TextToClipboard(const QString& text);
QString ClipboardText();

// A list that owns its entries.
template <typename T>
class TObjectList {
public:
    TObjectList() = default;
    TObjectList(const TObjectList&) = delete;
    TObjectList& operator=(const TObjectList&) = delete;
    ~TObjectList() {
        while (!items_.isEmpty())
            Delete(int(items_.size()) - 1); // last first
    }
    int Add(T* item) {
        items_.append(item);
        return int(items_.size()) - 1;
    }
    int Count() const { return int(items_.size()); }
    T* operator[](int i) const { return items_.value(i); }
    int IndexOf(const T* item) const { return int(items_.indexOf(const_cast<T*>(item))); }
    void Delete(int index) {
        if (index < 0 || index >= items_.size())
            return;
        T* item = items_.takeAt(index);
        delete item;
    }
    // The entry's former index, or -1 when it is not in the list.
    int Remove(T* item) {
        const int i = IndexOf(item);
        if (i >= 0)
            Delete(i);
        return i;
    }

private:
    QList<T*> items_;
};

// What a hint handler may change before a tool tip shows.
struct HintInfo {
    QWidget* control = nullptr;
    QPoint cursorPos;
};
using ShowHintHandler = std::function<void(QString& hintStr, bool& canShow, HintInfo& hintInfo)>;
using IdleHandler = std::function<void(QObject* sender, bool& done)>;

// Carries the two multicast handlers; one instance hooks the application's tool tips.
class TDummyObject : public QObject {
    Q_OBJECT
public:
    static TDummyObject& instance();

    // Calls every registered hint handler, last registered first.
    void ShowHint(QString& hintStr, bool& canShow, HintInfo& hintInfo);
    // Calls every registered idle handler, last first; done ends as the and of theirs.
    void DoIdle(QObject* sender, bool& done);

    void addShowHintHandler(ShowHintHandler handler);
    void addIdleHandler(IdleHandler handler);
    int hintHandlerCount() const { return int(hintHandlers_.size()); }
    void clear();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TDummyObject() = default;
    bool installed_ = false;
    QList<ShowHintHandler> hintHandlers_;
    QList<IdleHandler> idleHandlers_;
};

// Appends a hint handler and makes the multicast the application's hint handler.
void AddShowHintHandler(ShowHintHandler handler);

} // namespace tav
