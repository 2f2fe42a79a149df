#pragma once
#include <QString>
#include <stdexcept>

class QTextDocument;

// Rich text of the cell editor as RTF, written and read by our own small code:
// text, font, size, bold, italic, underline, strike-out, colour and paragraphs,
// which is all the editor itself can produce. Anything beyond that (pictures,
// embedded objects, tables, alignment, styles...) is refused with a text that
// names it, rather than shown as garbage.
namespace tav {

class ERtfError : public std::runtime_error {
public:
    explicit ERtfError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// True when the text starts like an RTF document ("{\rtf").
bool LooksLikeRtf(const QString& text);

// The document as RTF. Characters outside Windows-1252 are written as \u escapes.
QString RtfFromDocument(const QTextDocument& doc);

// Replaces the document's content with the RTF text. Throws ERtfError (and
// leaves the document as it was) for text that is not RTF or uses more than
// the subset above.
void RtfToDocument(const QString& rtf, QTextDocument& doc);

} // namespace tav
