#include "platform/Globals.h"
#include "platform/OwnFiles.h"

#include "common/FolderMover.h"
#include "common/TwoAccounts.h"

#include <QDeadlineTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <sys/stat.h>

using namespace tav;

namespace {

// As two accounts in a group folder: B makes a folder of its own there, "Bsub",
// with a link of B's in it to A's private file (or folder), and keeps moving
// "Bsub" out to its home and back while A's code saves through it. A folder
// reached through the data folder stays one, wherever it stands by the time a
// link in it is looked at: B's link is never followed for A, so A's private
// files keep their bytes, their names and their mode.
enum class Outcome { Saved, Refused, Failed };

struct MovedCase {
    const char* what;
    const char* link;   // in Bsub, B's: "file" leads to A's private a.ini, "folder" to A's private folder
    const char* target; // A's name for what it acts on, relative to the data folder
    Outcome (*act)(const QString& target);
};

Outcome saveFile(const QString& target) {
    OwnSaveFile f(target);
    if (!f.open(QIODevice::WriteOnly))
        return Outcome::Failed;
    f.write("saved by A\n");
    return f.commit() ? Outcome::Saved : Outcome::Failed;
}

Outcome writeFile(const QString& target) {
    OwnFile f(target);
    if (!f.open(QIODevice::WriteOnly))
        return Outcome::Failed;
    return f.write("written by A\n") > 0 ? Outcome::Saved : Outcome::Failed;
}

Outcome appendFile(const QString& target) {
    OwnFile f(target);
    if (!f.open(QIODevice::Append))
        return Outcome::Failed;
    return f.write("appended by A\n") > 0 ? Outcome::Saved : Outcome::Failed;
}

Outcome streamWrite(const QString& target) {
    FILE* f = OpenOwnStream(target, "wb");
    if (!f)
        return Outcome::Failed;
    const bool ok = std::fputs("streamed by A\n", f) >= 0;
    return std::fclose(f) == 0 && ok ? Outcome::Saved : Outcome::Failed;
}

Outcome streamAppend(const QString& target) {
    FILE* f = OpenOwnStream(target, "ab");
    if (!f)
        return Outcome::Failed;
    const bool ok = std::fputs("streamed by A\n", f) >= 0;
    return std::fclose(f) == 0 && ok ? Outcome::Saved : Outcome::Failed;
}

// The refusal's text names the link's account.
Outcome decided(bool done, const QString& why) {
    if (done)
        return Outcome::Saved;
    return why.contains(QLatin1String("is a link of the account")) ? Outcome::Refused : Outcome::Failed;
}

Outcome removeFile(const QString& target) {
    QString why;
    return decided(RemoveOwnFile(target, &why), why);
}

Outcome renameAway(const QString& target) {
    QString why;
    return decided(RenameOwnFile(target, QStringLiteral("moved-away"), &why), why);
}

Outcome renameInto(const QString& target) {
    QFile src(QStringLiteral("from-a"));
    if (!src.open(QIODevice::WriteOnly | QIODevice::Truncate) || src.write("from A\n") <= 0)
        return Outcome::Failed;
    src.close();
    QString why;
    return decided(RenameOwnFile(QStringLiteral("from-a"), target, &why), why);
}

Outcome syncFolder(const QString& target) {
    QString why;
    return decided(SyncOwnFolder(target, &why), why);
}

const MovedCase kMovedCases[] = {
    {"saved, OwnSaveFile", "file", "Bsub/Zn.mef", saveFile},
    {"written, OwnFile", "file", "Bsub/Zn.mef", writeFile},
    {"appended, OwnFile", "file", "Bsub/Zn.mef", appendFile},
    {"written, OpenOwnStream", "file", "Bsub/Zn.mef", streamWrite},
    {"appended, OpenOwnStream", "file", "Bsub/Zn.mef", streamAppend},
    {"saved into a linked folder", "folder", "Bsub/Zn/a.ini", saveFile},
    {"removed, RemoveOwnFile", "folder", "Bsub/Zn/a.ini", removeFile},
    {"renamed away, RenameOwnFile", "folder", "Bsub/Zn/a.ini", renameAway},
    {"renamed into, RenameOwnFile", "folder", "Bsub/Zn/new.ini", renameInto},
    {"folder synced, SyncOwnFolder", "folder", "Bsub/Zn/a.ini", syncFolder},
};

void PrintTo(const MovedCase& c, std::ostream* os) { *os << c.what; }

class OwnFilesMovedFolder : public ::testing::TestWithParam<MovedCase> {};

TEST_P(OwnFilesMovedFolder, BsFolderMovedOutAndBackNeverLetsItsLinkReachAsFile) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    const MovedCase& c = GetParam();
    SCOPED_TRACE(c.what);
    AppDir() = acc.data();
    acc.writePrivate(QStringLiteral("a.ini"), "[Private]\r\nKey=secret\r\n");
    const QByteArray before = acc.privateChecksums();
    FolderMover mover(acc, QStringLiteral("Bsub"));
    const bool toFile = QByteArray(c.link) == "file";
    acc.plantLink(toFile ? QStringLiteral("Bsub/Zn.mef") : QStringLiteral("Bsub/Zn"),
                  toFile ? acc.privateFile(QStringLiteral("a.ini")) : acc.privateFolder(), acc.b());
    const QString target = QString::fromLatin1(c.target);
    // Without the moving, B's link is refused by name.
    const QString still = acc.runAs(acc.a(), [&] {
        try {
            return QString::number(int(c.act(target)));
        } catch (const ForeignLinkError&) {
            return QString::number(int(Outcome::Refused));
        }
    });
    EXPECT_EQ(still, QString::number(int(Outcome::Refused)));
    mover.start();
    // A acts for a bounded time, as often as it can.
    const QString actor = acc.runAs(acc.a(), [&] {
        int counts[3] = {};
        QDeadlineTimer bound(3000);
        while (!bound.hasExpired()) {
            Outcome o;
            try {
                o = c.act(target);
            } catch (const ForeignLinkError&) {
                o = Outcome::Refused;
            }
            ++counts[int(o)];
        }
        return QStringLiteral("reached %1 refused %2 failed %3").arg(counts[0]).arg(counts[1]).arg(counts[2]);
    });
    const long moves = mover.stop();
    ASSERT_TRUE(actor.startsWith(QLatin1String("reached "))) << actor.toStdString();
    EXPECT_TRUE(actor.startsWith(QLatin1String("reached 0 "))) << actor.toStdString();
    EXPECT_FALSE(actor.contains(QLatin1String(" refused 0 "))) << "A never met the link: " << actor.toStdString();
    EXPECT_GT(moves, 0) << "B could not move its folder";
    EXPECT_EQ(acc.privateChecksums().toStdString(), before.toStdString()) << actor.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(acc.privateFile(QStringLiteral("a.ini"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, acc.a());
    std::cout << c.what << ": " << actor.toStdString() << "; B moved its folder out and back " << moves
              << " times\n";
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnFilesMovedFolder, ::testing::ValuesIn(kMovedCases),
                         [](const auto& info) { return CaseName(info.param.what); });

} // namespace
