/*
 * Catches exceptions where Qt delivers an event, turns them into a CaughtError and passes that to
 * one process-wide handler. guardedNotify() and guarded() follow the same path: describe the
 * exception while it is still active, add stack lines, call handle() and return false. handle()
 * picks the installed handler or, when none is set, the error box.
 */
#include "platform/GuardedApplication.h"

#include "platform/Dialogs.h"
#include "platform/QtDialogs.h"

#include <QCoreApplication>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace tav {

namespace {

// Built on first use, so the slot exists whenever setHandler() is called. An empty function stands
// for the default error box.
GuardedApplication::Handler& handlerSlot() {
    static GuardedApplication::Handler handler;
    return handler;
}

// A null name gives an empty text, and a name that does not demangle comes back as it is. Only the
// leading namespace goes: "tav::EInvalidOp" becomes "EInvalidOp".
QString demangle(const char* name) {
    if (!name)
        return {};
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    QString text = QString::fromLatin1(status == 0 && out ? out.get() : name);
    if (text.startsWith(QLatin1String("tav::")))
        text.remove(0, 5);
    return text;
}

} // namespace

EInvalidOp::EInvalidOp(const QString& message) : std::runtime_error(message.toStdString()) {}

QStringList captureStackLines(int skip) {
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    QStringList lines;
    // Frame 0 is this function, so skip = 0 starts at the caller and skip = 1 leaves the caller
    // out too.
    for (int i = skip + 1; i < n; ++i) {
        const auto address = reinterpret_cast<quintptr>(frames[i]);
        Dl_info info{};
        QString function = QStringLiteral("?");
        // The raw address stands in until dladdr names the module's base.
        quintptr moduleOffset = address;
        quintptr functionOffset = 0;
        if (::dladdr(frames[i], &info) != 0) {
            if (info.dli_fbase)
                moduleOffset = address - reinterpret_cast<quintptr>(info.dli_fbase);
            if (info.dli_sname) {
                function = demangle(info.dli_sname);
                functionOffset = address - reinterpret_cast<quintptr>(info.dli_saddr);
            }
        }
        lines << QStringLiteral("(0x%1) %2 + 0x%3")
                     .arg(moduleOffset, 8, 16, QLatin1Char('0'))
                     .arg(function)
                     .arg(functionOffset, 0, 16);
    }
    return lines;
}

CaughtError describeCurrentException() {
    CaughtError error;
    try {
        // Rethrowing sorts the exception by type; outside a catch block this would end the
        // program. EInvalidOp must be caught before std::exception, its base, or invalidOp would
        // stay false.
        throw;
    } catch (const EInvalidOp& e) {
        error.className = demangle(typeid(e).name());
        error.message = QString::fromStdString(e.what());
        error.invalidOp = true;
    } catch (const std::exception& e) {
        error.className = demangle(typeid(e).name());
        error.message = QString::fromStdString(e.what());
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        error.className = type ? demangle(type->name()) : QStringLiteral("unknown exception");
        error.message = QStringLiteral("Unknown error");
    }
    return error;
}

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) { QtDialogs::install(); }

bool GuardedApplication::notify(QObject* receiver, QEvent* event) { return guardedNotify(this, receiver, event); }

bool GuardedApplication::guardedNotify(QApplication* app, QObject* receiver, QEvent* event) {
    try {
        // The qualified call bypasses the virtual notify(), which would lead straight back here.
        return app->QApplication::notify(receiver, event);
    } catch (...) {
        CaughtError error = describeCurrentException();
        // The throw site is gone by now; the lines show the path the event took.
        error.frames = captureStackLines(1);
        handle(error);
        return false;
    }
}

bool GuardedApplication::guarded(const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (...) {
        CaughtError error = describeCurrentException();
        error.frames = captureStackLines(1);
        handle(error);
        return false;
    }
}

void GuardedApplication::setHandler(Handler handler) { handlerSlot() = std::move(handler); }

void GuardedApplication::handle(const CaughtError& error) {
    // A handler that throws itself must not take the event loop down.
    try {
        // Tested on each call, so a handler set later takes effect with the next exception.
        if (handlerSlot())
            handlerSlot()(error);
        else
            showError(error);
    } catch (...) {
    }
}

void GuardedApplication::showError(const CaughtError& error) {
    QString caption = QCoreApplication::applicationName();
    Dialogs::current().messageBox(error.message, caption, MsgType::Error, {MsgResult::Ok});
}

} // namespace tav
