/*
 * Tests the Date header in both directions: text is parsed into a QDateTime, and a QDateTime is
 * written as an RFC 5322 date. Values go in through from7BitString() or setDateTime() on a lone
 * header, or through a parsed head, and the results are compared with fixed expectations or with a
 * second reading of the written text. The later tests cover fields from a head, which are written
 * back unchanged until modified and whose parsing may be put off until first use. Expectations for
 * local time hold when the process runs in UTC.
 */
#include "headerblock_p.h"
#include "headers_p.h"
#include "testsupport.h"

#include <Velin/content.h>
#include <Velin/headerfactory.h>
#include <Velin/headers.h>
#include <Velin/util.h>

#include <QLocale>
#include <QtTest>

#include <climits>
#include <memory>

using namespace Velin;
using namespace Velin::Headers;

namespace {

// Fills `header` from an exact-size copy of `raw` that is freed right after
// the call: reading past the value, or keeping a pointer into it, shows up
// under AddressSanitizer.
void readFrom(Base &header, const QByteArray &raw)
{
    const TestSupport::ExactBytes bytes(raw);
    header.from7BitString(bytes.begin(), bytes.size());
}

// The offset is in seconds east of UTC, so -0500 is -18000. With offset 0, QDateTime turns
// Qt::OffsetFromUTC into Qt::UTC, which matters to the timeSpec() comparison in parse(): rows
// built with offset 0 expect a UTC value, not an offset one.
QDateTime atOffset(int year, int month, int day, int hour, int minute, int second, int offset)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::OffsetFromUTC,
                     offset);
}

// Makes the default locale German while it lives, so that names written
// through the default locale would show.
class GermanLocale
{
public:
    // The default locale is process-wide state, so it affects code called while the object lives,
    // not just the code that holds it.
    GermanLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    // Sets the C locale instead of restoring the one that was active before. Tests that run
    // afterwards therefore start from C.
    ~GermanLocale() { QLocale::setDefault(QLocale::c()); }
};

using TestSupport::parsedNode;

} // namespace

// QtTest runs the private slots in the order of declaration and pairs a test with the slot of the
// same name plus "_data". The test then runs once per row. Column names and types there must match
// the QFETCH calls in the test, or the fetch fails at run time, not when compiling.
class HeadersDatesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void types();
    void parse_data();
    void parse();
    void write_data();
    void write();
    void writtenDatesReadBack_data();
    void writtenDatesReadBack();
    void ageInDays_data();
    void ageInDays();
    void setAndClear();
    void fieldsAsRead_data();
    void fieldsAsRead();
    void prefixesStayInRange_data();
    void prefixesStayInRange();
    void readWhenFirstUsed_data();
    void readWhenFirstUsed();
    void changedBeforeFirstUse();
};

void HeadersDatesTest::types()
{
    QCOMPARE(Date::staticType(), "Date");
    QCOMPARE(Date().type(), "Date");
    // The factory is asked in lower case, so finding Date shows that the lookup ignores the case
    // of the field name. The unique_ptr takes ownership of the result; a null result would fail
    // the dynamic_cast check below.
    const std::unique_ptr<Base> created(createHeader("date"));
    QVERIFY(dynamic_cast<Date *>(created.get()));
}

// ---------------------------------------------------------------------------

void HeadersDatesTest::parse_data()
{
    QTest::addColumn<QByteArray>("raw");
    // Invalid when the value does not read.
    QTest::addColumn<QDateTime>("expected");

    QTest::newRow("RFC 5322") << QByteArray("Mon, 21 Dec 2026 10:30:00 +0100")
                              << atOffset(2026, 12, 21, 10, 30, 0, 3600);
    // The offset comes from -0500, giving -(5 * 3600) = -18000. The comments before the day name
    // and after the zone, and the line break within the value, must not change the result.
    QTest::newRow("comments and folding")
        << QByteArray(" (x) Mon,\n 21 Dec 2026 10:30:00 -0500 (EST)")
        << atOffset(2026, 12, 21, 10, 30, 0, -18000);
    QTest::newRow("zone name") << QByteArray("21 Dec 2026 10:30:00 EST")
                               << atOffset(2026, 12, 21, 10, 30, 0, -18000);
    // The text has no zone, and the expected offset is 0.
    QTest::newRow("asctime layout") << QByteArray("Mon Dec 21 10:30:00 2026")
                                    << atOffset(2026, 12, 21, 10, 30, 0, 0);
    // 26 is read as 2026 and the absent seconds as 0.
    QTest::newRow("two-digit year, no seconds") << QByteArray("21 Dec 26 10:30 -0000")
                                                << atOffset(2026, 12, 21, 10, 30, 0, 0);
    // The RFC 5322 reading refuses it; the numeric layout is tried from the
    // start, in local time (the tests run in UTC).
    QTest::newRow("numeric layout") << QByteArray(" 21/12/26 10:30:00")
                                    << QDateTime(QDate(2026, 12, 21), QTime(10, 30), Qt::LocalTime);
    QTest::newRow("invalid day") << QByteArray("31 Feb 2026 10:00:00 +0000") << QDateTime();
    // 1899 is the last year refused; writtenDatesReadBack_data() has 1 Jan 1900 as a date that
    // must read.
    QTest::newRow("year before 1900") << QByteArray("21 Dec 1899 10:00:00 +0000") << QDateTime();
    QTest::newRow("garbage") << QByteArray("yesterday") << QDateTime();
    QTest::newRow("empty") << QByteArray() << QDateTime();
}

// A value that does not read replaces the one held before: the header is
// then empty.
void HeadersDatesTest::parse()
{
    QFETCH(QByteArray, raw);
    QFETCH(QDateTime, expected);

    Date header;
    // The header starts with a valid value on purpose. On a fresh header, a failed read that left
    // the old state alone would look the same as one that emptied it, and the rows with an invalid
    // expectation would prove nothing.
    header.setDateTime(atOffset(2001, 1, 1, 0, 0, 0, 0));
    readFrom(header, raw);
    QCOMPARE(header.isEmpty(), !expected.isValid());
    QCOMPARE(header.dateTime().isValid(), expected.isValid());
    if (expected.isValid()) {
        // QDateTime equality compares instants: 10:30 +0100 equals 09:30 UTC. The offset and time
        // spec thus need their own comparisons below, or a reader that normalised to UTC would
        // pass.
        QCOMPARE(header.dateTime(), expected);
        QCOMPARE(header.dateTime().offsetFromUtc(), expected.offsetFromUtc());
        QCOMPARE(header.dateTime().timeSpec(), expected.timeSpec());
    }
}

// ---------------------------------------------------------------------------

void HeadersDatesTest::write_data()
{
    QTest::addColumn<QDateTime>("value");
    // Empty when nothing is written.
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("UTC") << QDateTime(QDate(2025, 3, 3), QTime(14, 5, 9), Qt::UTC)
                         << QByteArray("Mon, 03 Mar 2025 14:05:09 +0000");
    QTest::newRow("east") << atOffset(2026, 12, 21, 3, 7, 27, 3600)
                          << QByteArray("Mon, 21 Dec 2026 03:07:27 +0100");
    // The offset is -(9 * 3600 + 30 * 60) = -34200 seconds. The sign applies to hours and minutes
    // together, so it is written as -0930.
    QTest::newRow("west, half hour") << atOffset(2026, 1, 4, 23, 0, 0, -(9 * 3600 + 30 * 60))
                                     << QByteArray("Sun, 04 Jan 2026 23:00:00 -0930");
    QTest::newRow("local time (UTC here)")
        << QDateTime(QDate(2026, 7, 4), QTime(12, 0), Qt::LocalTime)
        << QByteArray("Sat, 04 Jul 2026 12:00:00 +0000");
    // Cut off, not rounded: 12:00:01.999 stays at second 01.
    QTest::newRow("milliseconds dropped")
        << QDateTime(QDate(2026, 7, 4), QTime(12, 0, 1, 999), Qt::UTC)
        << QByteArray("Sat, 04 Jul 2026 12:00:01 +0000");
    // 99:59 is the most that four offset digits can express with minutes below 60. The rows after
    // this one go beyond it and expect the UTC form with -0000.
    QTest::newRow("largest written offset") << atOffset(2026, 7, 4, 12, 0, 0, 99 * 3600 + 59 * 60)
                                            << QByteArray("Sat, 04 Jul 2026 12:00:00 +9959");
    // Qt would write "+10039", which no reader takes.
    QTest::newRow("99 h 99 min: UTC, zone unknown")
        << atOffset(2026, 7, 8, 12, 0, 0, 99 * 3600 + 99 * 60)
        << QByteArray("Sat, 04 Jul 2026 07:21:00 -0000");
    // 100 hours west means UTC is 100 hours ahead: 4 July 00:00 plus 4 days and 4 hours is 8 July
    // 04:00, so the day name changes as well.
    QTest::newRow("west beyond 99:59: UTC, zone unknown")
        << atOffset(2026, 7, 4, 0, 0, 0, -(100 * 3600)) << QByteArray("Wed, 08 Jul 2026 04:00:00 -0000");
    // An offset of 3630 seconds has no exact +hhmm form. Converting keeps the instant: 12:00:30
    // minus 1:00:30 is 11:00:00.
    QTest::newRow("seconds in the offset: UTC, zone unknown")
        << atOffset(2026, 7, 4, 12, 0, 30, 3600 + 30) << QByteArray("Sat, 04 Jul 2026 11:00:00 -0000");
    QTest::newRow("year 1, four digits") << QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)
                                         << QByteArray("Mon, 01 Jan 0001 00:00:00 +0000");
    // The limit applies to the year as written. In UTC this value is already 1 January 10000,
    // 00:59:59, yet it is written because its offset fits and no conversion is needed.
    QTest::newRow("year 9999") << atOffset(9999, 12, 31, 23, 59, 59, -3600)
                               << QByteArray("Fri, 31 Dec 9999 23:59:59 -0100");
    QTest::newRow("year 10000") << QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC) << QByteArray();
    QTest::newRow("year before 1") << QDateTime(QDate(-1, 12, 31), QTime(0, 0), Qt::UTC)
                                   << QByteArray();
    // In UTC the value falls in the year 10000.
    QTest::newRow("UTC form beyond 9999") << atOffset(9999, 12, 31, 23, 59, 59, -30) << QByteArray();
    QTest::newRow("null") << QDateTime() << QByteArray();
    QTest::newRow("invalid") << QDateTime(QDate(2026, 2, 30), QTime(0, 0), Qt::UTC) << QByteArray();
}

// The day and month names are English whatever the default locale.
void HeadersDatesTest::write()
{
    QFETCH(QDateTime, value);
    QFETCH(QByteArray, written);

    // Must be in place before the header is written, and stays until the end of the function so
    // that the three written forms below are produced under it.
    const GermanLocale german;
    Date header;
    header.setDateTime(value);
    QCOMPARE(header.isEmpty(), written.isEmpty());
    QCOMPARE(header.as7BitString(false), written);
    // When there is nothing to write, the field name is left out too, instead of leaving a bare
    // "Date: ".
    QCOMPARE(header.as7BitString(true), written.isEmpty() ? QByteArray() : "Date: " + written);
    QCOMPARE(header.asUnicodeString(), QString::fromLatin1(written));
    // Writing limits do not touch the stored value: year 10000 gives empty text but is still
    // returned, and milliseconds that are dropped from the text are kept here.
    QCOMPARE(header.dateTime(), value);
}

// ---------------------------------------------------------------------------

void HeadersDatesTest::writtenDatesReadBack_data()
{
    QTest::addColumn<QByteArray>("raw");

    QTest::newRow("RFC 5322") << QByteArray("Mon, 21 Dec 2026 10:30:00 +0100");
    QTest::newRow("no day name, comments") << QByteArray("21 (d) Dec 2026 10:30:00 (z) +0100");
    QTest::newRow("unknown zone") << QByteArray("21 Dec 2026 10:30:00 -0000");
    QTest::newRow("unknown zone name") << QByteArray("21 Dec 2026 10:30:00 XYZ");
    QTest::newRow("quoted zone name") << QByteArray("21 Dec 2026 10:30:00 \"PDT\"");
    QTest::newRow("military zone west") << QByteArray("21 Dec 2026 10:30:00 M");
    QTest::newRow("military zone east") << QByteArray("21 Dec 2026 10:30:00 y");
    QTest::newRow("hh:mm offset") << QByteArray("21 Dec 2026 10:30:00 +05:30");
    QTest::newRow("doubled sign") << QByteArray("21 Dec 2026 10:30:00 +-0500");
    QTest::newRow("largest offset") << QByteArray("21 Dec 2026 10:30:00 -2359");
    QTest::newRow("offset out of range") << QByteArray("21 Dec 2026 10:30:00 +9999");
    QTest::newRow("no seconds") << QByteArray("21 Dec 2026 10:30 +0100");
    // 49 and 50 lie on either side of the century split in RFC 5322: 49 stands for 2049, 50 for
    // 1950, and the three-digit 126 for 2026. This test checks that the year survives writing, not
    // which year was chosen.
    QTest::newRow("two-digit year") << QByteArray("21 Dec 49 10:30:00 +0100");
    QTest::newRow("two-digit year from 1900") << QByteArray("21 Dec 50 10:30:00 +0100");
    QTest::newRow("three-digit year") << QByteArray("21 Dec 126 10:30:00 +0100");
    QTest::newRow("year 1900") << QByteArray("1 Jan 1900 00:00:00 +0000");
    QTest::newRow("year 9999") << QByteArray("31 Dec 9999 23:59:59 +2359");
    QTest::newRow("month first") << QByteArray("Dec 21, 2026 10:30:00 EST");
    QTest::newRow("asctime") << QByteArray("Mon Dec 21 10:30:00 2026");
    QTest::newRow("asctime with zone") << QByteArray("Mon Dec 21 10:30:00 GMT 2026");
    QTest::newRow("date alone") << QByteArray("21 Dec 2026");
    QTest::newRow("day name, lower case") << QByteArray("mon, 21 dec 2026 10:30:00 cest");
    QTest::newRow("leap day") << QByteArray("29 Feb 2028 12:00:00 +0000");
    QTest::newRow("year first, slashes") << QByteArray("2002/09/14 Sat 02:29:32 CDT");
    QTest::newRow("numeric layout") << QByteArray("21/12/26 10:30:00");
    // The date exists only if 00 becomes a leap year such as 2000; 1900 had no 29 February, so a
    // reading as 1900 would leave the header empty and fail the test.
    QTest::newRow("numeric layout, 29 February 2000") << QByteArray("29/02/00 23:59:59");
}

// Every date the grammar reads is written so that it reads back as the same
// date, time and offset.
void HeadersDatesTest::writtenDatesReadBack()
{
    QFETCH(QByteArray, raw);

    Date header;
    readFrom(header, raw);
    // Without this check, a row that does not read would give empty text, and the failure would
    // point at the second reading instead of the first.
    QVERIFY(!header.isEmpty());
    const QByteArray written = header.as7BitString(false);

    Date reread;
    readFrom(reread, written);
    QVERIFY2(!reread.isEmpty(), written.constData());
    // Date, time and offset are compared separately because comparing the QDateTime values would
    // accept the same instant under another offset.
    QCOMPARE(reread.dateTime().date(), header.dateTime().date());
    QCOMPARE(reread.dateTime().time(), header.dateTime().time());
    QCOMPARE(reread.dateTime().offsetFromUtc(), header.dateTime().offsetFromUtc());
    // Writing is stable after one pass: text produced by the writer, once read, produces the same
    // bytes again.
    QCOMPARE(reread.as7BitString(false), written);
}

// ---------------------------------------------------------------------------

void HeadersDatesTest::ageInDays_data()
{
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<qint64>("age");

    // The other dates in the near rows are counted from today, so the expected ages do not depend
    // on when the test runs. Past dates give positive ages and future dates negative ones; the
    // time of day plays no part, as 23:59 today is still 0.
    const QDate today = QDate::currentDate();
    QTest::newRow("today") << QDateTime(today, QTime(23, 59), Qt::LocalTime) << qint64(0);
    QTest::newRow("yesterday") << QDateTime(today.addDays(-1), QTime(0, 0), Qt::UTC) << qint64(1);
    QTest::newRow("a year ahead") << QDateTime(today.addDays(365), QTime(0, 0), Qt::UTC)
                                  << qint64(-365);
    // The date part as it stands, not converted to local time.
    QTest::newRow("far east offset, date as written")
        << QDateTime(today.addDays(-2), QTime(23, 0), Qt::OffsetFromUTC, 14 * 3600) << qint64(2);
    QTest::newRow("null") << QDateTime() << qint64(0);
    // 200 million years are about 73 billion days, far beyond the INT_MAX of about 2.1 billion, so
    // a plain narrowing would wrap. The date itself still fits the 64-bit milliseconds of
    // QDateTime, at roughly 6.3e18 of 9.2e18.
    QTest::newRow("far past saturates")
        << QDateTime(QDate(-200000000, 1, 1), QTime(0, 0), Qt::UTC) << qint64(INT_MAX);
    QTest::newRow("far future saturates")
        << QDateTime(QDate(200000000, 1, 1), QTime(0, 0), Qt::UTC) << qint64(INT_MIN);
}

void HeadersDatesTest::ageInDays()
{
    QFETCH(QDateTime, value);
    QFETCH(qint64, age);

    Date header;
    header.setDateTime(value);
    // QCOMPARE needs the same type on both sides, hence the cast to the type of the column.
    QCOMPARE(qint64(header.ageInDays()), age);
}

// Takes one header through empty, set and cleared, and expects the cleared state to match that of
// a new header in isEmpty(), dateTime() and the written field.
void HeadersDatesTest::setAndClear()
{
    Date header;
    QVERIFY(header.isEmpty());
    QVERIFY(header.dateTime().isNull());
    QCOMPARE(header.as7BitString(true), QByteArray());

    // Time spec and offset are kept as given.
    const QDateTime value = atOffset(2026, 12, 21, 10, 30, 0, -3600);
    header.setDateTime(value);
    QCOMPARE(header.dateTime().timeSpec(), Qt::OffsetFromUTC);
    QCOMPARE(header.dateTime().offsetFromUtc(), -3600);
    QCOMPARE(header.as7BitString(true), QByteArray("Date: Mon, 21 Dec 2026 10:30:00 -0100"));

    header.clear();
    QVERIFY(header.isEmpty());
    QVERIFY(header.dateTime().isNull());
    QCOMPARE(header.as7BitString(true), QByteArray());
}

// ---------------------------------------------------------------------------

void HeadersDatesTest::fieldsAsRead_data()
{
    QTest::addColumn<QByteArray>("field");

    QTest::newRow("odd spacing and case") << QByteArray("date:  mon,  21 DEC 26 10:30 (CET) +0100");
    QTest::newRow("folded") << QByteArray("Date: Mon, 21 Dec 2026\n 10:30:00 +0100");
    QTest::newRow("does not read") << QByteArray("Date: someday");
    // A field without a value still yields a Date object, which the test needs: it looks the
    // header up and later sets a date on it.
    QTest::newRow("empty") << QByteArray("Date:");
}

// A "Date" field read from a head is written back as read, also one that
// does not read, until it is changed.
void HeadersDatesTest::fieldsAsRead()
{
    QFETCH(QByteArray, field);

    // The second field and the body show that a change to the date leaves its neighbours and their
    // order alone.
    const QByteArray bytes = field + "\nSubject: x\n\nbody\n";
    const std::unique_ptr<Content> node = parsedNode(bytes);
    Date *const date = node->headerOfType<Date>();
    QVERIFY(date);
    // Assembling before any change must not normalise the field. The comparison covers the
    // complete node, so odd case, double blanks and folds have to survive byte for byte.
    node->assemble();
    QCOMPARE(node->encodedContent(false), bytes);

    // After this the source text no longer counts: whatever the row held, the head gets the same
    // normal form, on one line and with the usual spelling of "Date". The pointer still belongs to
    // the node.
    date->setDateTime(atOffset(2026, 12, 21, 10, 30, 0, 3600));
    node->assemble();
    QCOMPARE(node->head(), QByteArray("Date: Mon, 21 Dec 2026 10:30:00 +0100\nSubject: x\n"));
}

// ---------------------------------------------------------------------------

void HeadersDatesTest::prefixesStayInRange_data()
{
    QTest::addColumn<QByteArray>("raw");

    QTest::newRow("RFC 5322 with comments")
        << QByteArray("Mon, 21 (day) Dec 2026 10 : 30 : 00 \"+0100\" (CET)");
    QTest::newRow("asctime with zone") << QByteArray("Mon Dec 21 10:30:00 GMT 2026");
    QTest::newRow("month first, hh:mm offset") << QByteArray("Dec 21, 2026 10:30 +05:30");
    QTest::newRow("year first, slashes") << QByteArray("2002/09/14 Sat 02:29:32 CDT");
    QTest::newRow("numeric layout") << QByteArray("21/12/26 10:30:00");
}

// Every prefix of a value, in exact-size storage: nothing past its end is
// read, and whatever reads is written so that it reads back.
void HeadersDatesTest::prefixesStayInRange()
{
    QFETCH(QByteArray, raw);

    // The bound is inclusive, so the empty value and the full one are both tried; the 28
    // characters of the asctime row give 29 readings. A prefix that does not read is no failure,
    // since it still exercises the bounds of the parser.
    for (int length = 0; length <= raw.size(); ++length) {
        Date header;
        readFrom(header, raw.left(length));
        if (!header.isEmpty()) {
            Date reread;
            readFrom(reread, header.as7BitString(false));
            QCOMPARE(reread.as7BitString(false), header.as7BitString(false));
        }
    }
}

// A field read from a head is parsed when it is first used when it has the
// plain form: the head logs what parsing the field logs (nothing), and every
// value is the one that parsing it at once gives. Other fields, those that
// log among them, are parsed at once.
void HeadersDatesTest::readWhenFirstUsed_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("deferred");

    QTest::newRow("plain") << QByteArray("Tue, 20 Aug 2002 10:05:28 -0700") << true;
    QTest::newRow("zone comment") << QByteArray("Tue, 20 Aug 2002 10:05:28 -0700 (PDT)") << true;
    // Text after a complete zone does not prevent deferral if a blank separates it; a fifth digit
    // directly after the zone, as in "+01000" below, does.
    QTest::newRow("trailing text") << QByteArray("Sat, 7 Sep 2002 01:02:03 +0100 x") << true;
    QTest::newRow("no day name, no seconds") << QByteArray("  1 jan 1999 23:59 +2359") << true;
    QTest::newRow("blanks and tabs") << QByteArray("MON,	29 Feb 2004  00:00:00	-0000") << true;
    QTest::newRow("unknown zone offset") << QByteArray("Sun, 1 Sep 2002 10:00:00 -0000") << true;
    // This row and the next show that the year range applies to the date as written. In UTC, this
    // one is 1 January 10000, 23:58:59, and the next is 31 December 1899, 00:01.
    QTest::newRow("last year, most offset west") << QByteArray("Fri, 31 Dec 9999 23:59:59 -2359") << true;
    QTest::newRow("first year, most offset east") << QByteArray("Mon, 1 Jan 1900 00:00 +2359") << true;

    // From here on the value must be parsed at once. Several rows are one step past a limit that a
    // deferred row reaches: +2400 against +2359, second 60 against 59, 1899 against 1900.
    QTest::newRow("offset out of range") << QByteArray("Tue, 20 Aug 2002 10:05:28 +2400") << false;
    QTest::newRow("minutes of offset out of range") << QByteArray("Tue, 20 Aug 2002 10:05:28 +0060") << false;
    QTest::newRow("zone name") << QByteArray("Tue, 20 Aug 2002 10:05:28 PDT") << false;
    QTest::newRow("unknown zone name") << QByteArray("Tue, 20 Aug 2002 10:05:28 XYZ") << false;
    QTest::newRow("five zone digits") << QByteArray("Tue, 20 Aug 2002 10:05:28 +01000") << false;
    QTest::newRow("zone with a colon") << QByteArray("Tue, 20 Aug 2002 10:05:28 +01:00") << false;
    QTest::newRow("no zone") << QByteArray("Tue, 20 Aug 2002 10:05:28") << false;
    QTest::newRow("two-digit year") << QByteArray("Tue, 20 Aug 02 10:05:28 +0000") << false;
    QTest::newRow("year before 1900") << QByteArray("Tue, 20 Aug 1899 10:05:28 +0000") << false;
    QTest::newRow("30 February") << QByteArray("Sat, 30 Feb 2002 10:05:28 +0000") << false;
    QTest::newRow("hour 24") << QByteArray("Tue, 20 Aug 2002 24:00:00 +0000") << false;
    QTest::newRow("second 60") << QByteArray("Tue, 20 Aug 2002 23:59:60 +0000") << false;
    QTest::newRow("one-digit hour") << QByteArray("Tue, 20 Aug 2002 1:05:28 +0000") << false;
    QTest::newRow("comment inside") << QByteArray("Tue, 20 (x) Aug 2002 10:05:28 +0000") << false;
    QTest::newRow("unclosed comment inside") << QByteArray("Tue, 20 Aug 2002 (10:05:28 +0000") << false;
    QTest::newRow("day name without comma") << QByteArray("Tue 20 Aug 2002 10:05:28 +0000") << false;
    QTest::newRow("month first") << QByteArray("Tue, Aug 20 2002 10:05:28 +0000") << false;
    QTest::newRow("asctime") << QByteArray("Tue Aug 20 10:05:28 2002") << false;
    // The same date on one line would be deferred; the line break alone takes it out of the plain
    // form.
    QTest::newRow("folded") << QByteArray("Tue, 20 Aug 2002\n 10:05:28 +0000") << false;
    QTest::newRow("numeric layout") << QByteArray("20/08/02 10:05:28") << false;
    QTest::newRow("slashed layout") << QByteArray("2002/09/14 Sat 02:29:32 CDT") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void HeadersDatesTest::readWhenFirstUsed()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, deferred);

    TestSupport::DeferredReading reading;
    reading.read("Date", value, deferred);
    // A failed check inside a helper returns from the helper, not from the test. Without this exit
    // the code below would go on with headers that may not be there.
    if (QTest::currentTestFailed())
        return;
    auto *const date = dynamic_cast<Date *>(reading.fromHead());
    QVERIFY(date);
    const auto *const atOnce = static_cast<const Date *>(reading.atOnce());
    QCOMPARE(date->dateTime(), atOnce->dateTime());
    // Needed beside the comparison above, which two different offsets for the same instant would
    // pass.
    QCOMPARE(date->dateTime().offsetFromUtc(), atOnce->dateTime().offsetFromUtc());
    reading.compareCommonResults();
}

// Changing a field put off replaces the value it would have read, and a
// field kept unchanged is written back as it stood.
void HeadersDatesTest::changedBeforeFirstUse()
{
    const QByteArray field = "Date: Tue, 20 Aug 2002 10:05:28 -0700 (PDT)";
    const QDateTime later = atOffset(2003, 1, 2, 3, 4, 5, 3600);
    // Each pass reads a new header, because a change ends the deferral and the next kind of change
    // has to meet a value that is still pending.
    for (int change = 0; change < 3; ++change) {
        const QVector<Base *> read = HeaderParsing::readHeaderList(field + '\n');
        QCOMPARE(read.size(), 1);
        // The list holds raw pointers, and this takes over the single element. The size check
        // above has to come first, as first() requires a list that is not empty.
        const std::unique_ptr<Base> header(read.first());
        auto *const date = static_cast<Date *>(header.get());
        // Checked before any other use of the header, since a getter could trigger the parsing. If
        // the value were not pending here, the rest of the pass would test an ordinary change.
        QVERIFY(BasePrivate::get(date)->valueDeferred);
        if (change == 0) {
            date->setDateTime(later);
            QCOMPARE(date->dateTime(), later);
            QCOMPARE(date->as7BitString(false), QByteArray("Thu, 02 Jan 2003 03:04:05 +0100"));
        } else if (change == 1) {
            // Clearing must drop the pending text as well as the value; otherwise isEmpty() would
            // parse it and bring the 2002 date back.
            date->clear();
            QVERIFY(date->isEmpty());
            QCOMPARE(date->as7BitString(false), QByteArray());
        } else {
            // A new value given as text has to win over the pending one: the result is 1 January
            // 2000 at offset 0, with no trace of the -0700 field.
            date->from7BitString(QByteArray("1 Jan 2000 00:00 +0000"));
            QCOMPARE(date->dateTime(), atOffset(2000, 1, 1, 0, 0, 0, 0));
        }
        // Whichever way the header was changed, it must no longer count as pending, or a later
        // access could parse the old text over the new state.
        QVERIFY(!BasePrivate::get(date)->valueDeferred);
    }
}

// Provides a main() with a QCoreApplication, so no display is needed. The moc file is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(HeadersDatesTest)
#include "tst_headers_dates.moc"
