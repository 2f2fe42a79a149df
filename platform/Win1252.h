#pragma once
#include <QByteArray>
#include <QString>

// Windows-1252 texts at the record boundary. Every byte maps to a character and
// back, so strings read from a file are written back byte for byte (the five bytes
// that 1252 leaves undefined map to the C1 control characters of the same value).
namespace tav {

QString fromWin1252(const char* bytes, qsizetype len);
QString fromWin1252(const QByteArray& bytes);
// Characters that 1252 cannot hold become '?'.
QByteArray toWin1252(const QString& text);

} // namespace tav
