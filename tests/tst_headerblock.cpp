/*
 * Tests how a block of mail header fields is split from its body and turned into header objects.
 * Most tests are table-driven: a _data method fills the rows, and the method of the same name
 * fetches one row per run. Helpers in the unnamed namespace turn headers into strings or kept
 * bytes, so that a whole list can be compared at once. Where a test is about what headers keep,
 * the input lives in an inner scope and is gone before the headers are looked at. The lists hold
 * plain pointers that the tests delete themselves, and the last test replays stored inputs through
 * the fuzz driver.
 */
#include "fuzz/header_block_driver.h"
#include "headerblock_p.h"
#include "headers_p.h"
#include "testsupport.h"

#include <Velin/header_parsing.h>
#include <Velin/headers.h>

#include <QtTest>

#include <memory>

using namespace Velin;
using namespace Velin::HeaderParsing;

namespace {

// One header as "kind name=value": kind G for a Generic, T for a header of
// a class of its own; the value is asUnicodeString().
QString describe(const Headers::Base &header)
{
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing; a class
    // derived from Generic would count as G too.
    const bool generic = dynamic_cast<const Headers::Generic *>(&header) != nullptr;
    // Each arg() fills the lowest-numbered marker left, even one brought in by an earlier
    // argument. The free text goes in last, so a "%1" inside a value stays as it is.
    return QStringLiteral("%1 %2=%3")
        .arg(generic ? QLatin1Char('G') : QLatin1Char('T'))
        .arg(QString::fromLatin1(header.type()))
        .arg(header.asUnicodeString());
}

// Keeps the order of the list, so comparing the result also checks the order of the fields.
QStringList describeAll(const QVector<Headers::Base *> &headers)
{
    QStringList result;
    for (const Headers::Base *header : headers)
        result.append(describe(*header));
    return result;
}

// The field bytes a header keeps to be written back as read; null when it
// keeps none.
QByteArray rawField(const Headers::Base *header)
{
    // QByteArray compares a null array equal to an empty one, so comparisons on this result do not
    // tell "keeps none" from "keeps zero bytes".
    const Headers::BasePrivate *const d = Headers::BasePrivate::get(header);
    return d->hasRawField() ? d->rawField() : QByteArray();
}

// What a header shows, read in this order: charset, emptiness, text, line.
QStringList observed(const Headers::Base &header)
{
    // A braced list is evaluated from left to right, unlike function arguments, which is what
    // fixes the order of the calls. The order matters for values decoded on first use: the charset
    // is asked for before anything has asked for the text.
    return {QString::fromLatin1(header.type()), QString::fromLatin1(header.rfc2047Charset()),
            header.isEmpty() ? QStringLiteral("empty") : QStringLiteral("not empty"),
            header.asUnicodeString(), QString::fromLatin1(header.as7BitString(true))};
}

// A change made to a header before anything else is asked of it.
void applyFirstUse(Headers::Base &header, const QString &use)
{
    // A use that matches no branch ends at the QCOMPARE below, which passes for "nothing" and
    // fails for a misspelt one. A failure there returns from this helper only, so the calling test
    // runs on. The results of as7BitString() and isEmpty() are dropped because only the act of
    // asking counts.
    if (use == QLatin1String("set charset"))
        header.setRFC2047Charset("utf-8");
    else if (use == QLatin1String("clear"))
        header.clear();
    else if (use == QLatin1String("fromUnicodeString"))
        header.fromUnicodeString(QStringLiteral("new text"), "iso-8859-2");
    else if (use == QLatin1String("from7BitString"))
        header.from7BitString(QByteArray("=?koi8-r?q?x?= y"));
    else if (use == QLatin1String("as7BitString"))
        header.as7BitString(false);
    else if (use == QLatin1String("isEmpty"))
        header.isEmpty();
    else if (use == QLatin1String("rename")) {
        // For a header that is not a Generic this use changes nothing, and the caller then
        // compares two unchanged headers.
        if (auto *generic = dynamic_cast<Headers::Generic *>(&header))
            generic->setType("X-Renamed");
    } else
        QCOMPARE(use, QStringLiteral("nothing"));
}

// A header that keeps no bytes still adds an entry, so positions match those in the list.
QByteArrayList rawFields(const QVector<Headers::Base *> &headers)
{
    QByteArrayList result;
    for (const Headers::Base *header : headers)
        result.append(rawField(header));
    return result;
}

} // namespace

// Qt Test runs the private slots in the order declared here and finds a _data slot by its name.
// Renaming one of a pair without the other leaves the test without its rows.
class HeaderBlockTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void extractHeaderAndBody_data();
    void extractHeaderAndBody();
    void extractIntoOwnArgument();
    void readHeaderList_data();
    void readHeaderList();
    void readHeaderAt_data();
    void readHeaderAt();
    void extractFirstHeader_data();
    void extractFirstHeader();
    void headersKeepCopies();
    void fieldsKeptAsRead_data();
    void fieldsKeptAsRead();
    void fieldsOutliveTheBlock();
    void unstructuredReadOnFirstUse_data();
    void unstructuredReadOnFirstUse();
    void fuzzRegressions_data();
    void fuzzRegressions();
};

void HeaderBlockTest::extractHeaderAndBody_data()
{
    // QFETCH looks a column up by name and type, so both must match the variable in the test
    // method.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("body");

    // A leading LF already is the empty line: the header is empty and just that LF is dropped. The
    // later empty line is not looked at and stays in the body.
    QTest::newRow("starts with LF") << QByteArray("\nSubject: x\n\nbody") << QByteArray()
                                    << QByteArray("Subject: x\n\nbody");
    QTest::newRow("starts with two LFs") << QByteArray("\n\nbody") << QByteArray() << QByteArray("\nbody");
    // Without an empty line everything is header, and no LF is added at the end.
    QTest::newRow("no empty line") << QByteArray("Subject: x\nTo: y") << QByteArray("Subject: x\nTo: y")
                                   << QByteArray();
    // The header keeps the LF that ends its last line and the empty line's own LF is dropped.
    // "Subject: x" has 10 bytes, so the header is bytes 0 to 10 and the body starts at byte 12.
    QTest::newRow("one empty line") << QByteArray("Subject: x\n\nbody") << QByteArray("Subject: x\n")
                                    << QByteArray("body");
    // With more than one empty line no LF is dropped: of the three here one stays with the header
    // and two start the body, so both parts joined give the content again.
    QTest::newRow("two empty lines") << QByteArray("Subject: x\n\n\nbody") << QByteArray("Subject: x\n")
                                     << QByteArray("\n\nbody");
    QTest::newRow("three empty lines") << QByteArray("Subject: x\n\n\n\nbody")
                                       << QByteArray("Subject: x\n") << QByteArray("\n\n\nbody");
    // An empty line is an LF directly after an LF. In CRLF text a CR stands between them, so no
    // body is found; line ends have to be LF before the split.
    QTest::newRow("CRLF") << QByteArray("Subject: x\r\n\r\nbody") << QByteArray("Subject: x\r\n\r\nbody")
                          << QByteArray();
    QTest::newRow("empty body") << QByteArray("Subject: x\n\n") << QByteArray("Subject: x\n") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("LF only") << QByteArray("\n") << QByteArray() << QByteArray();
    // A line of blanks is not an empty line.
    QTest::newRow("blank line") << QByteArray("Subject: x\n \nbody") << QByteArray("Subject: x\n \nbody")
                                << QByteArray();
}

void HeaderBlockTest::extractHeaderAndBody()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, body);

    const FuzzHeaderBlock::ExactArray exact(content);
    // Both outputs start out filled, so a call that left one untouched would fail the rows that
    // expect an empty part.
    QByteArray head = "previous";
    QByteArray rest = "previous";
    HeaderParsing::extractHeaderAndBody(exact.array(), head, rest);
    QCOMPARE(head, header);
    QCOMPARE(rest, body);
}

// The input may also be one of the outputs. Were the header stored first and the body then cut
// from the same array, the array would hold just 11 bytes and the body, starting at byte 12, would
// come out empty.
void HeaderBlockTest::extractIntoOwnArgument()
{
    QByteArray content = "Subject: x\n\nbody";
    QByteArray body;
    HeaderParsing::extractHeaderAndBody(content, content, body);
    QCOMPARE(content, QByteArray("Subject: x\n"));
    QCOMPARE(body, QByteArray("body"));

    // The first half left only the header in content, so it is filled again before the body
    // overwrites it.
    content = "Subject: x\n\nbody";
    QByteArray header;
    HeaderParsing::extractHeaderAndBody(content, header, content);
    QCOMPARE(header, QByteArray("Subject: x\n"));
    QCOMPARE(content, QByteArray("body"));
}

void HeaderBlockTest::readHeaderList_data()
{
    // The expected strings have the form that describe() gives.
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QStringList>("headers");

    QTest::newRow("one field") << QByteArray("Subject: Hello\n") << QStringList{QStringLiteral("T Subject=Hello")};
    QTest::newRow("no LF at end") << QByteArray("Subject: Hello") << QStringList{QStringLiteral("T Subject=Hello")};
    QTest::newRow("empty") << QByteArray() << QStringList();
    // When the value starts on the continuation line, the line break and the indent both vanish,
    // so the value has no leading blank.
    QTest::newRow("value on continuation line")
        << QByteArray("Subject:\n indented text\nX-A: b\n")
        << QStringList{QStringLiteral("T Subject=indented text"), QStringLiteral("G X-A=b")};
    // Inside a value the line break and the tab after it become one blank.
    QTest::newRow("tab continuation")
        << QByteArray("Subject: a\n\tb\nX-A: c\n")
        << QStringList{QStringLiteral("T Subject=a b"), QStringLiteral("G X-A=c")};
    // "=20" at the start of a line counts as a blank and so continues the field; line break and
    // all three characters become one blank. "=09" does the same for a tab.
    QTest::newRow("=20 continuation") << QByteArray("Subject: a\n=20b\n")
                                      << QStringList{QStringLiteral("T Subject=a b")};
    QTest::newRow("=09 continuation") << QByteArray("Subject: a\n=09b\n")
                                      << QStringList{QStringLiteral("T Subject=a b")};
    // Any other encoded byte starts a new field, and its name is kept undecoded.
    QTest::newRow("=41 ends the field")
        << QByteArray("Subject: a\n=41b: c\n")
        << QStringList{QStringLiteral("T Subject=a"), QStringLiteral("G =41b=c")};
    QTest::newRow("empty value, unindented next line")
        << QByteArray("Subject:\nX-A: b\n")
        << QStringList{QStringLiteral("T Subject="), QStringLiteral("G X-A=b")};
    // A registered name is matched in any case and shown in the spelling of its class, whereas an
    // unknown name keeps the spelling it was read with.
    QTest::newRow("lower-case name") << QByteArray("content-type: TEXT/html\n")
                                     << QStringList{QStringLiteral("T Content-Type=text/html")};
    QTest::newRow("unknown name as written") << QByteArray("x-FOO-bar: v\n")
                                             << QStringList{QStringLiteral("G x-FOO-bar=v")};
    // The name is all that stands before the first colon, even across an LF. The joined name is
    // not a registered one, hence kind G.
    QTest::newRow("garbage line before a field")
        << QByteArray("garbage line\nSubject: x\n")
        << QStringList{QStringLiteral("G garbage line\nSubject=x")};
    // An empty name is accepted, so nothing stands between the blank and the equals sign.
    QTest::newRow("line starting with colon") << QByteArray(": value\n") << QStringList{QStringLiteral("G =value")};
    QTest::newRow("trailing line without colon")
        << QByteArray("Subject: a\nno colon here\n") << QStringList{QStringLiteral("T Subject=a")};
    // One blank after the colon belongs to the syntax, so three blanks leave two in the value. A
    // tab there is part of the value.
    QTest::newRow("one blank dropped") << QByteArray("Subject:   a\n") << QStringList{QStringLiteral("T Subject=  a")};
    QTest::newRow("tab kept") << QByteArray("Subject:\ta\n") << QStringList{QStringLiteral("T Subject=\ta")};
    QTest::newRow("stray CR stays") << QByteArray("Subject: a\r\n") << QStringList{QStringLiteral("T Subject=a\r")};
    QTest::newRow("colon last") << QByteArray("Subject:") << QStringList{QStringLiteral("T Subject=")};
    // A blank that is the last byte of the block is kept as the value instead of being dropped.
    QTest::newRow("blank last") << QByteArray("Subject: ") << QStringList{QStringLiteral("T Subject= ")};
    // The blank counts as part of the name, which therefore matches no registered one.
    QTest::newRow("blank before colon") << QByteArray("Subject : a\n") << QStringList{QStringLiteral("G Subject =a")};
    // A structured value is parsed and written anew, which is where the quotes around utf-8 come
    // from; the fold shows as one blank.
    QTest::newRow("folded structured value")
        << QByteArray("Content-Type: text/plain;\n charset=utf-8\nContent-Transfer-Encoding: Base64")
        << QStringList{QStringLiteral("T Content-Type=text/plain; charset=\"utf-8\""),
                       QStringLiteral("T Content-Transfer-Encoding=Base64")};
    QTest::newRow("encoded word") << QByteArray("Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\n")
                                  << QStringList{QStringLiteral("T Subject=Grüße")};
    // A name with a NUL byte is no registered name, and is not written back
    // as the name before the NUL either.
    QTest::newRow("NUL in name") << QByteArray("Subject\0x: a\n", 13)
                                 << QStringList{QStringLiteral("G Subject?x=a")};
    // The length is given because a QByteArray made from a plain literal stops at the first NUL.
    // Seven letters, NUL, colon, blank, "a" and LF make 12. The NUL shows as a question mark.
    QTest::newRow("NUL after name") << QByteArray("Subject\0: a\n", 12)
                                    << QStringList{QStringLiteral("G Subject?=a")};
}

void HeaderBlockTest::readHeaderList()
{
    QFETCH(QByteArray, head);
    QFETCH(QStringList, headers);

    const FuzzHeaderBlock::ExactArray exact(head);
    const QVector<Headers::Base *> list = HeaderParsing::readHeaderList(exact.array());
    QCOMPARE(describeAll(list), headers);
    // The list does not own its headers; whoever called readHeaderList() deletes them.
    qDeleteAll(list);
}

void HeaderBlockTest::readHeaderAt_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("header");
    QTest::addColumn<int>("end");

    // The end is the index of the LF that closes the field, not of the byte after it: "X-A: b"
    // fills bytes 0 to 5, so the end is 6 and the next field starts at 7.
    QTest::newRow("first") << QByteArray("X-A: b\nX-C: d") << 0 << QStringLiteral("G X-A=b") << 6;
    // A field closed by the end of the block reports the block's size, here 6 + 1 + 6 = 13.
    QTest::newRow("last, to the end") << QByteArray("X-A: b\nX-C: d") << 7 << QStringLiteral("G X-C=d") << 13;
    // The LF at 6 is followed by a blank and so does not close the field; the one at 9 does.
    QTest::newRow("folded") << QByteArray("X-A: b\n c\nX-C: d") << 0 << QStringLiteral("G X-A=b c") << 9;
    QTest::newRow("no colon after start") << QByteArray("X-A: b\nrest") << 7 << QString() << -1;
    QTest::newRow("negative start") << QByteArray("X-A: b") << -1 << QString() << -1;
}

void HeaderBlockTest::readHeaderAt()
{
    QFETCH(QByteArray, head);
    QFETCH(int, start);
    QFETCH(QString, header);
    QFETCH(int, end);

    const FuzzHeaderBlock::ExactArray exact(head);
    // Starts at the value that the rows without a header expect, so those rows hold whether the
    // call sets it or leaves it alone.
    int foundEnd = -1;
    const std::unique_ptr<Headers::Base> read(HeaderParsing::readHeaderAt(exact.array(), start, foundEnd));
    // No header shows as a null string, which matches the QString() in the rows.
    QCOMPARE(read ? describe(*read) : QString(), header);
    QCOMPARE(foundEnd, end);
}

void HeaderBlockTest::extractFirstHeader_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QByteArray>("rest");

    QTest::newRow("two fields") << QByteArray("Subject: a\nX-B: c\n") << QStringLiteral("T Subject=a")
                                << QByteArray("X-B: c\n");
    QTest::newRow("folded first") << QByteArray("Subject: a\n b\nX-B: c\n") << QStringLiteral("T Subject=a b")
                                  << QByteArray("X-B: c\n");
    QTest::newRow("last field") << QByteArray("X-B: c") << QStringLiteral("G X-B=c") << QByteArray();
    // Without a colon there is no header, and the whole block is used up rather than handed back.
    QTest::newRow("no colon") << QByteArray("no colon\nat all\n") << QString() << QByteArray();
}

void HeaderBlockTest::extractFirstHeader()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, header);
    QFETCH(QByteArray, rest);

    // Takes the field and its closing LF off the front of head, so head holds the rest afterwards.
    const std::unique_ptr<Headers::Base> first(HeaderParsing::extractFirstHeader(head));
    QCOMPARE(first ? describe(*first) : QString(), header);
    QCOMPARE(head, rest);
}

// Header objects keep copies of what they read: the block can go away.
void HeaderBlockTest::headersKeepCopies()
{
    // Declared outside the inner scope so that the headers outlive the block they were read from.
    QVector<Headers::Base *> list;
    {
        const FuzzHeaderBlock::ExactArray exact(
            "Subject: =?utf-8?q?a?=\nContent-Type: text/plain; charset*=utf-8''%C3%A4\n"
            "Content-Disposition: attachment; filename=x.txt\nContent-Transfer-Encoding: base64\n"
            "X-Other: value");
        list = HeaderParsing::readHeaderList(exact.array());
    }
    QStringList lines;
    for (const Headers::Base *header : qAsConst(list))
        lines.append(QString::fromLatin1(header->as7BitString(true)));
    // These lines are written from the parsed values, not copied from the block: the encoded word
    // that holds a plain "a" comes out as plain text, and the file name gains quotes.
    QCOMPARE(lines, (QStringList{QStringLiteral("Subject: a"),
                                 QStringLiteral("Content-Type: text/plain; charset*=utf-8''%C3%A4"),
                                 QStringLiteral("Content-Disposition: attachment; filename=\"x.txt\""),
                                 QStringLiteral("Content-Transfer-Encoding: base64"),
                                 QStringLiteral("X-Other: value")}));
    // The comparison is by bytes, so case counts: Subject reports upper case although the block
    // spells the charset in lower case.
    QCOMPARE(list.at(0)->rfc2047Charset(), QByteArray("UTF-8"));
    QCOMPARE(list.at(1)->rfc2047Charset(), QByteArray("utf-8"));
    qDeleteAll(list);
}

// Each header keeps its field as it stood in the block: name as spelled,
// colon, value with its folding, without the LF that ends it.
void HeaderBlockTest::fieldsKeptAsRead_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArrayList>("fields");

    QTest::newRow("two fields") << QByteArray("Subject:  a  b\nx-foo:bar\n")
                                << QByteArrayList{"Subject:  a  b", "x-foo:bar"};
    QTest::newRow("no LF at the end") << QByteArray("Subject: a") << QByteArrayList{"Subject: a"};
    QTest::newRow("folded") << QByteArray("Content-Type: text/plain;\n\tcharset=utf-8\nX-A: b\n")
                            << QByteArrayList{"Content-Type: text/plain;\n\tcharset=utf-8", "X-A: b"};
    QTest::newRow("value on the next line") << QByteArray("Subject:\n text\n")
                                            << QByteArrayList{"Subject:\n text"};
    // A blank after the colon is kept here even when nothing follows it, since these are the bytes
    // of the field and not its value.
    QTest::newRow("empty values") << QByteArray("Subject:\nX-A: \nX-B:")
                                  << QByteArrayList{"Subject:", "X-A: ", "X-B:"};
    QTest::newRow("garbage line before a field") << QByteArray("garbage\nSubject: x\n")
                                                 << QByteArrayList{"garbage\nSubject: x"};
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows; in one piece it would be read as a single, too large number.
    QTest::newRow("stray CR and 8-bit bytes") << QByteArray("Subject: Gr\xfc\xdf" "e\r\n")
                                              << QByteArrayList{"Subject: Gr\xfc\xdf" "e\r"};
    QTest::newRow("trailing line without colon") << QByteArray("X-A: b\nno colon\n")
                                                 << QByteArrayList{"X-A: b"};
    // The name is written as "Subject?x", so the bytes no longer stand for it.
    QTest::newRow("NUL in name") << QByteArray("Subject\0x: a\nX-A: b\n", 20)
                                 << QByteArrayList{QByteArray(), "X-A: b"};
}

void HeaderBlockTest::fieldsKeptAsRead()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArrayList, fields);

    // From bytes the block does not own, freed before the fields are looked at.
    QVector<Headers::Base *> list;
    {
        const FuzzHeaderBlock::ExactArray exact(head);
        list = HeaderParsing::readHeaderList(exact.array());
    }
    QCOMPARE(rawFields(list), fields);
    qDeleteAll(list);

    // One by one, as extractFirstHeader() takes them off the front.
    QByteArray rest = head;
    QByteArrayList firstFields;
    // Each call shortens rest by one field and the null returned when no field is left ends the
    // loop. The kept bytes are read before the header is deleted.
    while (Headers::Base *header = HeaderParsing::extractFirstHeader(rest)) {
        firstFields.append(rawField(header));
        delete header;
    }
    QCOMPARE(firstFields, fields);
}

// A block that owns its bytes shares them with its headers, which keep them
// when the block is changed or goes.
void HeaderBlockTest::fieldsOutliveTheBlock()
{
    QByteArray head("Subject: a\nX-A:  b\n");
    const QVector<Headers::Base *> list = HeaderParsing::readHeaderList(head);
    // While the bytes are shared, fill() first gives head a copy of its own, so the headers still
    // see the old text. Had they kept bare pointers into head, they could read "x" bytes here. The
    // next line then drops the array altogether.
    head.fill('x');
    head = QByteArray();
    QCOMPARE(rawFields(list), (QByteArrayList{"Subject: a", "X-A:  b"}));
    qDeleteAll(list);
}

// Unstructured values read from a block are decoded when first used; what
// they show is what reading at once gives (extractFirstHeader() decodes at
// once), whatever is asked or changed first, and neither step logs anything.
void HeaderBlockTest::unstructuredReadOnFirstUse_data()
{
    // There is no column for the expected result: the header that extractFirstHeader() decodes at
    // once serves as the expectation.
    QTest::addColumn<QByteArray>("field");

    QTest::newRow("plain") << QByteArray("Subject: plain text");
    // By RFC 2047 the blank between two encoded words is not part of the text and an underscore
    // stands for a blank, so words in two charsets join to "Grüße aus".
    QTest::newRow("encoded words") << QByteArray("Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?= =?iso-8859-1?q?_aus?=");
    QTest::newRow("folded words") << QByteArray("Subject: =?utf-8?b?w6Q=?=\n\t=?utf-8?b?w7Y=?=\n  end");
    QTest::newRow("value on the next line") << QByteArray("Organization:\n the firm");
    // The same word as in the next row, here with one byte for each umlaut or sharp s and there as
    // UTF-8 with two.
    QTest::newRow("8-bit bytes") << QByteArray("X-Note: Gr\xfc\xdf" "e");
    QTest::newRow("raw UTF-8") << QByteArray("X-Note: Gr\xc3\xbc\xc3\x9f" "e");
    QTest::newRow("unknown charset") << QByteArray("Content-Description: =?x-none?q?a=E4?=");
    // The literal is split because two question marks and an equals sign in a row form a trigraph,
    // which some language modes replace with a number sign.
    QTest::newRow("word of nothing") << QByteArray("User-Agent: =?utf-8?q?" "?=");
    // Three ways to be malformed: an encoding that is neither q nor b, an escape without hex
    // digits, and a word that is never closed.
    QTest::newRow("malformed words") << QByteArray("X-Note: =?utf-8?x?abc?= =?utf-8?q?a=ZZ?= =?utf-8?q?open");
    QTest::newRow("empty") << QByteArray("Content-Location:");
}

void HeaderBlockTest::unstructuredReadOnFirstUse()
{
    QFETCH(QByteArray, field);

    // Each use gets freshly read headers, so no change carries over to the next one.
    for (const QString &use : {QStringLiteral("nothing"), QStringLiteral("set charset"),
                               QStringLiteral("clear"), QStringLiteral("fromUnicodeString"),
                               QStringLiteral("from7BitString"), QStringLiteral("as7BitString"),
                               QStringLiteral("isEmpty"), QStringLiteral("rename")}) {
        // The second field makes the first end at an LF instead of at the end of the block.
        QByteArray rest = field + "\nX-After: x\n";
        const std::unique_ptr<Headers::Base> atOnce(HeaderParsing::extractFirstHeader(rest));
        QVERIFY(atOnce);
        applyFirstUse(*atOnce, use);

        // Capturing starts after atOnce has been read and changed, so messages from those steps
        // are not counted; those from reading the list, changing its header and observing both
        // are.
        TestSupport::LogCapture log;
        QVector<Headers::Base *> list;
        {
            // From bytes that go before the value is first used.
            const FuzzHeaderBlock::ExactArray exact(field + "\nX-After: x\n");
            list = HeaderParsing::readHeaderList(exact.array());
        }
        QCOMPARE(list.size(), 2);
        // Makes sure that the row really covers an unstructured header and not one of another
        // class.
        QVERIFY(dynamic_cast<Headers::Generics::Unstructured *>(list.at(0)));
        // Both headers get the same change, one after decoding and one before, and must then show
        // the same.
        applyFirstUse(*list.at(0), use);
        QCOMPARE(observed(*list.at(0)), observed(*atOnce));
        QCOMPARE(log.text(), QString());
        qDeleteAll(list);
    }
}

void HeaderBlockTest::fuzzRegressions_data()
{
    // The rows must supply a QByteArray column called "input", since that is what the test
    // fetches.
    TestSupport::addRegressionRows("fuzz-regressions-header-block");
}

void HeaderBlockTest::fuzzRegressions()
{
    // Inputs that once broke the fuzz target; an empty input is harmless.
    QFETCH(QByteArray, input);
    // Nothing is compared here; what counts is that run() gets through the input. It takes a
    // pointer and a length, so NUL bytes in the input do not cut it short.
    FuzzHeaderBlock::run(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
}

// The guiless variant sets up a QCoreApplication, so the tests run without a display. The moc file
// has to be included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(HeaderBlockTest)
#include "tst_headerblock.moc"
