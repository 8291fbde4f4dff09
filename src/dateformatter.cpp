#include "Velin/dateformatter.h"

#include "i18n/velini18n.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <limits>

#include <time.h>

namespace Velin {

class DateFormatterState
{
public:
    DateFormatter::FormatType formatType;
    // RelativeStyle's cache of today 23:59:59 local time; refreshed once the
    // current time has passed it, so also inside const calls.
    mutable qint64 endOfToday;
    QString customPattern;
};

namespace {

constexpr const char translationDomain[] = "libvelin5";

constexpr qint64 secondsPerDay = 86400;
constexpr qint64 secondsPerWeek = 7 * secondsPerDay;

// time_t may be narrower than qint64; a time it cannot hold has no
// broken-down form.
bool toTimeT(qint64 t, time_t *out)
{
    const time_t converted = static_cast<time_t>(t);
    if (static_cast<qint64>(converted) != t)
        return false;
    *out = converted;
    return true;
}

// The re-entrant C calls keep no shared buffer, so separate formatters can run
// in different threads. localtime_r need not read TZ itself; tzset makes the C
// calls follow TZ changes the way Qt's local time does.
bool localBrokenDown(qint64 t, struct tm *out)
{
    time_t value;
    if (!toTimeT(t, &value))
        return false;
    tzset();
    return localtime_r(&value, out) != nullptr;
}

bool utcBrokenDown(qint64 t, struct tm *out)
{
    time_t value;
    return toTimeT(t, &value) && gmtime_r(&value, out) != nullptr;
}

// Local and UTC times of one instant are less than two days apart, so the
// calendar days differ by at most one.
qint64 daysBetween(const struct tm &from, const struct tm &to)
{
    if (from.tm_year != to.tm_year)
        return to.tm_year > from.tm_year ? 1 : -1;
    return to.tm_yday - from.tm_yday;
}

// The local time's offset from UTC at `t` as "+hhmm" or "-hhmm" (seconds of
// the offset dropped); empty when the C library cannot break `t` down.
QString zoneText(qint64 t)
{
    struct tm local;
    struct tm utc;
    if (!localBrokenDown(t, &local) || !utcBrokenDown(t, &utc))
        return QString();
    const qint64 offset = daysBetween(utc, local) * secondsPerDay
        + (local.tm_hour - utc.tm_hour) * 3600 + (local.tm_min - utc.tm_min) * 60
        + (local.tm_sec - utc.tm_sec);
    const qint64 magnitude = offset < 0 ? -offset : offset;
    const QLatin1Char zero('0');
    return QLatin1Char(offset < 0 ? '-' : '+') + QString::number(magnitude / 3600).rightJustified(2, zero)
        + QString::number(magnitude % 3600 / 60).rightJustified(2, zero);
}

// Qt counts milliseconds in a qint64; a time beyond that range gives an
// invalid date-time, which formats as an empty string.
QDateTime localDateTime(qint64 t)
{
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 1000;
    if (t > limit || t < -limit)
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(t, Qt::LocalTime);
}

QString asctimeText(qint64 t)
{
    struct tm local;
    // ctime's layout has room for a year of four digits (or a sign and three);
    // past that some C libraries fail and others abort.
    if (!localBrokenDown(t, &local) || local.tm_year > 9999 - 1900 || local.tm_year < -999 - 1900)
        return QString();
    time_t value;
    toTimeT(t, &value);
    char buffer[64] = {};
    if (!ctime_r(&value, buffer))
        return QString();
    return QString::fromLatin1(buffer).trimmed();
}

QString localeText(qint64 t, const QString &lang, bool shortFormat)
{
    const QLocale locale = lang.isEmpty() ? QLocale::system() : QLocale(lang);
    return locale.toString(localDateTime(t), shortFormat ? QLocale::ShortFormat : QLocale::LongFormat);
}

QString isoText(qint64 t)
{
    struct tm local;
    if (!localBrokenDown(t, &local))
        return QString();
    char buffer[63];
    const size_t length = strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    // On 0 the buffer's contents are unspecified.
    if (length == 0)
        return QString();
    return QString::fromLatin1(buffer, static_cast<int>(length));
}

// The local time of `t` as the C library breaks it down, so that it always
// agrees with the zone text (Qt 5 guesses the offset of times before 1970).
QDateTime brokenDownLocalDateTime(qint64 t)
{
    struct tm local;
    if (!localBrokenDown(t, &local))
        return QDateTime();
    return QDateTime(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                     QTime(local.tm_hour, local.tm_min, local.tm_sec), Qt::UTC);
}

QString mailText(qint64 t)
{
    const QDateTime dateTime = brokenDownLocalDateTime(t);
    if (!dateTime.isValid())
        return QString();
    // The layout of a "Date" field: English day and month names whatever the
    // user's locale, as mail programs read them back.
    return QLocale::c().toString(dateTime, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss "))
        + zoneText(t);
}

QString customText(qint64 t, const QString &customPattern)
{
    if (customPattern.isEmpty())
        return QString();
    QString pattern = customPattern;
    const int zone = pattern.indexOf(QLatin1Char('Z'));
    if (zone >= 0)
        pattern.replace(zone, 1, zoneText(t));
    // Day and month names in the user's language: Qt 5's QDateTime::toString
    // takes them from the system locale, Qt 6's always gives English ones.
    return QLocale::system().toString(localDateTime(t), pattern);
}

qint64 endOfTodayAt(qint64 now)
{
    const QDate today = QDateTime::fromSecsSinceEpoch(now, Qt::LocalTime).date();
    return QDateTime(today, QTime(23, 59, 59), Qt::LocalTime).toSecsSinceEpoch();
}

QString relativeText(const DateFormatterState &state, qint64 t)
{
    using VelinI18n::i18nd;
    using VelinI18n::i18ndc;

    if (t <= 0)
        return i18ndc(translationDomain, "invalid time specified", "unknown");

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (state.endOfToday < now)
        state.endOfToday = endOfTodayAt(now);

    const QLocale locale = QLocale::system();
    const QDateTime dateTime = localDateTime(t);
    const qint64 before = state.endOfToday - t;
    if (t > state.endOfToday || before >= secondsPerWeek)
        return locale.toString(dateTime, QLocale::ShortFormat);

    const QString time = locale.toString(dateTime.time(), QLocale::ShortFormat);
    if (before < secondsPerDay)
        return i18nd(translationDomain, "Today %1", time);
    if (before < 2 * secondsPerDay)
        return i18nd(translationDomain, "Yesterday %1", time);
    return i18ndc(translationDomain, "1. weekday, 2. time", "%1 %2",
                  locale.dayName(dateTime.date().dayOfWeek(), QLocale::LongFormat), time);
}

} // namespace

DateFormatter::DateFormatter(FormatType style)
    : d_ptr(new DateFormatterState{style, 0, QString()})
{
}

DateFormatter::~DateFormatter() = default;

DateFormatter::FormatType DateFormatter::format() const
{
    return d_func()->formatType;
}

void DateFormatter::setFormat(FormatType style)
{
    d_func()->formatType = style;
}

QString DateFormatter::customFormat() const
{
    return d_func()->customPattern;
}

void DateFormatter::setCustomFormat(const QString &pattern)
{
    DateFormatterState *d = d_func();
    d->customPattern = pattern;
    d->formatType = CustomStyle;
}

QString DateFormatter::dateString(qint64 t, const QString &lang, bool shortFormat) const
{
    const DateFormatterState *d = d_func();
    switch (d->formatType) {
    case AsctimeStyle:
        return asctimeText(t);
    case LocaleStyle:
        return localeText(t, lang, shortFormat);
    case RelativeStyle:
        return relativeText(*d, t);
    case IsoStyle:
        return isoText(t);
    case MailStyle:
        return mailText(t);
    case CustomStyle:
        return customText(t, d->customPattern);
    }
    return QString();
}

QString DateFormatter::dateString(const QDateTime &dt, const QString &lang, bool shortFormat) const
{
    // An invalid date-time names no instant; shown as time zero it would
    // read as a real date in 1970.
    if (!dt.isValid())
        return QString();
    return dateString(dt.toLocalTime().toSecsSinceEpoch(), lang, shortFormat);
}

QString DateFormatter::formatDate(FormatType style, qint64 t, const QString &data, bool shortFormat)
{
    DateFormatter formatter(style);
    if (style == CustomStyle)
        formatter.setCustomFormat(data);
    return formatter.dateString(t, data, shortFormat);
}

QString DateFormatter::formatCurrentDate(FormatType style, const QString &data, bool shortFormat)
{
    return formatDate(style, QDateTime::currentSecsSinceEpoch(), data, shortFormat);
}

} // namespace Velin
