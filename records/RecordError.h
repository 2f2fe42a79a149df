#pragma once
#include <QIODevice>
#include <QString>
#include <stdexcept>

namespace tav {

// Error of a record file: a navigation error of a record stream, a file that cannot
// be opened, or stored bytes that break their layout. The text is what the user sees.
class RecordError : public std::runtime_error {
public:
    explicit RecordError(const QString& text)
        : std::runtime_error(text.toStdString()), text_(text) {}
    QString text() const { return text_; }

private:
    QString text_;
};

// Raises a RecordError when a link on the way to path belongs to another account
// (platform/OwnFiles.h): a record file is never read or written through it.
void CheckOwnFile(const QString& path);

// Opens one of the programs' own files (an OwnFile or OwnSaveFile of
// platform/OwnFiles.h) for record code: a refused link raises RecordError with its
// text; any other failure gives false, as the file's open() does.
bool OpenOwnRecordFile(QIODevice& file, QIODevice::OpenMode mode);

} // namespace tav
