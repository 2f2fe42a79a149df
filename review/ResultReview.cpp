/*
 * Opens the dialogs that act on one slot's results, handing each the files, grid and settings held
 * in the Context. A request is dropped without a message when a pointer it tests is null, or when
 * its details or dilution dialog is already open. The details window stays open beside the grid
 * and is followed through a QPointer, while the other dialogs run to their end inside the call.
 * Changes reach the grid through callbacks: the dilution host for recalculated rows, the status
 * callback for chosen columns.
 */
#include "review/ResultReview.h"

#include "analysis/calibration/Recalculation.h"
#include "analysis/results/ResultFiles.h"
#include "platform/GuardedApplication.h"
#include "platform/Texts.h"
#include "review/ResultsGrid.h"
#include "review/columns/ColumnChooserDialog.h"
#include "review/details/ResultDetailsDialog.h"
#include "review/dilution/DilutionRecalcDialog.h"
#include "review/export/ExportDialog.h"
#include "review/export/ResultsExport.h"
#include "treegrid/grid/TreeCustomGrid.h"

namespace tav {

namespace {

// The slot's recalculation and grid behind the dilution dialog.
struct DilutionHost : TDilutionHost {
    TResultRecalculation& recalc;
    TTreeDrawGrid& grid;
    DilutionHost(TResultRecalculation& r, TTreeDrawGrid& g) : recalc(r), grid(g) {}
    void RecalculateResults(char t, float i, float s, const QString& cal, double m, double v, double m2, double v2,
                            int pos, float c, int fit) override {
        recalc.RecalculateResults(t, i, s, cal, m, v, m2, v2, pos, c, fit);
    }
    void RefreshGrid() override { grid.RefreshFromData(); }
    void SelectRow(int row) override {
        // A row outside the grid leaves the selection where it is: with 5 rows, 0 to 4 are
        // selected, while -1 and 5 are ignored.
        if (row >= 0 && row < grid.RowCount())
            grid.SetRow(row);
    }
};

QString caption(int slot, const QString& form) {
    return strctInstrument + QLatin1Char(' ') + QString::number(slot) + QStringLiteral(" - ") + form;
}

} // namespace

TResultReview::TResultReview(Context c, QObject* parent) : QObject(parent), c_(std::move(c)) {
    executeExportDialog = [this](QString& p, int& i, QChar& d) { return ExecuteExportDlg(p, i, d, false, c_.window); };
}

TResultReview::~TResultReview() {
    // The details window is a child of the main window, so it would otherwise outlive this object.
    // The pointer is null if the window has already been destroyed, and deleting null does
    // nothing.
    delete details_.data();
}

TfrmResultDetails* TResultReview::details() const { return details_.data(); }

void TResultReview::tdgResultsDblClick() {
    if (details_ || !c_.files || !c_.grid)
        return;
    GuardedApplication::guarded([&] {
        auto* d = new TfrmResultDetails(c_.window);
        // Closing destroys the window, which clears details_ and so lets the next double click
        // open a new one.
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->setWindowFlag(Qt::Window);
        d->setWindowTitle(caption(c_.slot, d->windowTitle()));
        d->signalCeiling = c_.signalCeiling;
        details_ = d;
        d->DisplayRecord(c_.files->CurrentResFile, c_.files->Tree(), c_.grid->Row());
        d->show();
        d->ShiftLeftAxis();
    });
}

void TResultReview::tbnChangeDilutionClick() {
    if (dilution_ || !c_.files || !c_.grid || !c_.recalc || c_.files->Tree().CountRows() <= 1)
        return;
    DilutionHost host(*c_.recalc, *c_.grid);
    TfrmDilutionRecalc d(host, c_.window);
    dilution_ = &d;
    d.setWindowTitle(caption(c_.slot, d.windowTitle()));
    // Read once, so that the starting direction and the displayed record belong to the same row.
    const int row = c_.grid->Row();
    d.logic().nextSample = TDilutionRecalc::StartsForwards(c_.files->Tree(), row);
    if (GuardedApplication::guarded([&] { d.DisplayRecord(c_.files->CurrentResFile, c_.files->Tree(), row); }))
        d.exec();
    dilution_ = nullptr;
}

void TResultReview::tbnExportClick() {
    if (!c_.files || !c_.exportPath || !c_.exportDelimiter)
        return;
    // The dialog function is taken at the click, so one put in place after construction is used.
    TResultsExport e{*c_.exportPath, *c_.exportDelimiter, executeExportDialog};
    GuardedApplication::guarded([&] { e.Run(c_.files->Tree(), c_.files->CurrentResFile); });
}

void TResultReview::tbnViewColsClick() {
    if (!c_.resultsGrid || !c_.resultsGrid->status())
        return;
    TResultsGrid* rg = c_.resultsGrid;
    {
        TSelectClosFrm d(*rg->status(), [rg] { rg->StatusChanged(); }, c_.appDir, c_.window);
        d.exec();
    }
    // Runs however the chooser was closed, since the result of exec is not looked at, and after
    // the dialog has been destroyed.
    if (c_.columnsChosen)
        c_.columnsChosen();
}

} // namespace tav
