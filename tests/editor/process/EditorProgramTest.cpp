// The built editor program, started as separate processes.
#include "common/TempDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Generous: sanitized builds start slowly on a loaded machine.
constexpr int kStartMs = 120000;

QString binary(const QString& name) {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../") + name);
}

class EditorProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFileInfo(binary("editor")).isExecutable())
            FAIL() << "build the editor target first: " << binary("editor").toStdString();
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "tav.editor.info=true;tav.frame.info=true");
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        // A lock folder of their own, so parallel tests and running copies do not meet.
        QDir().mkpath(tmp.file("run"));
        QFile::setPermissions(tmp.file("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", tmp.file("run"));
    }
    void TearDown() override {
        for (QProcess* p : {&first, &second, &acquisition})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
    }
    void start(QProcess& p, const QString& program) {
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(tmp.path());
        p.start(binary(program), {});
        ASSERT_TRUE(p.waitForStarted(kStartMs)) << p.errorString().toStdString();
    }
    bool waitFor(QProcess& p, QByteArray& log, const QByteArray& text) {
        QDeadlineTimer deadline(kStartMs);
        while (!log.contains(text)) {
            if (deadline.hasExpired() || p.state() == QProcess::NotRunning)
                return log.contains(text);
            p.waitForReadyRead(200);
            log += p.readAllStandardError();
        }
        return true;
    }

    TempDir tmp;
    QProcessEnvironment env;
    QProcess first, second, acquisition;
};

TEST_F(EditorProgram, StartsOnceAndBesideTheAcquisitionProgram) {
    start(first, "editor");
    QByteArray log;
    ASSERT_TRUE(waitFor(first, log, "editor started in")) << log.toStdString();
    // Its libraries are rebuilt in the data folder it was started in.
    EXPECT_TRUE(QFileInfo::exists(tmp.file("Checks/Check.lib")));
    EXPECT_TRUE(QFileInfo::exists(tmp.file("Methods/Method.lib")));

    // A second start hands over to the first and ends without a window.
    start(second, "editor");
    ASSERT_TRUE(second.waitForFinished(kStartMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const QByteArray secondLog = second.readAllStandardError();
    EXPECT_FALSE(secondLog.contains("editor started in")) << secondLog.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    // The acquisition program starts on the same folder while the editor runs.
    if (!QFileInfo(binary("Tavorine")).isExecutable())
        GTEST_SKIP() << "Tavorine not built";
    start(acquisition, "Tavorine");
    QByteArray tavLog;
    ASSERT_TRUE(waitFor(acquisition, tavLog, "main window shown: Tavorine")) << tavLog.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

} // namespace
