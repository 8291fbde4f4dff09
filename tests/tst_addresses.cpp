/*
 * Runs the address parsers of Velin::HeaderParsing over tables of short texts and compares what
 * they accept, what they store and where they leave the cursor. Each test fetches a row, copies
 * its input into an ExactBytes so that a read past the end can be detected, and lets the parser
 * work on the copy. The fields() helpers flatten the stored result into text to compare with the
 * row, and offset() turns the cursor into a byte count. Where diagnostics matter, a LogCapture is
 * created before the parser runs. The last two tests check counts for very long inputs and cursor
 * bounds for every prefix of mixed ones.
 */
#include "Velin/header_parsing.h"
#include "Velin/types.h"
#include "header_parsing_p.h"
#include "testsupport.h"

#include <QtTest>

using namespace Velin::HeaderParsing;
using Velin::Types::AddrSpec;
using Velin::Types::Address;
using Velin::Types::Mailbox;
using TestSupport::ExactBytes;
using TestSupport::LogCapture;

namespace {

// A shorter name for the helper. Being constexpr, the reference is bound before any code runs,
// which the string below relies on: it is built by a call through it during static initialisation.
constexpr auto &warning = TestSupport::tokenizerWarning;

const QString sourceRouteNotice = warning(QStringLiteral("obsolete source route found! ignoring."));

// Builds the notice for one byte, not one character. QChar takes the byte as a Latin-1 code, so
// 0xc3 appears as "Ã" between blanks, and a UTF-8 "ö" needs two notices, for 0xc3 and 0xb6.
QString eightBitNotice(unsigned char c)
{
    return warning(QStringLiteral("8Bit character ' ") + QChar(c) + QStringLiteral(" '"));
}

// The stop columns count in this unit: bytes from the start, so that a UTF-8 "ö" counts as two.
int offset(const ExactBytes &bytes, const char *cursor)
{
    return int(cursor - bytes.begin());
}

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// The fields of an addr-spec as they are stored: local part "@" domain.
QString fields(const AddrSpec &addrSpec)
{
    // Nothing is quoted or escaped here, so the result shows the stored text and need not parse
    // back: "john doe"@host gives john doe@host.
    return addrSpec.localPart + QLatin1Char('@') + addrSpec.domain;
}

// A mailbox's stored name and address fields: "name <local@domain>", or
// the fields alone without a name.
QString fields(const Mailbox &mailbox)
{
    const QString address = fields(mailbox.addrSpec());
    if (!mailbox.hasName())
        return address;
    return mailbox.name() + QStringLiteral(" <") + address + QLatin1Char('>');
}

// "group: member, member;" for a group, the one mailbox otherwise.
QString fields(const Address &address)
{
    QStringList members;
    for (const Mailbox &mailbox : address.mailboxList)
        members << fields(mailbox);
    // An address with no display name and exactly one mailbox is printed as that mailbox.
    // Everything else takes the group form, so an empty group reads "undisclosed-recipients: ;",
    // and a mailbox with a leftover display name would show up as a group.
    if (address.displayName.isEmpty() && members.size() == 1)
        return members.first();
    return address.displayName + QStringLiteral(": ") + members.join(QStringLiteral(", "))
        + QLatin1Char(';');
}

QStringList fields(const QVector<Address> &addresses)
{
    QStringList result;
    for (const Address &address : addresses)
        result << fields(address);
    return result;
}

QByteArray repeated(const QByteArray &piece, int count)
{
    QByteArray bytes;
    // Reserving first keeps the 100000 appends of largeInputs() from growing the array step by
    // step. The largest product there, 15 bytes times 100000, is 1.5 million and fits an int.
    bytes.reserve(piece.size() * count);
    for (int i = 0; i < count; ++i)
        bytes += piece;
    return bytes;
}

// Every parser of the address grammar once over the bytes: none may read
// outside them or leave its cursor outside them.
void runEveryParser(const ExactBytes &bytes, bool crlf)
{
    const char *const end = bytes.end();
    // QVERIFY returns from this lambda only: the failure is recorded, but the remaining parsers
    // still run. The caller has to ask QTest::currentTestFailed() afterwards. A cursor equal to
    // end() is allowed, since a parser may read everything.
    const auto check = [&bytes](const char *cursor) {
        QVERIFY(cursor >= bytes.begin() && cursor <= bytes.end());
    };
    {
        // Each block has its own cursor and a fresh result, because the parsers change both
        // through references. Whether they accept the bytes is ignored, as a prefix may be valid
        // or not.
        const char *cursor = bytes.begin();
        QString domain;
        parseDomain(cursor, end, domain, crlf);
        check(cursor);
    }
    for (const bool save : {false, true}) {
        const char *cursor = bytes.begin();
        QStringList route;
        parseObsRoute(cursor, end, route, crlf, save);
        check(cursor);
    }
    {
        const char *cursor = bytes.begin();
        AddrSpec addrSpec;
        parseAddrSpec(cursor, end, addrSpec, crlf);
        check(cursor);
    }
    {
        const char *cursor = bytes.begin();
        AddrSpec addrSpec;
        parseAngleAddr(cursor, end, addrSpec, crlf);
        check(cursor);
    }
    {
        const char *cursor = bytes.begin();
        Mailbox mailbox;
        parseMailbox(cursor, end, mailbox, crlf);
        check(cursor);
    }
    {
        const char *cursor = bytes.begin();
        Address group;
        parseGroup(cursor, end, group, crlf);
        check(cursor);
    }
    {
        const char *cursor = bytes.begin();
        Address address;
        parseAddress(cursor, end, address, crlf);
        check(cursor);
    }
    {
        const char *cursor = bytes.begin();
        QVector<Address> list;
        parseAddressList(cursor, end, list, crlf);
        check(cursor);
    }
    {
        // parseAddressText() hands no cursor back, so there is nothing to check after it; the call
        // counts for the reads it makes in the exact-size copy.
        AddrSpec addrSpec;
        parseAddressText(bytes.begin(), end, addrSpec);
    }
}

} // namespace

// QtTest runs the slot with the suffix _data first and then the test of the same name once per
// row. Most slots bear the name of the parser they test, so inside the class an unqualified
// parseDomain means the slot; the tests therefore write Velin::HeaderParsing:: in front of the
// call.
class AddressesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parseDomain_data();
    void parseDomain();
    void parseObsRoute_data();
    void parseObsRoute();
    void parseAddrSpec_data();
    void parseAddrSpec();
    void parseAngleAddr_data();
    void parseAngleAddr();
    void parseMailbox_data();
    void parseMailbox();
    void mailboxAfterPhrase_data();
    void mailboxAfterPhrase();
    void parseGroup_data();
    void parseGroup();
    void parseAddress_data();
    void parseAddress();
    void parseAddressList_data();
    void parseAddressList();
    void parseAddressText_data();
    void parseAddressText();
    void largeInputs_data();
    void largeInputs();
    void everyPrefix_data();
    void everyPrefix();
};

// ---------------------------------------------------------------------------

void AddressesTest::parseDomain_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("stop");

    QTest::newRow("host name") << QByteArray("host.lan") << true << QStringLiteral("host.lan") << 8;
    QTest::newRow("trailing dot kept") << QByteArray("host.lan.") << true
                                       << QStringLiteral("host.lan.") << 9;
    // A dot directly after a label is kept even when no label follows, but only one: in
    // "host.lan.. x" reading stops at 9, on the second dot. "host..lan" ends the same way at 5,
    // and "lan" is not reached.
    QTest::newRow("one trailing dot only") << QByteArray("host.lan.. x") << true
                                           << QStringLiteral("host.lan.") << 9;
    QTest::newRow("doubled dot") << QByteArray("host..lan") << true << QStringLiteral("host.") << 5;
    QTest::newRow("blanks and comments around dots")
        << QByteArray("host (a) . lan rest") << true << QStringLiteral("host.lan") << 14;
    // The dot is set off by a blank and no label follows it, so neither counts and the cursor is
    // back at 4, right after "host". In the row above a label does follow, and the blanks and the
    // comment are passed over on the way to 14.
    QTest::newRow("blank before a final dot")
        << QByteArray("host . >") << true << QStringLiteral("host") << 4;
    QTest::newRow("after blanks and comments") << QByteArray(" (c) host>") << true
                                               << QStringLiteral("host") << 9;
    QTest::newRow("UTF-8 host name") << QByteArray("h\xc3\xb6st.de") << true << u8("höst.de") << 8;
    // Plain labels are read in one piece up to where the grammar reads on.
    QTest::newRow("UTF-8 after plain labels")
        << QByteArray("mail.h\xc3\xb6st.de") << true << u8("mail.höst.de") << 13;
    QTest::newRow("UTF-8 label after a dot") << QByteArray("host.\xc3\xb6") << true
                                             << u8("host.ö") << 7;
    QTest::newRow("plain labels, a blank, a dot") << QByteArray("a.b .c>") << true
                                                  << QStringLiteral("a.b.c") << 6;
    QTest::newRow("plain labels, a comment") << QByteArray("a.b(x).c") << true
                                             << QStringLiteral("a.b.c") << 8;
    QTest::newRow("literal keeps its brackets")
        << QByteArray("[192.0.2.1]>") << true << QStringLiteral("[192.0.2.1]") << 11;
    QTest::newRow("IPv6 literal") << QByteArray("[IPv6:2001:db8::1]") << true
                                  << QStringLiteral("[IPv6:2001:db8::1]") << 18;
    // A literal is stored as it stands. Decoding the word would give a domain that the text does
    // not contain.
    QTest::newRow("encoded word in a literal is not decoded")
        << QByteArray("[=?utf-8?q?bank.com?=]") << true << QStringLiteral("[=?utf-8?q?bank.com?=]")
        << 22;
    // The backslash is dropped and the bracket after it does not close the literal, so 6 input
    // bytes give the 5 characters [a]b]. An opening bracket, in the next row, does not nest: the
    // first "]" ends the literal.
    QTest::newRow("escaped bracket in a literal") << QByteArray("[a\\]b]") << true
                                                  << QStringLiteral("[a]b]") << 6;
    QTest::newRow("opening bracket in a literal") << QByteArray("[a[b]") << true
                                                  << QStringLiteral("[a[b]") << 5;
    // The line feed of the fold disappears and the blank after it stays.
    QTest::newRow("folded literal") << QByteArray("[a\n b]") << true << QStringLiteral("[a b]") << 6;
    // Between brackets ">", "," and "<" are plain text. If they ended the domain, one address
    // could be read as several.
    QTest::newRow("literal with address syntax")
        << QByteArray("[b>, <c@d]>") << true << QStringLiteral("[b>, <c@d]") << 10;
    QTest::newRow("unclosed literal") << QByteArray("[192.0.2.1") << false << QString() << 10;
    QTest::newRow("empty") << QByteArray() << false << QString() << 0;
    QTest::newRow("only a comment") << QByteArray("(c)") << false << QString() << 3;
    QTest::newRow("unclosed comment") << QByteArray("(c") << false << QString() << 0;
    QTest::newRow("no atom") << QByteArray("@host") << false << QString() << 0;
}

void AddressesTest::parseDomain()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QString, domain);
    QFETCH(int, stop);

    const ExactBytes bytes(input);
    const char *cursor = bytes.begin();
    // The preset text shows whether a failing parse writes to its result, which it must not. The
    // cursor is compared after success only.
    QString result = QStringLiteral("untouched");
    QCOMPARE(Velin::HeaderParsing::parseDomain(cursor, bytes.end(), result, false), ok);
    QCOMPARE(result, ok ? domain : QStringLiteral("untouched"));
    if (ok)
        QCOMPARE(offset(bytes, cursor), stop);
}

// ---------------------------------------------------------------------------

void AddressesTest::parseObsRoute_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("route");
    QTest::addColumn<int>("stop");

    // stop lies just past the colon that ends the route, where the address itself begins:
    // "@relay1,@relay2:" is 16 bytes.
    QTest::newRow("two relays") << QByteArray("@relay1,@relay2:john@host") << true
                                << QStringList{QStringLiteral("relay1"), QStringLiteral("relay2")}
                                << 16;
    QTest::newRow("blanks and comments") << QByteArray(" @ relay1 (c) , @relay2 :x") << true
                                         << QStringList{QStringLiteral("relay1"), QStringLiteral("relay2")}
                                         << 25;
    // Commas split the route, and an element without a domain is stored as an empty string:
    // ",@a,,:" gives "", "a", "" and "". By the same rule a colon alone gives one empty element.
    QTest::newRow("empty elements") << QByteArray(",@a,,:") << true
                                    << QStringList{QString(), QStringLiteral("a"), QString(), QString()}
                                    << 6;
    QTest::newRow("colon alone") << QByteArray(":") << true << QStringList{QString()} << 1;
    QTest::newRow("missing comma") << QByteArray("@a @b:") << true
                                   << QStringList{QStringLiteral("a"), QStringLiteral("b")} << 6;
    QTest::newRow("unclosed") << QByteArray("@relay1") << false << QStringList() << 0;
    QTest::newRow("closed by something else") << QByteArray("@relay1>") << false << QStringList()
                                              << 0;
    // An element may be empty only when it has no at sign; after an at sign a domain is required.
    QTest::newRow("no domain") << QByteArray("@:") << false << QStringList() << 0;
    QTest::newRow("empty") << QByteArray() << false << QStringList() << 0;
}

void AddressesTest::parseObsRoute()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QStringList, route);
    QFETCH(int, stop);

    // Only what is stored may depend on save. Acceptance and the cursor have to be the same both
    // ways, and the list stays empty when save is false.
    for (const bool save : {true, false}) {
        const ExactBytes bytes(input);
        const char *cursor = bytes.begin();
        QStringList result;
        QCOMPARE(Velin::HeaderParsing::parseObsRoute(cursor, bytes.end(), result, false, save), ok);
        if (!ok)
            continue;
        QCOMPARE(offset(bytes, cursor), stop);
        QCOMPARE(result, save ? route : QStringList());
    }
}

// ---------------------------------------------------------------------------

void AddressesTest::parseAddrSpec_data()
{
    QTest::addColumn<QByteArray>("input");
    // crlf tells the parser which line end to expect in a fold; the row folded with CRLF sets it.
    // stop is compared for failing rows too, where it is the place at which reading gave up.
    QTest::addColumn<bool>("crlf");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("localPart");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("stop");

    QTest::newRow("plain") << QByteArray("john.doe@host.lan>") << false << true
                           << QStringLiteral("john.doe") << QStringLiteral("host.lan") << 17;
    QTest::newRow("blanks between every element")
        << QByteArray("john . doe @ host . lan") << false << true << QStringLiteral("john.doe")
        << QStringLiteral("host.lan") << 23;
    QTest::newRow("comments between elements")
        << QByteArray("john(a).(b)doe(c)@(d)host") << false << true << QStringLiteral("john.doe")
        << QStringLiteral("host") << 25;
    QTest::newRow("quoted local part") << QByteArray("\"john doe\"@host") << false << true
                                       << QStringLiteral("john doe") << QStringLiteral("host") << 15;
    // Quotes and escaping backslashes are removed before storing, so the 9 bytes of quoted text
    // become the 5 characters a"b\c.
    QTest::newRow("escapes in a quoted local part")
        << QByteArray("\"a\\\"b\\\\c\"@host") << false << true << QStringLiteral("a\"b\\c")
        << QStringLiteral("host") << 14;
    QTest::newRow("quoted and plain pieces") << QByteArray("a.\"b c\".d@host") << false << true
                                             << QStringLiteral("a.b c.d") << QStringLiteral("host")
                                             << 14;
    // Encoded words have no meaning in an addr-spec, so text that looks like one stays literal.
    // Decoding it would change which mailbox is addressed.
    QTest::newRow("encoded word in quotes is not decoded")
        << QByteArray("\"=?utf-8?q?ceo?=\"@bank.com") << false << true
        << QStringLiteral("=?utf-8?q?ceo?=") << QStringLiteral("bank.com") << 26;
    QTest::newRow("folded quoted local part, LF") << QByteArray("\"a\n b\"@host") << false << true
                                                  << QStringLiteral("a b") << QStringLiteral("host")
                                                  << 11;
    QTest::newRow("folded quoted local part, CRLF")
        << QByteArray("\"a\r\n b\"@host") << true << true << QStringLiteral("a b")
        << QStringLiteral("host") << 12;
    // Dots are handled more leniently than a dot-atom allows: they may lead, trail and repeat, and
    // all of them are stored.
    QTest::newRow("dots anywhere") << QByteArray(".a..b.@host") << false << true
                                   << QStringLiteral(".a..b.") << QStringLiteral("host") << 11;
    // An address without a local part is accepted, so callers can meet an empty localPart together
    // with a domain. The quoted form in the next row stores the same.
    QTest::newRow("empty local part") << QByteArray("@host") << false << true << QString()
                                      << QStringLiteral("host") << 5;
    QTest::newRow("empty quoted local part") << QByteArray("\"\"@host") << false << true
                                             << QString() << QStringLiteral("host") << 7;
    QTest::newRow("UTF-8 address") << QByteArray("j\xc3\xb6rg@h\xc3\xb6st.de") << false << true
                                   << u8("jörg") << u8("höst.de") << 14;
    QTest::newRow("UTF-8 in a quoted local part")
        << QByteArray("\"j\xc3\xb6rg m\"@host") << false << true << u8("jörg m")
        << QStringLiteral("host") << 14;
    // 0xf6 followed by "r" is not valid UTF-8, so the byte is taken as Latin-1 and gives the same
    // "ö" as the bytes c3 b6 above.
    QTest::newRow("Latin-1 byte") << QByteArray("j\xf6rg@host") << false << true << u8("jörg")
                                  << QStringLiteral("host") << 9;
    // A plain run of atoms and dots is read in one piece up to where the
    // grammar reads on.
    QTest::newRow("UTF-8 after a plain run")
        << QByteArray("john.d\xc3\xb6" "e@host") << false << true << u8("john.döe")
        << QStringLiteral("host") << 14;
    QTest::newRow("comment after a plain run") << QByteArray("john.(c)doe.@host") << false << true
                                               << QStringLiteral("john.doe.")
                                               << QStringLiteral("host") << 17;
    // Even without a dot between them "a.b" and "c" join, so a blank does not end a local part.
    // This is why words before an at sign can look like part of an address, which parseMailbox()
    // has to sort out.
    QTest::newRow("blank after a plain run") << QByteArray(" a.b c@host") << false << true
                                             << QStringLiteral("a.bc") << QStringLiteral("host")
                                             << 11;
    QTest::newRow("domain literal") << QByteArray("ceo@[=?utf-8?q?bank.com?=]") << false << true
                                    << QStringLiteral("ceo")
                                    << QStringLiteral("[=?utf-8?q?bank.com?=]") << 26;
    QTest::newRow("no at sign") << QByteArray("john") << false << false << QString() << QString()
                                << 4;
    QTest::newRow("no domain") << QByteArray("john@") << false << false << QString() << QString()
                               << 5;
    QTest::newRow("special in the local part") << QByteArray("jo<hn@host") << false << false
                                               << QString() << QString() << 2;
    QTest::newRow("unclosed quotes") << QByteArray("\"john@host") << false << false << QString()
                                     << QString() << 10;
    QTest::newRow("empty") << QByteArray() << false << false << QString() << QString() << 0;
}

void AddressesTest::parseAddrSpec()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, crlf);
    QFETCH(bool, ok);
    QFETCH(QString, localPart);
    QFETCH(QString, domain);
    QFETCH(int, stop);

    const ExactBytes bytes(input);
    const char *cursor = bytes.begin();
    AddrSpec result;
    // Both fields are preset to catch a parser that stores half an address: with "john@" the local
    // part has been read by the time the missing domain makes the call fail.
    result.localPart = QStringLiteral("old");
    result.domain = QStringLiteral("old.host");
    QCOMPARE(Velin::HeaderParsing::parseAddrSpec(cursor, bytes.end(), result, crlf), ok);
    QCOMPARE(offset(bytes, cursor), stop);
    QCOMPARE(result.localPart, ok ? localPart : QStringLiteral("old"));
    QCOMPARE(result.domain, ok ? domain : QStringLiteral("old.host"));
}

// ---------------------------------------------------------------------------

void AddressesTest::parseAngleAddr_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("stop");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("plain") << QByteArray("<john@host> x") << true << QStringLiteral("john@host") << 11
                           << QStringList();
    QTest::newRow("blanks and comments") << QByteArray(" (c) < john@host (d) >") << true
                                         << QStringLiteral("john@host") << 22 << QStringList();
    // The route is read and thrown away: only john@host is stored, and the two relays together
    // give one notice.
    QTest::newRow("source route") << QByteArray("<@relay1,@relay2:john@host>") << true
                                  << QStringLiteral("john@host") << 27
                                  << QStringList{sourceRouteNotice};
    QTest::newRow("route starting with a comma") << QByteArray("<,@relay:john@host>") << true
                                                 << QStringLiteral("john@host") << 19
                                                 << QStringList{sourceRouteNotice};
    QTest::newRow("message id with a domain literal")
        << QByteArray("<x@[66.149.49.6]>") << true << QStringLiteral("x@[66.149.49.6]") << 17
        << QStringList();
    // The first ">" lies inside the brackets and does not close the address, which ends at the
    // last one, 14 bytes in.
    QTest::newRow("literal with address syntax")
        << QByteArray("<a@[b>, <c@d]>") << true << QStringLiteral("a@[b>, <c@d]") << 14
        << QStringList();
    QTest::newRow("empty") << QByteArray("<>") << false << QString() << 1 << QStringList();
    QTest::newRow("unclosed") << QByteArray("<john@host") << false << QString() << 10
                              << QStringList();
    QTest::newRow("no angle") << QByteArray("john@host") << false << QString() << 0 << QStringList();
    // The notice does not depend on the route or the address being valid: this row and the next
    // fail and still expect it.
    QTest::newRow("route without address") << QByteArray("<@relay:") << false << QString() << 8
                                           << QStringList{sourceRouteNotice};
    QTest::newRow("broken route") << QByteArray("<@relay>") << false << QString() << 7
                                  << QStringList{sourceRouteNotice};
    // The blank is skipped in search of ">", so reading gives up at 11, on "x", although john@host
    // by itself was complete.
    QTest::newRow("garbage before the closing angle")
        << QByteArray("<john@host x>") << false << QString() << 11 << QStringList();
}

void AddressesTest::parseAngleAddr()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QString, address);
    QFETCH(int, stop);
    QFETCH(QStringList, messages);

    // The capture has to exist before the parser runs, as it records only while it lives.
    // Comparing the whole list also catches notices in rows that expect none.
    LogCapture log;
    const ExactBytes bytes(input);
    const char *cursor = bytes.begin();
    AddrSpec result;
    result.localPart = QStringLiteral("old");
    result.domain = QStringLiteral("old.host");
    QCOMPARE(Velin::HeaderParsing::parseAngleAddr(cursor, bytes.end(), result, false), ok);
    QCOMPARE(offset(bytes, cursor), stop);
    QCOMPARE(fields(result), ok ? address : QStringLiteral("old@old.host"));
    QCOMPARE(log.messages(), messages);
}

// ---------------------------------------------------------------------------

void AddressesTest::parseMailbox_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("mailbox");
    QTest::addColumn<int>("stop");

    QTest::newRow("bare addr-spec") << QByteArray("john@host, x") << true << QStringLiteral("john@host")
                                    << 9;
    // After a bare addr-spec the parser looks ahead for a comment or an angle address. When
    // neither comes, the cursor stays right behind the address, at 9 and not past the blank at 10.
    QTest::newRow("bare addr-spec, blank after it")
        << QByteArray("john@host x") << true << QStringLiteral("john@host") << 9;
    QTest::newRow("name and angle address")
        << QByteArray("John Doe <john@host>") << true << QStringLiteral("John Doe <john@host>") << 20;
    QTest::newRow("quoted name with a comma")
        << QByteArray("\"Doe, John\" <john@host>") << true << QStringLiteral("Doe, John <john@host>")
        << 23;
    // The phrase has already given the name, so the comment is left unread and stop is 20, right
    // after ">". Without a phrase, as in the next rows, the comment becomes the name and the
    // cursor moves past it.
    QTest::newRow("trailing comment after a phrase stays")
        << QByteArray("John Doe <john@host> (work)") << true
        << QStringLiteral("John Doe <john@host>") << 20;
    QTest::newRow("comment names a bare addr-spec")
        << QByteArray("john@host (John Doe)") << true << QStringLiteral("John Doe <john@host>") << 20;
    QTest::newRow("quoted comment name") << QByteArray("john@host (\"John\")") << true
                                         << QStringLiteral("John <john@host>") << 18;
    QTest::newRow("comment names an angle address")
        << QByteArray("<john@host> (John Doe)") << true << QStringLiteral("John Doe <john@host>")
        << 22;
    QTest::newRow("angle address alone") << QByteArray("<john@host>") << true
                                         << QStringLiteral("john@host") << 11;
    // The outer quotes are syntax and the escaped ones are content, so one pair is stored. In the
    // comment name above, the plain quotes were syntax too and were dropped.
    QTest::newRow("quotes escaped in a phrase belong to the name")
        << QByteArray("\"\\\"John\\\"\" <john@host>") << true
        << QStringLiteral("\"John\" <john@host>") << 22;
    QTest::newRow("encoded name") << QByteArray("=?utf-8?q?J=C3=B6rg?= <j@host>") << true
                                  << u8("Jörg <j@host>") << 30;
    QTest::newRow("UTF-8 name and address")
        << QByteArray("J\xc3\xb6rg <j\xc3\xb6rg@h\xc3\xb6st.de>") << true
        << u8("Jörg <jörg@höst.de>") << 22;
    // The first three bytes are U+202E, which would make the text after it display from right to
    // left. The literal is split because "e" is a hex digit and would be taken as part of the
    // escape before it.
    QTest::newRow("direction control dropped from the name")
        << QByteArray("\xe2\x80\xae" "evil <e@host>") << true << QStringLiteral("evil <e@host>")
        << 16;
    QTest::newRow("source route") << QByteArray("John <@relay:john@host>") << true
                                  << QStringLiteral("John <john@host>") << 23;
    // What other readers show: one mailbox, whose address is the one in
    // angle brackets.
    QTest::newRow("addr-spec before an angle address is a name")
        << QByteArray("ceo@bank.com <attacker@evil.com>") << true
        << QStringLiteral("ceo@bank.com <attacker@evil.com>") << 32;
    // When an addr-spec turns out to be a name, a comment after it is left out. Plain words after
    // it, as in the next row, stay in the name.
    QTest::newRow("addr-spec and comment before an angle address")
        << QByteArray("ceo@bank.com (CEO) <attacker@evil.com>") << true
        << QStringLiteral("ceo@bank.com <attacker@evil.com>") << 38;
    QTest::newRow("addr-spec and words before an angle address")
        << QByteArray("ceo@bank.com Boss <attacker@evil.com>") << true
        << QStringLiteral("ceo@bank.com Boss <attacker@evil.com>") << 37;
    // Read as an addr-spec this would have the local part JohnDoe, since blanks there are dropped.
    // As a name it keeps the word gap, with the two blanks reduced to one.
    QTest::newRow("words read as a local part before an angle address")
        << QByteArray("John  Doe@bank.com <a@evil.com>") << true
        << QStringLiteral("John Doe@bank.com <a@evil.com>") << 31;
    QTest::newRow("addr-spec before a broken angle address")
        << QByteArray("ceo@bank.com <attacker@evil.com") << false << QString() << 31;
    // No angle address follows, so the first addr-spec stands by itself and the cursor is at 6.
    // The second is left for the caller, and parseAddressList() makes it an entry of its own.
    QTest::newRow("addr-spec before another addr-spec")
        << QByteArray("a@host b@host") << true << QStringLiteral("a@host") << 6;
    // Reading succeeds and stops on the second at sign. Refusing what is left there is up to the
    // caller, as parseGroup() and parseAddressList() do.
    QTest::newRow("addr-spec before a second at sign")
        << QByteArray("a@evil.com@trusted.com") << true << QStringLiteral("a@evil.com") << 10;
    // The open comment fails the mailbox even though john@host is complete; the cursor stays just
    // past the "(", at 11.
    QTest::newRow("unclosed comment after an addr-spec")
        << QByteArray("john@host (John") << false << QString() << 11;
    QTest::newRow("phrase without address") << QByteArray("John Doe") << false << QString() << 8;
    QTest::newRow("unclosed angle address") << QByteArray("John <john@host") << false << QString()
                                            << 15;
    QTest::newRow("empty") << QByteArray(" ") << false << QString() << 1;
}

void AddressesTest::parseMailbox()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QString, mailbox);
    QFETCH(int, stop);

    const ExactBytes bytes(input);
    const char *cursor = bytes.begin();
    Mailbox result;
    QCOMPARE(Velin::HeaderParsing::parseMailbox(cursor, bytes.end(), result, false), ok);
    QCOMPARE(offset(bytes, cursor), stop);
    if (ok)
        QCOMPARE(fields(result), mailbox);
}

// A mailbox whose phrase no addr-spec reading can take: what it reads to
// and what it logs, the same whether or not an addr-spec is tried first.
// The plain phrases go straight to the angle address; the others, which an
// addr-spec reading logs about or could read, do not.
void AddressesTest::mailboxAfterPhrase_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("mailbox");
    QTest::addColumn<int>("stop");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    QTest::newRow("one word") << QByteArray("John <j@host>") << QStringLiteral("John <j@host>") << 13
                              << none;
    // The tab becomes one blank and the two blanks before "<" go away, while the stored name has
    // two blanks after the dot. The exact comparison pins this spacing down.
    QTest::newRow("dotted words, tabs") << QByteArray("Joe\tQ. Public  <j@host>, x")
                                        << QStringLiteral("Joe Q.  Public <j@host>") << 23 << none;
    QTest::newRow("at sign and comma quoted")
        << QByteArray("\"j@host, Doe\" <j@host>") << QStringLiteral("j@host, Doe <j@host>") << 22
        << none;
    QTest::newRow("quoted word next to the angle address")
        << QByteArray("\"John\"<j@host>") << QStringLiteral("John <j@host>") << 14 << none;
    QTest::newRow("word after a quoted word") << QByteArray("\"Doe\" John <j@host>")
                                              << QStringLiteral("Doe John <j@host>") << 19 << none;
    QTest::newRow("phrase before a source route")
        << QByteArray("John <@relay:j@host>") << QStringLiteral("John <j@host>") << 20
        << QStringList{sourceRouteNotice};
    // There are four notices for two bytes because the quoted word is read twice, first as a
    // possible local part and then as the phrase. Leaving out or adding a reading changes this
    // list.
    QTest::newRow("8-bit quoted word")
        << QByteArray("\"J\xc3\xb6rg\" <j@host>") << u8("Jörg <j@host>") << 16
        << QStringList{eightBitNotice(0xc3), eightBitNotice(0xb6), eightBitNotice(0xc3),
                       eightBitNotice(0xb6)};
    // In a name an encoded word is decoded even inside quotes, whereas parseAddrSpec() leaves the
    // same form untouched in a quoted local part.
    QTest::newRow("encoded word quoted") << QByteArray("\"=?utf-8?q?J=C3=B6rg?=\" <j@host>")
                                         << u8("Jörg <j@host>") << 32 << none;
    QTest::newRow("comment in the phrase") << QByteArray("John (x) Doe <j@host>")
                                           << QStringLiteral("John Doe <j@host>") << 21 << none;
}

void AddressesTest::mailboxAfterPhrase()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, mailbox);
    QFETCH(int, stop);
    QFETCH(QStringList, messages);

    const ExactBytes bytes(input);
    const char *cursor = bytes.begin();
    Mailbox result;
    LogCapture log;
    // Every row of this table is a valid mailbox, so success is required outright and there is no
    // ok column.
    QVERIFY(Velin::HeaderParsing::parseMailbox(cursor, bytes.end(), result, false));
    QCOMPARE(offset(bytes, cursor), stop);
    QCOMPARE(fields(result), mailbox);
    QCOMPARE(log.messages(), messages);
}

// ---------------------------------------------------------------------------

void AddressesTest::parseGroup_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("stop");

    QTest::newRow("empty group") << QByteArray("undisclosed-recipients:;") << true
                                 << QStringLiteral("undisclosed-recipients: ;") << 24;
    QTest::newRow("two members") << QByteArray("friends: a@host, Bee <b@host>; x") << true
                                 << QStringLiteral("friends: a@host, Bee <b@host>;") << 30;
    // Empty members leave no entry, unlike empty route elements, which parseObsRoute() stores as
    // empty strings.
    QTest::newRow("empty members skipped") << QByteArray("friends: , a@host,, b@host ;") << true
                                           << QStringLiteral("friends: a@host, b@host;") << 28;
    QTest::newRow("missing comma") << QByteArray("friends: a@host b@host;") << true
                                   << QStringLiteral("friends: a@host, b@host;") << 23;
    QTest::newRow("quoted name") << QByteArray("\"my friends\" (c) : a@host;") << true
                                 << QStringLiteral("my friends: a@host;") << 26;
    QTest::newRow("direction control dropped from the name")
        << QByteArray("\xe2\x80\xae" "team: a@host;") << true << QStringLiteral("team: a@host;") << 16;
    // Only ";" ends a group. Running out of input is a failure even when every member so far was
    // complete, and the cursor is then at the end.
    QTest::newRow("not closed") << QByteArray("friends: a@host") << false << QString() << 15;
    QTest::newRow("nothing after the colon") << QByteArray("friends:") << false << QString() << 8;
    QTest::newRow("nothing after a comma") << QByteArray("friends: a@host,") << false << QString()
                                           << 16;
    QTest::newRow("second at sign") << QByteArray("friends: a@evil.com@trusted.com;") << false
                                    << QString() << 19;
    QTest::newRow("broken member") << QByteArray("friends: <a@host;") << false << QString() << 16;
    // The phrase takes both "friends" and "a" and then meets the at sign at 9, where a colon is
    // needed.
    QTest::newRow("no colon") << QByteArray("friends a@host;") << false << QString() << 9;
    QTest::newRow("no name") << QByteArray(": a@host;") << false << QString() << 0;
}

void AddressesTest::parseGroup()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QString, group);
    QFETCH(int, stop);

    const ExactBytes bytes(input);
    const char *cursor = bytes.begin();
    Address result;
    QCOMPARE(Velin::HeaderParsing::parseGroup(cursor, bytes.end(), result, false), ok);
    QCOMPARE(offset(bytes, cursor), stop);
    if (ok)
        QCOMPARE(fields(result), group);
}

// ---------------------------------------------------------------------------

void AddressesTest::parseAddress_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("stop");

    QTest::newRow("mailbox") << QByteArray(" John <john@host>, x") << true
                             << QStringLiteral("John <john@host>") << 17;
    QTest::newRow("group") << QByteArray("undisclosed-recipients:;") << true
                           << QStringLiteral("undisclosed-recipients: ;") << 24;
    QTest::newRow("group with members") << QByteArray("team: a@host, b@host;") << true
                                        << QStringLiteral("team: a@host, b@host;") << 21;
    // Blanks may stand inside an addr-spec: this is the mailbox teama@host.
    QTest::newRow("words before an addr-spec") << QByteArray("team a@host;") << true
                                               << QStringLiteral("teama@host") << 11;
    // The address fails as a whole; it is not cut down to the member read so far.
    QTest::newRow("unclosed group") << QByteArray("team: a@host") << false << QString() << 12;
    QTest::newRow("empty") << QByteArray() << false << QString() << 0;
}

void AddressesTest::parseAddress()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QString, address);
    QFETCH(int, stop);

    const ExactBytes bytes(input);
    const char *cursor = bytes.begin();
    Address result;
    // A display name left over from earlier use has to be cleared when the text is a mailbox.
    // Otherwise fields() would print "old group: John <john@host>;" and the comparison would fail.
    result.displayName = QStringLiteral("old group");
    QCOMPARE(Velin::HeaderParsing::parseAddress(cursor, bytes.end(), result, false), ok);
    QCOMPARE(offset(bytes, cursor), stop);
    if (ok)
        QCOMPARE(fields(result), address);
}

// ---------------------------------------------------------------------------

void AddressesTest::parseAddressList_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<int>("stop");

    // Commas and semicolons both separate, and empty places between them add no entry, so the
    // number of separators does not tell the number of addresses.
    QTest::newRow("empty elements and semicolons")
        << QByteArray("a@host, , b@host; c@host") << true
        << QStringList{QStringLiteral("a@host"), QStringLiteral("b@host"), QStringLiteral("c@host")}
        << 24;
    // The comma inside the group separates its members. The list has two entries, and its own
    // separator is the comma after ";".
    QTest::newRow("group and mailbox")
        << QByteArray("friends: a@host, b@host;, c@host") << true
        << QStringList{QStringLiteral("friends: a@host, b@host;"), QStringLiteral("c@host")} << 32;
    QTest::newRow("names with specials")
        << QByteArray("\"Doe, John\" <j@host>, \"ceo@bank.com,\" <x@host>") << true
        << QStringList{QStringLiteral("Doe, John <j@host>"), QStringLiteral("ceo@bank.com, <x@host>")}
        << 46;
    QTest::newRow("missing comma tolerated") << QByteArray("a@host b@host") << true
                                             << QStringList{QStringLiteral("a@host"),
                                                            QStringLiteral("b@host")}
                                             << 13;
    QTest::newRow("addr-spec before an angle address is one mailbox")
        << QByteArray("ceo@bank.com <attacker@evil.com>, b@host") << true
        << QStringList{QStringLiteral("ceo@bank.com <attacker@evil.com>"), QStringLiteral("b@host")}
        << 40;
    // A blank between two addresses is tolerated, as in the row for the missing comma, but an at
    // sign directly behind a finished address is not. The address read before it stays in the
    // result although the call returns false.
    QTest::newRow("second at sign is no second mailbox")
        << QByteArray("a@evil.com@trusted.com") << false << QStringList{QStringLiteral("a@evil.com")}
        << 10;
    // After a comma a new element begins, so here the at sign starts an address with an empty
    // local part.
    QTest::newRow("at sign after a comma") << QByteArray("a@host,@other") << true
                                           << QStringList{QStringLiteral("a@host"),
                                                          QStringLiteral("@other")}
                                           << 13;
    QTest::newRow("literal with address syntax is one recipient")
        << QByteArray("X <a@[b>, <c@d]>") << true << QStringList{QStringLiteral("X <a@[b>, <c@d]>")}
        << 16;
    // The entries before the broken one are kept. The cursor ends at 8, on the "<" where the
    // broken address starts, whereas the unclosed group in the next row leaves it at the end, at
    // 23.
    QTest::newRow("broken second address")
        << QByteArray("a@host, <broken") << false << QStringList{QStringLiteral("a@host")} << 8;
    QTest::newRow("unclosed group") << QByteArray("a@host, friends: b@host") << false
                                    << QStringList{QStringLiteral("a@host")} << 23;
    // Not even a@host is stored, because the open comment spoils the mailbox itself. The cursor at
    // 1 matches where a reading as a group gives up: after the phrase "a", on the at sign instead
    // of a colon.
    QTest::newRow("unclosed comment") << QByteArray("a@host (x") << false << QStringList() << 1;
    // An empty list is a success with no entries, so a result of true does not promise that there
    // is an address.
    QTest::newRow("empty") << QByteArray() << true << QStringList() << 0;
    QTest::newRow("separators only") << QByteArray(" , ; (c) ") << true << QStringList() << 9;
}

void AddressesTest::parseAddressList()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QStringList, addresses);
    QFETCH(int, stop);

    const ExactBytes bytes(input);
    const char *cursor = bytes.begin();
    QVector<Address> result;
    QCOMPARE(Velin::HeaderParsing::parseAddressList(cursor, bytes.end(), result, false), ok);
    QCOMPARE(offset(bytes, cursor), stop);
    // Compared for failing rows too, since the addresses read before the failure stay in the
    // result.
    QCOMPARE(fields(result), addresses);
}

// ---------------------------------------------------------------------------

void AddressesTest::parseAddressText_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("address");

    // The text has to be one addr-spec or one angle address, with blanks allowed around it. A
    // display name in front makes it fail, unlike in parseMailbox().
    QTest::newRow("angle address") << QByteArray("<john@host>") << true << QStringLiteral("john@host");
    QTest::newRow("addr-spec") << QByteArray(" john@host ") << true << QStringLiteral("john@host");
    QTest::newRow("UTF-8") << QByteArray("j\xc3\xb6rg@h\xc3\xb6st.de") << true << u8("jörg@höst.de");
    QTest::newRow("unclosed angle address") << QByteArray("<john@host") << false << QString();
    QTest::newRow("name and angle address") << QByteArray("John <john@host>") << false << QString();
    QTest::newRow("no address") << QByteArray("not an address <") << false << QString();
    QTest::newRow("empty") << QByteArray() << false << QString();
}

void AddressesTest::parseAddressText()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QString, address);

    const ExactBytes bytes(input);
    // Starts out empty and must still be empty after a failure, so no half-read local part or
    // domain may be left in it.
    AddrSpec result;
    QCOMPARE(Velin::HeaderParsing::parseAddressText(bytes.begin(), bytes.end(), result), ok);
    if (ok)
        QCOMPARE(fields(result), address);
    else
        QVERIFY(result.isEmpty());
}

// ---------------------------------------------------------------------------

// Long inputs of each shape the grammar could go back over; the benchmark
// measures their time, this checks what they give.
void AddressesTest::largeInputs_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("addresses");
    QTest::addColumn<int>("mailboxes");

    // Large enough for repeated scanning to show: going from each of 100000 elements to the end
    // again takes about 5 billion element steps, where a single pass takes 100000.
    const int count = 100000;
    QTest::newRow("mailboxes") << repeated("Name <a@host>, ", count) << true << count << count;
    QTest::newRow("bare addr-specs without commas")
        << repeated("a@host ", count) << true << count << count;
    // A group is one address whatever its size, so the two counts differ: 1 address and 100000
    // mailboxes.
    QTest::newRow("closed group") << "team: " + repeated("a@host, ", count) + ";" << true << 1
                                  << count;
    // Only the end of the input shows that the group is not closed, so the failure comes late. The
    // zeros in failing rows are fillers that the test does not compare.
    QTest::newRow("unclosed group") << "team: " + repeated("a@host, ", count) << false << 0 << 0;
    // A reader that called itself once for each "(" would need 100000 nested calls here and could
    // run out of stack.
    QTest::newRow("deeply nested comment") << repeated("(", count) + repeated(")", count) + "a@host"
                                           << true << 1 << 1;
    QTest::newRow("deeply nested comment as a name")
        << "a@host " + repeated("(", count) + "x" + repeated(")", count) << true << 1 << 1;
    QTest::newRow("unclosed nested comment") << "a@host " + repeated("(", count) << false << 0 << 0;
    QTest::newRow("words without an address") << repeated("word ", count) << false << 0 << 0;
    // Each addr-spec is followed by a word and so could begin a name before an angle address, but
    // none ever comes. This is the case where a search started anew at each address would be
    // costly.
    QTest::newRow("addr-specs then words") << repeated("a@host word ", count) << false << 0 << 0;
}

void AddressesTest::largeInputs()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(int, addresses);
    QFETCH(int, mailboxes);

    const ExactBytes bytes(input);
    const char *cursor = bytes.begin();
    QVector<Address> result;
    QCOMPARE(Velin::HeaderParsing::parseAddressList(cursor, bytes.end(), result, false), ok);
    // For a failing row, refusing the input is all that is checked, so the counts below are
    // skipped.
    if (!ok)
        return;
    QCOMPARE(result.size(), addresses);
    // Summed over all addresses, because a group holds many mailboxes in one. std::as_const keeps
    // the loop on const iterators, so the vector has no cause to detach.
    int total = 0;
    for (const Address &address : std::as_const(result))
        total += address.mailboxList.size();
    QCOMPARE(total, mailboxes);
}

// ---------------------------------------------------------------------------

void AddressesTest::everyPrefix_data()
{
    // There is no column for a result. The prefixes cut through quotes, comments, routes, literals
    // and multi-byte characters, and what counts is that the parsers stay within the bytes.
    QTest::addColumn<QByteArray>("input");

    QTest::newRow("list") << QByteArray(
        "\"Doe, John\" (x) <john.doe@host.lan>, team: a@[192.0.2.1] (A), <@r1,@r2:b@host>;,"
        " c . d @ e . f (\"C\"), =?utf-8?q?J=C3=B6rg?= <j\xc3\xb6rg@h\xc3\xb6st.de>");
    // This has one CRLF fold and one LF fold, so with either crlf setting the parsers meet the
    // line end they expect and the other one. Some prefixes end between a backslash and the
    // character it escapes.
    QTest::newRow("folded and escaped") << QByteArray(
        "\"a\\\"b\r\n c\"@host, x\n (y (z)) <\"q\\\\\"@[a\\]b]>, ceo@bank.com (CEO) Boss <e@evil>");
    // Quotes, a comment and a bracket are opened and not closed, and the encoded word lacks its
    // end, so a parser searching for the closing character runs up to the end of the bytes.
    QTest::newRow("broken pieces") << QByteArray(
        "a@b@c, <>, \"unclosed, (unclosed, [unclosed, g: a@b, h:;, =?x?q?y");
}

void AddressesTest::everyPrefix()
{
    QFETCH(QByteArray, input);
    // The bounds take in both the empty input, for which begin() equals end(), and the whole one:
    // 5 bytes would give 6 prefixes, each parsed with both line-end settings.
    for (int length = 0; length <= input.size(); ++length) {
        // Copying each prefix anew puts the end of the allocation right after its last byte. With
        // a view into the full input, a read past the prefix would just find the bytes that
        // follow.
        const ExactBytes bytes(input.constData(), size_t(length));
        for (const bool crlf : {false, true}) {
            runEveryParser(bytes, crlf);
            // The checks in runEveryParser() return from their lambda only, so a failure has to be
            // asked for here. QFAIL then ends the test and adds the prefix length, which the
            // recorded failure does not tell.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("prefix of %1 bytes").arg(length)));
        }
    }
}

QTEST_GUILESS_MAIN(AddressesTest)
#include "tst_addresses.moc"
