/*
 * Converts between a QTextDocument and a small subset of RTF, with RunFormat as the common
 * description of a run. Writing collects the runs of each paragraph along with the fonts and
 * colours they use, then puts out the tables and after them the text, with control words only
 * where the format changes. Reading goes through the text once, keeps a state per brace group, and
 * gathers runs that reach the document only after the last '}' was accepted. Input outside the
 * subset raises ERtfError, except in groups that may be skipped. The two halves depend on each
 * other's escapes and limits, so change them together.
 */
#include "treegrid/grid/RtfText.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QMap>
#include <algorithm>
#include <cmath>
#include <set>

#include "platform/Win1252.h"

namespace tav {

namespace {

// The reader's range of \fs: sizes beyond it are written at its edge, so that
// whatever we write we can read back.
constexpr int kMinHalfPoints = 2, kMaxHalfPoints = 3276;

// What one run of text looks like; the unit of both writer and reader.
struct RunFormat {
    // Empty in the reader until a \f word is read; charFormatOf then sets no family, and the
    // document's own font applies.
    QString family;
    int halfPoints = 0; // 0: the document's default
    bool bold = false, italic = false, underline = false, strike = false;
    QColor color;       // invalid: automatic (the text colour)
    friend bool operator==(const RunFormat&, const RunFormat&) = default;
};

// Family and size fall back to the base font when the fragment sets none; weight, italic,
// underline and strike-out come from the fragment alone.
RunFormat formatOf(const QTextCharFormat& f, const QFont& base) {
    RunFormat r;
    const QStringList fam = f.fontFamilies().toStringList();
    // No family, or an empty one, is the document's font (which the reader gives back).
    r.family = !fam.isEmpty() && !fam.first().isEmpty() ? fam.first() : base.family();
    const double pt = f.fontPointSize() > 0 ? f.fontPointSize() : base.pointSizeF();
    // RTF counts sizes in half points: 10.5 pt becomes 21, and 0.5 pt is raised from 1 to 2. A
    // base font sized in pixels reports a negative point size, which gives 0 and so no \fs word.
    r.halfPoints = pt > 0 ? int(std::clamp<long>(std::lround(pt * 2), kMinHalfPoints, kMaxHalfPoints)) : 0;
    // Weights shrink to on or off here: DemiBold is written as bold and read back as Bold.
    r.bold = f.fontWeight() >= QFont::DemiBold;
    r.italic = f.fontItalic();
    r.underline = f.fontUnderline();
    r.strike = f.fontStrikeOut();
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
        r.color = f.foreground().color();
    return r;
}

QTextCharFormat charFormatOf(const RunFormat& r) {
    QTextCharFormat f;
    if (!r.family.isEmpty()) f.setFontFamilies(QStringList{r.family});
    // Dividing by 2.0 keeps half sizes: 21 gives 10.5 pt.
    if (r.halfPoints > 0) f.setFontPointSize(r.halfPoints / 2.0);
    f.setFontWeight(r.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(r.italic);
    f.setFontUnderline(r.underline);
    f.setFontStrikeOut(r.strike);
    if (r.color.isValid()) f.setForeground(r.color);
    return f;
}

// A character belongs to the code page only if it survives the trip there and back unchanged.
bool in1252(QChar c) {
    const QString s(c);
    return fromWin1252(toWin1252(s)) == s;
}

// Padded to two digits, as hexChar reads exactly two: 9 becomes \'09.
QString hexEscape(ushort byte) { return QStringLiteral("\\'%1").arg(byte, 2, 16, QLatin1Char('0')); }

// A character outside 7-bit ASCII: \'hh in the code page, else \uN with one
// '?' for readers that cannot show it (\uN takes a signed 16-bit number).
void appendWide(QString& out, QChar c) {
    if (in1252(c))
        out += hexEscape(uchar(toWin1252(QString(c)).at(0)));
    else
        out += QStringLiteral("\\u%1?").arg(int(short(c.unicode())));
}

// Works on single 16-bit units, so a character stored as a surrogate pair is handled one half at a
// time.
void appendText(QString& out, const QString& text) {
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (c == QLatin1Char('\\') || c == QLatin1Char('{') || c == QLatin1Char('}')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c == QLatin1Char('\t')) {
            // The blank ends the control word and is swallowed on reading; a blank that belongs to
            // the text follows as a second one.
            out += QLatin1String("\\tab ");
        } else if (u == 0x2028) {
            // U+2028 is Qt's line break inside a paragraph; the reader turns \line back into it.
            out += QLatin1String("\\line ");
        } else if (u >= 32 && u < 127) {
            out += c;
        } else if (u < 32) {
            // Control characters have no place in the editor's text (the reader
            // drops them too).
        } else {
            appendWide(out, c);
        }
    }
}

// A font name goes out whole: ';' (which ends the name), control characters and
// blanks at either end (which a reader trims) are written as \'hh.
void appendName(QString& out, const QString& name) {
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const ushort u = c.unicode();
        // Blanks need the escape only at the ends; inside the name they go out as they are.
        const bool edge = i == 0 || i == name.size() - 1;
        if (c == QLatin1Char('\\') || c == QLatin1Char('{') || c == QLatin1Char('}')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c == QLatin1Char(';') || u < 32 || (edge && c.isSpace() && u < 127)) {
            // The reader marks characters from \'hh as escaped, so this ';' does not end the name
            // and these blanks are not trimmed.
            out += hexEscape(u);
        } else if (u < 127) {
            out += c;
        } else {
            appendWide(out, c);
        }
    }
}

} // namespace

// Checks the opening only; RtfToDocument can still refuse the text.
bool LooksLikeRtf(const QString& text) { return text.trimmed().startsWith(QLatin1String("{\\rtf")); }

// Needs two passes because the tables stand ahead of the text that refers to them by number. A
// paragraph without fragments is kept as an empty list, so its \par is still written.
QString RtfFromDocument(const QTextDocument& doc) {
    const QFont base = doc.defaultFont();
    // Tables first: every font and colour the runs use.
    QStringList fonts;
    QList<QColor> colors;
    struct Run {
        QString text;
        RunFormat fmt;
    };
    QList<QList<Run>> paragraphs;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QList<Run> runs;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid()) continue;
            Run r{frag.text(), formatOf(frag.charFormat(), base)};
            if (!fonts.contains(r.fmt.family)) fonts << r.fmt.family;
            if (r.fmt.color.isValid() && !colors.contains(r.fmt.color)) colors << r.fmt.color;
            runs << r;
        }
        paragraphs << runs;
    }
    // A document without text has no runs; \deff0 still needs a font 0 to point to.
    if (fonts.isEmpty()) fonts << base.family();
    QString out = QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl");
    for (int i = 0; i < fonts.size(); ++i) {
        out += QStringLiteral("{\\f%1\\fnil ").arg(i);
        appendName(out, fonts[i]);
        out += QLatin1String(";}");
    }
    // The lone ';' makes entry 0 the automatic colour. Listed colours therefore start at 1, which
    // is why \cf below adds 1 to the index.
    out += QLatin1String("}\n{\\colortbl ;");
    for (const QColor& c : colors)
        out += QStringLiteral("\\red%1\\green%2\\blue%3;").arg(c.red()).arg(c.green()).arg(c.blue());
    out += QLatin1String("}\n\\pard");
    // The format in force at this point of the output; each run writes only what differs from it.
    RunFormat cur;
    cur.family = QStringLiteral("\x01"); // forces the first font and size out
    cur.halfPoints = -1;
    for (int p = 0; p < paragraphs.size(); ++p) {
        // \par separates paragraphs and does not close the last one, so three paragraphs get two
        // of them and the reader rebuilds three.
        if (p > 0) out += QLatin1String("\\par\n");
        for (const Run& r : paragraphs[p]) {
            QString words;
            if (r.fmt.family != cur.family) words += QStringLiteral("\\f%1").arg(fonts.indexOf(r.fmt.family));
            if (r.fmt.halfPoints != cur.halfPoints && r.fmt.halfPoints > 0)
                words += QStringLiteral("\\fs%1").arg(r.fmt.halfPoints);
            if (r.fmt.bold != cur.bold) words += r.fmt.bold ? QLatin1String("\\b") : QLatin1String("\\b0");
            if (r.fmt.italic != cur.italic) words += r.fmt.italic ? QLatin1String("\\i") : QLatin1String("\\i0");
            if (r.fmt.underline != cur.underline)
                words += r.fmt.underline ? QLatin1String("\\ul") : QLatin1String("\\ulnone");
            if (r.fmt.strike != cur.strike)
                words += r.fmt.strike ? QLatin1String("\\strike") : QLatin1String("\\strike0");
            if (r.fmt.color != cur.color)
                words += QStringLiteral("\\cf%1").arg(r.fmt.color.isValid() ? colors.indexOf(r.fmt.color) + 1 : 0);
            // The blank keeps the text apart from the last word: without it, \fs20 followed by the
            // text "2" would read as \fs202.
            if (!words.isEmpty()) out += words + QLatin1Char(' ');
            cur = r.fmt;
            appendText(out, r.text);
        }
    }
    // The reader ignores a bare line break, so this one adds nothing to the text.
    out += QLatin1String("\n}");
    return out;
}

namespace {

// Reads one RTF text in a single call of run(). Braces save and restore state_, control words
// change it, and text() sends each character where state_.dest says. The text and the document are
// held by reference and must outlive the reader.
class Reader {
public:
    Reader(const QString& s, QTextDocument& doc) : s_(s), doc_(doc) {}

    // Ends normally only at the '}' that closes the outermost group; running out of input before
    // that is an error.
    void run() {
        skipSpace();
        if (!s_.mid(pos_).startsWith(QLatin1String("{\\rtf")))
            throw ERtfError(QStringLiteral("The text is not RTF: it does not begin with \"{\\rtf\"."));
        while (pos_ < s_.size()) {
            const QChar c = s_[pos_];
            if (c == QLatin1Char('{') || c == QLatin1Char('}')) pendingSkip_ = 0;
            if (c == QLatin1Char('{')) {
                ++pos_;
                stack_ << state_;
            } else if (c == QLatin1Char('}')) {
                ++pos_;
                flush();
                if (stack_.isEmpty()) throw ERtfError(QStringLiteral("The RTF text has a '}' without its '{'."));
                state_ = stack_.takeLast();
                if (stack_.isEmpty()) {
                    // A text taken from a stream or the clipboard may end in zero bytes.
                    while (pos_ < s_.size() && (s_[pos_].isSpace() || s_[pos_].isNull())) ++pos_;
                    if (pos_ < s_.size()) throw ERtfError(QStringLiteral("The RTF text goes on after its last '}'."));
                    finish();
                    return;
                }
            } else if (c == QLatin1Char('\\')) {
                ++pos_;
                controlWord();
                continue;
            } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                // Bare line breaks only lay out the RTF source; \par, or a backslash before the
                // break, starts a paragraph.
                ++pos_;
            } else {
                ++pos_;
                text(c);
            }
        }
        throw ERtfError(QStringLiteral("The RTF text ends before its last '}'."));
    }

private:
    // FontTable is the space between font entries and Font the collecting of one name; Skip drops
    // everything until the group closes.
    enum class Dest { Text, FontTable, Font, ColorTable, Skip };
    struct State {
        Dest dest = Dest::Text;
        RunFormat fmt;
        int ucSkip = 1;
    };

    void skipSpace() {
        while (pos_ < s_.size() && s_[pos_].isSpace()) ++pos_;
    }

    // Stops the whole read, so that content the editor cannot keep is reported instead of silently
    // lost.
    [[noreturn]] void refuse(const QString& word) {
        throw ERtfError(QStringLiteral("The RTF text uses \\%1, which the cell editor does not support "
                                       "(it keeps text, font, size, bold, italic, underline, strike-out, "
                                       "colour and paragraphs).")
                            .arg(word));
    }

    void controlWord() {
        if (pos_ >= s_.size()) throw ERtfError(QStringLiteral("The RTF text ends in a '\\'."));
        const QChar c = s_[pos_];
        // A symbol is a single character: it takes no number, and a blank after it is text.
        if (!c.isLetter()) {
            ++pos_;
            if (c == QLatin1Char('\\') || c == QLatin1Char('{') || c == QLatin1Char('}')) text(c);
            else if (c == QLatin1Char('~')) text(QChar(0xA0));
            else if (c == QLatin1Char('-') || c == QLatin1Char('_')) text(c == QLatin1Char('_') ? QChar(0x2011) : QChar());
            else if (c == QLatin1Char('\'')) hexChar();
            else if (c == QLatin1Char('*')) {
                // An ignorable destination is what the format lets a reader skip.
                state_.dest = Dest::Skip;
            } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) paragraph();
            else refuse(QString(c));
            return;
        }
        const int start = pos_;
        while (pos_ < s_.size() && s_[pos_].isLetter() && s_[pos_].unicode() < 128) ++pos_;
        const QString word = s_.mid(start, pos_ - start);
        bool hasArg = false;
        int arg = 0;
        const int argStart = pos_;
        if (pos_ < s_.size() && (s_[pos_] == QLatin1Char('-') || s_[pos_].isDigit())) {
            ++pos_;
            while (pos_ < s_.size() && s_[pos_].isDigit()) ++pos_;
            bool ok = false;
            // Fails for a lone '-' as well as for a number too big for an int.
            arg = s_.mid(argStart, pos_ - argStart).toInt(&ok);
            if (!ok) throw ERtfError(QStringLiteral("The RTF text has a bad number after \\%1.").arg(word));
            hasArg = true;
        }
        // Exactly one blank belongs to the word; further ones are text.
        if (pos_ < s_.size() && s_[pos_] == QLatin1Char(' ')) ++pos_;
        apply(word, hasArg, arg);
    }

    void apply(const QString& w, bool hasArg, int arg) {
        // Comes first so that unsupported words inside a skipped group are not refused.
        if (state_.dest == Dest::Skip) return;
        // Destinations.
        if (w == QLatin1String("rtf")) return;
        if (w == QLatin1String("fonttbl")) {
            state_.dest = Dest::FontTable;
            return;
        }
        if (w == QLatin1String("colortbl")) {
            state_.dest = Dest::ColorTable;
            colorTableSeen_ = true;
            return;
        }
        static const std::set<QString> skipped{QStringLiteral("info"), QStringLiteral("generator")};
        if (skipped.count(w)) {
            state_.dest = Dest::Skip;
            return;
        }
        // Words that carry nothing the editor keeps.
        static const std::set<QString> harmless{
            QStringLiteral("ansi"), QStringLiteral("ansicpg"), QStringLiteral("deff"), QStringLiteral("deflang"),
            QStringLiteral("deflangfe"), QStringLiteral("lang"), QStringLiteral("langfe"), QStringLiteral("langnp"),
            QStringLiteral("viewkind"), QStringLiteral("nouicompat"), QStringLiteral("fcharset"),
            QStringLiteral("fprq"), QStringLiteral("fnil"), QStringLiteral("froman"), QStringLiteral("fswiss"),
            QStringLiteral("fmodern"), QStringLiteral("fscript"), QStringLiteral("fdecor"), QStringLiteral("ftech"),
            QStringLiteral("fbidi"), QStringLiteral("pard"), QStringLiteral("ltrch"), QStringLiteral("ltrpar")};
        if (harmless.count(w)) return;
        if (w == QLatin1String("uc")) {
            state_.ucSkip = std::max(0, arg);
            return;
        }
        if (w == QLatin1String("u") && hasArg) {
            unicodeChar(arg);
            return;
        }
        if (state_.dest == Dest::FontTable || state_.dest == Dest::Font) {
            // Starts a new entry whether or not it has its own braces, since the ';' of the entry
            // before went back to FontTable.
            if (w == QLatin1String("f") && hasArg) {
                state_.dest = Dest::Font;
                fontNumber_ = arg;
                fontName_.clear();
                return;
            }
            refuse(w);
        }
        if (state_.dest == Dest::ColorTable) {
            // Out-of-range parts are clamped: 300 counts as 255.
            if (w == QLatin1String("red")) color_.setRed(std::clamp(arg, 0, 255));
            else if (w == QLatin1String("green")) color_.setGreen(std::clamp(arg, 0, 255));
            else if (w == QLatin1String("blue")) color_.setBlue(std::clamp(arg, 0, 255));
            else refuse(w);
            colorSet_ = true;
            return;
        }
        RunFormat& f = state_.fmt;
        // A bare word or a nonzero number switches on, 0 switches off: \b and \b1 are bold, \b0 is
        // not.
        const bool on = !hasArg || arg != 0;
        if (w == QLatin1String("par")) paragraph();
        else if (w == QLatin1String("line")) text(QChar(0x2028));
        else if (w == QLatin1String("tab")) text(QLatin1Char('\t'));
        else if (w == QLatin1String("plain")) { flush(); f = RunFormat{}; }
        else if (w == QLatin1String("f") && hasArg) {
            // Text gathered so far is closed off under its old format before the format changes.
            flush();
            // The font table has to come before the first use of its numbers.
            if (!fonts_.contains(arg)) throw ERtfError(QStringLiteral("The RTF text uses font %1, which its font table lacks.").arg(arg));
            f.family = fonts_.value(arg);
        } else if (w == QLatin1String("fs") && hasArg) {
            flush();
            // The same bounds as kMinHalfPoints and kMaxHalfPoints; were they narrower here, the
            // writer could produce sizes that are refused.
            if (arg < 2 || arg > 3276) throw ERtfError(QStringLiteral("The RTF text has a font size of %1 half points.").arg(arg));
            f.halfPoints = arg;
        } else if (w == QLatin1String("b")) { flush(); f.bold = on; }
        else if (w == QLatin1String("i")) { flush(); f.italic = on; }
        else if (w == QLatin1String("ul")) { flush(); f.underline = on; }
        else if (w == QLatin1String("ulnone")) { flush(); f.underline = false; }
        else if (w == QLatin1String("strike")) { flush(); f.strike = on; }
        else if (w == QLatin1String("cf") && hasArg) {
            flush();
            // \cf0 means automatic and works even without a colour table; other numbers must name
            // an entry already read.
            if (arg == 0) f.color = QColor();
            else if (arg < 0 || arg >= colors_.size())
                throw ERtfError(QStringLiteral("The RTF text uses colour %1, which its colour table lacks.").arg(arg));
            else f.color = colors_[arg];
        } else refuse(w);
    }

    // Returns -1 for anything but an ASCII hex digit, which hexChar reports as an error.
    static int hexDigit(QChar c) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return c.unicode() - '0';
        if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) return c.unicode() - 'a' + 10;
        if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) return c.unicode() - 'A' + 10;
        return -1;
    }

    void hexChar() {
        if (pos_ + 2 > s_.size()) throw ERtfError(QStringLiteral("The RTF text ends inside a \\' character."));
        // Exactly two hex digits: no sign, no blank.
        const int hi = hexDigit(s_[pos_]), lo = hexDigit(s_[pos_ + 1]);
        if (hi < 0 || lo < 0) throw ERtfError(QStringLiteral("The RTF text has a bad \\' character."));
        pos_ += 2;
        // An escaped character counts as one fallback character. It is counted before decoding
        // because text() drops a null character without counting it.
        if (pendingSkip_ > 0) {
            --pendingSkip_;
            return;
        }
        // \'e9 gives 14 * 16 + 9 = 233, which is then decoded as Windows-1252.
        const char b = char(hi * 16 + lo);
        text(fromWin1252(&b, 1).at(0), true);
    }

    void unicodeChar(int arg) {
        // A signed 16-bit number; negative values stand for 32768..65535.
        if (arg < -32768 || arg > 65535)
            throw ERtfError(QStringLiteral("The RTF text has \\u%1, which is no 16-bit character.").arg(arg));
        // Undoes the writer's signed form: -223 + 65536 = 65313, or U+FF21. Values from 32768 up
        // are also taken as they stand.
        const ushort u = ushort(arg < 0 ? arg + 65536 : arg);
        text(QChar(u), true);
        // Set after the call above; set before it, text() would swallow the character itself as
        // its own fallback.
        pendingSkip_ = state_.ucSkip;
    }

    // `escaped`: written as \'hh or \uN, so never a delimiter.
    void text(QChar c, bool escaped = false) {
        if (c.isNull()) return;
        if (pendingSkip_ > 0) {
            // The fallback characters after a \u.
            --pendingSkip_;
            return;
        }
        switch (state_.dest) {
        case Dest::Skip: return;
        case Dest::FontTable: return;
        case Dest::Font:
            // Only this ';' enters the font in the table; a later entry with the same number
            // replaces the name.
            if (c == QLatin1Char(';') && !escaped) {
                // Blanks around the name are layout, unless written escaped.
                qsizetype from = 0, to = fontName_.size();
                while (from < to && !fontName_[from].second && fontName_[from].first.isSpace()) ++from;
                while (to > from && !fontName_[to - 1].second && fontName_[to - 1].first.isSpace()) --to;
                QString name;
                for (qsizetype i = from; i < to; ++i) name += fontName_[i].first;
                fonts_[fontNumber_] = name;
                state_.dest = Dest::FontTable;
            } else {
                // The flag is kept for each character because trimming spares escaped blanks.
                fontName_ << qMakePair(c, escaped);
            }
            return;
        case Dest::ColorTable:
            if (c == QLatin1Char(';')) {
                // An entry without any colour word is the automatic colour, stored as an invalid
                // QColor. The reset to black lets a following entry leave parts out: ";\red255;"
                // gives automatic, then (255, 0, 0).
                colors_ << (colorSet_ ? color_ : QColor());
                color_ = QColor(0, 0, 0);
                colorSet_ = false;
            } else if (!c.isSpace()) {
                throw ERtfError(QStringLiteral("The RTF colour table holds text."));
            }
            return;
        case Dest::Text:
            // Control characters are no text of the editor (the writer drops them too).
            if (c.unicode() < 32 && c != QLatin1Char('\t')) return;
            // pending_ holds text of one format only, so a differing format closes the run first.
            if (!(pending_.isEmpty() || pendingFmt_ == state_.fmt)) flush();
            pendingFmt_ = state_.fmt;
            pending_ += c;
            return;
        }
    }

    // runs_.last() is valid because the list starts with one paragraph and is only added to.
    void flush() {
        if (pending_.isEmpty()) return;
        runs_.last() << qMakePair(pending_, pendingFmt_);
        pending_.clear();
    }

    void paragraph() {
        // A backslash before a line break gets here from every destination, but starts a paragraph
        // only in text.
        if (state_.dest != Dest::Text) return;
        flush();
        runs_ << QList<QPair<QString, RunFormat>>();
    }

    void finish() {
        flush();
        // The document changes only here, once the whole text was read, in one
        // edit block without undo steps: laid out once, not once per run.
        const bool undo = doc_.isUndoRedoEnabled();
        doc_.setUndoRedoEnabled(false);
        doc_.clear();
        QTextCursor cur(&doc_);
        cur.beginEditBlock();
        for (int p = 0; p < runs_.size(); ++p) {
            // A cleared document already has one empty block, which takes the first paragraph; a
            // new block is needed only between paragraphs.
            if (p > 0) cur.insertBlock();
            for (const auto& r : runs_[p]) cur.insertText(r.first, charFormatOf(r.second));
        }
        cur.endEditBlock();
        doc_.setUndoRedoEnabled(undo);
    }

    const QString& s_;
    QTextDocument& doc_;
    // Index of the next unread character.
    int pos_ = 0;
    State state_;
    QList<State> stack_;
    QMap<int, QString> fonts_;
    int fontNumber_ = 0;
    QList<QPair<QChar, bool>> fontName_; // character, written escaped
    QList<QColor> colors_;
    QColor color_{0, 0, 0};
    bool colorSet_ = false;
    bool colorTableSeen_ = false;
    int pendingSkip_ = 0;
    QString pending_;
    RunFormat pendingFmt_;
    // Starts with one empty paragraph, so text before any \par has a place to go.
    QList<QList<QPair<QString, RunFormat>>> runs_{QList<QPair<QString, RunFormat>>()};
};

} // namespace

// When this throws ERtfError the document is unchanged, because the reader touches it only in
// finish().
void RtfToDocument(const QString& rtf, QTextDocument& doc) {
    Reader(rtf, doc).run();
}

} // namespace tav
