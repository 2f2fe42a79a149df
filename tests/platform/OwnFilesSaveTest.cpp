#include "platform/OwnFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace tav;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
}

// The entries of a folder by their bytes, as the system holds them.
QList<QByteArray> entries(const QString& folder) {
    QList<QByteArray> out;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        out << QFile::encodeName(name);
    return out;
}

TEST(OwnSaveTemporary, NameForm) {
    const struct {
        const char* name;
        bool is;
    } cases[] = {
        {".~aB3xY9.Tavorine.ini", true},
        {".~000000.x", true},
        {".~aB3xY9.", true},
        {".~aB3xY.Tavorine.ini", false},  // five
        {".~aB3xY9x.ini", false},         // seven
        {".~aB-xY9.Tavorine.ini", false}, // not a letter or digit
        {".~aB3xY9_Tavorine.ini", false},
        {"~aB3xY9.Tavorine.ini", false},
        {"Tavorine.ini.aB3xY9", false}, // the old form is not this one's
        {"Backup/.~aB3xY9.run.bak", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOwnSaveTemporaryName(QString::fromUtf8(c.name)), c.is) << c.name;
    EXPECT_FALSE(IsOwnSaveTemporaryName(QStringLiteral(".~aB3x\u00e99.x"))); // a letter, but not ASCII
}

// A save's temporary: the agreed form, never over 255 bytes (a name of any allowed
// length saves), cut on a character; locked for as long as the save runs.
TEST(OwnSaveTemporary, LongNamesSaveAndTheTemporaryIsLockedWhileTheSaveRuns) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const struct {
        const char* what;
        QString name;
    } cases[] = {
        {"short", QStringLiteral("Tavorine.ini")},
        {"246 bytes, the temporary just fits", QString(242, u'n') + QStringLiteral(".mef")},
        {"249 bytes", QString(245, u'n') + QStringLiteral(".mef")},
        {"255 bytes", QString(251, u'n') + QStringLiteral(".mef")},
        {"255 bytes of two-byte letters", QString(127, u'\u00e9') + QStringLiteral("n")},
        {"254 bytes of three-byte letters", QString(84, u'\u20ac') + QStringLiteral("nn")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = QFile::encodeName(c.name);
        ASSERT_LE(bytes.size(), 255);
        const QString file = tmp.filePath(c.name);
        OwnSaveFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << f.errorString().toStdString();
        ASSERT_EQ(f.write("new"), 3);
        // One temporary beside it, of the form, within the limit, valid UTF-8, locked.
        QList<QByteArray> temps;
        for (const QByteArray& e : entries(tmp.path()))
            if (IsOwnSaveTemporaryName(QFile::decodeName(e)))
                temps << e;
        ASSERT_EQ(temps.size(), 1);
        const QByteArray temp = temps.first();
        EXPECT_LE(temp.size(), 255);
        EXPECT_TRUE(bytes.startsWith(temp.mid(9)) || temp.mid(9) == bytes) << temp.constData();
        EXPECT_EQ(QString::fromUtf8(temp).toUtf8(), temp) << "cut inside a character";
        if (bytes.size() <= 255 - 9) {
            EXPECT_EQ(temp.mid(9), bytes);
        }
        const QByteArray tempPath = QFile::encodeName(tmp.path()) + '/' + temp;
        const int probe = ::open(tempPath.constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(probe, 0);
        EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "a running save's temporary can be taken for a leftover";
        EXPECT_EQ(errno, EWOULDBLOCK);
        ASSERT_TRUE(f.commit()) << f.errorString().toStdString();
        // Renamed now: the probe's file is the saved one, free.
        EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
        ::close(probe);
        EXPECT_EQ(readAll(file), QByteArray("new"));
        EXPECT_EQ(entries(tmp.path()), QList<QByteArray>{bytes});
        ASSERT_TRUE(QFile::remove(file));
    }
}

} // namespace
