/*
 * Shows the requests of Dialogs as modal Qt boxes and returns what the user chose. The message
 * methods differ in caption and default button but all go through run, which turns the MsgResult
 * list into Qt buttons and has fromButton turn the pressed one back. The file methods return an
 * empty name when cancelled, and saving repeats its dialog until MayReplace accepts the name.
 */
#include "platform/QtDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

namespace tav {
namespace {

QMessageBox::StandardButton toButton(MsgResult r) {
    switch (r) {
    case MsgResult::Ok: return QMessageBox::Ok;
    case MsgResult::Cancel: return QMessageBox::Cancel;
    case MsgResult::Abort: return QMessageBox::Abort;
    case MsgResult::Retry: return QMessageBox::Retry;
    case MsgResult::Ignore: return QMessageBox::Ignore;
    case MsgResult::Yes: return QMessageBox::Yes;
    case MsgResult::No: return QMessageBox::No;
    case MsgResult::All: return QMessageBox::YesToAll;
    case MsgResult::NoToAll: return QMessageBox::NoToAll;
    case MsgResult::YesToAll: return QMessageBox::YesToAll;
    case MsgResult::None: break;
    }
    return QMessageBox::NoButton;
}

// Searches the offered list instead of reversing toButton, because All and YesToAll share one Qt
// button: a box offering All gives back All. A code matching none of the offered results counts as
// Cancel.
MsgResult fromButton(int b, const MsgButtons& offered) {
    for (MsgResult r : offered)
        if (toButton(r) == b)
            return r;
    return MsgResult::Cancel;
}

QMessageBox::Icon toIcon(MsgType t) {
    switch (t) {
    case MsgType::Warning: return QMessageBox::Warning;
    case MsgType::Error: return QMessageBox::Critical;
    case MsgType::Information: return QMessageBox::Information;
    case MsgType::Confirmation: return QMessageBox::Question;
    case MsgType::Custom: break;
    }
    return QMessageBox::NoIcon;
}

QString defaultCaption(MsgType t) {
    switch (t) {
    case MsgType::Warning: return QStringLiteral("Warning");
    case MsgType::Error: return QStringLiteral("Error");
    case MsgType::Information: return QStringLiteral("Information");
    case MsgType::Confirmation: return QStringLiteral("Confirm");
    case MsgType::Custom: break;
    }
    return QApplication::applicationName();
}

MsgResult run(const QString& text, const QString& caption, MsgType type, const MsgButtons& buttons,
              MsgResult defaultButton = MsgResult::None) {
    QMessageBox box(toIcon(type), caption, text, QMessageBox::NoButton, QApplication::activeWindow());
    QMessageBox::StandardButtons set;
    for (MsgResult r : buttons)
        set |= toButton(r);
    // An empty list still gets an OK button; the return line then offers Ok to fromButton, so that
    // pressing it is not read as Cancel.
    box.setStandardButtons(set ? set : QMessageBox::Ok);
    // Set after the buttons, as Qt looks the default up among those the box has. One that was not
    // offered is ignored, which leaves the choice to Qt.
    if (defaultButton != MsgResult::None && buttons.contains(defaultButton))
        box.setDefaultButton(toButton(defaultButton));
    return fromButton(box.exec(), buttons.isEmpty() ? MsgButtons{MsgResult::Ok} : buttons);
}

} // namespace

void QtDialogs::install() {
    // Built on the first call and alive until static objects are destroyed at exit, so the pointer
    // handed over stays valid while the program runs; further calls pass the same object.
    static QtDialogs qt;
    Dialogs::setProgramDefault(&qt);
}

void QtDialogs::showMessage(const QString& text) {
    run(text, QApplication::applicationName(), MsgType::Custom, {MsgResult::Ok});
}

MsgResult QtDialogs::messageDlg(const QString& text, MsgType type, const MsgButtons& buttons) {
    return run(text, defaultCaption(type), type, buttons);
}

MsgResult QtDialogs::questionDlg(const QString& text, MsgType type, const MsgButtons& buttons,
                                 MsgResult defaultButton) {
    return run(text, defaultCaption(type), type, buttons, defaultButton);
}

MsgResult QtDialogs::messageBox(const QString& text, const QString& caption, MsgType type, const MsgButtons& buttons) {
    return run(text, caption, type, buttons);
}

bool QtDialogs::inputQuery(const QString& caption, const QString& prompt, QString& value) {
    bool ok = false;
    // value is the proposed text and changes only on OK: after Cancel getText returns a null
    // string, which must not overwrite it.
    const QString v = QInputDialog::getText(QApplication::activeWindow(), caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = v;
    return ok;
}

QString QtDialogs::openFileName(const FileDialogRequest& req) {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), req.title, QDir(req.folder).filePath(req.fileName), req.filter);
}

// The caller owns the dialog through the unique_ptr. A parent deletes its children too, so the
// pointer has to go before the parent does.
std::unique_ptr<QFileDialog> QtDialogs::SaveDialog(const FileDialogRequest& req, QWidget* parent) {
    // Without a name the dialog opens in the folder: the folder's own name is no
    // name to propose.
    const QString start = req.fileName.isEmpty() ? QDir(req.folder).absolutePath() + QLatin1Char('/')
                                                 : QDir(req.folder).filePath(req.fileName);
    auto dlg = std::make_unique<QFileDialog>(parent, req.title, start, req.filter);
    dlg->setAcceptMode(QFileDialog::AcceptSave);
    // The extension is added before the overwrite question, so that it asks about
    // the file that will be written.
    if (!req.defaultExt.isEmpty())
        dlg->setDefaultSuffix(req.defaultExt);
    // A request with its own question: one question, never the dialog's as well.
    if (req.overwriteQuestion)
        dlg->setOption(QFileDialog::DontConfirmOverwrite);
    return dlg;
}

QString QtDialogs::saveFileName(const FileDialogRequest& req) {
    const std::unique_ptr<QFileDialog> dlg = SaveDialog(req, QApplication::activeWindow());
    for (;;) {
        if (dlg->exec() != QDialog::Accepted || dlg->selectedFiles().isEmpty())
            return QString();
        QString name = dlg->selectedFiles().constFirst();
        // Fills in an extension the dialog left out, so "Zn" with "mef" becomes "Zn.mef". This
        // comes before MayReplace, which must judge the very name that is returned.
        if (!name.isEmpty() && !req.defaultExt.isEmpty() && QFileInfo(name).suffix().isEmpty())
            name += '.' + req.defaultExt;
        if (MayReplace(req, name))
            return name;
        dlg->selectFile(name); // No: back to the dialog, the name still in it
    }
}

} // namespace tav
