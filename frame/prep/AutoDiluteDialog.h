#pragma once
#include "engine/prep/StandardsPrep.h"
#include "frame/prep/PrepDialog.h"

#include <QStringList>
#include <functional>

class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;

namespace tav {

// "Auto Dilute Stds": the standards to make from one stock solution, their
// volumes (computed afresh on every change) and the start of the preparation.
// OK checks the table, then prepares; a finished preparation closes the dialog.
class TfrmAutoDilute : public TPrepDialog {
    Q_OBJECT
public:
    TfrmAutoDilute(int asMaxPos, const QString& mthUnit, QWidget* parent = nullptr);

    QString MthUnit;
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
    QList<PrepStep> Steps() const override;

    QTableWidget* AdvStringGrid1;
    QLineEdit* edtSamplePos;
    QDoubleSpinBox* edtStockConc;
    QLabel* Label5;
    QSpinBox* speDilMinVol;
    QSpinBox* speDilMaxVol;
    QGroupBox* gbxStock;
    QGroupBox* gbxDiluted;
    QPushButton* btnCalculate;

public slots:
    void btnCalculateClick();
    void btnOkClick() override;

private:
    void cellChanged(QTableWidgetItem* item);
    void paintRows() override;
    void paintRow(int row, const PotMarks& marks);
    QString cell(int row, int col) const;
    void setCell(int row, int col, const QString& text);
    void snapToStep(QSpinBox* box);

    QStringList previous_; // last accepted text per (row, col) of the editable columns
    bool filling_ = false;
};

} // namespace tav
