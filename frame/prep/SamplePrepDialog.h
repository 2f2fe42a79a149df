#pragma once
#include "engine/prep/SamplesPrep.h"
#include "frame/prep/PrepDialog.h"
#include "platform/StringTable.h"

#include <QDialog>
#include <QStringList>
#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;
class QToolBar;

namespace tav {

class SampleNamesList;

// "Add multiple samples to Sequence": a block of samples with running
// positions and IDs written into the preparation table.
class TfrmSampPrepMultiAdd : public QDialog {
    Q_OBJECT
public:
    TfrmSampPrepMultiAdd(int maxTrayPos, TStringTable& spSequence, SampleNamesList* names, QWidget* parent = nullptr);

    int EmptyRow = 1;
    int MaxTrayPos;
    TStringTable& spSequence;

    QSpinBox* spTotalSamp;
    QSpinBox* speStartPos;
    QSpinBox* speNewStartPos;
    QComboBox* cbxName;
    QLineEdit* ebxID;
    QLineEdit* ebxMass;
    QLineEdit* ebxVolume;
    QLineEdit* ebxADSampleVol;
    QLineEdit* ebxADFinalVol;

    MultiAddRequest Request() const;

public slots:
    void btnOkClick();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void cbxNameExit();
    SampleNamesList* names_;
};

// Shows the multi-add dialog for the table; true when it was closed with OK.
bool ExecuteSampPrepMultiAdd(int maxTrayPos, TStringTable& grid, SampleNamesList* names, QWidget* parent = nullptr);

// "Sample Preparation": the table of samples to dilute into new tubes, filled
// by hand, by multi add, from the clipboard or a file, and run through the
// dilutor with OK.
class TfrmSamplePrep : public TPrepDialog {
    Q_OBJECT
public:
    TfrmSamplePrep(int asMaxPos, const QString& exeFilePath, QWidget* parent = nullptr);

    QString CurrentFilename;
    QString ExeFilePath;
    SampleNamesList* SampleNames = nullptr;

    // The table (row 0 the headers, column 0 the row numbers).
    const TStringTable& Table() const { return table_; }
    void SetTable(const TStringTable& t);
    bool Modified() const { return modified_; }
    bool IsComplete() const { return tav::IsComplete(table_); }
    void SelectSample(int row);
    QList<PrepStep> Steps() const override { return SampleSteps(table_); }

    // After Multi Add changed the sample-name list.
    std::function<void()> onNamesChanged;
    // The table's print and preview (the report layer's); the buttons stay off
    // while these are empty.
    std::function<void(const TStringTable&)> onPrint;
    std::function<void(const TStringTable&)> onPreview;
    void setPrintHooks(std::function<void(const TStringTable&)> print, std::function<void(const TStringTable&)> preview);

    QToolBar* toolBar;
    QAction *tbnExit, *tbnNewSequence, *tbnLoadSequence, *tbnSaveSequence, *tbnSaveAs, *tbnPrintSequence,
        *tbnPreviewSequence, *tbnInsertRow, *tbnDeleteRow, *tbnCopyRow, *tbnPasteRow, *tbnMultiAdd, *tbnImport;
    QTableWidget* AdvStringGrid1;

public slots:
    void btnOkClick() override;
    void tbnNewSequenceClick();
    void tbnLoadSequenceClick();
    void tbnSaveSequenceClick();
    void tbnSaveAsClick();
    void tbnInsertRowClick();
    void tbnDeleteRowClick();
    void tbnCopyRowClick();
    void tbnPasteRowClick();
    void tbnMultiAddClick();

    void reject() override;

private:
    void cellChanged(QTableWidgetItem* item);
    void refresh();
    void paintRows() override;
    void paintRow(int row, const PotMarks& marks);
    // A bulk entry (file, paste, multi add) gets the cell checks typed entries get.
    void checkTakenCells();
    // The table may be dropped: saved, or the user let it go. False: keep it.
    bool queryKeep();
    bool writeTo(const QString& fileName);
    int currentRow() const;
    void updatePaste();

    TStringTable table_;
    bool modified_ = false;
    bool filling_ = false;
};

} // namespace tav
