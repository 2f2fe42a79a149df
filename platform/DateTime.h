#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

// Date-time values as the records store them: days since 30 December 1899, the
// time of day as the fraction. Before that day the whole part counts back and the
// fraction still adds the time (-1.25 is 29 December 1899, 06:00). Values are
// local wall-clock times without a zone.
namespace tav {

using TDateTime = double;

// The two patterns the stored texts use.
inline constexpr const char* kDateTimePattern = "dd mmm yyyy hh:nn"; // "05 Mar 2024 14:07"
inline constexpr const char* kDatePattern = "dd mmm yyyy";

// Names and patterns the texts are made of; start as the system locale's.
struct DateFormatSettings {
    QStringList shortMonthNames; // 12, "Jan" ..
    QStringList longMonthNames;  // 12
    QStringList shortDayNames;   // 7, Sunday first
    QStringList longDayNames;    // 7, Sunday first
    QChar dateSeparator = '/';
    QChar timeSeparator = ':';
    QString shortDateFormat;     // pattern in the letters of FormatDateTime
    QString longTimeFormat;
};
DateFormatSettings& DateFormat();
// English names, "dd/mm/yyyy" and "hh:nn:ss": a fixed setting for tests.
DateFormatSettings EnglishDateFormat();

bool IsValidDate(int year, int month, int day);
// False when a part is out of range (month 13, 30 February, hour 24 ...).
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value);
// 0 when the date or the time is out of range.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// Date part plus time part, keeping the sign rule for days before 1899-12-30.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// Decoding rounds to the millisecond. A value outside years 1..9999 or not a
// number decodes as 30 December 1899, 00:00.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);

TDateTime Now();
TDateTime Today();

TDateTime FromQDateTime(const QDateTime& dt); // an invalid QDateTime gives 0
QDateTime ToQDateTime(TDateTime value);       // local time

// Pattern letters, case-insensitive: d dd ddd dddd ddddd (short date) dddddd,
// m mm mmm mmmm (minutes right after h or hh), yy yyyy, h hh, n nn, s ss, z zzz,
// t (short time) tt (long time), c (short date and long time, the time left out
// at midnight), am/pm a/p ampm (12-hour clock), '/' and ':' the separators,
// text in '...' or "..." as it stands.
QString FormatDateTime(const QString& pattern, TDateTime value);
// Short date and long time of DateFormat() (the "c" pattern).
QString DateTimeToStr(TDateTime value);
QString DateToStr(TDateTime value);

// Reads a text written by FormatDateTime with a pattern of the letters d, dd,
// mmm, mmmm, m, mm, yy, yyyy, h, hh, n, nn, s, ss, separators and literals
// (month names compared without regard to case). False on any mismatch or an
// impossible date.
bool TryParseDateTime(const QString& text, const QString& pattern, TDateTime& value);

} // namespace tav
