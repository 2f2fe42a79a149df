#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace tav {

// An ini file with the semantics of the Windows profile functions the settings
// files were written with:
// - section and key names are compared without regard to case; blanks inside
//   names are part of them ("[Auto On]");
// - values are raw text: blanks around them are dropped, nothing else (no quote
//   stripping, no list splitting);
// - a repeated key or section: the first one is read and written;
// - lines starting with ';' are comments; comments, blank lines and every line
//   this object does not change are written back byte for byte, in file order;
//   changed and added lines end in CR LF.
// Texts are Windows-1252 in the file. Changes stay in memory until UpdateFile().
class IniFile {
public:
    // Loads the file when it exists; a missing file reads as empty. A link of another
    // account on the way (OwnFiles.h) raises ForeignLinkError, here and in UpdateFile().
    // A file that cannot be read (not a regular file, larger than kMaxBytes) reads as
    // empty with the reason in errorString() and readFailed(); UpdateFile() then
    // leaves it alone.
    explicit IniFile(const QString& fileName);
    // The file's bytes as read by the caller (under a lock of its own).
    IniFile(const QString& fileName, const QByteArray& bytes);

    // An ini file of the programs holds a few kilobytes.
    static constexpr qint64 kMaxBytes = qint64(1) << 20;

    const QString& fileName() const { return fileName_; }

    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    // Decimal or $hex (also 0x hex) as the classic ReadInteger; `def` on any other text.
    int ReadInteger(const QString& section, const QString& ident, int def) const;
    // Integer value other than 0; `def` when missing or not an integer.
    bool ReadBool(const QString& section, const QString& ident, bool def) const;
    // Number with the DecimalSeparator(); `def` when missing or not a number.
    double ReadFloat(const QString& section, const QString& ident, double def) const;

    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int value);
    void WriteBool(const QString& section, const QString& ident, bool value); // "1" / "0"
    void WriteFloat(const QString& section, const QString& ident, double value);

    // Key names of the section in file order (each name once).
    QStringList ReadSection(const QString& section) const;
    // Section names in file order (each name once).
    QStringList ReadSections() const;
    // "Key=Value" for each key of the section, as ReadSection orders them.
    QStringList ReadSectionValues(const QString& section) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& ident) const;

    // Removes every section of that name with all its lines.
    void EraseSection(const QString& section);
    // Removes the key (every repetition of it) from the section.
    void DeleteKey(const QString& section, const QString& ident);

    // Writes the file through a temporary file in the same folder renamed over the
    // old one; the old file stays as it was when this fails. False on failure,
    // with the reason in errorString().
    bool UpdateFile();
    bool isModified() const { return modified_; }
    const QString& errorString() const { return error_; }
    // The file was there but could not be read; errorString() says why.
    bool readFailed() const { return readFailed_; }

    // How the bytes of the file spell texts.
    enum class Coding { Win1252, Utf8 };
    // Parses text as if read from a file (replaces the content).
    void setContent(const QByteArray& bytes, Coding coding = Coding::Win1252);
    // The bytes UpdateFile() writes.
    QByteArray content() const;

private:
    enum class Kind { Other, Comment, Section, Key };
    struct Line {
        QString text;        // without its line end
        QByteArray eol;      // "\r\n", "\n", "\r" or empty (last line)
        Kind kind = Kind::Other;
        QString name;        // section or key name
        qsizetype valueAt = 0; // key lines: index of the value's first character
        QByteArray bytes;      // as read, written back while the line is not changed
        bool asRead = false;
    };

    static Line parse(const QString& text, const QByteArray& eol);
    // Index of the first section line of that name, or -1.
    qsizetype findSection(const QString& section) const;
    // Index one past the last line of the section starting at `sec`.
    qsizetype sectionEnd(qsizetype sec) const;
    qsizetype findKey(qsizetype sec, const QString& ident) const;
    const Line* findValue(const QString& section, const QString& ident) const;
    void insertLine(qsizetype at, const QString& text);

    QString fileName_;
    QByteArray bom_;
    Coding coding_ = Coding::Win1252;
    std::vector<Line> lines_;
    bool modified_ = false;
    bool readFailed_ = false;
    QString error_;
};

} // namespace tav
