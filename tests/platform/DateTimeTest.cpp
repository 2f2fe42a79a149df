/*
 * Checks the conversions between a TDateTime, a double counting days from 30 December 1899 with
 * the time of day as its fraction, and calendar fields, QDateTime and text. The tables compare
 * against literal numbers and texts, so a mistake shared by an encoder and its decoder still
 * shows. Text depends on the settings behind DateFormat(), which are shared, so the text tests run
 * in a fixture that swaps in English ones and restores them afterwards.
 */
#include "platform/DateTime.h"

#include <QDate>
#include <QTime>
#include <array>
#include <cmath>
#include <gtest/gtest.h>

using namespace tav;

namespace {

// English names and patterns for the test, the machine's afterwards.
class DateTimeText : public testing::Test {
protected:
    void SetUp() override {
        // DateFormat() gives access to one shared object, so the copy must be taken before the
        // English settings overwrite it.
        saved_ = DateFormat();
        DateFormat() = EnglishDateFormat();
    }
    void TearDown() override { DateFormat() = saved_; }

private:
    DateFormatSettings saved_;
};

// One millisecond as a fraction of a day, about 1.16e-8, which puts the 1e-9 tolerance used below
// at under a tenth of a millisecond.
constexpr double kMs = 1.0 / 86400000.0;

} // namespace

TEST(DateTime, DaysSince30December1899) {
    struct Case {
        int y, m, d, h, n, s, ms;
        double value;
    } cases[] = {
        {1899, 12, 30, 0, 0, 0, 0, 0.0},
        {1899, 12, 31, 0, 0, 0, 0, 1.0},
        {1900, 1, 1, 12, 0, 0, 0, 2.5},
        {2000, 1, 1, 0, 0, 0, 0, 36526.0},
        {2024, 3, 5, 14, 7, 0, 0, 45356.0 + (14 * 60 + 7) / 1440.0},
        {1899, 12, 29, 6, 0, 0, 0, -1.25}, // before the epoch the time still adds
        {1, 1, 1, 0, 0, 0, 0, -693593.0},
        {9999, 12, 31, 23, 59, 59, 999, 2958465.0 + 86399999 * kMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        // Before the epoch a plain sum would be wrong: 29 December 1899 06:00 is day -1 and time
        // 0.25, which ComposeDateTime joins to -1.25, while -1 + 0.25 gives -0.75, which is 18:00
        // on the 30th.
        const TDateTime v = ComposeDateTime(EncodeDate(c.y, c.m, c.d), EncodeTime(c.h, c.n, c.s, c.ms));
        EXPECT_NEAR(v, c.value, 1e-9);
        int y, m, d, h, n, s, ms;
        // Decodes the literal, not v, so an encoding error cannot cancel a decoding one.
        DecodeDate(c.value, y, m, d);
        DecodeTime(c.value, h, n, s, ms);
        EXPECT_EQ((std::array{y, m, d, h, n, s, ms}), (std::array{c.y, c.m, c.d, c.h, c.n, c.s, c.ms}));
        const QDateTime qt = ToQDateTime(c.value);
        EXPECT_EQ(qt.date(), QDate(c.y, c.m, c.d));
        EXPECT_EQ(qt.time(), QTime(c.h, c.n, c.s, c.ms));
        EXPECT_NEAR(FromQDateTime(qt), c.value, 1e-9);
    }
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 5)), 3); // a Tuesday
}

TEST(DateTime, DecodingRoundsToTheMillisecond) {
    const TDateTime lastMs = EncodeDate(2024, 12, 31) + EncodeTime(23, 59, 59, 999);
    int y, m, d, h, n, s, ms;
    // Date and time must round the same whole value before splitting it; rounding the time alone
    // would give 31 December 00:00 for the 0.6 case.
    DecodeDate(lastMs + 0.4 * kMs, y, m, d);
    DecodeTime(lastMs + 0.4 * kMs, h, n, s, ms);
    EXPECT_EQ((std::array{y, m, d, h, n, s, ms}), (std::array{2024, 12, 31, 23, 59, 59, 999}));
    DecodeDate(lastMs + 0.6 * kMs, y, m, d); // rounds into the next day
    DecodeTime(lastMs + 0.6 * kMs, h, n, s, ms);
    EXPECT_EQ((std::array{y, m, d, h, n, s, ms}), (std::array{2025, 1, 1, 0, 0, 0, 0}));
}

TEST(DateTime, ImpossibleValuesNeverTrap) {
    TDateTime v = 42;
    EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
    EXPECT_FALSE(TryEncodeDate(2024, 13, 1, v));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
    EXPECT_EQ(v, 42);
    // Without a result flag, an impossible date comes back as 0, the same number as 30 December
    // 1899.
    EXPECT_EQ(EncodeDate(2024, 2, 30), 0);
    for (double bad : {double(NAN), double(INFINITY), 1e300, -1e7}) {
        int y, m, d;
        DecodeDate(bad, y, m, d);
        EXPECT_EQ((std::array{y, m, d}), (std::array{1899, 12, 30}));
    }
    EXPECT_EQ(FromQDateTime(QDateTime()), 0);
}

TEST_F(DateTimeText, PatternsOfTheStoredTexts) {
    const TDateTime v = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
    struct Case {
        const char* pattern;
        const char* text;
    } cases[] = {
        {kDateTimePattern, "05 Mar 2024 14:07"},
        {kDatePattern, "05 Mar 2024"},
        {"d/m/yy h:mm", "5/3/24 14:07"},      // m right after h is minutes
        {"DD MMMM YYYY", "05 March 2024"},    // letters in either case
        {"ddd dddd", "Tue Tuesday"},
        {"hh:nn:ss.zzz", "14:07:09.045"},
        {"h:nn am/pm", "2:07 pm"},
        {"h:nn AMPM", "2:07 PM"},
        {"h a/p", "2 p"},
        {"'mm' \"dd\" yyyy", "mm dd 2024"},
        {"c", "05/03/2024 14:07:09"},
        {"tt", "14:07:09"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTime(c.pattern, v).toStdString(), c.text) << c.pattern;
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5)), "05/03/2024"); // no time at midnight
    EXPECT_EQ(FormatDateTime("hh:nn am/pm", EncodeTime(0, 30, 0, 0)), "12:30 am");

    // The slash in a pattern stands for this separator, while the blanks in kDatePattern are
    // literal. Index 2 is March because the month names count from 0.
    DateFormat().dateSeparator = '.';
    DateFormat().shortMonthNames[2] = QString::fromUtf8("Mär");
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy", v), "05.03.2024");
    EXPECT_EQ(FormatDateTime(kDatePattern, v), QString::fromUtf8("05 Mär 2024"));
}

TEST_F(DateTimeText, ReadsTheStoredTextsBack) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"05 Mar 2024 14:07", true, 45356.0 + (14 * 60 + 7) / 1440.0},
        {" 5 mar 2024 14:07 ", true, 45356.0 + (14 * 60 + 7) / 1440.0},
        {"30 Dec 1899 00:00", true, 0.0},
        {"31 Feb 2024 10:00", false, 0},
        {"05 Mrz 2024 14:07", false, 0},
        {"05 Mar 2024 24:00", false, 0},
        {"05 Mar 2024 14:07x", false, 0},
        {"05 Mar 2024", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TDateTime v = -1;
        EXPECT_EQ(TryParseDateTime(c.text, kDateTimePattern, v), c.ok);
        if (c.ok) {
            EXPECT_NEAR(v, c.value, 1e-9);
        }
    }
    // Every minute of a day reads back as written.
    for (int minute = 0; minute < 1440; minute += 7) {
        // Steps of 7 from 00:00 to 23:55 give 206 times that touch each hour and each minute
        // number. Texts are compared because fractions such as 7/1440 have no exact double.
        const TDateTime v = EncodeDate(2023, 11, 30) + minute / 1440.0;
        TDateTime back = -1;
        ASSERT_TRUE(TryParseDateTime(FormatDateTime(kDateTimePattern, v), kDateTimePattern, back));
        EXPECT_EQ(FormatDateTime(kDateTimePattern, back), FormatDateTime(kDateTimePattern, v));
    }
}
