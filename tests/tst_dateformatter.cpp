/*
 * Checks the texts DateFormatter produces for seconds since the epoch and for QDateTime values, in
 * every style the tests name and with one value outside them. Most tests are table-driven: a data
 * slot fills rows, and the slot of the same base name formats each row and compares. The results
 * depend on process-wide state, the TZ variable and the system locale, so the locale is fixed
 * before main and the zone is set again before each row. Texts relative to today cannot be
 * constants, so they are rebuilt from the current date with helpers that do not call the
 * formatter. A last test repeats the formatting from several threads and compares with texts made
 * beforehand on one thread.
 */
#include <Velin/dateformatter.h>

#include <QtTest>

#include <algorithm>

#include <QThread>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

using Velin::DateFormatter;

// Lets the style travel through a QVariant, as the test table columns and QFETCH need. The macro
// has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(DateFormatter::FormatType)

namespace {

// Qt reads the system locale from the environment on first use, so the
// locale is fixed before main: American English, whose names and short forms
// differ from the German ones a test asks for by name.
[[maybe_unused]] const bool systemLocaleFixed = [] {
    // LC_ALL takes precedence over LANG and the single LC_ variables, so the locale settings of
    // the machine running the tests do not matter.
    qputenv("LC_ALL", "en_US.UTF-8");
    return true;
}();

// POSIX zone rules need no zone database.
const char centralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// Changes the zone for the whole process, so no other thread may be formatting while it runs.
void setTimeZone(const char *zone)
{
    // The last argument makes setenv replace a TZ that is already set.
    setenv("TZ", zone, 1);
    // localtime_r is not required to look at TZ again by itself, so without this call an earlier
    // zone could stay in effect.
    tzset();
}

// Mon Dec 21 03:08:35 2026 in central Europe (02:08:35 UTC).
const qint64 winterInstant = 1797818915;
// Tue Jul 14 12:00:00 2026 UTC.
const qint64 summerInstant = 1784030400;
// 10000-01-01 00:00:00 UTC: still broken down, but past ctime's four-digit year.
const qint64 yearTenThousand = 253402300800;
// Far past any year the C library's broken-down time can hold.
const qint64 beyondBreakDown = Q_INT64_C(100000000000000000);

// Stands for a style the formatter does not know. The tests expect an empty text for it, not a
// fall back to some default style.
const DateFormatter::FormatType invalidStyle = static_cast<DateFormatter::FormatType>(7);

// The formatting of one instant in the American short forms.
QString americanTime(const QDateTime &dt)
{
    // With AP in the pattern, h counts on the twelve-hour clock without a leading zero: 03:08
    // gives "3:08 AM" and midnight gives "12:00 AM".
    return dt.time().toString(QStringLiteral("h:mm AP"));
}

// Month and day carry no leading zero and the year has two digits, so the winter instant in
// central Europe reads "12/21/26 3:08 AM", the same text the system short row expects.
QString americanShortDateTime(const QDateTime &dt)
{
    return dt.date().toString(QStringLiteral("M/d/yy ")) + americanTime(dt);
}

// Ordered like QDate::dayOfWeek(), which runs from 1 for Monday to 7 for Sunday, so the index is
// that number minus one.
const char *const americanWeekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                        "Friday", "Saturday", "Sunday"};

} // namespace

// QtTest finds the private slots by name through the meta-object: a slot ending in _data supplies
// the rows for the slot without that ending, and init is a hook, not a test. Renaming one of a
// pair without the other separates the test from its rows.
class DateFormatterTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void styleAndPattern();
    void fixedInstants_data();
    void fixedInstants();
    void relativeToNow_data();
    void relativeToNow();
    void dateTimeForm_data();
    void dateTimeForm();
    void currentDate();
    void threadsGiveSameTexts();
};

// QtTest calls this before every test function and again before every data row, so a zone set by
// one row does not leak into the next.
void DateFormatterTest::init()
{
    setTimeZone(centralEurope);
}

// Follows one object through its setters. Setting a pattern also switches the style to
// CustomStyle, while setting another style leaves the stored pattern in place.
void DateFormatterTest::styleAndPattern()
{
    DateFormatter formatter;
    QCOMPARE(formatter.format(), DateFormatter::RelativeStyle);
    QCOMPARE(formatter.customFormat(), QString());

    formatter.setCustomFormat(QStringLiteral("yyyy"));
    QCOMPARE(formatter.format(), DateFormatter::CustomStyle);
    QCOMPARE(formatter.dateString(winterInstant), QStringLiteral("2026"));

    formatter.setFormat(DateFormatter::IsoStyle);
    QCOMPARE(formatter.format(), DateFormatter::IsoStyle);
    QCOMPARE(formatter.customFormat(), QStringLiteral("yyyy"));
    QCOMPARE(formatter.dateString(winterInstant), QStringLiteral("2026-12-21 03:08:35"));

    formatter.setFormat(invalidStyle);
    QCOMPARE(formatter.dateString(winterInstant), QString());
}

// Each row streams its values in the order of the columns, and their types must match. A plain
// string literal is stored as a QString, which is why the zones are wrapped in QByteArray
// explicitly.
void DateFormatterTest::fixedInstants_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<DateFormatter::FormatType>("style");
    QTest::addColumn<qint64>("t");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("shortFormat");
    QTest::addColumn<QString>("expected");

    const QByteArray cet(centralEurope);
    const QString none;

    QTest::newRow("asctime") << cet << DateFormatter::AsctimeStyle << winterInstant << none << true
                             << "Mon Dec 21 03:08:35 2026";
    // The day is padded with a space, not a zero. In UTC this instant is still March 31, 23:33:20;
    // summer time adds two hours and moves it to April 1.
    QTest::newRow("asctime, day below ten") << cet << DateFormatter::AsctimeStyle << Q_INT64_C(1775000000)
                                            << none << true << "Wed Apr  1 01:33:20 2026";
    QTest::newRow("asctime, year 10000") << QByteArray("UTC0") << DateFormatter::AsctimeStyle
                                         << yearTenThousand << none << true << "";
    // 10^17 seconds are about 3.2 billion years, more than the int that holds the year in struct
    // tm can count, so the conversion fails and the text must be empty.
    QTest::newRow("asctime, beyond break-down") << cet << DateFormatter::AsctimeStyle << beyondBreakDown
                                                << none << true << "";

    QTest::newRow("iso") << cet << DateFormatter::IsoStyle << winterInstant << none << true
                         << "2026-12-21 03:08:35";
    // The same instant that gives an empty asctime text is valid here, as the year may take five
    // digits.
    QTest::newRow("iso, year 10000") << QByteArray("UTC0") << DateFormatter::IsoStyle << yearTenThousand
                                     << none << true << "10000-01-01 00:00:00";
    QTest::newRow("iso, beyond break-down") << cet << DateFormatter::IsoStyle << beyondBreakDown << none
                                            << true << "";
    QTest::newRow("iso, largest") << cet << DateFormatter::IsoStyle
                                  << std::numeric_limits<qint64>::max() << none << true << "";

    QTest::newRow("mail, winter") << cet << DateFormatter::MailStyle << winterInstant << none << true
                                  << "Mon, 21 Dec 2026 03:08:35 +0100";
    QTest::newRow("mail, summer") << cet << DateFormatter::MailStyle << summerInstant << none << true
                                  << "Tue, 14 Jul 2026 14:00:00 +0200";
    // POSIX zone rules count hours west of Greenwich as positive, so EST5 is shown as -0500 and
    // CET-1 as +0100.
    QTest::newRow("mail, UTC-5") << QByteArray("EST5") << DateFormatter::MailStyle << winterInstant
                                 << none << true << "Sun, 20 Dec 2026 21:08:35 -0500";
    // Daylight saving time in 1969 (zone database rules): the time shown and
    // the zone text come from one break-down.
    QTest::newRow("mail, New York 1969") << QByteArray("America/New_York") << DateFormatter::MailStyle
                                         << Q_INT64_C(-15724800) << none << true
                                         << "Wed, 02 Jul 1969 20:00:00 -0400";
    QTest::newRow("mail, UTC") << QByteArray("UTC0") << DateFormatter::MailStyle << winterInstant << none
                               << true << "Mon, 21 Dec 2026 02:08:35 +0000";
    QTest::newRow("mail, half hour") << QByteArray("IST-5:30") << DateFormatter::MailStyle
                                     << winterInstant << none << true
                                     << "Mon, 21 Dec 2026 07:38:35 +0530";
    QTest::newRow("mail, beyond break-down") << cet << DateFormatter::MailStyle << beyondBreakDown
                                             << none << true << "";

    QTest::newRow("custom, year and zone") << cet << DateFormatter::CustomStyle << winterInstant
                                           << "yyyy Z" << true << "2026 +0100";
    // Only the first Z becomes the offset; a later one stays in the text as a plain letter.
    QTest::newRow("custom, only the first Z") << cet << DateFormatter::CustomStyle << winterInstant
                                              << "Z yyyy Z" << true << "+0100 2026 Z";
    QTest::newRow("custom, offset seconds dropped") << QByteArray("LMT-0:30:45")
                                                    << DateFormatter::CustomStyle << winterInstant << "Z"
                                                    << true << "+0030";
    // The offset is cut towards zero: 30 minutes 45 seconds west gives -0030, not -0031, mirroring
    // the eastern row above.
    QTest::newRow("custom, negative offset seconds dropped") << QByteArray("LMT0:30:45")
                                                             << DateFormatter::CustomStyle << winterInstant
                                                             << "Z" << true << "-0030";
    QTest::newRow("custom, empty pattern") << cet << DateFormatter::CustomStyle << winterInstant << none
                                           << true << "";
    QTest::newRow("custom, beyond break-down") << cet << DateFormatter::CustomStyle << beyondBreakDown
                                               << "yyyy Z" << true << "";

    // The data column names the locale here, and an empty one selects the system locale. The flag
    // chooses between the short and the long form.
    QTest::newRow("locale, system short") << cet << DateFormatter::LocaleStyle << winterInstant << none
                                          << true << "12/21/26 3:08 AM";
    QTest::newRow("locale, German short") << cet << DateFormatter::LocaleStyle << winterInstant
                                          << "de_DE" << true << "21.12.26 03:08";
    QTest::newRow("locale, German long") << cet << DateFormatter::LocaleStyle << winterInstant << "de_DE"
                                         << false << "Montag, 21. Dezember 2026 03:08:35 CET";
    QTest::newRow("locale, beyond break-down") << cet << DateFormatter::LocaleStyle << beyondBreakDown
                                               << "de_DE" << false << "";

    // Zero and negative seconds count as no date in the relative style. Other styles still format
    // them, as the 1969 mail row with its negative instant shows.
    QTest::newRow("relative, zero") << cet << DateFormatter::RelativeStyle << Q_INT64_C(0) << none << true
                                    << "unknown";
    QTest::newRow("relative, negative") << cet << DateFormatter::RelativeStyle << Q_INT64_C(-1) << none
                                        << true << "unknown";
    QTest::newRow("relative, smallest") << cet << DateFormatter::RelativeStyle
                                        << std::numeric_limits<qint64>::min() << none << true << "unknown";

    QTest::newRow("style out of range") << cet << invalidStyle << winterInstant << none << true << "";
}

void DateFormatterTest::fixedInstants()
{
    QFETCH(QByteArray, zone);
    QFETCH(DateFormatter::FormatType, style);
    QFETCH(qint64, t);
    QFETCH(QString, data);
    QFETCH(bool, shortFormat);
    QFETCH(QString, expected);

    // A zone database name (no digits, unlike the POSIX rules of the other rows).
    const bool databaseZone = std::none_of(zone.cbegin(), zone.cend(), [](char c) { return c >= '0' && c <= '9'; });
    // Skips this row alone when the zone file is absent, since the C library may then quietly use
    // UTC and the comparison would fail for a reason outside the formatter.
    if (databaseZone && !QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(zone)))
        QSKIP("the zone database is not installed");
    setTimeZone(zone.constData());
    // QString's comparison treats null and empty as equal, so the rows expecting "" accept either.
    QCOMPARE(DateFormatter::formatDate(style, t, data, shortFormat), expected);
}

// The limits are calendar days, not elapsed time. At noon, the start of six days ago and the end
// of seven days ago both lie about six and a half days back, yet the first shows a weekday and the
// second a date. A negative count means a day in the future.
void DateFormatterTest::relativeToNow_data()
{
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("kind");

    QTest::newRow("start of today") << 0 << QTime(0, 0, 0) << "today";
    QTest::newRow("end of today") << 0 << QTime(23, 59, 59) << "today";
    QTest::newRow("end of yesterday") << 1 << QTime(23, 59, 59) << "yesterday";
    QTest::newRow("start of yesterday") << 1 << QTime(0, 0, 0) << "yesterday";
    QTest::newRow("end of two days ago") << 2 << QTime(23, 59, 59) << "weekday";
    QTest::newRow("start of six days ago") << 6 << QTime(0, 0, 0) << "weekday";
    QTest::newRow("end of seven days ago") << 7 << QTime(23, 59, 59) << "date";
    QTest::newRow("start of tomorrow") << -1 << QTime(0, 0, 0) << "date";
}

void DateFormatterTest::relativeToNow()
{
    QFETCH(int, daysAgo);
    QFETCH(QTime, time);
    QFETCH(QString, kind);

    // A fixed zone without daylight saving keeps every day 86400 seconds long.
    setTimeZone("EST5");
    // Should midnight pass between reading the date and formatting, the
    // expectation is stale; the second round then runs wholly on the new day.
    for (int round = 0; round < 2; ++round) {
        // Must be read after the zone is set, because the current date depends on it.
        const QDate today = QDate::currentDate();
        const QDateTime dt(today.addDays(-daysAgo), time, Qt::LocalTime);
        DateFormatter formatter;
        const QString text = formatter.dateString(dt.toSecsSinceEpoch());
        // Reading the date again after formatting shows whether both steps saw the same day; if
        // not, the text is dropped uncompared.
        if (QDate::currentDate() != today)
            continue;

        QString expected;
        if (kind == QLatin1String("today"))
            expected = QLatin1String("Today ") + americanTime(dt);
        else if (kind == QLatin1String("yesterday"))
            expected = QLatin1String("Yesterday ") + americanTime(dt);
        else if (kind == QLatin1String("weekday"))
            expected = QLatin1String(americanWeekdays[dt.date().dayOfWeek() - 1]) + QLatin1Char(' ')
                + americanTime(dt);
        else
            expected = americanShortDateTime(dt);
        QCOMPARE(text, expected);
        return;
    }
    QFAIL("the date changed twice while formatting");
}

// An invalid QDateTime gives an empty text even in the relative style, unlike zero seconds, which
// give "unknown".
void DateFormatterTest::dateTimeForm_data()
{
    QTest::addColumn<DateFormatter::FormatType>("style");
    QTest::addColumn<QDateTime>("dt");
    QTest::addColumn<QString>("expected");

    QTest::newRow("UTC date-time shown in local time")
        << DateFormatter::MailStyle << QDateTime(QDate(2026, 12, 21), QTime(2, 8, 35), Qt::UTC)
        << "Mon, 21 Dec 2026 03:08:35 +0100";
    // 21:08:35 at five hours behind UTC is 02:08:35 UTC on the next day, hence 03:08:35 in central
    // Europe. The offset argument is in seconds.
    QTest::newRow("offset date-time shown in local time")
        << DateFormatter::IsoStyle
        << QDateTime(QDate(2026, 12, 20), QTime(21, 8, 35), Qt::OffsetFromUTC, -5 * 3600)
        << "2026-12-21 03:08:35";
    QTest::newRow("invalid date-time, relative") << DateFormatter::RelativeStyle << QDateTime()
                                                 << QString();
    QTest::newRow("invalid date-time, mail") << DateFormatter::MailStyle << QDateTime() << QString();
    QTest::newRow("invalid date-time, custom") << DateFormatter::CustomStyle << QDateTime()
                                               << QString();
}

void DateFormatterTest::dateTimeForm()
{
    QFETCH(DateFormatter::FormatType, style);
    QFETCH(QDateTime, dt);
    QFETCH(QString, expected);

    const DateFormatter formatter(style);
    QCOMPARE(formatter.dateString(dt), expected);
}

// The clock may tick during the call, so the text may match the second read before it or the one
// read after it.
void DateFormatterTest::currentDate()
{
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString text = DateFormatter::formatCurrentDate(DateFormatter::IsoStyle);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QVERIFY2(text == DateFormatter::formatDate(DateFormatter::IsoStyle, before)
                 || text == DateFormatter::formatDate(DateFormatter::IsoStyle, after),
             qPrintable(text));
}

// Neighbouring jobs differ in instant, style or locale, so a text assembled in storage shared
// between threads would show up as a mismatch.
void DateFormatterTest::threadsGiveSameTexts()
{
    struct Job {
        DateFormatter::FormatType style;
        qint64 t;
        QString data;
        bool shortFormat;
    };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const std::vector<Job> jobs = {
        {DateFormatter::AsctimeStyle, winterInstant, QString(), true},
        {DateFormatter::AsctimeStyle, summerInstant, QString(), true},
        {DateFormatter::LocaleStyle, winterInstant, QString(), true},
        {DateFormatter::LocaleStyle, summerInstant, QStringLiteral("de_DE"), false},
        {DateFormatter::RelativeStyle, now - 3600, QString(), true},
        {DateFormatter::RelativeStyle, now - 3 * 86400, QString(), true},
        {DateFormatter::RelativeStyle, winterInstant, QString(), true},
        {DateFormatter::IsoStyle, summerInstant, QString(), true},
        {DateFormatter::IsoStyle, winterInstant, QString(), true},
        {DateFormatter::MailStyle, winterInstant, QString(), true},
        {DateFormatter::MailStyle, summerInstant, QString(), true},
        {DateFormatter::CustomStyle, summerInstant, QStringLiteral("dddd yyyy-MM-dd Z"), true},
    };
    // Filled before any thread starts; afterwards the threads only read it and the jobs, which
    // therefore need no lock.
    QStringList expected;
    for (const Job &job : jobs)
        expected.append(DateFormatter::formatDate(job.style, job.t, job.data, job.shortFormat));

    std::atomic<int> mismatches{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < 8; ++i) {
        // The lambda holds jobs, expected and mismatches by reference, so these locals have to
        // outlive the running threads. QThread::create returns a thread that is not yet started
        // and belongs to the caller, here the unique_ptr.
        threads.emplace_back(QThread::create([&] {
            for (int round = 0; round < 200; ++round) {
                for (size_t j = 0; j < jobs.size(); ++j) {
                    const Job &job = jobs[j];
                    if (DateFormatter::formatDate(job.style, job.t, job.data, job.shortFormat)
                        != expected.at(int(j)))
                        ++mismatches;
                }
            }
        }));
        threads.back()->start();
    }
    // The counter is final only once every thread has ended. wait returns false after 60 seconds,
    // which turns a hang into a failure.
    for (const auto &thread : threads)
        QVERIFY(thread->wait(60000));
    QCOMPARE(mismatches.load(), 0);
}

// Creates a QCoreApplication without any GUI and runs the slots. The moc file is included after it
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(DateFormatterTest)
#include "tst_dateformatter.moc"
