#pragma once
#include "review/dialogs/NewCalibration.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace tav {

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

public slots:
    void BitBtn1Click();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void cbxFitTypeChange(int index);
    void speNoStdChange(int value);
    void collect();

    NewCalibration logic_;
    NewCalibrationTarget target_;
    bool filling_ = false;
};

// The modal "Method 1631" box: the number of blanks, 3 to 5.
int AskNumberOfBlanks(QWidget* parent);

} // namespace tav
