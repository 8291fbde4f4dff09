/*
 * Checks how a mailbox stores a display name and an address, writes them as 7-bit, Unicode and
 * display text, and reads them back. Small builders make the values, and fields() reduces a
 * mailbox to name, local part and domain so that whole mailboxes compare as string lists. Most
 * slots take their rows from a matching _data slot; the two round-trip tests share one table of
 * difficult names. Readers that may refuse their input start from a mailbox holding "Old", so that
 * a refused text shows whether the previous value survives.
 */
#include "Velin/header_parsing.h"
#include "Velin/types.h"
#include "encoding_p.h"
#include "testsupport.h"

#include <QtTest>

#include <utility>

using Velin::encodeHeaderWords;
using Velin::Types::AddrSpec;
using Velin::Types::Address;
using Velin::Types::Mailbox;
using TestSupport::LogCapture;

// A test column can hold just types known to Qt's meta-type system. With Mailbox declared,
// QVector<Mailbox>, the column type of listToUnicodeString, is covered as well.
Q_DECLARE_METATYPE(Mailbox)
Q_DECLARE_METATYPE(Mailbox::Quoting)

namespace {

// The log text that setAddressText expects when an address is refused. It has to stay in step with
// what the library logs.
const QString invalidAddress = QStringLiteral("Mailbox: Invalid address");

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// Fills the two parts directly, without parsing, so that rows can hold values no plain address
// would give, such as the domain "b>, <c@d".
AddrSpec addrSpec(const QString &localPart, const QString &domain)
{
    AddrSpec result;
    result.localPart = localPart;
    result.domain = domain;
    return result;
}

// The name goes through setName, which drops some direction controls. Tests therefore compare a
// result with the fields of the built mailbox rather than with the raw name of the row.
Mailbox mailbox(const QString &name, const QString &localPart, const QString &domain)
{
    Mailbox result;
    result.setName(name);
    result.setAddress(addrSpec(localPart, domain));
    return result;
}

// The same from UTF-8 text, for short table rows.
Mailbox mailbox(const char *name, const char *localPart, const char *domain)
{
    return mailbox(u8(name), u8(localPart), u8(domain));
}

// The stored name and address fields, for comparing two mailboxes.
QStringList fields(const Mailbox &mailbox)
{
    return {mailbox.name(), mailbox.addrSpec().localPart, mailbox.addrSpec().domain};
}

// One inner list for each mailbox keeps the borders between them, so a list split at the wrong
// comma cannot compare equal.
QList<QStringList> fields(const QVector<Mailbox> &mailboxes)
{
    QList<QStringList> result;
    for (const Mailbox &mailbox : mailboxes)
        result << fields(mailbox);
    return result;
}

// Name, local part and domain from UTF-8 text, as fields() gives them.
QStringList fields(const char *name, const char *localPart, const char *domain)
{
    return {u8(name), u8(localPart), u8(domain)};
}

// The address read back from its written form by the grammar.
AddrSpec readBack(const QString &written)
{
    const QByteArray bytes = written.toUtf8();
    // The parser advances this cursor through the array's own memory, so the byte array has to
    // live until the comparison with its end below.
    const char *cursor = bytes.constData();
    AddrSpec result;
    const bool ok = Velin::HeaderParsing::parseAddrSpec(cursor, bytes.constData() + bytes.size(),
                                                        result, false);
    // Text left over after the address counts as a failure too. The local part "unread" stands in
    // no row, so a failed read makes the caller's comparison fail instead of passing by chance.
    if (!ok || cursor != bytes.constData() + bytes.size())
        return addrSpec(QStringLiteral("unread"), QString());
    return result;
}

// Display names: plain ones, and ones that a reader would not get back from
// them as they stand.
void addNameRows()
{
    // The column is declared here along with the rows, so a _data slot that uses this table needs
    // no more than the one call.
    QTest::addColumn<QString>("name");

    QTest::newRow("plain words") << QStringLiteral("John Doe");
    QTest::newRow("comma") << QStringLiteral("Doe, John");
    // Written bare, this name would look like an address followed by a list separator, so the
    // writers have to quote it.
    QTest::newRow("address and comma, as a decoded name may be") << QStringLiteral("ceo@bank.com,");
    QTest::newRow("angle address") << QStringLiteral("x <ceo@bank.com>");
    QTest::newRow("dot") << QStringLiteral("J. Doe");
    QTest::newRow("dot between letters") << QStringLiteral("A.B");
    // Blanks at the ends of an unquoted name, or doubled inside it, carry no meaning in a header
    // and get lost on reading. These rows hold the writers to protecting them.
    QTest::newRow("leading blank") << QStringLiteral(" John");
    QTest::newRow("trailing blank") << QStringLiteral("John ");
    QTest::newRow("doubled blank") << QStringLiteral("John  Doe");
    QTest::newRow("blank alone") << QStringLiteral(" ");
    QTest::newRow("tab") << QStringLiteral("John\tDoe");
    QTest::newRow("double quotes") << QStringLiteral("\"John\"");
    QTest::newRow("backslash") << QStringLiteral("a\\b");
    QTest::newRow("parentheses") << QStringLiteral("John (work)");
    // Plain text that happens to have the shape of an encoded word. Written bare, it would be
    // decoded on reading and come back as "x".
    QTest::newRow("encoded word text") << QStringLiteral("=?utf-8?q?x?=");
    QTest::newRow("equals sign") << QStringLiteral("a=b");
    // The literal is split because a hex escape takes all hex digits that follow: "\x01B" would be
    // the single character 0x1B, not 0x01 and a "B".
    QTest::newRow("control character") << QStringLiteral("A\x01" "B");
    // CR, LF and a blank are what a folded header line looks like, yet here they belong to the
    // name and have to come back as they were.
    QTest::newRow("line break") << QStringLiteral("A\r\n B");
    QTest::newRow("lone LF") << QStringLiteral("A\nB");
    QTest::newRow("non-ASCII") << u8("Jörg Müller");
    QTest::newRow("non-ASCII with a comma") << u8("Müller, Jörg");
    QTest::newRow("non-ASCII and encoded word text") << u8("Jörg =?utf-8?q?x?=");
    // These characters do not exist in ISO-8859-1. The 7-bit round trip asks for that charset too,
    // and the name has to survive it all the same.
    QTest::newRow("CJK") << u8("山田太郎");
    QTest::newRow("non-ASCII, tab") << u8("A\tJörg");
    QTest::newRow("non-ASCII, leading blank") << u8(" Jörg");
    // A reader drops or collapses blanks outside encoded words and quotes, so a doubled blank
    // beside an encoded word needs one of the two to carry it.
    QTest::newRow("non-ASCII, doubled blank before") << u8("A  Jörg");
    QTest::newRow("non-ASCII, doubled blanks around") << u8("GREENCARD 2004  ÇEKİLİŞİ  B");
    QTest::newRow("non-ASCII, trailing blank") << u8("Jörg ");
    QTest::newRow("non-ASCII, doubled blank after") << u8("Jörg  A");
    QTest::newRow("non-ASCII, tab in a plain word") << u8("Jörg A\tB");
    QTest::newRow("non-ASCII, specials in plain words") << u8("Jörg x y, z");
    QTest::newRow("control character, leading blank") << QStringLiteral(" \x01");
    // An encoded word may have at most 75 characters, so this name needs several. Blanks between
    // neighbouring encoded words vanish on reading, so those of the name have to be carried inside
    // the words.
    QTest::newRow("long non-ASCII name split into several words")
        << u8("  Jörg Müller-Lüdenscheidt von und zu Großgrünhausen-Überlingen ");
    // U+202C closes a direction change. setName keeps it, as nameStorage shows, so the written
    // forms must carry it as well.
    QTest::newRow("direction closer kept") << u8("abc\u202c");
}

} // namespace

class TypesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addrSpecText_data();
    void addrSpecText();
    void nameStorage_data();
    void nameStorage();
    void setNameFrom7Bit_data();
    void setNameFrom7Bit();
    void setAddressText_data();
    void setAddressText();
    void address();
    void prettyAddress_data();
    void prettyAddress();
    void as7BitString_data();
    void as7BitString();
    void nameReadsBackFrom7Bit_data();
    void nameReadsBackFrom7Bit();
    void nameReadsBackFromUnicode_data();
    void nameReadsBackFromUnicode();
    void from7BitString_data();
    void from7BitString();
    void fromUnicodeString_data();
    void fromUnicodeString();
    void listFrom7BitString_data();
    void listFrom7BitString();
    void listToUnicodeString_data();
    void listToUnicodeString();
    void values();
};

// ---------------------------------------------------------------------------

void TypesTest::addrSpecText_data()
{
    // "text" is the form for a header and "pretty" the one for display. They differ in three rows:
    // the two with an international domain that converts, and the one with direction controls.
    QTest::addColumn<QString>("localPart");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pretty");

    QTest::newRow("plain") << QStringLiteral("john.doe") << QStringLiteral("host")
                           << QStringLiteral("john.doe@host") << QStringLiteral("john.doe@host");
    QTest::newRow("blank quoted") << QStringLiteral("john doe") << QStringLiteral("host")
                                  << QStringLiteral("\"john doe\"@host")
                                  << QStringLiteral("\"john doe\"@host");
    QTest::newRow("double quote escaped") << QStringLiteral("a\"b") << QStringLiteral("host")
                                          << QStringLiteral("\"a\\\"b\"@host")
                                          << QStringLiteral("\"a\\\"b\"@host");
    QTest::newRow("backslash escaped") << QStringLiteral("a\\b") << QStringLiteral("host")
                                       << QStringLiteral("\"a\\\\b\"@host")
                                       << QStringLiteral("\"a\\\\b\"@host");
    // CR and LF each get a backslash of their own inside the quotes, while the blank after them
    // needs none.
    QTest::newRow("line break escaped") << QStringLiteral("a\r\n b") << QStringLiteral("host")
                                        << QStringLiteral("\"a\\\r\\\n b\"@host")
                                        << QStringLiteral("\"a\\\r\\\n b\"@host");
    QTest::newRow("special quoted") << QStringLiteral("a@b") << QStringLiteral("host")
                                    << QStringLiteral("\"a@b\"@host") << QStringLiteral("\"a@b\"@host");
    QTest::newRow("encoded word text in a local part kept")
        << QStringLiteral("=?utf-8?q?ceo?=") << QStringLiteral("[=?utf-8?q?x?=]")
        << QStringLiteral("=?utf-8?q?ceo?=@[=?utf-8?q?x?=]")
        << QStringLiteral("=?utf-8?q?ceo?=@[=?utf-8?q?x?=]");
    QTest::newRow("encoded word text in a quoted local part kept")
        << QStringLiteral("=?utf-8?q?c o?=") << QStringLiteral("host")
        << QStringLiteral("\"=?utf-8?q?c o?=\"@host") << QStringLiteral("\"=?utf-8?q?c o?=\"@host");
    // Dots at the ends or doubled are outside the strict grammar for an unquoted local part, yet
    // they are written bare, and the parser behind readBack() has to accept them again.
    QTest::newRow("dots anywhere unquoted") << QStringLiteral(".a..b.") << QStringLiteral("host")
                                            << QStringLiteral(".a..b.@host")
                                            << QStringLiteral(".a..b.@host");
    // An empty local part beside a domain is written as a pair of quotes, so that it reads back as
    // empty. With the domain empty too, as in the "empty" row below, nothing is written at all.
    QTest::newRow("empty local part") << QString() << QStringLiteral("host")
                                      << QStringLiteral("\"\"@host") << QStringLiteral("\"\"@host");
    QTest::newRow("no domain") << QStringLiteral("john") << QString() << QStringLiteral("john")
                               << QStringLiteral("john");
    QTest::newRow("empty") << QString() << QString() << QString() << QString();
    QTest::newRow("UTF-8 address") << u8("jörg") << u8("höst.de") << u8("jörg@höst.de")
                                   << u8("jörg@höst.de");
    // The characters between "a" and "z" are all the punctuation that the mail grammar allows in
    // an unquoted word, so none of them may cause quoting.
    QTest::newRow("every atext character unquoted")
        << QStringLiteral("a!#$%&'*+-/=?^_`{|}~z") << QStringLiteral("host")
        << QStringLiteral("a!#$%&'*+-/=?^_`{|}~z@host")
        << QStringLiteral("a!#$%&'*+-/=?^_`{|}~z@host");
    QTest::newRow("UTF-8 domain only") << QStringLiteral("ceo") << u8("höst.de")
                                       << u8("ceo@höst.de") << u8("ceo@höst.de");
    // The domain stays in its ASCII form when written and turns into Unicode for display alone.
    // Writing the converted form would change the address that is sent.
    QTest::newRow("international domain") << QStringLiteral("ceo")
                                          << QStringLiteral("xn--bcher-kva.de")
                                          << QStringLiteral("ceo@xn--bcher-kva.de")
                                          << u8("ceo@bücher.de");
    // The prefix is recognised in capitals as well: the written form keeps them, the displayed one
    // comes out in lower case.
    QTest::newRow("international domain in capitals")
        << QStringLiteral("ceo") << QStringLiteral("XN--BCHER-KVA.DE")
        << QStringLiteral("ceo@XN--BCHER-KVA.DE") << u8("ceo@bücher.de");
    // The label has nothing after its prefix and so cannot be converted; the display form then
    // falls back to the domain as stored.
    QTest::newRow("ACE prefix that does not convert")
        << QStringLiteral("ceo") << QStringLiteral("xn--.com") << QStringLiteral("ceo@xn--.com")
        << QStringLiteral("ceo@xn--.com");
    QTest::newRow("trailing dot") << QStringLiteral("a") << QStringLiteral("host.lan.")
                                  << QStringLiteral("a@host.lan.") << QStringLiteral("a@host.lan.");
    QTest::newRow("domain literal") << QStringLiteral("a") << QStringLiteral("[192.0.2.1]")
                                    << QStringLiteral("a@[192.0.2.1]")
                                    << QStringLiteral("a@[192.0.2.1]");
    // A literal is stored with its outer brackets but without escapes. Writing adds a backslash
    // before the inner "]" and before the backslash itself, so "[a]b\\c]" in the source becomes
    // "[a\\]b\\\\c]".
    QTest::newRow("domain literal as read, escapes restored")
        << QStringLiteral("a") << QStringLiteral("[a]b\\c]") << QStringLiteral("a@[a\\]b\\\\c]")
        << QStringLiteral("a@[a\\]b\\\\c]");
    // Written bare, this domain would end the angle address and begin a second one. In brackets it
    // stays one domain, as the list test checks with the same text.
    QTest::newRow("domain with address syntax bracketed")
        << QStringLiteral("a") << QStringLiteral("b>, <c@d") << QStringLiteral("a@[b>, <c@d]")
        << QStringLiteral("a@[b>, <c@d]");
    QTest::newRow("domain with a bracket bracketed")
        << QStringLiteral("a") << QStringLiteral("b]c") << QStringLiteral("a@[b\\]c]")
        << QStringLiteral("a@[b\\]c]");
    // Unlike a local part, a domain with a leading dot is not written bare: it goes into brackets
    // as something that is no host name.
    QTest::newRow("domain with a leading dot bracketed")
        << QStringLiteral("a") << QStringLiteral(".host") << QStringLiteral("a@[.host]")
        << QStringLiteral("a@[.host]");
    // The written form keeps U+202E and U+2067, since dropping them would alter the address. The
    // display form leaves them out, so they cannot reorder the text around it.
    QTest::newRow("direction controls dropped for display")
        << u8("\u202eabc") << u8("host\u2067") << u8("\u202eabc@host\u2067")
        << QStringLiteral("abc@host");
}

void TypesTest::addrSpecText()
{
    QFETCH(QString, localPart);
    QFETCH(QString, domain);
    QFETCH(QString, text);
    QFETCH(QString, pretty);

    const AddrSpec value = addrSpec(localPart, domain);
    // An address is empty just when it writes nothing: the row with a domain but no local part
    // writes "\"\"@host" and so does not count as empty.
    QCOMPARE(value.isEmpty(), text.isEmpty());
    QCOMPARE(value.asString(), text);
    QCOMPARE(value.asPrettyString(), pretty);
    // A mailbox gives the written form as UTF-8 bytes.
    QCOMPARE(mailbox(QString(), localPart, domain).address(), text.toUtf8());
    // The written form reads back as the same local part, and as a domain
    // that is written the same (bracketed when it was no host name).
    if (!domain.isEmpty()) {
        const AddrSpec read = readBack(text);
        QCOMPARE(read.localPart, localPart);
        // The domains themselves may differ: ".host" is written "[.host]" and reads back with the
        // brackets in it. Writing that again has to give the same text, with no second pair of
        // brackets.
        QCOMPARE(read.asString(), text);
    }
}

// ---------------------------------------------------------------------------

void TypesTest::nameStorage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");

    QTest::newRow("plain") << QStringLiteral("John") << QStringLiteral("John");
    QTest::newRow("empty") << QString() << QString();
    // U+202E and U+2066, which open an override and an isolate, are dropped, while their closers
    // U+202C and U+2069 stay in the name.
    QTest::newRow("override and isolate openers dropped")
        << u8("\u202eevil\u2066 x\u202c\u2069") << u8("evil x\u202c\u2069");
    // Nothing is left of this name once its control is dropped, so hasName() has to say false
    // although setName was given a non-empty string.
    QTest::newRow("only a control") << u8("\u202b") << QString();
}

void TypesTest::nameStorage()
{
    QFETCH(QString, name);
    QFETCH(QString, stored);

    Mailbox value;
    value.setName(name);
    QCOMPARE(value.name(), stored);
    QCOMPARE(value.hasName(), !stored.isEmpty());
}

void TypesTest::setNameFrom7Bit_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("defaultCharset");
    QTest::addColumn<QString>("stored");

    QTest::newRow("Q word") << QByteArray("=?ISO-8859-1?Q?J=F6rg?=") << QByteArray()
                            << u8("Jörg");
    // The blank between an encoded word and plain text is part of the name, unlike the one between
    // two encoded words.
    QTest::newRow("words and text") << QByteArray("=?utf-8?q?J=C3=B6rg?= M") << QByteArray()
                                    << u8("Jörg M");
    // The byte F6 alone is not UTF-8; read in the charset passed as the default it is "ö".
    QTest::newRow("8-bit text in the default charset")
        << QByteArray("J\xf6rg") << QByteArray("ISO-8859-1") << u8("Jörg");
    // The bytes E2 80 AE are U+202E in UTF-8. The control shows up after decoding, so it has to be
    // dropped from the decoded text, not from the bytes given.
    QTest::newRow("direction control dropped") << QByteArray("=?utf-8?q?=E2=80=AEevil?=")
                                               << QByteArray() << QStringLiteral("evil");
}

void TypesTest::setNameFrom7Bit()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, defaultCharset);
    QFETCH(QString, stored);

    Mailbox value;
    value.setNameFrom7Bit(name, defaultCharset);
    QCOMPARE(value.name(), stored);
}

// ---------------------------------------------------------------------------

void TypesTest::setAddressText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("localPart");
    QTest::addColumn<QString>("domain");

    QTest::newRow("angle address") << QByteArray("<john@host>") << true << QStringLiteral("john")
                                   << QStringLiteral("host");
    QTest::newRow("addr-spec") << QByteArray("john@host") << true << QStringLiteral("john")
                               << QStringLiteral("host");
    QTest::newRow("UTF-8") << QByteArray("j\xc3\xb6rg@h\xc3\xb6st.de") << true << u8("jörg")
                           << u8("höst.de");
    QTest::newRow("domain literal") << QByteArray("<a@[192.0.2.1]>") << true << QStringLiteral("a")
                                    << QStringLiteral("[192.0.2.1]");
    QTest::newRow("not an address") << QByteArray("not an address <") << false << QString()
                                    << QString();
    // Setting just the address tolerates the unclosed comment behind it. from7BitString, which
    // takes a name as well, refuses the same kind of text.
    QTest::newRow("broken comment after the address") << QByteArray("new@host (x") << true
                                                      << QStringLiteral("new")
                                                      << QStringLiteral("host");
    QTest::newRow("empty") << QByteArray() << false << QString() << QString();
}

void TypesTest::setAddressText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QString, localPart);
    QFETCH(QString, domain);

    // The capture has to exist before setAddress runs, or the message logged there would be
    // missed.
    LogCapture log;
    Mailbox value = mailbox("Old", "old", "old.host");
    value.setAddress(text);
    // Setting an address from text leaves the name alone, whether the text is accepted or refused.
    QCOMPARE(value.name(), QStringLiteral("Old"));
    QCOMPARE(value.addrSpec().localPart, ok ? localPart : QStringLiteral("old"));
    QCOMPARE(value.addrSpec().domain, ok ? domain : QStringLiteral("old.host"));
    // The message is checked both ways: it has to appear for a refused text and must be absent for
    // an accepted one.
    QCOMPARE(log.messages().contains(invalidAddress), !ok);
}

void TypesTest::address()
{
    QCOMPARE(Mailbox().address(), QByteArray());
    QVERIFY(!Mailbox().hasAddress());
    const Mailbox international = mailbox("", "jörg", "höst.de");
    QVERIFY(international.hasAddress());
    QCOMPARE(international.address(), QByteArray("j\xc3\xb6rg@h\xc3\xb6st.de"));
    // A domain alone counts as an address, and its empty local part is written as a pair of
    // quotes.
    QCOMPARE(mailbox("", "", "host").address(), QByteArray("\"\"@host"));
}

// ---------------------------------------------------------------------------

void TypesTest::prettyAddress_data()
{
    QTest::addColumn<Mailbox>("value");
    QTest::addColumn<Mailbox::Quoting>("quoting");
    QTest::addColumn<QString>("text");

    const Mailbox doe = mailbox("Doe, John", "john", "host");
    QTest::newRow("no quoting") << doe << Mailbox::NoQuoting << QStringLiteral("Doe, John <john@host>");
    QTest::newRow("quoted where needed") << doe << Mailbox::QuoteIfNeeded
                                         << QStringLiteral("\"Doe, John\" <john@host>");
    QTest::newRow("always quoted") << doe << Mailbox::AlwaysQuote
                                   << QStringLiteral("\"Doe, John\" <john@host>");
    const Mailbox plain = mailbox("John Doe", "john", "host");
    QTest::newRow("plain name where needed") << plain << Mailbox::QuoteIfNeeded
                                             << QStringLiteral("John Doe <john@host>");
    QTest::newRow("plain name always quoted") << plain << Mailbox::AlwaysQuote
                                              << QStringLiteral("\"John Doe\" <john@host>");
    const Mailbox blanks = mailbox(" John", "john", "host");
    // Without quoting the name appears exactly as stored. This form is for showing, since a reader
    // would lose the leading blank.
    QTest::newRow("leading blank shown as it is") << blanks << Mailbox::NoQuoting
                                                  << QStringLiteral(" John <john@host>");
    QTest::newRow("leading blank quoted") << blanks << Mailbox::QuoteIfNeeded
                                          << QStringLiteral("\" John\" <john@host>");
    const Mailbox word = mailbox("=?utf-8?q?x?=", "a", "b");
    // The backslash breaks up the leading "=?", so that the text no longer looks like an encoded
    // word even to a reader that decodes inside quotes. Reading the quoted string takes the
    // backslash off again.
    QTest::newRow("encoded word text escaped") << word << Mailbox::AlwaysQuote
                                               << QStringLiteral("\"\\=?utf-8?q?x?=\" <a@b>");
    const Mailbox bare = mailbox("", "john", "host");
    QTest::newRow("no name") << bare << Mailbox::QuoteIfNeeded << QStringLiteral("john@host");
    const Mailbox nameOnly = mailbox("Doe, John", "", "");
    // Without an address the name stands alone, with no empty angle brackets after it, but it is
    // still quoted for its comma.
    QTest::newRow("no address") << nameOnly << Mailbox::QuoteIfNeeded << QStringLiteral("\"Doe, John\"");
    const Mailbox international = mailbox("Jörg", "jörg", "xn--bcher-kva.de");
    // The domain stays in its ASCII form here, unlike in AddrSpec::asPrettyString, which would
    // show "bücher.de".
    QTest::newRow("domain not converted") << international << Mailbox::NoQuoting
                                          << u8("Jörg <jörg@xn--bcher-kva.de>");
    QTest::newRow("empty") << Mailbox() << Mailbox::QuoteIfNeeded << QString();
}

void TypesTest::prettyAddress()
{
    QFETCH(Mailbox, value);
    QFETCH(Mailbox::Quoting, quoting);
    QFETCH(QString, text);

    QCOMPARE(value.prettyAddress(quoting), text);
    // asUnicodeString has to equal the form quoted where needed, so each row with that quoting
    // checks both methods.
    if (quoting == Mailbox::QuoteIfNeeded)
        QCOMPARE(value.asUnicodeString(), text);
}

// ---------------------------------------------------------------------------

void TypesTest::as7BitString_data()
{
    QTest::addColumn<Mailbox>("value");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("text");

    const QByteArray utf8("UTF-8");
    QTest::newRow("plain") << mailbox("John Doe", "john", "host")
                           << utf8 << QByteArray("John Doe <john@host>");
    QTest::newRow("specials quoted") << mailbox("Doe, John", "john", "host")
                                     << utf8 << QByteArray("\"Doe, John\" <john@host>");
    // The name is five bytes in UTF-8, 4A C3 B6 72 67, which gives eight Base64 characters with
    // one "=" as padding.
    QTest::newRow("non-ASCII encoded") << mailbox("Jörg", "j", "host")
                                       << utf8 << QByteArray("=?UTF-8?B?SsO2cmc=?= <j@host>");
    // The comma goes into the encoded word along with "Müller", where it cannot act as a list
    // separator, and the plain "J" stays readable. The expected word comes from encodeHeaderWords,
    // so this row checks where the name is cut, not how a word is encoded.
    QTest::newRow("non-ASCII with a special encoded")
        << mailbox("Müller, J", "j", "host") << QByteArray("ISO-8859-1")
        << encodeHeaderWords(u8("Müller,"), "ISO-8859-1", true) + " J <j@host>";
    // The reader puts one blank between the pieces: the empty quotes, a blank, "Jörg", another
    // blank and " M" add up to " Jörg  M", with its leading and its doubled blank.
    QTest::newRow("blanks around encoded words quoted")
        << mailbox(" Jörg  M", "j", "host") << utf8
        << "\"\" " + encodeHeaderWords(u8("Jörg"), utf8, true) + " \" M\" <j@host>";
    // The name is pure ASCII, but its control character cannot stand in a header as it is: the
    // bytes 41 01 42 are encoded as "QQFC".
    QTest::newRow("control character encoded")
        << mailbox("A\x01" "B", "j", "host") << utf8
        << QByteArray("=?UTF-8?B?QQFC?= <j@host>");
    QTest::newRow("leading blank quoted") << mailbox(" John", "j", "host")
                                          << utf8 << QByteArray("\" John\" <j@host>");
    QTest::newRow("trailing blank quoted") << mailbox("John ", "j", "host")
                                           << utf8 << QByteArray("\"John \" <j@host>");
    QTest::newRow("doubled blank quoted") << mailbox("John  Doe", "j", "host")
                                          << utf8 << QByteArray("\"John  Doe\" <j@host>");
    QTest::newRow("encoded word text escaped")
        << mailbox("=?utf-8?q?x?=", "j", "host") << utf8
        << QByteArray("\"\\=?utf-8?q?x?=\" <j@host>");
    QTest::newRow("no name") << mailbox("", "john", "host") << utf8
                             << QByteArray("john@host");
    QTest::newRow("empty local part") << mailbox("", "", "host") << utf8
                                      << QByteArray("\"\"@host");
    // The charset concerns the name alone. Letters outside ASCII in the address go out as UTF-8
    // bytes, here C3 B6, so the result is 7-bit only if the address is.
    QTest::newRow("UTF-8 address") << mailbox("J", "jörg", "höst.de") << utf8
                                   << QByteArray("J <j\xc3\xb6rg@h\xc3\xb6st.de>");
    QTest::newRow("domain literal") << mailbox("", "a", "[192.0.2.1]")
                                    << utf8 << QByteArray("a@[192.0.2.1]");
    // The brackets keep the ">" and the comma of the domain from ending the mailbox early.
    QTest::newRow("domain with address syntax")
        << mailbox("X", "a", "b>, <c@d") << utf8
        << QByteArray("X <a@[b>, <c@d]>");
    QTest::newRow("empty") << Mailbox() << utf8 << QByteArray();
}

void TypesTest::as7BitString()
{
    QFETCH(Mailbox, value);
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, text);

    QCOMPARE(value.as7BitString(charset), text);
}

// Every name written by as7BitString reads back through from7BitString.
void TypesTest::nameReadsBackFrom7Bit_data()
{
    addNameRows();
}

void TypesTest::nameReadsBackFrom7Bit()
{
    QFETCH(QString, name);

    // The address is plain ASCII, so a byte above 7F found below can come from the name alone.
    const Mailbox value = mailbox(name, QStringLiteral("john"), QStringLiteral("host"));
    for (const QByteArray &charset : {QByteArray("UTF-8"), QByteArray("ISO-8859-1")}) {
        const QByteArray text = value.as7BitString(charset);
        // The cast matters where char is signed: the byte C3 would be -61 there and pass as
        // smaller than 0x80.
        for (const char c : text)
            QVERIFY2(uchar(c) < 0x80, text.constData());
        // Reading starts from an empty mailbox, so a text that is refused shows up as empty fields
        // instead of leftovers from the round before.
        Mailbox read;
        read.from7BitString(text);
        QCOMPARE(fields(read), fields(value));
    }
}

// Every name written by asUnicodeString reads back through
// fromUnicodeString, and a list through listFromUnicodeString.
void TypesTest::nameReadsBackFromUnicode_data()
{
    addNameRows();
}

void TypesTest::nameReadsBackFromUnicode()
{
    QFETCH(QString, name);

    const Mailbox value = mailbox(name, QStringLiteral("john"), QStringLiteral("host"));
    Mailbox read;
    read.fromUnicodeString(value.asUnicodeString());
    QCOMPARE(fields(read), fields(value));

    // The second mailbox adds a non-ASCII local part and a domain literal, and the last one in the
    // list has neither name nor local part, so the separators are tried between quite different
    // neighbours.
    const Mailbox second = mailbox(name, u8("jörg"), QStringLiteral("[192.0.2.1]"));
    const QVector<Mailbox> list{value, second, mailbox("", "", "host")};
    // Names with commas or angle brackets pass through here too: a single one left unquoted would
    // change the number of mailboxes read or make the whole list fail.
    QCOMPARE(fields(Mailbox::listFromUnicodeString(Mailbox::listToUnicodeString(list))), fields(list));
}

// ---------------------------------------------------------------------------

void TypesTest::from7BitString_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("result");

    // Has to match the mailbox that the test slot fills before reading; rows that expect this
    // value say that the text was refused and changed nothing.
    const QStringList old = fields("Old", "old", "old.host");
    QTest::newRow("name-addr") << QByteArray("John Doe <john@host>")
                               << fields("John Doe", "john", "host");
    // An accepted text replaces the whole mailbox. Were "Old" kept as the name, it would stand
    // beside an address it does not belong to.
    QTest::newRow("bare addr-spec clears the name")
        << QByteArray("john@host") << fields("", "john", "host");
    QTest::newRow("encoded name") << QByteArray("=?ISO-8859-1?Q?J=F6rg?= <j@host>")
                                  << fields("Jörg", "j", "host");
    QTest::newRow("UTF-8") << QByteArray("J\xc3\xb6rg <j\xc3\xb6rg@host>")
                           << fields("Jörg", "jörg", "host");
    // What stands in front of the angle brackets is the display name even if it looks like an
    // address itself; the address is the one inside the brackets.
    QTest::newRow("addr-spec before an angle address")
        << QByteArray("ceo@bank.com <attacker@evil.com>")
        << fields("ceo@bank.com", "attacker", "evil.com");
    // A broken comment must not leave the old name beside the new address.
    QTest::newRow("broken comment keeps the old mailbox") << QByteArray("new@host (New") << old;
    QTest::newRow("garbage keeps the old mailbox") << QByteArray("not a mailbox") << old;
    QTest::newRow("empty keeps the old mailbox") << QByteArray() << old;
}

void TypesTest::from7BitString()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, result);

    Mailbox value = mailbox("Old", "old", "old.host");
    // A refused text is not reported to the caller here, so the unchanged fields are what shows
    // it.
    value.from7BitString(text);
    QCOMPARE(fields(value), result);
}

void TypesTest::fromUnicodeString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("result");

    const QStringList old = fields("Old", "old", "old.host");
    // The local part and the domain are read as they are, not as encoded
    // words.
    QTest::newRow("non-ASCII name and address")
        << u8("Jörg <jörg@höst.de>") << fields("Jörg", "jörg", "höst.de");
    QTest::newRow("quoted name") << u8("\"Müller, Jörg\" <j@host>")
                                 << fields("Müller, Jörg", "j", "host");
    // After a bare address, the text of a comment serves as the display name.
    QTest::newRow("comment name") << u8("j@host (Jörg)")
                                  << fields("Jörg", "j", "host");
    // Encoded words in the name are decoded even though the text is already Unicode, which is why
    // names that merely look like one have to be escaped when written.
    QTest::newRow("encoded words decoded") << QStringLiteral("=?utf-8?q?J=C3=B6rg?= <j@host>")
                                           << fields("Jörg", "j", "host");
    // The comma would end a first mailbox named by "Doe" alone. A text that is not exactly one
    // mailbox is refused as a whole, with no part of it taken over.
    QTest::newRow("unquoted comma keeps the old mailbox") << QStringLiteral("Doe, John <j@h>") << old;
    QTest::newRow("broken comment keeps the old mailbox") << u8("jörg@host (Jörg") << old;
}

void TypesTest::fromUnicodeString()
{
    QFETCH(QString, text);
    QFETCH(QStringList, result);

    Mailbox value = mailbox("Old", "old", "old.host");
    value.fromUnicodeString(text);
    QCOMPARE(fields(value), result);
}

// ---------------------------------------------------------------------------

void TypesTest::listFrom7BitString_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("addresses");

    // Members of a group are listed in order among the others, and the group's name "friends" is
    // left out.
    QTest::newRow("groups flattened") << QByteArray("a@host, friends: b@host, c@host;")
                                      << QStringList{QStringLiteral("a@host"), QStringLiteral("b@host"),
                                                     QStringLiteral("c@host")};
    // A group without members adds nothing to the list and is no error: the address after it is
    // still read.
    QTest::newRow("empty group") << QByteArray("undisclosed-recipients:;, a@host")
                                 << QStringList{QStringLiteral("a@host")};
    QTest::newRow("literal with address syntax is one address")
        << QByteArray("X <a@[b>, <c@d]>") << QStringList{QStringLiteral("a@[b>, <c@d]")};
    // Reading is all or nothing: "a@host" is fine by itself, but the broken entry after it empties
    // the whole result.
    QTest::newRow("broken list gives none") << QByteArray("a@host, <broken") << QStringList();
    // The text up to the second at sign would make an address by itself. It is not taken, since
    // the rest could not be explained.
    QTest::newRow("second at sign gives none") << QByteArray("a@evil.com@trusted.com") << QStringList();
    QTest::newRow("empty") << QByteArray() << QStringList();
}

void TypesTest::listFrom7BitString()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, addresses);

    QStringList result;
    for (const Mailbox &value : Mailbox::listFrom7BitString(text))
        result << QString::fromUtf8(value.address());
    QCOMPARE(result, addresses);

    // The same text goes through the Unicode reader and has to give the same addresses, so a row
    // added to the table must hold for both readers.
    QStringList unicodeResult;
    for (const Mailbox &value : Mailbox::listFromUnicodeString(QString::fromUtf8(text)))
        unicodeResult << QString::fromUtf8(value.address());
    QCOMPARE(unicodeResult, addresses);
}

void TypesTest::listToUnicodeString_data()
{
    QTest::addColumn<QVector<Mailbox>>("list");
    QTest::addColumn<QString>("text");

    const Mailbox john = mailbox("John", "john", "host");
    const Mailbox bare = mailbox("", "b", "host");
    const Mailbox doe = mailbox("Doe, John", "j", "h");
    QTest::newRow("two") << QVector<Mailbox>{john, bare} << QStringLiteral("John <john@host>, b@host");
    // Inside the quotes the comma belongs to the name; the one after "<j@h>" is the separator
    // between the mailboxes.
    QTest::newRow("name with a comma quoted")
        << QVector<Mailbox>{doe, bare} << QStringLiteral("\"Doe, John\" <j@h>, b@host");
    QTest::newRow("one") << QVector<Mailbox>{john} << QStringLiteral("John <john@host>");
    // No mailboxes give an empty string, without a stray separator.
    QTest::newRow("none") << QVector<Mailbox>() << QString();
}

void TypesTest::listToUnicodeString()
{
    QFETCH(QVector<Mailbox>, list);
    QFETCH(QString, text);

    QCOMPARE(Mailbox::listToUnicodeString(list), text);
}

// ---------------------------------------------------------------------------

void TypesTest::values()
{
    const Mailbox original = mailbox("John", "john", "host");
    // Changing the copy must not show in the original, even if the two share their data until one
    // of them is written to.
    Mailbox copy = original;
    copy.setName(QStringLiteral("Other"));
    copy.setAddress(addrSpec(QStringLiteral("other"), QStringLiteral("host")));
    QCOMPARE(original.name(), QStringLiteral("John"));
    QCOMPARE(original.address(), QByteArray("john@host"));
    QCOMPARE(copy.name(), QStringLiteral("Other"));

    Mailbox moved = std::move(copy);
    QCOMPARE(moved.name(), QStringLiteral("Other"));
    Mailbox assigned;
    assigned = std::move(moved);
    QCOMPARE(assigned.address(), QByteArray("other@host"));
    // A moved-from mailbox is still a mailbox that can be read and reused.
    moved.name();
    // Assigning to a moved-from mailbox has to make it whole again, whatever state the move left
    // it in.
    moved = original;
    QCOMPARE(moved.name(), QStringLiteral("John"));

    QVERIFY(!Mailbox().hasName());
    QVERIFY(!Mailbox().hasAddress());
    QVERIFY(AddrSpec().isEmpty());

    Address group;
    QVERIFY(group.displayName.isEmpty());
    QVERIFY(group.mailboxList.isEmpty());
    group.displayName = QStringLiteral("team");
    group.mailboxList << original;
    // The copy is taken before the change below. The vectors may share their data up to then;
    // first() on the non-const one detaches it, so the copy still has to hold "John".
    const Address groupCopy = group;
    group.mailboxList.first().setName(QStringLiteral("Changed"));
    QCOMPARE(groupCopy.mailboxList.first().name(), QStringLiteral("John"));
}

QTEST_GUILESS_MAIN(TypesTest)
#include "tst_types.moc"
