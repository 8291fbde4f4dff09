/*
 * Checks how address header fields are read, held, written and logged, from mailbox lists and
 * groups to Mail-Copies-To keywords and the Return-Path. The tests are table driven: a slot ending
 * in _data fills rows, and the slot of the same name runs once per row. Most build a header by
 * field name, feed it bytes or Unicode text and compare the outcome with the row. The helper
 * entries() turns the value of different header classes into plain strings, so one column format
 * serves them all. Where messages are compared, the log capture is created before the calls it
 * watches.
 */
#include "headerblock_p.h"
#include "headers_p.h"
#include "testsupport.h"

#include <Velin/content.h>
#include <Velin/headerfactory.h>
#include <Velin/headers.h>
#include <Velin/util.h>

#include <QtTest>

#include <memory>

using namespace Velin;
using namespace Velin::Headers;
using TestSupport::ExactBytes;
using TestSupport::LogCapture;
using Velin::Types::Mailbox;

namespace {

// A reference to the helper function, which builds the complete log message from the text of a
// diagnostic. Rows compare whole messages, so the text given here has to match the logged text
// character for character.
constexpr auto &warning = TestSupport::tokenizerWarning;

// Decodes explicitly, so that rows with non-ASCII text do not depend on how a narrow literal would
// convert to QString. The parentheses matter at each call: u8 directly before a quote is the C++
// prefix for a UTF-8 literal and would not call this function.
QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// The two messages that carry no name from the input are built once and shared by the rows.
// Messages that quote a group name come from the functions below.
const QString skipped = warning(QStringLiteral("address that does not parse skipped up to the next comma!"));
const QString secondAt = warning(QStringLiteral("address with a second \"@\" skipped!"));

// Expected when the input ends, or an element breaks, before the semicolon of a group. The name is
// the decoded one, without quotes of its own.
QString groupKept(const char *name)
{
    return warning(QStringLiteral("group not closed, its members read so far are kept! Name: \"")
                   + u8(name) + QLatin1Char('"'));
}

// Expected when a header that takes mailboxes alone meets a group. It is logged after groupKept()
// when the same group is also unclosed, as the row "From, group kept as its members" shows.
QString groupInMailboxList(const char *name)
{
    return warning(QStringLiteral("mailbox groups in header disallowing them! Name: \"") + u8(name)
                   + QLatin1Char('"'));
}

// A mailbox's stored fields: "name <local@domain>", or "local@domain".
QString fields(const Mailbox &mailbox)
{
    // Works on the stored parts and not on the printed form, so no quoting is added: "Doe, John"
    // <j@h> comes out as Doe, John <j@h>. A test can therefore tell a wrong stored name from a
    // wrong way of writing it.
    const Types::AddrSpec spec = mailbox.addrSpec();
    const QString address = spec.localPart + QLatin1Char('@') + spec.domain;
    return mailbox.hasName() ? mailbox.name() + QStringLiteral(" <") + address + QLatin1Char('>') : address;
}

// What a header holds, one string per entry: a mailbox as fields() gives
// it, a group as "name: member, member;", the null return path as "<>".
QStringList entries(const Base *header)
{
    // Stays empty for a header of another class and for one without a value. Mail-Copies-To is
    // handled as an address list, so its keywords leave no trace here; tests that care about them
    // have to ask the header itself.
    QStringList result;
    if (const auto *list = dynamic_cast<const Generics::AddressList *>(header)) {
        // The private object is reached through the base class, so the cast down to the list's
        // private class relies on the dynamic_cast above having established the public class. The
        // private entries are needed because mailboxes() no longer shows which group a member came
        // from.
        const auto *d = static_cast<const Generics::AddressListPrivate *>(BasePrivate::get(list));
        for (const Types::Address &entry : d->addressEntries()) {
            QStringList members;
            for (const Mailbox &mailbox : entry.mailboxList)
                members << fields(mailbox);
            // An entry without a display name is a lone mailbox, and its members join the result
            // directly. A named entry becomes one string even when it has no members:
            // undisclosed-recipients:; gives "undisclosed-recipients: ;", with a blank that the
            // written form lacks.
            if (entry.displayName.isEmpty())
                result += members;
            else
                result << entry.displayName + QStringLiteral(": ") + members.join(QStringLiteral(", "))
                        + QLatin1Char(';');
        }
    } else if (const auto *list = dynamic_cast<const Generics::MailboxList *>(header)) {
        for (const Mailbox &mailbox : list->mailboxes())
            result << fields(mailbox);
    } else if (const auto *path = dynamic_cast<const ReturnPath *>(header)) {
        // The null path is asked for first, because it has neither address nor name and would
        // otherwise look like a field that could not be read. The first gives one entry, "<>", the
        // second an empty list.
        const auto *d = static_cast<const ReturnPathPrivate *>(BasePrivate::get(path));
        if (d->isNullPath())
            result << QStringLiteral("<>");
        else if (d->mailbox().hasAddress() || d->mailbox().hasName())
            result << fields(d->mailbox());
    }
    return result;
}

// Takes ownership of the object from the factory. Callers use the result without a null check, so
// rows must name fields for which the factory makes a header.
std::unique_ptr<Base> headerNamed(const QByteArray &name)
{
    return std::unique_ptr<Base>(createHeader(name));
}

// The header read from exact-size bytes, so that a read past the field's
// end is seen.
std::unique_ptr<Base> parsedHeader(const QByteArray &name, const QByteArray &value)
{
    std::unique_ptr<Base> header = headerNamed(name);
    // The buffer ends with this function while the header lives on. What the header is asked later
    // must therefore come from its own data and not from these bytes.
    const ExactBytes bytes(value);
    header->from7BitString(bytes.begin(), bytes.size());
    return header;
}

// Gives count copies of piece in a row, and an empty array for a count of zero or less.
QByteArray repeated(const QByteArray &piece, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += piece;
    return bytes;
}

} // namespace

// Holds the slots in pairs. Qt Test finds them by name at run time and calls the _data slot before
// its partner, so renaming one without the other leaves the test without rows. The class has no
// members, and each row builds its own headers, so rows do not influence each other.
class HeadersAddressesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void readsBack_data();
    void readsBack();
    void fromUnicodeString_data();
    void fromUnicodeString();
    void newTextReplacesTheValue_data();
    void newTextReplacesTheValue();
    void accessors_data();
    void accessors();
    void addAddress_data();
    void addAddress();
    void copiesKeywords_data();
    void copiesKeywords();
    void assembled_data();
    void assembled();
    void types_data();
    void types();
    void readWhenFirstUsed_data();
    void readWhenFirstUsed();
};

// Each field read, what it holds and how it is written back (without the
// field name), with every diagnostic logged on the way.
void HeadersAddressesTest::parse_data()
{
    // Each row must stream its values in the order and with the exact types of these columns, and
    // parse() fetches them by these names. Qt Test checks this at run time, not at compile time,
    // so a changed type has to be changed in both functions.
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QStringList>("messages");

    // Stands for "holds nothing" in the held column and for "logs nothing" in the messages column.
    const QStringList none;
    QTest::newRow("From, two") << QByteArray("From") << QByteArray("a@h, b@h") << QStringList{"a@h", "b@h"}
                               << QByteArray("a@h, b@h") << none;
    QTest::newRow("From, names") << QByteArray("From") << QByteArray("\"Doe, John\" <j@h>, Jane <jane@h>")
                                 << QStringList{"Doe, John <j@h>", "Jane <jane@h>"}
                                 << QByteArray("\"Doe, John\" <j@h>, Jane <jane@h>") << none;
    // A mailbox list has no place for groups, so the members become ordinary mailboxes of the
    // list. The group name survives in the message alone, and the written field has no group
    // syntax.
    QTest::newRow("From, group flattened")
        << QByteArray("From") << QByteArray("team: a@h, b@h;") << QStringList{"a@h", "b@h"}
        << QByteArray("a@h, b@h") << QStringList{groupInMailboxList("team")};
    // Two addresses with just a blank between them are read as two mailboxes without a message.
    // Writing puts the comma in.
    QTest::newRow("From, missing comma") << QByteArray("From") << QByteArray("a@h b@h")
                                         << QStringList{"a@h", "b@h"} << QByteArray("a@h, b@h") << none;
    QTest::newRow("From, empty") << QByteArray("From") << QByteArray("") << none << QByteArray() << none;
    // The surplus mailbox is reported but not dropped, and it is written again. Code that reads a
    // Sender must therefore be ready for more than one mailbox.
    QTest::newRow("Sender, two kept")
        << QByteArray("Sender") << QByteArray("a@h, b@h") << QStringList{"a@h", "b@h"} << QByteArray("a@h, b@h")
        << QStringList{warning(QStringLiteral("multiple mailboxes in header allowing only a single one!"))};

    // Groups are written in group syntax.
    QTest::newRow("To, group then mailbox")
        << QByteArray("To") << QByteArray("team: a@h;, c@h") << QStringList{"team: a@h;", "c@h"}
        << QByteArray("team: a@h;, c@h") << none;
    QTest::newRow("To, group of two") << QByteArray("To") << QByteArray("team:a@h,b@h;")
                                      << QStringList{"team: a@h, b@h;"} << QByteArray("team: a@h, b@h;") << none;
    // A group without members is a value of its own: the header is not empty and writes the group
    // again.
    QTest::newRow("To, empty group") << QByteArray("To") << QByteArray("undisclosed-recipients:;")
                                     << QStringList{"undisclosed-recipients: ;"}
                                     << QByteArray("undisclosed-recipients:;") << none;
    // The comma belongs to the quoted name and must not split the list. Writing has to restore the
    // quotes, or the text would read as an element "Team" followed by a group "Core".
    QTest::newRow("Cc, group name quoted") << QByteArray("Cc") << QByteArray("\"Team, Core\": a@h;")
                                           << QStringList{"Team, Core: a@h;"}
                                           << QByteArray("\"Team, Core\": a@h;") << none;
    // The encoded names decode to one character each, U+2066 and U+202E. Such a name counts as no
    // name: the first group has no members and disappears, while a@h of the second stays as a lone
    // mailbox. Nothing is logged for either.
    QTest::newRow("To, group named by direction controls only")
        << QByteArray("To") << QByteArray("=?utf-8?q?=E2=81=A6?=:;, =?utf-8?q?=E2=80=AE?=: a@h;") << QStringList{"a@h"}
        << QByteArray("a@h") << none;
    // With no name and no member nothing is left, so the header counts as empty and writes
    // nothing.
    QTest::newRow("To, only a group named by direction controls")
        << QByteArray("To") << QByteArray("=?utf-8?q?=E2=81=A6?=:;") << none << QByteArray() << none;
    // The name arrives in UTF-8 and Base64 but leaves in ISO-8859-1 and Q encoding, where ö is the
    // single byte F6. The charset of an encoded word that was read does not carry over to the
    // written field.
    QTest::newRow("Bcc, group name encoded")
        << QByteArray("Bcc") << QByteArray("=?UTF-8?B?SsO2cmc=?=: a@h;") << QStringList{u8("Jörg: a@h;")}
        << QByteArray("=?ISO-8859-1?Q?J=F6rg?=: a@h;") << none;

    // One bad element does not lose the field.
    QTest::newRow("To, empty angle address skipped")
        << QByteArray("To") << QByteArray("a@b, \"\" <>") << QStringList{"a@b"} << QByteArray("a@b")
        << QStringList{skipped};
    // The angle address never closes. Reading gives up on that element, goes on to the comma after
    // it and picks up c@h as usual.
    QTest::newRow("To, broken element between two")
        << QByteArray("To") << QByteArray("a@h, <broken, c@h") << QStringList{"a@h", "c@h"}
        << QByteArray("a@h, c@h") << QStringList{skipped};
    QTest::newRow("To, broken first") << QByteArray("Reply-To") << QByteArray("<<, a@h")
                                      << QStringList{"a@h"} << QByteArray("a@h") << QStringList{skipped};
    // The comma between x and y lies inside quotes and does not end the skipped element. The next
    // comma that counts is the one before d@h; stopping earlier would take the rest of the quoted
    // string for an element.
    QTest::newRow("To, comma in a quoted string skipped over")
        << QByteArray("To") << QByteArray("a@h, b@ \"x, y\" c, d@h") << QStringList{"a@h", "d@h"}
        << QByteArray("a@h, d@h") << QStringList{skipped};
    // The field holds x\", y between the quotes. The backslash takes away the closing role of the
    // quote after it, so the string ends after y and the comma inside is still passed over.
    QTest::newRow("To, escaped quote in a skipped quoted string")
        << QByteArray("To") << QByteArray("a@h, b@ \"x\\\", y\" c, d@h") << QStringList{"a@h", "d@h"}
        << QByteArray("a@h, d@h") << QStringList{skipped};
    // The skip has to count the depth of comments: the first parenthesis opens level one, the
    // second level two, and the one after y, returns to level one. The escaped one changes
    // nothing, so the last closes the comment and the comma after c ends the element.
    QTest::newRow("To, comma in nested comments skipped over")
        << QByteArray("To") << QByteArray("a@h, b@@ (x, (y,) \\) ,) c, d@h") << QStringList{"a@h", "d@h"}
        << QByteArray("a@h, d@h") << QStringList{skipped};
    // Without a closing quote the string reaches to the end of the field and takes the comma and
    // d@h with it. There is one message for the whole rest.
    QTest::newRow("To, unclosed quote ends the field")
        << QByteArray("To") << QByteArray("a@h, b@ \"x, d@h") << QStringList{"a@h"} << QByteArray("a@h")
        << QStringList{skipped};
    // Neither half of such an address is kept, since there is no telling which domain is meant.
    // This case has its own message in place of the general one for skipped elements.
    QTest::newRow("To, second at sign") << QByteArray("To") << QByteArray("a@evil.com@trusted.com, b@h")
                                        << QStringList{"b@h"} << QByteArray("b@h") << QStringList{secondAt};
    // The at sign comes after a closed group. The group stays as read, the stray @x is dropped up
    // to the comma, and c@h follows normally.
    QTest::newRow("To, second at sign after a group")
        << QByteArray("To") << QByteArray("a@h, team: b@h;@x, c@h") << QStringList{"a@h", "team: b@h;", "c@h"}
        << QByteArray("a@h, team: b@h;, c@h") << QStringList{secondAt};
    // The group has an empty name and no members and so leaves no entry. The last entry is then
    // a@h, which must not be thrown away on account of an at sign that did not follow it.
    QTest::newRow("To, second at sign after an empty group")
        << QByteArray("To") << QByteArray("a@h =?utf-8?q?=E2=81=A6?=:;@x") << QStringList{"a@h"}
        << QByteArray("a@h") << QStringList{secondAt};
    // Nothing marks where the group was meant to stop, so c@h counts as a member too. The written
    // form closes the group with a semicolon.
    QTest::newRow("To, unclosed group at the end")
        << QByteArray("To") << QByteArray("a@h, team: b@h, c@h") << QStringList{"a@h", "team: b@h, c@h;"}
        << QByteArray("a@h, team: b@h, c@h;") << QStringList{groupKept("team")};
    QTest::newRow("To, group without members or semicolon")
        << QByteArray("To") << QByteArray("undisclosed-recipients:")
        << QStringList{"undisclosed-recipients: ;"} << QByteArray("undisclosed-recipients:;")
        << QStringList{groupKept("undisclosed-recipients")};
    // The broken member ends the group with a@h as its single member. After the next comma reading
    // resumes outside the group, which is why b@h and c@h become lone mailboxes. The semicolon
    // left over after b@h causes no message, and the skip itself is not reported separately.
    QTest::newRow("To, group with a broken member")
        << QByteArray("To") << QByteArray("team: a@h, <broken, b@h;, c@h")
        << QStringList{"team: a@h;", "b@h", "c@h"} << QByteArray("team: a@h;, b@h, c@h")
        << QStringList{groupKept("team")};
    // Two messages in a fixed order: first the missing semicolon, found while the group is read,
    // then the group in a header that does not allow one.
    QTest::newRow("From, group kept as its members")
        << QByteArray("From") << QByteArray("team: a@h") << QStringList{"a@h"} << QByteArray("a@h")
        << QStringList{groupKept("team"), groupInMailboxList("team")};
    // There is no comma to resume at, so the whole field is one skipped element with one message,
    // not one for each bracket.
    QTest::newRow("To, nothing readable") << QByteArray("To") << QByteArray("<<<") << none << QByteArray()
                                          << QStringList{skipped};

    QTest::newRow("Mail-Copies-To, list") << QByteArray("Mail-Copies-To") << QByteArray("a@h, team: b@h;")
                                          << QStringList{"a@h", "team: b@h;"} << QByteArray("a@h, team: b@h;")
                                          << none;
    // Keywords are recognized in any case and written in one fixed spelling: "Never" becomes
    // "nobody". The held list is empty although the header is not, because entries() does not see
    // keywords.
    QTest::newRow("Mail-Copies-To, never") << QByteArray("Mail-Copies-To") << QByteArray("Never") << none
                                           << QByteArray("nobody") << none;
    QTest::newRow("Mail-Copies-To, POSTER") << QByteArray("Mail-Copies-To") << QByteArray("POSTER") << none
                                            << QByteArray("poster") << none;
    // A keyword counts only at the very start of the text. With a blank before it the text is read
    // as an address list, where the bare word is no address and is skipped, leaving the header
    // empty.
    QTest::newRow("Mail-Copies-To, blank before a keyword")
        << QByteArray("Mail-Copies-To") << QByteArray(" nobody") << none << QByteArray() << QStringList{skipped};

    QTest::newRow("Return-Path, angle address") << QByteArray("Return-Path") << QByteArray("<a@h>")
                                                << QStringList{"a@h"} << QByteArray("<a@h>") << none;
    // An address without angle brackets is accepted, and writing adds the brackets.
    QTest::newRow("Return-Path, bare addr-spec") << QByteArray("Return-Path") << QByteArray(" a@h ")
                                                 << QStringList{"a@h"} << QByteArray("<a@h>") << none;
    QTest::newRow("Return-Path, null path") << QByteArray("Return-Path") << QByteArray("<>")
                                            << QStringList{"<>"} << QByteArray("<>") << none;
    // Blanks and comments between the brackets do not make the path less null, and they are not
    // written back.
    QTest::newRow("Return-Path, null path with blanks and a comment")
        << QByteArray("Return-Path") << QByteArray(" < (none) > ") << QStringList{"<>"} << QByteArray("<>") << none;
    // The name is kept in the value, so entries() shows it, but the written path has the address
    // alone. Writing and reading this field again therefore loses the name.
    QTest::newRow("Return-Path, display name not written")
        << QByteArray("Return-Path") << QByteArray("Name <a@h>") << QStringList{"Name <a@h>"}
        << QByteArray("<a@h>") << QStringList{warning(QStringLiteral("display-name \"Name\" in Return-Path!"))};
    QTest::newRow("Return-Path, trailing garbage")
        << QByteArray("Return-Path") << QByteArray("<a@h> x y") << QStringList{"a@h"} << QByteArray("<a@h>")
        << QStringList{warning(QStringLiteral("trailing garbage after angle-addr in Return-Path!"))};
    QTest::newRow("Return-Path, unreadable") << QByteArray("Return-Path") << QByteArray("<a@h") << none
                                             << QByteArray() << QStringList{warning(QStringLiteral("Return-Path does not parse!"))};
    // An opening bracket alone must not pass for the null path, which is a valid value with a
    // meaning of its own. The held list is empty here, not "<>".
    QTest::newRow("Return-Path, unclosed null path") << QByteArray("Return-Path") << QByteArray("< ") << none
                                                     << QByteArray() << QStringList{warning(QStringLiteral("Return-Path does not parse!"))};
}

void HeadersAddressesTest::parse()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, value);
    QFETCH(QStringList, held);
    QFETCH(QByteArray, written);
    QFETCH(QStringList, messages);

    // Has to exist before the header is read, or the diagnostics of the reading would be missed.
    // The messages are compared before any other call on the header, so they can be put down to
    // the reading.
    LogCapture log;
    const std::unique_ptr<Base> header = parsedHeader(field, value);
    QCOMPARE(log.messages(), messages);
    QCOMPARE(entries(header.get()), held);
    QCOMPARE(header->as7BitString(false), written);
    // An empty written column thus stands for an empty header. Rows with a keyword or a null path
    // have text in that column and so also check that these do not count as empty.
    QCOMPARE(header->isEmpty(), written.isEmpty());
    // Compares the prefix with the field name of the row, so the rows have to spell the name as
    // the class writes it. Other spellings are covered by types().
    if (!written.isEmpty())
        QCOMPARE(header->as7BitString(true), field + ": " + written);
}

// What a header writes reads back as the same value, through a fresh object
// of its class: the 7-bit form through from7BitString, the Unicode form
// through fromUnicodeString, which also gives the same text again.
void HeadersAddressesTest::readsBack_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("unicode");

    QTest::newRow("quoted name") << QByteArray("From") << QByteArray("\"Doe, John\" <j@h>")
                                 << QStringLiteral("\"Doe, John\" <j@h>");
    QTest::newRow("plain name") << QByteArray("To") << QByteArray("John Doe <j@h>, x@y")
                                << QStringLiteral("John Doe <j@h>, x@y");
    QTest::newRow("decoded name with address syntax")
        << QByteArray("From") << QByteArray("=?utf-8?q?ceo=40bank.com=2C?= <x@evil.com>")
        << QStringLiteral("\"ceo@bank.com,\" <x@evil.com>");
    // The comment after the address supplies the name. From then on it is written in front as a
    // quoted string, with the quotes inside it escaped.
    QTest::newRow("name from a comment") << QByteArray("Sender") << QByteArray("j@h (John \"Jo\" Doe)")
                                         << QStringLiteral("\"John \\\"Jo\\\" Doe\" <j@h>");
    QTest::newRow("non-ASCII name") << QByteArray("Cc") << QByteArray("=?ISO-8859-1?Q?J=F6rg?= <j@h>")
                                    << u8("Jörg <j@h>");
    // The backslash before the equals sign keeps the text from being taken for an encoded word.
    // Were it lost in writing, the next reading could decode the name to "x".
    QTest::newRow("text that looks like an encoded word")
        << QByteArray("Reply-To") << QByteArray("\"\\=?utf-8?q?x?=\" <j@h>") << QStringLiteral("\"\\=?utf-8?q?x?=\" <j@h>");
    // The address keeps its raw UTF-8 bytes in the 7-bit form. A hex escape in a literal takes in
    // each hex digit after it; here r and s end the escapes, but a letter from a to f in their
    // place would become part of the number.
    QTest::newRow("UTF-8 address") << QByteArray("To") << QByteArray("J <j\xc3\xb6rg@h\xc3\xb6st.de>")
                                   << u8("J <jörg@höst.de>");
    QTest::newRow("quoted local part and domain literal")
        << QByteArray("To") << QByteArray("\"a b\"@[192.0.2.1]") << QStringLiteral("\"a b\"@[192.0.2.1]");
    // A group with two members, a lone mailbox and an empty group in one field: reading it back
    // must restore the borders between them, not just the addresses.
    QTest::newRow("groups") << QByteArray("To") << QByteArray("\"Doe, J\": j@h, k@h;, x@y, empty:;")
                            << QStringLiteral("\"Doe, J\": j@h, k@h;, x@y, empty:;");
    QTest::newRow("group with a non-ASCII name") << QByteArray("Bcc") << QByteArray("=?UTF-8?Q?J=C3=B6rg?=:;")
                                                 << u8("Jörg:;");
    QTest::newRow("Mail-Copies-To list") << QByteArray("Mail-Copies-To") << QByteArray("Doe <j@h>")
                                         << QStringLiteral("Doe <j@h>");
    QTest::newRow("Mail-Copies-To keyword") << QByteArray("Mail-Copies-To") << QByteArray("never")
                                            << QStringLiteral("nobody");
    QTest::newRow("Return-Path") << QByteArray("Return-Path") << QByteArray("<j\xc3\xb6rg@h>")
                                 << u8("<jörg@h>");
    QTest::newRow("Return-Path, null") << QByteArray("Return-Path") << QByteArray("<>") << QStringLiteral("<>");
    // The bracket inside the quoted local part must not end the path, and the quotes have to be
    // written again to keep it that way.
    QTest::newRow("Return-Path, quoted local part")
        << QByteArray("Return-Path") << QByteArray("<\"a>b\"@h>") << QStringLiteral("<\"a>b\"@h>");
}

void HeadersAddressesTest::readsBack()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, value);
    QFETCH(QString, unicode);

    const std::unique_ptr<Base> header = parsedHeader(field, value);
    QCOMPARE(header->asUnicodeString(), unicode);

    // The held entries and the written text are both compared. For a keyword the entries are empty
    // on both sides, so there the text is what shows a difference.
    const std::unique_ptr<Base> from7Bit = parsedHeader(field, header->as7BitString(false));
    QCOMPARE(entries(from7Bit.get()), entries(header.get()));
    QCOMPARE(from7Bit->as7BitString(false), header->as7BitString(false));

    // Starts from a fresh object, so that nothing left from the first reading can hide a part that
    // the Unicode form fails to carry.
    const std::unique_ptr<Base> fromUnicode = headerNamed(field);
    fromUnicode->fromUnicodeString(unicode, "utf-8");
    QCOMPARE(entries(fromUnicode.get()), entries(header.get()));
    QCOMPARE(fromUnicode->asUnicodeString(), unicode);
}

void HeadersAddressesTest::fromUnicodeString_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("non-ASCII name, UTF-8") << QByteArray("From") << u8("Jörg <j@h>") << QByteArray("utf-8")
                                           << QStringList{u8("Jörg <j@h>")}
                                           << QByteArray("=?UTF-8?B?SsO2cmc=?= <j@h>");
    // The charset passed in decides how the name is encoded: the same Jörg is Base64 in UTF-8 in
    // the row above and J=F6rg here. The plain address beside it is not touched.
    QTest::newRow("non-ASCII name, Latin-1")
        << QByteArray("To") << u8("Jörg <j@h>, x@y") << QByteArray("iso-8859-1")
        << QStringList{u8("Jörg <j@h>"), "x@y"} << QByteArray("=?ISO-8859-1?Q?J=F6rg?= <j@h>, x@y");
    QTest::newRow("group with a non-ASCII name")
        << QByteArray("To") << u8("Grüße: j@h;") << QByteArray("utf-8") << QStringList{u8("Grüße: j@h;")}
        << QByteArray("=?UTF-8?B?R3LDvMOfZQ==?=: j@h;");
    // Encoded words are not allowed inside an address, so the local part stays as UTF-8 bytes
    // whatever the charset.
    QTest::newRow("Return-Path with a UTF-8 address")
        << QByteArray("Return-Path") << u8("<jörg@h>") << QByteArray("utf-8") << QStringList{u8("jörg@h")}
        << QByteArray("<j\xc3\xb6rg@h>");
}

void HeadersAddressesTest::fromUnicodeString()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, text);
    QFETCH(QByteArray, charset);
    QFETCH(QStringList, held);
    QFETCH(QByteArray, written);

    const std::unique_ptr<Base> header = headerNamed(field);
    header->fromUnicodeString(text, charset);
    QCOMPARE(entries(header.get()), held);
    QCOMPARE(header->as7BitString(false), written);
    // The header reports the charset in upper case, whichever way it was passed. This holds for
    // the Return-Path row too, where no text is encoded.
    QCOMPARE(header->rfc2047Charset(), charset.toUpper());
}

// Reading new text, from 7-bit or Unicode, leaves nothing of the old value,
// also when the new text does not read.
void HeadersAddressesTest::newTextReplacesTheValue_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("held");

    const QStringList none;
    // Each field gets the same three rows: text that does not read, no text, and one new address.
    // The new address has no name on purpose: a name left over from the old value would show as
    // "Old <new@h>".
    for (const char *field : {"From", "Sender", "To", "Mail-Copies-To", "Return-Path"}) {
        QTest::newRow(QByteArray(field).append(", unreadable").constData())
            << QByteArray(field) << QByteArray("<broken") << none;
        QTest::newRow(QByteArray(field).append(", empty").constData()) << QByteArray(field) << QByteArray() << none;
        QTest::newRow(QByteArray(field).append(", another").constData())
            << QByteArray(field) << QByteArray("<new@h>") << QStringList{"new@h"};
    }
    // The header holds the "poster" keyword when this text arrives. The held list is empty either
    // way, so newTextReplacesTheValue() checks the switch through alwaysCopy() and isEmpty().
    QTest::newRow("Mail-Copies-To, keyword after keyword")
        << QByteArray("Mail-Copies-To") << QByteArray("nobody") << none;
    QTest::newRow("Return-Path, null path after an address")
        << QByteArray("Return-Path") << QByteArray("<>") << QStringList{"<>"};
}

void HeadersAddressesTest::newTextReplacesTheValue()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, held);

    // Both ways in are tried with a new header each time, since they must clear the old value
    // alike.
    for (const bool unicode : {false, true}) {
        const std::unique_ptr<Base> header = parsedHeader(field, "Old <old@h>");
        // Puts Mail-Copies-To into its keyword state, so that the new text has to replace a
        // keyword and not just a list of addresses.
        if (auto *copies = dynamic_cast<MailCopiesTo *>(header.get()))
            copies->setAlwaysCopy();
        // Makes sure there is an old value to lose; with an empty header the checks below would
        // prove nothing.
        QVERIFY(!header->isEmpty());
        if (unicode)
            header->fromUnicodeString(QString::fromUtf8(text), "utf-8");
        else
            header->from7BitString(text);
        QCOMPARE(entries(header.get()), held);
        const MailCopiesTo *copies = dynamic_cast<MailCopiesTo *>(header.get());
        // A list of addresses also counts as "always copy", so the flag may be set when new
        // addresses are held. When nothing is held it could only be left over from
        // setAlwaysCopy().
        QVERIFY(!copies || !copies->alwaysCopy() || !held.isEmpty());
        // A header without entries is empty, with one exception: "nobody" holds no address and is
        // still a value.
        QCOMPARE(header->isEmpty(), held.isEmpty() && !(copies && copies->neverCopy()));
    }
}

// The lists as callers read them: addresses, names for display and the
// mailboxes, with the members of groups as mailboxes of the list.
void HeadersAddressesTest::accessors_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArrayList>("addresses");
    QTest::addColumn<QStringList>("displayNames");
    QTest::addColumn<QString>("displayString");

    QTest::newRow("From, one with a name") << QByteArray("From") << QByteArray("\"Doe, John\" <j@h>")
                                           << QByteArrayList{"j@h"} << QStringList{"Doe, John"}
                                           << QStringLiteral("Doe, John");
    // Without a name the address takes its place in displayNames() and displayString(), so a list
    // for display has no blank entries.
    QTest::newRow("From, one without a name") << QByteArray("From") << QByteArray("j@h")
                                              << QByteArrayList{"j@h"} << QStringList{"j@h"} << QStringLiteral("j@h");
    QTest::newRow("From, two") << QByteArray("From") << QByteArray("a@h, B <b@h>")
                               << QByteArrayList{"a@h", "b@h"} << QStringList{"a@h", "B"} << QStringLiteral("a@h, B");
    QTest::newRow("From, UTF-8 address shown as UTF-8")
        << QByteArray("From") << QByteArray("j\xc3\xb6rg@h") << QByteArrayList{"j\xc3\xb6rg@h"}
        << QStringList{u8("jörg@h")} << u8("jörg@h");
    QTest::newRow("From, none") << QByteArray("From") << QByteArray() << QByteArrayList{} << QStringList{}
                                << QString();
    // Two members of team and the lone c@h make three results. Neither the name team nor the empty
    // group shows up, so these accessors cannot be used to rebuild the field.
    QTest::newRow("To, group members listed, group names not")
        << QByteArray("To") << QByteArray("team: a@h, B <b@h>;, c@h, empty:;")
        << QByteArrayList{"a@h", "b@h", "c@h"} << QStringList{"a@h", "B", "c@h"} << QStringLiteral("a@h, B, c@h");
    QTest::newRow("To, one with a name") << QByteArray("To") << QByteArray("B <b@h>")
                                         << QByteArrayList{"b@h"} << QStringList{"B"} << QStringLiteral("B");
    QTest::newRow("To, UTF-8 address shown as UTF-8")
        << QByteArray("To") << QByteArray("j\xc3\xb6rg@h") << QByteArrayList{"j\xc3\xb6rg@h"}
        << QStringList{u8("jörg@h")} << u8("jörg@h");
}

void HeadersAddressesTest::accessors()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, value);
    QFETCH(QByteArrayList, addresses);
    QFETCH(QStringList, displayNames);
    QFETCH(QString, displayString);

    const std::unique_ptr<Base> header = parsedHeader(field, value);
    QStringList held;
    // The two list classes are tested in separate branches with the same calls, because the header
    // is known here as a Base, which has to be cast to one or the other.
    if (const auto *list = dynamic_cast<const Generics::MailboxList *>(header.get())) {
        QCOMPARE(QByteArrayList(list->addresses().toList()), addresses);
        QCOMPARE(list->displayNames(), displayNames);
        QCOMPARE(list->displayString(), displayString);
        for (const Mailbox &mailbox : list->mailboxes())
            held << fields(mailbox);
    } else {
        const auto *addressList = dynamic_cast<const Generics::AddressList *>(header.get());
        // Ends the test here if the field is of neither class, before the pointer is used.
        QVERIFY(addressList);
        QCOMPARE(QByteArrayList(addressList->addresses().toList()), addresses);
        QCOMPARE(addressList->displayNames(), displayNames);
        QCOMPARE(addressList->displayString(), displayString);
        for (const Mailbox &mailbox : addressList->mailboxes())
            held << fields(mailbox);
    }
    // Just the number of mailboxes is compared: one for each address, with group members counted
    // one by one.
    QCOMPARE(held.size(), addresses.size());
}

void HeadersAddressesTest::addAddress_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QString>("name");
    // What the header holds after a@h and then this address were added.
    QTest::addColumn<QStringList>("held");

    // The two fields stand for the two list classes: From is a mailbox list, To an address list
    // that can hold groups. Both must treat the same input alike.
    for (const char *field : {"From", "To"}) {
        const QByteArray name(field);
        // The brackets are taken off and the name is stored as given. It needs no quotes in spite
        // of its comma, since it is passed as a value and not as text to parse.
        QTest::newRow((name + ", angle address").constData())
            << name << QByteArray("<j@h>") << QStringLiteral("Doe, John") << QStringList{"a@h", "Doe, John <j@h>"};
        QTest::newRow((name + ", addr-spec").constData())
            << name << QByteArray("j@h") << QString() << QStringList{"a@h", "j@h"};
        // An address that does not read adds nothing, and its name is dropped with it. The a@h
        // added before must stay.
        QTest::newRow((name + ", neither").constData())
            << name << QByteArray("not an address <") << QStringLiteral("X") << QStringList{"a@h"};
        QTest::newRow((name + ", empty").constData()) << name << QByteArray() << QString() << QStringList{"a@h"};
    }
}

void HeadersAddressesTest::addAddress()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, address);
    QFETCH(QString, name);
    QFETCH(QStringList, held);

    const std::unique_ptr<Base> header = headerNamed(field);
    Mailbox first;
    first.setAddress(QByteArray("a@h"));
    // Created after the first mailbox is set up and before either address is added, so the
    // expected log covers just the two addAddress() calls.
    LogCapture log;
    auto *list = dynamic_cast<Generics::MailboxList *>(header.get());
    if (list) {
        list->addAddress(first);
        list->addAddress(address, name);
    } else {
        auto *addressList = dynamic_cast<Generics::AddressList *>(header.get());
        addressList->addAddress(first);
        addressList->addAddress(address, name);
    }
    QCOMPARE(entries(header.get()), held);
    // The expected log follows from the held column: two entries mean that both were added in
    // silence, one entry means that the second was refused with a single message. An empty address
    // is refused in the same way.
    const QStringList expectedLog =
        held.size() == 2 ? QStringList() : QStringList{QStringLiteral("stringToMailbox: Invalid address")};
    QCOMPARE(log.messages(), expectedLog);
}

void HeadersAddressesTest::copiesKeywords_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("action");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("always");
    QTest::addColumn<bool>("never");
    QTest::addColumn<bool>("empty");

    // Actions: 0 none, 1 setAlwaysCopy, 2 setNeverCopy, 3 clear.
    QTest::newRow("nobody") << QByteArray("nobody") << 0 << QByteArray("nobody") << false << true << false;
    // "always" is a second spelling of "poster", and writing does not keep the spelling that was
    // read.
    QTest::newRow("always") << QByteArray("always") << 0 << QByteArray("poster") << true << false << false;
    // A list of addresses also answers alwaysCopy() with true: copies are wanted, just at these
    // addresses.
    QTest::newRow("list") << QByteArray("a@h") << 0 << QByteArray("a@h") << true << false << false;
    // The keyword replaces the list: a@h must not be written beside or instead of "nobody".
    QTest::newRow("list, then never") << QByteArray("a@h") << 2 << QByteArray("nobody") << false << true << false;
    QTest::newRow("never, then always") << QByteArray("never") << 1 << QByteArray("poster") << true << false << false;
    // Clearing returns to the state of a header that has read nothing, where both flags are false.
    // It is not the same as "nobody".
    QTest::newRow("poster, then clear") << QByteArray("poster") << 3 << QByteArray() << false << false << true;
    QTest::newRow("empty") << QByteArray() << 0 << QByteArray() << false << false << true;
}

void HeadersAddressesTest::copiesKeywords()
{
    QFETCH(QByteArray, value);
    QFETCH(int, action);
    QFETCH(QByteArray, written);
    QFETCH(bool, always);
    QFETCH(bool, never);
    QFETCH(bool, empty);

    MailCopiesTo header;
    header.from7BitString(value);
    // Action 0 matches no case, so the header is checked just as it was read.
    switch (action) {
    case 1:
        header.setAlwaysCopy();
        break;
    case 2:
        header.setNeverCopy();
        break;
    case 3:
        header.clear();
        break;
    }
    QCOMPARE(header.as7BitString(false), written);
    // This holds for the rows without a value as well: the field name, colon and blank are written
    // even when nothing follows.
    QCOMPARE(header.as7BitString(true), "Mail-Copies-To: " + written);
    QCOMPARE(header.asUnicodeString(), QString::fromLatin1(written));
    QCOMPARE(header.alwaysCopy(), always);
    QCOMPARE(header.neverCopy(), never);
    QCOMPARE(header.isEmpty(), empty);
}

// Address fields in a message: written back as read while unchanged, and
// from their values once changed, always as fields that read again.
void HeadersAddressesTest::assembled_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("change");
    QTest::addColumn<QByteArray>("written");
    // What the field holds when read again.
    QTest::addColumn<QStringList>("held");

    // The two blanks after the colon and the one between the brackets come back as they were,
    // which shows that an unchanged field is not rebuilt from its value.
    QTest::newRow("null return path, unchanged") << QByteArray("Return-Path:  < >") << false
                                                 << QByteArray("Return-Path:  < >") << QStringList{"<>"};
    QTest::newRow("null return path, changed") << QByteArray("Return-Path:  < >") << true
                                               << QByteArray("Return-Path: <>") << QStringList{"<>"};
    // The name is lost when the field is rebuilt, so the field read again holds the address alone.
    QTest::newRow("return path with a name, changed") << QByteArray("Return-Path: Name <a@h>") << true
                                                      << QByteArray("Return-Path: <a@h>") << QStringList{"a@h"};
    QTest::newRow("empty group, changed") << QByteArray("To: undisclosed-recipients: ;") << true
                                          << QByteArray("To: undisclosed-recipients:;")
                                          << QStringList{"undisclosed-recipients: ;"};
    // Rebuilding changes more than the value needs: "cc" becomes "Cc" and a blank appears after
    // each comma.
    QTest::newRow("group, changed") << QByteArray("cc: team: a@h,b@h;,c@h") << true
                                    << QByteArray("Cc: team: a@h, b@h;, c@h")
                                    << QStringList{"team: a@h, b@h;", "c@h"};
    QTest::newRow("broken element, unchanged") << QByteArray("To: a@h, <<, b@h") << false
                                               << QByteArray("To: a@h, <<, b@h") << QStringList{"a@h", "b@h"};
    // What could not be read is not part of the value, so the broken element is gone after a
    // change, while the unchanged field above still has it.
    QTest::newRow("broken element, changed") << QByteArray("To: a@h, <<, b@h") << true
                                             << QByteArray("To: a@h, b@h") << QStringList{"a@h", "b@h"};
    // Each of the nine pieces is 41 characters long, which makes 369, and x@y brings the list to
    // 372. That is far too long for one header line, so the field has to be folded.
    const QByteArray list = repeated("Someone Else <someone.else@example.com>, ", 9) + "x@y";
    QStringList held;
    for (int i = 0; i < 9; ++i)
        held << QStringLiteral("Someone Else <someone.else@example.com>");
    held << QStringLiteral("x@y");
    // The written column is left empty because the places of the folds are not fixed here.
    // assembled() then skips the comparison of the text and relies on reading the result again.
    QTest::newRow("long list folded") << "From: " + list << true << QByteArray() << held;
}

void HeadersAddressesTest::assembled()
{
    QFETCH(QByteArray, field);
    QFETCH(bool, change);
    QFETCH(QByteArray, written);
    QFETCH(QStringList, held);

    Content message;
    // The field goes first in the head, because the code below finds it as the first header of
    // each message.
    message.setContent(field + "\nSubject: s\n\nbody\n");
    message.parse();
    Base *const header = message.headers().first();
    // Taken before any change, to be compared with the header read again at the end. Writing the
    // value this way does not mark the header as changed, as the rows with unchanged fields
    // require.
    const QByteArray before = header->as7BitString(false);
    // Setting a charset marks the header as changed without touching its addresses. assemble()
    // then writes it from its value and no longer from the text it was read from.
    if (change)
        header->setRFC2047Charset("utf-8");
    message.assemble();
    const QByteArray head = message.head();
    if (!written.isEmpty())
        QCOMPARE(head, written + "\nSubject: s\n");

    // Reads the finished message in a second object, so that the result depends on the written
    // bytes alone. The first message has to stay alive until the end, since header points into it.
    Content again;
    again.setContent(message.encodedContent(false));
    again.parse();
    Base *const reread = again.headers().first();
    QCOMPARE(QByteArray(reread->type()), QByteArray(header->type()));
    QCOMPARE(entries(reread), held);
    // The stored parts may differ from the input, as with a dropped name, but the written form has
    // to be the same before and after.
    QCOMPARE(reread->as7BitString(false), before);
}

void HeadersAddressesTest::types_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("type");

    // The names come in odd case on purpose: the factory has to find the class in any case, and
    // the class then reports its own spelling.
    QTest::newRow("return-path") << QByteArray("return-path") << QByteArray("Return-Path");
    QTest::newRow("FROM") << QByteArray("FROM") << QByteArray("From");
    QTest::newRow("sender") << QByteArray("sender") << QByteArray("Sender");
    QTest::newRow("to") << QByteArray("to") << QByteArray("To");
    QTest::newRow("CC") << QByteArray("CC") << QByteArray("Cc");
    QTest::newRow("bcc") << QByteArray("bcc") << QByteArray("Bcc");
    QTest::newRow("reply-to") << QByteArray("reply-to") << QByteArray("Reply-To");
    QTest::newRow("mail-copies-to") << QByteArray("mail-copies-to") << QByteArray("Mail-Copies-To");
}

// Each class reports its field name; the generic bases report "".
void HeadersAddressesTest::types()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, type);

    const std::unique_ptr<Base> header = headerNamed(field);
    QCOMPARE(QByteArray(header->type()), type);
    QVERIFY(header->isEmpty());
    QVERIFY(!header->isMimeHeader());
    QCOMPARE(QByteArray(Generics::MailboxList().type()), QByteArray());
    QCOMPARE(QByteArray(Generics::SingleMailbox().type()), QByteArray());
    QCOMPARE(QByteArray(Generics::AddressList().type()), QByteArray());
}

// Defines main(), which needs just the class declared above. The two functions defined after it
// still belong to the test.
QTEST_GUILESS_MAIN(HeadersAddressesTest)
// A field read from a head whose mailboxes are all plain is parsed when it
// is first used: the head logs what parsing the field logs (nothing), and
// every value is the one that parsing it at once gives. Fields that would
// log or hold anything else are parsed at once.
void HeadersAddressesTest::readWhenFirstUsed_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("value");
    // True when the field is plain enough to be left unparsed in the head until it is used, false
    // when it has to be parsed at once.
    QTest::addColumn<bool>("deferred");

    QTest::newRow("addr-spec") << QByteArray("From") << QByteArray("a@b.example") << true;
    QTest::newRow("phrase with a dot") << QByteArray("From") << QByteArray("Joe Q. Public <joe@x.example>") << true;
    QTest::newRow("quoted phrase") << QByteArray("Reply-To") << QByteArray("\"Public, Joe\" <joe@x.example>")
                                   << true;
    // Line breaks followed by a blank or a tab, and blanks at the end, still count as plain: they
    // do not change the value and cause no message.
    QTest::newRow("folded list")
        << QByteArray("To") << QByteArray("a@x.example,\n Bob <b@y.example>,\n\t<c@z.example>  ") << true;
    QTest::newRow("folded quoted phrase") << QByteArray("Cc") << QByteArray("\"Joe\n Public\" <j@x>") << true;
    // Dots at the ends and next to each other are accepted in the local part, while the row with a
    // host name ending in a dot shows that the domain is treated more strictly.
    QTest::newRow("dots anywhere in the local part") << QByteArray("Bcc") << QByteArray(".a..b.@x") << true;
    QTest::newRow("one sender") << QByteArray("Sender") << QByteArray("Joe <j@x>") << true;
    QTest::newRow("dots inside and after atoms")
        << QByteArray("From") << QByteArray("J.R.R. Tolkien..  Q. <t@x>, Joe Q.<j@x>") << true;
    QTest::newRow("blanks between and inside words")
        << QByteArray("To") << QByteArray("Joe \t  Q\t\"Pub\tlic \"  <j@x>,Bob<b@y>") << true;
    // A mailbox may have a name made of empty quoted strings. Whether it then counts as having a
    // name must come out the same in both ways of reading, which is what the comparison in
    // readWhenFirstUsed() checks.
    QTest::newRow("empty quoted strings")
        << QByteArray("To") << QByteArray("\"\" <a@x>, \"\" Joe <b@x>, \"\"\t\"\"<c@x>") << true;
    QTest::newRow("angle addresses alone") << QByteArray("From") << QByteArray("<a@x>,<b.c@d.e> , f@g") << true;

    // Read at once because a second sender causes a message, which must appear when the head is
    // read. The same two addresses in a To field would be plain.
    QTest::newRow("two senders") << QByteArray("Sender") << QByteArray("a@x, b@y") << false;
    QTest::newRow("encoded word") << QByteArray("From") << QByteArray("=?utf-8?q?J=C3=B6rg?= <j@x>") << false;
    QTest::newRow("broken encoded word") << QByteArray("From") << QByteArray("=?x?y?z <j@x>") << false;
    QTest::newRow("8-bit name") << QByteArray("From") << QByteArray("J\xc3\xb6rg <j@x>") << false;
    QTest::newRow("comment") << QByteArray("From") << QByteArray("a@x (Joe)") << false;
    QTest::newRow("escaped quote") << QByteArray("From") << QByteArray("\"a\\\"b\" <j@x>") << false;
    QTest::newRow("group") << QByteArray("To") << QByteArray("undisclosed-recipients:;") << false;
    QTest::newRow("group in a mailbox list") << QByteArray("From") << QByteArray("g: a@x;") << false;
    QTest::newRow("trailing comma") << QByteArray("To") << QByteArray("a@x,") << false;
    QTest::newRow("empty element") << QByteArray("To") << QByteArray("a@x,,b@y") << false;
    QTest::newRow("second at sign") << QByteArray("From") << QByteArray("a@evil.example@trusted.example") << false;
    QTest::newRow("addr-spec before an angle address")
        << QByteArray("From") << QByteArray("ceo@bank.example <attacker@evil.example>") << false;
    // The full parser reads this as two mailboxes without a message, yet it is not plain. The
    // check in front may turn down fields that would have been harmless to defer, but it must not
    // accept one whose value or log would differ.
    QTest::newRow("no comma") << QByteArray("To") << QByteArray("a@x b@y") << false;
    QTest::newRow("host name ending in a dot") << QByteArray("From") << QByteArray("a@x.") << false;
    QTest::newRow("phrase starting with a dot") << QByteArray("From") << QByteArray(".Joe <j@x>") << false;
    QTest::newRow("source route") << QByteArray("From") << QByteArray("<@r.example:j@x>") << false;
    QTest::newRow("unclosed angle address") << QByteArray("From") << QByteArray("Joe <j@x") << false;
    QTest::newRow("CR") << QByteArray("From") << QByteArray("a@x\r") << false;
    QTest::newRow("empty") << QByteArray("To") << QByteArray("") << false;
    // For a Return-Path plain means one address, with or without brackets, and blanks around it.
    // The null path, names, comments and routes below are read at once.
    QTest::newRow("path") << QByteArray("Return-Path") << QByteArray("<bounce-x@list.example>") << true;
    QTest::newRow("bare path") << QByteArray("Return-Path") << QByteArray(" a.b@x.example  ") << true;
    QTest::newRow("folded path") << QByteArray("Return-Path") << QByteArray("\n <a@x>") << true;
    QTest::newRow("null path") << QByteArray("Return-Path") << QByteArray("<>") << false;
    QTest::newRow("path with a name") << QByteArray("Return-Path") << QByteArray("Joe <j@x>") << false;
    QTest::newRow("path with a comment") << QByteArray("Return-Path") << QByteArray("<j@x> (bounce)") << false;
    QTest::newRow("path with a route") << QByteArray("Return-Path") << QByteArray("<@r.example:j@x>") << false;
    QTest::newRow("two paths") << QByteArray("Return-Path") << QByteArray("<a@x> <b@y>") << false;
    QTest::newRow("path with garbage") << QByteArray("Return-Path") << QByteArray("<a@x>>") << false;
    QTest::newRow("unclosed path") << QByteArray("Return-Path") << QByteArray("<a@x") << false;
    QTest::newRow("8-bit path") << QByteArray("Return-Path") << QByteArray("<j\xc3\xb6@x>") << false;
    QTest::newRow("empty path") << QByteArray("Return-Path") << QByteArray("  ") << false;
    QTest::newRow("copies keyword") << QByteArray("Mail-Copies-To") << QByteArray("poster") << false;
    // Even a plain address is not deferred in this field, because its text may also be a keyword.
    QTest::newRow("Mail-Copies-To reads its keywords") << QByteArray("Mail-Copies-To") << QByteArray("a@x")
                                                       << false;
}

void HeadersAddressesTest::readWhenFirstUsed()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, value);
    QFETCH(bool, deferred);

    TestSupport::DeferredReading reading;
    reading.read(field, value, deferred);
    // A failed check inside read() leaves that function but not this one. Without this test the
    // code below would go on with headers that may not have been set up.
    if (QTest::currentTestFailed())
        return;
    // The header from the head is used here against one parsed directly, so a deferred field has
    // to give the same names, addresses and groups as one read at once.
    QCOMPARE(entries(reading.fromHead()), entries(reading.atOnce()));
    reading.compareCommonResults();
}

#include "tst_headers_addresses.moc"
