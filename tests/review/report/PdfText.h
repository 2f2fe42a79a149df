#pragma once
#include "review/report/Report.h"
#include "review/report/ReportOutput.h"

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

// A report rendered to PDF and read back as `pdftotext -layout` sees it; the
// pages also go to PNG under /tmp when TAV_REPORT_PNG names a prefix (at 80 dots
// per inch, or TAV_REPORT_PNG_DPI).
inline QString PdfText(tav::report::Report& report, const QString& pdfPath, int* pages = nullptr) {
    tav::report::WritePdf(report, pdfPath);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdfPath, QStringLiteral("-")});
    p.waitForFinished(60000);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    if (pages)
        *pages = int(text.count(QLatin1Char('\f')));
    const QByteArray png = qgetenv("TAV_REPORT_PNG");
    if (!png.isEmpty()) {
        QProcess r;
        const QByteArray dpi = qgetenv("TAV_REPORT_PNG_DPI");
        r.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"),
                                             dpi.isEmpty() ? QStringLiteral("80") : QString::fromLatin1(dpi),
                                             pdfPath, QString::fromLocal8Bit(png) + QDir(pdfPath).dirName()});
        r.waitForFinished(60000);
    }
    return text;
}

// The lines of the text with runs of blanks squeezed to one, for comparing rows.
inline QStringList Squeezed(const QString& text) {
    QStringList out;
    for (const QString& l : text.split(QLatin1Char('\n')))
        out << l.simplified();
    return out;
}
