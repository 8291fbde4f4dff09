/*
 * Checks Message and NewsArticle as nodes of a Content tree: access to header fields, the fields
 * that assemble() adds, the search for the main body part, and messages carried inside
 * message/rfc822 nodes. A typical test turns bytes into a tree, edits or queries it, and compares
 * the written bytes or the addressed nodes. The order of calls matters: setContent() splits head
 * from body, parse() builds header objects and children, and assemble() writes edited headers back
 * into the head. Ownership is tested too, because a carried message is shared through
 * QSharedPointer and at the same time listed as a plain child of its node.
 */
#include "Velin/content.h"
#include "Velin/headers.h"
#include "Velin/message.h"
#include "Velin/newsarticle.h"

#include "testsupport.h"
#include "treewalk_p.h"

#include <QtTest>

#include <memory>

using namespace Velin;

class MessageTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void accessors_data();
    void accessors();
    void mimeType();

    void assembly_data();
    void assembly();
    void carriedMessageKeepsItsHead_data();
    void carriedMessageKeepsItsHead();

    void mainBodyPart_data();
    void mainBodyPart();

    void encapsulated_data();
    void encapsulated();
    void retypedNodeKeepsItsMessage();
    void sharedMessageOutlivesItsNode();
    void frozenNodePassesItsFlag();
    void deepNesting();
    void indexesCountTheMessage();
    void editingMovesTheMessageWithItsBody();
};

namespace {

using TestSupport::parsed;
using TestSupport::typeNames;

// The node `index` addresses below `root`: "0" is the root itself.
Content *nodeAt(Content *root, const QByteArray &index)
{
    // The root has no path below itself, so "0" is answered here and not looked up. Other texts
    // are paths of positions counted from 1: "2.1" is the first child of the second child.
    return index == "0" ? root : root->content(ContentIndex(QString::fromLatin1(index)));
}

// The index of `node` below `root` as text: "0" for the root, "-" for null.
QByteArray indexOf(Content *root, Content *node)
{
    // Null is a valid outcome of the search in mainBodyPart(), and "-" lets a table row expect it.
    if (!node) {
        return "-";
    }
    return node == root ? "0" : root->indexForContent(node).toString().toLatin1();
}

// The first node at or below `root` whose type is message/rfc822.
Content *firstMessageNode(Content *root)
{
    // The visitor steers the walk by its return value. Stop ends the whole walk and not just one
    // branch, so a later match cannot overwrite `found`; it stays null if no node matches.
    Content *found = nullptr;
    forEachNode(root, [&found](Content *node, int) {
        if (!node->bodyIsMessage()) {
            return WalkStep::Descend;
        }
        found = node;
        return WalkStep::Stop;
    });
    return found;
}

const QByteArray innerMessage = "From: Inner <inner@example.org>\nSubject: inner\n\ninner body\n";

// The plain part has index 1, the HTML part index 2. The boundary is the letter a, so a multipart
// wrapped around this one has to use another.
const QByteArray alternative = "Content-Type: multipart/alternative; boundary=a\n\n"
                               "--a\nContent-Type: text/plain\n\nplain\n"
                               "--a\nContent-Type: text/html\n\n<p>html</p>\n--a--\n";

} // namespace

// --- Accessors -----------------------------------------------------------------

namespace {

using Accessor = Headers::Base *(*)(NewsArticle &, bool);

// Lets one test body run for all the fields. The accessors return different header classes; the
// explicit return type of the lambdas converts them to Headers::Base *, and having no captures
// they all fit one function pointer type. They take a NewsArticle because it has the accessors of
// Message as well as its own.
Accessor accessorFor(const QByteArray &field)
{
    static const QMap<QByteArray, Accessor> accessors = {
        {"From", [](NewsArticle &m, bool c) -> Headers::Base * { return m.from(c); }},
        {"Sender", [](NewsArticle &m, bool c) -> Headers::Base * { return m.sender(c); }},
        {"To", [](NewsArticle &m, bool c) -> Headers::Base * { return m.to(c); }},
        {"Cc", [](NewsArticle &m, bool c) -> Headers::Base * { return m.cc(c); }},
        {"Bcc", [](NewsArticle &m, bool c) -> Headers::Base * { return m.bcc(c); }},
        {"Reply-To", [](NewsArticle &m, bool c) -> Headers::Base * { return m.replyTo(c); }},
        {"Subject", [](NewsArticle &m, bool c) -> Headers::Base * { return m.subject(c); }},
        {"Date", [](NewsArticle &m, bool c) -> Headers::Base * { return m.date(c); }},
        {"Message-ID", [](NewsArticle &m, bool c) -> Headers::Base * { return m.messageID(c); }},
        {"In-Reply-To", [](NewsArticle &m, bool c) -> Headers::Base * { return m.inReplyTo(c); }},
        {"References", [](NewsArticle &m, bool c) -> Headers::Base * { return m.references(c); }},
        {"Organization", [](NewsArticle &m, bool c) -> Headers::Base * { return m.organization(c); }},
        {"User-Agent", [](NewsArticle &m, bool c) -> Headers::Base * { return m.userAgent(c); }},
        {"Control", [](NewsArticle &m, bool c) -> Headers::Base * { return m.control(c); }},
        {"Newsgroups", [](NewsArticle &m, bool c) -> Headers::Base * { return m.newsgroups(c); }},
        {"Followup-To", [](NewsArticle &m, bool c) -> Headers::Base * { return m.followUpTo(c); }},
        {"Lines", [](NewsArticle &m, bool c) -> Headers::Base * { return m.lines(c); }},
        {"Mail-Copies-To", [](NewsArticle &m, bool c) -> Headers::Base * { return m.mailCopiesTo(c); }},
        {"Supersedes", [](NewsArticle &m, bool c) -> Headers::Base * { return m.supersedes(c); }},
    };
    // A name missing from the map gives a null pointer, which accessors() reports as a failure.
    // The lookup is case sensitive.
    return accessors.value(field);
}

} // namespace

void MessageTest::accessors_data()
{
    // The name is the key for accessorFor() and is also compared with type() of the created
    // header, so it must be spelled exactly as in both. A new row needs an entry in the map.
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("From") << QByteArray("From") << QByteArray("a@example.org");
    QTest::newRow("Sender") << QByteArray("Sender") << QByteArray("a@example.org");
    QTest::newRow("To") << QByteArray("To") << QByteArray("a@example.org");
    QTest::newRow("Cc") << QByteArray("Cc") << QByteArray("a@example.org");
    QTest::newRow("Bcc") << QByteArray("Bcc") << QByteArray("a@example.org");
    QTest::newRow("Reply-To") << QByteArray("Reply-To") << QByteArray("a@example.org");
    QTest::newRow("Subject") << QByteArray("Subject") << QByteArray("s");
    QTest::newRow("Date") << QByteArray("Date") << QByteArray("Mon, 1 Jan 2024 10:00:00 +0000");
    QTest::newRow("Message-ID") << QByteArray("Message-ID") << QByteArray("<1@example.org>");
    QTest::newRow("In-Reply-To") << QByteArray("In-Reply-To") << QByteArray("<1@example.org>");
    QTest::newRow("References") << QByteArray("References") << QByteArray("<1@example.org> <2@example.org>");
    QTest::newRow("Organization") << QByteArray("Organization") << QByteArray("o");
    QTest::newRow("User-Agent") << QByteArray("User-Agent") << QByteArray("u/1");
    QTest::newRow("Control") << QByteArray("Control") << QByteArray("cancel <a@b>");
    QTest::newRow("Newsgroups") << QByteArray("Newsgroups") << QByteArray("a.b");
    QTest::newRow("Followup-To") << QByteArray("Followup-To") << QByteArray("a.b");
    QTest::newRow("Lines") << QByteArray("Lines") << QByteArray("3");
    QTest::newRow("Mail-Copies-To") << QByteArray("Mail-Copies-To") << QByteArray("nobody");
    QTest::newRow("Supersedes") << QByteArray("Supersedes") << QByteArray("<0@example.org>");
}

void MessageTest::accessors()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, value);
    const Accessor accessor = accessorFor(field);
    QVERIFY(accessor);

    // Without the field: null without create, and nothing added.
    NewsArticle empty;
    empty.setContent("X-Other: 1\n\nbody\n");
    empty.parse();
    // Counted after parse() and not assumed to be 1: the assembly rows list a Content-Type object
    // for parsed messages whose input has no such field.
    const int fieldCount = empty.headers().size();
    QVERIFY(!accessor(empty, false));
    QCOMPARE(empty.headers().size(), fieldCount);
    // With create: a new empty object of the field's class, appended once.
    Headers::Base *const created = accessor(empty, true);
    QVERIFY(created);
    QVERIFY(created->isEmpty());
    QCOMPARE(QByteArray(created->type()), field);
    QCOMPARE(empty.headers().size(), fieldCount + 1);
    QCOMPARE(empty.headers().last(), created);
    // Asking again has to return the object made before. A second one would leave the message with
    // two fields of the same name.
    QCOMPARE(accessor(empty, true), created);
    QCOMPARE(empty.headers().size(), fieldCount + 1);

    // A field whose name is written in another case is found.
    const auto article = TestSupport::parsedNode<NewsArticle>(field.toUpper() + ": " + value + "\n\nbody\n");
    Headers::Base *const found = accessor(*article, false);
    QVERIFY(found);
    // The field is the first line of the input. Comparing pointers shows that the accessor
    // returned the parsed object itself and not a new one of equal value.
    QCOMPARE(found, article->headers().first());
}

void MessageTest::mimeType()
{
    QCOMPARE(Message::mimeType(), QStringLiteral("message/rfc822"));
}

// --- Assembly ------------------------------------------------------------------

namespace {

// What a caller does to a message before assembling it.
enum Edit { NoEdit, AddSubjectThenTo, SetFromThenSubject };

// Takes an int because the test column stores the edit as one; Edit is not declared as a
// meta-type. Passing true creates a field behind those already there, so the order of these calls
// is the order expected in the head.
void applyEdit(Message &message, int edit)
{
    switch (edit) {
    case AddSubjectThenTo:
        message.subject(true)->fromUnicodeString(QStringLiteral("s"), "us-ascii");
        message.to(true)->addAddress("b@example.org");
        break;
    case SetFromThenSubject:
        message.from(true)->addAddress("a@example.org");
        message.subject(true)->fromUnicodeString(QStringLiteral("s"), "us-ascii");
        break;
    default:
        break;
    }
}

} // namespace

void MessageTest::assembly_data()
{
    QTest::addColumn<bool>("news");
    QTest::addColumn<QByteArray>("input"); // empty: built from nothing
    QTest::addColumn<int>("edit");
    // `head` is the written text, while `order` names all header objects, including those without
    // a value. A new message has the head "MIME-Version: 1.0" but the order
    // "Date;From;MIME-Version;".
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("order");

    const QByteArray date = "Date: Mon, 1 Jan 2024 10:00:00 +0000\n";
    // Assembly appends what is missing in the order Date, From, MIME-Version. Date and From get no
    // value here, so the version is the one line written.
    QTest::newRow("new message") << false << QByteArray() << int(NoEdit)
                                 << QByteArray("MIME-Version: 1.0\n")
                                 << QByteArray("Date;From;MIME-Version;");
    // An article appends Lines ahead of what a plain message appends, also without a value.
    QTest::newRow("new article: Lines first") << true << QByteArray() << int(NoEdit)
                                              << QByteArray("MIME-Version: 1.0\n")
                                              << QByteArray("Lines;Date;From;MIME-Version;");
    // Fields made by the caller keep their place in front; the ones assembly adds follow.
    QTest::newRow("added fields in creation order") << false << QByteArray() << int(AddSubjectThenTo)
                                                    << QByteArray("Subject: s\nTo: b@example.org\n"
                                                                  "MIME-Version: 1.0\n")
                                                    << QByteArray("Subject;To;Date;From;MIME-Version;");
    QTest::newRow("a From set first keeps its place")
        << false << QByteArray() << int(SetFromThenSubject)
        << QByteArray("From: a@example.org\nSubject: s\nMIME-Version: 1.0\n")
        << QByteArray("From;Subject;Date;MIME-Version;");
    // The existing version object gets a new value and is not moved. Content-Type is listed behind
    // the parsed fields and ahead of what assembly adds, although the head gets no such line.
    QTest::newRow("another version rewritten in its place")
        << false << QByteArray("Subject: s\nMIME-Version: 2.0\nTo: b@example.org\n\nbody\n") << int(NoEdit)
        << QByteArray("Subject: s\nMIME-Version: 1.0\nTo: b@example.org\n")
        << QByteArray("Subject;MIME-Version;To;Content-Type;Date;From;");
    // Without its comment the value is 1.0, so the line is left alone: the comment and the
    // spelling "Mime-Version" survive. The order column shows the standard spelling because it
    // comes from the type names.
    QTest::newRow("1.0 with a comment kept as written")
        << false << QByteArray("Mime-Version: 1.0 (Apple Message framework v1)\nSubject: s\n\nbody\n")
        << int(NoEdit) << QByteArray("Mime-Version: 1.0 (Apple Message framework v1)\nSubject: s\n")
        << QByteArray("MIME-Version;Subject;Content-Type;Date;From;");
    QTest::newRow("missing version appended")
        << false << QByteArray("From: a@example.org\n" + date + "Subject: s\n\nbody\n") << int(NoEdit)
        << QByteArray("From: a@example.org\n" + date + "Subject: s\nMIME-Version: 1.0\n")
        << QByteArray("From;Date;Subject;Content-Type;MIME-Version;");
    // Lines stays without a value even though the body has a line, so it appears in the order but
    // not in the head.
    QTest::newRow("article: Lines ahead of the version")
        << true << QByteArray("Newsgroups: a.b\nFrom: a@example.org\n" + date + "\nbody\n") << int(NoEdit)
        << QByteArray("Newsgroups: a.b\nFrom: a@example.org\n" + date + "MIME-Version: 1.0\n")
        << QByteArray("Newsgroups;From;Date;Content-Type;Lines;MIME-Version;");
    // The Lines object of the input is reused in its place, and no second one is appended.
    QTest::newRow("article with its Lines")
        << true << QByteArray("Lines: 1\nMIME-Version: 1.0\n\nbody\n") << int(NoEdit)
        << QByteArray("Lines: 1\nMIME-Version: 1.0\n")
        << QByteArray("Lines;MIME-Version;Content-Type;Date;From;");
}

void MessageTest::assembly()
{
    QFETCH(bool, news);
    QFETCH(QByteArray, input);
    QFETCH(int, edit);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, order);

    // Held as a Message even when it is a NewsArticle, so assemble() must reach the article's rule
    // for Lines through dynamic dispatch.
    std::unique_ptr<Message> message = news ? std::make_unique<NewsArticle>() : std::make_unique<Message>();
    // A message built from nothing skips parse() and enters assembly with just the headers the
    // edit has made.
    if (!input.isEmpty()) {
        message->setContent(input);
        message->parse();
    }
    applyEdit(*message, edit);
    message->assemble();
    QCOMPARE(message->head(), head);
    QCOMPARE(typeNames(*message), order);
    // The rules guarantee objects, not fields: unset ones stay unwritten.
    QVERIFY(message->date(false));
    QVERIFY(message->from(false));
    // Dereferenced without a check because the order compared above names a MIME-Version in every
    // row. The value has to be 1.0 in the row with the comment too.
    QCOMPARE(message->headerOfType<Headers::MIMEVersion>()->as7BitString(false), QByteArray("1.0"));
    // A second assembly adds nothing more.
    message->assemble();
    QCOMPARE(message->head(), head);
    QCOMPARE(typeNames(*message), order);
}

void MessageTest::carriedMessageKeepsItsHead_data()
{
    QTest::addColumn<QByteArray>("inner");
    // Neither head meets the rules for a message being sent: one has no version, the other has
    // 2.0. A rule that reached inside would therefore change the bytes.
    QTest::newRow("without a version") << QByteArray("Subject: inner\n\nbody\n");
    QTest::newRow("with another version") << QByteArray("MIME-Version: 2.0\nSubject: inner\n\nbody\n");
}

void MessageTest::carriedMessageKeepsItsHead()
{
    // A forwarded message goes out as it came: the rules of the message
    // being sent do not reach into it.
    QFETCH(QByteArray, inner);
    // The outer version is 1.0 already, so assembling has nothing to add to the outer text and the
    // output can be compared with the input byte for byte.
    const QByteArray input = "MIME-Version: 1.0\nContent-Type: message/rfc822\n\n" + inner;
    const auto message = TestSupport::parsedNode<Message>(input);
    message->assemble();
    QCOMPARE(message->encodedContent(false), input);
    const QSharedPointer<Message> carried = message->bodyAsMessage();
    QVERIFY(carried);
    // The carried message does get Date and From objects, but they are unset and leave no trace in
    // the bytes compared above.
    QVERIFY(carried->date(false));
    QVERIFY(carried->from(false));
    // No version object is made for the carried message: the pointer is null in the first row and
    // holds the untouched 2.0 in the second.
    const Headers::MIMEVersion *const version = carried->headerOfType<Headers::MIMEVersion>();
    QCOMPARE(version ? version->as7BitString(false) : QByteArray(),
             inner.startsWith("MIME") ? QByteArray("2.0") : QByteArray());
}

// --- The main body part ----------------------------------------------------------

void MessageTest::mainBodyPart_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArrayList>("retyped"); // "index=type", applied after parsing
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("found"); // index, "0" the message, "-" none

    // The Content-Type line of the alternative doubles as the head of the first part of m, which
    // gives its two parts the indexes 1.1 and 1.2.
    const QByteArray mixedAroundAlternative = "Content-Type: multipart/mixed; boundary=m\n\n--m\n"
        + alternative + "\n--m\nContent-Type: image/png\n\npng\n--m--\n";
    const QByteArray textNotFirst = "Content-Type: multipart/mixed; boundary=m\n\n"
                                    "--m\nContent-Type: image/png\n\npng\n"
                                    "--m\nContent-Type: text/plain\n\ntext\n--m--\n";
    const QByteArray html = "Content-Type: text/html\n\n<p>html</p>\n";

    // Within an alternative the parts are searched for the type asked for, so HTML is found at 2.
    // An empty type accepts the first part.
    QTest::newRow("alternative, html asked") << alternative << QByteArrayList() << QByteArray("text/html")
                                             << QByteArray("2");
    QTest::newRow("alternative, any type") << alternative << QByteArrayList() << QByteArray() << QByteArray("1");
    QTest::newRow("alternative, type not there")
        << alternative << QByteArrayList() << QByteArray("image/png") << QByteArray("-");
    QTest::newRow("alternative, type asked in upper case")
        << alternative << QByteArrayList() << QByteArray("TEXT/HTML") << QByteArray("2");
    // Types set after parsing must match without regard to case, both for recognising the
    // alternative and for choosing the part.
    QTest::newRow("alternative and part types set in mixed case")
        << alternative << QByteArrayList{"0=Multipart/Alternative", "2=Text/HTML"} << QByteArray("text/html")
        << QByteArray("2");
    // The search enters the first part of the mixed container, finds an alternative there and goes
    // on to its plain part.
    QTest::newRow("mixed around an alternative")
        << mixedAroundAlternative << QByteArrayList() << QByteArray("text/plain") << QByteArray("1.1");
    // The text at index 2 would match, but the first part is an image, and its siblings are not
    // tried.
    QTest::newRow("mixed: only the first part is followed")
        << textNotFirst << QByteArrayList() << QByteArray("text/plain") << QByteArray("-");
    QTest::newRow("single part of another type") << html << QByteArrayList() << QByteArray("text/plain")
                                                 << QByteArray("-");
    QTest::newRow("single part, any type") << html << QByteArrayList() << QByteArray() << QByteArray("0");
    QTest::newRow("single part, type in other case") << html << QByteArrayList() << QByteArray("Text/Html")
                                                     << QByteArray("0");
    // Retyping leaves the node a multipart with no children. The search must then find nothing
    // instead of returning the node itself.
    QTest::newRow("multipart without parts")
        << QByteArray("Subject: x\n\nbody\n") << QByteArrayList{"0=multipart/mixed"} << QByteArray()
        << QByteArray("-");
}

void MessageTest::mainBodyPart()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArrayList, retyped);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, found);
    const auto message = TestSupport::parsedNode<Message>(input);
    // Changes the types on the parsed tree without parsing again, so the structure stays as it
    // was. "2=Text/HTML" is cut at the equals sign into the index 2 and the new type.
    for (const QByteArray &change : qAsConst(retyped)) {
        const int equals = change.indexOf('=');
        Content *const node = nodeAt(message.get(), change.left(equals));
        QVERIFY(node);
        node->contentType(true)->setMimeType(change.mid(equals + 1));
    }
    QCOMPARE(indexOf(message.get(), message->mainBodyPart(type)), found);
}

// --- Encapsulated messages --------------------------------------------------------

void MessageTest::encapsulated_data()
{
    QTest::addColumn<QByteArray>("input");
    // Whether parsing turns the body into a Message child. If not, the node is a leaf that keeps
    // the body as bytes.
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QByteArray>("payload"); // decodedContent() of the message/rfc822 node

    const QByteArray rfc822 = "Content-Type: message/rfc822\n";
    QTest::newRow("the whole body") << rfc822 + '\n' + innerMessage << true << innerMessage;
    // The LF ahead of a boundary belongs to the boundary and not to the part, so the payload is
    // innerMessage without its last byte.
    QTest::newRow("a part of a multipart")
        << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nhello\n"
                      "--b\n" + rfc822 + '\n' + innerMessage + "--b--\n")
        << true << innerMessage.chopped(1);
    QTest::newRow("type in other case, with parameters")
        << "Content-Type: Message/RFC822; name=\"fwd.eml\"\n\n" + innerMessage << true << innerMessage;
    // An encoding decides whether a node is opened. With 7bit, 8bit, binary and an unknown name
    // the body is taken as it stands and can be parsed in place; the encodings that transform the
    // bytes leave a leaf.
    QTest::newRow("7bit") << rfc822 + "Content-Transfer-Encoding: 7bit\n\n" + innerMessage << true
                          << innerMessage;
    QTest::newRow("8bit") << rfc822 + "Content-Transfer-Encoding: 8bit\n\nSubject: caf\xc3\xa9\n\nb\n" << true
                          << QByteArray("Subject: caf\xc3\xa9\n\nb\n");
    QTest::newRow("binary") << rfc822 + "Content-Transfer-Encoding: binary\n\n" + innerMessage << true
                            << innerMessage;
    QTest::newRow("unknown encoding") << rfc822 + "Content-Transfer-Encoding: x-other\n\n" + innerMessage
                                      << true << innerMessage;
    // The first empty line ends the head of the node, the second ends the empty head of the
    // message. The payload therefore starts with an LF, which must not get lost on writing.
    QTest::newRow("headless message") << rfc822 + "\n\nbody only\n" << true << QByteArray("\nbody only\n");
    // One empty line separates head and body; the two after it belong to the body and have to
    // survive.
    QTest::newRow("message whose body starts with empty lines")
        << rfc822 + "\nSubject: x\n\n\n\nbody\n" << true << QByteArray("Subject: x\n\n\n\nbody\n");
    QTest::newRow("without a final LF") << rfc822 + "\nSubject: x\n\nbody" << true
                                        << QByteArray("Subject: x\n\nbody");
    // The node keeps the encoded text as its body, so it is written back unchanged, while
    // decodedContent() turns "a=3Db" into "a=b".
    QTest::newRow("quoted-printable stays a leaf")
        << rfc822 + "Content-Transfer-Encoding: quoted-printable\n\nSubject: a=3Db\n\nbody\n" << false
        << QByteArray("Subject: a=b\n\nbody\n");
    QTest::newRow("base64 stays a leaf")
        << rfc822 + "Content-Transfer-Encoding: base64\n\n" + innerMessage.toBase64() + '\n' << false
        << innerMessage;
    QTest::newRow("x-uuencode stays a leaf")
        << rfc822 + "Content-Transfer-Encoding: x-uuencode\n\nbegin 644 m.eml\n#0V%T\n`\nend\n" << false
        << QByteArray("Cat");
    // Nothing follows the empty line that ends the head, so there are no bytes to make a message
    // from.
    QTest::newRow("empty body stays a leaf") << rfc822 + '\n' << false << QByteArray();
}

void MessageTest::encapsulated()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, opened);
    QFETCH(QByteArray, payload);
    QScopedPointer<Content> root(parsed(input));
    Content *const node = firstMessageNode(root.data());
    QVERIFY(node);
    // Compared before any assembly: parsing alone must not change what is written.
    QCOMPARE(root->encodedContent(false), input);

    const QSharedPointer<Message> message = node->bodyAsMessage();
    QCOMPARE(bool(message), opened);
    if (opened) {
        // Once opened, the content lives in the child. The node's own body is empty, and
        // decodedContent() has to get the payload from the message. The shared pointer and the
        // child list refer to the same object.
        QVERIFY(node->body().isEmpty());
        QCOMPARE(node->contents(), QVector<Content *>{message.data()});
        QCOMPARE(message->parent(), node);
        QCOMPARE(message->encodedContent(false), payload);
        // Head and body as setContent() splits the payload.
        Content expected;
        // An unparsed Content is enough as a reference, because setContent() already separates
        // head and body.
        expected.setContent(payload);
        QCOMPARE(message->head(), expected.head());
        QCOMPARE(message->body(), expected.body());
    } else {
        QVERIFY(node->contents().isEmpty());
        // Among the leaves, just the row with the empty body has an input that ends this way. The
        // encoded rows must have kept their body.
        QCOMPARE(node->body().isEmpty(), input.endsWith("rfc822\n\n"));
    }
    QCOMPARE(node->decodedContent(), payload);
    // Unedited, the tree assembles to the same bytes.
    root->assemble();
    QCOMPARE(root->encodedContent(false), input);
    // Passing true writes CRLF line ends. A plain replacement gives the expected text because none
    // of the inputs contains a CR.
    QCOMPARE(root->encodedContent(true), QByteArray(input).replace("\n", "\r\n"));
}

void MessageTest::retypedNodeKeepsItsMessage()
{
    QScopedPointer<Content> root(parsed("Content-Type: message/rfc822\n\n" + innerMessage));
    // The temporary shared pointer is gone after this statement; the raw pointer stays valid
    // because the node still holds the message.
    Message *const message = root->bodyAsMessage().data();
    QVERIFY(message);
    root->contentType()->setMimeType("application/octet-stream");
    // bodyAsMessage() goes by the current type, so it returns null after the change. The message
    // itself is neither freed nor detached, and stays the node's child.
    QVERIFY(!root->bodyAsMessage());
    QCOMPARE(root->contents(), QVector<Content *>{message});
    QCOMPARE(message->parent(), root.data());
}

void MessageTest::sharedMessageOutlivesItsNode()
{
    // Declared outside the block so that it holds the last reference once the tree is destroyed.
    QSharedPointer<Message> kept;
    {
        QScopedPointer<Content> root(parsed("Content-Type: message/rfc822\n\n" + innerMessage));
        kept = root->bodyAsMessage();
        QVERIFY(kept);
        QCOMPARE(kept->parent(), root.data());
    }
    // The node has to clear the parent pointer of a message that outlives it; otherwise parent()
    // would point to freed memory.
    QVERIFY(!kept->parent());
    QCOMPARE(kept->subject()->asUnicodeString(), QStringLiteral("inner"));
    QCOMPARE(kept->from()->addresses(), QVector<QByteArray>{"inner@example.org"});

    QScopedPointer<Content> root(parsed("Content-Type: message/rfc822\n\n" + innerMessage));
    // The assignment also releases the message from the first half, whose last owner was `kept`.
    kept = root->bodyAsMessage();
    // Clearing is the second way to part from a message while someone else holds it: the node must
    // forget it, and the survivor must have no parent.
    root->clearContents();
    QVERIFY(root->contents().isEmpty());
    QVERIFY(!root->bodyAsMessage());
    QVERIFY(!kept->parent());
}

void MessageTest::frozenNodePassesItsFlag()
{
    const QByteArray input = "Content-Type: message/rfc822\n\n" + innerMessage;
    Content root;
    // Set before parse(), because that call creates the message and the flag has to be there to be
    // handed on.
    root.setFrozen(true);
    root.setContent(input);
    root.parse();
    const QSharedPointer<Message> message = root.bodyAsMessage();
    QVERIFY(message);
    QVERIFY(message->isFrozen());
    // Changes the header object, but in a frozen message assemble() must not write it out. Both
    // the full text and the decoded payload stay those of the input.
    message->subject()->fromUnicodeString(QStringLiteral("edited"), "us-ascii");
    root.assemble();
    QCOMPARE(root.encodedContent(false), input);
    QCOMPARE(root.decodedContent(), innerMessage);
}

void MessageTest::deepNesting()
{
    // Far deeper than the cap: each message counts as a level, the one at
    // the cap keeps the rest as its body, and everything writes back as it
    // was read.
    const int levels = 20000;
    const QByteArray level = "Content-Type: message/rfc822\n\n";
    const QByteArray innermost = "Subject: innermost\n\nbody\n";
    // The body of one level is the whole next level, so the input is one chain of messages with a
    // single child at a time.
    const QByteArray input = level.repeated(levels) + innermost;
    QScopedPointer<Content> root(parsed(input));
    Content *node = root.data();
    int depth = 0;
    // Goes down in a loop and expects exactly one child, a Message, at each opened level. `depth`
    // counts the steps below the root, so the root itself is at 0.
    while (!node->contents().isEmpty()) {
        QCOMPARE(node->contents().size(), 1);
        node = node->contents().first();
        QVERIFY(dynamic_cast<Message *>(node));
        ++depth;
    }
    QCOMPARE(depth, Content::maxNestingDepth);
    QVERIFY(node->bodyIsMessage());
    // The node at the cap has the type of a message node but was not opened, so it has no message
    // to return.
    QVERIFY(!node->bodyAsMessage());
    // The root takes one level head and each of the maxNestingDepth nodes below it takes another,
    // which is where the extra 1 comes from. With a cap of 100, 20000 - 100 - 1 = 19899 heads
    // would be left in the last body.
    const QByteArray rest = level.repeated(levels - Content::maxNestingDepth - 1) + innermost;
    QCOMPARE(node->body(), rest);
    QCOMPARE(node->decodedContent(), rest);
    QCOMPARE(root->encodedContent(false), input);
    root->assemble();
    QCOMPARE(root->encodedContent(false), input);
}

void MessageTest::indexesCountTheMessage()
{
    // The inner parts begin with an empty line and so have no header fields. The boundaries i and
    // o differ, so the outer multipart does not end at an inner boundary line.
    const QByteArray carried = "Content-Type: multipart/mixed; boundary=i\n\n"
                               "--i\n\none\n--i\n\ntwo\n--i\n\nthree\n--i--\n";
    QScopedPointer<Content> root(parsed("Content-Type: multipart/mixed; boundary=o\n\n"
                                        "--o\nContent-Type: text/plain\n\nfirst\n"
                                        "--o\nContent-Type: message/rfc822\n\n"
                                        + carried + "--o--\n"));
    Content *const part = root->content(ContentIndex(QStringLiteral("2")));
    QVERIFY(part);
    // The message takes an index level of its own: 2 is the part, 2.1 the message in it, and 2.1.3
    // the third part of that message.
    Content *const message = root->content(ContentIndex(QStringLiteral("2.1")));
    QCOMPARE(message, part->bodyAsMessage().data());
    Content *const third = root->content(ContentIndex(QStringLiteral("2.1.3")));
    QVERIFY(third);
    QCOMPARE(third->decodedContent(), QByteArray("three"));
    // The way up must agree with the way down: index() gives the path that content() followed, and
    // topLevel() passes through the message to the outermost root.
    QCOMPARE(third->index().toString(), QStringLiteral("2.1.3"));
    QCOMPARE(third->topLevel(), root.data());
    // The search for text enters the carried message as well and ends at its first part.
    QCOMPARE(part->textContent(), message->contents().first());
}

void MessageTest::editingMovesTheMessageWithItsBody()
{
    const QByteArray input = "Content-Type: message/rfc822\n\n" + innerMessage;

    // A message node made a container: its first part carries the message.
    QScopedPointer<Content> root(parsed(input));
    // The message remains the same object through all the moves that follow, so this pointer can
    // be compared after each step.
    Content *const message = root->contents().first();
    auto *const added = new Content;
    root->addContent(added);
    // The root held a message itself, so adding a part first moves that message into a new child.
    // The two parts are this child and then `added`.
    QCOMPARE(root->contents().size(), 2);
    Content *const first = root->contents().first();
    QCOMPARE(first->contents(), QVector<Content *>{message});
    QCOMPARE(message->parent(), first);
    QVERIFY(first->bodyAsMessage());
    // The message belongs to its node: it cannot be added elsewhere.
    root->addContent(message);
    // The refused call must leave the list and the parent as they were. Otherwise the message
    // would have two places in the tree.
    QCOMPARE(root->contents().size(), 2);
    QCOMPARE(message->parent(), first);
    // Back to one part: the container takes over the message again.
    root->removeContent(added, true);
    // The wrapper has dissolved and the message is a direct child of the root again, as after
    // parsing. `first` is not used from here on.
    QCOMPARE(root->contents(), QVector<Content *>{message});
    QCOMPARE(message->parent(), root.data());
    QVERIFY(root->bodyAsMessage());
    root->assemble();
    // Parsing the written bytes again shows that the edits left a proper message node in the
    // output and not just in memory.
    QScopedPointer<Content> again(parsed(root->encodedContent(false)));
    QVERIFY(again->bodyAsMessage());
    QCOMPARE(again->bodyAsMessage()->encodedContent(false), innerMessage);

    // Retyped as a multipart, the node still hands its message to a first
    // child: a node never lists children beside a message.
    again->contentType()->setMimeType("multipart/mixed");
    // Fetched before the part is added, because afterwards the first child is the wrapper and the
    // message sits one level lower.
    Content *const carried = again->contents().first();
    auto *const extra = new Content;
    again->addContent(extra);
    QCOMPARE(again->contents().size(), 2);
    QCOMPARE(again->contents().first()->contents(), QVector<Content *>{carried});
    // The new part goes behind the wrapper, so adding it does not take the message's place in
    // front.
    QCOMPARE(again->contents().at(1), extra);
}

QTEST_GUILESS_MAIN(MessageTest)
#include "tst_message.moc"
