/*
 * Checks number texts in both directions: fixed and general formatting, and parsing that accepts
 * or refuses a text as a whole. The formatting tables go through expectAll with small wrappers
 * that fix the digit counts, and are compared with literal texts. Formatter and parser follow the
 * shared DecimalSeparator(), so a test that depends on it holds a Separator object for its whole
 * body.
 */
#include "platform/NumText.h"

#include <cmath>
#include <iomanip>
#include <gtest/gtest.h>

namespace {

// Sets the separator for one test and puts the old one back.
class Separator {
public:
    // The old value must be copied before the shared separator is replaced; the destructor then
    // restores it even when the test returns early.
    explicit Separator(QChar c) : saved_(tav::DecimalSeparator()) { tav::DecimalSeparator() = c; }
    ~Separator() { tav::DecimalSeparator() = saved_; }

private:
    QChar saved_;
};

struct Case {
    double value;
    const char* text;
};

void expectAll(const Case* begin, const Case* end, QString (*format)(double)) {
    for (const Case* c = begin; c != end; ++c) {
        // 17 digits tell neighbouring doubles apart, so the trace shows the value really held.
        SCOPED_TRACE(testing::Message() << "value " << std::setprecision(17) << c->value);
        EXPECT_EQ(format(c->value).toStdString(), c->text);
    }
}

QString fixed76(double v) { return tav::FloatToStrFixed(v, 7, 6); }
QString fixed72(double v) { return tav::FloatToStrFixed(v, 7, 2); }
// Here the 4 is the number of exponent digits, as in E-0010, not a count of decimals.
QString general74(double v) { return tav::FloatToStrGeneral(v, 7, 4); }

} // namespace

TEST(NumText, Fixed76) {
    Separator dot('.');
    // Whichever limit comes first decides the rounding: 1234.56789 is rounded by the 7 digits to
    // 1234.568 and padded with zeros, 0.000123456789 by the 6 decimals to 0.000123.
    const Case cases[] = {
        {0, "0.000000"},
        {1, "1.000000"},
        {0.5, "0.500000"},
        {12.3456789, "12.345680"},        // 7 significant digits, then zeros
        {1234.56789, "1234.568000"},
        {0.000123456789, "0.000123"},     // 6 decimals come first
        {0.0000006, "0.000001"},
        {0.0000004, "0.000000"},
        {9999999.4, "9999999.000000"},
        {9999999.5, "1E7"},               // the rounding carries into an 8th digit
        {12345678, "1.234568E7"},         // more than 7 digits before the point
        {-2.5, "-2.500000"},
        {-0.0000001, "0.000000"},         // no minus on a zero text
        {-1234.56789, "-1234.568000"},
        {static_cast<float>(0.1), "0.100000"},
        {static_cast<float>(1.23456789), "1.234568"},
    };
    expectAll(std::begin(cases), std::end(cases), fixed76);
}

TEST(NumText, Fixed72) {
    Separator dot('.');
    // Rounding happens once, from the exact value. Going through 7 digits first would turn 2.675
    // into 2.675000 and then into 2.68.
    const Case cases[] = {
        {0, "0.00"},
        {3.14159, "3.14"},
        {0.125, "0.13"},                  // exact tie rounds away from zero
        {-0.125, "-0.13"},
        {2.675, "2.67"},                  // 2.675 is stored just below the tie
        {99.996, "100.00"},
        {-0.004, "0.00"},
        {1234567.89, "1234568.00"},       // rounded at the 7th digit
        {123456789, "1.234568E8"},
        {-123456789, "-1.234568E8"},
    };
    expectAll(std::begin(cases), std::end(cases), fixed72);
}

TEST(NumText, General74) {
    Separator dot('.');
    // The notation is chosen after rounding to 7 digits: 9999999.6 becomes 10000000, too long for
    // plain digits, while 0.00000999999999 reaches 0.00001 and stays plain.
    const Case cases[] = {
        {0, "0"},
        {1, "1"},
        {10, "10"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {static_cast<float>(0.1), "0.1"},   // float noise is beyond the 7th digit
        {static_cast<float>(2.2), "2.2"},
        {123.456789, "123.4568"},
        {1234567, "1234567"},
        {1234567.5, "1234568"},
        {12345678, "1.234568E0007"},        // more than 7 integer digits
        {9999999.6, "1E0007"},
        {0.00001, "0.00001"},
        {0.0000123456789, "0.00001234568"},
        {0.000009999, "9.999E-0006"},       // below 0.00001
        {0.00000999999999, "0.00001"},      // rounds up to the limit
        {1.5e-10, "1.5E-0010"},
        {-0.5, "-0.5"},
        {-1996, "-1996"},
        {-1.5e-7, "-1.5E-0007"},
        {-3e12, "-3E0012"},
    };
    expectAll(std::begin(cases), std::end(cases), general74);
}

TEST(NumText, LocaleDecimalSeparator) {
    Separator comma(',');
    EXPECT_EQ(tav::FloatToStrFixed(1234.5, 7, 6), "1234,500000");
    EXPECT_EQ(tav::FloatToStrFixed(-0.5, 7, 2), "-0,50");
    EXPECT_EQ(tav::FloatToStrGeneral(2.5, 7, 4), "2,5");
    EXPECT_EQ(tav::FloatToStrGeneral(1.5e-7, 7, 4), "1,5E-0007");
    // With no decimals the separator is dropped too.
    EXPECT_EQ(tav::FloatToStrFixed(0, 7, 0), "0");
    double v = 0;
    EXPECT_TRUE(tav::TryStrToFloat(" -2,5E3 ", v));
    EXPECT_EQ(v, -2500);
    // A point is no substitute while the separator is a comma.
    EXPECT_FALSE(tav::TryStrToFloat("2.5", v));
}

TEST(NumText, ParsesNumbers) {
    Separator dot('.');
    struct P {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1", true, 1},      {"-1.5", true, -1.5}, {"+.5", true, 0.5},  {"5.", true, 5},
        {"1e3", true, 1000}, {"1E-3", true, 0.001}, {"", false, 0},     {".", false, 0},
        {"1e", false, 0},    {"1,5", false, 0},     {"abc", false, 0},  {"1 2", false, 0},
        {"1e999", false, 0}, {"nan", false, 0},
    };
    for (const P& c : cases) {
        SCOPED_TRACE(c.text);
        double v = -42;
        EXPECT_EQ(tav::TryStrToFloat(c.text, v), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value);
        }
        // Must accept and refuse the same texts as TryStrToFloat; -42 is no case's value, so it
        // marks the default.
        EXPECT_DOUBLE_EQ(tav::StrToFloatDef(c.text, -42), c.ok ? c.value : -42);
    }
}

TEST(NumText, NonFiniteValuesHaveTexts) {
    EXPECT_EQ(tav::FloatToStrFixed(NAN, 7, 6), "NAN");
    EXPECT_EQ(tav::FloatToStrGeneral(INFINITY, 7, 4), "INF");
    EXPECT_EQ(tav::FloatToStrGeneral(-INFINITY, 7, 4), "-INF");
}
