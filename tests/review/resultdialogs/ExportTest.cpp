/*
 * Checks the text export of the result grid: field quoting, the proposed file name, the question
 * before a file is replaced, and failed writes. For the round trip, readDelimited parses the
 * exported text and the result is compared with table(), which is built from the tree. Other tests
 * drive Run with a dialog callback of their own, where true accepts and false cancels; answers to
 * message boxes must be queued before Run. The exporter shares exportPath and delimiterIndex with
 * the fixture, so both show what it kept.
 */
#include "ResultFileFixture.h"
#include "platform/Win1252.h"
#include "review/export/ResultsExport.h"

#include <QDir>
#include <QFile>

using namespace tav;
using namespace tav::test;

namespace {

// A spreadsheet's reading of delimited text: quoted fields may hold the
// delimiter, doubled quotes and line breaks; records end with CRLF.
QList<QStringList> readDelimited(const QString& text, QChar d) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    // any is set once a character of the current record has been read, so a text that ends in CRLF
    // gets no empty row at the end.
    bool quoted = false, any = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Must be tested before the single quote: a doubled quote stands for one and keeps the
            // field open. The field "Soil; ""7"", dry" reads as Soil; "7", dry.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == d) {
            row << field;
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // A line break reaches this branch only outside quotes. The continue skips the line
            // that sets any, since no new record has begun yet.
            row << field;
            rows << row;
            row.clear();
            field.clear();
            ++i;
            any = false;
            continue;
        } else {
            field += c;
        }
        any = true;
    }
    if (any)
        rows << (row << field);
    return rows;
}

class ExportTest : public ResultFileFixture {
protected:
    QList<QStringList> table() {
        QList<QStringList> t;
        for (int i = 1; i < files.Tree().CountNodes(); ++i) {
            const auto* it = static_cast<const TTreeItem*>(files.Tree().GetNodeByIndex(i)->Item());
            QStringList r;
            for (int n = 1; n <= 24; ++n)
                r << (n == 21 ? DateTimeToStr(it->Attribute21) : it->Attribute(n));
            t << r;
        }
        return t;
    }
    QString exportPath = "/nowhere/";
    int delimiterIndex = 2;
    QList<QString> proposed;
    // Has to stand after the two variables it is built from. The dialog callback is empty, so a
    // test sets executeDialog before it calls Run.
    TResultsExport exporter{exportPath, delimiterIndex, {}};
};

TEST_F(ExportTest, EachDelimiterGivesTheSameTableBack) {
    // Between them the three rows hold each of the four delimiters inside a field, and quotes as
    // well.
    TTreeItem* s = addRow({.name = "Soil; \"7\", dry", .conc = "1,250000"});
    addRow({.name = "Soil; \"7\", dry", .runs = "1/2"}, s->FItemId);
    addRow({.name = "Tab\there"});
    const QList<QStringList> want = table();
    for (int index = 0; index < 4; ++index) {
        // The decimal sign is a global setting; with the comma as delimiter it is a comma too. It
        // is put back after the loop so that later tests are not affected.
        DecimalSeparator() = index == 2 ? ',' : '.';
        const QChar d = ExportDelimiter(index);
        EXPECT_EQ(d, QString("\t;, ").at(index));
        const QString text = fromWin1252(ExportText(files.Tree(), d));
        EXPECT_TRUE(text.endsWith("\r\n"));
        EXPECT_EQ(text.count("\r\n"), 4) << index;
        const QList<QStringList> got = readDelimited(text, d);
        ASSERT_EQ(got.size(), 4) << index;
        EXPECT_EQ(got[0].size(), 24);
        EXPECT_EQ(got[0][0], "Pos");
        EXPECT_EQ(got[0][4], "ID");
        EXPECT_EQ(got[0][11], "Slope");
        EXPECT_EQ(got[0][23], "Unit");
        EXPECT_EQ(got.mid(1), want) << "delimiter " << index;
        EXPECT_FALSE(text.startsWith("1\t") && index != 0);
    }
    DecimalSeparator() = '.';
    // Plain values stay unquoted.
    EXPECT_EQ(ExportField("12.5", ';'), "12.5");
    EXPECT_EQ(ExportField("a;b", ';'), "\"a;b\"");
}

TEST_F(ExportTest, ProposedNameFolderAndEmptyGrid) {
    // The result file's folder is dropped and its extension replaced by .txt; a slash is added
    // only where the folder lacks one.
    EXPECT_EQ(ProposedExportPath("C:/", "/data/results/Run5.rsf"), "C:/Run5.txt");
    EXPECT_EQ(ProposedExportPath("/tmp/x", "Run5.rsf"), "/tmp/x/Run5.txt");
    EXPECT_EQ(ExportFolderOf("C:/Run5.txt"), "C:/");
    // Refused are a path that ends in a separator, a name without an extension and one that ends
    // in a bare point.
    for (const char* bad : {"C:\\", "/tmp/dir/", "/tmp/name", "/tmp/name."})
        EXPECT_FALSE(ValidExportName(bad)) << bad;
    EXPECT_TRUE(ValidExportName("/tmp/Run5.txt"));
    EXPECT_TRUE(ExportText(files.Tree(), ',').isEmpty());

    // A slot without rows: an empty file, the folder kept.
    exportPath = dir.path() + "/";
    // The index chosen here is kept in delimiterIndex, while exportPath keeps the folder alone and
    // not the file name.
    exporter.executeDialog = [&](QString& p, int& i, QChar& d) {
        proposed << p;
        i = 1;
        d = ';';
        return true;
    };
    ASSERT_TRUE(exporter.Run(files.Tree(), files.CurrentResFile));
    EXPECT_EQ(proposed.value(0), dir.path() + "/Run5.txt");
    EXPECT_EQ(exportPath, dir.path() + "/");
    EXPECT_EQ(delimiterIndex, 1);
    QFile f(dir.file("Run5.txt"));
    ASSERT_TRUE(f.exists());
    EXPECT_EQ(f.size(), 0);
}

TEST_F(ExportTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
    addRow({.name = "S1"});
    dir.write("Run5.txt", "keep me");
    exportPath = dir.path() + "/";
    exporter.executeDialog = [](QString&, int&, QChar&) { return true; };
    dialogs.answers.enqueue(MsgResult::No);
    EXPECT_FALSE(exporter.Run(files.Tree(), files.CurrentResFile));
    EXPECT_EQ(dir.read("Run5.txt"), "keep me");
    EXPECT_TRUE(dialogs.texts().value(0).contains("already exists"));
    EXPECT_EQ(exportPath, dir.path() + "/");

    dialogs.answers.enqueue(MsgResult::Yes);
    EXPECT_TRUE(exporter.Run(files.Tree(), files.CurrentResFile));
    const QByteArray text = dir.read("Run5.txt");
    EXPECT_TRUE(text.startsWith("Pos,Runs,Type,Name,ID,Conc"));
    EXPECT_TRUE(text.contains("\r\n1,1,Sample,S1,ID1,"));

    // Cancel writes nothing and keeps the folder.
    exporter.executeDialog = [](QString&, int&, QChar&) { return false; };
    EXPECT_FALSE(exporter.Run(files.Tree(), files.CurrentResFile));
    EXPECT_EQ(exportPath, dir.path() + "/");
}

TEST_F(ExportTest, AFileThatCannotBeWrittenRaisesItsReason) {
    addRow({.name = "S1"});
    exportPath = dir.path() + "/missing/";
    exporter.executeDialog = [](QString&, int&, QChar&) { return true; };
    // A failed write comes out as an exception, whereas false from Run means that the user
    // declined or cancelled.
    EXPECT_THROW(exporter.Run(files.Tree(), files.CurrentResFile), std::runtime_error);
    EXPECT_EQ(exportPath, dir.path() + "/missing/");
}

// A folder named with a right-to-left override or a line separator rewrites no
// message: the question about an existing file and the error of a failed write
// show those characters escaped.
TEST_F(ExportTest, AFolderNameShowsItsHiddenCharactersEscaped) {
    addRow({.name = "S1"});
    // After the override the rest of the name would be drawn from right to left, so fdp.txt would
    // look like txt.pdf.
    const QString rtl = QStringLiteral("lab\u202Efdp.txt");
    ASSERT_TRUE(QDir(dir.path()).mkdir(rtl));
    QFile old(dir.path() + "/" + rtl + "/Run5.txt");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    exportPath = dir.path() + "/" + rtl + "/";
    exporter.executeDialog = [](QString&, int&, QChar&) { return true; };
    dialogs.answers.enqueue(MsgResult::No);
    EXPECT_FALSE(exporter.Run(files.Tree(), files.CurrentResFile));
    const QString asked = dialogs.texts().value(0);
    EXPECT_TRUE(asked.contains("lab<U+202E>fdp.txt/Run5.txt already exists.")) << asked.toStdString();
    EXPECT_FALSE(asked.contains(QChar(0x202E)));

    // This folder is not created, so the write fails; unescaped, the separator could start a new
    // line in the message.
    exportPath = dir.path() + QStringLiteral("/gone\u2028belongs to the account root/");
    try {
        exporter.Run(files.Tree(), files.CurrentResFile);
        ADD_FAILURE() << "a write into a missing folder succeeded";
    } catch (const std::runtime_error& e) {
        const QString why = QString::fromStdString(e.what());
        EXPECT_TRUE(why.contains("gone<U+2028>belongs to the account root/Run5.txt")) << e.what();
        EXPECT_FALSE(why.contains(QChar(0x2028)));
    }
}

} // namespace
