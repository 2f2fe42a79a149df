#pragma once
#include "frame/InstrumentSlot.h"
#include "frame/MainWindow.h"

#include "common/TempDir.h"
#include "platform/DateTime.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"

#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>
#include <memory>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace tav::test {

// A scratch data folder, English texts, '.' as separator, scripted boxes, and the
// main window made on that folder.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        TextTable::instance().setActiveLanguage(TextTable::English);
        QCoreApplication::setApplicationName(QStringLiteral("Tavorine"));
        savedAppDir_ = AppDir();
        savedSep_ = DecimalSeparator();
        savedFormat_ = DateFormat();
        DecimalSeparator() = u'.';
        DateFormat() = EnglishDateFormat();
        QDir(tmp.path()).mkpath("Results");
    }
    void TearDown() override {
        window.reset();
        AppDir() = savedAppDir_;
        DecimalSeparator() = savedSep_;
        DateFormat() = savedFormat_;
        CurrentUserName().clear();
    }

    TfrmTavorine& make(const LoginState& login = LoginState()) {
        window = std::make_unique<TfrmTavorine>(tmp.path(), nullptr, login);
        return *window;
    }
    TfrmTavorine& show(const LoginState& login = LoginState()) {
        make(login).show();
        QApplication::processEvents();
        return *window;
    }
    // Shown with the device search stopped before any event runs: on a loaded machine
    // the test can take longer than the search's start delay, and the search would then
    // ask its own questions in the middle of it. The first show starts the search's
    // timer, so it is stopped after show() and before the event loop runs.
    TfrmTavorine& showWithoutSearch(const LoginState& login = LoginState()) {
        make(login);
        window->show();
        window->TimerStartup->stop();
        QApplication::processEvents();
        return *window;
    }

    // Where the pictures of a test go: beside the test program, never a fixed /tmp name.
    static QString shotDir() {
        const QString d = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(d);
        return d;
    }

    TempDir tmp;
    ScriptedDialogs dialogs;
    std::unique_ptr<TfrmTavorine> window;

private:
    QString savedAppDir_;
    QChar savedSep_;
    DateFormatSettings savedFormat_;
};

} // namespace tav::test
