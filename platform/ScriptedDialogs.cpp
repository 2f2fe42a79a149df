/*
 * Plays the user without a window: a call records its box in shown, then takes any reply from the
 * queue of its kind. Button boxes draw on answers, input queries on inputs and file dialogs on
 * fileNames. Order holds within a queue, not between them, and a reply must be queued before its
 * dialog is asked for.
 */
#include "platform/ScriptedDialogs.h"

namespace tav {

ScriptedDialogs::ScriptedDialogs() { Dialogs::setCurrent(this); }

ScriptedDialogs::~ScriptedDialogs() {
    // Sets null and not the object that was current before, so lifetimes must not overlap.
    Dialogs::setCurrent(nullptr);
}

QStringList ScriptedDialogs::texts() const {
    QStringList out;
    for (const auto& s : shown)
        out << s.text;
    return out;
}

// A queued answer is returned even if the box does not offer it. With the queue empty, {Yes, No}
// with default No gives No, and without a default Yes.
MsgResult ScriptedDialogs::answer(const MsgButtons& buttons, MsgResult defaultButton) {
    if (!answers.isEmpty())
        return answers.dequeue();
    if (defaultButton != MsgResult::None && buttons.contains(defaultButton))
        return defaultButton;
    return buttons.isEmpty() ? MsgResult::Ok : buttons.first();
}

void ScriptedDialogs::showMessage(const QString& text) {
    shown.append({"message", text, {}, MsgType::Custom, {MsgResult::Ok}});
}

MsgResult ScriptedDialogs::messageDlg(const QString& text, MsgType type, const MsgButtons& buttons) {
    shown.append({"dlg", text, {}, type, buttons});
    return answer(buttons);
}

MsgResult ScriptedDialogs::questionDlg(const QString& text, MsgType type, const MsgButtons& buttons,
                                       MsgResult defaultButton) {
    shown.append({"dlg", text, {}, type, buttons, defaultButton});
    return answer(buttons, defaultButton);
}

MsgResult ScriptedDialogs::messageBox(const QString& text, const QString& caption, MsgType type, const MsgButtons& buttons) {
    shown.append({"box", text, caption, type, buttons});
    return answer(buttons);
}

bool ScriptedDialogs::inputQuery(const QString& caption, const QString& prompt, QString& value) {
    shown.append({"input", prompt, caption, MsgType::Custom, {}});
    if (inputs.isEmpty())
        return false;
    const QString v = inputs.dequeue();
    // A null entry is used up and cancels; an empty but non-null one counts as entered text.
    if (v.isNull())
        return false;
    value = v;
    return true;
}

QString ScriptedDialogs::openFileName(const FileDialogRequest& req) {
    shown.append({"open", req.title, {}, MsgType::Custom, {}});
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

QString ScriptedDialogs::saveFileName(const FileDialogRequest& req) {
    // One record stands for the whole dialog, however many names are refused.
    shown.append({"save", req.title, {}, MsgType::Custom, {}});
    // As the real dialog: No to the overwrite question goes back to it (the next name).
    while (!fileNames.isEmpty()) {
        const QString name = fileNames.dequeue();
        if (MayReplace(req, name))
            return name;
    }
    return QString();
}

} // namespace tav
