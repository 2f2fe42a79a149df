#pragma once
#include "review/dialogs/CheckDefinition.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tav {

// "Check Information": shows a CheckDefinition and forwards the user's actions.
class TfrmChecks : public QDialog {
    Q_OBJECT
public:
    TfrmChecks(const QString& checkType, CheckDialogTarget target, QWidget* parent = nullptr);

    CheckDefinition& Logic() { return logic_; }

    QLineEdit* ebxQcType;
    QComboBox* cbxQCFileName;
    QLineEdit *ebxName, *ebxMin, *ebxMax, *ebxCheckPos;
    QLabel *lblName, *lblMin, *lblMax, *lblCheckPos, *lblPlusMinus, *lblRepeats, *lblFrom, *lblRuns, *lblRetries;
    QComboBox* cbxAction;
    QSpinBox *speRepeats, *speFrom, *speNruns, *speNumofRetry;
    QCheckBox *cbxBlankSub, *cbxRetry;
    QPushButton *btnSave, *btnAdd, *btnCancel;

    // Logic to controls, controls to logic.
    void showFields();
    void collect();

public slots:
    void btnSaveClick();
    void btnAddClick();
    void btnCancelClick();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void reject() override;

private:
    void cbxQCFileNameChange();
    void showRepeat();

    CheckDefinition logic_;
    bool filling_ = false;
    bool cancelled_ = false;
};

// Opens the dialog modally for a check type on a sequence row.
void ExecuteChecksDlg(const QString& checkType, CheckDialogTarget target, QWidget* parent = nullptr);

} // namespace tav
