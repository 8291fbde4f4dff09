// The date-time grammar: numbers, day and month names, clock times, time
// zones and the date-time of "Date" fields.
#include "header_parsing_p.h"

#include <QDate>
#include <QDateTime>
#include <QLatin1String>
#include <QString>
#include <QTime>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace Velin {
namespace HeaderParsing {

namespace {

constexpr CharClass digitChars = CharClass::range('0', '9');

bool isDigit(char c)
{
    return digitChars.contains(static_cast<unsigned char>(c));
}

bool nextIs(const char *cursor, const char *end, char c)
{
    return cursor != end && *cursor == c;
}

void skipByte(const char *&cursor, const char *end, char c)
{
    if (nextIs(cursor, end, c))
        ++cursor;
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

constexpr char dayNames[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr char monthNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct ZoneName {
    char name[8];
    int secondsEastOfUtc;
};

constexpr int oneHour = 3600;

// Searched in this order. The single letters are the military zones with the
// signs RFC 822 gives them: "A" is one hour west of UTC, "N" one hour east.
constexpr ZoneName zoneNames[] = {
    {"GMT", 0},             {"UT", 0},              {"EDT", -4 * oneHour},  {"EST", -5 * oneHour},
    {"CDT", -5 * oneHour},  {"CST", -6 * oneHour},  {"MDT", -6 * oneHour},  {"MST", -7 * oneHour},
    {"PDT", -7 * oneHour},  {"PST", -8 * oneHour},  {"CET", 1 * oneHour},   {"MET", 1 * oneHour},
    {"UTC", 0},             {"CEST", 2 * oneHour},  {"BST", 1 * oneHour},   {"Z", 0},
    {"A", -1 * oneHour},    {"B", -2 * oneHour},    {"C", -3 * oneHour},    {"D", -4 * oneHour},
    {"E", -5 * oneHour},    {"F", -6 * oneHour},    {"G", -7 * oneHour},    {"H", -8 * oneHour},
    {"I", -9 * oneHour},    {"K", -10 * oneHour},   {"L", -11 * oneHour},   {"M", -12 * oneHour},
    {"N", 1 * oneHour},     {"O", 2 * oneHour},     {"P", 3 * oneHour},     {"Q", 4 * oneHour},
    {"R", 5 * oneHour},     {"S", 6 * oneHour},     {"T", 7 * oneHour},     {"U", 8 * oneHour},
    {"V", 9 * oneHour},     {"W", 10 * oneHour},    {"X", 11 * oneHour},    {"Y", 12 * oneHour},
};
static_assert(std::size(zoneNames) == 40, "forty zone names");

// Three bytes in ASCII lower case as one number, the first in the lowest
// byte, so that a name is compared with another at once.
constexpr std::uint32_t packedLowerCase(char a, char b, char c)
{
    const auto lower = [](char byte) {
        const char lowered = byte >= 'A' && byte <= 'Z' ? char(byte - 'A' + 'a') : byte;
        return std::uint32_t(static_cast<unsigned char>(lowered));
    };
    return lower(a) | lower(b) << 8 | lower(c) << 16;
}

template<size_t Count>
struct PackedNames {
    std::uint32_t value[Count];
};

template<size_t Count>
constexpr PackedNames<Count> packedNames(const char (&names)[Count][4])
{
    PackedNames<Count> packed{};
    for (size_t i = 0; i < Count; ++i)
        packed.value[i] = packedLowerCase(names[i][0], names[i][1], names[i][2]);
    return packed;
}

constexpr PackedNames<7> packedDayNames = packedNames(dayNames);
constexpr PackedNames<12> packedMonthNames = packedNames(monthNames);

// Compares the next three bytes, ASCII case ignored, with each of `names`;
// on a match steps past them and gives the name's index. Only three bytes
// are taken: "Monday" matches "Mon" and leaves "day".
template <size_t Count>
bool matchThreeLetterName(const char *&cursor, const char *end, const PackedNames<Count> &names,
                          int &index)
{
    if (end - cursor < 3)
        return false;
    const std::uint32_t key = packedLowerCase(cursor[0], cursor[1], cursor[2]);
    for (size_t i = 0; i < Count; ++i) {
        if (names.value[i] == key) {
            cursor += 3;
            index = int(i);
            return true;
        }
    }
    return false;
}

bool matchDayName(const char *&cursor, const char *end)
{
    int day = 0;
    return matchThreeLetterName(cursor, end, packedDayNames, day);
}

// `month` is 1 for January.
bool matchMonthName(const char *&cursor, const char *end, int &month)
{
    int index = 0;
    if (!matchThreeLetterName(cursor, end, packedMonthNames, index))
        return false;
    month = index + 1;
    return true;
}

const ZoneName *findZoneName(const QPair<const char *, int> &token)
{
    const size_t length = size_t(token.second);
    for (const ZoneName &zone : zoneNames) {
        if (std::strlen(zone.name) == length
            && Ascii::equalIgnoringCase(token.first, zone.name, length))
            return &zone;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Numbers and times
// ---------------------------------------------------------------------------

// A number of the date grammar: at least one digit, and a value that fits an
// int; a saturated value would pass for a real one.
bool readNumber(const char *&cursor, const char *end, int &value)
{
    bool overflowed = false;
    return parseDigits(cursor, end, value, overflowed) > 0 && !overflowed;
}

// "hh:mm" or "hh:mm:ss", with blanks and comments allowed around the colons.
bool readClockTime(const char *&cursor, const char *end, bool crlf, int &hour, int &minute,
                   int &second)
{
    if (!readNumber(cursor, end, hour))
        return false;
    eatCFWS(cursor, end, crlf);
    if (!nextIs(cursor, end, ':'))
        return false;
    ++cursor;
    eatCFWS(cursor, end, crlf);
    if (!readNumber(cursor, end, minute))
        return false;
    eatCFWS(cursor, end, crlf);
    second = 0;
    if (!nextIs(cursor, end, ':'))
        return true;
    ++cursor;
    eatCFWS(cursor, end, crlf);
    return readNumber(cursor, end, second);
}

void setUnknownZone(long &secondsEastOfUtc, bool &zoneKnown)
{
    secondsEastOfUtc = 0;
    zoneKnown = false;
}

// The digits of a numeric zone after its sign: "hhmm", or "hh:mm" as some
// mailers write it.
bool readZoneDigits(const char *&cursor, const char *end, int &hour, int &minute)
{
    int value = 0;
    const int count = parseDigits(cursor, end, value);
    if (count == 4) {
        hour = value / 100;
        minute = value % 100;
        return true;
    }
    if (count != 2 || !nextIs(cursor, end, ':'))
        return false;
    ++cursor;
    hour = value;
    return parseDigits(cursor, end, minute) == 2;
}

// "+hhmm", "-hhmm", "+hh:mm" or "-hh:mm"; `cursor` is on the sign.
bool readNumericZone(const char *&cursor, const char *end, long &secondsEastOfUtc,
                     bool &zoneKnown)
{
    const char *const start = cursor;
    bool west = *cursor == '-';
    ++cursor;
    // Note: some mailers write "+-0500" for five hours west; the sign next
    // to the digits is the one they meant.
    if (cursor != end && (*cursor == '+' || *cursor == '-')) {
        west = *cursor == '-';
        ++cursor;
    }
    int hour = 0;
    int minute = 0;
    if (!readZoneDigits(cursor, end, hour, minute))
        return false;
    if (hour > 23 || minute > 59) {
        // Note: the date and time are good; only the offset is lost. Kept, it
        // would be written back with more than four digits, which no reader
        // takes.
        tokenizerWarning("time zone offset out of range: \"",
                         QLatin1String(start, int(cursor - start)), "\"");
        setUnknownZone(secondsEastOfUtc, zoneKnown);
        return true;
    }
    const long offset = hour * 3600L + minute * 60L;
    secondsEastOfUtc = west ? -offset : offset;
    // "-0000" says that the zone is not known (RFC 2822 section 3.3).
    zoneKnown = !(west && offset == 0);
    return true;
}

// A zone name, possibly in double quotes. An unknown name is logged and read
// as an unknown zone.
bool lookUpZoneName(const char *&cursor, const char *end, long &secondsEastOfUtc,
                    bool &zoneKnown)
{
    skipByte(cursor, end, '"');
    QPair<const char *, int> token;
    if (!parseToken(cursor, end, token, NoTokenFlags))
        return false;
    skipByte(cursor, end, '"');
    const ZoneName *const zone = findZoneName(token);
    if (!zone) {
        tokenizerWarning("unknown time zone: \"", QLatin1String(token.first, token.second),
                         "\"");
        setUnknownZone(secondsEastOfUtc, zoneKnown);
        return true;
    }
    secondsEastOfUtc = zone->secondsEastOfUtc;
    zoneKnown = true;
    return true;
}

// ---------------------------------------------------------------------------
// Dates
// ---------------------------------------------------------------------------

// The years a "Date" field can carry: four digits, and nothing before 1900,
// which only a misread two- or three-digit year would give.
constexpr int firstYear = 1900;
constexpr int lastYear = 9999;

// A leading day name and the comma after it; the day of week is not checked
// against the date. False when the range ends after the name.
bool skipDayName(const char *&cursor, const char *end, bool crlf)
{
    if (!matchDayName(cursor, end))
        return true;
    eatCFWS(cursor, end, crlf);
    if (cursor == end)
        return false;
    skipByte(cursor, end, ',');
    eatCFWS(cursor, end, crlf);
    return true;
}

// "21 Dec", or "Dec 21," with the month first as some mailers write it, and
// the blanks and comments after it. False when nothing follows.
bool readDayAndMonth(const char *&cursor, const char *end, bool crlf, int &day, int &month)
{
    if (cursor == end)
        return false;
    month = 0;
    if (!isDigit(*cursor) && matchMonthName(cursor, end, month))
        eatCFWS(cursor, end, crlf);
    if (!readNumber(cursor, end, day))
        return false;
    eatCFWS(cursor, end, crlf);
    if (cursor == end)
        return false;
    skipByte(cursor, end, ',');
    if (month == 0 && !matchMonthName(cursor, end, month))
        return false;
    eatCFWS(cursor, end, crlf);
    return cursor != end;
}

// Whether a clock time ("10:30", "1:30") comes before the year, as in the
// asctime() layout.
bool clockTimeFirst(const char *cursor, const char *end)
{
    return end - cursor >= 4 && (cursor[1] == ':' || cursor[2] == ':');
}

// The year as RFC 2822 section 4.3 reads short years: below 50 from 2000,
// from 50 to 999 from 1900. The rule holds whether or not a time follows.
bool fullYear(int written, int &year)
{
    year = written < 50 ? written + 2000 : written < 1000 ? written + 1900 : written;
    return year >= firstYear && year <= lastYear;
}

bool makeDateTime(const QDate &date, const QTime &time, long secondsEastOfUtc, QDateTime &result)
{
    if (!date.isValid() || !time.isValid())
        return false;
    result = QDateTime(date, time, Qt::OffsetFromUTC, int(secondsEastOfUtc));
    return result.isValid();
}

// The date part of "2002/09/14 Sat 02:29:32 CDT", a layout some mailers
// write: year, month and day separated by "/", then an optional day name.
bool readSlashedYearFirstDate(const char *&cursor, const char *end, bool crlf, QDate &date)
{
    int year = 0;
    int month = 0;
    int day = 0;
    bool overflowed = false;
    if (parseDigits(cursor, end, year, overflowed) != 4 || !nextIs(cursor, end, '/'))
        return false;
    ++cursor;
    const int monthDigits = parseDigits(cursor, end, month, overflowed);
    if (monthDigits < 1 || monthDigits > 2 || !nextIs(cursor, end, '/'))
        return false;
    ++cursor;
    const int dayDigits = parseDigits(cursor, end, day, overflowed);
    if (dayDigits < 1 || dayDigits > 2 || year < firstYear)
        return false;
    eatCFWS(cursor, end, crlf);
    if (!skipDayName(cursor, end, crlf))
        return false;
    date = QDate(year, month, day);
    return date.isValid();
}

// The fallback for a date-time that the RFC 2822 reading refused.
bool parseSlashedDateTime(const char *&cursor, const char *end, bool crlf, QDateTime &result)
{
    QDate date;
    if (!readSlashedYearFirstDate(cursor, end, crlf, date))
        return false;
    int hour = 0;
    int minute = 0;
    int second = 0;
    long secondsEastOfUtc = 0;
    bool zoneKnown = false;
    if (!parseTime(cursor, end, hour, minute, second, secondsEastOfUtc, zoneKnown, crlf))
        return false;
    return makeDateTime(date, QTime(hour, minute, second), secondsEastOfUtc, result);
}

// --- Plain date-times -------------------------------------------------------

const char *pastBlanks(const char *p, const char *end)
{
    while (p != end && (*p == ' ' || *p == '\t'))
        ++p;
    return p;
}

// One or more blanks at `p`: past them, or null.
const char *pastSeparator(const char *p, const char *end)
{
    const char *const next = pastBlanks(p, end);
    return next == p ? nullptr : next;
}

// Between `least` and `most` digits at `p`, not followed by another: past
// them with their value, or null.
const char *pastDigits(const char *p, const char *end, int least, int most, int &value)
{
    const char *const start = p;
    value = 0;
    while (p != end && isDigit(*p) && p - start < most) {
        value = value * 10 + (*p - '0');
        ++p;
    }
    if (p - start < least || (p != end && isDigit(*p)))
        return nullptr;
    return p;
}

// "hh:mm" or "hh:mm:ss" of a valid time, with its parts.
const char *pastPlainClockTime(const char *p, const char *end, int &hour, int &minute, int &second)
{
    hour = 0;
    minute = 0;
    second = 0;
    p = pastDigits(p, end, 2, 2, hour);
    if (!p || p == end || *p != ':')
        return nullptr;
    p = pastDigits(p + 1, end, 2, 2, minute);
    if (p && p != end && *p == ':')
        p = pastDigits(p + 1, end, 2, 2, second);
    return p && hour <= 23 && minute <= 59 && second <= 59 ? p : nullptr;
}

// "+hhmm" or "-hhmm" within a day of UTC, with its offset in seconds east of
// UTC; what follows it is not read.
bool readPlainZone(const char *p, const char *end, int &secondsEastOfUtc)
{
    if (p == end || (*p != '+' && *p != '-'))
        return false;
    int value = 0;
    if (!pastDigits(p + 1, end, 4, 4, value) || value / 100 > 23 || value % 100 > 59)
        return false;
    const int offset = value / 100 * 3600 + value % 100 * 60;
    secondsEastOfUtc = *p == '-' ? -offset : offset;
    return true;
}

// The parts of an unfolded plain date-time (isPlainDateTime()).
struct PlainDateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int secondsEastOfUtc = 0;
};

bool readPlainDateTimeParts(const char *p, const char *const end, PlainDateTime &parts)
{
    p = pastBlanks(p, end);
    const char *afterName = p;
    if (matchDayName(afterName, end)) {
        if (afterName == end || *afterName != ',')
            return false;
        p = pastBlanks(afterName + 1, end);
    }
    p = pastDigits(p, end, 1, 2, parts.day);
    if (!p || !(p = pastSeparator(p, end)) || !matchMonthName(p, end, parts.month)
        || !(p = pastSeparator(p, end)) || !(p = pastDigits(p, end, 4, 4, parts.year))
        || parts.year < firstYear || !QDate::isValid(parts.year, parts.month, parts.day)
        || !(p = pastSeparator(p, end))
        || !(p = pastPlainClockTime(p, end, parts.hour, parts.minute, parts.second))
        || !(p = pastSeparator(p, end)))
        return false;
    return readPlainZone(p, end, parts.secondsEastOfUtc);
}

// "dd/MM/yy HH:mm:ss" is this many characters long.
constexpr std::ptrdiff_t numericLayoutLength = 17;

} // namespace

int parseDigits(const char *&cursor, const char *const end, int &value, bool &overflowed)
{
    const char *const start = cursor;
    value = 0;
    overflowed = false;
    for (; cursor != end && isDigit(*cursor); ++cursor) {
        const int digit = *cursor - '0';
        if (value > (INT_MAX - digit) / 10) {
            value = INT_MAX;
            overflowed = true;
        } else {
            value = value * 10 + digit;
        }
    }
    return int(std::min<std::ptrdiff_t>(cursor - start, INT_MAX));
}

int parseDigits(const char *&cursor, const char *const end, int &value)
{
    bool overflowed = false;
    return parseDigits(cursor, end, value, overflowed);
}

bool parseTime(const char *&cursor, const char *const end, int &hour, int &minute, int &second,
               long &secondsEastOfUtc, bool &zoneKnown, bool crlf)
{
    eatCFWS(cursor, end, crlf);
    if (!readClockTime(cursor, end, crlf, hour, minute, second))
        return false;
    eatCFWS(cursor, end, crlf);
    // No zone at all, or the year of the asctime() layout follows.
    if (cursor == end || isDigit(*cursor)) {
        setUnknownZone(secondsEastOfUtc, zoneKnown);
        return true;
    }
    if (*cursor == '+' || *cursor == '-')
        return readNumericZone(cursor, end, secondsEastOfUtc, zoneKnown);
    return lookUpZoneName(cursor, end, secondsEastOfUtc, zoneKnown);
}

namespace {

bool parseRfc2822DateTime(const char *&cursor, const char *const end, QDateTime &result,
                          bool crlf)
{
    if (cursor == end || !skipDayName(cursor, end, crlf))
        return false;
    int day = 0;
    int month = 0;
    if (!readDayAndMonth(cursor, end, crlf, day, month))
        return false;

    const bool yearFirst = !clockTimeFirst(cursor, end);
    int writtenYear = 0;
    if (yearFirst && !readNumber(cursor, end, writtenYear))
        return false;
    eatCFWS(cursor, end, crlf);

    // A date alone stands for midnight at offset 0.
    const bool dateAlone = yearFirst && cursor == end;
    int hour = 0;
    int minute = 0;
    int second = 0;
    long secondsEastOfUtc = 0;
    bool zoneKnown = false;
    if (!dateAlone) {
        if (!parseTime(cursor, end, hour, minute, second, secondsEastOfUtc, zoneKnown, crlf))
            return false;
        if (!yearFirst) {
            eatCFWS(cursor, end, crlf);
            if (!readNumber(cursor, end, writtenYear))
                return false;
        }
    }
    int year = 0;
    return fullYear(writtenYear, year)
           && makeDateTime(QDate(year, month, day), QTime(hour, minute, second),
                           secondsEastOfUtc, result);
}

} // namespace

bool parseDateTime(const char *&cursor, const char *const end, QDateTime &result, bool crlf)
{
    result = QDateTime();
    eatCFWS(cursor, end, crlf);
    const char *const start = cursor;
    if (parseRfc2822DateTime(cursor, end, result, crlf))
        return true;
    // A strict reading first; the broken layouts real mail carries second.
    const char *fallback = start;
    QDateTime fallbackResult;
    if (parseSlashedDateTime(fallback, end, crlf, fallbackResult)) {
        cursor = fallback;
        result = fallbackResult;
        return true;
    }
    result = QDateTime();
    return false;
}

bool isPlainDateTime(const char *p, const char *const end, bool folded)
{
    PlainDateTime parts;
    return !folded && readPlainDateTimeParts(p, end, parts);
}

bool readPlainDateTime(const char *begin, const char *const end, QDateTime &result)
{
    PlainDateTime parts;
    if (!readPlainDateTimeParts(begin, end, parts))
        return false;
    // What parseDateTime() makes of these parts; "-0000" is offset 0 there
    // too. A moment that Qt cannot hold is left to that reading.
    const QDateTime dateTime(QDate(parts.year, parts.month, parts.day),
                             QTime(parts.hour, parts.minute, parts.second), Qt::OffsetFromUTC,
                             parts.secondsEastOfUtc);
    if (!dateTime.isValid())
        return false;
    result = dateTime;
    return true;
}

bool parseQDateTime(const char *&cursor, const char *const end, QDateTime &result, bool crlf)
{
    eatCFWS(cursor, end, crlf);
    if (cursor == end)
        return false;
    // Every field of the layout has two digits, so only its exact length can
    // match; what follows it is not read.
    if (end - cursor < numericLayoutLength || !isDigit(cursor[6]) || !isDigit(cursor[7])) {
        result = QDateTime();
        return false;
    }
    // The writers of this layout mean 20yy. Qt would read "yy" as 19yy, and
    // adding the century afterwards would lose 29/02/00 (1900 had no 29
    // February), so the century is written out before Qt reads the text.
    const QString text = QString::fromLatin1(cursor, 6) + QLatin1String("20")
                         + QString::fromLatin1(cursor + 6, int(numericLayoutLength - 6));
    result = QDateTime::fromString(text, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    return result.isValid();
}

} // namespace HeaderParsing
} // namespace Velin
