/*
 * Records uncaught errors in a text log beside the program and shows them to the user. The
 * constructor settles the paths and whether the map file exists; install() then hooks the handler
 * into GuardedApplication, which passes caught errors to handle(). There the error goes first to
 * appendToLog(), which formats it with entryText(), and then to the error box. A logging failure
 * comes back as text, so it can be shown after the original error.
 */
#include "frame/ErrorLog.h"

#include "platform/DateTime.h"
#include "platform/OwnFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace tav {

namespace {
// The installed handler; the guard's hook reaches it through here so that a
// destroyed handler is never called.
AppExceptionHandler* g_installed = nullptr;
} // namespace

AppExceptionHandler::AppExceptionHandler(const QString& programFile) {
    const QFileInfo program(programFile);
    QString base = program.fileName();
    // Only the last extension goes: "tool.v2.exe" gives "tool.v2.map". A name whose only dot is
    // its first character stays whole.
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        base.truncate(dot);
    mapFile_ = program.absolutePath() + QLatin1Char('/') + base + QStringLiteral(".map");
    logFile_ = program.absolutePath() + QStringLiteral("/Error_log.txt");
    mapFilePresent_ = QFileInfo(mapFile_).isFile();
}

AppExceptionHandler::AppExceptionHandler() : AppExceptionHandler(QCoreApplication::applicationFilePath()) {}

AppExceptionHandler::~AppExceptionHandler() {
    // A handler installed later must stay in place when an earlier one is destroyed.
    if (g_installed == this)
        g_installed = nullptr;
}

void AppExceptionHandler::install() {
    g_installed = this;
    // The hook captures nothing and reads g_installed at each call, so it can outlive the handler.
    GuardedApplication::setHandler([](const CaughtError& e) {
        if (g_installed)
            g_installed->handle(e);
        else
            GuardedApplication::showError(e);
    });
}

QString AppExceptionHandler::entryText(const CaughtError& error, const QDateTime& when) {
    QString text = DateTimeToStr(FromQDateTime(when)) + QStringLiteral(": ") + error.className +
                   QStringLiteral(" (") + error.message + QStringLiteral(")\n");
    for (const QString& line : error.frames)
        text += line + QLatin1Char('\n');
    text += QLatin1Char('\n');
    return text;
}

QString AppExceptionHandler::appendToLog(const CaughtError& error) {
    // A log that cannot be written (read-only folder, another account's link in its
    // place) must not hide the error itself.
    OwnFile log(logFile_);
    try {
        if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
            return QStringLiteral("Cannot write the error log \"%1\". %2").arg(logFile_, log.errorString());
    } catch (const ForeignLinkError& e) {
        return e.text();
    }
    const QDateTime when = clock_ ? clock_() : QDateTime::currentDateTime();
    const QByteArray bytes = entryText(error, when).toUtf8();
    if (log.write(bytes) != bytes.size())
        return QStringLiteral("Cannot write the error log \"%1\". %2").arg(logFile_, log.errorString());
    return {};
}

void AppExceptionHandler::handle(const CaughtError& error) {
    const QString problem = mapFilePresent_ ? appendToLog(error) : QString();
    if (!error.invalidOp)
        GuardedApplication::showError(error);
    // Said once, not with every error that follows.
    if (!problem.isEmpty() && problem != logProblem_) {
        // Only the last text is kept, so a different problem is shown, and so is an earlier one
        // that returns after it.
        logProblem_ = problem;
        CaughtError e;
        e.className = QStringLiteral("EInOutError");
        e.message = problem;
        GuardedApplication::showError(e);
    }
}

} // namespace tav
