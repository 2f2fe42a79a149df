/*
 * Converts numbers to text and back. For output, toDecimal() does all the rounding on a digit
 * string, and the fixed, general and scientific forms only lay out its digits around the exponent.
 * For input, the Try functions must match the whole trimmed text and set their result only on
 * success; the Def functions build on them. Floating-point text in both directions shares the one
 * separator held by DecimalSeparator().
 */
#include "platform/NumText.h"

#include <QLocale>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

namespace tav {
namespace {

// Large enough that the precision alone decides how many digits toDecimal() keeps.
constexpr int kNoDecimalLimit = INT_MAX / 4;

// A value as 0.d1d2d3... x 10^exponent, digits without trailing zeros.
struct Decimal {
    std::string digits; // empty for zero
    // 12.5 is digits "125" with exponent 2, and 0.05 is "5" with exponent -1.
    int exponent = 0;
    bool negative = false;
};

// Rounds |value| half away from zero to at most `precision` significant digits and
// at most `decimals` digits after the decimal point.
Decimal toDecimal(double value, int precision, int decimals) {
    Decimal d;
    d.negative = std::signbit(value);
    const double mag = std::fabs(value);
    // Negative zero ends here too and loses its sign.
    if (mag == 0.0)
        return Decimal{};
    // 40 significant digits hold every tie a double can make at the positions used.
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.39e", mag);
    std::string all;
    all.push_back(buf[0]);
    const char* p = buf + 2;
    while (*p && *p != 'e')
        all.push_back(*p++);
    const int exp10 = std::atoi(p + 1); // mag = d.ddd x 10^exp10
    d.exponent = exp10 + 1;

    // The exponent counts the digits before the point, so exponent + decimals is the number of
    // digits up to the last decimal. For 0.125 with two decimals that is 0 + 2: "12" is kept, the
    // next digit 5 rounds up, and the result is 0.13.
    const long long keepLong = std::min<long long>(precision, static_cast<long long>(d.exponent) + decimals);
    // Below zero even the first digit lies beyond the rounding position: 0.001 with one decimal
    // gives -2 + 1 = -1, so zero. A count of exactly 0 goes on, because 0.06 with one decimal
    // still rounds up to 0.1.
    if (keepLong < 0)
        return Decimal{};
    const auto keep = static_cast<std::size_t>(keepLong);
    std::string kept = all.substr(0, keep);
    if (keep < all.size() && all[keep] >= '5') {
        // Carry from the last kept digit.
        int i = static_cast<int>(kept.size()) - 1;
        // Nines turn to 0 until a digit can take the carry. If none can, a 1 goes in front and the
        // exponent grows: 9.99 with one decimal keeps "99", which becomes "100" with exponent 2,
        // that is 10.
        while (i >= 0 && kept[i] == '9') {
            kept[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++kept[i];
        } else {
            kept.insert(kept.begin(), '1');
            ++d.exponent;
        }
    }
    while (!kept.empty() && kept.back() == '0')
        kept.pop_back();
    if (kept.empty())
        return Decimal{};
    d.digits = kept;
    return d;
}

QString nonFinite(double value) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Needs at least one digit, so callers must not pass zero.
QString scientific(const Decimal& d, int expDigits) {
    QString s;
    if (d.negative)
        s += QLatin1Char('-');
    s += QLatin1Char(d.digits[0]);
    if (d.digits.size() > 1) {
        s += DecimalSeparator();
        s += QString::fromLatin1(d.digits.data() + 1, static_cast<qsizetype>(d.digits.size() - 1));
    }
    s += QLatin1Char('E');
    // One less than the stored exponent, as the first digit moves in front of the point.
    int e = d.exponent - 1;
    if (e < 0) {
        s += QLatin1Char('-');
        e = -e;
    }
    // expDigits is a minimum width; a longer exponent is written in full.
    s += QString::number(e).rightJustified(std::clamp(expDigits, 0, 4), QLatin1Char('0'));
    return s;
}

// With at least one digit kept, a nonzero value cannot round to zero in the general form.
int clampPrecision(int precision) { return std::clamp(precision, 1, 17); }

} // namespace

QChar& DecimalSeparator() {
    // The system locale is asked once, on the first call; later changes come only through the
    // returned reference.
    static QChar sep = [] {
        const QString p = QLocale::system().decimalPoint();
        return p.isEmpty() ? QChar('.') : p.at(0);
    }();
    return sep;
}

QString FloatToStrFixed(double value, int precision, int digits) {
    if (!std::isfinite(value))
        return nonFinite(value);
    precision = clampPrecision(precision);
    digits = std::clamp(digits, 0, 18);
    const Decimal d = toDecimal(value, precision, digits);
    // Tested after rounding: 9999.6 with precision 4 becomes 10000, has exponent 5 and is written
    // as 1E4. The digits are computed again so that the limit on decimals plays no part.
    if (d.exponent > precision)
        return scientific(toDecimal(value, precision, kNoDecimalLimit), 0);

    QString s;
    if (d.negative && !d.digits.empty())
        s += QLatin1Char('-');
    const int n = static_cast<int>(d.digits.size());
    // Positions outside the kept digits read as 0, which supplies both the zeros after the point
    // and those at the end.
    auto digitAt = [&](int i) { return i >= 0 && i < n ? QLatin1Char(d.digits[i]) : QLatin1Char('0'); };
    if (d.exponent <= 0 || d.digits.empty()) {
        s += QLatin1Char('0');
    } else {
        for (int i = 0; i < d.exponent; ++i)
            s += digitAt(i);
    }
    if (digits > 0) {
        s += DecimalSeparator();
        const int first = d.digits.empty() ? INT_MIN / 2 : d.exponent;
        // For 0.05 with three decimals first is -1, so positions -1, 0 and 1 give "050".
        for (int i = 0; i < digits; ++i)
            s += digitAt(first + i);
    }
    return s;
}

QString FloatToStrGeneral(double value, int precision, int expDigits) {
    if (!std::isfinite(value))
        return nonFinite(value);
    precision = clampPrecision(precision);
    const Decimal d = toDecimal(value, precision, kNoDecimalLimit);
    if (d.digits.empty())
        return QStringLiteral("0");
    // Below 0.00001 (0.1 x 10^-4) or too many integer digits: scientific.
    if (d.exponent > precision || d.exponent < -4)
        return scientific(d, expDigits);

    QString s;
    if (d.negative)
        s += QLatin1Char('-');
    const int n = static_cast<int>(d.digits.size());
    // The negated exponent is the number of zeros after the point: 0.00123 has digits "123" and
    // exponent -2.
    if (d.exponent <= 0) {
        s += QLatin1Char('0');
        s += DecimalSeparator();
        s += QString(-d.exponent, QLatin1Char('0'));
        s += QString::fromLatin1(d.digits.data(), n);
        return s;
    }
    // Trailing zeros were dropped from the digits, so 1200 is "12" with exponent 4 and gets two of
    // them back here.
    for (int i = 0; i < d.exponent; ++i)
        s += i < n ? QLatin1Char(d.digits[i]) : QLatin1Char('0');
    if (n > d.exponent) {
        s += DecimalSeparator();
        s += QString::fromLatin1(d.digits.data() + d.exponent, n - d.exponent);
    }
    return s;
}

QString FloatToStr(double value) { return FloatToStrGeneral(value, 15, 0); }

bool TryStrToFloat(const QString& text, double& value) {
    const QString t = text.trimmed();
    const QChar sep = DecimalSeparator();
    std::string c; // the same number in C notation
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-'))
        c.push_back(char(t[i++].unicode()));
    int mantissaDigits = 0;
    while (i < n && t[i].isDigit() && t[i].unicode() < 128) {
        c.push_back(char(t[i++].unicode()));
        ++mantissaDigits;
    }
    if (i < n && t[i] == sep) {
        c.push_back('.');
        ++i;
        while (i < n && t[i].unicode() >= '0' && t[i].unicode() <= '9') {
            c.push_back(char(t[i++].unicode()));
            ++mantissaDigits;
        }
    }
    // One digit on either side of the separator is enough; a sign or separator alone is refused.
    if (mantissaDigits == 0)
        return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        c.push_back('e');
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            c.push_back(char(t[i++].unicode()));
        int expDigits = 0;
        while (i < n && t[i].unicode() >= '0' && t[i].unicode() <= '9') {
            c.push_back(char(t[i++].unicode()));
            ++expDigits;
        }
        // An exponent letter must be followed by a digit, so "1e" and "1e+" fail.
        if (expDigits == 0)
            return false;
    }
    if (i != n)
        return false;
    const double v = std::strtod(c.c_str(), nullptr);
    // An exponent too large for a double gives infinity, which is refused.
    if (!std::isfinite(v))
        return false;
    value = v;
    return true;
}

double StrToFloatDef(const QString& text, double def) {
    double v = 0;
    return TryStrToFloat(text, v) ? v : def;
}

bool TryStrToInt(const QString& text, int& value) {
    QString t = text.trimmed();
    bool negative = false;
    qsizetype i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        negative = t[i++] == '-';
    bool hex = false;
    if (i < t.size() && t[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Refuses an empty text as well as a sign or hex prefix with nothing behind it.
    if (i >= t.size())
        return false;
    unsigned long long acc = 0;
    for (; i < t.size(); ++i) {
        const char16_t ch = t[i].unicode();
        int digit;
        if (ch >= '0' && ch <= '9')
            digit = ch - '0';
        else if (hex && ch >= 'a' && ch <= 'f')
            digit = ch - 'a' + 10;
        else if (hex && ch >= 'A' && ch <= 'F')
            digit = ch - 'A' + 10;
        else
            return false;
        acc = acc * (hex ? 16 : 10) + static_cast<unsigned>(digit);
        // Checked after each digit, so acc is at most 32 bits wide before the next step and cannot
        // overflow its 64 bits.
        if (acc > 0xFFFFFFFFull)
            return false;
    }
    long long v;
    if (hex) {
        // The 32 bits are read as a signed number before the sign applies, so "-$FFFFFFFF" is 1.
        v = static_cast<int32_t>(static_cast<uint32_t>(acc));
        if (negative)
            v = -v;
        if (v > INT_MAX) // "-$80000000"
            return false;
    } else {
        // The sign goes on before the range check, so "-2147483648" passes while "2147483648" does
        // not.
        v = negative ? -static_cast<long long>(acc) : static_cast<long long>(acc);
        if (v < INT_MIN || v > INT_MAX)
            return false;
    }
    value = static_cast<int>(v);
    return true;
}

int StrToIntDef(const QString& text, int def) {
    int v = 0;
    return TryStrToInt(text, v) ? v : def;
}

} // namespace tav
