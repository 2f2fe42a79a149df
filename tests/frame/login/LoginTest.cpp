#include "frame/PasswordDialog.h"
#include "frame/UserStore.h"

#include "common/TempDir.h"
#include "platform/IniFile.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"

#include <QDir>
#include <QThread>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace tav;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

const QString kLongName = QStringLiteral("AVeryLongUserNameOf25Chrs"); // 25 characters

// A machine file of three users and an empty file of changes.
class LoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        TextTable::instance();
        machine = tmp.file("machine/users.ini");
        changes = tmp.file("home/tavorine/users.ini");
        QDir().mkpath(tmp.file("machine"));
        IniFile ini(machine);
        ini.WriteString("Alice", "Password", ScramblePassword("Secret1"));
        ini.WriteString("Alice", "Edit Calibration", "");
        ini.WriteString("Alice", "set language", "1"); // a title in another case grants it
        ini.WriteString("Bob", "Password", ScramblePassword("pw"));
        ini.WriteString(kLongName, "Password", ScramblePassword("abc"));
        ini.WriteString(kLongName, "Edit Method", "");
        ini.WriteString(kLongName, "Set Working Directory", "");
        ASSERT_TRUE(ini.UpdateFile());
    }

    // The login steps with the dialog answered by user/password (cancel when asked).
    LoginOutcome run(const QString& user, const QString& password, bool cancel = false) {
        UserStore store(machine, changes);
        return RunLogin(
            store,
            [&](QString& u, QString& p) {
                u = user;
                p = password;
                return !cancel;
            },
            state);
    }

    TempDir tmp;
    QString machine, changes;
    LoginState state;
    ScriptedDialogs dialogs;
};

TEST_F(LoginTest, TableOfLogins) {
    struct Case {
        QString user, password;
        bool valid;
        QString userName;
        std::array<bool, 4> rights;
    };
    const std::vector<Case> cases{
        {"Alice", "Secret1", true, "Alice", {true, false, true, false}},
        {"aLiCe", "Secret1", true, "aLiCe", {true, false, true, false}}, // names without case
        {"Alice", "secret1", false, "", {}},                             // passwords with case
        {"", "Secret1", false, "", {}},
        {"Alice", "", false, "", {}},
        {"Carol", "Secret1", false, "", {}}, // unknown user
        {"Bob", "wrong", false, "", {}},
        {"Bob", "pw", true, "Bob", {false, false, false, false}},
        {kLongName, "abc", true, kLongName.left(20), {false, true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.user + " / " + c.password).toStdString());
        dialogs.shown.clear();
        const LoginOutcome out = run(c.user, c.password);
        if (c.valid) {
            EXPECT_EQ(out, LoginOutcome::LoggedIn);
            EXPECT_TRUE(state.loggedIn);
            EXPECT_EQ(state.userName, c.userName);
            EXPECT_EQ(state.userName.size(), std::min<qsizetype>(c.user.size(), 20));
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(state.rights[i].ownRight, c.rights[i]) << kRightTitles[i].toStdString();
            EXPECT_TRUE(dialogs.shown.isEmpty());
        } else {
            // One box, then the program ends: no second attempt.
            EXPECT_EQ(out, LoginOutcome::Exit);
            EXPECT_FALSE(state.loggedIn);
            ASSERT_EQ(dialogs.shown.size(), 1);
            EXPECT_EQ(dialogs.shown[0].text, "Invalid user name or password");
        }
    }
}

TEST_F(LoginTest, CancelEndsWithoutAMessage) {
    EXPECT_EQ(run("Alice", "Secret1", true), LoginOutcome::Exit);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(LoginTest, NoStoreOrNoUsersMeansNoLoginAndAllRights) {
    for (const QString& m : {tmp.file("missing.ini"), tmp.file("empty.ini")}) {
        tmp.write("empty.ini", "; no users yet\r\n");
        UserStore store(m, changes);
        bool asked = false;
        const LoginOutcome out = RunLogin(
            store, [&](QString&, QString&) { return asked = true; }, state);
        EXPECT_EQ(out, LoginOutcome::NoLogin);
        EXPECT_FALSE(asked);
        EXPECT_TRUE(state.userName.isEmpty());
        for (const auto& r : state.rights)
            EXPECT_TRUE(r.ownRight);
    }
}

TEST_F(LoginTest, UnreadableStoreRefusesToStart) {
    // A folder where the file should be cannot be read (as root, permissions would not stop us).
    QDir().mkpath(tmp.file("dir.ini"));
    for (const auto& files : {std::pair{tmp.file("dir.ini"), changes}, std::pair{machine, tmp.file("dir.ini")}}) {
        dialogs.shown.clear();
        UserStore store(files.first, files.second);
        bool asked = false;
        EXPECT_EQ(RunLogin(store, [&](QString&, QString&) { return asked = true; }, state), LoginOutcome::StoreUnreadable);
        EXPECT_FALSE(asked);
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_TRUE(dialogs.shown[0].text.contains("cannot be read")) << dialogs.shown[0].text.toStdString();
        EXPECT_TRUE(dialogs.shown[0].text.contains("dir.ini"));
    }
}

TEST(Scramble, RoundTripsAndKeepsItsShape) {
    for (int len = 0; len <= 35; ++len) {
        QString pw;
        for (int i = 0; i < len; ++i)
            pw += QChar(u'A' + (i * 7) % 26 + ((i % 3) == 0 ? 32 : 0));
        const QString s = ScramblePassword(pw);
        SCOPED_TRACE(len);
        EXPECT_TRUE(QRegularExpression("^[0-9]+$").match(s).hasMatch());
        EXPECT_EQ(s.size() % 5, 0);
        EXPECT_EQ(s.size() / 5, std::max(5, len / 2 + 1));
        EXPECT_EQ(UnscramblePassword(s), pw);
    }
    EXPECT_EQ(UnscramblePassword(ScramblePassword(QStringLiteral("Müller£"))), QStringLiteral("Müller£"));
}

TEST(Scramble, EmptyPasswordsScrambleDifferentlyAndReadBackEmpty) {
    const QString a = ScramblePassword(QString());
    QThread::usleep(50);
    const QString b = ScramblePassword(QString());
    EXPECT_NE(a, b);
    EXPECT_EQ(UnscramblePassword(a), QString());
    EXPECT_EQ(a.size(), 25);
}

TEST(Scramble, LongOrOddStoredTextsStayInsideTheBuffer) {
    // 40 groups: only 18 words fit; the length byte caps the text at 35 characters.
    QString longText;
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("%1").arg(21839 + 0x4141, 5, 10, QLatin1Char('0'));
    const QString out = UnscramblePassword(longText);
    EXPECT_LE(out.size(), 35);
    EXPECT_EQ(UnscramblePassword(QStringLiteral("12x4")).size() <= 35, true);
    EXPECT_EQ(UnscramblePassword(QString()), QString()); // a user without a password value
}

TEST_F(LoginTest, ChangedPasswordIsAHashThatTheNextLoginReads) {
    ASSERT_EQ(run("alice", "Secret1"), LoginOutcome::LoggedIn);
    UserStore store(machine, changes);
    store.load();
    StoreNewPassword(store, state, QStringLiteral("N3w-pass"));
    EXPECT_EQ(state.password, "N3w-pass");

    const IniFile stored(changes);
    const QString value = stored.ReadString("Alice", "Password", "");
    EXPECT_TRUE(value.startsWith("$argon2")) << value.toStdString();
    EXPECT_FALSE(value.contains("N3w-pass"));
    // The administrator's file is not touched.
    EXPECT_EQ(IniFile(machine).ReadString("Alice", "Password", ""), ScramblePassword("Secret1"));

    EXPECT_EQ(run("Alice", "N3w-pass"), LoginOutcome::LoggedIn);
    EXPECT_TRUE(state.rights[rightEditCalibration].ownRight);
    EXPECT_EQ(run("Alice", "Secret1"), LoginOutcome::Exit);
}

TEST_F(LoginTest, LongNameChangesThePasswordOfTheWholeName) {
    ASSERT_EQ(run(kLongName, "abc"), LoginOutcome::LoggedIn);
    UserStore store(machine, changes);
    store.load();
    StoreNewPassword(store, state, QStringLiteral("xyz"));
    EXPECT_EQ(run(kLongName, "xyz"), LoginOutcome::LoggedIn);
}

TEST_F(LoginTest, ChangePasswordDialogChecksItsFields) {
    struct Case {
        QString current, fresh, confirm;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"Secret1", "a", "a", true},
        {"secret1", "a", "a", false},
        {"Secret1", "a", "b", false},
        {"Secret1", "", "", false},
    };
    for (const Case& c : cases) {
        dialogs.shown.clear();
        TfrmNewPw dlg("Secret1");
        dlg.edtCurrentPw->setText(c.current);
        dlg.edtNewPw->setText(c.fresh);
        dlg.edtConfirmPw->setText(c.confirm);
        dlg.BitBtn1Click();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted);
        if (!c.accepted) {
            ASSERT_EQ(dialogs.shown.size(), 1);
            EXPECT_EQ(dialogs.shown[0].text, "Invalid Password");
            EXPECT_EQ(dialogs.shown[0].caption, "Password");
            EXPECT_TRUE(dlg.edtCurrentPw->text().isEmpty());
            EXPECT_TRUE(dlg.edtNewPw->text().isEmpty());
            EXPECT_TRUE(dlg.edtConfirmPw->text().isEmpty());
        }
    }
}

TEST(PasswordDialog, ShowDlgCopiesWhatIsTypedAndPrefills) {
    TddgPasswordDialog ddg;
    ddg.onShown = [](TPasswordDlg& dlg) {
        EXPECT_EQ(dlg.windowTitle(), "Password Dialog");
        EXPECT_EQ(dlg.Password->echoMode(), QLineEdit::Password);
        dlg.User->setText("alice");
        dlg.Password->setText("pw");
        dlg.OKBtn->click();
    };
    EXPECT_TRUE(ddg.ShowDlg());
    EXPECT_EQ(ddg.User, "alice");
    EXPECT_EQ(ddg.PassWord, "pw");

    ddg.onShown = [](TPasswordDlg& dlg) {
        EXPECT_EQ(dlg.User->text(), "alice");
        EXPECT_EQ(dlg.Password->text(), "pw");
        dlg.CancelBtn->click();
    };
    EXPECT_FALSE(ddg.ShowDlg());
}

} // namespace
