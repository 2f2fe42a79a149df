/*
 * Holds an ini file as a list of lines, each with its original bytes and its parsed text, so an
 * edit touches only the lines it changes. setContent() splits the bytes and parse() classifies
 * each line; lookups go from a section line to the next section line. Writes replace or insert
 * parsed lines that lack the asRead mark, and content() encodes those anew while copying the
 * others. Indices and pointers from the find methods hold only until a line is inserted or erased.
 */
#include "platform/IniFile.h"

#include "platform/NumText.h"
#include "platform/OwnLocks.h"
#include "platform/OwnFiles.h"
#include "platform/Win1252.h"

#include <QFile>
#include <cerrno>

namespace tav {
namespace {

// The blanks the profile functions trim around names and values.
bool isBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\v' || u == '\f' || u == 0x1A;
}

// Blanks inside the text stay. A text of blanks only gives an empty one, as b runs up to e.
QString trimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A line break inside a written name or value would add lines (keys, sections)
// nobody asked for; it becomes a blank.
QString oneLine(QString s) {
    // Each character is replaced on its own, so a CR LF pair becomes two blanks.
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

const QByteArray kCrLf("\r\n");

} // namespace

IniFile::IniFile(const QString& fileName) : fileName_(fileName) {
    if (fileName_.isEmpty())
        return;
    bool missing = false;
    QString why;
    const QByteArray bytes = ReadOwnFileWhole(fileName_, kMaxBytes, QStringLiteral("settings file"), &missing, &why);
    // Three outcomes: a reason means the read failed and blocks UpdateFile(); a missing file
    // leaves the object empty but writable; otherwise the bytes are parsed.
    if (!why.isEmpty()) {
        error_ = why;
        readFailed_ = true;
    } else if (!missing) {
        setContent(bytes);
    }
}

IniFile::IniFile(const QString& fileName, const QByteArray& bytes) : fileName_(fileName) { setContent(bytes); }

// Blank lines, text without '=', a '[' without ']' and lines with nothing before '=' stay
// Kind::Other. The result has asRead false, so it counts as changed text unless setContent() marks
// it.
IniFile::Line IniFile::parse(const QString& text, const QByteArray& eol) {
    Line l;
    l.text = text;
    l.eol = eol;
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (i >= text.size())
        return l;
    if (text[i] == QLatin1Char(';')) {
        l.kind = Kind::Comment;
        return l;
    }
    if (text[i] == QLatin1Char('[')) {
        // The last ']' closes the name, so "[a]b]" is section "a]b", and text after that bracket
        // is ignored.
        const qsizetype close = text.lastIndexOf(QLatin1Char(']'));
        if (close > i) {
            l.kind = Kind::Section;
            l.name = trimBlanks(text.mid(i + 1, close - i - 1));
        }
        return l;
    }
    // The first '=' splits the line: "a=b=c" is key "a" with value "b=c".
    const qsizetype eq = text.indexOf(QLatin1Char('='), i);
    if (eq < 0)
        return l;
    const QString key = trimBlanks(text.mid(i, eq - i));
    if (key.isEmpty())
        return l;
    l.kind = Kind::Key;
    l.name = key;
    qsizetype v = eq + 1;
    // valueAt lies behind the blanks, so a rewrite keeps them; in "Key = 5" it is 6. For an empty
    // value it equals the text's length.
    while (v < text.size() && isBlank(text[v]))
        ++v;
    l.valueAt = v;
    return l;
}

void IniFile::setContent(const QByteArray& bytes, Coding coding) {
    lines_.clear();
    bom_.clear();
    coding_ = coding;
    qsizetype pos = 0;
    // The mark is kept apart from the lines, or a section header right after it would not start
    // with '['. content() puts it back in front.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bom_ = bytes.left(3);
        pos = 3;
    }
    const qsizetype n = bytes.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        QByteArray eol;
        qsizetype next = end;
        if (end < n) {
            // CR LF counts as one line end, a lone CR or LF as one each. For "a\r\nb" end is 1 and
            // next is 3. A break at the very end of the file adds no empty line, because pos then
            // equals n.
            if (bytes[end] == '\r' && end + 1 < n && bytes[end + 1] == '\n')
                next = end + 2;
            else
                next = end + 1;
            eol = bytes.mid(end, next - end);
        }
        const char* line = bytes.constData() + pos;
        lines_.push_back(parse(coding == Coding::Utf8 ? QString::fromUtf8(line, end - pos) : fromWin1252(line, end - pos), eol));
        // A line the program does not change goes back as it came, byte for byte,
        // whatever its text could not carry (an older program's coding).
        lines_.back().bytes = QByteArray(line, end - pos);
        lines_.back().asRead = true;
        pos = next;
    }
    // Fresh content counts as unmodified and lifts the block that a failed read puts on
    // UpdateFile().
    modified_ = false;
    readFailed_ = false;
}

QByteArray IniFile::content() const {
    QByteArray out = bom_;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].asRead)
            out += lines_[i].bytes;
        else
            out += coding_ == Coding::Utf8 ? lines_[i].text.toUtf8() : toWin1252(lines_[i].text);
        // Only the last line may go without a line end; elsewhere CR LF is supplied so that two
        // lines cannot run together.
        if (!lines_[i].eol.isEmpty())
            out += lines_[i].eol;
        else if (i + 1 < lines_.size())
            out += kCrLf;
    }
    return out;
}

qsizetype IniFile::findSection(const QString& section) const {
    const QString want = trimBlanks(section);
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Kind::Section && sameName(lines_[i].name, want))
            return static_cast<qsizetype>(i);
    return -1;
}

// sec must be a valid section index. For the last section the result is the number of lines.
qsizetype IniFile::sectionEnd(qsizetype sec) const {
    auto i = static_cast<std::size_t>(sec) + 1;
    while (i < lines_.size() && lines_[i].kind != Kind::Section)
        ++i;
    return static_cast<qsizetype>(i);
}

// Needs a valid section index, not the -1 of a failed search. The first match wins, so a repeated
// key further down is not seen.
qsizetype IniFile::findKey(qsizetype sec, const QString& ident) const {
    const QString want = trimBlanks(ident);
    const qsizetype end = sectionEnd(sec);
    for (qsizetype i = sec + 1; i < end; ++i)
        if (lines_[i].kind == Kind::Key && sameName(lines_[i].name, want))
            return i;
    return -1;
}

// The pointer goes into lines_ and does not outlive the next insert or erase.
const IniFile::Line* IniFile::findValue(const QString& section, const QString& ident) const {
    const qsizetype sec = findSection(section);
    if (sec < 0)
        return nullptr;
    const qsizetype k = findKey(sec, ident);
    return k < 0 ? nullptr : &lines_[k];
}

// def stands in only for a missing key; a key with nothing after '=' gives an empty text.
QString IniFile::ReadString(const QString& section, const QString& ident, const QString& def) const {
    const Line* l = findValue(section, ident);
    if (!l)
        return def;
    return trimBlanks(l->text.mid(l->valueAt));
}

int IniFile::ReadInteger(const QString& section, const QString& ident, int def) const {
    // A missing key arrives as an empty text, which StrToIntDef() refuses, so missing and
    // malformed values both end in def.
    return StrToIntDef(ReadString(section, ident, QString()), def);
}

bool IniFile::ReadBool(const QString& section, const QString& ident, bool def) const {
    // The default travels as 1 or 0, so a text such as "true" gives def and is not read as a truth
    // value.
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

double IniFile::ReadFloat(const QString& section, const QString& ident, double def) const {
    return StrToFloatDef(ReadString(section, ident, QString()), def);
}

// The line before gets a line end first if it has none, or the new text would be joined to it. Its
// own bytes stay as read. Indices from `at` on shift by one.
void IniFile::insertLine(qsizetype at, const QString& text) {
    if (at > 0 && lines_[at - 1].eol.isEmpty())
        lines_[at - 1].eol = kCrLf;
    lines_.insert(lines_.begin() + at, parse(text, kCrLf));
}

// Three cases: the key exists and its value is replaced, the section exists and gets a new key
// line, or both are appended at the end of the file.
void IniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
    const QString sectionName = trimBlanks(oneLine(section));
    const QString key = trimBlanks(oneLine(ident));
    const QString val = oneLine(value);
    qsizetype sec = findSection(sectionName);
    if (sec >= 0) {
        const qsizetype k = findKey(sec, key);
        if (k >= 0) {
            Line& l = lines_[k];
            // Blanks around the value do not count as a change, since ReadString() would drop them
            // anyway.
            if (trimBlanks(l.text.mid(l.valueAt)) == trimBlanks(val))
                return; // unchanged: the line stays as it was
            // The part before the value is kept, with the file's spelling of the key: writing 7 to
            // "Key = 5" gives "Key = 7".
            l = parse(l.text.left(l.valueAt) + val, kCrLf);
            modified_ = true;
            return;
        }
        // After the section's last non-blank line, so a blank line before the
        // next section stays where it is.
        qsizetype at = sectionEnd(sec);
        // With the section at 4, its key at 5, a blank line at 6 and the next section at 7, `at`
        // goes from 7 to 6 and the new key lands right below the old one. The loop stops at the
        // header, so an empty section gets its key directly under it.
        while (at - 1 > sec && lines_[at - 1].kind == Kind::Other && trimBlanks(lines_[at - 1].text).isEmpty())
            --at;
        insertLine(at, key + QLatin1Char('=') + val);
        modified_ = true;
        return;
    }
    qsizetype at = static_cast<qsizetype>(lines_.size());
    // A blank line sets the new section off, unless the file is empty or already ends in a blank
    // line.
    if (at > 0 && !trimBlanks(lines_.back().text).isEmpty())
        insertLine(at++, QString());
    insertLine(at++, QLatin1Char('[') + sectionName + QLatin1Char(']'));
    insertLine(at, key + QLatin1Char('=') + val);
    modified_ = true;
}

void IniFile::WriteInteger(const QString& section, const QString& ident, int value) {
    WriteString(section, ident, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& ident, bool value) {
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::WriteFloat(const QString& section, const QString& ident, double value) {
    // The text uses DecimalSeparator(), as ReadFloat() does when it reads the value back.
    WriteString(section, ident, FloatToStr(value));
}

QStringList IniFile::ReadSection(const QString& section) const {
    QStringList keys;
    const qsizetype sec = findSection(section);
    if (sec < 0)
        return keys;
    const qsizetype end = sectionEnd(sec);
    // Covers the first section of that name only. Names differing just in case count as one,
    // listed in the first spelling.
    for (qsizetype i = sec + 1; i < end; ++i)
        if (lines_[i].kind == Kind::Key && !keys.contains(lines_[i].name, Qt::CaseInsensitive))
            keys << lines_[i].name;
    return keys;
}

QStringList IniFile::ReadSections() const {
    QStringList names;
    for (const Line& l : lines_)
        if (l.kind == Kind::Section && !names.contains(l.name, Qt::CaseInsensitive))
            names << l.name;
    return names;
}

QStringList IniFile::ReadSectionValues(const QString& section) const {
    QStringList out;
    for (const QString& key : ReadSection(section))
        out << key + QLatin1Char('=') + ReadString(section, key, QString());
    return out;
}

bool IniFile::SectionExists(const QString& section) const {
    return findSection(section) >= 0;
}

bool IniFile::ValueExists(const QString& section, const QString& ident) const {
    return findValue(section, ident) != nullptr;
}

void IniFile::EraseSection(const QString& section) {
    // The search starts over after each erase because the following lines have moved.
    for (qsizetype sec = findSection(section); sec >= 0; sec = findSection(section)) {
        lines_.erase(lines_.begin() + sec, lines_.begin() + sectionEnd(sec));
        modified_ = true;
    }
}

void IniFile::DeleteKey(const QString& section, const QString& ident) {
    const qsizetype sec = findSection(section);
    if (sec < 0)
        return;
    // Repetitions are removed within the first section of that name; a second section of the same
    // name is not touched.
    for (qsizetype k = findKey(sec, ident); k >= 0; k = findKey(sec, ident)) {
        lines_.erase(lines_.begin() + k);
        modified_ = true;
    }
}

bool IniFile::UpdateFile() {
    // What could not be read is not replaced by the little that is known of it.
    if (readFailed_)
        return false;
    OwnSaveFile f(fileName_);
    const QByteArray bytes = content();
    // commit() runs only after every byte was written. On failure modified_ is not cleared, so the
    // changes still show as unsaved and the call can be repeated.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        error_ = f.errorString();
        f.cancelWriting();
        return false;
    }
    error_.clear();
    modified_ = false;
    return true;
}

} // namespace tav
