/*
 * Takes a finished report to a printer, a preview window or a PDF file. RunReport drives one
 * request: printer check, guard for the report kind, build, then the callback of the chosen mode,
 * which SetWindowOutputs fills with dialogs where the caller left it empty. Printing and PDF
 * writing prepare and render on a worker thread under a nested event loop, while a preview
 * prepares once and renders on the calling thread at each paint request. A printer set to write to
 * a file is replaced by the PDF writer that WritePdf uses too.
 */
#include "review/report/ReportOutput.h"

#include "platform/Dialogs.h"
#include "platform/OwnFiles.h"
#include "platform/Texts.h"

#include <QAction>
#include <QApplication>
#include <QDir>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPaintEngine>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <array>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <thread>

namespace tav::report {

namespace {
void renderOffThread(Report& report, QPagedPaintDevice& device);

// A PDF written by the programs, into a file that Qt never opens by name: the
// own-files routine opens it (refusing another account's link) and replaces the
// name only when the file is complete.
void writePdfFile(const QString& path, const std::function<void(QPdfWriter&)>& paint) {
    OwnSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()).toStdString());
    {
        // The block ends the writer's life before the commit, so nothing still holds the file when
        // it is completed. If paint throws, the commit is never reached.
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("Tavorine"));
        paint(writer);
    }
    if (!file.commit())
        throw std::runtime_error(
            QStringLiteral("Cannot write file \"%1\". %2").arg(path, file.errorString()).toStdString());
}

// The printer's paper, margins and resolution, for the file its dialog chose.
void likePrinter(QPdfWriter& writer, const QPrinter& printer) {
    // Must run before painting starts: the first page takes its size and resolution from the
    // writer as the painter begins.
    writer.setTitle(printer.docName());
    writer.setResolution(printer.resolution());
    writer.setPageLayout(printer.pageLayout());
}

// One flag per kind, all false at first, shared by every guard. Count is the array size, so a
// kind's value must lie below it.
std::array<bool, size_t(ReportKind::Count)>& usedKinds() {
    static std::array<bool, size_t(ReportKind::Count)> used{};
    return used;
}
} // namespace

bool PrinterAvailable() {
    try {
        if (!QPrinterInfo::defaultPrinterName().isEmpty())
            return true;
        // A system can have printers without a default one, so an empty default name does not
        // settle it.
        return !QPrinterInfo::availablePrinterNames().isEmpty();
    } catch (...) {
        return false;
    }
}

QPageSize DefaultPaper() {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return QPageSize(QPageSize::A4);
    const QPageSize size = info.defaultPageSize();
    return size.isValid() ? size : QPageSize(QPageSize::A4);
}

bool PrintWithDialog(Report& report, QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(QPageLayout(report.Paper, report.Orientation, QMarginsF(0, 0, 0, 0)));
    QPrintDialog dlg(&printer, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    PrintOn(report, printer);
    return true;
}

// True when the pages belong in a file. With a file name set but a preview painting, the answer is
// false, so the pages reach the preview and a repaint writes no file.
bool PrintsToFile(QPrinter& printer) {
    // While a preview paints, the printer's engine is the preview's picture engine.
    const QPaintEngine* engine = printer.paintEngine();
    return !printer.outputFileName().isEmpty() && !(engine && engine->type() == QPaintEngine::Picture);
}

// Runs paint on the calling thread. The device handed over may be a PDF writer instead of the
// printer, so paint must draw on its argument only.
void PaintOn(QPrinter& printer, const std::function<void(QPagedPaintDevice&)>& paint) {
    if (!PrintsToFile(printer)) {
        paint(printer);
        return;
    }
    writePdfFile(printer.outputFileName(), [&](QPdfWriter& writer) {
        likePrinter(writer, printer);
        paint(writer);
    });
}

void PrintOn(Report& report, QPrinter& printer) {
    if (!PrintsToFile(printer)) {
        renderOffThread(report, printer);
        return;
    }
    writePdfFile(printer.outputFileName(), [&](QPdfWriter& writer) {
        likePrinter(writer, printer);
        renderOffThread(report, writer);
    });
}

// Renders without preparing, so Prepare must have run on the report before; Preview does that
// once, ahead of the dialog's repeated paint requests.
void PaintRequested(Report& report, QPrinter& printer) {
    PaintOn(printer, [&report](QPagedPaintDevice& device) { report.Render(device); });
}

void Preview(Report& report, QWidget* parent) {
    report.Prepare();
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(QPageLayout(report.Paper, report.Orientation, QMarginsF(0, 0, 0, 0)));
    QPrintPreviewDialog dlg(&printer, parent);
    dlg.setWindowTitle(report.Title + QLatin1Char(' ') + report.Title2);
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [&report](QPrinter* p) { PaintRequested(report, *p); });
    dlg.exec();
}

namespace {
// Both passes on a thread of their own while the caller's event loop keeps
// running: counting and painting thousands of rows must not hold the window.
void renderOffThread(Report& report, QPagedPaintDevice& device) {
    std::atomic<bool> done{false};
    // Needs no lock: the worker writes it before it ends, and it is read only after the join.
    std::exception_ptr error;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            report.Prepare();
            report.Render(device);
        } catch (...) {
            error = std::current_exception();
        }
        // Set before quit is posted. If the worker ends before the loop starts, the caller either
        // sees done and skips exec, or the queued quit ends it; a quit from elsewhere just
        // re-enters the loop.
        done = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // Without an application there is no loop to keep running.
    if (QCoreApplication::instance())
        while (!done)
            loop.exec();
    // Also keeps loop alive until the worker has finished posting to it. Without an application
    // this is the whole wait.
    worker.join();
    if (error)
        std::rethrow_exception(error);
}
} // namespace

void WritePdf(Report& report, const QString& path) {
    writePdfFile(path, [&](QPdfWriter& writer) {
        writer.setTitle(report.Title + QLatin1Char(' ') + report.Title2);
        writer.setResolution(600);
        renderOffThread(report, writer);
    });
}

QString NoPrinterMessage() { return strcMessage32 + QStringLiteral("\n\n") + strcMessage33; }

// True means the output ran, for printing that its callback returned true. No printer, a kind in
// use, a null report or an empty PDF path each give false.
bool RunReport(ReportKind kind, PrintMode mode, const std::function<std::unique_ptr<Report>()>& build,
               const ReportOutputs& out) {
    if (mode == PrintMode::Print && !(out.printerAvailable && out.printerAvailable())) {
        if (out.showError)
            out.showError(NoPrinterMessage());
        return false;
    }
    // Held until the return: the event loop keeps running during output, so a second request for
    // the same kind can arrive and is turned away here.
    ReportGuard guard(kind);
    if (!guard.acquired())
        return false;
    std::unique_ptr<Report> report = build();
    if (!report)
        return false;
    switch (mode) {
    case PrintMode::None:
        return false;
    case PrintMode::Print:
        return out.print && out.print(*report);
    case PrintMode::Preview:
        if (!out.preview)
            return false;
        out.preview(*report);
        return true;
    case PrintMode::Pdf: {
        const QString path = out.pdfPath ? out.pdfPath(*report) : QString();
        if (path.isEmpty())
            return false;
        out.writePdf(*report, path);
        return true;
    }
    }
    return false;
}

ReportGuard::ReportGuard(ReportKind kind) : kind_(kind), acquired_(!usedKinds()[size_t(kind)]) {
    if (acquired_)
        usedKinds()[size_t(kind)] = true;
}

// A guard that was refused leaves the flag alone; clearing it would release the kind while the
// first guard still holds it.
ReportGuard::~ReportGuard() {
    if (acquired_)
        usedKinds()[size_t(kind_)] = false;
}

bool ReportGuard::inUse(ReportKind kind) { return usedKinds()[size_t(kind)]; }

// Callbacks already set are kept. The new ones hold parent as a plain pointer, so it must outlive
// their use.
void SetWindowOutputs(ReportOutputs& out, QWidget* parent) {
    if (!out.showError)
        out.showError = [](const QString& text) {
            Dialogs::current().messageDlg(text, MsgType::Error, {MsgResult::Ok});
        };
    if (!out.print)
        out.print = [parent](Report& r) {
            // Takes off the wait cursor PrintScope pushed, so the dialog shows a normal one; it is
            // pushed again afterwards for PrintScope's destructor to remove.
            QApplication::restoreOverrideCursor();
            const bool printed = PrintWithDialog(r, parent);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            return printed;
        };
    if (!out.preview)
        out.preview = [parent](Report& r) {
            QApplication::restoreOverrideCursor();
            Preview(r, parent);
            QApplication::setOverrideCursor(Qt::WaitCursor);
        };
}

PrintScope::PrintScope(const QString& dir, QAction* pressed) : dir_(dir), pressed_(pressed) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (pressed_) {
        // Checkable comes first, since an action that is not checkable ignores setChecked; the
        // destructor undoes the two in reverse.
        pressed_->setCheckable(true);
        pressed_->setChecked(true);
    }
}

PrintScope::~PrintScope() {
    if (pressed_) {
        pressed_->setChecked(false);
        pressed_->setCheckable(false);
    }
    QApplication::restoreOverrideCursor();
    QDir::setCurrent(dir_);
}

} // namespace tav::report
