/*
 * Checks that mail content trees write out correctly and read back as the same data. A typical
 * test builds a tree by hand or gets one from parsed(), changes it, calls assemble() to bring the
 * head and boundaries up to date, and takes the bytes from encodedContent(). Those bytes are then
 * often parsed again and compared, because a wrong label, boundary or line end shows up as
 * different data on the second read. Two states matter throughout: whether a body is held encoded
 * or decoded, and which boundary a container uses. The last tests cover counts and sizes, and
 * trees far deeper than the stack could take by recursion.
 */
#include "Velin/content.h"
#include "Velin/headers.h"
#include "Velin/util.h"

#include <QTextCodec>
#include <QThread>
#include "testsupport.h"

#include <QtTest>

#include <functional>

using namespace Velin;

// Qt Test runs a slot named x_data() first and then x() once per row it made, so the column names
// and types there must match the QFETCH lines in x(). Slots without such a partner run once. No
// state is kept in the class, so each row builds its own tree.
class ContentOutputTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void encodedContent_data();
    void encodedContent();
    void encodedContentCrLf_data();
    void encodedContentCrLf();
    void encodedBody_data();
    void encodedBody();
    void assembleFrozen();
    void assembleGivesContainerABoundary();
    void noHeaderInjection_data();
    void noHeaderInjection();
    void decodedContent_data();
    void decodedContent();
    void decodedContentOfStoredBody_data();
    void decodedContentOfStoredBody();
    void decodingInPlaceKeepsTheData_data();
    void decodingInPlaceKeepsTheData();
    void writtenAndReadBack_data();
    void writtenAndReadBack();
    void writtenMessageIsAFixedPoint_data();
    void writtenMessageIsAFixedPoint();
    void freshBoundary_data();
    void freshBoundary();
    void freshBoundaryOfNestedContainers_data();
    void freshBoundaryOfNestedContainers();
    void decodedText_data();
    void decodedText();
    void decodedTextOfNonText();
    void changeEncoding_data();
    void changeEncoding();
    void changeEncodingToSevenBit_data();
    void changeEncodingToSevenBit();
    void fromUnicodeString_data();
    void fromUnicodeString();
    void sizes();
    void deepTreeWalks();
    void uuencodedTextSurvivesReading();
};

namespace {

using TestSupport::parsed;

// Runs `work` on a thread with a small stack: walks that recursed once per
// tree level would overflow it on the deep trees used here.
void onSmallStack(const std::function<void()> &work)
{
    // The work may capture locals of the caller by reference, because this function does not
    // return normally before the thread has finished.
    QThread *thread = QThread::create(work);
    // The stack size only takes effect when it is set before start().
    thread->setStackSize(256 * 1024);
    thread->start();
    // Without a time limit wait() blocks until the work is done; after that the caller can read
    // what the work wrote without a lock.
    QVERIFY(thread->wait());
    delete thread;
}

// Every node's type and number of children, in tree order.
QByteArrayList shapeOf(Content *node)
{
    // Passing true gives a usable field even for a node that has none yet, so the pointer needs no
    // check. A multipart/mixed with one text/plain child yields "multipart/mixed 1" followed by
    // "text/plain 0".
    QByteArrayList shape{node->contentType(true)->mimeType() + ' '
                         + QByteArray::number(node->contents().size())};
    for (Content *child : node->contents()) {
        // This recurses once per level, so it suits the shallow trees of the fixed point test but
        // not the one in deepTreeWalks().
        shape += shapeOf(child);
    }
    return shape;
}

// The bytes of a string literal, NULs included.
template <int size>
QByteArray bytes(const char (&literal)[size])
{
    // The array size counts the terminating NUL, which is dropped here: "b\0c" has size 4 and
    // gives 3 bytes. Building from a plain char pointer would stop at the first NUL and give 1
    // byte.
    return QByteArray(literal, size - 1);
}

// The message assembled and written with LF line ends.
QByteArray assembled(Content *message)
{
    // Changes to the fields and any new boundary reach the stored head through assemble(), so it
    // comes before the writing.
    message->assemble();
    return message->encodedContent(false);
}

} // namespace

void ContentOutputTest::encodedContent_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("result");
    // The empty line that separates head and body is written even when there is no head; without
    // it the first body line would be read as a header field.
    QTest::newRow("empty head") << QByteArray() << QByteArray("line\n") << QByteArray("\nline\n");
    // The head brings the LF of its last field, and the second LF is the separator, which stays
    // when no body follows.
    QTest::newRow("empty body") << QByteArray("To: a\n") << QByteArray()
                                << QByteArray("To: a\n\n");
    QTest::newRow("head and body") << QByteArray("To: a\n") << QByteArray("x\n")
                                   << QByteArray("To: a\n\nx\n");
    // A body set by the caller is payload: its empty lines follow the one
    // that ends the head.
    QTest::newRow("body starting with LF")
        << QByteArray("To: a\n") << QByteArray("\nx\n") << QByteArray("To: a\n\n\nx\n");
    QTest::newRow("body starting with two LFs")
        << QByteArray("To: a\n") << QByteArray("\n\nx\n") << QByteArray("To: a\n\n\n\nx\n");
    QTest::newRow("empty head, body starting with LF")
        << QByteArray() << QByteArray("\nx\n") << QByteArray("\n\nx\n");
}

void ContentOutputTest::encodedContent()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, result);
    Content c;
    // Without this call the node keeps the head it was created with, so the empty rows cover a
    // node whose head was never set.
    if (!head.isEmpty()) {
        c.setHead(head);
    }
    c.setBody(body);
    // There is no assemble() here: the stored head has to go out exactly as it was set, with just
    // the separator added.
    QCOMPARE(c.encodedContent(false), result);
}

void ContentOutputTest::encodedContentCrLf_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("result");
    // Each LF becomes CR LF, including the one that forms the empty line between head and body.
    QTest::newRow("LF only") << QByteArray("To: a\n\nx\ny\n") << QByteArray("To: a\r\n\r\nx\r\ny\r\n");
    // A header value that kept a stray CR before its LF gets no second CR,
    // and the LFs after it still get theirs.
    QTest::newRow("stray CR in the head")
        << QByteArray("Subject: x\r\nTo: a\n\nbody\n")
        << QByteArray("Subject: x\r\nTo: a\r\n\r\nbody\r\n");
    QTest::newRow("multipart")
        << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\n\nA\n--b--\n")
        << QByteArray("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nA\r\n--b--\r\n");
}

void ContentOutputTest::encodedContentCrLf()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, result);
    QScopedPointer<Content> c(parsed(input));
    // The multipart row also shows that the text of nested parts is converted once and not again
    // by the container around them, which would give CR CR LF.
    QCOMPARE(c->encodedContent(true), result);
}

void ContentOutputTest::encodedBody_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("result");
    // The decoded flag says what the body holds. When true it is raw data and gets encoded on
    // output: 5 bytes become 8 base64 characters and a line end.
    QTest::newRow("base64 to encode") << int(Headers::EncodingBase64) << true
                                      << QByteArray("hello") << QByteArray("aGVsbG8=\n");
    // With the flag false the body is in its transfer form already and goes out untouched;
    // encoding it again would wrap base64 in base64.
    QTest::newRow("base64 already encoded") << int(Headers::EncodingBase64) << false
                                            << QByteArray("aGVsbG8=\n") << QByteArray("aGVsbG8=\n");
    QTest::newRow("quoted-printable to encode")
        << int(Headers::EncodingQuotedPrintable) << true << QByteArray("a=b\n")
        << QByteArray("a=3Db\n");
    // 8bit has no transfer form of its own, so even a decoded body passes through byte for byte.
    QTest::newRow("8bit as is") << int(Headers::Encoding8Bit) << true << QByteArray("\xe9\n")
                                << QByteArray("\xe9\n");
}

void ContentOutputTest::encodedBody()
{
    QFETCH(int, encoding);
    QFETCH(bool, decoded);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, result);
    Content c;
    c.contentTransferEncoding(true)->setEncoding(Headers::contentEncoding(encoding));
    // setBody() leaves this flag alone, as the row with an already encoded body shows, so the flag
    // must be set to match the body by hand.
    c.contentTransferEncoding(true)->setDecoded(decoded);
    c.setBody(body);
    QCOMPARE(c.encodedBody(), result);
}

void ContentOutputTest::assembleFrozen()
{
    // The extra blanks and the upper-case type would not survive if the head were built again from
    // its parsed fields, so an exact match proves that it was not.
    const QByteArray head = "Subject:   spaced  \nContent-Type: TEXT/plain\n";
    Content c;
    // Freezing comes before the content is set and parsed, so the node is frozen during all the
    // later steps.
    c.setFrozen(true);
    c.setContent(head + "\nbody\n");
    c.parse();
    // The change lands in the parsed field only. For a frozen node assemble() must not carry it
    // over into the head.
    c.contentType()->setMimeType("text/html");
    c.assemble();
    QCOMPARE(c.head(), head);
}

void ContentOutputTest::assembleGivesContainerABoundary()
{
    Content root;
    root.contentType(true)->setMimeType("multipart/mixed");
    // addContent() hands the parts to the container, which deletes them with itself; that is why
    // nothing here deletes a and b.
    auto *a = new Content;
    a->setBody("A\n");
    auto *b = new Content;
    b->setBody("B\n");
    root.addContent(a);
    root.addContent(b);
    QVERIFY(root.contentType()->boundary().isEmpty());
    root.assemble();
    const QByteArray boundary = root.contentType()->boundary();
    // A generated boundary starts with this prefix, which tells it apart from one set by the
    // caller.
    QVERIFY(boundary.startsWith("nextPart"));
    // The head has to name the very boundary that the body is split with, or a reader finds no
    // parts.
    QVERIFY(root.head().contains(boundary));
    const QByteArray written = root.encodedContent(false);
    // A container written with an empty boundary would have bare "--" lines between its parts.
    QVERIFY(!written.contains("\n--\n"));
    QScopedPointer<Content> again(parsed(written));
    QCOMPARE(again->contents().size(), 2);
    // The LF just before a delimiter line belongs to the delimiter, so the writer has to add one
    // of its own for the LF of "B\n" to come back as data.
    QCOMPARE(again->contents().at(1)->body(), QByteArray("B\n"));

    // Without its Content-Type field a container is written as a
    // multipart/mixed, with the same bytes every time.
    root.removeHeader("Content-Type");
    root.assemble();
    QCOMPARE(root.contentType()->mimeType(), QByteArray("multipart/mixed"));
    const QByteArray retyped = root.encodedContent(false);
    // The field created by the first call exists now, so this call must keep its boundary. Drawing
    // a new one each time would change the bytes on every write.
    root.assemble();
    QCOMPARE(root.encodedContent(false), retyped);
    QScopedPointer<Content> reread(parsed(retyped));
    QCOMPARE(reread->contents().size(), 2);
}

void ContentOutputTest::noHeaderInjection_data()
{
    QTest::addColumn<QString>("subject");
    // An empty value means that the row makes no claim on the exact Subject line; just the
    // structure of the head is checked then.
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plain value written as it is")
        << QStringLiteral("hello world") << QByteArray("Subject: hello world\n");
    QTest::newRow("LF starting a field")
        << QStringLiteral("hi\nBcc: victim@example.org") << QByteArray();
    QTest::newRow("empty line ending the block")
        << QStringLiteral("hi\n\nbody text") << QByteArray();
    QTest::newRow("bare CR") << QStringLiteral("hi\rBcc: x@y") << QByteArray();
    QTest::newRow("CR LF") << QStringLiteral("hi\r\nBcc: x@y") << QByteArray();
    QTest::newRow("NUL") << QStringLiteral("hi") + QChar(0) + QStringLiteral("there")
                         << QByteArray();
    QTest::newRow("final LF") << QStringLiteral("hi\n") << QByteArray();
    QTest::newRow("line break before the name")
        << QStringLiteral("\r\nX: y") << QByteArray();
    // Replacing single CR LF pairs is not enough for this row: the surplus CRs around them would
    // remain, and one of them could end up in front of another LF.
    QTest::newRow("CR runs around an LF")
        << QStringLiteral("hi\r\r\r\n\r\r\r\nBcc: x@y") << QByteArray();
}

void ContentOutputTest::noHeaderInjection()
{
    QFETCH(QString, subject);
    QFETCH(QByteArray, field);
    Content c;
    // The same text enters the head by four routes, each with its own code to write it: an
    // unstructured field from Unicode, a generic field from raw bytes, a Content-Type parameter,
    // and further down a field name.
    auto *s = new Headers::Subject;
    s->fromUnicodeString(subject, "us-ascii");
    c.appendHeader(s);
    auto *g = new Headers::Generic("X-Name");
    g->from7BitString(subject.toLatin1());
    c.appendHeader(g);
    c.contentType(true)->setMimeType("text/plain");
    c.contentType()->setParameter(QStringLiteral("name"), subject);
    // The field name itself may carry such bytes too (as read from input).
    const QByteArray name = subject.toLatin1() + "-Name";
    // The length is passed because the name may contain a NUL, at which a plain C string would
    // end.
    auto *n = new Headers::Generic(name.constData(), name.size());
    n->from7BitString("v");
    c.appendHeader(n);
    c.setBody("body\n");
    c.assemble();
    const QByteArray head = c.head();
    if (!field.isEmpty()) {
        QVERIFY(head.startsWith(field));
    }
    QVERIFY(!head.contains('\0'));
    // Two LFs in a row would end the header block early, and the fields after them would be read
    // as body text.
    QVERIFY(!head.contains("\n\n"));
    const QList<QByteArray> lines = head.split('\n');
    // A line that does not begin with a blank or a tab starts a field; other lines continue the
    // one above. Text that broke out of a value would therefore appear here as an additional
    // start.
    QStringList fieldStarts;
    for (const QByteArray &line : lines) {
        // A CR may stand only before the LF that ends a line.
        QVERIFY(!line.chopped(line.endsWith('\r') ? 1 : 0).contains('\r'));
        if (!line.isEmpty() && line.at(0) != ' ' && line.at(0) != '\t') {
            fieldStarts << QString::fromLatin1(line.left(line.indexOf(':')));
        }
    }
    // Four fields were put in, so four lines may start one, however many line breaks the value
    // had.
    QCOMPARE(fieldStarts.size(), 4);
    // Fields are written in the order in which they were added. The fourth name depends on the
    // row, so it is counted but not compared.
    QCOMPARE(fieldStarts.mid(0, 3), (QStringList{QStringLiteral("Subject"), QStringLiteral("X-Name"),
                                                 QStringLiteral("Content-Type")}));
    // Reading the message back is the second proof: the same number of fields, and a body that has
    // neither gained nor lost a line.
    QScopedPointer<Content> again(parsed(c.encodedContent(false)));
    QCOMPARE(again->headers().size(), 4);
    QCOMPARE(again->body(), QByteArray("body\n"));
}

void ContentOutputTest::decodedContent_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("result");
    // Quoted-printable hands out exactly the data: a final line break is
    // data, a soft one is not.
    const QByteArray qp = "Content-Transfer-Encoding: quoted-printable\n\n";
    QTest::newRow("quoted-printable keeps its final LF") << qp + "a=3Db\n" << QByteArray("a=b\n");
    QTest::newRow("quoted-printable without final LF") << qp + "abc" << QByteArray("abc");
    // An encoded LF counts as data just like a real line break, so when both are present, as in
    // the next row, the result ends in two LFs.
    QTest::newRow("quoted-printable encoded LF") << qp + "abc=0A" << QByteArray("abc\n");
    QTest::newRow("quoted-printable encoded LF and line break")
        << qp + "abc=0A\n" << QByteArray("abc\n\n");
    // A "=" at the end of a line joins it to the next one, so this line break vanishes with it.
    QTest::newRow("quoted-printable soft break at the end") << qp + "abc=\n" << QByteArray("abc");
    // The LF that the head/body split puts in front of a body that begins
    // with an empty line is no payload.
    QTest::newRow("7bit starting with an empty line")
        << QByteArray("Subject: x\n\n\nab\n") << QByteArray("\nab\n");
    // Of the four LFs in a row, the first ends the field and the second ends the head. The other
    // two are data and have to come out.
    QTest::newRow("7bit starting with two empty lines")
        << QByteArray("Subject: x\n\n\n\nab\n") << QByteArray("\n\nab\n");
    QTest::newRow("7bit of empty lines only")
        << QByteArray("Subject: x\n\n\n\n") << QByteArray("\n\n");
    QTest::newRow("quoted-printable starting with an empty line")
        << qp + "\na=3Db\n" << QByteArray("\na=b\n");
    // Line breaks mean nothing within base64, so the empty line does not show up in the data,
    // unlike in the rows above.
    QTest::newRow("base64 starting with an empty line")
        << QByteArray("Content-Transfer-Encoding: base64\n\n\naGk=\n") << QByteArray("hi");
    QTest::newRow("binary starting with an empty line")
        << QByteArray("Content-Transfer-Encoding: binary\n\n\nab") << QByteArray("\nab");
    QTest::newRow("no head, starting with an empty line")
        << QByteArray("\n\nab\n") << QByteArray("\nab\n");
    // The explicit length is needed since the expected data begins with a NUL byte.
    QTest::newRow("base64 exact")
        << QByteArray("Content-Transfer-Encoding: base64\n\nAAEC/w==\n")
        << QByteArray("\x00\x01\x02\xff", 4);
    // The padding ends the data; the characters after it neither add bytes nor make the decoder
    // give up what it already has.
    QTest::newRow("base64 broken keeps what decoded")
        << QByteArray("Content-Transfer-Encoding: base64\n\naGVsbG8=garbage\n")
        << QByteArray("hello");
    QTest::newRow("binary unchanged") << QByteArray("Content-Transfer-Encoding: binary\n\nab\n")
                                      << QByteArray("ab\n");
    QTest::newRow("7bit is decoded already") << QByteArray("Subject: x\n\nab\n")
                                             << QByteArray("ab\n");
    QTest::newRow("empty body") << QByteArray("Content-Transfer-Encoding: base64\n\n")
                                << QByteArray();
    // In uuencoding the first character of a line gives its length plus 32: "#" is 35, so the line
    // holds 3 bytes. The begin and end lines are framing and do not reach the result.
    QTest::newRow("uuencode")
        << QByteArray("Content-Transfer-Encoding: x-uuencode\n\nbegin 644 f\n#86)C\n`\nend\n")
        << QByteArray("abc");
}

void ContentOutputTest::decodedContent()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, result);
    QScopedPointer<Content> c(parsed(input));
    // Taken before the call, to show that decodedContent() works on a copy and leaves the stored
    // body encoded. decodedText() differs in this point.
    const QByteArray body = c->body();
    QCOMPARE(c->decodedContent(), result);
    QCOMPARE(c->body(), body);
}

void ContentOutputTest::decodedContentOfStoredBody_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("result");
    // 7bit and 8bit bodies are their data whether or not they count as
    // encoded: nothing is chopped.
    QTest::newRow("7bit encoded") << int(Headers::Encoding7Bit) << false << QByteArray("ab\n")
                                  << QByteArray("ab\n");
    QTest::newRow("8bit encoded") << int(Headers::Encoding8Bit) << false << QByteArray("\xe9\n\n")
                                  << QByteArray("\xe9\n\n");
    QTest::newRow("binary") << int(Headers::EncodingBinary) << false << QByteArray("ab\n")
                            << QByteArray("ab\n");
    // This body looks encoded, yet the flag says that it is data, so "=3D" has to stay as it is.
    // The next row holds the same bytes with the flag false, and there "=3D" turns into "=".
    QTest::newRow("quoted-printable decoded") << int(Headers::EncodingQuotedPrintable) << true
                                              << QByteArray("a=3D\n") << QByteArray("a=3D\n");
    QTest::newRow("quoted-printable encoded") << int(Headers::EncodingQuotedPrintable) << false
                                              << QByteArray("a=3D\n") << QByteArray("a=\n");
    // setBody() stores the payload as it is, a leading LF included.
    QTest::newRow("set body starting with LF") << int(Headers::Encoding7Bit) << true
                                               << QByteArray("\n\nab") << QByteArray("\n\nab");
}

void ContentOutputTest::decodedContentOfStoredBody()
{
    QFETCH(int, encoding);
    QFETCH(bool, decoded);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, result);
    Content c;
    c.contentTransferEncoding(true)->setEncoding(Headers::contentEncoding(encoding));
    // The field exists since the line above created it, so it can be fetched here without asking
    // for its creation.
    c.contentTransferEncoding()->setDecoded(decoded);
    c.setBody(body);
    QCOMPARE(c.decodedContent(), result);
}

void ContentOutputTest::decodingInPlaceKeepsTheData_data()
{
    QTest::addColumn<QByteArray>("input");
    const QByteArray qp = "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n";
    const QByteArray b64 = "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n";
    QTest::newRow("quoted-printable with final LF") << qp + "a=3Db\n";
    QTest::newRow("quoted-printable without final LF") << qp + "a=3Db";
    QTest::newRow("quoted-printable starting with an empty line") << qp + "\n\na=3Db\n";
    // The decoded text has no final LF while its base64 line has one. Mixing up the two would add
    // a line break on the way out.
    QTest::newRow("base64 without final LF") << b64 + "aGk=\n";
    QTest::newRow("base64 starting with an empty line") << b64 + "\naGkK\n";
    // Nothing to decode must still leave the node marked as decoded.
    QTest::newRow("empty base64") << b64;
    QTest::newRow("7bit starting with an empty line") << QByteArray("Subject: x\n\n\nab\n");
    // The LF in front of the closing delimiter is not part of the body, so this data begins with
    // an empty line and ends without a line break, both inside a part.
    QTest::newRow("part without final LF")
        << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\n" + qp + "\nA=3D\n--b--\n");
}

void ContentOutputTest::decodingInPlaceKeepsTheData()
{
    // decodedText() decodes the body in place: the node then holds exactly
    // the data it handed out before, and writes something that reads back
    // as that data.
    QFETCH(QByteArray, input);
    QScopedPointer<Content> c(parsed(input));
    // The node with the text may be the root or a part further down, so the checks on the text use
    // this pointer while the writing starts from the root.
    Content *const text = c->textContent();
    QVERIFY(text);
    // This has to be read before decodedText(), which replaces the stored body.
    const QByteArray data = text->decodedContent();
    // Called for its effect on the node; the returned string is not needed, since it may have lost
    // a final LF that the node must keep.
    text->decodedText();
    QCOMPARE(text->decodedContent(), data);
    QVERIFY(text->contentTransferEncoding()->isDecoded());
    c->assemble();
    QScopedPointer<Content> again(parsed(c->encodedContent(false)));
    QCOMPARE(again->textContent()->decodedContent(), data);
}

void ContentOutputTest::writtenAndReadBack_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("fromUnicode");
    QTest::addColumn<bool>("asPart");
    // The lists are combined in full: 6 encodings, 10 payloads, 2 ways to set the body and 2
    // positions in the tree give 240 rows.
    const struct {
        const char *name;
        Headers::contentEncoding encoding;
    } encodings[] = {
        {"7bit", Headers::Encoding7Bit},
        {"8bit", Headers::Encoding8Bit},
        {"quoted-printable", Headers::EncodingQuotedPrintable},
        {"base64", Headers::EncodingBase64},
        {"binary", Headers::EncodingBinary},
        // Output never uuencodes: the body goes out under another label.
        {"x-uuencode", Headers::EncodingUuencode},
    };
    // Each payload holds something that an encoding or the part splitting could swallow: final and
    // leading LFs, blanks at line ends, text that looks encoded, bytes above 127 and lone CRs. The
    // "--b" line matches the boundary that the test gives to its container.
    const struct {
        const char *name;
        QByteArray bytes;
    } payloads[] = {
        {"final LF", "foo\n"},
        {"no final LF", "foo"},
        {"empty", ""},
        {"only LFs", "\n\n"},
        {"leading empty line", "\nfoo\n"},
        {"leading and trailing empty lines", "\n\nfoo\n\n"},
        {"blanks before line ends", "a \t\nb \n"},
        {"equals signs and dashes", "a=b\n--b\n=0A\n"},
        {"8-bit", "caf\xe9\n"},
        {"CR LF and a lone CR", "a\r\nb\rc"},
    };
    for (const auto &e : encodings) {
        for (const auto &p : payloads) {
            for (const bool fromUnicode : {false, true}) {
                for (const bool asPart : {false, true}) {
                    QTest::addRow("%s, %s%s%s", e.name, p.name, fromUnicode ? ", from Unicode" : "",
                                  asPart ? ", as a part" : "")
                        << int(e.encoding) << p.bytes << fromUnicode << asPart;
                }
            }
        }
    }
}

void ContentOutputTest::writtenAndReadBack()
{
    // Every encoding: the payload that is set is the payload that is read
    // back from the written bytes, alone or as a part of a multipart.
    QFETCH(int, encoding);
    QFETCH(QByteArray, payload);
    QFETCH(bool, fromUnicode);
    QFETCH(bool, asPart);
    // The leaf lives on the heap because its owner depends on the row: the container when it is
    // added as a part, this function otherwise.
    auto *leaf = new Content;
    leaf->contentType(true)->setMimeType("text/plain");
    // Latin-1 maps each byte to the character of the same number, so the Unicode route and
    // setBody() must lead to the same stored data and can share one expected value.
    leaf->contentType()->setCharset("iso-8859-1");
    leaf->contentTransferEncoding(true)->setEncoding(Headers::contentEncoding(encoding));
    if (fromUnicode) {
        leaf->fromUnicodeString(QString::fromLatin1(payload));
    } else {
        leaf->setBody(payload);
    }
    // Checked before anything is written, so that a later mismatch points to writing or reading
    // and not to how the body was set.
    QCOMPARE(leaf->decodedContent(), payload);
    Content container;
    Content *const root = asPart ? &container : leaf;
    if (asPart) {
        container.contentType(true)->setMimeType("multipart/mixed");
        // A fixed boundary that one of the payloads contains; that payload must still arrive whole
        // when it is a part.
        container.contentType()->setBoundary("b");
        container.addContent(leaf);
    }
    root->assemble();
    const QByteArray written = root->encodedContent(false);
    QScopedPointer<Content> again(parsed(written));
    // value(0) gives a null pointer when no part was found, so the check below can fail with the
    // written bytes as its message, where at(0) would be out of range.
    Content *const read = asPart ? again->contents().value(0) : again.data();
    QVERIFY2(read, written.constData());
    QCOMPARE(read->decodedContent(), payload);
    // As a part the leaf is deleted by the container, and deleting it here too would free it
    // twice.
    if (!asPart) {
        delete leaf;
    }
}

void ContentOutputTest::writtenMessageIsAFixedPoint_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("children");
    QTest::addColumn<bool>("decodeText");
    // Says whether assemble() may leave the head as it was read. It is false where the head has to
    // change for the tree to stay the same.
    QTest::addColumn<bool>("headAsRead");
    // A field with a NUL cannot be written as read; cleaned, it would read
    // as something else than it was read as.
    QTest::newRow("NUL inside the media type")
        << bytes("Content-Type: multipa\0rt/mixed; boundary=b\n\n--b\n\nA\n")
        << 0 << false << false;
    QTest::newRow("NUL before the boundary parameter")
        << bytes("Content-Type: multipart/mixed;\0boundary=b\n\n--b\n\nA\n")
        << 0 << false << false;
    // The body has "--bc", not the boundary with the NUL, so nothing is split. If the NUL were
    // just dropped, the boundary would become "bc" and the second read would find a part that the
    // first did not.
    QTest::newRow("NUL inside the boundary, not found in the body")
        << bytes("Content-Type: multipart/mixed; boundary=\"b\0c\"\n\n--bc\n\nA\n")
        << 0 << false << false;
    // The split body is written under a boundary that the rebuilt field
    // names: nothing after the NUL would be written.
    QTest::newRow("NUL inside the boundary, found in the body")
        << bytes("Content-Type: multipart/mixed; boundary=\"b\0c\"\n\n--b\0c\n\nA\n--b\0c--\n")
        << 1 << false << false;
    // A name that begins with white space and runs over a line break would
    // be cleaned into another one.
    QTest::newRow("continuation line before the first field")
        << QByteArray(" \nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nA\n")
        << 0 << false << false;
    // A multipart that could not be split is read as text; decoded in place
    // and encoded again, its body holds a delimiter line.
    QTest::newRow("unsplit multipart, quoted-printable")
        << QByteArray("Content-Type: multipart/mixed; boundary=b\n"
                      "Content-Transfer-Encoding: quoted-printable\n\n=2D-b\n\nA\n")
        << 0 << true << false;
    QTest::newRow("unsplit multipart, uuencoded")
        << QByteArray("Content-Type: multipart/mixed; boundary=b\n"
                      "Content-Transfer-Encoding: x-uuencode\n\n"
                      "begin 644 x\n&+2UB\"D$*\n`\nend\n")
        << 0 << true << false;
    // The counterpart to the rows above: "=2D-c" decodes to "--c", which is no delimiter for "b".
    // The decoded body cannot be split by mistake, and the head may stay.
    QTest::newRow("unsplit multipart, quoted-printable, nothing to split")
        << QByteArray("Content-Type: multipart/mixed; boundary=b\n"
                      "Content-Transfer-Encoding: quoted-printable\n\n=2D-c\n\nA\n")
        << 0 << true << true;
}

void ContentOutputTest::writtenMessageIsAFixedPoint()
{
    // Parsed (its text decoded in place, as reading it does), assembled and
    // written, a message reads back as the same tree, and written again it
    // gives the same bytes.
    QFETCH(QByteArray, input);
    QFETCH(int, children);
    QFETCH(bool, decodeText);
    QFETCH(bool, headAsRead);
    QScopedPointer<Content> first(parsed(input));
    // Kept for the comparison further down, because assemble() may replace the stored head.
    const QByteArray head = first->head();
    QCOMPARE(first->contents().size(), children);
    if (decodeText) {
        (void)first->decodedText(false, false);
    }
    // Recorded after the decoding but before assemble(), so it is the tree as the reader of the
    // first message sees it.
    const QByteArrayList shape = shapeOf(first.data());
    const QByteArray written = assembled(first.data());
    // The comparison works both ways: a head that changes without need fails just like one that
    // should have changed and did not.
    QCOMPARE(first->head() == head, headAsRead);
    QVERIFY(!first->head().contains('\0'));
    QScopedPointer<Content> second(parsed(written));
    QCOMPARE(shapeOf(second.data()), shape);
    // The second tree goes through the same decoding as the first, otherwise the two writes would
    // start from different states.
    if (decodeText) {
        (void)second->decodedText(false, false);
    }
    QCOMPARE(assembled(second.data()), written);
}

void ContentOutputTest::freshBoundary_data()
{
    QTest::addColumn<QByteArray>("added");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("assembled");
    QTest::addColumn<bool>("asPreamble");
    // Together the rows give the rule for a delimiter: "--b" at the start of a line, followed by
    // the end of the body, a line end, a blank or another "--". With any other character after it,
    // as in "--bcd" or "--b-", it is ordinary text and the boundary is kept.
    const struct {
        const char *name;
        QByteArray body;
        bool kept;
    } rows[] = {
        {"delimiter line", "x\n--b\ny\n", false},
        {"delimiter line at the start", "--b\ny\n", false},
        {"close delimiter line", "x\n--b--\n", false},
        {"close delimiter with text after it", "x\n--b--tail\n", false},
        {"delimiter and a blank", "x\n--b \ty\n", false},
        {"delimiter and CR", "x\n--b\r\ny\n", false},
        {"delimiter at the end", "x\n--b", false},
        // Lines the splitter does not take leave the boundary alone.
        {"longer boundary", "x\n--bcd\n--bcd--\n", true},
        {"delimiter inside a line", "x --b\n", true},
        {"single dash after the boundary", "--b-\n", true},
        {"plain text", "hello\n", true},
    };
    // Each body is tried in a part and in the preamble, with and without assemble(), so the 11
    // bodies make 44 rows.
    for (const auto &row : rows) {
        for (const bool assembled : {true, false}) {
            for (const bool asPreamble : {false, true}) {
                QTest::addRow("%s%s%s", row.name, assembled ? "" : ", written without assembling",
                              asPreamble ? ", in the preamble" : "")
                    << row.body << row.kept << assembled << asPreamble;
            }
        }
    }
}

void ContentOutputTest::freshBoundary()
{
    // A part added under an existing boundary, or a preamble set, holds a
    // line that would read as a delimiter: the container gets a fresh
    // boundary before it is written, and the parts and the preamble read
    // back as they were.
    QFETCH(QByteArray, added);
    QFETCH(bool, kept);
    QFETCH(bool, assembled);
    QFETCH(bool, asPreamble);
    QScopedPointer<Content> c(parsed("Content-Type: multipart/mixed; boundary=b\n\n"
                                     "--b\nContent-Type: text/plain\n\nA\n--b--\n"));
    auto *part = new Content;
    part->contentType(true)->setMimeType("text/plain");
    // When the preamble is under test the part gets harmless text, so that a changed boundary can
    // only come from the preamble.
    const QByteArray partBody = asPreamble ? QByteArray("B\n") : added;
    part->setBody(partBody);
    c->addContent(part);
    if (asPreamble) {
        c->setPreamble(added);
    }
    // With assemble() the boundary must be settled by the time it returns. Without it,
    // encodedContent() has to do the check itself, and the new part alone is assembled so that its
    // Content-Type gets into its head.
    if (assembled) {
        c->assemble();
        QCOMPARE(c->contentType()->boundary() == "b", kept);
    } else {
        // Written as is, the first part keeps the head it was read with.
        part->assemble();
    }
    const QByteArray written = c->encodedContent(false);
    // Asked again after writing: writing must neither change a boundary that was fine nor leave
    // one that clashes, whichever way the row went.
    QCOMPARE(c->contentType()->boundary() == "b", kept);
    // The quote or the line end after the name is part of the search, so a boundary that merely
    // begins with the same characters does not pass.
    QVERIFY(c->head().contains("boundary=\"" + c->contentType()->boundary() + '"')
            || c->head().contains("boundary=" + c->contentType()->boundary() + '\n'));
    QScopedPointer<Content> again(parsed(written));
    QCOMPARE(again->contentType()->boundary(), c->contentType()->boundary());
    QCOMPARE(again->contents().size(), 2);
    // The first part was read without a final LF, since the one before the delimiter belongs to
    // the delimiter, and it must not gain one.
    QCOMPARE(again->contents().at(0)->decodedContent(), QByteArray("A"));
    QCOMPARE(again->contents().at(1)->decodedContent(), partBody);
    QCOMPARE(again->preamble(), asPreamble ? added : QByteArray());
    // Written again, nothing changes any more.
    QCOMPARE(c->encodedContent(false), written);
}

void ContentOutputTest::freshBoundaryOfNestedContainers_data()
{
    QTest::addColumn<QByteArray>("innerBoundary");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("outerKept");
    QTest::addColumn<bool>("innerKept");
    QTest::newRow("nothing held") << QByteArray("i") << QByteArray("x\n") << true << true;
    // The inner delimiter lines are the outer ones.
    QTest::newRow("inner multipart with the outer boundary")
        << QByteArray("o") << QByteArray("x\n") << false << true;
    QTest::newRow("grandchild holds the outer delimiter")
        << QByteArray("i") << QByteArray("x\n--o\n") << false << true;
    // Here only the inner container is in conflict. Its new boundary must not make the outer one
    // change as well.
    QTest::newRow("grandchild holds the inner delimiter")
        << QByteArray("i") << QByteArray("x\n--i--\n") << true << false;
}

void ContentOutputTest::freshBoundaryOfNestedContainers()
{
    // Each container is checked against everything written below it, after
    // the containers below have settled their own boundaries.
    QFETCH(QByteArray, innerBoundary);
    QFETCH(QByteArray, text);
    QFETCH(bool, outerKept);
    QFETCH(bool, innerKept);
    // The returned node has no owner yet; each call below passes it straight to addContent().
    const auto leaf = [](const QByteArray &type, const QByteArray &body) {
        auto *node = new Content;
        node->contentType(true)->setMimeType(type);
        node->setBody(body);
        return node;
    };
    Content root;
    root.contentType(true)->setMimeType("multipart/mixed");
    root.contentType()->setBoundary("o");
    auto *inner = new Content;
    inner->contentType(true)->setMimeType("multipart/alternative");
    inner->contentType()->setBoundary(innerBoundary);
    inner->addContent(leaf("text/plain", text));
    inner->addContent(leaf("text/html", "<p>x</p>\n"));
    root.addContent(inner);
    root.addContent(leaf("text/plain", "end\n"));
    // One call on the root settles the whole tree. If the outer container were checked first, a
    // boundary chosen later for the inner one would escape that check.
    root.assemble();
    QCOMPARE(root.contentType()->boundary() == "o", outerKept);
    QCOMPARE(inner->contentType()->boundary() == innerBoundary, innerKept);
    // Equal boundaries would let the outer split cut the inner container apart.
    QVERIFY(root.contentType()->boundary() != inner->contentType()->boundary());
    QScopedPointer<Content> again(parsed(root.encodedContent(false)));
    QCOMPARE(again->contents().size(), 2);
    QCOMPARE(again->contents().at(0)->contents().size(), 2);
    QCOMPARE(again->contents().at(0)->contents().at(0)->decodedContent(), text);
    QCOMPARE(again->contents().at(1)->decodedContent(), QByteArray("end\n"));
}

void ContentOutputTest::decodedText_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("trimSpaces");
    QTest::addColumn<bool>("dropNewlines");
    QTest::addColumn<QString>("result");
    // The body is "word", a blank, a tab and three LFs. One LF goes in any case, which leaves two
    // in the row with neither option; dropping newlines removes those too but keeps the blank and
    // tab, and trimming removes the lot.
    const QByteArray plain = "Content-Type: text/plain\n\nword \t\n\n\n";
    QTest::newRow("one LF goes") << QByteArray("Subject: x\n\nword\n") << false << false
                                 << QStringLiteral("word");
    QTest::newRow("trim spaces") << plain << true << false << QStringLiteral("word");
    QTest::newRow("drop newlines") << plain << false << true << QStringLiteral("word \t");
    QTest::newRow("neither") << plain << false << false << QStringLiteral("word \t\n\n");
    // Two decoding steps in a row: quoted-printable yields the bytes C3 BC and C3 9F, and the
    // charset then turns each pair into one letter.
    QTest::newRow("charset")
        << QByteArray("Content-Type: text/plain; charset=utf-8\n"
                      "Content-Transfer-Encoding: quoted-printable\n\nGr=C3=BC=C3=9Fe\n")
        << false << false << QStringLiteral("Grüße");
    QTest::newRow("base64 text")
        << QByteArray("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\naGk=\n")
        << false << false << QStringLiteral("hi");
    QTest::newRow("starting with an empty line") << QByteArray("Subject: x\n\n\nword\n") << false
                                                 << false << QStringLiteral("\nword");
    QTest::newRow("quoted-printable starting with an empty line")
        << QByteArray("Content-Transfer-Encoding: quoted-printable\n\n\nw=6Frd\n") << false << false
        << QStringLiteral("\nword");
}

void ContentOutputTest::decodedText()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, trimSpaces);
    QFETCH(bool, dropNewlines);
    QFETCH(QString, result);
    QScopedPointer<Content> c(parsed(input));
    QCOMPARE(c->decodedText(trimSpaces, dropNewlines), result);
    // This holds for the rows without a Content-Transfer-Encoding field too, so such a field must
    // be there after the call.
    QVERIFY(c->contentTransferEncoding()->isDecoded());
    // The body stays decoded and is written out encoded again.
    QScopedPointer<Content> again(parsed(c->encodedContent(false)));
    // The same options give the same string again, which shows that trimming applied to the
    // returned text and did not eat into the stored body.
    QCOMPARE(again->decodedText(trimSpaces, dropNewlines), result);
}

void ContentOutputTest::decodedTextOfNonText()
{
    QScopedPointer<Content> c(
        parsed("Content-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n"));
    // A node that is not text gives an empty string and is not decoded in place: its body and its
    // flag stay as they were read.
    QCOMPARE(c->decodedText(), QString());
    QCOMPARE(c->body(), QByteArray("iVBORw0KGgo=\n"));
    QVERIFY(!c->contentTransferEncoding()->isDecoded());
}

void ContentOutputTest::changeEncoding_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<int>("encoding");
    // Going to base64 takes effect at once: the 3 bytes are stored as 4 characters and the node
    // counts as encoded.
    QTest::newRow("image to base64") << QByteArray("image/png") << int(Headers::EncodingBase64)
                                     << QByteArray("AAEC") << false
                                     << int(Headers::EncodingBase64);
    // The request has no effect for an image: the bytes stay, and so does the 7bit label that the
    // node started with.
    QTest::newRow("image to quoted-printable ignored")
        << QByteArray("image/png") << int(Headers::EncodingQuotedPrintable)
        << QByteArray("\x00\x01\x02", 3) << true << int(Headers::Encoding7Bit);
    // A body set through setBody counts as decoded already: it stays as it is.
    QTest::newRow("text to quoted-printable")
        << QByteArray("text/plain") << int(Headers::EncodingQuotedPrintable)
        << QByteArray("\x00\x01\x02", 3) << true << int(Headers::EncodingQuotedPrintable);
    // Output cannot uuencode: the body would go out raw under that label.
    QTest::newRow("text to uuencode ignored")
        << QByteArray("text/plain") << int(Headers::EncodingUuencode)
        << QByteArray("\x00\x01\x02", 3) << true << int(Headers::Encoding7Bit);
}

void ContentOutputTest::changeEncoding()
{
    QFETCH(QByteArray, type);
    QFETCH(int, target);
    QFETCH(QByteArray, body);
    QFETCH(bool, decoded);
    QFETCH(int, encoding);
    Content c;
    c.contentType(true)->setMimeType(type);
    // The length is given because the data starts with a NUL byte.
    c.setBody(QByteArray("\x00\x01\x02", 3));
    c.changeEncoding(Headers::contentEncoding(target));
    QCOMPARE(c.body(), body);
    QCOMPARE(c.contentTransferEncoding()->isDecoded(), decoded);
    QCOMPARE(int(c.contentTransferEncoding()->encoding()), encoding);
}

void ContentOutputTest::changeEncodingToSevenBit_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("encoding");
    const QByteArray text = "Content-Type: text/plain; charset=iso-8859-1\n";
    // After decoding, the data has no byte above 127, so the requested 7bit can be granted.
    QTest::newRow("7-bit quoted-printable") << text + "Content-Transfer-Encoding: quoted-printable\n\na=3Db\n"
                                            << QByteArray("a=b\n") << int(Headers::Encoding7Bit);
    // 7bit cannot carry 8-bit data.
    QTest::newRow("8-bit quoted-printable")
        << text + "Content-Transfer-Encoding: quoted-printable\n\ncaf=E9\n" << QByteArray("caf\xe9\n")
        << int(Headers::Encoding8Bit);
    QTest::newRow("8-bit base64") << text + "Content-Transfer-Encoding: base64\n\nY2Fm6Q==\n"
                                  << QByteArray("caf\xe9") << int(Headers::Encoding8Bit);
    QTest::newRow("8-bit data labelled 7bit") << text + "Content-Transfer-Encoding: 7bit\n\ncaf\xe9\n"
                                             << QByteArray("caf\xe9\n") << int(Headers::Encoding8Bit);
    // A missing label must not hide the 8-bit byte: the data itself decides, not what the head
    // says about it.
    QTest::newRow("8-bit data without a label") << text + "\ncaf\xe9\n" << QByteArray("caf\xe9\n")
                                               << int(Headers::Encoding8Bit);
}

void ContentOutputTest::changeEncodingToSevenBit()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, data);
    QFETCH(int, encoding);
    QScopedPointer<Content> c(parsed(input));
    c->changeEncoding(Headers::Encoding7Bit);
    // The label can differ from what was asked for: data with a byte above 127 ends up as 8bit, so
    // that the head describes the body truthfully.
    QCOMPARE(int(c->contentTransferEncoding()->encoding()), encoding);
    QCOMPARE(c->decodedContent(), data);
    // Written and parsed once more, to make sure that the chosen label is also in the head and not
    // just in the node.
    c->assemble();
    QScopedPointer<Content> again(parsed(c->encodedContent(false)));
    QCOMPARE(int(again->contentTransferEncoding()->encoding()), encoding);
    QCOMPARE(again->decodedContent(), data);
}

void ContentOutputTest::uuencodedTextSurvivesReading()
{
    // Reading the text decodes the body in place; the node must still write
    // something that reads back as the same text.
    QScopedPointer<Content> c(parsed("Content-Type: text/plain\n"
                                     "Content-Transfer-Encoding: x-uuencode\n\n"
                                     "begin 644 f.txt\n,:&5L;&\\@=V]R;&0*\n`\nend\n"));
    // The leading "," is 44, so the line holds 44 - 32 = 12 bytes: the 11 characters of the text
    // and a final LF, which decodedText() takes off.
    QCOMPARE(c->decodedText(), QStringLiteral("hello world"));
    // The label has to change together with the decoded body. If it still said x-uuencode, a
    // reader would try to decode plain text.
    QCOMPARE(int(c->contentTransferEncoding()->encoding()), int(Headers::Encoding7Bit));
    c->assemble();
    QScopedPointer<Content> again(parsed(c->encodedContent(false)));
    QCOMPARE(again->decodedText(), QStringLiteral("hello world"));
}

void ContentOutputTest::fromUnicodeString_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("charsetAfter");
    // Each accented letter takes two bytes in UTF-8, which makes 5 bytes for three characters;
    // Latin-1 in the next row needs 3.
    QTest::newRow("utf-8") << QByteArray("utf-8") << QByteArray("\xc3\xa9t\xc3\xa9")
                           << QByteArray("utf-8");
    QTest::newRow("latin-1") << QByteArray("iso-8859-1") << QByteArray("\xe9t\xe9")
                             << QByteArray("iso-8859-1");
    // The expected values come from the same locale codec that serves as the fallback, so the row
    // holds whatever locale the machine uses.
    QTest::newRow("unknown charset takes the locale's")
        << QByteArray("x-no-such-charset") << QTextCodec::codecForLocale()->fromUnicode(
                                                  QStringLiteral("été"))
        << QTextCodec::codecForLocale()->name();
}

void ContentOutputTest::fromUnicodeString()
{
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, charsetAfter);
    Content c;
    c.contentType(true)->setMimeType("text/plain");
    c.contentType()->setCharset(charset);
    // The charset must be set before this call, since it selects how the characters become bytes.
    c.fromUnicodeString(QStringLiteral("été"));
    QCOMPARE(c.body(), body);
    // When another codec had to step in, the field must name that one, or the bytes would be read
    // with the wrong charset.
    QCOMPARE(c.contentType()->charset(), charsetAfter);
    QVERIFY(c.contentTransferEncoding()->isDecoded());
    c.assemble();
    QVERIFY(c.head().contains("charset=\"" + charsetAfter + "\""));
}

void ContentOutputTest::sizes()
{
    const QByteArray input = "Subject: x\nContent-Type: multipart/mixed; boundary=b\n\n"
                             "--b\nContent-Type: text/plain\n\none\ntwo\n--b\n\nthree\n--b--\n";
    QScopedPointer<Content> c(parsed(input));
    const QVector<Content *> children = c->contents();
    // The root's own header lines do not count; a child's do.
    QCOMPARE(children.at(0)->lineCount(), 1 + 1);
    // This part has no header lines, and its body "three" has no LF left, as the one after it
    // belongs to the delimiter. Lines are counted by their LFs, so the count is 0.
    QCOMPARE(children.at(1)->lineCount(), 0);
    // The sum of the parts, 2 + 0; delimiter lines are not counted.
    QCOMPARE(c->lineCount(), 2);
    // A container adds its own head to the sizes of its parts and leaves out the delimiter lines
    // between them.
    QCOMPARE(c->storageSize(),
             c->head().size() + children.at(0)->storageSize() + children.at(1)->storageSize());
    // The head line is 25 bytes and the body "one\ntwo" is 7, so the part takes 32.
    QCOMPARE(children.at(0)->storageSize(), int(strlen("Content-Type: text/plain\n")) + 7);

    Content b64;
    b64.contentTransferEncoding(true)->setEncoding(Headers::EncodingBase64);
    // 57 bytes are 19 groups of 3, and each group becomes 4 characters: 19 * 4 = 76. So size()
    // tells the size in encoded form although the body is stored raw.
    b64.setBody(QByteArray(57, 'x'));
    // 57 bytes make one line of 76 characters, and its LF.
    QCOMPARE(b64.size(), 76 + 1);
    Content plain;
    // Without an encoding that expands the data, size() is the plain number of bytes, with no line
    // end added.
    plain.setBody(QByteArray(57, 'x'));
    QCOMPARE(plain.size(), 57);
}

void ContentOutputTest::deepTreeWalks()
{
    // Trees built through the editing calls have no nesting cap: no walk
    // may recurse once per level.
    const int levels = 3000;
    Content *root = new Content;
    root->setBody("leaf\n");
    // The tree grows from the bottom up: the current root becomes the only child of a new parent,
    // so each round costs the same and needs no descent.
    for (int i = 0; i < levels; ++i) {
        auto *parent = new Content;
        parent->contentType(true)->setMimeType("multipart/mixed");
        parent->contentType()->setBoundary("b");
        parent->addContent(root);
        root = parent;
    }
    // Found with a loop, since a recursive search would run into the very limit that this test is
    // about.
    Content *deepest = root;
    while (!deepest->contents().isEmpty()) {
        deepest = deepest->contents().at(0);
    }
    // The results are declared out here and filled in by the thread. The checks follow on the main
    // thread, after onSmallStack() has waited for the work.
    QByteArray written;
    int lines = 0;
    int stored = 0;
    ContentIndex path;
    Content *text = nullptr;
    onSmallStack([&] {
        root->assemble();
        written = root->encodedContent(true);
        lines = root->lineCount();
        stored = root->storageSize();
        // The path leads from the deepest node up to the root, so it must be taken while the tree
        // still exists.
        path = deepest->index();
        text = root->textContent();
        // Deleting is a walk over the tree as well, so it also runs on the small stack. From here
        // on deepest and text point to freed nodes; text may be compared with null but not
        // followed.
        delete root;
    });
    // Every container above the innermost holds the delimiter lines of "b"
    // below it, so it is written with a fresh boundary: one opening and one
    // closing delimiter line per level, "b" only at the innermost.
    QVERIFY(written.endsWith("--\r\n"));
    // Each of the 3000 containers writes an opening and a closing line for its one child, 6000 in
    // all, and each of them follows a CR LF.
    QCOMPARE(written.count("\r\n--"), 2 * levels);
    QCOMPARE(written.count("\r\n--b\r\n"), 1);
    // The 2999 containers below the root have one header line each, and the leaf adds its single
    // body line: 3000.
    QCOMPARE(lines, levels); // the leaf's body and every head but the root's
    // Only a lower bound, because the length of the generated boundaries is not fixed by this
    // test.
    QVERIFY(stored > levels);
    // The path has one number per level below the root, 3000 of them, with 2999 dots in between.
    QCOMPARE(path.toString().count(QLatin1Char('.')), levels - 1);
    QVERIFY(text != nullptr);
}

// No test needs a window system, so a core application is enough and the program also runs where
// there is no display. The moc output is included below because the class with Q_OBJECT is defined
// in a source file, not in a header.
QTEST_GUILESS_MAIN(ContentOutputTest)
#include "tst_content_output.moc"
