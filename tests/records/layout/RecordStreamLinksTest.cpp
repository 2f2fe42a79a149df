#include "platform/Globals.h"
#include "records/StreamRec.h"
#include "records/VersionConvert.h"

#include "common/TwoAccounts.h"

#include <gtest/gtest.h>

using namespace tav;

namespace {

struct StreamCase {
    const char* what;
    FileMode mode;
    bool ownLink; // A's own link instead of B's
};

const StreamCase kStreamCases[] = {
    {.what = "read through B's link", .mode = FileMode::OpenRead, .ownLink = false},
    {.what = "read and written through B's link", .mode = FileMode::OpenReadWrite, .ownLink = false},
    {.what = "created through B's link", .mode = FileMode::Create, .ownLink = false},
    {.what = "written through A's own link", .mode = FileMode::OpenReadWrite, .ownLink = true},
};

class RecordStreamLinks : public ::testing::TestWithParam<StreamCase> {};

// A work copy replaced by another account's link to a private file of A's.
TEST_P(RecordStreamLinks, AnotherAccountsLinkIsNeitherReadNorWritten) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    const StreamCase& c = GetParam();
    AppDir() = acc.data();
    acc.writePrivate(QStringLiteral("thesis.dat"), QByteArray(TXYZRec::Size * 3, 'p'));
    acc.makeFolder(QStringLiteral("Results"), acc.a());
    acc.plantLink(QStringLiteral("Results/run.~rsf"), acc.privateFile(QStringLiteral("thesis.dat")),
                  c.ownLink ? acc.a() : acc.b());
    const QByteArray before = acc.privateChecksums();
    const QString got = acc.runAs(acc.a(), [&] {
        try {
            TRecordPosStream s(acc.dataFile(QStringLiteral("Results/run.~rsf")), c.mode);
            s.AppendRec(TXYZRec{1, 2, 3});
            return QStringLiteral("written");
        } catch (const RecordError& e) {
            return QStringLiteral("refused ") + e.text();
        }
    });
    if (c.ownLink) {
        EXPECT_EQ(got, QStringLiteral("written"));
        EXPECT_NE(acc.privateChecksums(), before);
        return;
    }
    EXPECT_TRUE(got.startsWith(QStringLiteral("refused \"%1\"").arg(acc.dataFile(QStringLiteral("Results/run.~rsf")))))
        << c.what << ": " << got.toStdString();
    EXPECT_TRUE(got.contains(TwoAccounts::nameOf(acc.b()))) << got.toStdString();
    EXPECT_EQ(acc.privateChecksums(), before) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordStreamLinks, ::testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return CaseName(info.param.what); });

// An older file is rewritten in place when read: never a private file behind B's link.
TEST(RecordStreamLinksConvert, ConversionInPlaceRefusesAnotherAccountsLink) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    AppDir() = acc.data();
    acc.writePrivate(QStringLiteral("old.sqf"), QByteArray("\x08Version1\x00\x00", 11) + QByteArray(200, 'q'));
    acc.plantLink(QStringLiteral("Run.sqf"), acc.privateFile(QStringLiteral("old.sqf")), acc.b());
    const QByteArray before = acc.privateChecksums();
    const QString got = acc.runAs(acc.a(), [&] {
        try {
            ConvertToCurrentVersion(acc.dataFile(QStringLiteral("Run.sqf")), ctSequence);
            return QStringLiteral("converted");
        } catch (const RecordError& e) {
            return QStringLiteral("refused ") + e.text();
        }
    });
    EXPECT_TRUE(got.startsWith(QLatin1String("refused \""))) << got.toStdString();
    EXPECT_TRUE(got.contains(TwoAccounts::nameOf(acc.b()))) << got.toStdString();
    EXPECT_EQ(acc.privateChecksums(), before);
}

} // namespace
