/*
 * Converts between day-count values, calendar parts and text. Decoding and formatting first turn
 * the value into a whole day number plus milliseconds, so that rounding is settled once and date
 * and time agree; encoding goes the other way through Qt's Julian day numbers. Texts are driven by
 * patterns: the formatter and the parser both walk a pattern letter by letter, remembering the
 * last specifier to tell minutes from months. Both use one shared, changeable settings object that
 * is filled from the system locale on first use, so a change to it affects later calls of either.
 */
#include "platform/DateTime.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cmath>

namespace tav {
namespace {

constexpr qint64 kMsPerDay = 86400000;
// 1 January 0001 and the day after 31 December 9999, in days since the epoch.
constexpr double kMinValue = -693593.0;
constexpr double kMaxValue = 2958466.0;

qint64 epochJulian() {
    static const qint64 j = QDate(1899, 12, 30).toJulianDay();
    return j;
}

// ms stays within 0..86399999 and counts forward from midnight even when day is negative.
struct Stamp {
    qint64 day = 0; // days since the epoch
    int ms = 0;     // milliseconds into the day
};

// Splits a value into day and time of day. trunc rather than floor is needed because the fraction
// is added to the day even below zero: -1.25 gives day -1 and 21600000 ms, which is 06:00. A value
// rejected by the range check gives the zero stamp.
Stamp toStamp(TDateTime v) {
    Stamp s;
    if (!std::isfinite(v) || v < kMinValue || v >= kMaxValue)
        return s;
    const double whole = std::trunc(v);
    qint64 ms = std::llround(std::fabs(v - whole) * double(kMsPerDay));
    s.day = static_cast<qint64>(whole);
    if (ms >= kMsPerDay) { // rounded up into the next calendar day
        ms -= kMsPerDay;
        s.day += 1;
    }
    s.ms = static_cast<int>(ms);
    return s;
}

QDate stampDate(const Stamp& s) { return QDate::fromJulianDay(epochJulian() + s.day); }

// A Qt date/time pattern in the letters of FormatDateTime.
QString fromQtPattern(const QString& qt) {
    // Turns "dd.MM.yyyy" into "dd.mm.yyyy" and "h:mm AP" into "h:nn ampm". Minutes become n, so
    // they cannot be taken for months whatever stands before them. H and h both become h, because
    // the formatter picks the 12-hour clock from the marker alone. An unclosed quote runs to the
    // end of the pattern.
    QString out;
    for (qsizetype i = 0; i < qt.size();) {
        const QChar c = qt[i];
        if (c == QLatin1Char('\'')) {
            const qsizetype end = qt.indexOf(QLatin1Char('\''), i + 1);
            const qsizetype stop = end < 0 ? qt.size() : end + 1;
            out += QLatin1Char('"') + qt.mid(i + 1, (end < 0 ? qt.size() : end) - i - 1) + QLatin1Char('"');
            i = stop;
            continue;
        }
        qsizetype run = 1;
        while (i + run < qt.size() && qt[i + run] == c)
            ++run;
        const char16_t u = c.unicode();
        if (u == 'M')
            out += QString(run, QLatin1Char('m'));
        else if (u == 'm')
            out += QString(run, QLatin1Char('n'));
        else if (u == 'H' || u == 'h')
            out += QString(run, QLatin1Char('h'));
        else if (u == 'A' || u == 'a')
            out += QStringLiteral("ampm");
        else if (u == 'P' || u == 'p')
            ; // second letter of AP
        else if (u == 't')
            ; // time zone: not part of these texts
        else
            out += QString(run, c);
        i += run;
    }
    out.replace(QLatin1String("()"), QString()); // what is left of "(t)"
    return out.trimmed();
}

QChar firstSeparator(const QString& qtPattern, QChar fallback) {
    bool quoted = false;
    for (QChar c : qtPattern) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && !c.isLetter() && !c.isSpace())
            return c;
    }
    return fallback;
}

DateFormatSettings systemSettings() {
    const QLocale loc = QLocale::system();
    DateFormatSettings s;
    for (int m = 1; m <= 12; ++m) {
        s.shortMonthNames << loc.standaloneMonthName(m, QLocale::ShortFormat);
        s.longMonthNames << loc.monthName(m, QLocale::LongFormat);
    }
    // Starting with 7 puts Sunday at index 0, which is what dayOfWeek() % 7 yields for it when a
    // name is looked up.
    for (int d : {7, 1, 2, 3, 4, 5, 6}) { // Qt counts from Monday
        s.shortDayNames << loc.dayName(d, QLocale::ShortFormat);
        s.longDayNames << loc.dayName(d, QLocale::LongFormat);
    }
    const QString qtDate = loc.dateFormat(QLocale::ShortFormat);
    const QString qtTime = loc.timeFormat(QLocale::LongFormat);
    s.dateSeparator = firstSeparator(qtDate, QLatin1Char('/'));
    s.timeSeparator = firstSeparator(qtTime, QLatin1Char(':'));
    s.shortDateFormat = fromQtPattern(qtDate);
    s.longTimeFormat = fromQtPattern(qtTime);
    return s;
}

QString pad(qint64 v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); }

QString nameAt(const QStringList& names, int index) {
    return index >= 0 && index < names.size() ? names[index] : QString();
}

int runLength(const QString& p, qsizetype i, char16_t lower) {
    int n = 0;
    while (i + n < p.size() && p[i + n].toLower().unicode() == lower)
        ++n;
    return n;
}

// Whether an am/pm marker follows in the pattern (the hour then uses 12 hours).
bool hasAmPm(const QString& p, qsizetype from) {
    // Holds the quote character that is open, or null outside quotes. A marker inside quoted text
    // is plain text and must not switch the clock.
    QChar quote;
    for (qsizetype i = from; i < p.size(); ++i) {
        const QChar c = p[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        const QString rest = p.mid(i, 5).toLower();
        if (rest.startsWith(QLatin1String("am/pm")) || rest.startsWith(QLatin1String("a/p")) ||
            rest.startsWith(QLatin1String("ampm")))
            return true;
    }
    return false;
}

// Appends value to out as p directs. The patterns behind c, t and ddddd are expanded by calling
// this again with depth + 1; at depth 2 these letters add nothing, which ends the recursion if a
// settings pattern contains one of them itself.
void format(QString& out, const QString& p, TDateTime value, int depth) {
    const DateFormatSettings& fs = DateFormat();
    const Stamp st = toStamp(value);
    const QDate date = stampDate(st);
    const int hour = st.ms / 3600000, minute = st.ms / 60000 % 60, second = st.ms / 1000 % 60, msec = st.ms % 1000;
    // Separators, quoted text and am/pm markers leave it alone, so in "hh:mm" the colon does not
    // stop m from meaning minutes.
    char16_t last = 0; // the specifier before, for "m" after "h"
    for (qsizetype i = 0; i < p.size();) {
        const QChar c = p[i];
        const char16_t lc = c.toLower().unicode();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = p.indexOf(c, i + 1);
            out += p.mid(i + 1, (end < 0 ? p.size() : end) - i - 1);
            i = end < 0 ? p.size() : end + 1;
            continue;
        }
        switch (lc) {
        case 'c':
            if (depth < 2) {
                format(out, fs.shortDateFormat, value, depth + 1);
                if (st.ms != 0) {
                    out += QLatin1Char(' ');
                    format(out, fs.longTimeFormat, value, depth + 1);
                }
            }
            ++i;
            last = 'c';
            continue;
        case 'd': {
            const int n = runLength(p, i, 'd');
            if (n == 1)
                out += QString::number(date.day());
            else if (n == 2)
                out += pad(date.day(), 2);
            else if (n == 3)
                out += nameAt(fs.shortDayNames, date.dayOfWeek() % 7);
            else if (n == 4)
                out += nameAt(fs.longDayNames, date.dayOfWeek() % 7);
            else if (depth < 2)
                format(out, fs.shortDateFormat, value, depth + 1);
            i += n;
            last = 'd';
            continue;
        }
        case 'm': {
            const int n = runLength(p, i, 'm');
            // Only one or two letters can mean minutes; mmm after an hour is still a month name.
            // In "hh:mm dd/mm" the first mm is the minute and the second the month, as d has
            // replaced h by then.
            if (last == 'h' && n <= 2)
                out += n == 1 ? QString::number(minute) : pad(minute, 2);
            else if (n == 1)
                out += QString::number(date.month());
            else if (n == 2)
                out += pad(date.month(), 2);
            else if (n == 3)
                out += nameAt(fs.shortMonthNames, date.month() - 1);
            else
                out += nameAt(fs.longMonthNames, date.month() - 1);
            i += n;
            last = 'm';
            continue;
        }
        case 'y': {
            const int n = runLength(p, i, 'y');
            out += n <= 2 ? pad(date.year() % 100, 2) : pad(date.year(), 4);
            i += n;
            last = 'y';
            continue;
        }
        case 'h': {
            const int n = runLength(p, i, 'h');
            int h = hour;
            if (hasAmPm(p, i + n)) {
                // Hours 0 and 12 both leave 0 here and show as 12; 13 shows as 1.
                h = hour % 12;
                if (h == 0)
                    h = 12;
            }
            out += n == 1 ? QString::number(h) : pad(h, 2);
            i += n;
            last = 'h';
            continue;
        }
        case 'n': {
            const int n = runLength(p, i, 'n');
            out += n == 1 ? QString::number(minute) : pad(minute, 2);
            i += n;
            last = 'n';
            continue;
        }
        case 's': {
            const int n = runLength(p, i, 's');
            out += n == 1 ? QString::number(second) : pad(second, 2);
            i += n;
            last = 's';
            continue;
        }
        case 'z': {
            const int n = runLength(p, i, 'z');
            out += n == 1 ? QString::number(msec) : pad(msec, 3);
            i += n;
            last = 'z';
            continue;
        }
        case 't': {
            const int n = runLength(p, i, 't');
            if (depth < 2)
                format(out, n == 1 ? QStringLiteral("hh:nn") : fs.longTimeFormat, value, depth + 1);
            i += n;
            last = 't';
            continue;
        }
        case 'a': {
            const QString rest = p.mid(i, 5);
            const bool pm = hour >= 12;
            if (rest.compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
                // The word is copied from the pattern, so its letter case is kept: in the
                // afternoon AM/PM gives PM and am/pm gives pm.
                const QString word = pm ? rest.mid(3, 2) : rest.left(2);
                out += word;
                i += 5;
            } else if (rest.left(3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
                out += pm ? rest[2] : rest[0];
                i += 3;
            } else if (rest.left(4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
                out += pm ? QStringLiteral("PM") : QStringLiteral("AM");
                i += 4;
            } else {
                out += c;
                ++i;
            }
            continue;
        }
        case '/':
            out += fs.dateSeparator;
            ++i;
            continue;
        case ':':
            out += fs.timeSeparator;
            ++i;
            continue;
        default:
            out += c;
            ++i;
        }
    }
}

// Reads 1..maxDigits digits.
bool readNumber(const QString& t, qsizetype& i, int maxDigits, int& value) {
    // Stops after maxDigits, so digits without separators still split: with "yyyymmdd", 20240305
    // reads as 2024, 03 and 05. The limit also keeps value far from overflow at the 2 or 4 digits
    // used here.
    int n = 0;
    value = 0;
    while (n < maxDigits && i < t.size() && t[i].unicode() >= '0' && t[i].unicode() <= '9') {
        value = value * 10 + (t[i].unicode() - '0');
        ++i;
        ++n;
    }
    return n > 0;
}

// Matches a name at position i without regard to case and takes the longest that fits, so that a
// name which begins another does not win over it. On failure i and index stay as they were, which
// lets the caller try a second list from the same place.
bool readName(const QString& t, qsizetype& i, const QStringList& names, int& index) {
    qsizetype best = 0;
    for (int k = 0; k < names.size(); ++k) {
        const QString& name = names[k];
        if (!name.isEmpty() && name.size() > best &&
            t.mid(i, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
            best = name.size();
            index = k;
        }
    }
    i += best;
    return best > 0;
}

} // namespace

// Returned by reference: assigning to it changes the formats for the whole process. The locale is
// read at the first call only.
DateFormatSettings& DateFormat() {
    static DateFormatSettings s = systemSettings();
    return s;
}

DateFormatSettings EnglishDateFormat() {
    const QLocale c = QLocale::c();
    DateFormatSettings s;
    for (int m = 1; m <= 12; ++m) {
        s.shortMonthNames << c.monthName(m, QLocale::ShortFormat);
        s.longMonthNames << c.monthName(m, QLocale::LongFormat);
    }
    for (int d : {7, 1, 2, 3, 4, 5, 6}) {
        s.shortDayNames << c.dayName(d, QLocale::ShortFormat);
        s.longDayNames << c.dayName(d, QLocale::LongFormat);
    }
    s.dateSeparator = QLatin1Char('/');
    s.timeSeparator = QLatin1Char(':');
    s.shortDateFormat = QStringLiteral("dd/mm/yyyy");
    s.longTimeFormat = QStringLiteral("hh:nn:ss");
    return s;
}

// QDate accepts years outside 1..9999, so the range is checked as well.
bool IsValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && QDate::isValid(year, month, day);
}

// 5 March 2024 gives 45356. value is left alone on failure.
bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
    if (!IsValidDate(year, month, day))
        return false;
    value = static_cast<double>(QDate(year, month, day).toJulianDay() - epochJulian());
    return true;
}

// 14:07 gives 50820000 / 86400000, about 0.588; the largest input, 23:59:59.999, still stays below
// 1. value is left alone on failure.
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        return false;
    value = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / double(kMsPerDay);
    return true;
}

// 0 is also the valid result for 30 December 1899, so a caller that must detect a bad date needs
// TryEncodeDate.
TDateTime EncodeDate(int year, int month, int day) {
    TDateTime v = 0;
    return TryEncodeDate(year, month, day, v) ? v : 0;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime v = 0;
    return TryEncodeTime(hour, min, sec, msec, v) ? v : 0;
}

// Uses only the whole part of date and the fraction of time. Below zero the fraction is
// subtracted, since it points away from zero there: -1 and 0.25 give -1.25.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    const double d = std::trunc(date);
    const double t = std::fabs(time - std::trunc(time));
    return d < 0 ? d - t : d + t;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    const QDate d = stampDate(toStamp(value));
    year = d.year();
    month = d.month();
    day = d.day();
}

// Shares toStamp with DecodeDate, so a time that rounds up to midnight reads 00:00 here and the
// next day there.
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
    const int ms = toStamp(value).ms;
    hour = ms / 3600000;
    min = ms / 60000 % 60;
    sec = ms / 1000 % 60;
    msec = ms % 1000;
}

int DayOfWeek(TDateTime value) { return stampDate(toStamp(value)).dayOfWeek() % 7 + 1; }

TDateTime Now() { return FromQDateTime(QDateTime::currentDateTime()); }

TDateTime Today() { return std::trunc(Now()); }

// Takes the clock reading as dt holds it, without converting between time zones. A year outside
// 1..9999 gives 0, like an invalid dt.
TDateTime FromQDateTime(const QDateTime& dt) {
    if (!dt.isValid())
        return 0;
    const QDate d = dt.date();
    const QTime t = dt.time();
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(d.year(), d.month(), d.day(), date))
        return 0;
    TryEncodeTime(t.hour(), t.minute(), t.second(), t.msec(), time);
    return ComposeDateTime(date, time);
}

QDateTime ToQDateTime(TDateTime value) {
    const Stamp s = toStamp(value);
    return QDateTime(stampDate(s), QTime::fromMSecsSinceStartOfDay(s.ms));
}

QString FormatDateTime(const QString& pattern, TDateTime value) {
    QString out;
    format(out, pattern, value, 0);
    return out;
}

QString DateTimeToStr(TDateTime value) { return FormatDateTime(QStringLiteral("c"), value); }

QString DateToStr(TDateTime value) { return FormatDateTime(DateFormat().shortDateFormat, value); }

// Walks pattern and text side by side, i being the place in the text. With a colon as time
// separator, "05 Mar 2024 14:07" read with "dd mmm yyyy hh:nn" gives about 45356.588. The parts
// are range-checked together at the end, so their order in the pattern does not matter, and value
// is written only on success.
bool TryParseDateTime(const QString& text, const QString& pattern, TDateTime& value) {
    const DateFormatSettings& fs = DateFormat();
    const DateFormatSettings english = EnglishDateFormat();
    const QString t = text.trimmed();
    // These defaults are day 0, so a pattern with only a time gives the bare fraction and one with
    // only a date gives midnight.
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
    qsizetype i = 0;
    char16_t last = 0;
    for (qsizetype k = 0; k < pattern.size();) {
        const QChar c = pattern[k];
        const char16_t lc = c.toLower().unicode();
        int n = 1;
        bool ok = true;
        switch (lc) {
        case 'd':
            n = runLength(pattern, k, 'd');
            ok = n <= 2 && readNumber(t, i, 2, day);
            last = 'd';
            break;
        case 'm':
            n = runLength(pattern, k, 'm');
            if (last == 'h' && n <= 2) {
                ok = readNumber(t, i, 2, minute);
            } else if (n <= 2) {
                ok = readNumber(t, i, 2, month);
            } else {
                int index = -1;
                const QStringList& names = n == 3 ? fs.shortMonthNames : fs.longMonthNames;
                const QStringList& fallback = n == 3 ? english.shortMonthNames : english.longMonthNames;
                // English names are tried second, so a text written with them can still be read
                // under another locale.
                ok = readName(t, i, names, index) || readName(t, i, fallback, index);
                month = index + 1;
            }
            last = 'm';
            break;
        case 'y':
            n = runLength(pattern, k, 'y');
            if (n <= 2) {
                ok = readNumber(t, i, 2, year);
                // Two-digit years fall in 1950..2049: 49 becomes 2049 and 50 becomes 1950.
                year += year < 50 ? 2000 : 1900;
            } else {
                ok = readNumber(t, i, 4, year);
            }
            last = 'y';
            break;
        case 'h':
            n = runLength(pattern, k, 'h');
            ok = readNumber(t, i, 2, hour);
            last = 'h';
            break;
        case 'n':
            n = runLength(pattern, k, 'n');
            ok = readNumber(t, i, 2, minute);
            last = 'n';
            break;
        case 's':
            n = runLength(pattern, k, 's');
            ok = readNumber(t, i, 2, second);
            last = 's';
            break;
        default: {
            const QChar want = c == QLatin1Char('/') ? fs.dateSeparator : c == QLatin1Char(':') ? fs.timeSeparator : c;
            ok = i < t.size() && t[i] == want;
            if (ok)
                ++i;
        }
        }
        if (!ok)
            return false;
        k += n;
    }
    if (i != t.size())
        return false;
    // Catches what the digits alone allow, such as 30 February or hour 24.
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time))
        return false;
    value = ComposeDateTime(date, time);
    return true;
}

} // namespace tav
