#pragma once
#include "review/columns/ColumnChooser.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

// "View Columns": the widgets of TColumnChooser. Every change shows in the grid
// behind at once; Cancel goes back to the state at opening.
namespace tav {

class TSelectClosFrm : public QDialog {
    Q_OBJECT
public:
    TSelectClosFrm(QList<TGridStatus>& status, std::function<void()> applyToGrid, const QString& appDir,
                   QWidget* parent = nullptr);

    TColumnChooser& logic() { return logic_; }

    QLabel *Label1, *Label2;
    QComboBox* cbxScheme;
    QListWidget* clbVisibleCols;
    QPushButton *btnSaveAs, *btnShow, *btnHide, *btnReset, *BitBtn1, *BitBtn2;

    void reject() override;

private:
    void showChecks();
    void updateButtons();

    TColumnChooser logic_;
    bool filling_ = false;
};

} // namespace tav
