/*
 * Checks the conversion between a text document and RTF in both directions. Documents are built or
 * read, turned into a compact description of their runs and compared, since comparing plain text
 * would miss fonts and colours. The tests cover what the writer produces, what the reader takes
 * from other programs and what it refuses with an error. They also hold the reader to two
 * promises: a refused text leaves the document untouched, and a large one is loaded in very few
 * document changes.
 */
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>

#include "EditTestUtil.h"
#include "treegrid/grid/RtfText.h"

using namespace tav;

namespace {

// One run of a document as "text|family|size|b i u s|#colour", paragraphs split by "/".
QString describe(const QTextDocument& doc) {
    QStringList paras;
    // An empty paragraph has no fragments and adds an empty string, so it still shows up as a
    // separator with nothing beside it.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QStringList runs;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat c = f.charFormat();
            QString flags;
            // Weights above bold count as bold too, since RTF text here is either bold or not.
            flags += c.fontWeight() >= QFont::Bold ? QLatin1Char('b') : QLatin1Char('-');
            flags += c.fontItalic() ? QLatin1Char('i') : QLatin1Char('-');
            flags += c.fontUnderline() ? QLatin1Char('u') : QLatin1Char('-');
            flags += c.fontStrikeOut() ? QLatin1Char('s') : QLatin1Char('-');
            // A brush that was never set would still return a colour, so the property itself is
            // tested. That keeps "auto" apart from an explicit black.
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
    // Without a valid colour no foreground is set at all, so the run is described as "auto".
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
    // One run with everything that needs escaping: braces and a backslash, which are RTF syntax,
    // the euro sign and é, which the code page has, and omega, which it lacks.
    insert(cur, QStringLiteral("under {braces} \\ 5 €, é, Ω"), QStringLiteral("Courier New"), 9, false, false, true, false);
    insert(cur, QStringLiteral(" struck"), QStringLiteral("Courier New"), 9, false, false, false, true,
           QColor(0, 128, 0));
    cur.insertBlock();
    cur.insertBlock(); // an empty paragraph survives too
    insert(cur, QStringLiteral("last\tline"), QStringLiteral("Arial"), 10, true, true, true, true);

    const QString rtf = RtfFromDocument(doc);
    EXPECT_TRUE(rtf.startsWith(QLatin1String("{\\rtf1\\ansi\\ansicpg1252")));
    EXPECT_TRUE(rtf.contains(QLatin1String("\\'80"))) << "the euro sign goes out in the 8-bit code page";
    // The question mark is the substitute for readers that do not know the Unicode command; a
    // reader that does must skip it.
    EXPECT_TRUE(rtf.contains(QLatin1String("\\u937?"))) << "omega is outside the code page";

    QTextDocument back;
    RtfToDocument(rtf, back);
    // Compares text, font, size, styles and colour of each run, so runs that were split or merged
    // on the way would fail too.
    EXPECT_EQ(describe(back), describe(doc));
    EXPECT_EQ(back.toPlainText(), doc.toPlainText());
    // Written again, the same text.
    EXPECT_EQ(RtfFromDocument(back), rtf);
}

TEST(RtfText, ReadsTheSubsetFromOtherWriters) {
    // The expected text is in the notation of the describe function above.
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
        // A piece of the message that has to name the cause, such as the refused command or the
        // missing font number.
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
            // Reached when no exception came. An exception of another type is not caught here and
            // fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const ERtfError& e) {
            EXPECT_TRUE(e.text().contains(QString::fromUtf8(c.says))) << e.text().toStdString();
        }
        // In the object and brace cases some text precedes the fault, so a reader that wrote into
        // the document while parsing would have lost "kept" by now.
        EXPECT_EQ(doc.toPlainText(), QStringLiteral("kept"));
    }
}

// Whatever the editor holds, the writer's text is read back, and a second trip
// writes the same text again: odd font names, control characters, characters
// outside the code page, sizes beyond the reader's range.
TEST(RtfText, EveryWrittenTextIsReadBackAndTheRoundTripIsStable) {
    // Names that strain the font table: a semicolon ends an entry there, braces and backslashes
    // are syntax, and blanks at either end are easily trimmed.
    const QString names[] = {QStringLiteral("Arial"), QStringLiteral("Tab\tName"), QStringLiteral("Semi;colon"),
                             QStringLiteral("Ω Greek"), QStringLiteral(" padded "), QStringLiteral("{brace}\\x"),
                             QStringLiteral("é\x01"), QString()};
    // Includes a character stored as a surrogate pair and half of such a pair on its own, which is
    // no valid character.
    const QString texts[] = {QStringLiteral("plain"), QStringLiteral("ctl\x01\x02\x1f end"), QStringLiteral("cr\rlf"),
                             QStringLiteral("Ω€é\u00a0\u2028x"), QStringLiteral("\U0001F600 pair"),
                             QStringLiteral("{}\\;\t"), QString(QChar(0xD800)) + QStringLiteral("lone")};
    // An ordinary size, one below the half-point step and a very large one.
    const double sizes[] = {10, 0.25, 5000};
    int n = 0;
    for (const QString& name : names)
        for (const QString& text : texts) {
            SCOPED_TRACE(QStringLiteral("font [%1] text [%2]").arg(name, text).toStdString());
            QTextDocument doc;
            QTextCursor cur(&doc);
            // The counter varies the format from one pair to the next without further loops. For n
            // = 4 the size is 0.25 with no style and red is 28; for n = 15 the size is 10 with
            // bold, italic and strike-out and red is 105.
            insert(cur, text, name, sizes[n % 3], n % 2, n % 3 == 0, false, n % 5 == 0, QColor(n * 7 % 256, 0, 0));
            // A second run in another format shows whether the first one's settings end where they
            // should.
            insert(cur, QStringLiteral("tail"), QStringLiteral("Arial"), 10, false, false, false, false);
            ++n;
            const QString rtf = RtfFromDocument(doc);
            QTextDocument back;
            ASSERT_NO_THROW(RtfToDocument(rtf, back)) << rtf.toStdString();
            QTextCharFormat f = back.begin().begin().fragment().charFormat();
            // An empty name gives nothing to compare, so that case checks the stable round trip
            // alone.
            if (!name.isEmpty())
                EXPECT_EQ(f.fontFamilies().toStringList().value(0), name) << "the font name comes back whole";
            const QString again = RtfFromDocument(back);
            EXPECT_EQ(again, rtf);
            QTextDocument third;
            ASSERT_NO_THROW(RtfToDocument(again, third));
            // Compared with the first reading and not with the original document, because control
            // characters and extreme sizes may change on the first trip. From then on nothing may
            // change.
            EXPECT_EQ(describe(third), describe(back));
        }
}

// The reader: only 16-bit \u values and two hex digits after \'; control
// characters are dropped as the writer drops them; zero bytes after the last
// brace (a stream's or clipboard's end) are no text.
TEST(RtfText, ReaderEdgesOfEscapesAndTheEnd) {
    struct Case {
        const char* name;
        QString rtf;
        // The first character decides: an empty string selects the branch that expects the error.
        const char* expect; // empty: refused
    };
    const Case cases[] = {
        {"\\u beyond 16 bits", QStringLiteral("{\\rtf1 a\\u70000?b}"), ""},
        {"\\u below -32768", QStringLiteral("{\\rtf1 a\\u-40000?b}"), ""},
        {"\\u negative in range", QStringLiteral("{\\rtf1 a\\u-4064?b}"), "a\uf020b||0|----|auto"},
        {"\\' with a sign", QStringLiteral("{\\rtf1 a\\'-1b}"), ""},
        {"\\' with a blank", QStringLiteral("{\\rtf1 a\\' 1b}"), ""},
        {"\\' upper-case hex", QStringLiteral("{\\rtf1 a\\'E9b}"), "aéb||0|----|auto"},
        {"control characters dropped", QStringLiteral("{\\rtf1 a\\'01\\'0d\\'0a") + QChar(2) + QStringLiteral("b\\tab c}"),
         "ab\tc||0|----|auto"},
        {"a trailing zero byte", QStringLiteral("{\\rtf1 x}") + QChar(0), "x||0|----|auto"},
        {"zero bytes and a line end", QStringLiteral("{\\rtf1 x}\r\n") + QChar(0) + QChar(0), "x||0|----|auto"},
        {"text after a zero byte", QStringLiteral("{\\rtf1 x}") + QChar(0) + QStringLiteral("y"), ""},
        {"escaped ; in a font name", QStringLiteral("{\\rtf1{\\fonttbl{\\f0 A\\'3bB;}}\\f0 x}"), "x|A;B|0|----|auto"},
        {"\\u in a font name", QStringLiteral("{\\rtf1{\\fonttbl{\\f0 \\u937?x;}}\\f0 y}"), "y|Ωx|0|----|auto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        // Tests for the terminating zero, that is, for an empty expected text.
        if (*c.expect) {
            ASSERT_NO_THROW(RtfToDocument(c.rtf, doc));
            EXPECT_EQ(describe(doc), QString::fromUtf8(c.expect));
        } else {
            EXPECT_THROW(RtfToDocument(c.rtf, doc), ERtfError);
        }
    }
}

// Loading builds the document in one edit block without undo steps: the editor's
// layout runs once, not once per run (which made 16,000 runs take seconds).
TEST(RtfText, LoadingManyRunsChangesTheDocumentOnce) {
    QString rtf = QStringLiteral("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 ");
    for (int i = 0; i < 16000; ++i)
        rtf += (i % 2 ? QStringLiteral("\\b x\\b0 ") : QStringLiteral("y"));
    rtf += QLatin1Char('}');
    QTextEdit edit; // a document with a layout, as in the cell editor
    // The old text has to be cleared by the loading, which accounts for part of the few changes
    // allowed below.
    edit.setPlainText(QStringLiteral("before"));
    QTextDocument& doc = *edit.document();
    int changes = 0;
    // The signal fires once per finished change of the document, so an edit block around all
    // insertions counts as one.
    QObject::connect(&doc, &QTextDocument::contentsChange, [&](int, int, int) { ++changes; });
    ASSERT_NO_THROW(RtfToDocument(rtf, doc));
    EXPECT_LE(changes, 4); // clearing and one edit block: a few, not one per run
    // No undo step may lead back into the loading, yet undo has to be switched on again for the
    // user's own edits.
    EXPECT_EQ(doc.availableUndoSteps(), 0);
    EXPECT_TRUE(doc.isUndoRedoEnabled());
    EXPECT_EQ(doc.toPlainText().size(), 16000);
    int fragments = 0;
    for (auto it = doc.begin().begin(); !it.atEnd(); ++it)
        ++fragments;
    // One fragment per character proves that the text really had 16,000 runs; merged runs would
    // make the small number of changes meaningless.
    EXPECT_EQ(fragments, 16000);
}
