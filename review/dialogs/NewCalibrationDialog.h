#pragma once
#include "review/dialogs/NewCalibration.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <functional>

class QComboBox;
class QKeyEvent;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace tav {

class StandardsDelegate;

// "New Calibration Settings": shows a NewCalibration and forwards the user's actions.
class TfrmNewCalibration : public QDialog {
    Q_OBJECT
public:
    TfrmNewCalibration(int inst, TCalibration* cal, const TSetup& setup, const TMethodCalRec& method,
                       NewCalibrationTarget target, bool editorVariant = false, QWidget* parent = nullptr);

    NewCalibration& Logic() { return logic_; }

    QComboBox* cbxFitType;
    QSpinBox* speNoStd;
    QSpinBox* speNoRuns;
    QTableWidget* sgrStandards;
    QPushButton *BitBtn1, *btnCancel;

    // The "Method 1631" box; tests replace it.
    std::function<int()> AskNumberOfBlanks;

    // The standards grid from the logic.
    void showGrid();
    // The open cell editor of the standards grid, or null.
    QLineEdit* CellEditor() const {
        // A closed editor is hidden at once and deleted later.
        return cellEditor_ && !cellEditor_->isHidden() ? cellEditor_.data() : nullptr;
    }

public slots:
    void BitBtn1Click();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    friend class StandardsDelegate;
    // A key in the cell editor; true when it was dealt with here.
    bool editorKey(QLineEdit* edit, QKeyEvent* event);
    void commitCellEditor();
    void cbxFitTypeChange(int index);
    void speNoStdChange(int value);
    void collect();

    NewCalibration logic_;
    NewCalibrationTarget target_;
    StandardsDelegate* delegate_ = nullptr;
    QPointer<QLineEdit> cellEditor_;
    bool filling_ = false;
};

// The modal "Method 1631" box: the number of blanks, 3 to 5.
int AskNumberOfBlanks(QWidget* parent);

} // namespace tav
