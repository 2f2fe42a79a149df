#include "frame/ErrorLog.h"
#include "frame/Settings.h"
#include "platform/Globals.h"
#include "platform/OwnFiles.h"

#include "common/TwoAccounts.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tav;

namespace {

enum class NamesOp { Load, Save };

class NamesLinks : public ::testing::TestWithParam<NamesOp> {};

// B's "Names.lst" link to a private list of A's is neither read as sample names nor
// rewritten; A's own link still is.
TEST_P(NamesLinks, AnotherAccountsNamesListIsRefusedAndTheAccountsOwnLinkWorks) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    AppDir() = acc.data();
    acc.writePrivate(QStringLiteral("contacts.txt"), "Dr. Secret\r\n");
    acc.plantLink(QStringLiteral("Names.lst"), acc.privateFile(QStringLiteral("contacts.txt")), acc.b());
    acc.plantLink(QStringLiteral("Own.lst"), acc.privateFile(QStringLiteral("contacts.txt")), acc.a());
    const QByteArray before = acc.privateChecksums();
    const NamesOp op = GetParam();
    auto run = [&](const QString& file) {
        return acc.runAs(acc.a(), [&] {
            SampleNamesList names;
            try {
                if (op == NamesOp::Load)
                    return names.LoadFromFile(file) ? QStringLiteral("read ") + QString::number(names.Count())
                                                    : QStringLiteral("failed");
                names.Add(QStringLiteral("River A"));
                return names.SaveToFile(file) ? QStringLiteral("saved") : QStringLiteral("failed");
            } catch (const ForeignLinkError& e) {
                return QStringLiteral("refused ") + e.text();
            }
        });
    };
    const QString foreign = run(acc.dataFile(QStringLiteral("Names.lst")));
    EXPECT_TRUE(foreign.startsWith(QStringLiteral("refused \"%1\"").arg(acc.dataFile(QStringLiteral("Names.lst")))))
        << foreign.toStdString();
    EXPECT_TRUE(foreign.contains(TwoAccounts::nameOf(acc.b()))) << foreign.toStdString();
    EXPECT_EQ(acc.privateChecksums(), before);

    const QString own = run(acc.dataFile(QStringLiteral("Own.lst")));
    EXPECT_EQ(own, op == NamesOp::Load ? QStringLiteral("read 1") : QStringLiteral("saved"));
}

INSTANTIATE_TEST_SUITE_P(Ops, NamesLinks, ::testing::Values(NamesOp::Load, NamesOp::Save), [](const auto& info) {
    return std::string(info.param == NamesOp::Load ? "Load" : "Save");
});

// The error log beside the program is appended to: never through B's link.
TEST(ErrorLogLinks, AnotherAccountsLinkInPlaceOfTheLogIsNotWritten) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    AppDir() = acc.data();
    acc.writePrivate(QStringLiteral("diary.txt"), "private\n");
    acc.plantLink(QStringLiteral("Error_log.txt"), acc.privateFile(QStringLiteral("diary.txt")), acc.b());
    QFile map(acc.dataFile(QStringLiteral("Tavorine.map")));
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    map.close();
    const QByteArray before = acc.privateChecksums();
    const QString got = acc.runAs(acc.a(), [&] {
        AppExceptionHandler handler(acc.dataFile(QStringLiteral("Tavorine")));
        if (!handler.mapFilePresent())
            return QStringLiteral("no map file");
        CaughtError e;
        e.className = QStringLiteral("EInvalidOp");
        e.message = QStringLiteral("logged only");
        e.invalidOp = true; // logged, never shown
        handler.handle(e);
        return QStringLiteral("handled");
    });
    EXPECT_EQ(got, QStringLiteral("handled"));
    EXPECT_EQ(acc.privateChecksums(), before);
}

} // namespace
