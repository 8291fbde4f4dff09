// The "Date" header.
#include "headers_p.h"

#include "Velin/header_parsing.h"
#include "header_parsing_p.h"

#include <QDate>
#include <QTime>

#include <climits>
#include <cstdlib>

namespace Velin {
namespace Headers {

namespace {

// Indexed by QDate::dayOfWeek() - 1 and QDate::month() - 1. The field is
// written in English whatever the locale.
constexpr char dayNames[7][4] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr char monthNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The largest offset "+hhmm" can state.
constexpr int maxWrittenOffset = 99 * 3600 + 59 * 60;

// A date-time as the field states it: the date and time in the zone that
// the offset names, and the offset, or none for the unknown zone "-0000".
struct WrittenDateTime {
    QDate date;
    QTime time;
    int secondsEastOfUtc = 0;
    bool zoneKnown = true;
};

// The form `value` is written in: in its own offset when "+hhmm" can state
// that, else in UTC with the unknown zone. False when the value is invalid
// or its year, so written, does not have four digits.
bool toWrittenForm(const QDateTime &value, WrittenDateTime &written)
{
    if (!value.isValid()) {
        return false;
    }
    const int offset = value.offsetFromUtc();
    if (offset % 60 == 0 && std::abs(offset) <= maxWrittenOffset) {
        written.date = value.date();
        written.time = value.time();
        written.secondsEastOfUtc = offset;
        written.zoneKnown = true;
    } else {
        const QDateTime utc = value.toUTC();
        written.date = utc.date();
        written.time = utc.time();
        written.secondsEastOfUtc = 0;
        written.zoneKnown = false;
    }
    // (A date that does not convert is invalid, and its year() is 0.)
    const int year = written.date.year();
    return written.date.isValid() && written.time.isValid() && year >= 0 && year <= 9999;
}

// `value` (0 or more) in decimal with at least `width` digits.
void appendNumber(QByteArray &out, int value, int width)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < int(sizeof(digits)));
    for (int i = count; i < width; ++i) {
        out += '0';
    }
    while (count > 0) {
        out += digits[--count];
    }
}

// "Mon, 21 Dec 2026 03:07:27 +0100"; seconds are whole, as the field has no
// fractions.
QByteArray formatted(const WrittenDateTime &written)
{
    const QDate &date = written.date;
    const QTime &time = written.time;
    const int offset = std::abs(written.secondsEastOfUtc);
    QByteArray out;
    out.reserve(31);
    out += dayNames[date.dayOfWeek() - 1];
    out += ", ";
    appendNumber(out, date.day(), 2);
    out += ' ';
    out += monthNames[date.month() - 1];
    out += ' ';
    appendNumber(out, date.year(), 4);
    out += ' ';
    appendNumber(out, time.hour(), 2);
    out += ':';
    appendNumber(out, time.minute(), 2);
    out += ':';
    appendNumber(out, time.second(), 2);
    out += written.zoneKnown && written.secondsEastOfUtc >= 0 ? " +" : " -";
    appendNumber(out, offset / 3600, 2);
    appendNumber(out, offset % 3600 / 60, 2);
    return out;
}

} // namespace

Date::Date()
    : Generics::Structured(new DatePrivate)
{
}

Date::~Date() = default;

VELIN_DEFINE_HEADER_TYPE(Date, "Date")

QDateTime Date::dateTime() const
{
    Q_D(const Date);
    return d->dateTime();
}

void Date::setDateTime(const QDateTime &dt)
{
    Q_D(Date);
    d->dateTime() = dt;
    d->markChanged();
}

int Date::ageInDays() const
{
    Q_D(const Date);
    const qint64 days = d->dateTime().date().daysTo(QDate::currentDate());
    return int(qBound(qint64(INT_MIN), days, qint64(INT_MAX)));
}

void Date::clear()
{
    Q_D(Date);
    d->dateTime() = QDateTime();
    d->markChanged();
}

bool Date::isEmpty() const
{
    Q_D(const Date);
    WrittenDateTime written;
    return !toWrittenForm(d->dateTime(), written);
}

QByteArray Date::as7BitString(bool withFieldName) const
{
    Q_D(const Date);
    WrittenDateTime written;
    if (!toWrittenForm(d->dateTime(), written)) {
        return QByteArray();
    }
    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    result += formatted(written);
    return result;
}

bool DatePrivate::deferValue(const char *value, int start, int length, bool folded)
{
    if (!HeaderParsing::isPlainDateTime(value, value + length, folded))
        return false;
    takeReadingCharset();
    noteDeferredValue(start, length, folded);
    return true;
}

void DatePrivate::readValueNow()
{
    valueDeferred = false;
    QByteArray unfolded;
    int length = 0;
    const char *cursor = deferredValue(unfolded, length);
    // Only a plain value is put off, and it reads without the grammar.
    if (!HeaderParsing::readPlainDateTime(cursor, cursor + length, dateTimeValue))
        readDateTime(cursor, cursor + length, false);
}

bool DatePrivate::readDateTime(const char *&cursor, const char *const end, bool crlf)
{
    const char *const start = cursor;
    if (HeaderParsing::parseDateTime(cursor, end, dateTimeValue, crlf)) {
        return true;
    }
    // The numeric layout is tried from where the first attempt began.
    cursor = start;
    return HeaderParsing::parseQDateTime(cursor, end, dateTimeValue, crlf);
}

bool Date::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(Date);
    return d->readDateTime(cursor, end, crlf);
}

} // namespace Headers
} // namespace Velin
