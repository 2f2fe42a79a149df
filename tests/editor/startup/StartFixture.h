#pragma once
// Both programs' start-up work on a data folder's files, run as each program's
// start runs it (before any window), with the answers and boxes recorded.
#include "analysis/results/OpenFileRegistry.h"
#include "editor/EditorWindow.h"
#include "frame/DataFolderLock.h"
#include "frame/setup/StartUp.h"
#include "platform/Globals.h"
#include "platform/ScriptedDialogs.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tav::test {

// Makes path (and its folder) with bytes, last written agoMs ago.
inline void PutFile(const QString& path, const QByteArray& bytes, qint64 agoMs = 0) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    if (agoMs > 0) {
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addMSecs(-agoMs), QFileDevice::FileModificationTime));
    }
}

// What a name holds now: its kind, size, bytes' checksum or link target, and owner.
inline QByteArray StateOf(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0)
        return "missing";
    QByteArray out = QByteArray::number(st.st_mode, 8) + ' ' + QByteArray::number(qulonglong(st.st_uid)) + ' ';
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(p.constData(), target, sizeof target);
        return out + "-> " + QByteArray(target, int(std::max<ssize_t>(n, 0)));
    }
    if (!S_ISREG(st.st_mode))
        return out;
    out += QByteArray::number(qint64(st.st_size)) + ' ';
    if (st.st_size > (qint64(64) << 20))
        return out + "large";
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out + "unreadable";
    return out + QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex();
}

struct StartRun {
    QStringList texts;   // every box either start showed, in order
    QStringList asked;   // the questions among them
    qint64 tavorineMs = 0, editorMs = 0;
};

enum class Starting { Tavorine = 1, Editor = 2, Both = 3 };

// The acquisition program's start-up file work, then the editor's, on data.
// Questions get answers in turn (No when none is left).
inline StartRun RunStarts(const QString& data, Starting which = Starting::Both, const QList<MsgResult>& answers = {}) {
    StartRun run;
    const QString saved = AppDir();
    ScriptedDialogs dialogs;
    for (MsgResult a : answers)
        dialogs.answers.enqueue(a);
    QElapsedTimer t;
    t.start();
    if (int(which) & int(Starting::Tavorine))
        TidyDataFolder(data, dialogs);
    run.tavorineMs = t.restart();
    AppDir() = data;
    if (int(which) & int(Starting::Editor)) {
        std::unique_ptr<DataFolderLock> lock;
        TidyEditorDataFolder(data, OpenFileRegistry(QDir(data).filePath(QStringLiteral("Recentfiles.ini"))), dialogs,
                             lock);
    }
    run.editorMs = t.elapsed();
    AppDir() = saved;
    for (const ScriptedDialogs::Shown& s : dialogs.shown) {
        run.texts << s.text;
        if (s.buttons.contains(MsgResult::Yes))
            run.asked << s.text;
    }
    return run;
}

} // namespace tav::test
