#pragma once
#include "frame/sequence/MultiAdd.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace tav {

class SequenceEditor;

// "Add multiple samples to Sequence n": the options of a multi-add block. OK
// writes the block into the slot's sequence (MultiAddRows) and closes only when
// it was written.
class TfrmMultiAdd : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMultiAdd(SequenceEditor& editor, QWidget* parent = nullptr);

    MultiAddOptions Options() const;

    QSpinBox* spTotalSamp;
    QSpinBox* speStartPos;
    QSpinBox* speRuns;
    QComboBox* cbxName;
    QLineEdit* ebxID;
    QLineEdit* ebxMass;
    QLineEdit* ebxVolume;
    QCheckBox* ckbAutoCal;
    QCheckBox* ckbAutoCheckCal;
    QCheckBox* cbxAddCheck;
    QSpinBox* speEverySample;
    QCheckBox* ckbAutoCheckLSamp;
    QComboBox* cbxCheck;

public slots:
    void btnOkClick();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void cbxAddCheckClick();
    void spTotalSampExit();
    void cbxNameExit();

    SequenceEditor& ed_;
};

// Shows the dialog for the slot; true when rows were added.
bool ShowMultiAddDlg(SequenceEditor& editor, QWidget* parent = nullptr);

} // namespace tav
