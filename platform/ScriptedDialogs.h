#pragma once
#include "platform/Dialogs.h"

#include <QQueue>

namespace tav {

// Answers from a queue and records every box; installs itself while alive.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        QString kind;     // "message", "dlg", "box", "input", "open", "save"
        QString text;
        QString caption;
        MsgType type = MsgType::Custom;
        MsgButtons buttons;
        MsgResult defaultButton = MsgResult::None; // the one Return presses, when the box names one
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;

    // Answers used in order; when empty, the default button (else the first
    // offered one) is pressed.
    QQueue<MsgResult> answers;
    // Answers to input queries (an empty optional-like: a null QString cancels).
    QQueue<QString> inputs;
    // File names returned by file dialogs (empty: cancelled).
    QQueue<QString> fileNames;
    QList<Shown> shown;

    QStringList texts() const;

    void showMessage(const QString& text) override;
    MsgResult messageDlg(const QString& text, MsgType type, const MsgButtons& buttons) override;
    MsgResult questionDlg(const QString& text, MsgType type, const MsgButtons& buttons,
                          MsgResult defaultButton) override;
    MsgResult messageBox(const QString& text, const QString& caption, MsgType type, const MsgButtons& buttons) override;
    bool inputQuery(const QString& caption, const QString& prompt, QString& value) override;
    QString openFileName(const FileDialogRequest& req) override;
    QString saveFileName(const FileDialogRequest& req) override;

private:
    MsgResult answer(const MsgButtons& buttons, MsgResult defaultButton = MsgResult::None);

};

} // namespace tav
