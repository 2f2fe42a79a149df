#pragma once
#include <QColor>
#include <QString>

// Colours as the settings file stores them: the classic 32-bit colour value
// (0x00BBGGRR, or 0xFF0000nn for a system colour), written as a colour name
// ("clAqua") when it has one, else as "$" and eight upper-case hex digits.
namespace tav {

using TColor = quint32;

inline constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                        clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                        clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                        clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
inline constexpr TColor clBtnFace = 0xFF00000F, clWindow = 0xFF000005, clWindowText = 0xFF000008;

// A name (without case) or a number (decimal or "$" hex); false for any other text.
bool TryStringToColor(const QString& text, TColor& color);
QString ColorToString(TColor color);
// System colours come from the application's palette.
QColor ColorToQColor(TColor color);
TColor QColorToColor(const QColor& color);

} // namespace tav
