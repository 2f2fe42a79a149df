#include "ModuleFixture.h"
#include "service/modules/ModuleLink.h"

#include <QTimer>

namespace {

using namespace tav;
using namespace tav::svc;
using namespace modtest;

// The window's reader and a command's wait never read the same bytes: every
// line is seen once, whoever read it, and a wait is met only by a whole line
// with the awaited letter at the reply position.
TEST(ModuleLinkLines, OneReaderAndWholeLineReplies) {
    ScopedTiming timing(2.0);
    struct Case {
        const char* name;
        QByteArray before;              // read by the window's reader before the wait
        QList<QByteArray> during;       // arriving one after another during the wait
        const char* letters;
        bool met;
        QStringList lines;              // every line seen, in order, once
    };
    const QList<Case> cases = {
        {"reply split between reader and wait", "01F4,B", {"40\r"}, "B", true, {"01F4,B40"}},
        {"poll reply with B digits first", "", {"0B0B,A0C\r", "01F4,B40\r"}, "B", true, {"0B0B,A0C", "01F4,B40"}},
        {"digits only, never the letter", "", {"0B0B,A0B\r", "BBBB,DBB\r"}, "B", false, {"0B0B,A0B", "BBBB,DBB"}},
        {"a letter inside a longer line", "", {"01F4,B40,X\r"}, "X", false, {"01F4,B40,X"}},
        {"reply bytes one at a time", "", {"0", "1F4", ",G", "1H", "\r"}, "G", true, {"01F4,G1H"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSerialPort port;
        port.open();
        ModuleLink link(port);
        QStringList seen;
        QObject::connect(&link, &ModuleLink::lineReceived, [&](const QString& l) { seen << l; });
        if (!c.before.isEmpty()) {
            port.peerSend(c.before);
            spinFor(5);
        }
        int delay = 3;
        for (const QByteArray& b : c.during) {
            QTimer::singleShot(delay, &port, [&port, b] { port.peerSend(b); });
            delay += 3;
        }
        EXPECT_EQ(link.WaitLetter(QString::fromLatin1(c.letters), 250), c.met);
        // After the wait the window's reader takes over again.
        port.peerSend("01F4,D00\r");
        ASSERT_TRUE(spinUntil([&] { return seen.contains("01F4,D00"); }, 2000));
        EXPECT_EQ(seen, c.lines + QStringList{"01F4,D00"});
    }
}

TEST(ModuleLinkLines, TextRepliesAreMatchedAtTheReplyPosition) {
    ScopedTiming timing(2.0);
    struct Case {
        QByteArray line;
        int result; // position in "IF0^I50^O85", 0: no match
    } cases[] = {{"01F4,IF0\r", 1}, {"0000,I50\r", 2}, {"O85\r", 3}, {",O85\r", 3},
                 {"0IF0,D00\r", 0}, {"01F4,IF00\r", 0}, {"01F4,AO8\r", 0}};
    for (const Case& c : cases) {
        FakeSerialPort port;
        port.open();
        ModuleLink link(port);
        QTimer::singleShot(3, &port, [&port, &c] { port.peerSend(c.line); });
        EXPECT_EQ(link.WaitText("IF0^I50^O85", c.result ? 250 : 30), c.result) << c.line.toStdString();
    }
}

} // namespace
