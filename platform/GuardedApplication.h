#pragma once
#include <QApplication>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <stdexcept>

// The one guard at event-loop boundaries: an exception that leaves an event
// handler or slot is caught where the event was delivered, handed to the
// program's exception handler (shown and logged), and the loop goes on.
namespace tav {

// A floating-point invalid operation; the application handler logs it without a box.
class EInvalidOp : public std::runtime_error {
public:
    explicit EInvalidOp(const QString& message = QStringLiteral("Invalid floating point operation"));
};

// What the handler gets of a caught exception.
struct CaughtError {
    QString className;   // "EInvalidOp", "std::runtime_error", "unknown exception"
    QString message;
    bool invalidOp = false;
    QStringList frames;  // stack lines, innermost first; empty when not captured
};

// Turns the current exception (inside a catch block) into a CaughtError.
CaughtError describeCurrentException();

// Stack lines of the calling thread, from the C library's backtrace; each
// "(0x<offset in module>) <function> + 0x<offset in function>".
QStringList captureStackLines(int skip = 0);

class GuardedApplication : public QApplication {
public:
    using Handler = std::function<void(const CaughtError&)>;

    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Delivers an event through QApplication::notify under the guard; usable with
    // any QApplication (tests run under a plain one).
    static bool guardedNotify(QApplication* app, QObject* receiver, QEvent* event);
    // Runs fn under the guard; true when it finished without an exception.
    static bool guarded(const std::function<void()>& fn);

    // The handler in use; the default shows the message in an error box.
    static void setHandler(Handler handler);
    static void handle(const CaughtError& error);
    static void showError(const CaughtError& error);
};

} // namespace tav
