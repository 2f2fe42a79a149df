#pragma once
// A program's close over the result files its section of "Recentfiles.ini" lists,
// each with a work copy ahead of its result file (rows stored after the last
// save): opened by this run or added by someone else, inside the data folder,
// outside it, or reached through another account's link. Only this run's files
// (not through such a link) and the files inside the data folder are made whole;
// every other one stays as it was, with its entry, and nothing is shown.
#include "analysis/results/Bzip2File.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "common/WorkCopyBytes.h"
#include "platform/IniFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <functional>

namespace tav::test {

enum class CloseWhere { Inside, Outside, ThroughLink };

struct CloseCase {
    QString listed; // the name in the list
    QString real;   // where its files are
    CloseWhere where;
    bool opened;
    bool acted() const { return opened ? where != CloseWhere::ThroughLink : where == CloseWhere::Inside; }
};

inline QByteArray CloseCaseBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
}

inline QByteArray CloseCaseExpanded(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return "missing";
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    try {
        BzExpand(in, out);
    } catch (const std::exception& e) {
        return QByteArray("not whole: ") + e.what();
    }
    return out.data();
}

// A work copy's row that begins with text (a close makes whole only a copy that reads as one).
inline QByteArray CloseCaseRow(const QByteArray& text) {
    QByteArray row(TResPointRec::Size, '\0');
    row.replace(0, text.size(), text);
    return row;
}
inline QByteArray CloseCaseSaved(const QString& name) { return WorkCopyBytes(0) + CloseCaseRow("saved rows of " + name.toUtf8()); }
inline QByteArray CloseCaseStoredAfter() { return CloseCaseRow(", and the rows stored after"); }

// Closes the files listed in section of data's list; gets the data folder and the
// names this run opened, returns the texts it showed.
using CloseRun = std::function<QStringList(const QString& data, const QStringList& openedThisRun)>;

// Plants the table (the link's cases when throughLink, a link of another account's
// in the data folder leading to outside, is given), runs close and returns what
// went wrong, one line a case; empty when every case held.
inline QString RunCloseTable(const QString& data, const QString& outside, const QString& throughLink,
                             const QString& section, const CloseRun& close) {
    QList<CloseCase> cases;
    QStringList opened;
    for (CloseWhere where : {CloseWhere::Inside, CloseWhere::Outside, CloseWhere::ThroughLink}) {
        if (where == CloseWhere::ThroughLink && throughLink.isEmpty())
            continue;
        for (bool own : {true, false}) {
            const QString name = QStringLiteral("%1-%2.rsf")
                                     .arg(where == CloseWhere::Inside    ? "inside"
                                          : where == CloseWhere::Outside ? "outside"
                                                                         : "link")
                                     .arg(own ? "opened" : "added");
            CloseCase c;
            c.where = where;
            c.opened = own;
            const QString realFolder = where == CloseWhere::Inside ? data + QStringLiteral("/Own") : outside;
            c.real = realFolder + QLatin1Char('/') + name;
            c.listed = (where == CloseWhere::ThroughLink ? throughLink : realFolder) + QLatin1Char('/') + name;
            QDir().mkpath(realFolder);
            {
                QFile w(WorkCopyName(c.real));
                if (!w.open(QIODevice::WriteOnly) || w.write(CloseCaseSaved(name)) < 0)
                    return QStringLiteral("cannot plant %1").arg(c.real);
            }
            BzCompressFile(WorkCopyName(c.real), c.real);
            {
                QFile w(WorkCopyName(c.real));
                if (!w.open(QIODevice::Append) || w.write(CloseCaseStoredAfter()) < 0)
                    return QStringLiteral("cannot plant %1").arg(c.real);
            }
            if (own)
                opened << c.listed;
            cases << c;
        }
    }
    QString reg = QStringLiteral("[%1]\r\n").arg(section);
    for (qsizetype i = 0; i < cases.size(); ++i)
        reg += QStringLiteral("file%1=%2\r\n").arg(i + 1).arg(cases[i].listed);
    {
        QFile f(data + QStringLiteral("/Recentfiles.ini"));
        if (!f.open(QIODevice::WriteOnly) || f.write(reg.toUtf8()) < 0)
            return QStringLiteral("cannot write the list");
    }
    QList<QByteArray> workBefore, resultBefore;
    for (const CloseCase& c : cases) {
        workBefore << CloseCaseBytes(WorkCopyName(c.real));
        resultBefore << CloseCaseBytes(c.real);
    }

    const QStringList shown = close(data, opened);

    QStringList wrong;
    if (!shown.isEmpty())
        wrong << QStringLiteral("shown: ") + shown.join(QStringLiteral(" | "));
    const IniFile ini(data + QStringLiteral("/Recentfiles.ini"));
    const QStringList listed = OpenFileRegistry::ListedFiles(ini, section);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const CloseCase& c = cases[i];
        const QString name = QFileInfo(c.real).fileName();
        if (c.acted()) {
            if (QFileInfo::exists(WorkCopyName(c.real)))
                wrong << name + QStringLiteral(": work copy left");
            const QByteArray got = CloseCaseExpanded(c.real);
            if (got != CloseCaseSaved(name) + CloseCaseStoredAfter())
                wrong << name + QStringLiteral(": result file holds \"%1\"").arg(QString::fromUtf8(got.left(200)));
            if (listed.contains(c.listed))
                wrong << name + QStringLiteral(": entry kept");
        } else {
            if (CloseCaseBytes(WorkCopyName(c.real)) != workBefore[i])
                wrong << name + QStringLiteral(": work copy changed");
            if (CloseCaseBytes(c.real) != resultBefore[i])
                wrong << name + QStringLiteral(": result file changed");
            if (!listed.contains(c.listed))
                wrong << name + QStringLiteral(": entry dropped");
        }
    }
    return wrong.join(QLatin1Char('\n'));
}

} // namespace tav::test
