/*
 * Asks for the user's name and password at start and lets the user change the password later.
 * RunLogin loads the user store, gets the typed pair through the caller's ask function, has the
 * store judge it and fills a LoginState only on success. ChangePassword and StoreNewPassword work
 * from that same state, so it has to hold a finished login before they are called. The dialog
 * wrapper either hands the typed pair back or compares it with a pair set beforehand. Refusals and
 * store errors during login are shown here, and the caller gets just the outcome.
 */
#include "frame/PasswordDialog.h"

#include "platform/Dialogs.h"
#include "platform/Texts.h"

#include <QDebug>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tav {

namespace {
// Info messages are on by default in this category, debug messages are not.
Q_LOGGING_CATEGORY(lcAsk, "tav.frame.login", QtInfoMsg)
} // namespace

TPasswordDlg::TPasswordDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Password Dialog"));
    auto* form = new QFormLayout;
    User = new QLineEdit(this);
    User->setObjectName(QStringLiteral("User"));
    Password = new QLineEdit(this);
    Password->setObjectName(QStringLiteral("Password"));
    Password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("User Name:"), User);
    form->addRow(QStringLiteral("Password:"), Password);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(OKBtn, QDialogButtonBox::AcceptRole);
    buttons->addButton(CancelBtn, QDialogButtonBox::RejectRole);
    // Accepting checks nothing here; judging the entered pair is left to whoever ran the dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(buttons);
    User->setFocus();
}

// Puts the focus on the first thing still to do. With "ann" prefilled and no password it goes to
// the password field; with both filled, to OK, so Enter is enough. A password without a user name
// still starts at the name.
void TPasswordDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!User->text().isEmpty() && !Password->text().isEmpty())
        OKBtn->setFocus();
    else if (!User->text().isEmpty())
        Password->setFocus();
    else
        User->setFocus();
}

namespace {
int runShown(TPasswordDlg& dlg, const std::function<void(TPasswordDlg&)>& onShown) {
    // The zero timer fires once exec() runs its event loop, so the callback meets a dialog that is
    // already open. With the dialog as context, the call is dropped if the dialog goes first.
    if (onShown)
        QTimer::singleShot(0, &dlg, [&dlg, onShown] { onShown(dlg); });
    return dlg.exec();
}
} // namespace

// Edits reach User and PassWord as they are typed, not on OK. If User was "ann" and "bob" is typed
// before Cancel, the result is false but User stays "bob".
bool TddgPasswordDialog::ShowDlg() {
    TPasswordDlg dlg;
    PassWordDlg = &dlg;
    if (!User.isEmpty()) {
        dlg.User->setText(User);
        if (!PassWord.isEmpty())
            dlg.Password->setText(PassWord);
    }
    // Connected after the prefill, so only later changes are written back. The connections end
    // with the local dialog, so repeated calls do not pile them up.
    connect(dlg.User, &QLineEdit::textChanged, this, [this](const QString& t) { User = t; });
    connect(dlg.Password, &QLineEdit::textChanged, this, [this](const QString& t) { PassWord = t; });
    const int r = runShown(dlg, onShown);
    // Cleared before the dialog leaves scope, since ValidPassword reads through this pointer.
    PassWordDlg = nullptr;
    return r == QDialog::Accepted;
}

// Here User and PassWord are the expected pair: the fields start empty and nothing typed is copied
// back. True needs both OK and an exact, case-sensitive match.
bool TddgPasswordDialog::Execute() {
    TPasswordDlg dlg;
    PassWordDlg = &dlg;
    const int r = runShown(dlg, onShown);
    const bool same = dlg.User->text() == User && dlg.Password->text() == PassWord;
    PassWordDlg = nullptr;
    return r == QDialog::Accepted && same;
}

// Has an answer only while ShowDlg or Execute has its dialog open; otherwise it returns false
// without a message.
bool TddgPasswordDialog::ValidPassword() {
    if (!PassWordDlg)
        return false;
    if (PassWordDlg->User->text() != User || PassWordDlg->Password->text() != PassWord) {
        Dialogs::current().showMessage(QStringLiteral("Invalid user name or password"));
        return false;
    }
    return true;
}

TfrmNewPw::TfrmNewPw(const QString& currentPassword, QWidget* parent) : QDialog(parent), current_(currentPassword) {
    setWindowTitle(QStringLiteral("Change Password"));
    auto* form = new QFormLayout;
    auto makeEdit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setEchoMode(QLineEdit::Password);
        return e;
    };
    edtCurrentPw = makeEdit("edtCurrentPw");
    edtNewPw = makeEdit("edtNewPw");
    edtConfirmPw = makeEdit("edtConfirmPw");
    form->addRow(QStringLiteral("Current password:"), edtCurrentPw);
    form->addRow(QStringLiteral("New password:"), edtNewPw);
    form->addRow(QStringLiteral("Confirm new password:"), edtConfirmPw);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    // OK goes through the check instead of straight to accept(), so a wrong entry keeps the dialog
    // open.
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmNewPw::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(BitBtn1);
    row->addWidget(BitBtn2);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addLayout(row);
}

// One message covers a wrong current password, a mismatch and an empty new password. All three
// fields are then emptied for another try.
void TfrmNewPw::BitBtn1Click() {
    if (edtCurrentPw->text() == current_ && edtNewPw->text() == edtConfirmPw->text() && !edtNewPw->text().isEmpty()) {
        accept();
        return;
    }
    Dialogs::current().messageBox(QStringLiteral("Invalid Password"), QStringLiteral("Password"), MsgType::Custom,
                                  {MsgResult::Ok});
    edtCurrentPw->clear();
    edtNewPw->clear();
    edtConfirmPw->clear();
    edtCurrentPw->setFocus();
}

LoginOutcome RunLogin(UserStore& store, const std::function<bool(QString& user, QString& password)>& ask,
                      LoginState& state) {
    // Reset first, so every outcome other than LoggedIn leaves a default state and nothing of an
    // earlier login.
    state = LoginState{};
    try {
        store.load();
    } catch (const UserStoreError& e) {
        qCritical().noquote() << e.text();
        Dialogs::current().messageBox(e.text() + QStringLiteral("\nTavorine does not start without its user list."),
                                      QStringLiteral("Tavorine"), MsgType::Error, {MsgResult::Ok});
        return LoginOutcome::StoreUnreadable;
    }
    // With no users in the store, ask is never called.
    if (!store.hasUsers())
        return LoginOutcome::NoLogin;
    qCInfo(lcAsk).noquote() << QStringLiteral("login asked: users of \"%1\"").arg(store.machineFile());
    QString user, password;
    if (!ask(user, password))
        return LoginOutcome::Exit;
    UserStore::LoginResult r;
    try {
        r = store.login(user, password);
    } catch (const UserStoreError& e) {
        qCritical().noquote() << e.text();
        Dialogs::current().messageBox(e.text(), QStringLiteral("Tavorine"), MsgType::Error, {MsgResult::Ok});
        return LoginOutcome::StoreUnreadable;
    }
    // Tested before valid, so the user sees the store's reason instead of the general message.
    if (!r.refused.isEmpty()) {
        // A name the administrator wrote that the program cannot carry: he learns why.
        const QString text = QStringLiteral("The user \"%1\" cannot log in: %2.").arg(user, r.refused);
        qCritical().noquote() << text;
        Dialogs::current().messageBox(text, QStringLiteral("Tavorine"), MsgType::Error, {MsgResult::Ok});
        return LoginOutcome::Exit;
    }
    if (!r.valid) {
        Dialogs::current().showMessage(strcMessage83);
        return LoginOutcome::Exit;
    }
    state.loggedIn = true;
    state.userName = r.userName;
    state.storeName = r.storeName;
    // Kept because the change dialog compares the entered current password with it.
    state.password = password;
    state.rights = r.rights;
    return LoginOutcome::LoggedIn;
}

// The state takes the new password only after the store accepted it. On failure this throws and
// the old one stays current. The user name serves when the store name is empty.
void StoreNewPassword(UserStore& store, LoginState& state, const QString& newPassword) {
    if (!store.changePassword(state.storeName.isEmpty() ? state.userName : state.storeName, newPassword))
        throw std::runtime_error(
            QStringLiteral("The new password could not be stored: %1").arg(store.errorString()).toStdString());
    state.password = newPassword;
}

// Whether the store can take a change is asked before the dialog opens, so nobody types a password
// in vain. A failure while storing passes on to the caller as an exception.
void ChangePassword(QWidget* parent, UserStore& store, LoginState& state) {
    const QString user = state.storeName.isEmpty() ? state.userName : state.storeName;
    if (!store.canChangePassword(user)) {
        // A password stored for another account's login would never be read back.
        Dialogs::current().messageBox(
            QStringLiteral("The password of \"%1\" can only be changed when Tavorine runs under the account "
                           "\"%1\". Ask the administrator to change it in the user file.")
                .arg(user),
            QStringLiteral("Password"), MsgType::Information, {MsgResult::Ok});
        return;
    }
    TfrmNewPw dlg(state.password, parent);
    if (dlg.exec() == QDialog::Accepted)
        StoreNewPassword(store, state, dlg.edtConfirmPw->text());
}

} // namespace tav
