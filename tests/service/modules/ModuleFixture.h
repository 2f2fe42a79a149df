#pragma once
#include "common/Spin.h"
#include "platform/ScriptedDialogs.h"
#include "platform/serial/FakeSerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "sim/common/SimLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace modtest {

using namespace tav;

template <class F>
bool spinUntil(F cond, int maxMs = 8000) {
    return tavtest::spinUntil(cond, maxMs);
}

inline void spinFor(int ms) {
    tavtest::spinFor(ms);
}

inline void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Saves a grab of w under the build folder for looking at.
inline QString saveShot(QWidget* w, const QString& name) {
    const QString dir = QDir::current().absoluteFilePath(QStringLiteral("module-shots"));
    QDir().mkpath(dir);
    const QString path = dir + u'/' + name + QStringLiteral(".png");
    w->grab().save(path);
    return path;
}

// A fake line with the device end; time runs on 2 ms ticks.
class ModuleLine : public ::testing::Test {
protected:
    ModuleLine() : timing_(2.0) {}
    ScopedTiming timing_;
    ScriptedDialogs dialogs;
    QTemporaryDir folder;
};

} // namespace modtest
