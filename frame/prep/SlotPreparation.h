#pragma once
#include "engine/prep/DilutorPrep.h"
#include "review/report/ReportOutput.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QWidget;

namespace tav {

class TInstrumentSlot;
class TPrepDialog;
class TfrmAutoDilute;
class TfrmSamplePrep;
class SampleNamesList;

// The dilutor preparations of one analyser slot: the tool buttons "Auto
// Dilute Stds" and "Sample Preperation" (on only while the slot's dilutor is
// primed and no sequence runs), their dialogs, and the runs that append the
// rows made to the slot's sequence.
class TSlotPreparation : public QObject {
    Q_OBJECT
public:
    // status: the window's status panel (panel, text).
    TSlotPreparation(TInstrumentSlot& slot, std::function<void(int, const QString&)> status, QObject* parent = nullptr);
    ~TSlotPreparation() override;

    QAction* tbnAutoDiluteStds = nullptr;
    QAction* tbnAutoDiluteSamp = nullptr;
    SampleNamesList* SampleNames = nullptr;
    QString ExeFilePath;
    // Where the preparation table's Print and Preview go: the printer dialog and
    // the preview over the dialog unless set (a test sets its own).
    report::ReportOutputs Reports;
    // After Multi Add changed the sample-name list (the window's name box follows).
    std::function<void()> namesChanged;

    // The buttons follow the dilutor and the run state.
    void EnableButtons(bool autoDilute);
    bool DilutorPrimed() const;

    void tbnAutoDiluteStdsClick(QWidget* parent);
    void tbnAutoDiluteSampClick(QWidget* parent);
    TDilutorPreparation::Outcome PrepareStandards(int& failedRow);
    void AbortPrepareStandards();
    TDilutorPreparation::Outcome PrepareSamples(int& failedRow);

    // A sequence file was loaded: a model that has made nothing (the program
    // started again) takes the pots its rows name as holding what they name.
    void SequenceLoaded();
    // What the dilutor put into each position of the slot's tray, kept across restarts.
    const TPotRecord& Record() { return record(); }
    // The same record for the run's dilutions.
    TPotRecord& PotRecord() { return record(); }
    // The chemist emptied the pot at the run's question: no preparation counts on it.
    void EmptiedByRun(int pot);

    // The dialogs while they are shown.
    QPointer<TfrmAutoDilute> frmAutoDilute;
    QPointer<TfrmSamplePrep> frmSamplePrep;

private:
    // The dilutor is free for a dialog: primed and not preparing. The editor's
    // pending cell is committed first (the rows made go into its sequence).
    bool mayOpenDialog();
    // Shows dlg with a preparation that lives as long as it is open.
    void execDialog(TPrepDialog& dlg);
    // Rows 1.. of the sequence the run has executed: no preparation writes them.
    int executedRows() const;
    void printTable(const TStringTable& table, report::PrintMode mode, QWidget* parent);
    TDilutorPreparation::Outcome run(const QList<PrepStep>& steps, bool markFirst, int& failedRow,
                                     const std::function<void(int)>& select);

    TInstrumentSlot& slot_;
    std::function<void(int, const QString&)> status_;
    std::unique_ptr<TDilutorPreparation> prep_;
    // The record of what the dilutor put into each position, read once from
    // the data folder (the program started again knows what it put there).
    TPotRecord& record();

    // What the preparations left in the pots, kept across the dialogs: one
    // opened again resumes where the last was cut short.
    PrepPots pots_;
    std::unique_ptr<TPotRecord> record_;
};

} // namespace tav
