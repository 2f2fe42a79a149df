#pragma once
#include <QImage>
#include <QString>

// The tree grid's glyph pictures, drawn for this project. Every picture has a
// magenta background in its top-left pixel, which is drawn transparent.
namespace tav {

// The picture of a named glyph ("BITMAP_CLOSED", ..., names without regard to
// case); a null image for an unknown name.
QImage TreeGlyph(const QString& name);

} // namespace tav
