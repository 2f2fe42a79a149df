#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include "EditTestUtil.h"
#include "treegrid/grid/RtfText.h"

using namespace tav;

namespace {

// One run of a document as "text|family|size|b i u s|#colour", paragraphs split by "/".
QString describe(const QTextDocument& doc) {
    QStringList paras;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QStringList runs;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat c = f.charFormat();
            QString flags;
            flags += c.fontWeight() >= QFont::Bold ? QLatin1Char('b') : QLatin1Char('-');
            flags += c.fontItalic() ? QLatin1Char('i') : QLatin1Char('-');
            flags += c.fontUnderline() ? QLatin1Char('u') : QLatin1Char('-');
            flags += c.fontStrikeOut() ? QLatin1Char('s') : QLatin1Char('-');
            const QString colour = c.hasProperty(QTextFormat::ForegroundBrush) ? c.foreground().color().name() : QStringLiteral("auto");
            runs << QStringLiteral("%1|%2|%3|%4|%5")
                        .arg(f.text(), c.fontFamilies().toStringList().value(0))
                        .arg(c.fontPointSize())
                        .arg(flags, colour);
        }
        paras << runs.join(QLatin1String(" + "));
    }
    return paras.join(QLatin1String(" / "));
}

void insert(QTextCursor& cur, const QString& text, const QString& family, double pt, bool b, bool i, bool u, bool s,
            QColor colour = QColor()) {
    QTextCharFormat f;
    f.setFontFamilies(QStringList{family});
    f.setFontPointSize(pt);
    f.setFontWeight(b ? QFont::Bold : QFont::Normal);
    f.setFontItalic(i);
    f.setFontUnderline(u);
    f.setFontStrikeOut(s);
    if (colour.isValid()) f.setForeground(colour);
    cur.insertText(text, f);
}

} // namespace

TEST(RtfText, WhatTheEditorProducesComesBackUnchanged) {
    QTextDocument doc;
    QTextCursor cur(&doc);
    insert(cur, QStringLiteral("Plain "), QStringLiteral("Arial"), 10, false, false, false, false);
    insert(cur, QStringLiteral("bold"), QStringLiteral("Arial"), 10, true, false, false, false);
    insert(cur, QStringLiteral(" italic red"), QStringLiteral("Arial"), 12, false, true, false, false, QColor(255, 0, 0));
    cur.insertBlock();
    insert(cur, QStringLiteral("under {braces} \\ 5 €, é, Ω"), QStringLiteral("Courier New"), 9, false, false, true, false);
    insert(cur, QStringLiteral(" struck"), QStringLiteral("Courier New"), 9, false, false, false, true,
           QColor(0, 128, 0));
    cur.insertBlock();
    cur.insertBlock(); // an empty paragraph survives too
    insert(cur, QStringLiteral("last\tline"), QStringLiteral("Arial"), 10, true, true, true, true);

    const QString rtf = RtfFromDocument(doc);
    EXPECT_TRUE(rtf.startsWith(QLatin1String("{\\rtf1\\ansi\\ansicpg1252")));
    EXPECT_TRUE(rtf.contains(QLatin1String("\\'80"))) << "the euro sign goes out in the 8-bit code page";
    EXPECT_TRUE(rtf.contains(QLatin1String("\\u937?"))) << "omega is outside the code page";

    QTextDocument back;
    RtfToDocument(rtf, back);
    EXPECT_EQ(describe(back), describe(doc));
    EXPECT_EQ(back.toPlainText(), doc.toPlainText());
    // Written again, the same text.
    EXPECT_EQ(RtfFromDocument(back), rtf);
}

TEST(RtfText, ReadsTheSubsetFromOtherWriters) {
    struct Case {
        const char* name;
        const char* rtf;
        const char* expect;
    };
    const Case cases[] = {
        {"a word-processor header with ignorable destinations",
         "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\n"
         "{\\*\\generator Riched20 10.0;}\\viewkind4\\uc1\\pard\\f0\\fs20\\lang9 Hello \\b world\\b0\\par\n}",
         "Hello |Arial|10|----|auto + world|Arial|10|b---|auto / "},
        {"groups keep their formatting local",
         "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 a{\\i b}c}", "a|Arial|0|----|auto + b|Arial|0|-i--|auto + c|Arial|0|----|auto"},
        {"colour table with automatic first entry",
         "{\\rtf1{\\colortbl ;\\red0\\green0\\blue255;}x\\cf1 y\\cf0 z}",
         "x||0|----|auto + y||0|----|#0000ff + z||0|----|auto"},
        {"unicode with two fallback characters", "{\\rtf1\\uc2 a\\u8364\\'80\\'80b}", "a€b||0|----|auto"},
        {"escaped characters and a line break", "{\\rtf1 \\{x\\}\\\\\\~y}", "{x}\\\u00a0y||0|----|auto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        ASSERT_NO_THROW(RtfToDocument(QString::fromUtf8(c.rtf), doc));
        EXPECT_EQ(describe(doc), QString::fromUtf8(c.expect));
    }
}

TEST(RtfText, RefusesWhatTheEditorCannotKeepAndLeavesTheDocument) {
    struct Case {
        const char* name;
        const char* rtf;
        const char* says;
    };
    const Case cases[] = {
        {"not RTF at all", "Hello", "is not RTF"},
        {"an embedded object", "{\\rtf1 x{\\object\\objemb{\\*\\objdata 0102}}}", "\\object"},
        {"a picture", "{\\rtf1 {\\pict\\pngblip 89504e}}", "\\pict"},
        {"a table", "{\\rtf1 \\trowd\\cellx1000 a\\cell\\row}", "\\trowd"},
        {"centred text", "{\\rtf1 \\qc x}", "\\qc"},
        {"a font the table lacks", "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f3 x}", "font 3"},
        {"a colour the table lacks", "{\\rtf1{\\colortbl ;}\\cf4 x}", "colour 4"},
        {"a closing brace too many", "{\\rtf1 x}}", "after its last"},
        {"a missing closing brace", "{\\rtf1 {\\b x}", "ends before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        doc.setPlainText(QStringLiteral("kept"));
        try {
            RtfToDocument(QString::fromUtf8(c.rtf), doc);
            ADD_FAILURE() << "accepted";
        } catch (const ERtfError& e) {
            EXPECT_TRUE(e.text().contains(QString::fromUtf8(c.says))) << e.text().toStdString();
        }
        EXPECT_EQ(doc.toPlainText(), QStringLiteral("kept"));
    }
}
