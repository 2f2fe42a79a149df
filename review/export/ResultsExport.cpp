/*
 * Turns a result tree into delimited text and writes it to a file the user picks, with helpers
 * that check and take apart paths from the dialog and the settings. Run proposes a path, lets the
 * dialog callback change it, asks before replacing a file, then has ExportRows build the whole
 * text in memory before writing it. ExportRows quotes through ExportField and notes rows it must
 * skip or leave undated, which ExportProblems words for the user afterwards. SettingsSaveFolders
 * stands apart from that path: it reads the settings and sorts the folders they name by whether
 * they lie inside the data folder.
 */
#include "review/export/ResultsExport.h"
#include "platform/OwnFiles.h"

#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Texts.h"
#include "platform/Win1252.h"
#include "review/ResultsGrid.h"
#include "treegrid/tree/Tree.h"

#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <stdexcept>

namespace tav {

QChar ExportDelimiter(int index) {
    switch (index) {
    case 1: return QLatin1Char(';');
    case 2: return QLatin1Char(',');
    case 3: return QLatin1Char(' ');
    default: return QLatin1Char('\t');
    }
}

QString ExportField(const QString& value, QChar d) {
    if (!value.contains(d) && !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\r')) &&
        !value.contains(QLatin1Char('\n')))
        return value;
    QString q = value;
    // With a comma as delimiter, 5" x becomes "5"" x" once the outer quotes are added.
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString ExportHeader(QChar d) {
    QStringList f;
    // The count starts at 0 here but at 1 in ExportLine, so caption a heads Attribute(a + 1): the
    // "ID" at 4 stands over Attribute(5).
    for (int a = 0; a < kResultAttributes; ++a) {
        if (a == 4)
            f << QStringLiteral("ID");
        else if (a == 11)
            f << strctSlope;
        else
            f << ResultsHeaderCaption(a);
    }
    for (QString& s : f)
        s = ExportField(s, d);
    return f.join(d);
}

// The upper bound is exclusive: 2958465.75, 18:00 on the last day, passes and 2958466.0 does not.
bool ExportableDate(double value) {
    // 1 January 0001 up to the end of 31 December 9999, in days since 30 December 1899.
    return std::isfinite(value) && value >= -693593.0 && value < 2958466.0;
}

QString ExportLine(const TTreeItem& it, QChar d) {
    QStringList f;
    for (int n = 1; n <= kResultAttributes; ++n) {
        // A refused date still adds an empty field, so the later columns stay under their
        // captions.
        if (n == 21)
            f << ExportField(ExportableDate(it.Attribute21) ? DateTimeToStr(it.Attribute21) : QString(), d);
        else
            f << ExportField(it.Attribute(n), d);
    }
    return f.join(d);
}

ExportOutcome ExportRows(const TZQRTree& tree, QChar d) {
    ExportOutcome r;
    const int nodes = tree.CountNodes();
    // Node 0 is not a result row. With nothing after it the text stays empty, without even the
    // header line.
    if (nodes <= 1)
        return r;
    QString out = ExportHeader(d) + QStringLiteral("\r\n");
    for (int i = 1; i < nodes; ++i) {
        const TZQRTreeNode* node = tree.GetNodeByIndex(i);
        // A missing node and an item of another type both end as null here; the row is noted and
        // the export goes on.
        const auto* it = node ? dynamic_cast<const TTreeItem*>(node->Item()) : nullptr;
        if (!it) {
            r.skipped << i;
            continue;
        }
        if (!ExportableDate(it->Attribute21))
            r.undated << i;
        out += ExportLine(*it, d) + QStringLiteral("\r\n");
    }
    r.text = toWin1252(out);
    return r;
}

namespace {
QString rowList(const QList<int>& rows) {
    QStringList s;
    if (rows.size() == 1)
        return QStringLiteral("row %1").arg(rows.front());
    for (int row : rows.mid(0, 20))
        s << QString::number(row);
    // For 25 rows the list shows the first 20 numbers and "...", while ExportProblems still gives
    // the full count.
    if (rows.size() > 20)
        s << QStringLiteral("...");
    return QStringLiteral("rows ") + s.join(QStringLiteral(", "));
}
} // namespace

QString ExportProblems(const ExportOutcome& o) {
    QStringList parts;
    if (!o.skipped.isEmpty())
        parts << QStringLiteral("%1 result row(s) could not be exported and were left out (%2).")
                     .arg(o.skipped.size())
                     .arg(rowList(o.skipped));
    if (!o.undated.isEmpty())
        parts << QStringLiteral("%1 result row(s) hold no valid date; their date field was left empty (%2).")
                     .arg(o.undated.size())
                     .arg(rowList(o.undated));
    return parts.join(QStringLiteral("\n"));
}

bool ValidExportName(const QString& path) {
    const QString s = SlashPath(path);
    const QString name = s.mid(s.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // "run.txt" passes with its dot at 3 of 7 characters; ".txt" fails with the dot at 0, and
    // "run." fails with the dot at the end.
    return !name.isEmpty() && dot > 0 && dot < name.size() - 1;
}

QString ExportFolderOf(const QString& path) {
    const QString s = SlashPath(path);
    // Without a slash lastIndexOf gives -1, so left(0) returns an empty folder: "run.txt" gives
    // "", "/data/run.txt" gives "/data/".
    return s.left(s.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExportFolderSetting(const QString& stored, const QString& dataFolder) {
    const QString s = stored.trimmed();
    const bool driveLetter = s.size() >= 2 && s[1] == QLatin1Char(':') && s[0].isLetter();
    if (s.isEmpty() || driveLetter) {
        const QString folder = SlashPath(dataFolder);
        return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    }
    return stored;
}

SavedIntoFolders SettingsSaveFolders(const QString& dataFolder) {
    SavedIntoFolders out;
    const QString folder = dataFolder.isEmpty() ? QDir::currentPath() : dataFolder;
    QStringList named;
    QString exportFolder;
    // A throw partway keeps the names gathered so far, which still go through the check below;
    // exportFolder is read last and then stays empty.
    try {
        const IniFile ini(QDir(folder).filePath(QStringLiteral("Tavorine.ini")));
        const QString recent = QStringLiteral("Recent File List");
        for (const char* key : {"WorkingDir", "WorkingDir2"}) {
            const QString dir = SlashPath(ini.ReadString(recent, QString::fromLatin1(key), QString()).trimmed());
            if (!dir.isEmpty())
                named << dir;
        }
        // These settings name files, so only their folder counts; a bare file name gives ".",
        // which resolves to the data folder below.
        for (const char* key : {"Method1", "Method2", "Results1", "Results2", "Sequence1", "Sequence2"}) {
            const QString file = SlashPath(ini.ReadString(recent, QString::fromLatin1(key), QString()).trimmed());
            if (!file.isEmpty())
                named << QFileInfo(file).path();
        }
        exportFolder =
            ExportFolderOf(ExportFolderSetting(ini.ReadString(QStringLiteral("Export"), QStringLiteral("FilePath"), QString()),
                                               folder));
    } catch (const std::exception&) {
        // Only the folders every start cleans.
    }
    // Any member of a shared folder writes these settings: only what lies inside
    // the data folder is the start's to tidy.
    const auto inside = [&](const QString& name) {
        // The resolved path serves the test only. The results carry the name as it was read, so a
        // relative entry stays relative for the caller.
        const QString path = QDir::isAbsolutePath(name) ? name : QDir(folder).filePath(name);
        if (PlaceInDataFolder(path).reach == DataFolderReach::Inside)
            return true;
        // Several settings may share a folder: outside lists it once, while folders can hold it
        // more than once.
        if (!out.outside.contains(name))
            out.outside << name;
        return false;
    };
    for (const QString& dir : named)
        if (inside(dir))
            out.folders << dir;
    if (!exportFolder.isEmpty() && inside(exportFolder))
        out.exportFolder = exportFolder;
    return out;
}

QString ProposedExportPath(const QString& folder, const QString& resultFile) {
    // The added slash keeps ExportFolderOf from cutting off the last folder: "/data/out" with
    // "a.b.res" gives "/data/out/a.b.txt".
    QString f = ExportFolderOf(SlashPath(folder).endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
    const QString name = QFileInfo(SlashPath(resultFile)).completeBaseName();
    return name.isEmpty() ? f : f + name + QStringLiteral(".txt");
}

bool TResultsExport::Run(const TZQRTree& tree, const QString& currentResFile) {
    if (!currentResFile.isEmpty())
        ExportPath = ProposedExportPath(ExportFolderOf(ExportPath), currentResFile);
    // Runs on every way out, cancel and exceptions included, and cuts the file name off again,
    // because ExportPath refers to a setting that holds a folder between exports.
    struct Restore {
        QString& p;
        ~Restore() { p = ExportFolderOf(p); }
    } restore{ExportPath};
    // The qualifier is needed: inside this struct the plain name means the index member, not the
    // function.
    QChar delimiter = tav::ExportDelimiter(ExportDelimiter);
    if (!executeDialog || !executeDialog(ExportPath, ExportDelimiter, delimiter))
        return false;
    if (QFileInfo::exists(ExportPath) &&
        Dialogs::current().messageDlg(QStringLiteral("%1 already exists.\r\nDo you want to replace it?").arg(ShownName(ExportPath)),
                                      MsgType::Confirmation, {MsgResult::Yes, MsgResult::No}) != MsgResult::Yes)
        return false;
    // Written beside the old file and renamed over it when complete.
    OwnSaveFile f(ExportPath);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("Cannot create file \"%1\". %2").arg(ShownName(ExportPath), f.errorString()).toStdString());
    const ExportOutcome outcome = ExportRows(tree, delimiter);
    if (f.write(outcome.text) != outcome.text.size() || !f.commit())
        throw std::runtime_error(QStringLiteral("Cannot write file \"%1\". %2").arg(ShownName(ExportPath), f.errorString()).toStdString());
    // Never a silent gap: the user learns which rows the file lacks.
    const QString problems = ExportProblems(outcome);
    if (!problems.isEmpty())
        Dialogs::current().messageDlg(ShownName(ExportPath) + QStringLiteral("\n") + problems, MsgType::Warning, {MsgResult::Ok});
    return true;
}

} // namespace tav
