// Tavorine, the acquisition program.
#include "frame/DataFolderLock.h"
#include "frame/ErrorLog.h"
#include "frame/LanguageSwitch.h"
#include "frame/MainWindow.h"
#include "frame/PasswordDialog.h"
#include "frame/InstrumentSlot.h"
#include "frame/SingleInstance.h"
#include "frame/setup/StartUp.h"
#include "platform/Dialogs.h"
#include "frame/UserStore.h"
#include "platform/GuardedApplication.h"
#include "platform/OwnFiles.h"

#include <QDebug>
#include <QDir>
#include <QTextStream>
#include <cstdio>

using namespace tav;

int main(int argc, char** argv) {
    // For an administrator filling the user file: the stored form of a password read from stdin.
    if (argc == 2 && qstrcmp(argv[1], "--hash-password") == 0) {
        QTextStream in(stdin);
        const QString password = in.readLine();
        if (password.isEmpty())
            return 2;
        std::printf("%s\n", HashPassword(password).toLatin1().constData());
        return 0;
    }
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavorine"));

    // One copy per user: a second start brings the first one forward and ends.
    SingleInstance instance(QStringLiteral("TavLabMutex"));
    switch (instance.acquire()) {
    case SingleInstance::Start::First:
        break;
    case SingleInstance::Start::Second:
        instance.askRunningToRestore();
        return 0;
    case SingleInstance::Start::Refused:
        Dialogs::current().messageBox(instance.problem() + QStringLiteral("\nTavorine does not start."),
                                      QStringLiteral("Tavorine"), MsgType::Error, {MsgResult::Ok});
        return 1;
    }

    AppExceptionHandler handler;
    handler.install();
    // Another account's link, a fifo, a device or a huge file in the place of a
    // file read at start would be followed, hold the start or exhaust its memory.
    // (Only looked at, not read: nothing in the folder is opened before the lock below.)
    const QString planted = DataFolderStartProblems(QDir::currentPath());
    if (!planted.isEmpty()) {
        qCritical().noquote() << planted;
        Dialogs::current().messageBox(planted + QStringLiteral("\nTavorine does not start."), QStringLiteral("Tavorine"),
                                      MsgType::Error, {MsgResult::Ok});
        return 1;
    }
    // One Tavorine per data folder, whoever runs it: taken before anything there is
    // read or changed, so a second start leaves the first one's open files alone.
    // Then what a killed program left: temporaries removed, result files made whole.
    DataFolderLock folderLock(QDir::currentPath(), kTavorineFolderLock, QStringLiteral("Tavorine"));
    if (!TakeDataFolder(folderLock, QDir::currentPath(), Dialogs::current()))
        return 1;
    DataModuleCreate(QCoreApplication::applicationDirPath());

    // The built-in store: no variable or option of the start moves it.
    UserStore store = UserStore::builtIn();
    TddgPasswordDialog ddgPassword;
    LoginState login;
    const LoginOutcome outcome = RunLogin(
        store,
        [&](QString& user, QString& password) {
            if (!ddgPassword.ShowDlg())
                return false;
            user = ddgPassword.User;
            password = ddgPassword.PassWord;
            return true;
        },
        login);
    if (outcome == LoginOutcome::StoreUnreadable)
        return 1;
    if (outcome == LoginOutcome::Exit)
        return 0;

    const std::unique_ptr<TfrmTavorine> window = MakeMainWindow(QDir::currentPath(), &store, login);
    QObject::connect(&instance, &SingleInstance::restoreRequested, window.get(), &TfrmTavorine::User);
    // The program ends with its window: a wait or a message still open inside
    // the close ends with it (exit leaves every running loop), and no other
    // window left on screen keeps the process.
    QObject::connect(window.get(), &TfrmTavorine::closeAccepted, &app, [] { QCoreApplication::exit(0); },
                     Qt::QueuedConnection);
    window->show();
    return app.exec();
}
