// The window's print dispatch: which report the page shown prints, with the
// data of the active analyser.
#include "frame/InstrumentSlot.h"
#include "frame/MainWindow.h"
#include "frame/sequence/SequenceEditor.h"
#include "frame/sequence/SequenceGrid.h"

#include "analysis/checks/CheckGrid.h"
#include "platform/Dialogs.h"
#include "platform/GuardedApplication.h"
#include "platform/Globals.h"
#include "review/report/ReportForms.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>

namespace tav {

using namespace report;

// The tag says what to do (4 and 0 print, 5 previews, 6 makes a PDF) and the page shown says which
// report. Each branch hands RunReport a function that builds the report; these functions capture
// locals by reference, so they must run before this one returns.
void TfrmTavorine::ActionPrintExecute(int tag) {
    GuardedApplication::guarded([&] {
        report::ReportOutputs& out = Reports;
        SetWindowOutputs(out, this);
        // Set only while empty, so a path function already in place stays. The folder is looked up
        // when the function runs, so it follows the analyser active at that moment.
        if (!out.pdfPath)
            out.pdfPath = [this](const Report& r) {
                FileDialogRequest req;
                req.title = QStringLiteral("Save Report as PDF");
                req.folder = WorkingDir(ActiveInst);
                req.fileName = QFileInfo(r.Title2).completeBaseName();
                req.filter = QStringLiteral("PDF files (*.pdf)");
                req.defaultExt = QStringLiteral("pdf");
                // The override cursor comes off so the file dialog has a normal pointer; the wait
                // cursor goes back before returning, also when no path was chosen.
                QApplication::restoreOverrideCursor();
                const QString path = Dialogs::current().saveFileName(req);
                QApplication::setOverrideCursor(Qt::WaitCursor);
                return path;
            };

        // Page 0 has no report. The later test of page against tag turns away a mismatch either
        // way: tag 5 on page 4 gives true != false and returns, tag 4 on page 2 gives false !=
        // false and goes on.
        const int page = pgcMain->currentIndex();
        if (page == 0)
            return;
        const PrintMode mode = tag == 4 || tag == 0 ? PrintMode::Print
                               : tag == 5           ? PrintMode::Preview
                               : tag == 6           ? PrintMode::Pdf
                                                    : PrintMode::None;
        // Only the QC page's own button prints there; the other tags belong to pages 1 to 3.
        if ((page == 4) != (tag == 0))
            return;
        // Only printing needs a printer; preview and PDF go on without one. An unset
        // printerAvailable counts as no printer.
        if (mode == PrintMode::Print && !(out.printerAvailable && out.printerAvailable())) {
            out.showError(NoPrinterMessage());
            return;
        }
        TInstrumentSlot& s = ActiveSlot();
        ReportContext ctx;
        ctx.userName = CurrentUserName();
        ctx.paper = DefaultPaper();
        QAction* pressed = nullptr;
        if (tag == 5)
            pressed = page == 1 ? s.tbnPreviewSequence : page == 2 ? tbnPreviewCalibration : tbnPreviewMethod;
        // A local that lives to the end of the lambda, so it spans whichever report runs below.
        PrintScope scope(appDir_, pressed);

        if (page == 1 && pgcSeqRes->currentIndex() == 0) {
            SequenceGrid* g = ActiveEditor();
            if (g)
                g->SelectEditorCell(g->Editor().CurrentCol, g->Editor().CurrentRow);
            RunReport(ReportKind::Sequence, mode,
                      [&]() -> std::unique_ptr<Report> {
                          // Without an active editor there is no grid to print, so the builder
                          // hands back null.
                          if (!g)
                              return nullptr;
                          return SequenceReport(s.CurrentSeqFile(), g->Editor().Grid(), &s.Setup, ctx);
                      },
                      out);
        } else if (page == 1) {
            RunReport(ReportKind::Results, mode,
                      [&]() -> std::unique_ptr<Report> {
                          // The slot's own file says who measured (the other slot may hold another user's).
                          return ResultsReport(s.CurrentResFile(), s.Results().Tree(), s.PrintFormat,
                                               ResultFileUser(s.CurrentResFile()), ctx);
                      },
                      out);
        } else if (page == 2) {
            RunReport(ReportKind::Calibration, mode,
                      [&]() -> std::unique_ptr<Report> { return CalibrationReport(s.Calibration, QString(), ctx); },
                      out);
        } else if (page == 3) {
            RunReport(ReportKind::Method, mode,
                      [&]() -> std::unique_ptr<Report> {
                          TMethodRec rec;
                          s.Method->CollectMethodRec(rec);
                          return MethodReport(s.CurrentMthFile(), rec, s.Method->cbxMthLibrary.text(),
                                              s.Method->cbxUseAsOstrel.checked, ctx);
                      },
                      out);
        } else if (page == 4) {
            // Print is fixed here because page 4 gets this far only with tag 0, which maps to
            // Print.
            RunReport(ReportKind::QC, PrintMode::Print,
                      [&]() -> std::unique_ptr<Report> { return QCReport(QualityChecks().sgrQualityCheck, ctx); },
                      out);
        }
    });
}

} // namespace tav
