// The Password button follows whether the logged-in user's password can be
// changed by the account the program runs under.
#include "WindowFixture.h"

#include "frame/UserStore.h"

#include <QPushButton>
#include <QTabWidget>

namespace tav::test {
namespace {

class PasswordButton : public WindowTest {};

TEST_F(PasswordButton, IsOffAndSaysWhyForALoginOfAnotherAccount) {
    // The account has to match the login exactly: ERIN differs from erin in case alone, and that
    // already turns the button off. Without a login the button is off as well, but then the
    // tooltip stays empty, so the two reasons for being off can be told apart.
    struct Case {
        const char* account;
        bool loggedIn, enabled;
    } cases[] = {{"erin", true, true}, {"ERIN", true, false}, {"lab", true, false}, {"erin", false, false}};
    for (const Case& c : cases) {
        UserStore store(tmp.file("machine.ini"), tmp.file("changes/users.ini"), QString::fromUtf8(c.account));
        LoginState login;
        login.loggedIn = c.loggedIn;
        login.userName = login.storeName = c.loggedIn ? QStringLiteral("erin") : QString();
        window = std::make_unique<TfrmTavorine>(tmp.path(), &store, login);
        EXPECT_EQ(window->btnChangePW->isEnabled(), c.enabled) << c.account << " " << c.loggedIn;
        if (c.loggedIn && !c.enabled) {
            EXPECT_TRUE(window->btnChangePW->toolTip().contains("\"erin\"")) << window->btnChangePW->toolTip().toStdString();
            window->pgcMain->setCurrentWidget(window->tshOptions);
            window->resize(1200, 700);
            window->show();
            QApplication::processEvents();
            window->grab().save(shotDir() + "/password_button_off.png");
        } else {
            EXPECT_TRUE(window->btnChangePW->toolTip().isEmpty());
        }
        // The window was given a pointer to this round's store, so it must be destroyed before the
        // store leaves scope at the end of the loop body.
        window.reset();
    }
}

} // namespace
} // namespace tav::test
