#pragma once
#include "engine/prep/StandardsPrep.h"
#include "frame/prep/PrepPanel.h"

#include <QDialog>
#include <QStringList>
#include <functional>

class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace tav {

// "Auto Dilute Stds": the standards to make from one stock solution, their
// volumes (computed afresh on every change) and the start of the preparation.
// OK checks the table, then runs onPrepare with only Cancel live; a finished
// preparation closes the dialog, a cancelled or failed one leaves it open and
// the next OK resumes at the first standard not made.
class TfrmAutoDilute : public QDialog {
    Q_OBJECT
public:
    TfrmAutoDilute(int asMaxPos, const QString& mthUnit, QWidget* parent = nullptr);

    int AsMaxPos;
    QString MthUnit;
    bool AbortPrepare = false;
    bool Calculated = false;

    // Proposed standards (from the calibration library or the method): up to
    // the 10 rows; an eleventh point and beyond are left out.
    void SetStandards(const QList<StandardRow>& rows);
    QList<StandardRow> Rows() const;
    int StockPos() const;
    double StockConc() const;
    int MinVol() const;
    int MaxVol() const;
    void CalculateVolumes();
    // Selects a standard's row (the preparation's progress).
    void SelectStandard(int row);

    // The preparation and its stop (the main window's PrepareStandards and
    // AbortPrepareStandards); failedRow names the standard that was not made.
    std::function<TDilutorPreparation::Outcome(int& failedRow)> onPrepare;
    std::function<void()> onAbort;
    // What the dilutor itself refuses once the table is right (a pot it cannot
    // fill): the message, or empty when the preparation may start.
    std::function<QString()> onCheck;
    // A row's made mark is dropped when the row is edited after it was made.
    std::function<void(int row)> onRowEdited;

    // The text of the last balloon ("" none), for the checks' tests.
    QString LastBalloon() const { return lastBalloon_; }
    bool Preparing() const { return preparing_; }

    QTableWidget* AdvStringGrid1;
    QLineEdit* edtSamplePos;
    QDoubleSpinBox* edtStockConc;
    QLabel* Label5;
    QSpinBox* speDilMinVol;
    QSpinBox* speDilMaxVol;
    QGroupBox* gbxStock;
    QGroupBox* gbxDiluted;
    QPushButton* btnCalculate;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnClose;
    QWidget* Panel1;
    QLabel* lblPanel;
    QProgressBar* progress;

public slots:
    void btnCalculateClick();
    void btnOkClick();
    void btnCancelClick();

    void reject() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void cellChanged(QTableWidgetItem* item);
    void setPreparing(bool on);
    void placePanel();
    void showBalloon(int row, int col, const QString& title, const QString& text);
    void paintRow(int row);
    QString cell(int row, int col) const;
    void setCell(int row, int col, const QString& text);
    void snapToStep(QSpinBox* box);

    QStringList previous_; // last accepted text per (row, col) of the editable columns
    QString lastBalloon_;
    PrepPanel panel_;
    bool preparing_ = false;
    bool filling_ = false;
};

} // namespace tav
