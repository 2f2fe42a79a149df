/*
 * Decides which dialog service answers the program's questions and supplies a fallback that logs
 * message texts instead of showing them. The service is looked up afresh on each call of
 * current(), so a swap takes effect from the next call on; the overwrite check goes through the
 * same lookup.
 */
#include "platform/Dialogs.h"

#include <QDebug>
#include <QFileInfo>

namespace tav {

namespace {

// Without a window system nobody can answer: log the text, take the cautious answer.
class HeadlessDialogs : public Dialogs {
public:
    void showMessage(const QString& text) override { qWarning().noquote() << text; }
    MsgResult messageDlg(const QString& text, MsgType, const MsgButtons& buttons) override {
        qWarning().noquote() << text;
        return cautious(buttons);
    }
    MsgResult messageBox(const QString& text, const QString& caption, MsgType, const MsgButtons& buttons) override {
        qWarning().noquote() << caption << text;
        return cautious(buttons);
    }
    bool inputQuery(const QString&, const QString&, QString&) override { return false; }
    QString openFileName(const FileDialogRequest&) override { return {}; }
    QString saveFileName(const FileDialogRequest&) override { return {}; }

private:
    // Yes and No give No; a list without Cancel or No gives its first button, and an empty list
    // gives Ok.
    static MsgResult cautious(const MsgButtons& buttons) {
        for (MsgResult r : {MsgResult::Cancel, MsgResult::No})
            if (buttons.contains(r))
                return r;
        return buttons.isEmpty() ? MsgResult::Ok : buttons.first();
    }
};

// Neither object is owned: whoever sets one must keep it alive until it is replaced or reset to
// nullptr.
Dialogs* g_current = nullptr;
Dialogs* g_program = nullptr;

} // namespace

Dialogs& Dialogs::current() {
    static HeadlessDialogs headless;
    return g_current ? *g_current : g_program ? *g_program : headless;
}

void Dialogs::setCurrent(Dialogs* dialogs) { g_current = dialogs; }

void Dialogs::setProgramDefault(Dialogs* dialogs) { g_program = dialogs; }

bool Dialogs::MayReplace(const FileDialogRequest& req, const QString& file) {
    // Tested left to right, so a request without a question never reaches the disk check. An empty
    // name also gives true.
    if (!req.overwriteQuestion || file.isEmpty() || !QFileInfo(file).isFile())
        return true;
    const QString text = req.overwriteQuestion(file);
    return text.isEmpty() || current().questionDlg(text, MsgType::Warning, {MsgResult::Yes, MsgResult::No},
                                                   MsgResult::No) == MsgResult::Yes;
}

} // namespace tav
