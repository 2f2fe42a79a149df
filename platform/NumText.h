#pragma once
#include <QChar>
#include <QString>

// Number texts as the result rows, grids and settings show them. Both forms use
// the decimal separator below; rounding is half away from zero on the decimal
// digits, so 0.125 with two decimals reads 0.13.
namespace tav {

// The decimal separator of number texts. Starts as the system locale's; settable
// (tests, or a frame that follows a locale change).
QChar& DecimalSeparator();

// Fixed text p/d: rounded to `precision` significant digits (and to `digits`
// decimals), written with exactly `digits` decimals. A value with more than
// `precision` digits before the decimal point is written in scientific form.
QString FloatToStrFixed(double value, int precision, int digits);

// General text p/e: at most `precision` significant digits, trailing zeros and a
// trailing separator removed; scientific form ("1.5E-0006" for e = 4, no plus
// sign) when the rounded value is below 0.00001 in magnitude or needs more than
// `precision` digits before the decimal point.
QString FloatToStrGeneral(double value, int precision, int expDigits);

// General 15/0, the plain conversion used for settings.
QString FloatToStr(double value);

// Reads a number written with DecimalSeparator() (optional sign, digits, optional
// fraction, optional exponent; blanks around it allowed). False on any other text.
bool TryStrToFloat(const QString& text, double& value);
double StrToFloatDef(const QString& text, double def);

// Decimal integer, or hexadecimal after '$' (or "0x"), optional sign; 32-bit range,
// hexadecimal wraps ("$FFFFFFFF" is -1). False on any other text.
bool TryStrToInt(const QString& text, int& value);
int StrToIntDef(const QString& text, int def);

} // namespace tav
