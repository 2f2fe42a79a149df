#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Message boxes, questions and file dialogs go through this service so that
// logic classes can be driven by tests: the Qt implementation shows real boxes,
// ScriptedDialogs answers from a script and records what was shown.
namespace tav {

enum class MsgType { Warning, Error, Information, Confirmation, Custom };

// Answers, numbered as the classic modal results.
enum class MsgResult { None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7, All = 8, NoToAll = 9, YesToAll = 10 };
using MsgButtons = QList<MsgResult>;

struct FileDialogRequest {
    QString title;
    QString folder;      // initial folder
    QString fileName;    // initial name
    QString filter;      // "Result files (*.rsf)"
    QString defaultExt;  // without the dot
    // Set: the one question asked before an existing file is replaced, in place of
    // the dialog's own (its text for that file; empty: no question). No is its
    // default button, and No goes back to the dialog.
    std::function<QString(const QString& file)> overwriteQuestion;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A box with an OK button and the application's title as caption.
    virtual void showMessage(const QString& text) = 0;
    // A typed box with the given buttons; returns the button pressed.
    virtual MsgResult messageDlg(const QString& text, MsgType type, const MsgButtons& buttons) = 0;
    // As messageDlg, with the button Return presses; for a question whose Yes
    // would do harm that cannot be undone.
    virtual MsgResult questionDlg(const QString& text, MsgType type, const MsgButtons& buttons,
                                  MsgResult defaultButton) {
        return messageDlg(text, type, buttons);
    }
    // A box with its own caption (the classic MessageBox); returns the button pressed.
    virtual MsgResult messageBox(const QString& text, const QString& caption, MsgType type, const MsgButtons& buttons) = 0;
    // Returns false when the user cancels; value holds the default on entry.
    virtual bool inputQuery(const QString& caption, const QString& prompt, QString& value) = 0;
    // Empty when cancelled.
    virtual QString openFileName(const FileDialogRequest& req) = 0;
    virtual QString saveFileName(const FileDialogRequest& req) = 0;

    // The service in use: the one a test set, else the program's (the real
    // boxes, installed by the widget part: QtDialogs::install, done by
    // GuardedApplication), else a headless one that logs each text as a
    // warning and answers Cancel, else No, else the first button offered.
    static Dialogs& current();
    // Sets the service in use (nullptr restores the program's); not owned.
    static void setCurrent(Dialogs* dialogs);
    // The program's own service; not owned.
    static void setProgramDefault(Dialogs* dialogs);

    // After a save dialog returned file: true when it may be written, asking the
    // request's overwrite question when the file exists (No by default).
    static bool MayReplace(const FileDialogRequest& req, const QString& file);
};

} // namespace tav
