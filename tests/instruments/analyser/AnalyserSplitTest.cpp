// The analyser line's splitter, shared by the acquisition and the service
// drivers: frames apart from reply lines, awaited replies only from whole
// lines, and a shared line left alone while another driver waits on it.
#include "instruments/analyser/AnalyserLink.h"
#include "platform/serial/FakeSerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "platform/serial/SerialWait.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tav;

namespace {

Q_LOGGING_CATEGORY(lcSplitTest, "tav.test.split", QtWarningMsg)

struct Seen {
    QStringList frames, lines;
};

struct Link {
    FakeSerialPort port;
    AnalyserLink link{&port, lcSplitTest, nullptr};
    Seen seen;
    Link() {
        port.open();
        link.onFrame = [this](const QString& d) {
            seen.frames << d;
            return true;
        };
        link.onLine = [this](const QString& l) {
            seen.lines << l;
            return true;
        };
    }
    // Sends bytes from the analyser's end once the event loop runs (inside a wait).
    void later(const QByteArray& bytes) {
        QTimer::singleShot(0, &port, [this, bytes] { port.peerSend(bytes); });
    }
};

void settle() {
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(AnalyserSplit, WaitsMatchWholeLinesOnly) {
    ScopedTiming timing(5); // 40 ticks: 200 ms, ample for a reply sent at once on a loaded machine
    struct Case {
        const char* stream;
        const char* awaited;
        int hit;                   // the wait's result
        QStringList frames, lines; // what reached the handlers meanwhile
    };
    const Case cases[] = {
        // The F and C of a frame are no reply; the line after it is.
        {"0F3C,F12\r", "F", 1, {"0F3C"}, {}},
        {"0FCA,", "F^C^A", 0, {"0FCA"}, {}},
        // ",G": only a line that began right after a comma.
        {"01F4,G1H\r", ",G", 1, {"01F4"}, {}},
        {"G1H\r", ",G", 0, {}, {"G1H"}},
        // An unawaited line goes to the handler; the wait takes the later one.
        {"K80\rV70\r", "V68^V70", 2, {}, {"K80"}},
        // The reply ending first wins, whatever the order of the list.
        {"IE0\r", "E0^IE", 2, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        Link l;
        l.link.send("?X\r");
        l.later(c.stream);
        QString matched;
        EXPECT_EQ(l.link.wait(QString::fromLatin1(c.awaited), 40, &matched), c.hit);
        settle();
        EXPECT_EQ(l.seen.frames, c.frames);
        EXPECT_EQ(l.seen.lines, c.lines);
        EXPECT_EQ(l.port.written(), "?X\r");
    }
}

TEST(AnalyserSplit, StreamBetweenCommandsReachesTheHandlers) {
    Link l;
    l.port.peerSend("0123,0456,A0C\r");
    settle();
    EXPECT_EQ(l.seen.frames, (QStringList{"0123", "0456"}));
    EXPECT_EQ(l.seen.lines, QStringList{"A0C"});
    // A segment without separators stays bounded.
    l.port.peerSend(QByteArray(500, '7') + "\r");
    settle();
    ASSERT_EQ(l.seen.lines.size(), 2);
    EXPECT_EQ(l.seen.lines.last().size(), AnalyserLink::kMaxSegment);
}

// A sampler in slave mode waits on the analyser's port: its reply must reach
// its own wait, not the analyser's data handler.
TEST(AnalyserSplit, AnotherWaitOnTheSharedLineKeepsItsBytes) {
    ScopedTiming timing(5); // 40 ticks: 200 ms, ample for a reply sent at once on a loaded machine
    Link l;
    l.later("OK\r");
    EXPECT_EQ(waitForReply(l.port, QStringLiteral("OK\r"), 40), 1);
    settle();
    EXPECT_TRUE(l.seen.lines.isEmpty());
    // What comes after the other wait ended is the analyser's again.
    l.port.peerSend("0200,");
    settle();
    EXPECT_EQ(l.seen.frames, QStringList{"0200"});
}

TEST(AnalyserSplit, BadDigitsLeaveTheRestForTheNextTurn) {
    Link l;
    int turns = 0;
    l.link.onTurnEnd = [&] { ++turns; };
    l.link.onFrame = [&](const QString& d) {
        l.seen.frames << d;
        return d != "0G00"; // not hexadecimal
    };
    l.port.peerSend("0G00,0100,");
    settle();
    EXPECT_EQ(l.seen.frames, (QStringList{"0G00", "0100"}));
    EXPECT_GE(turns, 2);
}

TEST(HexDigits, Parse) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    const Case cases[] = {{"0F3C", true, 0x0F3C}, {"ff", true, 255}, {"", false, 0}, {"1G", false, 0}, {"+1", false, 0}};
    for (const Case& c : cases) {
        int v = 0;
        EXPECT_EQ(parseHexDigits(QString::fromLatin1(c.text), v), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(v, c.value) << c.text;
    }
}
