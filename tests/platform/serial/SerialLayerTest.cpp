#include "common/Spin.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/FakeSerialPort.h"
#include "platform/serial/QtSerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "platform/serial/SerialWait.h"
#include "sim/common/SimLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace tav;

namespace {

template <class F>
bool spinUntil(F cond, int maxMs = 2000) {
    return tavtest::spinUntil(cond, maxMs, 5);
}

struct FakeLine : ::testing::Test {
    ScopedTiming timing{2.0}; // 2 ms ticks
    FakeSerialPort port;
    void SetUp() override { ASSERT_TRUE(port.open()); }
    // The peer sends bytes after a delay on the 55 ms time base.
    void sendLater(int ms, const QByteArray& b) {
        QTimer::singleShot(int(SerialTiming::scaledMs(ms)), &port, [this, b] { port.peerSend(b); });
    }
};

} // namespace

TEST(ComPorts, MapsNumbersToDevicesWithOverrides) {
    ComPorts::clearDevices();
    EXPECT_EQ(ComPorts::deviceFor(1), "/dev/ttyS0");
    EXPECT_EQ(ComPorts::deviceFor(4), "/dev/ttyS3");
    qputenv("TAV_COM4", "/dev/pts/9");
    EXPECT_EQ(ComPorts::deviceFor(4), "/dev/pts/9");
    ComPorts::setDevice(4, "/tmp/x");
    EXPECT_EQ(ComPorts::deviceFor(4), "/tmp/x") << "settings win over the environment";
    ComPorts::setDevice(4, {});
    EXPECT_EQ(ComPorts::deviceFor(4), "/dev/pts/9");
    qunsetenv("TAV_COM4");
    EXPECT_EQ(ComPorts::deviceFor(4), "/dev/ttyS3");

    FakeSerialPort p;
    p.setComNumber(2);
    EXPECT_EQ(p.deviceName(), "/dev/ttyS1");
    p.setDeviceName("/dev/pts/3");
    EXPECT_EQ(p.deviceName(), "/dev/pts/3");
}

TEST(ComPorts, FactoryHandsOutTheInstalledPortKind) {
    QObject owner;
    {
        ScopedPortFactory f([](QObject* parent) { return new FakeSerialPort(parent); });
        EXPECT_NE(qobject_cast<FakeSerialPort*>(ComPorts::create(&owner)), nullptr);
    }
    EXPECT_NE(qobject_cast<QtSerialPort*>(ComPorts::create(&owner)), nullptr);
}

TEST(AnyOfMatcher, TableOfStreams) {
    struct Case {
        const char* replies;
        Qt::CaseSensitivity cs;
        const char* stream;
        int expected;    // result at the end
        int matchedAt;   // index of the byte that matched, -1 none
    } cases[] = {
        {"V68^V70", Qt::CaseSensitive, "xxV70", 2, 4},
        {"V68^V70", Qt::CaseSensitive, "V6V68", 1, 4},
        {"ok^ERR", Qt::CaseSensitive, "OK", 0, -1},
        {"ok^ERR", Qt::CaseInsensitive, "xOK", 1, 2},
        {"A^^B", Qt::CaseSensitive, "zzB", 3, 2},
        {"", Qt::CaseSensitive, "anything", 0, -1},
        {"J7F", Qt::CaseSensitive, "J7J7F", 1, 4},
        {"7F^J7F", Qt::CaseSensitive, "J7F", 1, 2}, // both end on the same byte: first listed wins
    };
    for (const Case& c : cases) {
        AnyOfMatcher m(QString::fromLatin1(c.replies), u'^', c.cs);
        int got = 0, at = -1;
        const QByteArray s(c.stream);
        for (int i = 0; i < s.size() && !got; ++i)
            if ((got = m.feed(s[i])))
                at = i;
        EXPECT_EQ(got, c.expected) << c.replies << " / " << c.stream;
        EXPECT_EQ(at, c.matchedAt) << c.replies << " / " << c.stream;
    }
}

TEST_F(FakeLine, LateReplyWithinTheCountIsTakenAndTheRestStays) {
    port.write("?V\r");
    sendLater(200, "12V70\rAB");
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(waitForReply(port, "V68^V70", 54), 2);
    EXPECT_LT(t.elapsed(), 54 * 2 + 1000); // generous: a loaded machine is slow, 55 ms ticks would take 2970
    EXPECT_EQ(port.readAll(), QByteArray("\rAB")) << "bytes after the match stay for the data handler";
    EXPECT_EQ(port.written(), QByteArray("?V\r"));
}

TEST_F(FakeLine, SilenceEndsAfterTheTickCount) {
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(waitForReply(port, "V", 36), 0);
    const qint64 ms = t.elapsed();
    EXPECT_GE(ms, 36 * 2 - 1);
    EXPECT_LT(ms, 36 * 2 + 1000);
}

TEST_F(FakeLine, AnswerAfterTheCountIsTooLate) {
    // Well past the count, so a stalled event loop on a loaded machine cannot deliver it in time.
    sendLater(55 * 60, "V70");
    EXPECT_EQ(waitForReply(port, "V70", 18), 0);
}

// The program stalls (a loaded machine) from the send until after the wait's
// deadline: the device answered at once, and its answer, already on the line,
// is taken. An answer that comes only later, or none, is still a time-out.
TEST_F(FakeLine, AnswerOnTheLineAtTheDeadlineIsTaken) {
    struct Case {
        const char* name;
        int answerMs; // -1: no answer; 0: at once
        int expected;
    };
    const Case cases[] = {{"at once", 0, 1}, {"late", 55 * 60, 0}, {"silent", -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSerialPort line;
        ASSERT_TRUE(line.open());
        QObject::connect(&line, &FakeSerialPort::peerReceived, &line, [&line, &c](const QByteArray&) {
            if (c.answerMs == 0)
                line.peerSend("V70\r");
            else if (c.answerMs > 0)
                QTimer::singleShot(int(SerialTiming::scaledMs(c.answerMs)), &line, [&line] { line.peerSend("V70\r"); });
        });
        // The clock reads the send's time once (the deadline), then a time long after it.
        qint64 reads = 0;
        SerialTiming::setClock([&reads] { return reads++ == 0 ? qint64(0) : qint64(1000000); });
        line.write("?V\r");
        EXPECT_EQ(waitForReply(line, "V70", 18), c.expected);
        SerialTiming::setClock({});
        EXPECT_EQ(line.bytesAvailable(), c.expected ? 1 : 0) << "only the match is read";
    }
}

TEST_F(FakeLine, ClosedPortEndsTheWait) {
    QTimer::singleShot(10, &port, [this] { port.close(); });
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(waitForReply(port, "V", 5000), 0);
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(waitForReply(port, "V", 5000), 0) << "a port that is not open gives 0 at once";
}

TEST_F(FakeLine, EventsFlowDuringAWaitAndInnerWaitsNest) {
    // A timer inside the outer wait sends a command of its own and waits for its reply.
    int inner = -1;
    bool timerRan = false;
    QTimer::singleShot(int(SerialTiming::scaledMs(100)), &port, [&] {
        timerRan = true;
        port.peerSend("K55\r");
        inner = waitForReply(port, "K55", 54);
        port.peerSend("J7F\r");
    });
    port.peerSend("xxJ7"); // the outer wait reads this before the inner one starts
    EXPECT_EQ(waitForReply(port, "J7F", 200), 1);
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(inner, 1);
}

// A handler inside the waits (a stop) cancels them: the outer ones end with 0
// at once, never reading what comes after (it stays for whoever waits next),
// while the handler's own later wait goes on and gets its reply.
TEST_F(FakeLine, CancelledWaitsEndAndReadNothingMore) {
    int own = -1, middle = -1;
    QTimer::singleShot(int(SerialTiming::scaledMs(100)), &port, [&] {
        // A wait nested in the outer one, itself cut by the stop below.
        QTimer::singleShot(0, &port, [&] {
            port.cancelWaits();
            port.peerSend("OK\r");
            own = waitForReply(port, "OK", 54);
            port.peerSend("J7F\r"); // the cut outer wait's reply, late
        });
        middle = waitForReply(port, "K55", 5000);
    });
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(waitForReply(port, "J7F", 5000), 0);
    EXPECT_LT(t.elapsed(), 4000);
    EXPECT_EQ(middle, 0);
    EXPECT_EQ(own, 1);
    EXPECT_TRUE(tavtest::spinUntil([&] { return port.bytesAvailable() >= 4; }, 5000));
    EXPECT_EQ(port.readAll(), QByteArray("\rJ7F\r")) << "left for the next reader";
}

TEST_F(FakeLine, InjectedClockDrivesDeadlines) {
    qint64 fake = 0;
    SerialTiming::setClock([&] { return fake; });
    // Each real millisecond the test clock jumps a second: a 200-tick wait (11 s on
    // the test clock) ends after a dozen jumps. Timed by the real clock instead it
    // would last the full 11 s.
    QTimer jump;
    QObject::connect(&jump, &QTimer::timeout, [&] { fake += 1000; });
    jump.start(1);
    SerialTiming::setTickMs(55); // deadlines in test-clock time; polling at least every 55 real ms
    QElapsedTimer t;
    t.start();
    fake = 0;
    EXPECT_EQ(waitForReply(port, "V", 200), 0);
    EXPECT_GE(fake, 200 * 55);
    EXPECT_LT(t.elapsed(), 5000) << "the deadline followed the real clock, not the injected one";
}

TEST_F(FakeLine, DelayAndTickTimerFollowTheTickLength) {
    QElapsedTimer t;
    t.start();
    Delay(1, 100); // 1100 ms on the 55 ms base = 40 ms with 2 ms ticks
    EXPECT_GE(t.elapsed(), 39);
    EXPECT_LT(t.elapsed(), 1000) << "not scaled to the tick length";

    TickTimer tt;
    int fired = 0;
    QObject::connect(&tt, &TickTimer::expired, [&] { ++fired; });
    tt.arm(10);
    EXPECT_TRUE(tt.isArmed());
    tt.disarm();
    Delay(0, 55 * 15);
    EXPECT_EQ(fired, 0) << "a disarmed trigger never fires";
    tt.arm(10);
    EXPECT_TRUE(spinUntil([&] { return fired == 1; }));
    EXPECT_FALSE(tt.isArmed());
}

TEST(FakeSerialPortLines, PeerLinesAndControlLines) {
    FakeSerialPort port;
    port.open();
    QList<unsigned> changed;
    QList<std::pair<bool, bool>> control;
    QObject::connect(&port, &SerialPort::linesChanged, [&](ModemLines, unsigned m) { changed.append(m); });
    QObject::connect(&port, &FakeSerialPort::peerControlChanged, [&](bool d, bool r) { control.append({d, r}); });
    EXPECT_TRUE(port.dsr());
    port.peerSetDsr(false);
    port.peerSetDcd(true); // both set before the loop runs: neither is lost
    ASSERT_TRUE(spinUntil([&] { return changed.count() == 2; }));
    EXPECT_EQ(changed[0], unsigned(LineDsr));
    EXPECT_EQ(changed[1], unsigned(LineDcd));
    EXPECT_FALSE(port.dsr());
    EXPECT_TRUE(port.dcd());

    port.setDtr(true);
    port.setRts(false);
    ASSERT_TRUE(spinUntil([&] { return control.count() == 1; }));
    EXPECT_TRUE(control[0].first);
    EXPECT_FALSE(control[0].second);

    // Bytes reach the driver through the event loop only, and never a closed port.
    port.peerSend("abc");
    EXPECT_EQ(port.bytesAvailable(), 0);
    ASSERT_TRUE(spinUntil([&] { return port.bytesAvailable() == 3; }));
    port.close();
    port.peerSend("def");
    QCoreApplication::processEvents();
    port.open();
    QCoreApplication::processEvents();
    EXPECT_EQ(port.bytesAvailable(), 0);

    port.setOpenError("COM1 in use");
    port.close();
    EXPECT_FALSE(port.open());
    try {
        port.openOrThrow();
        FAIL() << "no error raised";
    } catch (const SerialPortError& e) {
        EXPECT_EQ(e.text(), "COM1 in use");
    }
}

TEST(QtSerialPortPty, MovesBytesAndTreatsMissingLinesAsUnsupported) {
    sim::PtyLink pty;
    ASSERT_TRUE(pty.open()) << pty.errorString().toStdString();
    QtSerialPort port;
    port.setDeviceName(pty.path());
    port.setSettings({2400, 7, Parity::None, 2});
    ASSERT_TRUE(port.open()) << port.errorString().toStdString();
    pty.attachPort(&port);
    EXPECT_FALSE(port.linesSupported()) << "a pseudo-terminal has no modem lines";
    EXPECT_TRUE(port.isOpen()) << "and that does not count as a dead device";
    EXPECT_FALSE(port.setDtr(true));
    EXPECT_TRUE(port.dtr()) << "the requested state is remembered";
    EXPECT_TRUE(pty.dtr());
    EXPECT_TRUE(port.dsr());

    QByteArray got;
    QObject::connect(&pty, &sim::SimLink::received, [&](const QByteArray& b) { got += b; });
    port.write("!Z00\r");
    ASSERT_TRUE(spinUntil([&] { return got == "!Z00\r"; })) << got.toStdString();

    pty.send("V70\r");
    EXPECT_EQ(waitForReply(port, "V68^V70", 54), 2);
    // An answer in the device's buffer when a stalled program reaches its
    // deadline is taken (the clock jumps past the deadline at once).
    pty.send("V68\r");
    {
        // Until the bytes wait in the terminal, with no event run that would read them.
        const int fd = ::open(pty.path().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        QElapsedTimer t;
        t.start();
        int queued = 0;
        // Sleeps in poll() until the terminal has input, never a fixed time.
        pollfd pfd{fd, POLLIN, 0};
        while (::ioctl(fd, FIONREAD, &queued) == 0 && queued < 4 && t.elapsed() < 10000)
            ::poll(&pfd, 1, int(10000 - t.elapsed()));
        ::close(fd);
        ASSERT_EQ(queued, 4);
    }
    {
        qint64 reads = 0;
        SerialTiming::setClock([&reads] { return reads++ == 0 ? qint64(0) : qint64(1000000); });
        EXPECT_EQ(waitForReply(port, "V68^V70", 54), 1);
        SerialTiming::setClock({});
    }

    QList<unsigned> lines;
    QObject::connect(&port, &SerialPort::linesChanged, [&](ModemLines, unsigned m) { lines.append(m); });
    pty.setLines({false, false, true});
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines[0], unsigned(LineDsr));
    EXPECT_FALSE(port.dsr());
    port.close();
}

// The ring line and breaks reach the driver through the simulator's end of
// the line, on the in-process port and on a pseudo-terminal alike.
TEST(SerialRingAndBreak, RingIsALineAndABreakIsASignal) {
    FakeSerialPort fake;
    sim::FakeLink fakeLink(fake);
    sim::PtyLink pty;
    ASSERT_TRUE(pty.open()) << pty.errorString().toStdString();
    QtSerialPort onPty;
    onPty.setDeviceName(pty.path());
    struct Case {
        const char* name;
        SerialPort& port;
        sim::SimLink& link;
    };
    for (const Case& c : {Case{"fake port", fake, fakeLink}, Case{"pseudo-terminal", onPty, pty}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.port.open()) << c.port.errorString().toStdString();
        if (&c.link == &pty)
            pty.attachPort(&onPty);
        QList<unsigned> changed;
        int breaks = 0;
        QObject::connect(&c.port, &SerialPort::linesChanged, [&](ModemLines, unsigned m) { changed.append(m); });
        QObject::connect(&c.port, &SerialPort::breakReceived, [&] { ++breaks; });
        EXPECT_FALSE(c.port.ri());
        ModemLines l = c.link.lines();
        l.ri = true;
        c.link.setLines(l);
        ASSERT_TRUE(spinUntil([&] { return c.port.ri(); }));
        EXPECT_EQ(changed, QList<unsigned>{LineRi});
        EXPECT_TRUE(c.port.dsr()) << "the other lines stay as they were";
        c.link.sendBreak();
        ASSERT_TRUE(spinUntil([&] { return breaks == 1; }));
        EXPECT_TRUE(c.port.ri()) << "a break is no line";
        c.port.close();
        c.link.sendBreak();
        QCoreApplication::processEvents();
        EXPECT_EQ(breaks, 1) << "a closed port hears no break";
        QObject::disconnect(&c.port, nullptr, nullptr, nullptr);
    }
    // A device that reports its own lines ignores emulated breaks.
    FakeSerialPort real;
    real.open();
    int breaks = 0;
    QObject::connect(&real, &SerialPort::breakReceived, [&] { ++breaks; });
    real.emulateBreak();
    EXPECT_EQ(breaks, 0);
}

TEST(QtSerialPortPty, MissingDeviceFailsWithItsName) {
    QtSerialPort port;
    port.setDeviceName("/dev/tav-no-such-port");
    EXPECT_FALSE(port.open());
    EXPECT_TRUE(port.errorString().contains("/dev/tav-no-such-port"));
    EXPECT_THROW(port.openOrThrow(), SerialPortError);
}

// The program on the other end of a pseudo-terminal ends (a killed simulator):
// the line reads as hung up, and the port closes with the device's name in
// its error, as for an unplugged adapter.
TEST(QtSerialPortPty, HungUpLineClosesThePortWithItsReason) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QString path = QString::fromLocal8Bit(::ptsname(master));
    QtSerialPort port;
    port.setDeviceName(path);
    ASSERT_TRUE(port.open()) << port.errorString().toStdString();
    int closed = 0;
    QObject::connect(&port, &SerialPort::closed, [&] { ++closed; });
    ASSERT_EQ(::write(master, "0FA0,", 5), 5);
    ASSERT_TRUE(spinUntil([&] { return port.bytesAvailable() == 5; }));
    ::close(master);
    ASSERT_TRUE(spinUntil([&] { return closed > 0; }, 5000));
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(port.errorString().startsWith(path + ": ")) << port.errorString().toStdString();
}

// A read wake-up that finds the line empty (its bytes were already taken at a
// deadline) fails with "Resource temporarily unavailable": that is no lost
// device. The port stays open and the next answer is read.
TEST(QtSerialPortPty, ReadWakeUpOnAnEmptyLineKeepsThePort) {
    sim::PtyLink pty;
    ASSERT_TRUE(pty.open()) << pty.errorString().toStdString();
    QtSerialPort port;
    port.setDeviceName(pty.path());
    ASSERT_TRUE(port.open()) << port.errorString().toStdString();
    pty.attachPort(&port);
    int closed = 0;
    QObject::connect(&port, &SerialPort::closed, [&] { ++closed; });
    auto* device = port.findChild<QSerialPort*>();
    ASSERT_TRUE(device);
    QSocketNotifier* reader = nullptr;
    for (QSocketNotifier* n : device->findChildren<QSocketNotifier*>())
        if (n->type() == QSocketNotifier::Read)
            reader = n;
    ASSERT_TRUE(reader);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // An empty terminal reads as 0 bytes, and the port reports whatever
        // error the thread's last call left: a would-block from an earlier call.
        errno = EAGAIN;
        QEvent wake(QEvent::SockAct);
        QCoreApplication::sendEvent(reader, &wake);
        EXPECT_TRUE(port.isOpen()) << port.errorString().toStdString();
        pty.send("V70\r");
        // Read as it comes (no wait's deadline takes it in).
        EXPECT_TRUE(spinUntil([&] { return port.bytesAvailable() == 4; }, 60000)) << "the next answer is read";
        EXPECT_EQ(port.readAll(), "V70\r");
    }
    EXPECT_EQ(closed, 0);
    port.close();
}

TEST(PtyLinkSend, LineNobodyReadsDropsInsteadOfBlocking) {
    // A simulator streams on after the program closed its port: once the
    // pseudo-terminal's buffer is full the rest is lost, and the simulator goes on.
    sim::PtyLink pty;
    ASSERT_TRUE(pty.open()) << pty.errorString().toStdString();
    const QByteArray frames = QByteArray("0FA0,").repeated(40000); // far more than a terminal buffers
    QElapsedTimer t;
    t.start();
    pty.send(frames);
    pty.send("0FA0,");
    EXPECT_LT(t.elapsed(), 5000);
}

TEST(PtyLinkEnd, AnEndedSimulatorsNameReachesNoOtherTerminal) {
    // Tests run side by side: the name of a simulator that has ended must not
    // lead a program switched on again to the next terminal made.
    auto first = std::make_unique<sim::PtyLink>();
    ASSERT_TRUE(first->open()) << first->errorString().toStdString();
    const QString name = first->path();
    QtSerialPort port;
    port.setDeviceName(name);
    ASSERT_TRUE(port.open()) << port.errorString().toStdString();
    int closed = 0;
    QObject::connect(&port, &SerialPort::closed, [&] { ++closed; });

    first.reset();
    // The program still sees the line hang up.
    EXPECT_TRUE(spinUntil([&] { return closed == 1; }, 5000));
    EXPECT_FALSE(port.isOpen());
    std::vector<std::unique_ptr<sim::PtyLink>> next;
    for (int i = 0; i < 4; ++i) {
        next.push_back(std::make_unique<sim::PtyLink>());
        ASSERT_TRUE(next.back()->open()) << next.back()->errorString().toStdString();
        EXPECT_NE(next.back()->path().toStdString(), name.toStdString());
    }
    EXPECT_FALSE(port.open());
    EXPECT_TRUE(port.errorString().contains("No such file")) << port.errorString().toStdString();
}
