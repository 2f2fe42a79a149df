#pragma once
#include "review/GridStatus.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

// The review dialogs of one analyser slot's results page: result details (double
// click on a row), Change Dilution, Export and Configure Grid View. The window
// makes one per slot and connects its buttons; this holds the one open details
// and dilution dialog of the slot.
namespace tav {

class ResultFiles;
class TResultRecalculation;
class TResultsGrid;
class TTreeDrawGrid;
class TfrmResultDetails;
class TfrmDilutionRecalc;

class TResultReview : public QObject {
    Q_OBJECT
public:
    struct Context {
        int slot = 1;
        ResultFiles* files = nullptr;
        TTreeDrawGrid* grid = nullptr;
        TResultsGrid* resultsGrid = nullptr;
        TResultRecalculation* recalc = nullptr;
        QString appDir;
        QString* exportPath = nullptr; // [Export] FilePath
        int* exportDelimiter = nullptr; // [Export] Delimiter
        QWidget* window = nullptr;
        std::function<double()> signalCeiling;
        // After the column chooser: report formats refreshed.
        std::function<void()> columnsChosen;
    };
    explicit TResultReview(Context c, QObject* parent = nullptr);
    ~TResultReview() override;

    // The details of the grid's current row (not modal; one at a time).
    void tdgResultsDblClick();
    // The dilution dialog on the current row (modal; nothing without result rows).
    void tbnChangeDilutionClick();
    void tbnExportClick();
    void tbnViewColsClick();

    TfrmResultDetails* details() const;

    // The dialog of the export; tests and the window may replace it.
    std::function<bool(QString& path, int& index, QChar& delimiter)> executeExportDialog;

private:
    Context c_;
    QPointer<TfrmResultDetails> details_;
    QPointer<TfrmDilutionRecalc> dilution_;
};

} // namespace tav
