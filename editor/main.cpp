// editor, the offline workbench for the acquisition program's files.
#include "editor/EditorWindow.h"
#include "frame/DataFolderLock.h"
#include "frame/ErrorLog.h"
#include "frame/LanguageSwitch.h"
#include "frame/SingleInstance.h"
#include "platform/Dialogs.h"
#include "platform/GuardedApplication.h"
#include "platform/OwnFiles.h"

#include <QDir>
#include <QLoggingCategory>

using namespace tav;

Q_LOGGING_CATEGORY(lcEditor, "tav.editor", QtInfoMsg)

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("editor"));

    // One editor per user: a second start brings the first one forward and ends.
    SingleInstance instance(QStringLiteral("EditorMutex"));
    switch (instance.acquire()) {
    case SingleInstance::Start::First:
        break;
    case SingleInstance::Start::Second:
        instance.askRunningToRestore();
        return 0;
    case SingleInstance::Start::Refused:
        Dialogs::current().messageBox(instance.problem() + QStringLiteral("\nThe editor does not start."),
                                      QStringLiteral("editor"), MsgType::Error, {MsgResult::Ok});
        return 1;
    }

    AppExceptionHandler handler;
    handler.install();
    // Another account's link, a fifo, a device or a huge file in the place of a
    // file read at start would be followed, hold the start or exhaust its memory.
    const QString planted = DataFolderStartProblems(QDir::currentPath());
    if (!planted.isEmpty()) {
        qCCritical(lcEditor).noquote() << planted;
        Dialogs::current().messageBox(planted + QStringLiteral("\nThe editor does not start."), QStringLiteral("editor"),
                                      MsgType::Error, {MsgResult::Ok});
        return 1;
    }
    // The data folder is the current directory, shared with the acquisition program.
    DataModuleCreate(QDir::currentPath(), TextTable::Program::Editor);

    TfrmEditor window(QDir::currentPath());
    QObject::connect(&instance, &SingleInstance::restoreRequested, &window, &TfrmEditor::User);
    QObject::connect(&window, &TfrmEditor::startupFinished, &window,
                     [] { qCInfo(lcEditor).noquote() << "editor started in" << QDir::currentPath(); });
    window.show();
    return app.exec();
}
