// The whole life of a result file, generated: a name of any length the program
// accepts (letters of one to four bytes) in a folder as deep as the system lets a
// path be, through a new file, a run storing rows, a save, a normal close, a killed
// program and the next start, and an open again. Every stored row must be found in
// the result file, or in a work copy the open-file list names for the next start.
//
// The check reads the files as a user could: `bzip2 -dc`, the work copy's bytes and
// the list's text, each row found by the name it was stored with at its record's
// place (header of 32 bytes, 30847 bytes a row).
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "frame/setup/ShutDown.h"
#include "frame/setup/StartUp.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"

#include "common/BoundedCheck.h"
#include "common/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

using namespace tav;

namespace {

constexpr qint64 kHeader = 32;
constexpr qint64 kRow = 30847;
constexpr int kSystemPathMax = 4096; // with its closing zero

struct LifeCase {
    int nameBytes = 1;              // the name's bytes before ".rsf"
    std::vector<int> widths{1};     // the bytes of its letters, taken in turn while they fit
    int slack = 0;                  // bytes the work copy's full name stays short of the limit
    int folderBytes = 255;          // the longest folder name on the way
    int folderWidth = 1;            // the bytes of the folders' letters
    int firstRows = 1, afterSave = 0, secondLife = 1;
    bool rewrite = false;           // a sample row stored again after each run
    bool savedInSecondLife = false;
};

std::ostream& operator<<(std::ostream& os, const LifeCase& c) {
    os << "{nameBytes " << c.nameBytes << ", widths";
    for (int w : c.widths)
        os << ' ' << w;
    os << ", slack " << c.slack << ", folderBytes " << c.folderBytes << ", folderWidth " << c.folderWidth
       << ", rows " << c.firstRows << '/' << c.afterSave << '/' << c.secondLife << ", rewrite " << c.rewrite
       << ", savedInSecondLife " << c.savedInSecondLife << '}';
    return os;
}

QString letterOf(int bytes, int i) {
    switch (bytes) {
    case 2:
        return QString(QChar(char16_t(0x00e0 + i % 20)));
    case 3:
        return QString(QChar(char16_t(0x4e00 + i % 50)));
    case 4:
        return QString::fromUcs4(std::u32string(1, char32_t(0x1F600 + i % 40)).data(), 1);
    default:
        return QString(QChar(char16_t(u'a' + i % 26)));
    }
}

// Letters of the widths given, in turn while they fit, then one-byte ones: exactly `bytes` bytes.
QString textOf(int bytes, const std::vector<int>& widths) {
    QString s;
    int used = 0;
    for (size_t i = 0; used < bytes; ++i) {
        int w = widths.empty() ? 1 : widths[i % widths.size()];
        if (used + w > bytes)
            w = 1;
        s += letterOf(w, int(i));
        used += w;
    }
    return s;
}

// The values of a section of an ini text, read as a user reads the file.
QStringList listedIn(const QString& iniPath, const QString& section) {
    QFile f(iniPath);
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    bool in = false;
    // UTF-8 when it starts with its byte-order mark; else one byte a letter.
    const QByteArray bytes = f.readAll();
    const QString text = bytes.startsWith("\xEF\xBB\xBF") ? QString::fromUtf8(bytes.mid(3)) : QString::fromLatin1(bytes);
    for (QString line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('['))
            in = line.compare("[" + section + "]", Qt::CaseInsensitive) == 0;
        else if (in && line.contains('='))
            out << line.mid(line.lastIndexOf('=') + 1);
    }
    return out;
}

QByteArray expanded(const QString& file) {
    if (!QFile::exists(file))
        return {};
    // Through its input: bzip2 takes no file name longer than about 1000 bytes.
    QProcess p;
    p.setStandardInputFile(file);
    p.start("bzip2", {"-dc"});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

QByteArray bytesOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each expected row at its record, and nothing after the last.
bool holdsRows(const QByteArray& b, const QStringList& rows) {
    if (b.size() != kHeader + kRow * rows.size())
        return false;
    for (int i = 0; i < rows.size(); ++i)
        if (!b.mid(kHeader + kRow * i, kRow).contains(rows[i].toLatin1()))
            return false;
    return true;
}

struct Host : ResultFilesHost {
    QString dir;
    QString WorkingDir(int) const override { return dir; }
};

struct LifeShape {
    int depth = 0;     // folders below "Results"
    int pathBytes = 0; // of the work copy's full name
};

// One life; empty when every row was where it must be at each step, else what was not.
std::string LiveOnce(const LifeCase& c, LifeShape* shape = nullptr) {
    static int serial = 0;
    const int id = ++serial;
    TempDir tmp;
    const QString data = QDir(tmp.path()).canonicalPath();
    const QString saved = AppDir();
    struct Back {
        QString dir;
        ~Back() { AppDir() = dir; }
    } back{saved};
    AppDir() = data;
    QDir().mkpath(data + "/Backup");

    const QString name = textOf(c.nameBytes, c.widths);
    const int workName = int(QFile::encodeName(name + ".~rsf").size());
    // Folders below "Results" until the work copy's full name is slack bytes short
    // of the limit (or no folder when that is too short already).
    QString folder = data + "/Results";
    int room = (kSystemPathMax - 1 - c.slack) - int(QFile::encodeName(folder).size()) - 1 - workName;
    int depth = 0;
    for (; room >= 2; ++depth) {
        const int bytes = std::min({c.folderBytes, room - 1, 255});
        folder += "/" + textOf(bytes, {c.folderWidth});
        room -= bytes + 1;
    }
    if (!QDir().mkpath(folder))
        return "the folder could not be made";
    const QString file = folder + "/" + name + ".rsf";
    const QString work = folder + "/" + name + ".~rsf";
    const QString registry = data + "/Recentfiles.ini";
    if (shape)
        *shape = {depth, int(QFile::encodeName(work).size())};
    std::ostringstream where;
    where << "path of " << QFile::encodeName(work).size() << " bytes: ";

    QStringList rows; // what each record must hold
    const auto row = [&](const QString& mark) {
        TTreeItem it;
        it.Attribute1 = "1";
        it.Attribute2 = "1";
        it.Attribute3 = "Sample";
        it.Attribute4 = mark;
        it.Attribute5 = "id";
        it.Attribute6 = ResFixed(1.5);
        it.Attribute7 = ResFixed(0.5);
        it.Attribute8 = ResFixed(1.0);
        it.Attribute9 = ResFixed(0.01);
        it.Attribute12 = ResFixed(1.5);
        it.Attribute13 = ResFixed(0.25);
        it.Attribute14 = it.Attribute15 = it.Attribute16 = kNoValue;
        it.Attribute17 = it.Attribute18 = it.Attribute22 = it.Attribute23 = kNoValue;
        it.Attribute21 = 45000.5;
        return it;
    };
    int marks = 0;
    const auto store = [&](ResultFiles& rf, int n) {
        TMethodRec m;
        m.MthName = "Method A";
        TCalibrationRec cal;
        TPlotData pts[4] = {{0, 0}, {1, 0.5f}, {2, 1}, {3, 0.5f}};
        for (int i = 0; i < n; ++i) {
            const QString mark = QStringLiteral("L%1R%2").arg(id).arg(++marks);
            rf.WriteResultRecord(file, false, row(mark), 0, int(rows.size()) + 1, m, 1.0f, cal, pts, 4);
            rows << mark;
            if (c.rewrite) {
                // The sample row stored again after its next run, in place.
                const QString again = QStringLiteral("L%1R%2").arg(id).arg(++marks);
                rf.WriteResultRecord(file, true, row(again), 0, int(rows.size()), m, 1.0f, cal, pts, 4);
                rows.last() = again;
            }
        }
    };
    // Found in the result file, or in the work copy the list names for the next start.
    const auto found = [&](const char* step) -> std::string {
        if (holdsRows(expanded(file), rows))
            return {};
        if (holdsRows(bytesOf(work), rows) && listedIn(registry, "Tavorine").contains(file))
            return {};
        return where.str() + "after " + step + ", " + std::to_string(rows.size()) +
               " rows are neither in the result file nor in a listed work copy";
    };

    try {
        ScriptedDialogs dialogs;
        Host host;
        host.dir = folder;
        {
            // New file, a run, a save, more rows, a normal close.
            ResultFiles rf(1, host, registry);
            dialogs.inputs.enqueue(name);
            QString current;
            if (!rf.NewResultsFile(current, true) || current != file)
                return where.str() + "the new file was not taken: " + dialogs.texts().join(" | ").toStdString();
            rf.CurrentResFile = current;
            store(rf, c.firstRows);
            rf.SaveResultFile(file);
            store(rf, c.afterSave);
            rf.WaitForBackup();
            ShutDownWork close(data, dialogs, {}, [&] { return rf.OpenedThisRun(); });
            close.Begin();
            while (close.Step()) {
            }
            close.Finish();
            if (std::string e = found("the first close"); !e.empty())
                return e;
        }
        {
            // Opened again, more rows, and the program killed (nothing closed).
            ResultFiles rf(1, host, registry);
            if (!rf.LoadResultFile(file))
                return where.str() + "not opened again after the close";
            store(rf, c.secondLife);
            if (c.savedInSecondLife)
                rf.SaveResultFile(file);
            rf.WaitForBackup();
        }
        if (std::string e = found("the killed program"); !e.empty())
            return e;
        // The next start takes it up: made whole in the result file.
        TidyDataFolder(data, dialogs);
        AppDir() = data;
        if (!holdsRows(expanded(file), rows))
            return where.str() + "the next start did not make the result file whole: " +
                   dialogs.texts().join(" | ").toStdString();
        {
            // Opened again: every row there, and one more closed normally.
            ResultFiles rf(1, host, registry);
            if (!rf.LoadResultFile(file))
                return where.str() + "not opened after the start";
            if (!holdsRows(bytesOf(work), rows))
                return where.str() + "the open after the start lacks rows";
            store(rf, 1);
            rf.WaitForBackup();
            ShutDownWork close(data, dialogs, {}, [&] { return rf.OpenedThisRun(); });
            close.Begin();
            while (close.Step()) {
            }
            close.Finish();
        }
        if (!holdsRows(expanded(file), rows) || QFile::exists(work))
            return where.str() + "the last close did not make the result file whole";
    } catch (const std::exception& e) {
        return where.str() + "raised: " + e.what();
    }
    return {};
}

rc::Gen<LifeCase> genLife() {
    return rc::gen::build<LifeCase>(
        rc::gen::set(&LifeCase::nameBytes, rc::gen::oneOf(rc::gen::just(244), rc::gen::inRange(1, 245))),
        rc::gen::set(&LifeCase::widths, rc::gen::nonEmpty(rc::gen::container<std::vector<int>>(rc::gen::inRange(1, 5)))),
        rc::gen::set(&LifeCase::slack, rc::gen::oneOf(rc::gen::just(0), rc::gen::inRange(0, 4000))),
        rc::gen::set(&LifeCase::folderBytes, rc::gen::oneOf(rc::gen::just(255), rc::gen::inRange(1, 256))),
        rc::gen::set(&LifeCase::folderWidth, rc::gen::inRange(1, 5)),
        rc::gen::set(&LifeCase::firstRows, rc::gen::inRange(1, 5)),
        rc::gen::set(&LifeCase::afterSave, rc::gen::inRange(0, 4)),
        rc::gen::set(&LifeCase::secondLife, rc::gen::inRange(1, 4)),
        rc::gen::set(&LifeCase::rewrite, rc::gen::arbitrary<bool>()),
        rc::gen::set(&LifeCase::savedInSecondLife, rc::gen::arbitrary<bool>()));
}

} // namespace

TEST(ResultFileLife, EveryStoredRowIsInTheResultFileOrAListedWorkCopy) {
    TextTable::instance().setActiveLanguage(TextTable::English);
    const QChar sep = DecimalSeparator();
    DecimalSeparator() = u'.';
    int cases = 0, atLimit = 0, maxDepth = 0, maxPath = 0;
    std::set<int> nameLengths, widths, depths;
    const bool ok = test::BoundedCheck("ResultFileLife", 25, [&] {
        const LifeCase c = *genLife();
        LifeShape shape;
        const std::string failure = LiveOnce(c, &shape);
        RC_LOG() << failure;
        RC_ASSERT(failure.empty());
        ++cases;
        atLimit += shape.pathBytes == kSystemPathMax - 1;
        nameLengths.insert(c.nameBytes + 4);
        depths.insert(shape.depth);
        for (int w : c.widths)
            widths.insert(w);
        maxDepth = std::max(maxDepth, shape.depth);
        maxPath = std::max(maxPath, shape.pathBytes);
    });
    DecimalSeparator() = sep;
    std::cerr << "[generated] ResultFileLife: " << cases << " lives, " << nameLengths.size()
              << " name lengths (bytes with .rsf), letters of " << widths.size() << " widths, " << depths.size()
              << " depths (deepest " << maxDepth << " folders), longest path " << maxPath << " bytes, " << atLimit
              << " at the limit" << std::endl;
    EXPECT_TRUE(ok);
}

// The shortest lives the property found against earlier faults, kept as they were found.
TEST(ResultFileLife, ShortestFailuresFound) {
    TextTable::instance().setActiveLanguage(TextTable::English);
    const QChar sep = DecimalSeparator();
    DecimalSeparator() = u'.';
    LifeCase cut; // a close that cut each listed name to 256 characters
    cut.nameBytes = 244;
    cut.folderBytes = 1;
    LifeCase wide; // a list written in Windows-1252: folders of three-byte letters listed as "?"
    wide.nameBytes = 1;
    wide.folderBytes = 3;
    wide.folderWidth = 3;
    for (const LifeCase& c : {cut, wide}) {
        std::ostringstream shown;
        shown << c;
        EXPECT_EQ(LiveOnce(c), "") << shown.str();
    }
    DecimalSeparator() = sep;
}
