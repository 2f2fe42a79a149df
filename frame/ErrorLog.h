#pragma once
#include "platform/GuardedApplication.h"

#include <QDateTime>
#include <QString>
#include <functional>

// The acquisition program's exception handler: every uncaught error is shown
// (floating-point invalid operations are only logged), and when the program's
// ".map" file lies beside the program file, each error is appended with its
// stack lines to "Error_log.txt" in the program file's folder.
namespace tav {

class AppExceptionHandler {
public:
    // programFile: the program file; the ".map" file is looked for beside it now.
    explicit AppExceptionHandler(const QString& programFile);
    // For the running program.
    AppExceptionHandler();
    // A handler that goes away while installed leaves the plain error box in its place.
    ~AppExceptionHandler();
    AppExceptionHandler(const AppExceptionHandler&) = delete;
    AppExceptionHandler& operator=(const AppExceptionHandler&) = delete;

    // MapFilePresent: the ".map" file existed when the handler was made.
    bool mapFilePresent() const { return mapFilePresent_; }
    QString mapFilePath() const { return mapFile_; }
    QString logFilePath() const { return logFile_; }

    // Makes this handler the application's (the guard at the event-loop boundary calls it).
    void install();

    // Logs (with the map file) and shows (unless an invalid operation) one error.
    // A log that cannot be written (another account's link in its place, a
    // read-only folder) is never written through; its reason is shown once.
    void handle(const CaughtError& error);

    // One log entry: "<date time>: <class> (<message>)", the stack lines, an empty line.
    static QString entryText(const CaughtError& error, const QDateTime& when);

    // The clock of the entries; the system clock unless a test sets one.
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

private:
    // Empty when the entry was written, else why not.
    QString appendToLog(const CaughtError& error);

    QString mapFile_;
    QString logFile_;
    bool mapFilePresent_ = false;
    QString logProblem_; // the last one shown
    std::function<QDateTime()> clock_;
};

} // namespace tav
