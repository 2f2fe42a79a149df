// The two test accounts are this object's alone and go with it: two at once (as
// two runs of the suite side by side make them) never share a name, and nothing
// is left in the account files afterwards.
#include "common/TwoAccounts.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>

namespace {

bool userExists(const QString& name) { return ::getpwnam(name.toLocal8Bit().constData()) != nullptr; }
bool groupExists(const QString& name) { return ::getgrnam(name.toLocal8Bit().constData()) != nullptr; }

TEST(TwoAccounts, EachHasItsOwnAccountsAndRemovesThem) {
    QStringList users, groups;
    {
        TwoAccounts one;
        if (!one.available())
            GTEST_SKIP() << one.why().toStdString();
        TwoAccounts two;
        ASSERT_TRUE(two.available()) << two.why().toStdString();
        for (const TwoAccounts* acc : {&one, &two}) {
            EXPECT_EQ(TwoAccounts::nameOf(acc->a()), acc->nameA());
            EXPECT_EQ(TwoAccounts::nameOf(acc->b()), acc->nameB());
            EXPECT_LE(acc->nameA().size(), 32);
            users << acc->nameA() << acc->nameB();
            groups << acc->groupName();
        }
        EXPECT_NE(one.a(), two.a());
        EXPECT_NE(one.group(), two.group());
        for (const QString& u : std::as_const(users))
            EXPECT_TRUE(userExists(u)) << u.toStdString();
    }
    for (const QString& u : std::as_const(users))
        EXPECT_FALSE(userExists(u)) << u.toStdString() << " left behind";
    for (const QString& g : std::as_const(groups))
        EXPECT_FALSE(groupExists(g)) << g.toStdString() << " left behind";
}

} // namespace
