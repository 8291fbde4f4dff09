/*
 * Table-driven checks of the readers that turn header text into numbers, times and date-times. Qt
 * Test calls each `_data` slot to fill a table, then runs the slot of the same name once per row,
 * which fetches its columns by name. The readers take a cursor by reference and an end pointer, so
 * a row can state where reading stops as well as what was read. Two wider checks follow the
 * tables: one feeds truncated inputs to the readers, the other reads the dates of stored messages
 * when such messages are present.
 */
#include "Velin/header_parsing.h"
#include "Velin/util.h"
#include "header_parsing_p.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QtTest>

#include <climits>

using namespace Velin::HeaderParsing;
using TestSupport::ExactBytes;
using TestSupport::LogCapture;

namespace {

constexpr auto &warning = TestSupport::tokenizerWarning;

// Builds the log text expected for a zone name that is not recognised. The quotes enclose a blank
// on both sides, so "J" gives `" J "`; the tests compare whole strings, so these blanks matter.
QString unknownZone(const char *name)
{
    return warning(QStringLiteral("unknown time zone: \" %1 \"").arg(QLatin1String(name)));
}

// The offset is given as the input spells it, sign and colon included: "+99:99" is expected back
// as +99:99, not as +9999.
QString offsetOutOfRange(const char *offset)
{
    return warning(
        QStringLiteral("time zone offset out of range: \" %1 \"").arg(QLatin1String(offset)));
}

// Check that the cursor is not past the end before calling this: a negative length makes
// QByteArray look for a terminating null instead of taking a size.
QByteArray restAfter(const ExactBytes &bytes, const char *cursor)
{
    return QByteArray(cursor, int(bytes.end() - cursor));
}

// A date-time written as the "Date" field writes it.
QByteArray dateFieldText(const QDateTime &dateTime)
{
    // Qt::RFC2822Date writes no day name, so it is put in front here. The C locale keeps that name
    // in English whatever the system language is.
    return (QLocale::c().toString(dateTime, QStringLiteral("ddd, "))
            + dateTime.toString(Qt::RFC2822Date))
        .toLatin1();
}

// Drops a leading mbox separator line, so that the header block starts at its first field. "From
// x\nDate: y" becomes "Date: y"; text without such a line is returned unchanged.
QByteArray withoutMboxLine(const QByteArray &file)
{
    // The blank after "From" matters: an ordinary "From:" field does not match and stays in place.
    if (!file.startsWith("From "))
        return file;
    const int lf = file.indexOf('\n');
    // A separator line without a line feed is the whole input, so nothing remains after it.
    return lf < 0 ? QByteArray() : file.mid(lf + 1);
}

// The unfolded value of the first "Date" field of a message's top-level
// header block; empty when there is none.
QByteArray dateFieldValue(const QByteArray &message)
{
    QByteArray head;
    QByteArray body;
    extractHeaderAndBody(withoutMboxLine(message), head, body);
    return Velin::extractHeader(head, QByteArrayLiteral("Date"));
}

} // namespace

// Qt Test runs the private slots in the order they are declared and finds each table by the
// `_data` suffix. A slot renamed without its partner loses its rows, and QFETCH then has nothing
// to fetch.
class HeaderParsingDatesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parseDigits_data();
    void parseDigits();
    void parseTime_data();
    void parseTime();
    void parseDateTime_data();
    void parseDateTime();
    void writtenDatesReadBack_data();
    void writtenDatesReadBack();
    void parseQDateTime_data();
    void parseQDateTime();
    void prefixesStayInRange_data();
    void prefixesStayInRange();
    // Has no `_data` partner, so it runs once and loops over the messages itself.
    void corpusDateFields();
};

// ---------------------------------------------------------------------------

void HeaderParsingDatesTest::parseDigits_data()
{
    QTest::addColumn<QByteArray>("input");
    // The number of digits consumed, which must also be the distance the cursor moves.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("overflowed");

    QTest::newRow("digits then letters") << QByteArray("42abc") << 2 << 42 << false;
    // Without a digit the value must still be written as 0: the test presets it to -1, so a reader
    // that left it alone would fail this row.
    QTest::newRow("empty") << QByteArray() << 0 << 0 << false;
    QTest::newRow("no digit") << QByteArray("abc") << 0 << 0 << false;
    QTest::newRow("no sign") << QByteArray("-5") << 0 << 0 << false;
    QTest::newRow("no blanks") << QByteArray(" 5") << 0 << 0 << false;
    QTest::newRow("stops at blank") << QByteArray("12 34") << 2 << 12 << false;
    QTest::newRow("leading zeros") << QByteArray("0007") << 4 << 7 << false;
    QTest::newRow("INT_MAX") << QByteArray("2147483647") << 10 << INT_MAX << false;
    // One past INT_MAX gives INT_MAX plus the overflow flag, and the count still covers all ten
    // digits.
    QTest::newRow("INT_MAX + 1 saturates") << QByteArray("2147483648") << 10 << INT_MAX << true;
    // 4294967317 is 2^32 + 21. Wrapped to 32 bits it would be 21, which would pass for a real day
    // of the month.
    QTest::newRow("2^32 + 21 saturates, no wrap to 21")
        << QByteArray("4294967317") << 10 << INT_MAX << true;
    // The cursor has to reach the "x" even though the value overflows early; otherwise the
    // remaining digits would be taken for the next token.
    QTest::newRow("every digit of a long run is read")
        << QByteArray(60, '9') + "x" << 60 << INT_MAX << true;
    // Eleven zeros and ten digits make the count 21. Overflow depends on the value, not on the
    // number of digits, as "0007" shows from the other side.
    QTest::newRow("overflow after leading zeros")
        << QByteArray("000000000002147483648") << 21 << INT_MAX << true;
}

void HeaderParsingDatesTest::parseDigits()
{
    QFETCH(QByteArray, input);
    QFETCH(int, count);
    QFETCH(int, value);
    QFETCH(bool, overflowed);

    const ExactBytes bytes(input);
    const char *cursor = bytes.begin();
    int read = -1;
    // Preset to the opposite of the expected flag, so the comparison below passes only if the
    // reader sets it.
    bool tooLarge = !overflowed;
    QCOMPARE(Velin::HeaderParsing::parseDigits(cursor, bytes.end(), read, tooLarge), count);
    QCOMPARE(read, value);
    QCOMPARE(tooLarge, overflowed);
    QCOMPARE(int(cursor - bytes.begin()), count);

    // The call above moved the cursor, so it goes back to the start for the overload without an
    // overflow flag. That overload must give the same count and the same saturated value.
    cursor = bytes.begin();
    read = -1;
    QCOMPARE(Velin::HeaderParsing::parseDigits(cursor, bytes.end(), read), count);
    QCOMPARE(read, value);
    QCOMPARE(int(cursor - bytes.begin()), count);
}

// ---------------------------------------------------------------------------

void HeaderParsingDatesTest::parseTime_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QTime>("time");
    // Seconds east of UTC; zones west of it are negative.
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("zoneKnown");
    QTest::addColumn<QByteArray>("rest"); // what is left after the time and zone
    QTest::addColumn<QStringList>("messages");

    const QTime t1030(10, 30);
    // Rows that leave out the last two arguments expect the input to be used up and nothing to be
    // logged.
    const auto good = [](const char *name, const QByteArray &input, const QTime &time, int offset,
                         bool zoneKnown, const QByteArray &rest = QByteArray(),
                         const QStringList &messages = QStringList()) {
        QTest::newRow(name) << input << true << time << offset << zoneKnown << rest << messages;
    };
    // The values after the false flag only fill the columns, which must all be streamed in order
    // and with matching types. The test stops before comparing them.
    const auto bad = [](const char *name, const QByteArray &input) {
        QTest::newRow(name) << input << false << QTime() << 0 << false << QByteArray()
                            << QStringList();
    };

    good("numeric zone", "10:30:00 +0100", t1030, 3600, true);
    good("west of UTC", "10:30:00 -0500", t1030, -18000, true);
    good("no seconds", "10:30 +0200", t1030, 7200, true);
    good("seconds", "10:30:45 +0000", QTime(10, 30, 45), 0, true);
    good("one-digit hour", "9:05 +0000", QTime(9, 5), 0, true);
    // "-0000" and "+0000" both give offset 0; only the zone-known flag tells them apart. The same
    // holds for "-00:00" below.
    good("-0000 is an unknown zone", "10:30 -0000", t1030, 0, false);
    good("+0000 is UTC", "10:30 +0000", t1030, 0, true);
    // 5 * 3600 + 30 * 60 = 19800. For "-03:30" the sign covers the minutes too: -(10800 + 1800) =
    // -12600.
    good("hh:mm zone", "10:30 +05:30", t1030, 19800, true);
    good("hh:mm zone west", "10:30 -03:30", t1030, -12600, true);
    good("-00:00 is an unknown zone", "10:30 -00:00", t1030, 0, false);
    // 23 * 3600 + 59 * 60 = 86340, the largest offset accepted on either side of UTC.
    good("largest offset", "10:30 +2359", t1030, 86340, true);
    good("largest offset west", "10:30 -2359", t1030, -86340, true);
    good("zone name", "10:30:00 GMT", t1030, 0, true);
    good("zone name in lower case", "10:30:00 edt", t1030, -14400, true);
    good("CDT", "10:30 CDT", t1030, -18000, true);
    good("CEST", "10:30 CEST", t1030, 7200, true);
    // Single letters count hours west from A to M and east from N to Y. J is skipped, which is why
    // M stands for 12 hours (-43200) and not 13.
    good("military A is west", "10:30 A", t1030, -3600, true);
    good("military C", "10:30 C", t1030, -10800, true);
    good("military M", "10:30 M", t1030, -43200, true);
    good("military N is east", "10:30 N", t1030, 3600, true);
    good("military Y", "10:30 Y", t1030, 43200, true);
    good("military Z", "10:30 Z", t1030, 0, true);
    good("J is no zone", "10:30 J", t1030, 0, false, QByteArray(), {unknownZone("J")});
    // Reading stops right behind the closing quote, so the blank before the year stays in the
    // rest. Compare "year follows" below, where the blank is gone because it was skipped in the
    // search for a zone.
    good("quoted zone name", "10:30 \"EST\" 2026", t1030, -18000, true, " 2026");
    good("quoted unknown zone then year", "10:30 \"XYZ\" 2026", t1030, 0, false, " 2026",
         {unknownZone("XYZ")});
    good("unknown zone name", "10:30:00 XYZ", t1030, 0, false, QByteArray(), {unknownZone("XYZ")});
    // The whole word is looked up as one name. It is not split into GMT and an offset of one hour.
    good("zone with an offset in its name", "10:30 GMT+1", t1030, 0, false, QByteArray(),
         {unknownZone("GMT+1")});
    // A missing zone is no error: the offset is 0, the zone counts as unknown and nothing is
    // logged.
    good("no zone", "10:30:00", t1030, 0, false);
    good("year follows", "10:30:00 2026", t1030, 0, false, "2026");
    good("blanks and comments", " (c) 10 (d) : 30 : (e) 00 (f) +0100 x", t1030, 3600, true, " x");
    good("folded", "10:30:00\n +0100", t1030, 3600, true);
    good("zone stops at a special", "10:30 GMT,", t1030, 0, true, ",");
    // Four digits complete the offset, so ":00" is left over rather than read as minutes.
    good("four-digit offset stops at a colon", "10:30 +0530:00", t1030, 19800, true, ":00");
    // An offset with the right shape but impossible hours or minutes does not fail the time. It is
    // consumed, logged and replaced by 0 with the zone unknown.
    good("hours over 23", "10:30 +2400", t1030, 0, false, QByteArray(),
         {offsetOutOfRange("+2400")});
    good("minutes over 59", "10:30 -0060", t1030, 0, false, QByteArray(),
         {offsetOutOfRange("-0060")});
    good("+9999", "10:30 +9999", t1030, 0, false, QByteArray(), {offsetOutOfRange("+9999")});
    good("+99:99", "10:30 +99:99 x", t1030, 0, false, " x", {offsetOutOfRange("+99:99")});

    bad("empty", "");
    bad("blanks", "  ");
    bad("hour alone", "10");
    bad("nothing after the colon", "10:");
    bad("letter for minutes", "10:x");
    bad("no hour", ":30");
    bad("nothing after the second colon", "10:30:");
    // An offset needs exactly four digits or the hh:mm form. Unlike an offset out of range, a
    // wrong shape fails the whole time.
    bad("three-digit offset", "10:30 +530");
    bad("two-digit offset", "10:30 +01");
    bad("five-digit offset", "10:30 +00000");
    bad("sign alone", "10:30 +");
    bad("one-digit minutes in hh:mm", "10:30 +05:3");
    bad("three-digit minutes in hh:mm", "10:30 +05:300");
    // Text that can neither be a zone nor be left for a year fails, whereas no text at all is
    // accepted as a missing zone.
    bad("special for a zone", "10:30 ,");
    bad("quote alone", "10:30 \"");
    bad("unclosed comment for a zone", "10:30 (x");
    // 2^32 + 10 here, then 2^32 + 30 and 2^32 itself. Each would wrap to a plausible hour, minute
    // or second, so the overflow has to be noticed before the value is used.
    bad("hour that wraps to 10", "4294967306:30");
    bad("minute that wraps to 30", "10:4294967326");
    bad("second that wraps to 0", "10:30:4294967296");
}

void HeaderParsingDatesTest::parseTime()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QTime, time);
    QFETCH(int, offset);
    QFETCH(bool, zoneKnown);
    QFETCH(QByteArray, rest);
    QFETCH(QStringList, messages);

    // None of the expectations depends on the crlf flag, so both settings must give the same
    // result.
    for (const bool crlf : {false, true}) {
        const ExactBytes bytes(input);
        const char *cursor = bytes.begin();
        int hour = -1;
        int minute = -1;
        int second = -1;
        long secondsEastOfUtc = -1;
        // Starts as the opposite of the expected value, so a reader that never sets it is caught.
        bool known = !zoneKnown;
        // A new capture for each round keeps the messages of the first round out of the comparison
        // in the second.
        LogCapture log;
        QCOMPARE(Velin::HeaderParsing::parseTime(cursor, bytes.end(), hour, minute, second,
                                                 secondsEastOfUtc, known, crlf),
                 ok);
        // Checked for failed reads too, and ahead of restAfter, which needs a cursor inside the
        // range.
        QVERIFY(cursor >= bytes.begin() && cursor <= bytes.end());
        if (!ok)
            continue;
        // The input may omit the seconds; the reader must then set them to 0, since the preset -1
        // would make this QTime invalid.
        QCOMPARE(QTime(hour, minute, second), time);
        QCOMPARE(secondsEastOfUtc, long(offset));
        QCOMPARE(known, zoneKnown);
        QCOMPARE(restAfter(bytes, cursor), rest);
        QCOMPARE(log.messages(), messages);
    }
}

// ---------------------------------------------------------------------------

void HeaderParsingDatesTest::parseDateTime_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("rest"); // what is left after the date-time
    QTest::addColumn<QStringList>("messages");

    const QDate dec21(2026, 12, 21);
    const QTime t1030(10, 30);
    const auto good = [](const char *name, const QByteArray &input, const QDate &date,
                         const QTime &time, int offset, const QByteArray &rest = QByteArray(),
                         const QStringList &messages = QStringList()) {
        QTest::newRow(name) << input << true << date << time << offset << rest << messages;
    };
    // Messages are compared for failing rows as well, so by default a rejected date must log
    // nothing.
    const auto bad = [](const char *name, const QByteArray &input,
                        const QStringList &messages = QStringList()) {
        QTest::newRow(name) << input << false << QDate() << QTime() << 0 << QByteArray()
                            << messages;
    };

    good("RFC 2822", "Mon, 21 Dec 2026 10:30:00 +0100", dec21, t1030, 3600);
    good("without day name", "21 Dec 2026 10:30:00 +0100", dec21, t1030, 3600);
    good("names in lower case", "mon, 21 dec 2026 10:30:00 gmt", dec21, t1030, 0);
    good("one-digit day", "Thu, 1 Jan 2026 00:00:00 +0000", QDate(2026, 1, 1), QTime(0, 0), 0);
    good("two-digit year, no seconds, -0000", "21 Dec 26 10:30 -0000", dec21, t1030, 0);
    // Two-digit years split at 50: 49 becomes 2049, while 50 and 99 become 1950 and 1999.
    good("two-digit year 99 is 1999", "21 Dec 99 10:30:00 GMT", QDate(1999, 12, 21), t1030, 0);
    good("two-digit year 50 is 1950", "21 Dec 50 10:30:00 GMT", QDate(1950, 12, 21), t1030, 0);
    good("two-digit year 49 is 2049", "21 Dec 49 10:30:00 GMT", QDate(2049, 12, 21), t1030, 0);
    // 1900 + 149 = 2049. The "date alone" row with 126 gives 2026 the same way.
    good("three-digit year counts from 1900", "21 Dec 149 10:30:00 GMT", QDate(2049, 12, 21),
         t1030, 0);
    // Of two signs the second one counts: "+-0500" is -18000 and "-+0100" is 3600. A third sign is
    // rejected, see "three signs" below.
    good("two signs: the one beside the digits", "21 Dec 2026 10:30:00 +-0500", dec21, t1030,
         -18000);
    good("two signs, east", "21 Dec 2026 10:30:00 -+0100", dec21, t1030, 3600);
    good("slashed year first, then the day name", "2026/12/21 Mon 10:30:00 CDT", dec21, t1030,
         -18000);
    good("slashed year first, no day name", "2026/12/21 10:30:00 +0100", dec21, t1030, 3600);
    good("month first", "Dec 21, 2026 10:30:00 EST", dec21, t1030, -18000);
    // Accepted only with the month directly behind the comma; "21, Dec" is among the failing rows.
    good("comma after the day", "21,Dec 2026 10:30:00 +0000", dec21, t1030, 0);
    good("month first with day name", "Mon, Dec 21 2026 10:30:00 EST", dec21, t1030, -18000);
    good("zone in lower case", "21 Dec 2026 10:30:00 edt", dec21, t1030, -14400);
    // The year comes after the time in this layout, with or without a zone between them. Without a
    // zone the offset is 0.
    good("asctime", "Mon Dec 21 10:30:00 2026", dec21, t1030, 0);
    good("asctime with zone", "Mon Dec 21 10:30:00 GMT 2026", dec21, t1030, 0);
    good("asctime with one-digit hour", "Mon Dec 21 9:30:00 2026", dec21, QTime(9, 30), 0);
    good("asctime with two-digit year", "Mon Dec 21 10:30:00 26", dec21, t1030, 0);
    // The unknown name must not keep the year behind it from being read; it only costs the offset,
    // which becomes 0, and a log message.
    good("asctime with quoted unknown zone", "Mon Dec 21 10:30:00 \"XYZ\" 2026", dec21, t1030, 0,
         QByteArray(), {unknownZone("XYZ")});
    good("hh:mm zone", "21 Dec 2026 10:30:00 +05:30", dec21, t1030, 19800);
    good("unknown zone", "21 Dec 2026 10:30:00 XYZ", dec21, t1030, 0, QByteArray(),
         {unknownZone("XYZ")});
    good("military C", "21 Dec 2026 10:30:00 C", dec21, t1030, -10800);
    good("CDT", "21 Dec 2026 10:30:00 CDT", dec21, t1030, -18000);
    good("quoted zone", "21 Dec 2026 10:30:00 \"GMT\"", dec21, t1030, 0);
    // A date without a time is midnight at offset 0. This does not extend to the slashed form,
    // which fails without a time.
    good("date alone", "21 Dec 2026", dec21, QTime(0, 0), 0);
    // The comment is consumed here, in the search for a time. After a complete date-time a comment
    // stays in the rest, as in "text after the zone is left".
    good("date alone with day name and comment", "Mon, 21 Dec 2026 (no time)", dec21, QTime(0, 0),
         0);
    good("date alone, two-digit year", "21 Dec 26", dec21, QTime(0, 0), 0);
    good("date alone, two-digit year 99", "21 Dec 99", QDate(1999, 12, 21), QTime(0, 0), 0);
    good("date alone, three-digit year", "21 Dec 126", dec21, QTime(0, 0), 0);
    good("comments everywhere",
         "(a) Mon (b) , (c) 21 (d) Dec (e) 2026 (f) 10 (g) : (h) 30 (i) : (j) 00 (k) +0100 (l)",
         dec21, t1030, 3600, " (l)");
    good("folded", "Mon, 21 Dec 2026\n 10:30:00\n +0100", dec21, t1030, 3600);
    good("text after the zone is left", "21 Dec 2026 10:30:00 +0100 (CET) x", dec21, t1030, 3600,
         " (CET) x");
    // 9999 is the last year accepted. The failing rows cover 10000 in three layouts, because the
    // year can be read at different places in the text.
    good("last day of year 9999", "Fri, 31 Dec 9999 23:59:59 +0000", QDate(9999, 12, 31),
         QTime(23, 59, 59), 0);
    good("largest offset", "21 Dec 2026 10:30:00 +2359", dec21, t1030, 86340);
    good("offset hours over 23 keep the date", "21 Dec 2026 10:30:00 +2400", dec21, t1030, 0,
         QByteArray(), {offsetOutOfRange("+2400")});
    good("offset minutes over 59 keep the date", "21 Dec 2026 10:30:00 -0060", dec21, t1030, 0,
         QByteArray(), {offsetOutOfRange("-0060")});
    good("+9999 keeps the date", "21 Dec 2026 10:30:00 +9999", dec21, t1030, 0, QByteArray(),
         {offsetOutOfRange("+9999")});
    // 21 December 2026 is a Monday; a wrong but well-formed day name is ignored.
    good("day of week not checked", "Fri, 21 Dec 2026 10:30:00 +0000", dec21, t1030, 0);

    bad("empty", "");
    bad("blanks and a comment", " (c) ");
    bad("day name alone", "Mon");
    bad("day name and comma", "Mon, ");
    bad("day and month alone", "21 Dec");
    bad("day, month and blank", "21 Dec ");
    bad("full day name", "Monday, 21 Dec 2026 10:00:00 +0000");
    bad("no month", "21 2026 10:00:00 +0000");
    // The counterpart of "comma after the day" above: a single blank decides between the two.
    bad("blank between the comma and the month", "21, Dec 2026 10:00:00 +0000");
    bad("invalid date", "31 Feb 2026 10:00:00 +0000");
    bad("slashed date without a time", "2026/12/21");
    bad("slashed date with a two-digit year", "26/12/21 10:30:00 GMT");
    bad("slashed date that does not exist", "2026/02/30 10:30:00 GMT");
    bad("three signs", "21 Dec 2026 10:30:00 +-+0500");
    // 1899 would be a valid QDate, so the lower limit has to be a check of its own.
    bad("year below 1900", "21 Dec 1899 10:00:00 +0000");
    bad("date alone, year below 1900", "21 Dec 1899");
    bad("year 10000", "1 Jan 10000 10:00:00 +0000");
    bad("date alone, year 10000", "1 Jan 10000");
    bad("asctime, year 10000", "Mon Jan 1 10:00:00 10000");
    bad("year INT_MAX", "21 Dec 2147483647 10:00:00 +0000");
    // 4294969322 is 2^32 + 2026. The wrapped year would give a believable date, hence the rows for
    // each place a year can stand in.
    bad("year that wraps to 2026", "21 Dec 4294969322 10:00:00 +0000");
    bad("date alone, year that wraps to 2026", "21 Dec 4294969322");
    bad("asctime, year that wraps to 2026", "Mon Dec 21 10:30:00 4294969322");
    bad("day that wraps to 21", "4294967317 Dec 2026 10:00:00 +0000");
    bad("month first, day that wraps to 21", "Dec 4294967317, 2026 10:00:00 +0000");
    bad("hour that wraps to 10", "21 Dec 2026 4294967306:30:00 +0000");
    bad("hour 24", "21 Dec 2026 24:00:00 +0000");
    bad("minute 60", "21 Dec 2026 10:60:00 +0000");
    bad("three-digit offset", "21 Dec 2026 10:30:00 +530");
    bad("text instead of a time", "21 Dec 2026 noon");
    bad("hour without minutes", "21 Dec 2026 10 +0000");
    bad("asctime without year", "Mon Dec 21 10:30:00");
    bad("asctime with text for the year", "Mon Dec 21 10:30:00 GMT x");
}

void HeaderParsingDatesTest::parseDateTime()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(int, offset);
    QFETCH(QByteArray, rest);
    QFETCH(QStringList, messages);

    for (const bool crlf : {false, true}) {
        const ExactBytes bytes(input);
        const char *cursor = bytes.begin();
        // Starts out valid on purpose: a failed read must leave the result invalid, not merely
        // untouched, for the isValid() check below to hold.
        QDateTime result = QDateTime::currentDateTime();
        LogCapture log;
        QCOMPARE(Velin::HeaderParsing::parseDateTime(cursor, bytes.end(), result, crlf), ok);
        QVERIFY(cursor >= bytes.begin() && cursor <= bytes.end());
        QCOMPARE(result.isValid(), ok);
        // Compared before failing rows leave the loop, so messages logged on the way to a failure
        // count too.
        QCOMPARE(log.messages(), messages);
        if (!ok)
            continue;
        QCOMPARE(result.date(), date);
        QCOMPARE(result.time(), time);
        QCOMPARE(result.offsetFromUtc(), offset);
        QCOMPARE(restAfter(bytes, cursor), rest);
    }
}

// ---------------------------------------------------------------------------

// What parseDateTime reads, written as the "Date" field writes it, reads
// back as the same date, time and offset.
void HeaderParsingDatesTest::writtenDatesReadBack_data()
{
    QTest::addColumn<QByteArray>("input");
    // The normal form: day name, four-digit year, seconds and a numeric offset, whatever the input
    // left out or abbreviated.
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("RFC 2822") << QByteArray("Mon, 21 Dec 2026 10:30:00 +0100")
                              << QByteArray("Mon, 21 Dec 2026 10:30:00 +0100");
    // The rejected offset is written as +0000, so the written text carries a normal offset and
    // reads back without loss.
    QTest::newRow("+9999") << QByteArray("21 Dec 2026 10:30:00 +9999")
                           << QByteArray("Mon, 21 Dec 2026 10:30:00 +0000");
    QTest::newRow("+99:99") << QByteArray("21 Dec 2026 10:30:00 +99:99")
                            << QByteArray("Mon, 21 Dec 2026 10:30:00 +0000");
    QTest::newRow("largest offset") << QByteArray("21 Dec 2026 10:30:00 -2359")
                                    << QByteArray("Mon, 21 Dec 2026 10:30:00 -2359");
    QTest::newRow("date alone, two-digit year") << QByteArray("21 Dec 26")
                                                << QByteArray("Mon, 21 Dec 2026 00:00:00 +0000");
    // 126 becomes 1900 + 126 = 2026, M becomes twelve hours west, and the missing seconds are
    // written as 00.
    QTest::newRow("three-digit year") << QByteArray("21 Dec 126 10:30 M")
                                      << QByteArray("Mon, 21 Dec 2026 10:30:00 -1200");
    QTest::newRow("year 9999") << QByteArray("31 Dec 9999 23:59:59 Y")
                               << QByteArray("Fri, 31 Dec 9999 23:59:59 +1200");
}

void HeaderParsingDatesTest::writtenDatesReadBack()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, written);

    const char *cursor = input.constData();
    QDateTime first;
    QVERIFY(Velin::HeaderParsing::parseDateTime(cursor, input.constEnd(), first, false));
    // Once this holds, the expected text and the text written from the first result are the same,
    // so the second read can take its input from the table.
    QCOMPARE(dateFieldText(first), written);

    const ExactBytes bytes(written);
    cursor = bytes.begin();
    QDateTime second;
    QVERIFY(Velin::HeaderParsing::parseDateTime(cursor, bytes.end(), second, false));
    QCOMPARE(second.date(), first.date());
    QCOMPARE(second.time(), first.time());
    QCOMPARE(second.offsetFromUtc(), first.offsetFromUtc());
    // Writing the second result must give the same text again, so repeated reading and writing
    // does not drift.
    QCOMPARE(dateFieldText(second), written);
}

// ---------------------------------------------------------------------------

void HeaderParsingDatesTest::parseQDateTime_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QDateTime>("dateTime"); // local time
    // Where the cursor ends, counted from the start. Blanks and comments in front are passed, but
    // the date itself is not, even when it reads; hence 0 for a plain success.
    QTest::addColumn<int>("stop");

    QTest::newRow("numeric layout") << QByteArray("21/12/26 10:30:00") << true
                                    << QDateTime(QDate(2026, 12, 21), QTime(10, 30)) << 0;
    // The five bytes of " (c) " are passed and the cursor stays on the first digit of the date.
    QTest::newRow("blanks before") << QByteArray(" (c) 21/12/26 10:30:00") << true
                                   << QDateTime(QDate(2026, 12, 21), QTime(10, 30)) << 5;
    // Two-digit years here all fall in 20xx: 99 is 2099, where parseDateTime reads 1999. The
    // trailing "+0100" has no effect on the local time.
    QTest::newRow("year 99 is 2099, text after is left")
        << QByteArray("31/12/99 23:59:59 +0100") << true
        << QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59)) << 0;
    QTest::newRow("year 00 is 2000") << QByteArray("29/02/00 00:00:00") << true
                                     << QDateTime(QDate(2000, 2, 29), QTime(0, 0)) << 0;
    // 2001 is no leap year, while the 2000 of the row above is one.
    QTest::newRow("no 29 February in 2001") << QByteArray("29/02/01 00:00:00") << false
                                            << QDateTime() << 0;
    QTest::newRow("one-digit day") << QByteArray("1/12/26 10:30:00") << false << QDateTime() << 0;
    QTest::newRow("date alone") << QByteArray("21/12/26") << false << QDateTime() << 0;
    QTest::newRow("empty") << QByteArray() << false << QDateTime() << 0;
    // The cursor moves past the blanks even though the read fails, so a caller that wants to try
    // another layout from the same place must keep its own copy.
    QTest::newRow("blanks only") << QByteArray("  ") << false << QDateTime() << 2;
    QTest::newRow("day 32") << QByteArray("32/12/26 10:30:00") << false << QDateTime() << 0;
    QTest::newRow("dots") << QByteArray("21.12.26 10:30:00") << false << QDateTime() << 0;
    QTest::newRow("RFC 2822") << QByteArray("Mon, 21 Dec 2026 10:30:00 +0100") << false
                              << QDateTime() << 0;
}

void HeaderParsingDatesTest::parseQDateTime()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QDateTime, dateTime);
    QFETCH(int, stop);

    const ExactBytes bytes(input);
    const char *cursor = bytes.begin();
    QDateTime result;
    QCOMPARE(Velin::HeaderParsing::parseQDateTime(cursor, bytes.end(), result, false), ok);
    // Stands before the early return because failing rows state a stop position too.
    QCOMPARE(int(cursor - bytes.begin()), stop);
    if (!ok)
        return;
    // This layout carries no zone, so the result must be in local time.
    QCOMPARE(result.timeSpec(), Qt::LocalTime);
    QCOMPARE(result.date(), dateTime.date());
    QCOMPARE(result.time(), dateTime.time());
}

// ---------------------------------------------------------------------------

// Every prefix of each input, as an exact-size heap buffer, through every
// reader: nothing is read past the end (AddressSanitizer watches) and the
// cursor stays inside the range. The whole input reads.
void HeaderParsingDatesTest::prefixesStayInRange_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("reads"); // the whole input, by parseDateTime or parseQDateTime

    QTest::newRow("RFC 2822 with comment")
        << QByteArray("Mon, 21 Dec 2026 10:30:00 +0100 (CET)") << true;
    QTest::newRow("comments everywhere")
        << QByteArray("(a) Tue (b), 01 (c) Jan (d) 2002 (e) 1 (f) : 02 (g) : 03 (h) \"EST\"")
        << true;
    QTest::newRow("month first, hh:mm zone") << QByteArray("Dec 21, 2026 10:30:00 -05:30") << true;
    QTest::newRow("asctime with quoted zone")
        << QByteArray("Mon Dec 21 10:30:00 \"GMT\" 2026") << true;
    // Folded with CRLF but read with both settings of the flag; it is enough for one reader to
    // take the whole input under one setting.
    QTest::newRow("folded, CRLF") << QByteArray("Mon,\r\n 21 Dec 26\r\n 10:30 -0000") << true;
    // Expected not to read as a whole. It is here because overflowing numbers must not carry the
    // cursor out of range either.
    QTest::newRow("numbers that overflow")
        << QByteArray("4294967317 Dec 4294969322 4294967306:00 +9999") << false;
    QTest::newRow("numeric layout") << QByteArray("21/12/26 10:30:00") << true;
}

void HeaderParsingDatesTest::prefixesStayInRange()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, reads);

    LogCapture log; // unknown zones are logged on the way
    bool wholeReads = false;
    // Runs from the empty prefix up to and including the whole input.
    for (int length = 0; length <= input.size(); ++length) {
        // Allocated anew for each length, so that the buffer ends where the prefix ends. A pointer
        // into the full input would let a read past the prefix go unnoticed.
        const ExactBytes bytes(input.constData(), size_t(length));
        const auto inRange = [&bytes](const char *cursor) {
            return cursor >= bytes.begin() && cursor <= bytes.end();
        };
        for (const bool crlf : {false, true}) {
            QDateTime dateTime;
            const char *cursor = bytes.begin();
            const bool dateTimeRead =
                Velin::HeaderParsing::parseDateTime(cursor, bytes.end(), dateTime, crlf);
            QVERIFY(inRange(cursor));
            cursor = bytes.begin();
            const bool numericRead =
                Velin::HeaderParsing::parseQDateTime(cursor, bytes.end(), dateTime, crlf);
            QVERIFY(inRange(cursor));
            // Shorter prefixes may read as well, since "Mon, 21 Dec 2026" is a complete date; only
            // the result for the full length counts.
            if (length == input.size())
                wholeReads = wholeReads || dateTimeRead || numericRead;

            int hour = 0;
            int minute = 0;
            int second = 0;
            long offset = 0;
            bool zoneKnown = false;
            // These two readers start at each byte of the prefix, so they also begin in the middle
            // of a number, name or comment. The 17 bytes of "numeric layout" give 17 * 18 / 2 =
            // 153 starts for each crlf setting.
            for (const char *start = bytes.begin(); start != bytes.end(); ++start) {
                cursor = start;
                Velin::HeaderParsing::parseTime(cursor, bytes.end(), hour, minute, second, offset,
                                                zoneKnown, crlf);
                QVERIFY(inRange(cursor));
                cursor = start;
                int value = 0;
                Velin::HeaderParsing::parseDigits(cursor, bytes.end(), value);
                QVERIFY(inRange(cursor));
            }
        }
    }
    QCOMPARE(wholeReads, reads);
}

// ---------------------------------------------------------------------------

// The "Date" field of every corpus message reads through parseDateTime.
void HeaderParsingDatesTest::corpusDateFields()
{
    const QStringList files = TestSupport::corpusFiles();
    // The corpus is optional: without it the test is reported as skipped instead of failing or
    // passing with nothing read.
    if (files.isEmpty())
        QSKIP("the real-message corpus (../shared/corpus/) is absent");
    const QDir corpus(TestSupport::corpusDirectory());

    int read = 0;
    int withoutDate = 0;
    QStringList unreadable;
    for (const QString &path : files) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray value = dateFieldValue(file.readAll());
        // A "Date" field with an empty value lands here too and is not counted as unreadable.
        if (value.isEmpty()) {
            ++withoutDate;
            continue;
        }
        const ExactBytes bytes(value);
        const char *cursor = bytes.begin();
        QDateTime dateTime;
        if (Velin::HeaderParsing::parseDateTime(cursor, bytes.end(), dateTime, false)) {
            ++read;
            continue;
        }
        // Collected rather than asserted at once, so a single run lists all the values that fail,
        // with paths relative to the corpus directory.
        unreadable << corpus.relativeFilePath(path) + QStringLiteral(": ")
                          + QString::fromLatin1(value);
    }
    // The counts and the list must be printed before the final check, because QVERIFY2 returns
    // from the slot when it fails.
    qInfo("%d messages: %d dates read, %d without a Date field, %d unreadable", int(files.size()),
          read, withoutDate, int(unreadable.size()));
    // qAsConst keeps the loop from detaching the shared list.
    for (const QString &line : qAsConst(unreadable))
        qInfo("unreadable: %s", qPrintable(line));
    QVERIFY2(unreadable.isEmpty(), "Date values that do not read (listed above)");
}

// Supplies a main() with a QCoreApplication and no GUI. The moc output has to be included below
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(HeaderParsingDatesTest)
#include "tst_header_parsing_dates.moc"
