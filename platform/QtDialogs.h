#pragma once
#include "platform/Dialogs.h"

#include <memory>

class QFileDialog;
class QWidget;

namespace tav {

// Real modal boxes on screen.
class QtDialogs : public Dialogs {
public:
    // Makes the real boxes the program's dialogs (GuardedApplication does it on start).
    static void install();

    void showMessage(const QString& text) override;
    MsgResult messageDlg(const QString& text, MsgType type, const MsgButtons& buttons) override;
    MsgResult questionDlg(const QString& text, MsgType type, const MsgButtons& buttons,
                          MsgResult defaultButton) override;
    MsgResult messageBox(const QString& text, const QString& caption, MsgType type, const MsgButtons& buttons) override;
    bool inputQuery(const QString& caption, const QString& prompt, QString& value) override;
    QString openFileName(const FileDialogRequest& req) override;
    QString saveFileName(const FileDialogRequest& req) override;

    // The save dialog saveFileName shows for a request, not yet shown.
    static std::unique_ptr<QFileDialog> SaveDialog(const FileDialogRequest& req, QWidget* parent = nullptr);
};

} // namespace tav
