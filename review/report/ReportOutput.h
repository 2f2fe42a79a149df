#pragma once
#include "review/report/Report.h"

#include <QString>
#include <functional>
#include <memory>

class QAction;
class QPagedPaintDevice;
class QPrinter;
class QWidget;

// Where a prepared report goes: the system's printer dialog, a preview, or a
// PDF file. All three paint through Report::Render.
namespace tav::report {

enum class ReportKind { Sequence, QC, Results, SingleAnalysis, Calibration, Method, SamplePrep, Count };

// A printer is installed: the system names a default printer or lists one.
// Errors while asking count as no printer.
bool PrinterAvailable();
// The paper of the default printer (A4 without one).
QPageSize DefaultPaper();

// Shows the printer dialog and, unless it is cancelled, counts the pages and
// prints them (off the window's thread, as WritePdf). False when nothing was printed.
bool PrintWithDialog(Report& report, QWidget* parent);
// Counts the pages and shows the preview (modal).
void Preview(Report& report, QWidget* parent);
// Counts the pages and writes the PDF file. Both passes run on a thread of their
// own while the caller's event loop keeps running (the window stays responsive),
// so the report must not be touched by anything else meanwhile; raises
// std::runtime_error when the file cannot be written.
void WritePdf(Report& report, const QString& path);

// The printer dialog's "Print to File": painting on printer now would have Qt
// open its output file by name (a preview's painting does not).
bool PrintsToFile(QPrinter& printer);
// Paints on printer; when it prints to a file, the PDF goes instead into that
// file opened by the own-files routine (another account's link in its place is
// refused), with the printer's page layout and resolution.
void PaintOn(QPrinter& printer, const std::function<void(QPagedPaintDevice&)>& paint);
// What the printer dialog's OK leads to: the report counted and painted on printer
// (or into its file, as PaintOn), off the window's thread as WritePdf.
void PrintOn(Report& report, QPrinter& printer);
// The paint request of the preview: the pages on screen, or the preview's own
// print (to a file as PaintOn).
void PaintRequested(Report& report, QPrinter& printer);

// How a print command ends: printed through the printer dialog, previewed, or
// written to a PDF file; None builds the report and prints nothing.
enum class PrintMode { None, Print, Preview, Pdf };

// The outputs a print command uses; the window's are the dialogs above, a test
// sets its own.
struct ReportOutputs {
    std::function<bool()> printerAvailable = [] { return PrinterAvailable(); };
    std::function<void(const QString& message)> showError;
    std::function<bool(Report&)> print;
    std::function<void(Report&)> preview;
    // The PDF file to write (empty: cancelled).
    std::function<QString(const Report&)> pdfPath;
    std::function<void(Report&, const QString& path)> writePdf = [](Report& r, const QString& p) { WritePdf(r, p); };
};

// Sets the outputs a window left empty: errors in a message box, the printer
// dialog and the preview over parent, each with the wait cursor lifted.
void SetWindowOutputs(ReportOutputs& outputs, QWidget* parent);

// Held while a window's print command runs: the wait cursor, the pressed
// preview button and the working folder come back also when a report fails.
class PrintScope {
public:
    PrintScope(const QString& dir, QAction* pressed);
    ~PrintScope();
    PrintScope(const PrintScope&) = delete;
    PrintScope& operator=(const PrintScope&) = delete;

private:
    QString dir_;
    QAction* pressed_;
};

// The two-line message of a print without a printer.
QString NoPrinterMessage();

// One print command: without a printer, Print shows the message and builds
// nothing (preview and PDF need none); a kind already in use drops the request;
// a build that gives no report (an empty results grid) prints nothing. True when
// a report went out.
bool RunReport(ReportKind kind, PrintMode mode, const std::function<std::unique_ptr<Report>()>& build,
               const ReportOutputs& outputs);

// At most one report of each kind at a time: a request while one is in use is
// dropped (the preview and the PDF writing keep the event loop running).
class ReportGuard {
public:
    explicit ReportGuard(ReportKind kind);
    ~ReportGuard();
    ReportGuard(const ReportGuard&) = delete;
    ReportGuard& operator=(const ReportGuard&) = delete;
    bool acquired() const { return acquired_; }
    static bool inUse(ReportKind kind);

private:
    ReportKind kind_;
    bool acquired_;
};

} // namespace tav::report
