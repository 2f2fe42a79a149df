/*
 * Checks how exceptions caught by GuardedApplication become dialog boxes and entries in a log file
 * beside the program. A test makes a program file in a scratch folder, installs an
 * AppExceptionHandler built on its path, then throws from a guarded lambda or a button's slot.
 * ScriptedDialogs records the boxes, and the log is read back from disk. A map file next to the
 * program decides whether anything is logged. The installed handler and the date format are
 * process-wide, so the fixture puts both back after a test.
 */
#include "frame/ErrorLog.h"

#include "common/TempDir.h"
#include "platform/DateTime.h"
#include "platform/ScriptedDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Qt's widget code is built without unwinding support, so an exception thrown
// through it strands a few of Qt's own event objects; they are not ours to free.
struct QtUnwindLeaksIgnored {
    // Allocations made between the two calls are left out of the leak report, so the object should
    // live around the throwing code and no longer.
    QtUnwindLeaksIgnored() { __lsan_disable(); }
    ~QtUnwindLeaksIgnored() { __lsan_enable(); }
};
#else
struct QtUnwindLeaksIgnored {};
#endif

using namespace tav;

// GoogleTest finds PrintTo through the namespace of the argument's type, so the overload has to
// sit where QString is declared.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

class ErrorLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // DateFormat() hands out a reference to shared settings; the English format fixes the day
        // and month order that the expected headings rely on.
        savedFormat_ = DateFormat();
        DateFormat() = EnglishDateFormat();
    }
    void TearDown() override {
        GuardedApplication::setHandler(nullptr);
        DateFormat() = savedFormat_;
    }
    // A program file in a scratch folder, with or without its map file.
    QString program(bool withMap) {
        // Calling this twice in a test rewrites the program and map files but leaves an existing
        // log alone.
        dir_.write("Tavorine", "program");
        if (withMap)
            dir_.write("Tavorine.map", "map");
        return dir_.file("Tavorine");
    }
    QString log() const { return QString::fromUtf8(dir_.read("Error_log.txt")); }

    TempDir dir_;
    ScriptedDialogs dialogs_;

private:
    DateFormatSettings savedFormat_;
};

// The point lies inside the 40 by 20 buttons, and the button emits clicked on the release. Both
// events go through guardedNotify and not sendEvent, since that is the layer that must catch what
// the slot throws.
void click(QPushButton& button) {
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, button.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, button.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    GuardedApplication::guardedNotify(qApp, &button, &press);
    GuardedApplication::guardedNotify(qApp, &button, &release);
}

} // namespace

TEST_F(ErrorLogTest, WithoutMapFileErrorsAreShownAndNothingIsLogged) {
    AppExceptionHandler handler(program(false));
    EXPECT_FALSE(handler.mapFilePresent());
    handler.install();
    EXPECT_FALSE(GuardedApplication::guarded([] { throw std::runtime_error("Cannot open file: x.mef"); }));
    // An invalid floating point operation gets no box, so the three guarded calls leave just the
    // one from the runtime_error.
    EXPECT_FALSE(GuardedApplication::guarded([] { throw EInvalidOp(); }));
    EXPECT_TRUE(GuardedApplication::guarded([] {}));
    ASSERT_EQ(dialogs_.shown.size(), 1);
    EXPECT_EQ(dialogs_.shown[0].text, "Cannot open file: x.mef");
    EXPECT_EQ(dialogs_.shown[0].type, MsgType::Error);
    EXPECT_FALSE(QFile::exists(dir_.file("Error_log.txt")));
}

TEST_F(ErrorLogTest, WithMapFileEachErrorIsAppendedAsOneEntry) {
    AppExceptionHandler handler(program(true));
    ASSERT_TRUE(handler.mapFilePresent());
    EXPECT_EQ(handler.logFilePath(), dir_.file("Error_log.txt"));
    handler.setClock([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
    handler.install();

    GuardedApplication::guarded([] { throw EInvalidOp(); });
    GuardedApplication::guarded([] { throw std::runtime_error("Error Saving file"); });

    // The invalid operation is only logged.
    ASSERT_EQ(dialogs_.shown.size(), 1);
    EXPECT_EQ(dialogs_.shown[0].text, "Error Saving file");

    const QString text = log();
    // An entry closes with an empty line, so splitting at two line feeds gives one piece per
    // entry; the empty piece after the last one is skipped.
    const QStringList entries = text.split("\n\n", Qt::SkipEmptyParts);
    ASSERT_EQ(entries.size(), 2) << text.toStdString();
    EXPECT_TRUE(text.endsWith("\n\n"));
    // The day comes first: QDate(2024, 3, 5) is written as 05/03/2024.
    EXPECT_TRUE(entries[0].startsWith("05/03/2024 14:07:09: EInvalidOp (Invalid floating point operation)\n"))
        << entries[0].toStdString();
    EXPECT_TRUE(entries[1].startsWith("05/03/2024 14:07:09: std::runtime_error (Error Saving file)\n"))
        << entries[1].toStdString();
    // Stack lines follow the heading: module offset, function, offset in the function.
    const QStringList lines = entries[1].split('\n', Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 1);
    EXPECT_TRUE(QRegularExpression(R"(^\(0x[0-9a-f]{8,}\) .+ \+ 0x[0-9a-f]+$)").match(lines[1]).hasMatch())
        << lines[1].toStdString();

    // Appended, never overwritten.
    AppExceptionHandler later(program(true));
    // The second handler takes over from the first on the same log. Two old entries plus one new
    // make 3; if both handlers still wrote, there would be 4.
    later.install();
    GuardedApplication::guarded([] { throw std::runtime_error("third"); });
    EXPECT_EQ(log().split("\n\n", Qt::SkipEmptyParts).size(), 3);
}

TEST_F(ErrorLogTest, EntryFormat) {
    CaughtError e;
    e.className = "EVerInfoError";
    e.message = "No language info.";
    e.frames = {"(0x00001234) tav::f() + 0x1c", "(0x00005678) main + 0x20"};
    // No handler object or file is needed here. Frames go in as given, one per line, and the empty
    // line at the end separates the entry from the next.
    EXPECT_EQ(AppExceptionHandler::entryText(e, QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58))),
              "31/12/2023 23:59:58: EVerInfoError (No language info.)\n"
              "(0x00001234) tav::f() + 0x1c\n(0x00005678) main + 0x20\n\n");
}

TEST_F(ErrorLogTest, ErrorInsideASlotIsShownOnceAndLogged) {
    AppExceptionHandler handler(program(true));
    handler.install();
    QPushButton inner, outer;
    inner.resize(40, 20);
    outer.resize(40, 20);
    bool afterInner = false;
    QtUnwindLeaksIgnored ignoreQtUnwindLeaks;
    QObject::connect(&inner, &QPushButton::clicked, [] { throw std::runtime_error("Invalid calibration data"); });
    // The outer slot delivers an event (as a nested event loop would) whose slot throws.
    QObject::connect(&outer, &QPushButton::clicked, [&] {
        // The exception has to stop at the inner guardedNotify. If it travelled on to the outer
        // one, afterInner would stay false.
        click(inner);
        afterInner = true;
    });
    click(outer);

    EXPECT_TRUE(afterInner); // the outer handler went on
    ASSERT_EQ(dialogs_.shown.size(), 1);
    EXPECT_EQ(dialogs_.shown[0].text, "Invalid calibration data");
    EXPECT_EQ(log().count("(Invalid calibration data)"), 1);

    // The button still works afterwards.
    click(outer);
    EXPECT_EQ(dialogs_.shown.size(), 2);
}

TEST_F(ErrorLogTest, UnwritableLogStillShowsTheError) {
    const QString prog = program(true);
    AppExceptionHandler handler(prog);
    handler.install();
    // A folder cannot be opened as a file for writing, whatever the user's rights, so appending is
    // bound to fail.
    QDir().mkpath(dir_.file("Error_log.txt")); // a folder where the log should be
    GuardedApplication::guarded([] { throw std::runtime_error("shown anyway"); });
    ASSERT_EQ(dialogs_.shown.size(), 2);
    EXPECT_EQ(dialogs_.shown[0].text, "shown anyway");
    // Then why the log lacks it, once: the next error comes alone.
    EXPECT_TRUE(dialogs_.shown[1].text.startsWith("Cannot write the error log \"" + dir_.file("Error_log.txt") + "\"."))
        << dialogs_.shown[1].text.toStdString();
    GuardedApplication::guarded([] { throw std::runtime_error("second"); });
    ASSERT_EQ(dialogs_.shown.size(), 3);
    EXPECT_EQ(dialogs_.shown[2].text, "second");
}

TEST_F(ErrorLogTest, ClassNamesOfOtherExceptions) {
    AppExceptionHandler handler(program(true));
    handler.install();
    // An int carries no message, so the box falls back to a fixed text while the log still names
    // the thrown type.
    GuardedApplication::guarded([] { throw 42; });
    GuardedApplication::guarded([] { throw std::logic_error("bad"); });
    ASSERT_EQ(dialogs_.shown.size(), 2);
    EXPECT_EQ(dialogs_.shown[0].text, "Unknown error");
    EXPECT_TRUE(log().contains(": int (Unknown error)\n"));
    EXPECT_TRUE(log().contains(": std::logic_error (bad)\n"));
}

TEST_F(ErrorLogTest, HandlerThatWentAwayLeavesThePlainErrorBox) {
    auto handler = std::make_unique<AppExceptionHandler>(program(true));
    handler->install();
    // Destroying the handler has to unregister it. The error below then gets a box but no log
    // entry, even though a map file is present.
    handler.reset();
    // Under the sanitizers a call into the freed handler would stop the test here.
    GuardedApplication::guarded([] { throw std::runtime_error("after the window"); });
    ASSERT_EQ(dialogs_.shown.size(), 1);
    EXPECT_EQ(dialogs_.shown[0].text, "after the window");
    EXPECT_FALSE(QFile::exists(dir_.file("Error_log.txt")));
}
