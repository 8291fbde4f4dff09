/*
 * Checks how a Content node stores, parses and writes back a message: its header list, the split
 * into head and body, the tree of parts, frozen nodes and the nesting limit. The parsing tests
 * give a node raw bytes through setContent(), or setHead() and setBody(), and then call parse(),
 * which builds the header objects and moves the parts of a multipart body into children. Several
 * then compare encodedContent() with the input to show that no byte was lost. Where assemble()
 * runs first, edited header objects reach the head, unless the node is frozen.
 */
#include "Velin/content.h"
#include "Velin/headers.h"

#include "../fuzz/message_driver.h"
#include "testsupport.h"

#include <QtTest>

using namespace Velin;

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data fills
// the table for the slot named without that ending, which then runs once per row. A new column
// therefore needs an addColumn() in the one and a QFETCH() of the same name and type in the other.
class ContentTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void setHead_data();
    void setHead();
    void headerByType_data();
    void headerByType();
    void repeatedHeaders();
    void setHeader_data();
    void setHeader();
    void headerOfTypeNeverHandsOutAnotherClass();
    void contentTypeCreation();
    void typedLookupsFollowChanges_data();
    void typedLookupsFollowChanges();
    void clearing();
    void hasContent_data();
    void hasContent();
    void bodyIsMessage_data();
    void bodyIsMessage();

    void parseDefaultsContentType_data();
    void parseDefaultsContentType();
    void parseCategories_data();
    void parseCategories();
    void parseFrozen();
    void parseFrozenNested_data();
    void parseFrozenNested();
    void partsTakeHeadAndBody_data();
    void partsTakeHeadAndBody();
    void parseTwice();
    void roundTrip_data();
    void roundTrip();
    void nestingCap();

    void fuzzRegressions_data();
    void fuzzRegressions();
};

namespace {

// The object stays a Headers::Generic whatever its name, even "Content-Type", and the tests on
// typed lookups build on that. It is not deleted here or by the callers: each of them passes it on
// to appendHeader() or setHeader().
Headers::Base *generic(const char *name, const QByteArray &value)
{
    auto *h = new Headers::Generic(name);
    h->from7BitString(value);
    return h;
}

using TestSupport::parsed;
using TestSupport::typeNames;

// A chain of `levels` multiparts, each holding the next as its only part.
QByteArray nestedMultiparts(int levels)
{
    QByteArray result = "Content-Type: text/plain\n\ninnermost\n";
    // Built from the inside out, so that the last round, i = 0, writes the root. With levels = 2,
    // b1x encloses the text first and b0x then encloses that result. The number in a boundary is
    // thus the depth of its node.
    for (int i = levels - 1; i >= 0; --i) {
        // The closing x keeps one boundary from being the start of another: b1 would begin b10,
        // but b1x does not begin b10x.
        const QByteArray boundary = "b" + QByteArray::number(i) + "x";
        result = "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n\n--" + boundary
            + "\n" + result + "\n--" + boundary + "--\n";
    }
    return result;
}

// `levels` multiparts, each holding some text before and after its one
// part, around a text leaf.
QByteArray nestedWithPreambles(int levels)
{
    QByteArray result = "Content-Type: text/plain\n\ninnermost\n";
    for (int i = levels - 1; i >= 0; --i) {
        const QByteArray boundary = "b" + QByteArray::number(i) + "x";
        const QByteArray level = QByteArray::number(i);
        // Preamble and epilogue carry the same number as the boundary, so a walk down the tree can
        // tell at each depth whether a node got its own text or that of a neighbour level.
        result = "Content-Type: multipart/mixed; boundary=" + boundary + "\n\npreamble " + level
            + "\n--" + boundary + "\n" + result + "\n--" + boundary + "--\nepilogue " + level + '\n';
    }
    return result;
}

} // namespace

void ContentTest::setHead_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("empty becomes one LF") << QByteArray() << QByteArray("\n");
    QTest::newRow("LF added") << QByteArray("To: a") << QByteArray("To: a\n");
    QTest::newRow("final LF kept") << QByteArray("To: a\n") << QByteArray("To: a\n");
}

void ContentTest::setHead()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, stored);
    Content c;
    c.setHead(head);
    QCOMPARE(c.head(), stored);
    // setHead() stores bytes and no more; header objects come into being with parse(), which has
    // not run here.
    QVERIFY(c.headers().isEmpty());
}

void ContentTest::headerByType_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("found");
    QTest::newRow("exact") << QByteArray("Content-Type") << true;
    QTest::newRow("lower case") << QByteArray("content-type") << true;
    // This row and the next would both be found by a comparison that stops at the shorter of the
    // two names.
    QTest::newRow("cut short") << QByteArray("Content-Typ") << false;
    QTest::newRow("longer") << QByteArray("Content-Types") << false;
}

void ContentTest::headerByType()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, found);
    Content c;
    Headers::ContentType *ct = c.contentType(true);
    // The pointer is compared, not just the presence, so a lookup that returned some other header
    // object would fail as well.
    QCOMPARE(c.headerByType(name.constData()), found ? ct : nullptr);
    QCOMPARE(c.hasHeader(name.constData()), found);
}

void ContentTest::repeatedHeaders()
{
    Content c;
    Headers::Base *first = generic("Received", "one");
    Headers::Base *second = generic("Received", "two");
    c.appendHeader(first);
    c.appendHeader(generic("Subject", "x"));
    c.appendHeader(second);
    // Asked in lower case while the fields were added as "Received"; the result keeps list order
    // and leaves out the Subject between them.
    QCOMPARE(c.headersByType("received"), (QVector<Headers::Base *>{first, second}));
    // One call takes out one field, the first of that name. The return value tells whether there
    // was one, so the third call below gives false, and the Subject survives all three.
    QVERIFY(c.removeHeader("Received"));
    QCOMPARE(c.headersByType("Received"), QVector<Headers::Base *>{second});
    QVERIFY(c.removeHeader("Received"));
    QVERIFY(!c.removeHeader("Received"));
    QCOMPARE(typeNames(c), QByteArray("Subject;"));
}

void ContentTest::setHeader_data()
{
    QTest::addColumn<bool>("alreadyListed");
    QTest::addColumn<QByteArray>("order");
    QTest::addColumn<int>("subjects");
    // A new object replaces the first field of its name and goes last.
    QTest::newRow("new object") << false << QByteArray("To;Subject;Subject;") << 2;
    // An object that is in the list only moves; nothing is deleted.
    QTest::newRow("listed object") << true << QByteArray("To;Subject;Subject;") << 2;
}

void ContentTest::setHeader()
{
    QFETCH(bool, alreadyListed);
    QFETCH(QByteArray, order);
    QFETCH(int, subjects);
    Content c;
    // The list begins as Subject "first", To, Subject "second". In either row setHeader() takes
    // the leading Subject from its place and puts the replacement last, which gives To, Subject,
    // Subject.
    auto *subject = new Headers::Subject;
    subject->from7BitString("first");
    c.appendHeader(subject);
    c.appendHeader(generic("To", "a@b"));
    c.appendHeader(generic("Subject", "second"));
    auto *replacement = new Headers::Subject;
    replacement->from7BitString("new");
    // The spare object was never given to the node, so it has to be deleted here before the
    // pointer is set to the header that is already listed.
    if (alreadyListed) {
        delete replacement;
        replacement = subject;
    }
    c.setHeader(replacement);
    QCOMPARE(typeNames(c), order);
    QCOMPARE(c.headersByType("Subject").size(), subjects);
    // Both rows end in the same names, so the order alone cannot show which Subject is last; the
    // pointer does.
    QCOMPARE(c.headers().last(), static_cast<Headers::Base *>(replacement));
    // Appending an object a second time does not list it twice.
    c.appendHeader(replacement);
    QCOMPARE(c.headers().size(), 3);
}

// A lookup by name returns a header of whatever class carries the name, while contentType() must
// check the class too: a Generic treated as a ContentType would be used through a pointer of the
// wrong type.
void ContentTest::headerOfTypeNeverHandsOutAnotherClass()
{
    Content c;
    Headers::Base *impostor = generic("Content-Type", "image/png");
    c.appendHeader(impostor);
    QVERIFY(c.headerByType("Content-Type") == impostor);
    QCOMPARE(c.contentType(false), nullptr);
    // With a Generic holding the name, asking for creation adds a second, real ContentType beside
    // it instead of converting or returning the first.
    Headers::ContentType *real = c.contentType(true);
    QVERIFY(real);
    QVERIFY(static_cast<Headers::Base *>(real) != impostor);
    QCOMPARE(c.contentType(false), real);
    // Only a real ContentType decides the body kind.
    QVERIFY(!c.bodyIsMessage());
}

void ContentTest::contentTypeCreation()
{
    Content c;
    c.appendHeader(generic("Subject", "x"));
    QCOMPARE(c.contentType(false), nullptr);
    QCOMPARE(c.headers().size(), 1);
    Headers::ContentType *ct = c.contentType(true);
    // A created header has no value yet and goes to the end of the list. Asking again with true
    // returns the same object, so the list stays at two headers.
    QVERIFY(ct && ct->isEmpty());
    QCOMPARE(c.headers().last(), static_cast<Headers::Base *>(ct));
    QCOMPARE(c.contentType(true), ct);
    QCOMPARE(c.headers().size(), 2);
}

// contentType() and contentTransferEncoding() find what headerOfType()
// finds after every kind of change of the header list, also when they were
// asked before the change.
void ContentTest::typedLookupsFollowChanges_data()
{
    // The number selects a case in the switch of the test. An empty mimeType stands for "no
    // ContentType header left", and hasEncoding for whether a ContentTransferEncoding is still
    // found.
    QTest::addColumn<int>("change");
    QTest::addColumn<QByteArray>("mimeType");
    QTest::addColumn<bool>("hasEncoding");
    QTest::newRow("appendHeader") << 0 << QByteArray("text/plain") << true;
    QTest::newRow("removeHeader") << 1 << QByteArray() << true;
    QTest::newRow("removeHeader, other name") << 2 << QByteArray("text/plain") << false;
    QTest::newRow("setHeader") << 3 << QByteArray("image/png") << true;
    QTest::newRow("parse again") << 4 << QByteArray("image/gif") << false;
    QTest::newRow("clear") << 5 << QByteArray() << false;
    QTest::newRow("addContent") << 6 << QByteArray("multipart/mixed") << true;
    // Removing one of two parts merges the other into the node. That part is text/html without an
    // encoding field, so the node's multipart type and its 7bit field both go.
    QTest::newRow("removeContent") << 7 << QByteArray("text/html") << false;
}

void ContentTest::typedLookupsFollowChanges()
{
    QFETCH(int, change);
    QFETCH(QByteArray, mimeType);
    QFETCH(bool, hasEncoding);
    Content c;
    c.setContent("Content-Type: text/plain\nContent-Transfer-Encoding: base64\nSubject: x\n\nYWJj\n");
    c.parse();
    // Case 0 has to start without a real ContentType, so that the first lookup gives null and the
    // one after appendHeader() must find the new object.
    if (change == 0) {
        // A field of the name in another class, which the lookups pass over.
        c.removeHeader("Content-Type");
        c.setHeader(generic("Content-Type", "image/png"));
    }
    // These lookups are part of the setup: an answer kept from here would be out of date after the
    // change below.
    QCOMPARE(c.contentType(false), c.headerOfType<Headers::ContentType>());
    QCOMPARE(c.contentTransferEncoding(false), c.headerOfType<Headers::ContentTransferEncoding>());
    switch (change) {
    case 0: {
        auto *ct = new Headers::ContentType;
        ct->setMimeType("text/plain");
        c.appendHeader(ct);
        break;
    }
    case 1:
        QVERIFY(c.removeHeader("content-type"));
        break;
    case 2:
        QVERIFY(c.removeHeader("CONTENT-TRANSFER-ENCODING"));
        break;
    case 3: {
        auto *ct = new Headers::ContentType;
        ct->setMimeType("image/png");
        c.setHeader(ct);
        break;
    }
    case 4:
        c.setContent("Content-Type: image/gif\n\nGIF89a\n");
        c.parse();
        break;
    case 5:
        c.clear();
        break;
    case 6:
        // The MIME fields go to the new first part.
        c.addContent(new Content);
        break;
    case 7:
        c.setContent("Content-Type: multipart/mixed; boundary=x\nContent-Transfer-Encoding: 7bit\n\n"
                     "--x\nContent-Type: text/html\n\n<p>\n--x\nB\n--x--\n");
        c.parse();
        // Asked once more after the second parse, so that the lookup before removeContent() has
        // seen exactly the header that the merge takes away.
        QCOMPARE(c.contentTransferEncoding(false), c.headerOfType<Headers::ContentTransferEncoding>());
        c.removeContent(c.contents().at(1), true);
        break;
    }
    QCOMPARE(c.contentType(false), c.headerOfType<Headers::ContentType>());
    QCOMPARE(c.contentTransferEncoding(false), c.headerOfType<Headers::ContentTransferEncoding>());
    Headers::ContentType *const ct = c.contentType(false);
    // The two ways of looking could agree and both be wrong, so the result is also held against
    // fixed values. A null header is compared as an empty type.
    QCOMPARE(ct ? ct->mimeType() : QByteArray(), mimeType);
    QCOMPARE(c.contentTransferEncoding(false) != nullptr, hasEncoding);
}

void ContentTest::clearing()
{
    Content c;
    c.setContent("Content-Type: multipart/mixed; boundary=x\n\npre\n--x\nA\n--x\nB\n--x--\nepi\n");
    c.parse();
    QCOMPARE(c.contents().size(), 2);
    c.clear();
    QVERIFY(c.headers().isEmpty());
    QVERIFY(c.contents().isEmpty());
    QVERIFY(c.head().isEmpty() && c.body().isEmpty());
    // clear() leaves preamble and epilogue as parsed. The line end before a delimiter belongs to
    // the delimiter, hence "pre" without LF, whereas the epilogue keeps its own.
    QCOMPARE(c.preamble(), QByteArray("pre"));
    QCOMPARE(c.epilogue(), QByteArray("epi\n"));

    Content parent;
    Content *child = new Content;
    // With a multipart type in place, addContent() lists the child as it is and makes no first
    // child out of the node itself.
    parent.contentType(true)->setMimeType("multipart/mixed");
    parent.addContent(child);
    QCOMPARE(parent.contents(), QVector<Content *>{child});
    // With false the children are dropped from the list but not deleted, and their parent pointer
    // still names the old parent.
    parent.clearContents(false);
    QVERIFY(parent.contents().isEmpty());
    QCOMPARE(child->parent(), &parent);
    delete child; // the caller took it over
}

void ContentTest::hasContent_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("child");
    QTest::addColumn<bool>("result");
    QTest::newRow("new node") << QByteArray() << QByteArray() << false << false;
    QTest::newRow("head") << QByteArray("To: a\n") << QByteArray() << false << true;
    QTest::newRow("body") << QByteArray() << QByteArray("x") << false << true;
    QTest::newRow("child") << QByteArray() << QByteArray() << true << true;
}

void ContentTest::hasContent()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, body);
    QFETCH(bool, child);
    QFETCH(bool, result);
    Content c;
    // setHead() turns an empty head into one LF, so calling it for the "new node" row would give
    // that node a head and spoil the case.
    if (!head.isEmpty()) {
        c.setHead(head);
    }
    c.setBody(body);
    if (child) {
        c.contentType(true)->setMimeType("multipart/mixed");
        c.addContent(new Content);
    }
    QCOMPARE(c.hasContent(), result);
}

void ContentTest::bodyIsMessage_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("result");
    QTest::newRow("message/rfc822") << QByteArray("Content-Type: message/rfc822\n") << true;
    QTest::newRow("case and parameters")
        << QByteArray("Content-Type: Message/RFC822; name=x\n") << true;
    // Guards against matching the type by its beginning: message/rfc822x starts with
    // message/rfc822 but is another type.
    QTest::newRow("longer type") << QByteArray("Content-Type: message/rfc822x\n") << false;
    QTest::newRow("no header") << QByteArray("Subject: x\n") << false;
}

void ContentTest::bodyIsMessage()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, result);
    Content c;
    c.setHead(head);
    c.setBody("Subject: inner\n\ntext\n");
    // bodyIsMessage() goes by the ContentType object, and setHead() creates none, so the head must
    // be parsed first.
    c.parse();
    QCOMPARE(c.bodyIsMessage(), result);
}

void ContentTest::parseDefaultsContentType_data()
{
    // The test compares the charset byte for byte, so its case matters: "us-ascii" for a missing
    // or unreadable field, "US-ASCII" for a multipart that could not be split. In the latter case
    // the whole body stays, delimiter lines included.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("no Content-Type")
        << QByteArray("Subject: x\n\nbody\n") << QByteArray("us-ascii") << QByteArray("body\n");
    QTest::newRow("unreadable Content-Type")
        << QByteArray("Content-Type: ;;\n\nbody\n") << QByteArray("us-ascii")
        << QByteArray("body\n");
    QTest::newRow("multipart without boundary parameter")
        << QByteArray("Content-Type: multipart/mixed\n\n--x\nA\n--x--\n")
        << QByteArray("US-ASCII") << QByteArray("--x\nA\n--x--\n");
    // The "--x" stands in the middle of a line and so is no delimiter; without a first delimiter
    // there are no parts.
    QTest::newRow("multipart without boundary line")
        << QByteArray("Content-Type: multipart/mixed; boundary=x\n\ntext --x\n")
        << QByteArray("US-ASCII") << QByteArray("text --x\n");
}

void ContentTest::parseDefaultsContentType()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, body);
    QScopedPointer<Content> c(parsed(input));
    Headers::ContentType *ct = c->contentType(false);
    QVERIFY(ct);
    QCOMPARE(ct->mimeType(), QByteArray("text/plain"));
    QCOMPARE(ct->charset(), charset);
    QVERIFY(c->contents().isEmpty());
    QCOMPARE(c->body(), body);
    // The reading is not written back: the head keeps its bytes.
    const QByteArray head = c->head();
    c->assemble();
    QCOMPARE(c->head(), head);
    QCOMPARE(c->encodedContent(false), input);
    // Once changed, the header is written from its values.
    c->contentType()->setCharset("utf-8");
    c->assemble();
    QVERIFY(c->head().contains("Content-Type: text/plain;"));
    QVERIFY(c->head().contains("charset=\"utf-8\""));
}

void ContentTest::parseCategories_data()
{
    QTest::addColumn<QByteArray>("subtype");
    QTest::addColumn<int>("category");
    QTest::newRow("alternative") << QByteArray("alternative")
                                 << int(Headers::CategoryAlternativeChild);
    QTest::newRow("mixed") << QByteArray("mixed") << int(Headers::CategoryMixedChild);
    QTest::newRow("related") << QByteArray("related") << int(Headers::CategoryMixedChild);
}

void ContentTest::parseCategories()
{
    QFETCH(QByteArray, subtype);
    QFETCH(int, category);
    // The outer container has boundary o and two parts, a text leaf and a multipart/mixed with
    // boundary i, which holds one part of its own.
    const QByteArray input = "Content-Type: multipart/" + subtype
        + "; boundary=o\n\n--o\nContent-Type: text/plain\n\nA\n--o\n"
          "Content-Type: multipart/mixed; boundary=i\n\n--i\n\nB\n--i--\n--o--\n";
    QScopedPointer<Content> c(parsed(input));
    QCOMPARE(c->contentType()->category(), Headers::CategoryMultipart);
    const QVector<Content *> children = c->contents();
    QCOMPARE(children.size(), 2);
    // A nested container carries its parent's child category too.
    for (Content *child : children) {
        // Compared as int because the table column is an int, which Qt Test can store without
        // registering the enum as a metatype.
        QCOMPARE(int(child->contentType()->category()), category);
    }
    QCOMPARE(children.at(1)->contents().size(), 1);
    // The grandchild takes its category from its direct parent, which is multipart/mixed in all
    // rows, even when the outermost container is alternative.
    QCOMPARE(children.at(1)->contents().at(0)->contentType()->category(),
             Headers::CategoryMixedChild);
}

void ContentTest::parseFrozen()
{
    const QByteArray input = "Subject: x\nContent-Type: multipart/mixed; boundary=o\n\n"
                             "--o\nContent-Type: text/plain\n\nA\n--o--\n";
    Content c;
    // The flag is set before setContent() and parse(), and parse() passes it on to the children it
    // creates.
    c.setFrozen(true);
    c.setContent(input);
    c.parse();
    QCOMPARE(c.contents().size(), 1);
    QVERIFY(c.contents().at(0)->isFrozen());
    // The edit changes the header object alone. On a frozen node assemble() does not carry it into
    // the head, so the multipart line is still there afterwards.
    c.contentType()->setMimeType("text/html");
    c.assemble();
    QCOMPARE(c.head(), QByteArray("Subject: x\nContent-Type: multipart/mixed; boundary=o\n"));
    // The saved raw body is written out as read.
    QCOMPARE(c.encodedContent(false), input);
}

void ContentTest::parseFrozenNested_data()
{
    QTest::addColumn<bool>("frozen");
    QTest::newRow("frozen") << true;
    QTest::newRow("not frozen") << false;
}

void ContentTest::parseFrozenNested()
{
    QFETCH(bool, frozen);
    const int levels = 12;
    const QByteArray input = nestedWithPreambles(levels);
    Content c;
    c.setFrozen(frozen);
    c.setContent(input);
    c.parse();
    Content *node = &c;
    // Each round checks one node, edits it and steps to its single child, so i is the depth as
    // well as the number in the node's texts.
    for (int i = 0; i < levels; ++i) {
        QCOMPARE(node->isFrozen(), frozen);
        QCOMPARE(node->contents().size(), 1);
        QVERIFY(node->body().isEmpty()); // the children hold its bytes
        // The preamble ends before the LF that opens the first delimiter line, so "preamble 0" has
        // no line end, while the epilogue runs to the end of its part and keeps its LF.
        QCOMPARE(node->preamble(), "preamble " + QByteArray::number(i));
        QCOMPARE(node->epilogue(), "epilogue " + QByteArray::number(i) + '\n');
        // A new field at each level gives assemble() something to write; without an edit the
        // unfrozen tree could equal the input too and the last check would tell nothing.
        node->contentDescription(true)->fromUnicodeString(QStringLiteral("edited"), "us-ascii");
        node = node->contents().at(0);
    }
    QCOMPARE(node->body(), QByteArray("innermost\n"));
    // The edits do not show yet: until assemble() runs, encodedContent() writes the stored heads.
    QCOMPARE(c.encodedContent(false), input);
    // Frozen nodes keep their bytes through an assembly after edits.
    c.assemble();
    QCOMPARE(c.encodedContent(false) == input, frozen);
}

void ContentTest::partsTakeHeadAndBody_data()
{
    QTest::addColumn<QByteArray>("part");
    QTest::newRow("head and body") << QByteArray("Content-Type: text/plain\n\nbody\n");
    QTest::newRow("body starting with empty lines") << QByteArray("Subject: x\n\n\n\nbody\n");
    QTest::newRow("no head") << QByteArray("\nbody\n\nmore\n");
    QTest::newRow("no head, body starting with an empty line") << QByteArray("\n\nbody\n");
    QTest::newRow("a single LF") << QByteArray("\n");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("only a head") << QByteArray("Subject: x\nTo: y\n");
    QTest::newRow("empty line at the end") << QByteArray("Subject: x\n\n");
    QTest::newRow("one byte after the empty line") << QByteArray("Subject: x\n\nb");
    QTest::newRow("two bytes after the empty line") << QByteArray("Subject: x\n\nbc");
    // Head and body are parted by two LFs in a row. Here a CR stands between the LFs, so no such
    // place exists and the body is null.
    QTest::newRow("CR LF lines are all head") << QByteArray("Subject: x\r\n\r\nbody\r");
}

void ContentTest::partsTakeHeadAndBody()
{
    // A part becomes a child's head and body exactly as setContent() splits
    // it, whether it is the longest part or not and whether the body is
    // shared (frozen) or not.
    QFETCH(QByteArray, part);
    // The reference node is split by setContent() alone and not parsed, so it holds the plain head
    // and body to compare with.
    Content expected;
    expected.setContent(part);
    // The empty sibling cannot be longer than the part, and the one of 200 bytes is longer than
    // any part in the table, so both orders of size occur.
    const QList<QByteArray> siblings{"", QByteArray(200, 'x')};
    for (const QByteArray &sibling : siblings) {
        for (const bool frozen : {false, true}) {
            // The empty line before the sibling ends its empty head, so its body is the sibling's
            // bytes and nothing else. The LF before each delimiter line is not counted to the
            // part.
            const QByteArray input = "Content-Type: multipart/mixed; boundary=b\n\n--b\n" + part
                + "\n--b\n\n" + sibling + "\n--b--\n";
            Content c;
            c.setFrozen(frozen);
            c.setContent(input);
            c.parse();
            QCOMPARE(c.contents().size(), 2);
            const Content *child = c.contents().at(0);
            QCOMPARE(child->head(), expected.head());
            // QByteArray treats null and empty as equal, so this comparison cannot tell them apart
            // and isNull() is compared separately.
            QCOMPARE(child->body(), expected.body());
            // A part that is all head has a null body, as setContent() gives.
            QCOMPARE(child->body().isNull(), expected.body().isNull());
            QCOMPARE(c.contents().at(1)->body(), sibling);
        }
    }
}

void ContentTest::parseTwice()
{
    QScopedPointer<Content> c(
        parsed("Content-Type: multipart/mixed; boundary=x\n\n--x\nA\n--x\nB\n--x--\n"));
    QCOMPARE(c->contents().size(), 2);
    // The first parse moved the body into the children. The second one finds a multipart type over
    // an empty body, drops the children and falls back to text/plain, as for a multipart without a
    // boundary line.
    c->parse();
    QVERIFY(c->contents().isEmpty());
    QCOMPARE(c->contentType()->mimeType(), QByteArray("text/plain"));
    QCOMPARE(c->contentType()->charset(), QByteArray("US-ASCII"));
    QVERIFY(c->body().isEmpty());
    // The fallback changes or replaces the existing field; a second parse must not leave two of
    // them.
    QCOMPARE(c->headersByType("Content-Type").size(), 1);
}

void ContentTest::roundTrip_data()
{
    // The children column counts direct children, not the whole tree: the nested row has four
    // parts at two depths below the root but expects 2.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("children");
    QTest::newRow("single part") << QByteArray("Subject: x\n\nbody\n") << 0;
    QTest::newRow("body starting with empty lines")
        << QByteArray("Subject: x\n\n\n\nbody\n") << 0;
    QTest::newRow("no header block") << QByteArray("\nbody only\n") << 0;
    QTest::newRow("multipart with preamble and epilogue")
        << QByteArray("Content-Type: multipart/mixed; boundary=\"b\"\n\npreamble\n--b\n"
                      "Content-Type: text/plain\n\none\n--b\n\ntwo\n\n--b--\nepilogue\n")
        << 2;
    QTest::newRow("nested multipart")
        << QByteArray("Content-Type: multipart/mixed; boundary=o\n\n--o\n"
                      "Content-Type: multipart/alternative; boundary=i\n\n--i\n\nA\n--i\n"
                      "Content-Type: text/html\n\n<b>A</b>\n--i--\n\n--o\n"
                      "Content-Type: image/png\nContent-Transfer-Encoding: base64\n\n"
                      "iVBORw0KGgo=\n--o--\n")
        << 2;
    // The first LF after the delimiter line ends the empty head; the others belong to the body and
    // must all come back.
    QTest::newRow("headless part starting with empty lines")
        << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\n\n\n\ntext\n--b--\n") << 1;
    QTest::newRow("delimiter right after the head")
        << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\n\nA\n--b--\n") << 1;
    // "--XXAA" begins with "--XX", so a delimiter counts only if nothing else of the boundary
    // follows. Otherwise the outer body would be cut at the inner lines and give more than two
    // parts.
    QTest::newRow("nested boundary extends the outer one")
        << QByteArray("Content-Type: multipart/mixed; boundary=XX\n\n"
                      "--XX\nContent-Type: multipart/alternative; boundary=XXAA\n\n"
                      "--XXAA\n\nA\n--XXAA\nContent-Type: text/html\n\n<b>A</b>\n--XXAA--\n\n"
                      "--XX\nContent-Type: image/png\n\npng\n--XX--\n")
        << 2;
    // The soft line break and the "=3D" come back as they were: the body is written without being
    // decoded and encoded again.
    QTest::newRow("quoted-printable leaf")
        << QByteArray("Content-Transfer-Encoding: quoted-printable\n\na=3Db=\nc\n") << 0;
}

void ContentTest::roundTrip()
{
    QFETCH(QByteArray, input);
    QFETCH(int, children);
    QScopedPointer<Content> c(parsed(input));
    QCOMPARE(c->contents().size(), children);
    QCOMPARE(c->encodedContent(false), input);
}

void ContentTest::nestingCap()
{
    // Far deeper than the cap: parsing stops opening bodies at the cap,
    // the body there stays as it was, and the tree writes back unchanged.
    const int levels = Content::maxNestingDepth + 50;
    const QByteArray input = nestedMultiparts(levels);
    QScopedPointer<Content> c(parsed(input));
    int depth = 0;
    // Follows the single child at each level until a node has none; the root is depth 0.
    Content *node = c.data();
    while (!node->contents().isEmpty()) {
        QCOMPARE(node->contents().size(), 1);
        node = node->contents().at(0);
        ++depth;
    }
    QCOMPARE(depth, Content::maxNestingDepth);
    // A body left closed at the limit keeps its multipart type, unlike a multipart that cannot be
    // split, which is read as text/plain.
    QVERIFY(node->contentType()->isMultipart());
    // Node and boundary numbers agree, so the unopened body must begin with the delimiter whose
    // number is the limit itself.
    QVERIFY(node->body().startsWith("--b" + QByteArray::number(Content::maxNestingDepth) + "x\n"));
    QCOMPARE(c->encodedContent(false), input);
    // assemble() may write heads in another form than the input, so from here on the output is
    // compared with itself: parsed and written again, it must not change.
    c->assemble();
    QScopedPointer<Content> again(parsed(c->encodedContent(false)));
    QCOMPARE(again->encodedContent(false), c->encodedContent(false));
}

void ContentTest::fuzzRegressions_data()
{
    // The rows added here have to supply the "input" column that the test fetches.
    TestSupport::addRegressionRows("message-regressions");
}

void ContentTest::fuzzRegressions()
{
    // Inputs that once broke the fuzz target; an empty input is harmless.
    QFETCH(QByteArray, input);
    FuzzMessage::run(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
}

// Supplies a main() with a core application and no GUI. The class is declared in this source file,
// so its moc output has to be included below.
QTEST_GUILESS_MAIN(ContentTest)
#include "tst_content.moc"
