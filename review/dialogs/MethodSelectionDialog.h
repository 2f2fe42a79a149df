#pragma once
#include "review/dialogs/MethodSelection.h"

#include <QDialog>

class QPushButton;

namespace tav {

class THeaderListbox;

// "Method Selection": the header list of a MethodSelection and its buttons.
class TfrmMethodSelection : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMethodSelection(int inst, QWidget* parent = nullptr);

    MethodSelection& Logic() { return logic_; }

    THeaderListbox* HeaderListbox1;
    QPushButton *btnOk, *btnCancel, *btnAdd, *btnDelete, *btnRefresh;

    // The list from the logic.
    void showList();

public slots:
    void btnOkClick();
    void btnAddClick();
    void btnDeleteClick();
    void btnRefreshClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void takeSelection();

    MethodSelection logic_;
    bool widened_ = false;
};

// Shows the dialog for an instrument type; true with fileName set when a method
// was chosen.
bool ExecuteMethodSelection(QString& fileName, int inst, QWidget* parent = nullptr);

} // namespace tav
