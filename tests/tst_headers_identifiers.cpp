/*
 * Runs the identifier header classes through Qt Test, from reading raw bytes to writing the field
 * back. Tables of fields and values drive the cases, and what is compared is the identifiers held,
 * the text written and the diagnostics logged. Small helpers make a header from its field name and
 * reach the protected parser. Later tests put the fields into whole messages, where an unchanged
 * field has to keep its bytes and a changed one is written from its values. The last tests cover
 * fields whose value is read only on first use, also when a change comes before that use.
 */
#include "headerblock_p.h"
#include "headers_p.h"
#include "testsupport.h"

#include <Velin/content.h>
#include <Velin/headerfactory.h>
#include <Velin/headers.h>
#include <Velin/util.h>

#include <QRegularExpression>
#include <QtTest>

#include <cstdlib>
#include <memory>

using namespace Velin;
using namespace Velin::Headers;
using TestSupport::ExactBytes;
using TestSupport::LogCapture;

namespace {

// The expected strings below are compared for equality with captured log messages, so their
// wording has to follow the parser's messages to the letter.
constexpr auto &warning = TestSupport::tokenizerWarning;

const QString severalIds = warning(QStringLiteral("more than one msg-id in header allowing only a single one!"));
const QString wordsSkipped = warning(QStringLiteral("words outside angle brackets skipped in msg-id list!"));
const QString keptAsWritten = warning(QStringLiteral("msg-id that does not parse kept as written!"));
const QString unclosed = warning(QStringLiteral("msg-id without closing \">\" skipped!"));
const QString emptyId = warning(QStringLiteral("empty msg-id skipped!"));
// Not passed through warning(), unlike the strings above: this message is expected in the log
// exactly as it stands here.
const QString unparsable = QStringLiteral("Unable to parse address spec!");

// Reaches the protected parse(), whose result tells whether every element
// of the field read as an identifier.
template <typename Header>
struct Parsing : Header {
    bool read(const QByteArray &value)
    {
        const ExactBytes bytes(value);
        const char *cursor = bytes.begin();
        // The base class depends on the template parameter, so an unqualified parse() would not be
        // looked up in it; this-> puts the lookup off until Header is known.
        return this->parse(cursor, bytes.end(), false);
    }
};

// The identifier header class of a field name, reading `value`.
std::unique_ptr<Generics::Ident> identHeader(const QByteArray &field)
{
    // Ownership passes from createHeader() to the returned pointer. The result is null when the
    // name gives no header or one of another kind, which callers can test with QVERIFY.
    Base *const header = createHeader(field);
    auto *ident = dynamic_cast<Generics::Ident *>(header);
    // Nothing else holds a header that failed the cast, so it has to be deleted here or it leaks;
    // deleting a null pointer does nothing.
    if (!ident)
        delete header;
    return std::unique_ptr<Generics::Ident>(ident);
}

// Parsing needs the class at compile time while the tables give the name at run time, hence this
// chain. The comparison is case-sensitive and any name not listed is read as References, so a row
// for another class needs its own branch here.
bool parseField(const QByteArray &field, const QByteArray &value)
{
    if (field == "Message-ID")
        return Parsing<MessageID>().read(value);
    if (field == "Content-ID")
        return Parsing<ContentID>().read(value);
    if (field == "Supersedes")
        return Parsing<Supersedes>().read(value);
    if (field == "In-Reply-To")
        return Parsing<InReplyTo>().read(value);
    return Parsing<References>().read(value);
}

// The identifiers of a header as a list, for QCOMPARE against a table.
QByteArrayList idsOf(const Generics::Ident &header)
{
    // The tables hold QByteArrayList values, whereas identifiers() gives a vector; QCOMPARE needs
    // the same type on both sides.
    return header.identifiers().toList();
}

} // namespace

// Qt Test calls the private slots by name: a slot ending in _data fills the table for the slot
// without that ending, which then runs once for each row. A renamed pair has to keep this match,
// or the test runs without its rows.
class HeadersIdentifiersTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void appendIdentifier_data();
    void appendIdentifier();
    void setIdentifier_data();
    void setIdentifier();
    void generate_data();
    void generate();
    void generatedTokensAreNotReproducible();
    void unicodeForms_data();
    void unicodeForms();
    void fromIdent();
    void assembled_data();
    void assembled();
    void changesAreWritten_data();
    void changesAreWritten();
    void contentIDAccessor();
    void types_data();
    void types();
    void readWhenFirstUsed_data();
    void readWhenFirstUsed();
    void changedBeforeFirstUse();
};

// Each field read: its identifiers, how it is written back (without the
// field name), whether every element read as an identifier, and every
// diagnostic logged on the way. What is written reads back as the same
// identifiers.
void HeadersIdentifiersTest::parse_data()
{
    // QFETCH finds columns by name and type, and the rows below stream their values in the order
    // the columns are added, so the three have to be changed together.
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArrayList>("ids");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("clean");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    // The line break and the blank after it come back as one blank: what is written is a fresh
    // list, not the text that was read.
    QTest::newRow("References, blank and line break")
        << QByteArray("References") << QByteArray("<a@h>\n <b@h>") << QByteArrayList{"a@h", "b@h"}
        << QByteArray("<a@h> <b@h>") << true << none;
    QTest::newRow("In-Reply-To, comma") << QByteArray("In-Reply-To") << QByteArray("<a@h>,<b@h>")
                                        << QByteArrayList{"a@h", "b@h"} << QByteArray("<a@h> <b@h>") << true
                                        << none;
    // Empty places between commas, as well as comments, count as correct syntax: they add no
    // identifier, log nothing and leave the result true.
    QTest::newRow("References, empty elements and comments")
        << QByteArray("References") << QByteArray(",, <a@h> (first) ,,(second)<b@h>,")
        << QByteArrayList{"a@h", "b@h"} << QByteArray("<a@h> <b@h>") << true << none;
    // A warning alone does not make the result false. Both elements are identifiers, so parse()
    // succeeds, and both are kept and written although the field should hold one.
    QTest::newRow("Message-ID, two kept") << QByteArray("Message-ID") << QByteArray("<a@h> <b@h>")
                                          << QByteArrayList{"a@h", "b@h"} << QByteArray("<a@h> <b@h>")
                                          << true << QStringList{severalIds};
    QTest::newRow("Message-ID, blanks and comments inside")
        << QByteArray("Message-ID") << QByteArray(" < a (x) @ h . example > ") << QByteArrayList{"a@h.example"}
        << QByteArray("<a@h.example>") << true << none;
    // The quotes are part of the stored identifier. Without them the blank would make the written
    // form unreadable as a msg-id.
    QTest::newRow("Message-ID, quoted local part")
        << QByteArray("Message-ID") << QByteArray("<\"a b\"@h>") << QByteArrayList{"\"a b\"@h"}
        << QByteArray("<\"a b\"@h>") << true << none;
    QTest::newRow("Message-ID, domain literal keeps its brackets")
        << QByteArray("Message-ID") << QByteArray("<p05111@[66.149.49.6]>")
        << QByteArrayList{"p05111@[66.149.49.6]"} << QByteArray("<p05111@[66.149.49.6]>") << true << none;
    // The letter is two bytes in UTF-8, and each byte logs its own message, so one character gives
    // two entries. The bytes are still kept and the result stays true.
    QTest::newRow("References, UTF-8 local part")
        << QByteArray("References") << QByteArray("<j\xc3\xb6rg@h>") << QByteArrayList{"j\xc3\xb6rg@h"}
        << QByteArray("<j\xc3\xb6rg@h>") << true
        << QStringList{warning(QString::fromLatin1("8Bit character ' \xc3 '")),
                       warning(QString::fromLatin1("8Bit character ' \xb6 '"))};
    QTest::newRow("Supersedes") << QByteArray("Supersedes") << QByteArray("<x.y@news.example>")
                                << QByteArrayList{"x.y@news.example"} << QByteArray("<x.y@news.example>")
                                << true << none;
    QTest::newRow("Message-ID, empty") << QByteArray("Message-ID") << QByteArray("") << QByteArrayList{}
                                       << QByteArray() << true << none;
    // Where plain msg-ids, taken as they stand, end and the grammar reads on.
    QTest::newRow("Message-ID, dots anywhere in the local part")
        << QByteArray("Message-ID") << QByteArray("<.a..b.@h.example>") << QByteArrayList{".a..b.@h.example"}
        << QByteArray("<.a..b.@h.example>") << true << none;
    // A final dot after the host name is accepted and kept, whereas the doubled dot two rows
    // further down makes the text no msg-id.
    QTest::newRow("Message-ID, host name ending in a dot")
        << QByteArray("Message-ID") << QByteArray("<a@h.example.>") << QByteArrayList{"a@h.example."}
        << QByteArray("<a@h.example.>") << true << none;
    QTest::newRow("Message-ID, blank before the closing bracket")
        << QByteArray("Message-ID") << QByteArray("<a.b@h.example >") << QByteArrayList{"a.b@h.example"}
        << QByteArray("<a.b@h.example>") << true << none;
    // Dots may repeat in the local part, as in the row with .a..b., but not in the host name. The
    // text is still kept, with a false result.
    QTest::newRow("Message-ID, doubled dot in the host name")
        << QByteArray("Message-ID") << QByteArray("<a@h..example>") << QByteArrayList{"a@h..example"}
        << QByteArray("<a@h..example>") << false << QStringList{keptAsWritten};
    QTest::newRow("Message-ID, two at signs")
        << QByteArray("Message-ID") << QByteArray("<a@b@h>") << QByteArrayList{"a@b@h"}
        << QByteArray("<a@b@h>") << false << QStringList{keptAsWritten};
    // The list fixes the order too: the at sign is first tried as the start of a source route, and
    // only then is the text given up as a msg-id and kept.
    QTest::newRow("Message-ID, empty local part")
        << QByteArray("Message-ID") << QByteArray("<@h>") << QByteArrayList{"@h"}
        << QByteArray("<@h>") << false
        << QStringList{warning(QStringLiteral("obsolete source route found! ignoring.")), keptAsWritten};

    // One unreadable element does not end the list.
    QTest::newRow("In-Reply-To, phrase before the msg-id")
        << QByteArray("In-Reply-To") << QByteArray("Your message of \"Wed, 24 Jul 2002\" <5378.1027548783@dimebox>")
        << QByteArrayList{"5378.1027548783@dimebox"} << QByteArray("<5378.1027548783@dimebox>") << false
        << QStringList{wordsSkipped};
    // The comment between the msg-id and the words is allowed there; the false result comes from
    // the words after it, which run up to the comma and are logged once.
    QTest::newRow("In-Reply-To, words after the msg-id")
        << QByteArray("In-Reply-To") << QByteArray("<a@h> (Joe's message) of Monday, <b@h>")
        << QByteArrayList{"a@h", "b@h"} << QByteArray("<a@h> <b@h>") << false << QStringList{wordsSkipped};
    // Were the lone quote read as the start of a quoted string, it would swallow the msg-id after
    // it. Skipped as a single byte, it leaves a@h to be found.
    QTest::newRow("References, unclosed quote is one byte")
        << QByteArray("References") << QByteArray("\"x <a@h>") << QByteArrayList{"a@h"} << QByteArray("<a@h>")
        << false << QStringList{wordsSkipped};
    QTest::newRow("References, escaped quotes in an unclosed quoted string")
        << QByteArray("References") << QByteArray("\"a\\\" \"b <a@h>") << QByteArrayList{"a@h"}
        << QByteArray("<a@h>") << false << QStringList{wordsSkipped};
    // Here the rest of the field is lost on purpose of the syntax: b@h lies inside the comment
    // that never closes, so only a@h remains.
    QTest::newRow("References, unclosed comment runs to the end")
        << QByteArray("References") << QByteArray("<a@h> (x <b@h>") << QByteArrayList{"a@h"}
        << QByteArray("<a@h>") << false << QStringList{wordsSkipped};
    QTest::newRow("References, stray closing bracket")
        << QByteArray("References") << QByteArray("<a@h>> <b@h>") << QByteArrayList{"a@h", "b@h"}
        << QByteArray("<a@h> <b@h>") << false << QStringList{wordsSkipped};
    // Between the brackets there is nothing but a comment, which leaves no text to keep. The
    // element is dropped, unlike unreadable text, which would stay in the list.
    QTest::newRow("References, empty msg-id skipped")
        << QByteArray("References") << QByteArray("<a@h> < (c) > <b@h>") << QByteArrayList{"a@h", "b@h"}
        << QByteArray("<a@h> <b@h>") << false << QStringList{emptyId};
    // A new opening bracket ends an unclosed msg-id. The first a@h is given up at the bracket of
    // b@h and the last c at the end of the field, hence the same message twice.
    QTest::newRow("References, unclosed msg-id skipped up to the next one")
        << QByteArray("References") << QByteArray("<a@h <b@h> <c") << QByteArrayList{"b@h"}
        << QByteArray("<b@h>") << false << QStringList{unclosed, unclosed};
    QTest::newRow("References, nothing readable") << QByteArray("References") << QByteArray("no ids here")
                                                  << QByteArrayList{} << QByteArray() << false
                                                  << QStringList{wordsSkipped};

    // Text between angle brackets that is no msg-id is kept as it stands,
    // for threading on it.
    QTest::newRow("Message-ID, no at sign")
        << QByteArray("Message-ID") << QByteArray("<39895881_74317521>") << QByteArrayList{"39895881_74317521"}
        << QByteArray("<39895881_74317521>") << false << QStringList{keptAsWritten};
    // Text kept as written still loses the blanks next to its brackets, and a comma between
    // brackets does not separate elements, so the list has three entries and not four.
    QTest::newRow("References, comma in the local part")
        << QByteArray("References") << QByteArray("<a@h> < abc,def@h > <b@h>")
        << QByteArrayList{"a@h", "abc,def@h", "b@h"} << QByteArray("<a@h> <abc,def@h> <b@h>") << false
        << QStringList{keptAsWritten};
    // Once the text does not parse, the first closing bracket ends it, quotes or not. That leaves
    // a quote and the letter a as the identifier, and the remaining bytes count as words outside,
    // which gives the second message.
    QTest::newRow("References, quote cut by the bracket")
        << QByteArray("References") << QByteArray("<\"a>b\"@h>") << QByteArrayList{"\"a"}
        << QByteArray("<\"a>") << false << QStringList{keptAsWritten, wordsSkipped};
    // The same bytes read without complaint as a Content-ID further down; the difference is in the
    // class, not in the text.
    QTest::newRow("Message-ID, dot-atom without at sign is no msg-id")
        << QByteArray("Message-ID") << QByteArray("<part1.xyz>") << QByteArrayList{"part1.xyz"}
        << QByteArray("<part1.xyz>") << false << QStringList{keptAsWritten};

    // Content-ID also takes dot-atoms without "@".
    QTest::newRow("Content-ID, dot-atom") << QByteArray("Content-ID") << QByteArray("<part1.xyz>")
                                          << QByteArrayList{"part1.xyz"} << QByteArray("<part1.xyz>") << true
                                          << none;
    QTest::newRow("Content-ID, dot-atom with a comment")
        << QByteArray("Content-ID") << QByteArray("< part1.xyz (image) >") << QByteArrayList{"part1.xyz"}
        << QByteArray("<part1.xyz>") << true << none;
    QTest::newRow("Content-ID, msg-id") << QByteArray("Content-ID") << QByteArray("<part1.a@h>")
                                        << QByteArrayList{"part1.a@h"} << QByteArray("<part1.a@h>") << true
                                        << none;
    QTest::newRow("Content-ID, empty") << QByteArray("Content-ID") << QByteArray(" ") << QByteArrayList{}
                                       << QByteArray() << true << none;
    // The blank keeps this from being a dot-atom and there is no at sign either, so both forms
    // fail and the text is kept with its blank.
    QTest::newRow("Content-ID, neither kept as written")
        << QByteArray("Content-ID") << QByteArray("<image 1.png>") << QByteArrayList{"image 1.png"}
        << QByteArray("<image 1.png>") << false << QStringList{keptAsWritten};
    QTest::newRow("Content-ID, word before a dot-atom")
        << QByteArray("Content-ID") << QByteArray("cid <part1.xyz>") << QByteArrayList{"part1.xyz"}
        << QByteArray("<part1.xyz>") << false << QStringList{wordsSkipped};
}

// Reads the value as a field and compares log, identifiers and written form. A second object then
// supplies the result of parse(), and a third reads the written form back, which has to give the
// same list and the same bytes.
void HeadersIdentifiersTest::parse()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, value);
    QFETCH(QByteArrayList, ids);
    QFETCH(QByteArray, written);
    QFETCH(bool, clean);
    QFETCH(QStringList, messages);

    LogCapture log;
    const std::unique_ptr<Generics::Ident> header = identHeader(field);
    QVERIFY(header);
    const ExactBytes bytes(value);
    header->from7BitString(bytes.begin(), bytes.size());
    // Compared before any getter runs, so that the list holds just what making the header and
    // reading the value have logged.
    QCOMPARE(log.messages(), messages);
    QCOMPARE(idsOf(*header), ids);
    QCOMPARE(header->as7BitString(false), written);
    QCOMPARE(header->isEmpty(), ids.isEmpty());
    // An empty header writes nothing, not even its name, which types() checks; the prefix is
    // therefore expected only when something was written.
    if (!written.isEmpty())
        QCOMPARE(header->as7BitString(true), field + ": " + written);
    // For classes meant to hold one identifier the first one counts: two read as a@h and b@h give
    // a@h. value(0) yields an empty array for an empty list, which matches a header without
    // identifiers.
    if (auto *single = dynamic_cast<Generics::SingleIdent *>(header.get()))
        QCOMPARE(single->identifier(), ids.value(0));

    log.clear();
    QCOMPARE(parseField(field, value), clean);
    log.clear();

    // The log is not compared on this second pass, because text that is no msg-id is written as it
    // stands and causes its message again.
    const std::unique_ptr<Generics::Ident> again = identHeader(field);
    again->from7BitString(written);
    QCOMPARE(idsOf(*again), ids);
    QCOMPARE(again->as7BitString(false), written);
}

// appendIdentifier() reads its text as the field would, brackets added
// where missing; what is not one identifier adds nothing.
void HeadersIdentifiersTest::appendIdentifier_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArrayList>("ids");

    // Rows that expect a refusal use this list unchanged; appendIdentifier() recognises them by
    // its size of one.
    const QByteArrayList first{"first@h"};
    QTest::newRow("bare") << QByteArray("References") << QByteArray("a@h") << QByteArrayList{"first@h", "a@h"};
    QTest::newRow("in brackets") << QByteArray("References") << QByteArray("<a@h>")
                                 << QByteArrayList{"first@h", "a@h"};
    // Each bracket is supplied on its own, so only the closing one is added here.
    QTest::newRow("opening bracket only") << QByteArray("In-Reply-To") << QByteArray("<a@h")
                                          << QByteArrayList{"first@h", "a@h"};
    QTest::newRow("domain literal") << QByteArray("References") << QByteArray("a@[192.0.2.1]")
                                    << QByteArrayList{"first@h", "a@[192.0.2.1]"};
    // No at sign, yet it is added: an appended text gets the same leniency as a field and is kept
    // when it does not parse.
    QTest::newRow("no msg-id, kept as given")
        << QByteArray("References") << QByteArray("39895881_74317521") << QByteArrayList{"first@h", "39895881_74317521"};
    QTest::newRow("Content-ID, dot-atom") << QByteArray("Content-ID") << QByteArray("part1.xyz")
                                          << QByteArrayList{"first@h", "part1.xyz"};
    QTest::newRow("empty") << QByteArray("References") << QByteArray("") << first;
    QTest::newRow("blanks only") << QByteArray("References") << QByteArray("  ") << first;
    QTest::newRow("bracket inside") << QByteArray("References") << QByteArray("a>b") << first;
    // The first of the two is not taken either; an append adds one whole identifier or nothing.
    QTest::newRow("two identifiers") << QByteArray("References") << QByteArray("<a@h> <b@h>") << first;
    QTest::newRow("word after") << QByteArray("References") << QByteArray("<a@h> x") << first;
}

void HeadersIdentifiersTest::appendIdentifier()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, id);
    QFETCH(QByteArrayList, ids);

    const std::unique_ptr<Generics::Ident> header = identHeader(field);
    // Read before the capture starts, so the log covers the append alone. The identifier also
    // shows that a refused append leaves earlier ones in place.
    header->from7BitString(QByteArray("<first@h>"));
    LogCapture log;
    header->appendIdentifier(id);
    QCOMPARE(idsOf(*header), ids);
    // The message has to appear exactly when the list did not grow. contains() is used since
    // reading the text may log other diagnostics next to it.
    QCOMPARE(log.messages().contains(unparsable), ids.size() == 1);
}

void HeadersIdentifiersTest::setIdentifier_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("identifier");

    // The fields in this table have to be of classes derived from SingleIdent, as the test stops
    // when that cast fails.
    QTest::newRow("without brackets") << QByteArray("Message-ID") << QByteArray("a@h") << QByteArray("a@h");
    QTest::newRow("with brackets") << QByteArray("Supersedes") << QByteArray("<a@h>") << QByteArray("a@h");
    QTest::newRow("Content-ID without at sign") << QByteArray("Content-ID") << QByteArray("part1.xyz")
                                                << QByteArray("part1.xyz");
    // An empty expected identifier marks a refusal, and the test derives the expected message,
    // size and written text from it.
    QTest::newRow("not one identifier") << QByteArray("Message-ID") << QByteArray("a>b") << QByteArray();
    QTest::newRow("empty") << QByteArray("Content-ID") << QByteArray() << QByteArray();
}

// setIdentifier() replaces what the header held; text that is not one
// identifier leaves it empty.
void HeadersIdentifiersTest::setIdentifier()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, identifier);

    const std::unique_ptr<Generics::Ident> header = identHeader(field);
    auto *single = dynamic_cast<Generics::SingleIdent *>(header.get());
    QVERIFY(single);
    // Two identifiers to begin with: a setter that replaced only the first would leave two and
    // fail the size check below.
    single->from7BitString(QByteArray("<old@h> <older@h>"));
    LogCapture log;
    single->setIdentifier(id);
    QCOMPARE(log.messages().contains(unparsable), identifier.isEmpty());
    QCOMPARE(single->identifier(), identifier);
    QCOMPARE(single->identifiers().size(), identifier.isEmpty() ? 0 : 1);
    // An empty header has to give no text at all, not a pair of empty brackets.
    QCOMPARE(single->as7BitString(false), identifier.isEmpty() ? QByteArray() : '<' + identifier + '>');
}

void HeadersIdentifiersTest::generate_data()
{
    QTest::addColumn<QByteArray>("host");
    // What follows the token's "@"; empty when no identifier is made.
    QTest::addColumn<QByteArray>("domain");

    QTest::newRow("host name") << QByteArray("mail.example.org") << QByteArray("mail.example.org");
    // The literal is split because a hex escape takes every hex digit that follows: joined, the c
    // of cher would become part of the escape. The host is expected in its ASCII form, as DNS uses
    // it.
    QTest::newRow("non-ASCII host name") << QByteArray("b\xc3\xbc" "cher.example")
                                         << QByteArray("xn--bcher-kva.example");
    QTest::newRow("address literal") << QByteArray("[192.0.2.1]") << QByteArray("[192.0.2.1]");
    // Both columns are empty here because the host is refused; an empty domain column is the sign
    // for that in generate().
    QTest::newRow("empty host name") << QByteArray() << QByteArray();
    QTest::newRow("blank in the host name") << QByteArray("bad host") << QByteArray();
    QTest::newRow("bracket in the host name") << QByteArray("h>x") << QByteArray();
}

// generate() makes the token, "@" and the host; what cannot make a valid
// msg-id makes nothing.
void HeadersIdentifiersTest::generate()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, domain);

    MessageID header;
    // With an identifier already present, the isEmpty() check proves that a refused host also
    // removes the old value.
    header.from7BitString(QByteArray("<old@h>"));
    LogCapture log;
    header.generate(host);
    if (domain.isEmpty()) {
        QVERIFY(header.isEmpty());
        // Equality, not contains(): a refused host has to log this one message and nothing from
        // the tokenizer.
        QCOMPARE(log.messages(), QStringList{unparsable});
        return;
    }
    QCOMPARE(log.messages(), QStringList());
    const QByteArray id = header.identifier();
    const QRegularExpression shape(QStringLiteral("^[0-9]+\\.[0-9a-vx-zA-Z]{10}@")
                                   + QRegularExpression::escape(QString::fromLatin1(domain)) + QLatin1Char('$'));
    QVERIFY2(shape.match(QString::fromLatin1(id)).hasMatch(), id.constData());
    QCOMPARE(header.identifiers().size(), 1);
    QCOMPARE(header.as7BitString(true), "Message-ID: <" + id + '>');
}

// The token does not come from the C library's generator: seeding it the
// same way twice still gives two different identifiers.
void HeadersIdentifiersTest::generatedTokensAreNotReproducible()
{
    MessageID first;
    MessageID second;
    std::srand(1);
    first.generate("h");
    // An equal seed restarts the sequence of rand(), so a token drawn from it alone would be the
    // same in both headers.
    std::srand(1);
    second.generate("h");
    QVERIFY(!first.isEmpty());
    QVERIFY(first.identifier() != second.identifier());
}

void HeadersIdentifiersTest::unicodeForms_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("unicode");
    QTest::addColumn<QByteArrayList>("ids");

    // The text is both input and expected output, so rows have to be spelled the way the header
    // writes itself, with one blank between msg-ids and no comments.
    QTest::newRow("two msg-ids") << QByteArray("References") << QStringLiteral("<a@h> <b@h>")
                                 << QByteArrayList{"a@h", "b@h"};
    QTest::newRow("non-ASCII text kept") << QByteArray("Message-ID") << QString::fromUtf8("<jörg@h>")
                                         << QByteArrayList{"j\xc3\xb6rg@h"};
    QTest::newRow("Content-ID") << QByteArray("Content-ID") << QStringLiteral("<part1.xyz>")
                                << QByteArrayList{"part1.xyz"};
}

// fromUnicodeString() reads the text as the field; asUnicodeString() gives
// it back.
void HeadersIdentifiersTest::unicodeForms()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, unicode);
    QFETCH(QByteArrayList, ids);

    const std::unique_ptr<Generics::Ident> header = identHeader(field);
    header->fromUnicodeString(unicode, "utf-8");
    QCOMPARE(idsOf(*header), ids);
    QCOMPARE(header->asUnicodeString(), unicode);
    // The charset was passed in lower case and is reported in upper case.
    QCOMPARE(header->rfc2047Charset(), QByteArray("UTF-8"));
}

void HeadersIdentifiersTest::fromIdent()
{
    References source;
    // The second entry is no msg-id; it has to reach the copy as well, which shows that the values
    // are taken over without being judged again.
    source.from7BitString(QByteArray("<a@h> <39895881_74317521>"));
    source.setRFC2047Charset("utf-8");
    InReplyTo copy;
    // The old identifier has to be gone afterwards: fromIdent() replaces the list and does not add
    // to it. The field name written stays that of the copy.
    copy.from7BitString(QByteArray("<old@h>"));
    copy.fromIdent(&source);
    QCOMPARE(idsOf(copy), idsOf(source));
    QCOMPARE(copy.rfc2047Charset(), QByteArray("UTF-8"));
    QCOMPARE(copy.as7BitString(true), QByteArray("In-Reply-To: <a@h> <39895881_74317521>"));
}

// Identifier fields in a message: written back as read while unchanged, also
// when they did not read as identifiers; from their values once changed.
void HeadersIdentifiersTest::assembled_data()
{
    // This column holds a complete field with its name, unlike the column of the same name in the
    // other tables.
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("change");
    QTest::addColumn<QByteArray>("written");

    // Unchanged, the fold and the phrase both survive. After a change neither does, since the
    // header holds only the identifier and is written from that.
    const QByteArray phrase("In-Reply-To: Your message of \"Wed, 24 Jul 2002\"\n\t<5378.1027548783@dimebox>");
    QTest::newRow("phrase, unchanged") << phrase << false << phrase;
    QTest::newRow("phrase, changed") << phrase << true << QByteArray("In-Reply-To: <5378.1027548783@dimebox>");
    // The name is affected too: a changed field gets the spelling of its class, so references
    // becomes References and, below, Message-Id becomes Message-ID.
    const QByteArray folded("references:  <a@h>,\n  <b@h> (c)");
    QTest::newRow("folded list, unchanged") << folded << false << folded;
    QTest::newRow("folded list, changed") << folded << true << QByteArray("References: <a@h> <b@h>");
    const QByteArray noMsgId("Message-Id: <39895881_74317521>");
    QTest::newRow("no msg-id, unchanged") << noMsgId << false << noMsgId;
    QTest::newRow("no msg-id, changed") << noMsgId << true << QByteArray("Message-ID: <39895881_74317521>");
    // Without brackets no identifier is read, but the field is not lost: its text is written as it
    // came.
    const QByteArray unreadable("Message-ID: 3a4b@host");
    QTest::newRow("nothing readable, unchanged") << unreadable << false << unreadable;
    const QByteArray literal("Message-ID: <p05111@[66.149.49.6]>");
    QTest::newRow("domain literal, changed") << literal << true << literal;
    const QByteArray cid("Content-ID: < part1.xyz >");
    QTest::newRow("Content-ID, unchanged") << cid << false << cid;
    QTest::newRow("Content-ID, changed") << cid << true << QByteArray("Content-ID: <part1.xyz>");
}

void HeadersIdentifiersTest::assembled()
{
    QFETCH(QByteArray, field);
    QFETCH(bool, change);
    QFETCH(QByteArray, written);

    Content message;
    message.setContent(field + "\nSubject: s\n\nbody\n");
    message.parse();
    // The tested field has to stand first in the message text, as the header is found by position
    // here and again after rereading.
    auto *const header = dynamic_cast<Generics::Ident *>(message.headers().first());
    QVERIFY(header);
    // Taken before the change and before assembling, so that the final comparison shows that
    // neither altered the identifiers.
    const QByteArrayList ids = idsOf(*header);
    // Setting the charset counts as a change although the identifiers stay the same. The expected
    // text therefore differs from the original in form only.
    if (change)
        header->setRFC2047Charset("utf-8");
    message.assemble();
    QCOMPARE(message.head(), written + "\nSubject: s\n");

    Content again;
    again.setContent(message.encodedContent(false));
    again.parse();
    auto *const reread = dynamic_cast<Generics::Ident *>(again.headers().first());
    QVERIFY(reread);
    QCOMPARE(QByteArray(reread->type()), QByteArray(header->type()));
    QCOMPARE(idsOf(*reread), ids);
}

// Every way of changing an identifier header makes it written from its
// values.
void HeadersIdentifiersTest::changesAreWritten_data()
{
    // The number selects a case in the switch of changesAreWritten(); a new row needs a case with
    // the same number there.
    QTest::addColumn<int>("change");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("appendIdentifier") << 0 << QByteArray("Message-ID: <a@h> <b@h>");
    QTest::newRow("setIdentifier") << 1 << QByteArray("Message-ID: <b@h>");
    QTest::newRow("fromIdent") << 2 << QByteArray("Message-ID: <c@h>");
    QTest::newRow("clear") << 3 << QByteArray();
    QTest::newRow("from7BitString") << 4 << QByteArray("Message-ID: <d@h>");
    QTest::newRow("fromUnicodeString") << 5 << QByteArray("Message-ID: <e@h>");
    // The token differs from run to run, so only the start can be given. For this row's sake the
    // test compares with startsWith().
    QTest::newRow("generate") << 6 << QByteArray("Message-ID: <");
}

void HeadersIdentifiersTest::changesAreWritten()
{
    QFETCH(int, change);
    QFETCH(QByteArray, written);

    Content message;
    // The three blanks after the colon tell the original text from a rewritten field: with them it
    // cannot match even the short prefix expected for generate(), which has a single blank before
    // the bracket.
    message.setContent("Message-ID:   <a@h>  \nSubject: s\n\nbody\n");
    message.parse();
    auto *const header = message.headerOfType<MessageID>();
    QVERIFY(header);
    References other;
    other.from7BitString(QByteArray("<c@h>"));
    switch (change) {
    case 0: header->appendIdentifier("b@h"); break;
    case 1: header->setIdentifier("b@h"); break;
    case 2: header->fromIdent(&other); break;
    case 3: header->clear(); break;
    case 4: header->from7BitString(QByteArray("<d@h>")); break;
    case 5: header->fromUnicodeString(QStringLiteral("<e@h>"), "us-ascii"); break;
    case 6: header->generate("h"); break;
    }
    message.assemble();
    // An empty expectation means that the cleared field is left out of the head altogether, name
    // included. It needs its own check, as every text starts with an empty one.
    if (written.isEmpty())
        QCOMPARE(message.head(), QByteArray("Subject: s\n"));
    else
        QVERIFY2(message.head().startsWith(written), message.head().constData());
    QVERIFY(!message.head().contains("   <a@h>  "));
}

void HeadersIdentifiersTest::contentIDAccessor()
{
    Content part;
    part.setContent("Content-Type: image/png\nContent-ID: <part1.xyz>\n\nbody\n");
    part.parse();
    ContentID *const id = part.contentID();
    QVERIFY(id);
    QCOMPARE(id->identifier(), QByteArray("part1.xyz"));
    QVERIFY(id->isMimeHeader());

    Content fresh;
    // Asking with false must not create the header. The call with true then adds an empty one at
    // the end of the list, and a further call returns that same object instead of a second one.
    QVERIFY(!fresh.contentID(false));
    ContentID *const created = fresh.contentID(true);
    QVERIFY(created);
    QVERIFY(created->isEmpty());
    QCOMPARE(fresh.headers().last(), created);
    QCOMPARE(fresh.contentID(true), created);
}

void HeadersIdentifiersTest::types_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("single");

    // The names are given in a case other than that of the class, so the rows also check that the
    // lookup ignores case and that type() does not echo the name it was asked for.
    QTest::newRow("message-id") << QByteArray("message-id") << QByteArray("Message-ID") << true;
    QTest::newRow("CONTENT-ID") << QByteArray("CONTENT-ID") << QByteArray("Content-ID") << true;
    QTest::newRow("supersedes") << QByteArray("supersedes") << QByteArray("Supersedes") << true;
    QTest::newRow("in-reply-to") << QByteArray("in-reply-to") << QByteArray("In-Reply-To") << false;
    QTest::newRow("REFERENCES") << QByteArray("REFERENCES") << QByteArray("References") << false;
}

// Each class reports its field name; the generic bases report "".
void HeadersIdentifiersTest::types()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, type);
    QFETCH(bool, single);

    const std::unique_ptr<Generics::Ident> header = identHeader(field);
    QVERIFY(header);
    QCOMPARE(QByteArray(header->type()), type);
    QCOMPARE(dynamic_cast<Generics::SingleIdent *>(header.get()) != nullptr, single);
    QVERIFY(header->isEmpty());
    QCOMPARE(header->as7BitString(true), QByteArray());
    QCOMPARE(QByteArray(Generics::Ident().type()), QByteArray());
    QCOMPARE(QByteArray(Generics::SingleIdent().type()), QByteArray());
}

// A field read from a head whose identifiers are all plain is read when it
// is first used: the head logs what reading the field logs (nothing), and
// every value is the one that reading it at once gives. Fields that would
// log or hold anything else are read at once.
void HeadersIdentifiersTest::readWhenFirstUsed_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("value");
    // Whether the head is expected to put the reading off; handed to the helper together with the
    // field.
    QTest::addColumn<bool>("deferred");

    QTest::newRow("message-id") << QByteArray("Message-ID") << QByteArray("<a.b$c@host.example>") << true;
    QTest::newRow("blanks around") << QByteArray("Message-ID") << QByteArray("  <a@b>\t ") << true;
    QTest::newRow("folded references")
        << QByteArray("References") << QByteArray("<a@x.example>\n <b@y.example>\n\t<c@z>") << true;
    QTest::newRow("commas") << QByteArray("In-Reply-To") << QByteArray("<a@x>, <b@y>,,") << true;
    QTest::newRow("no blank between") << QByteArray("References") << QByteArray("<a@x><b@y>") << true;
    QTest::newRow("content-id") << QByteArray("Content-ID") << QByteArray("<part1.x@y>") << true;
    QTest::newRow("supersedes") << QByteArray("Supersedes") << QByteArray("<old@news.example>") << true;

    // The same two identifiers in References may wait, but here reading them logs the message
    // about more than one, which has to come while the head is read.
    QTest::newRow("two message-ids") << QByteArray("Message-ID") << QByteArray("<a@x> <b@y>") << false;
    QTest::newRow("two content-ids") << QByteArray("Content-ID") << QByteArray("<a@x>,<b@y>") << false;
    // Logging nothing is not enough to be put off. Dot-atoms, quoted local parts, domain literals
    // and a final dot in the host all read without a message in parse_data(), yet they are not of
    // the plain form and are read at once.
    QTest::newRow("dot-atom content-id") << QByteArray("Content-ID") << QByteArray("<part1>") << false;
    QTest::newRow("no at sign") << QByteArray("References") << QByteArray("<part1>") << false;
    QTest::newRow("word outside") << QByteArray("In-Reply-To") << QByteArray("<a@x> (Joe's message)") << false;
    QTest::newRow("phrase before") << QByteArray("In-Reply-To") << QByteArray("Joe's message <a@x>") << false;
    QTest::newRow("unclosed") << QByteArray("References") << QByteArray("<a@x> <b@y") << false;
    QTest::newRow("empty brackets") << QByteArray("References") << QByteArray("<a@x> <>") << false;
    QTest::newRow("quoted local part") << QByteArray("Message-ID") << QByteArray("<\"a b\"@x>") << false;
    QTest::newRow("domain literal") << QByteArray("Message-ID") << QByteArray("<a@[1.2.3.4]>") << false;
    QTest::newRow("blank inside") << QByteArray("Message-ID") << QByteArray("<a @x>") << false;
    QTest::newRow("host ending in a dot") << QByteArray("Message-ID") << QByteArray("<a@x.>") << false;
    QTest::newRow("second at sign") << QByteArray("Message-ID") << QByteArray("<a@b@c>") << false;
    QTest::newRow("8-bit") << QByteArray("Message-ID") << QByteArray("<\xc3\xa4@x>") << false;
    QTest::newRow("CR") << QByteArray("Message-ID") << QByteArray("<a@x>\r") << false;
    // Correct syntax, but without any identifier; such a field is read at once, as is the empty
    // one below.
    QTest::newRow("only commas") << QByteArray("References") << QByteArray(" , ") << false;
    QTest::newRow("empty") << QByteArray("References") << QByteArray("") << false;
}

void HeadersIdentifiersTest::readWhenFirstUsed()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, value);
    QFETCH(bool, deferred);

    TestSupport::DeferredReading reading;
    reading.read(field, value, deferred);
    // A failed check inside the helper returns from the helper only. Without this test the
    // function would go on with results that may not be there.
    if (QTest::currentTestFailed())
        return;
    const auto *const ids = dynamic_cast<const Generics::Ident *>(reading.fromHead());
    QVERIFY(ids);
    QCOMPARE(ids->identifiers(), static_cast<const Generics::Ident *>(reading.atOnce())->identifiers());
    reading.compareCommonResults();
}

// A list put off and then changed keeps its identifiers before the change.
void HeadersIdentifiersTest::changedBeforeFirstUse()
{
    // The vector holds plain pointers and does not delete what they point to, so the one header is
    // handed to a smart pointer after the size check.
    const QVector<Base *> read = HeaderParsing::readHeaderList("References: <a@x> <b@y>\n");
    QCOMPARE(read.size(), 1);
    const std::unique_ptr<Base> header(read.first());
    auto *const references = static_cast<References *>(header.get());
    // Guards the purpose of the test: with a value already read, the append below would pass
    // without ever meeting the case of interest.
    QVERIFY(BasePrivate::get(references)->valueDeferred);
    // The append has to read the waiting value first. Otherwise a@x and b@y would be missing from
    // the list, or a later reading would overwrite c@z.
    references->appendIdentifier("c@z");
    // The extra parentheses keep the commas between the braces from being taken as separators of
    // macro arguments; a list of one element, as at the end of this test, does without them.
    QCOMPARE(references->identifiers(), (QVector<QByteArray>{"a@x", "b@y", "c@z"}));
    QCOMPARE(references->as7BitString(false), QByteArray("<a@x> <b@y> <c@z>"));

    References copy;
    const QVector<Base *> again = HeaderParsing::readHeaderList("References: <d@w>\n");
    const std::unique_ptr<Base> other(again.first());
    QVERIFY(BasePrivate::get(other.get())->valueDeferred);
    // Now the source is the unread one: copying has to trigger its reading, or the copy would end
    // up without d@w.
    copy.fromIdent(static_cast<References *>(other.get()));
    QCOMPARE(copy.identifiers(), QVector<QByteArray>{"d@w"});
}

// The guiless variant starts a QCoreApplication, so no display is needed. The moc output is
// included at the end because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(HeadersIdentifiersTest)
#include "tst_headers_identifiers.moc"
