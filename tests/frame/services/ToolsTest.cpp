/*
 * Checks a group of small helpers: copying between streams and the clipboard, a list that owns its
 * objects, a chain of hint and idle handlers, and a label that opens its caption as a link. The
 * handler chain and the URL opener are shared by the whole process, so the tests that register
 * callbacks capturing their own locals remove them at the end. Destruction order, handler order
 * and opened links are observed by recording them in lists.
 */
#include "frame/AhTool.h"
#include "frame/JLabelURL.h"

#include "platform/Shell.h"

#include <QMouseEvent>
#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace tav;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

TEST(ClipboardStreamTest, WholeStreamReachesTheClipboardWithA16BitZero) {
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    QByteArray big(40000, '\0');
    // The letters repeat every 26 bytes and 25000 is no multiple of 26, so a second piece written
    // at the wrong place would show in the comparison.
    for (int i = 0; i < big.size(); ++i)
        big[i] = char('A' + i % 26);
    StringToStream(stream, big.left(25000));
    // An empty piece in the middle adds nothing: 25000 + 0 + 15000 bytes.
    StringToStream(stream, QByteArray());
    StringToStream(stream, big.mid(25000));
    ASSERT_EQ(stream.size(), 40000);

    const QString format = QStringLiteral("application/x-tavorine-rows");
    StreamToClipboard(stream, format);
    const QByteArray block = Clipboard::data(format);
    ASSERT_EQ(block.size(), 40002);
    EXPECT_EQ(block.left(40000), big);
    EXPECT_EQ(block.right(2), QByteArray(2, '\0'));

    // Reading back drops only the last byte and starts at the stream's beginning.
    QBuffer back;
    back.open(QIODevice::ReadWrite);
    // Old content that the copy has to overwrite from position 0.
    back.write("zzzz");
    ClipboardToStream(back, format);
    // The block has 40002 bytes and loses one, so one of the two zeros stays in the stream.
    EXPECT_EQ(back.size(), 40001);
    EXPECT_EQ(back.data().left(40000), big);
}

TEST(ClipboardStreamTest, PlainTextRoundTripAndShortBlocks) {
    Clipboard::setText(QStringLiteral("ab"));
    // The buffer is not opened here; ClipboardToStream has to see to that itself.
    QBuffer stream;
    ClipboardToStream(stream, CF_TEXT); // block "ab" + zero: three bytes
    EXPECT_EQ(stream.data(), QByteArray("ab"));

    // Tab-separated rows as the sequence editors copy them, 8-bit text.
    QBuffer rows;
    // Byte B5 is the micro sign in Latin-1, and the escape ends before the g, which is no hex
    // digit. The text must come back from the clipboard as proper Unicode.
    StringToStream(rows, "1\t1\tSample\tm\xB5g\r\n");
    StreamToClipboard(rows, CF_TEXT);
    EXPECT_EQ(Clipboard::text(), QString::fromUtf8("1\t1\tSample\tmµg\r\n"));

    // An empty clipboard entry writes nothing and leaves the stream as it was.
    Clipboard::setText(QString());
    QBuffer keep;
    keep.open(QIODevice::ReadWrite);
    keep.write("old");
    ClipboardToStream(keep, CF_TEXT);
    ClipboardToStream(keep, QStringLiteral("application/x-none"));
    EXPECT_EQ(keep.data(), QByteArray("old"));
}

namespace {
// Writes its name to the log when destroyed. It holds a mere reference to the string list, so that
// list has to outlive the object.
struct Counted {
    explicit Counted(QStringList& log, QString name) : log_(log), name_(std::move(name)) {}
    ~Counted() { log_ << name_; }
    QStringList& log_;
    QString name_;
};
} // namespace

TEST(ObjectListTest, OwnsItsEntries) {
    QStringList freed;
    {
        TObjectList<Counted> list;
        auto* a = new Counted(freed, "a");
        auto* b = new Counted(freed, "b");
        list.Add(a);
        list.Add(b);
        list.Add(new Counted(freed, "c"));
        Counted outside(freed, "outside");
        // Remove frees the entry and returns the index it had; an object that is not in the list
        // gives -1 and is left alone.
        EXPECT_EQ(list.Remove(b), 1);
        EXPECT_EQ(freed, QStringList({"b"}));
        EXPECT_EQ(list.Remove(&outside), -1);
        list.Delete(7); // out of range: nothing
        EXPECT_EQ(list.Count(), 2);
        EXPECT_EQ(list[0], a);
    }
    // The object on the stack was declared after the list, so it leaves the scope first.
    EXPECT_EQ(freed, QStringList({"b", "outside", "c", "a"})); // list freed last first
}

TEST(HintMulticastTest, LaterHandlersRunFirstAndMayStopTheHint) {
    TDummyObject& m = TDummyObject::instance();
    m.clear();
    QStringList calls;
    AddShowHintHandler([&](QString& hint, bool&, HintInfo&) {
        calls << "first:" + hint;
    });
    AddShowHintHandler([&](QString& hint, bool& canShow, HintInfo&) {
        calls << "second:" + hint;
        // The text is changed in place, so the handler added earlier receives WASH. In the second
        // call "hide" becomes HIDE and canShow turns false.
        hint = hint.toUpper();
        canShow = hint != "HIDE";
    });
    QString hint = "wash";
    bool canShow = true;
    HintInfo info;
    m.ShowHint(hint, canShow, info);
    EXPECT_EQ(calls, QStringList({"second:wash", "first:WASH"}));
    EXPECT_TRUE(canShow);
    hint = "hide";
    m.ShowHint(hint, canShow, info);
    EXPECT_FALSE(canShow);

    bool done = true;
    // The flag goes by reference, so the handler's false replaces the caller's true.
    m.addIdleHandler([](QObject*, bool& d) { d = false; });
    m.DoIdle(nullptr, done);
    EXPECT_FALSE(done);
    m.clear();
}

TEST(LinkLabelTest, AddressRules) {
    struct Case { const char* caption; const char* target; };
    const Case cases[] = {
        {"www.quellmark.com", "http://www.quellmark.com"},
        {"http://www.quellmark.com", "http://www.quellmark.com"},
        {"HTTPS://www.quellmark.com", "HTTPS://www.quellmark.com"},
        {"service@quellmark.com", "mailto:service@quellmark.com"},
        {"mailto:service@quellmark.com", "mailto:service@quellmark.com"},
        {"MailTo:service@quellmark.com", "MailTo:service@quellmark.com"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TJLabelURL::linkTarget(c.caption), c.target) << c.caption;
}

TEST(LinkLabelTest, LeftClickOpensTheCaptionAndTakesTheClickColour) {
    QList<QUrl> opened;
    setUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    TJLabelURL label(QStringLiteral("service@quellmark.com"));
    EXPECT_TRUE(label.font().underline());
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_TRUE(label.mailCursor());
    EXPECT_EQ(label.JClickColor(), QColor(Qt::red));

    auto press = [&](Qt::MouseButton button) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(&label, &e);
    };
    press(Qt::RightButton);
    EXPECT_TRUE(opened.isEmpty());
    press(Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), "mailto:service@quellmark.com");
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::red));

    label.setText(QStringLiteral("www.quellmark.com"));
    // The cursor depends on the kind of caption, so it is chosen again after the text has changed.
    label.SetNewCursor();
    EXPECT_FALSE(label.mailCursor());
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    press(Qt::LeftButton);
    EXPECT_EQ(opened.last().toString(), "http://www.quellmark.com");

    label.setText(QString());
    press(Qt::LeftButton);
    // An empty caption opens nothing, so the count stays at the two earlier left clicks.
    EXPECT_EQ(opened.size(), 2);
    setUrlOpener(nullptr);
}
