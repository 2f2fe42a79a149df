#include "analysis/method/MethodFiles.h"
#include "platform/Globals.h"
#include "platform/OwnFiles.h"
#include "records/RecordError.h"

#include "common/TwoAccounts.h"

#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tav;

namespace {

// As two accounts in a group folder: B keeps swapping a link to A's private file and
// a plain file over a method file while A saves and reads it. A's private file keeps
// its bytes and mode, and A never reads it.
TEST(MethodFileLinks, SwappedLinkNeverReachesThePrivateFile) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    AppDir() = acc.data();
    acc.writePrivate(QStringLiteral("a.mef"), "private method bytes");
    const QByteArray before = acc.privateChecksums();
    const QString file = acc.dataFile(QStringLiteral("Cu.mef"));
    acc.startSwapping(QStringLiteral("Cu.mef"), acc.privateFile(QStringLiteral("a.mef")));
    const QString got = acc.runAs(acc.a(), [&] {
        int saved = 0, refused = 0, leaked = 0;
        QDeadlineTimer bound(8000);
        while ((saved < 100 || refused < 100) && !bound.hasExpired()) {
            try {
                WriteFileReplacing(file, QByteArray("method of A"));
                ++saved;
                if (ReadWholeFile(file).contains("private"))
                    ++leaked;
            } catch (const RecordError&) {
                ++refused;
            }
        }
        return QStringLiteral("saved %1 refused %2 leaked %3").arg(saved).arg(refused).arg(leaked);
    });
    const long swaps = acc.stopSwapping();
    EXPECT_GT(swaps, 0) << "B could not swap";
    EXPECT_TRUE(got.startsWith(QLatin1String("saved "))) << got.toStdString();
    EXPECT_TRUE(got.endsWith(QLatin1String("leaked 0"))) << got.toStdString();
    EXPECT_EQ(acc.privateChecksums().toStdString(), before.toStdString()) << got.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(acc.privateFile(QStringLiteral("a.mef"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

} // namespace
