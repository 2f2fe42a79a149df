#pragma once
#include <QHash>
#include <QString>

namespace tav {

// Fills the "{name}" fields of a command or reply template from values in one
// pass, so an inserted value is never read as a field; unknown fields stay as
// they stand.
QString Expand(const QString& text, const QHash<QString, QString>& values);

} // namespace tav
