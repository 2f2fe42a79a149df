/*
 * Declares a Qt dialog with public edit fields and buttons that holds its TDilutionRecalc by
 * value, so the logic object lives exactly as long as the window.
 */
#pragma once
#include "review/dilution/DilutionRecalc.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

// "Dilution Recalculation": the widgets of TDilutionRecalc.
namespace tav {

class TfrmDilutionRecalc : public QDialog {
    Q_OBJECT
public:
    TfrmDilutionRecalc(TDilutionHost& host, QWidget* parent = nullptr);

    // The reference points into the dialog and must not be kept beyond it.
    TDilutionRecalc& logic() { return logic_; }
    bool DisplayRecord(const QString& fileName, const TZQRTree& tree, int row);

    QLineEdit *ebxName, *ebxID, *ebxCMass, *ebxCVolume, *ebxCMass2, *ebxCVolume2, *ebxCDilution;
    QLineEdit *ebxNMass, *ebxNVolume, *ebxNMass2, *ebxNVolume2, *ebxNDilution;
    QPushButton *btnPrevious, *btnNext, *btnApply, *btnCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showState();

    TDilutionRecalc logic_;
    bool showing_ = false;
};

} // namespace tav
