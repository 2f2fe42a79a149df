#pragma once
#include "frame/UserStore.h"

#include <QDialog>
#include <QObject>
#include <QString>
#include <functional>

class QLineEdit;
class QPushButton;

// The login dialog, the component that shows it, the change-password dialog and
// the login steps of the program start.
namespace tav {

class Dialogs;

// "Password Dialog": user name and password, OK and Cancel.
class TPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordDlg(QWidget* parent = nullptr);
    QLineEdit* User = nullptr;
    QLineEdit* Password = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override; // FormShow: focus by what is filled
};

// The login component: shows TPasswordDlg and keeps what was typed.
class TddgPasswordDialog : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QString User;
    QString PassWord;
    TPasswordDlg* PassWordDlg = nullptr; // while one is shown

    // Prefilled from User (and PassWord when both are set); every edit is copied
    // into User and PassWord. True on OK; nothing is checked here.
    bool ShowDlg();
    // True on OK when the typed texts equal User and PassWord exactly.
    bool Execute();
    // The texts of the shown dialog against User and PassWord; a mismatch shows
    // "Invalid user name or password".
    bool ValidPassword();

    // Runs while the dialog is shown (tests fill and close it from here).
    std::function<void(TPasswordDlg&)> onShown;
};

// "Change Password": current, new and confirmation. OK closes only when the
// current password is the one the user logged in with, the new one equals its
// confirmation and is not empty; otherwise "Invalid Password" and the fields are
// emptied.
class TfrmNewPw : public QDialog {
    Q_OBJECT
public:
    TfrmNewPw(const QString& currentPassword, QWidget* parent = nullptr);
    QLineEdit* edtCurrentPw = nullptr;
    QLineEdit* edtNewPw = nullptr;
    QLineEdit* edtConfirmPw = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    void BitBtn1Click();

private:
    QString current_;
};

// The state a login leaves for the program's run.
struct LoginState {
    bool loggedIn = false;
    QString userName;          // CurrentUserName: first 20 characters; empty without login
    QString storeName;         // the user as the store spells it; changed passwords go there
    QString password;          // typed at the login; the change-password dialog checks against it
    TUserRightList rights = AllRightsGranted();
};

// Exit: cancelled or invalid; StoreUnreadable: the user store could not be read.
enum class LoginOutcome { NoLogin, LoggedIn, Exit, StoreUnreadable };

// The login steps of the program start. ask shows the login dialog (false:
// cancelled) and returns the typed name and password. A store that cannot be
// read shows why and ends the start; an invalid login shows
// "Invalid user name or password" and ends it; there is no second attempt.
LoginOutcome RunLogin(UserStore& store, const std::function<bool(QString& user, QString& password)>& ask,
                      LoginState& state);

// btnChangePWClick: the dialog, then the hash of the new password into the store.
// The remembered login password follows a successful change. A user who is not
// the account running the program is told that only the administrator can change it.
void ChangePassword(QWidget* parent, UserStore& store, LoginState& state);
// The storing step after OK; raises std::runtime_error when the store cannot be written.
void StoreNewPassword(UserStore& store, LoginState& state, const QString& newPassword);

} // namespace tav
