/*
 * Checks the predicates that sort a message part as attachment, crypto part or invitation, and the
 * walks that ask the same of a whole tree. Small builders put MIME text together from named sample
 * parts; the text is parsed, a node is picked by its index, and the answers are compared with the
 * row. isSigned() and isEncrypted() are asked about a Message rather than a Content and so have
 * their own builder. The last three tests cover null pointers, a message without Content-Type and
 * a very deep tree built through the API.
 */
#include <Velin/classification.h>

#include "Velin/content.h"
#include "Velin/headers.h"
#include "Velin/message.h"
#include "testsupport.h"

#include <QtTest>

#include <memory>

using namespace Velin;

namespace {

// A message of the parts given, each a whole entity, in a multipart of the
// subtype.
QByteArray multipart(const QByteArray &subtype, const QList<QByteArray> &parts,
                     const QByteArray &boundary = "b")
{
    // For mixed with one part the text is the header with boundary b, an empty line, --b, the
    // part, and --b-- as the end. Containers nested inside need another boundary, or their lines
    // would be taken for those of the outer one.
    QByteArray result = "Content-Type: multipart/" + subtype + "; boundary=\"" + boundary + "\"\n\n";
    for (const QByteArray &part : parts)
        result += "--" + boundary + '\n' + part + '\n';
    return result + "--" + boundary + "--\n";
}

QByteArray part(const QByteArray &head, const QByteArray &body = "data")
{
    // The empty line ends the header. With an empty head the entity starts with that empty line
    // and so has no header field at all.
    return head + "\n\n" + body;
}

const QByteArray plainText = part("Content-Type: text/plain");
const QByteArray attachedText =
    part("Content-Type: text/plain\nContent-Disposition: attachment");
const QByteArray png = part("Content-Type: image/png");
const QByteArray namedPng = part("Content-Type: image/png; name=\"a.png\"");
const QByteArray inlineNamedPng =
    part("Content-Type: image/png\nContent-Disposition: inline; filename=\"a.png\"");
const QByteArray attachedPng = part("Content-Type: image/png\nContent-Disposition: attachment");
const QByteArray signature = part("Content-Type: application/pgp-signature; name=\"signature.asc\"\n"
                                  "Content-Disposition: attachment; filename=\"signature.asc\"");
const QByteArray calendar = part("Content-Type: text/calendar; method=REQUEST");

// The root has no index of its own, so the empty string stands for it; 2.1 means the first child
// of the second child. The tests check the result with QVERIFY before they use it.
Content *node(Content *root, const char *index)
{
    return *index ? root->content(ContentIndex(QString::fromLatin1(index))) : root;
}

// Builds a Message, which isSigned() and isEncrypted() are called with. The bytes have to be set
// before parse(), which builds the parts from them.
std::unique_ptr<Message> message(const QByteArray &bytes)
{
    auto result = std::make_unique<Message>();
    result->setContent(bytes);
    result->parse();
    return result;
}

// The indexes of the nodes listed, as text.
QStringList indexesOf(Content *root, const QVector<Content *> &nodes)
{
    QStringList result;
    for (Content *n : nodes)
        result << root->indexForContent(n).toString();
    return result;
}

} // namespace

// The last three slots build their own input and have no _data partner. Without fields, the tests
// share only the constant sample parts.
class ClassificationTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parts_data();
    void parts();
    void trees_data();
    void trees();
    void signedAndEncrypted_data();
    void signedAndEncrypted();
    void nullArguments();
    void missingContentType();
    void deepTrees();
};

// One part of a tree: isAttachment, isCryptoPart, isInvitation.
void ClassificationTest::parts_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<bool>("attachment");
    QTest::addColumn<bool>("crypto");
    QTest::addColumn<bool>("invitation");

    // The first text part is the main text, whatever its disposition says.
    QTest::newRow("first text part with attachment disposition")
        << multipart("mixed", {attachedText, png}) << QByteArray("1") << false << false << false;
    QTest::newRow("second text part with attachment disposition")
        << multipart("mixed", {plainText, attachedText, png}) << QByteArray("2") << true << false
        << false;
    // The same entity as in the first row, but here it is the root. The exception for the main
    // text covers parts below a root only, so the disposition counts again.
    QTest::newRow("the root is never the first text part")
        << attachedText << QByteArray() << true << false << false;
    // The named image inside does not turn its container into an attachment; looking into children
    // is the task of hasAttachment().
    QTest::newRow("a container") << multipart("mixed", {namedPng}) << QByteArray() << false << false
                                 << false;
    // The part has no name and an inline disposition, so the answer comes from its type.
    QTest::newRow("message/rfc822 inline without a name")
        << multipart("mixed", {plainText, part("Content-Type: message/rfc822\n"
                                               "Content-Disposition: inline",
                                               "Subject: inner\n\ntext")})
        << QByteArray("2") << true << false << false;
    QTest::newRow("signature with a file name")
        << multipart("signed", {plainText, signature}) << QByteArray("2") << false << true << false;
    QTest::newRow("octet-stream named Msg.ASC")
        << multipart("mixed", {plainText, part("Content-Type: application/octet-stream\n"
                                               "Content-Disposition: attachment; filename=\"Msg.ASC\"")})
        << QByteArray("2") << false << true << false;
    QTest::newRow("octet-stream named encrypted.asc")
        << multipart("mixed", {plainText, part("Content-Type: application/octet-stream\n"
                                               "Content-Disposition: inline; filename=\"encrypted.asc\"")})
        << QByteArray("2") << false << true << false;
    // Same type and disposition as the row with Msg.ASC; only the file name differs, and with it
    // the answer changes from crypto part to attachment.
    QTest::newRow("octet-stream named data.bin")
        << multipart("mixed", {plainText, part("Content-Type: application/octet-stream\n"
                                               "Content-Disposition: attachment; filename=\"data.bin\"")})
        << QByteArray("2") << true << false << false;
    QTest::newRow("octet-stream without disposition")
        << multipart("mixed", {plainText, part("Content-Type: application/octet-stream")})
        << QByteArray("2") << false << false << false;
    QTest::newRow("S/MIME types in any case")
        << multipart("mixed", {plainText, part("Content-Type: Application/X-PKCS7-Signature")})
        << QByteArray("2") << false << true << false;
    QTest::newRow("pgp-encrypted")
        << multipart("encrypted", {part("Content-Type: application/pgp-encrypted"), png})
        << QByteArray("1") << false << true << false;
    // A file name is enough to make an attachment, even with an inline disposition; the next row
    // has it in the Content-Type instead.
    QTest::newRow("inline with a file name")
        << multipart("mixed", {plainText, inlineNamedPng}) << QByteArray("2") << true << false << false;
    QTest::newRow("a name in the Content-Type")
        << multipart("mixed", {plainText, namedPng}) << QByteArray("2") << true << false << false;
    QTest::newRow("attachment disposition alone")
        << multipart("mixed", {plainText, attachedPng}) << QByteArray("2") << true << false << false;
    QTest::newRow("a type alone") << multipart("mixed", {plainText, png}) << QByteArray("2") << false
                                  << false << false;
    QTest::newRow("no header at all")
        << multipart("mixed", {png, part("")}) << QByteArray("2") << false << false << false;
    // The type text/calendar makes an invitation; application/ics, two lines on, does not.
    QTest::newRow("text/calendar") << multipart("mixed", {plainText, calendar}) << QByteArray("2")
                                   << false << false << true;
    QTest::newRow("application/ics")
        << multipart("mixed", {plainText, part("Content-Type: application/ics")}) << QByteArray("2")
        << false << false << false;
}

void ClassificationTest::parts()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, index);
    QFETCH(bool, attachment);
    QFETCH(bool, crypto);
    QFETCH(bool, invitation);

    const std::unique_ptr<Content> root(TestSupport::parsed(message));
    Content *const n = node(root.get(), index.constData());
    QVERIFY(n);
    QCOMPARE(isAttachment(n), attachment);
    QCOMPARE(isCryptoPart(n), crypto);
    QCOMPARE(isInvitation(n), invitation);
}

// Whole trees: hasAttachment, hasInvitation and attachments() of a node.
void ClassificationTest::trees_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<bool>("hasAttachment");
    QTest::addColumn<bool>("hasInvitation");
    QTest::addColumn<QStringList>("attachments");

    // attachments() lists parts below the node, not the node itself, so a named leaf has an
    // attachment but an empty list.
    QTest::newRow("a leaf") << namedPng << QByteArray() << true << false << QStringList{};
    QTest::newRow("a leaf without name") << png << QByteArray() << false << false << QStringList{};
    QTest::newRow("no Content-Type") << part("Subject: x") << QByteArray() << false << false
                                     << QStringList{};
    // hasAttachment() and the list pass over the children of a multipart/related, even when they
    // have file names.
    QTest::newRow("related with named parts")
        << multipart("related", {part("Content-Type: text/html"), namedPng, inlineNamedPng})
        << QByteArray() << false << false << QStringList{};
    QTest::newRow("related that is an attachment itself")
        << multipart("mixed", {plainText,
                               part("Content-Type: multipart/related; boundary=r\n"
                                    "Content-Disposition: attachment",
                                    "--r\n" + namedPng + "\n--r--\n")})
        << QByteArray("2") << false << false << QStringList{};
    QTest::newRow("mixed with text, attachment, alternative without attachments")
        << multipart("mixed",
                     {plainText, namedPng,
                      part("Content-Type: multipart/alternative; boundary=a",
                           "--a\n" + plainText + "\n--a\n" + part("Content-Type: text/html") + "\n--a--\n")})
        << QByteArray() << true << false << QStringList{"2"};
    // Nodes 2.1 and 2.2 come before 3 because the children of a container are listed where it
    // stands. The named image at 4.1 is missing since its parent is multipart/related.
    QTest::newRow("attachments depth-first in tree order")
        << multipart("mixed",
                     {plainText,
                      part("Content-Type: multipart/mixed; boundary=c",
                           "--c\n" + namedPng + "\n--c\n" + attachedPng + "\n--c--\n"),
                      inlineNamedPng,
                      part("Content-Type: multipart/related; boundary=r", "--r\n" + namedPng + "\n--r--\n")})
        << QByteArray() << true << false << QStringList{"2.1", "2.2", "3"};
    // The first text of the whole tree is 1.1, which makes it the main text although it is marked
    // as an attachment. The same entity at 2 is an ordinary attachment.
    QTest::newRow("the main text of a nested part is not listed")
        << multipart("mixed",
                     {part("Content-Type: multipart/alternative; boundary=a",
                           "--a\n" + attachedText + "\n--a--\n"),
                      attachedText})
        << QByteArray() << true << false << QStringList{"2"};
    // 2.1 is the first text below the node asked, but the main text is sought from the root, where
    // 1 comes first. So 2.1 is listed.
    QTest::newRow("from a part below the root")
        << multipart("mixed", {plainText,
                               part("Content-Type: multipart/mixed; boundary=c",
                                    "--c\n" + attachedText + "\n--c--\n")})
        << QByteArray("2") << true << false << QStringList{"2.1"};
    QTest::newRow("calendar two levels deep")
        << multipart("mixed",
                     {part("Content-Type: multipart/alternative; boundary=a",
                           "--a\n" + plainText + "\n--a\n"
                               + part("Content-Type: multipart/alternative; boundary=a2",
                                      "--a2\n" + calendar + "\n--a2--\n")
                               + "\n--a--\n")})
        << QByteArray() << false << true << QStringList{};
    // Unlike attachments, an invitation is found inside multipart/related too.
    QTest::newRow("calendar inside related")
        << multipart("related", {plainText, calendar}) << QByteArray() << false << true
        << QStringList{};
    QTest::newRow("calendar as the root") << calendar << QByteArray() << false << true << QStringList{};
}

void ClassificationTest::trees()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, index);
    QFETCH(bool, hasAttachment);
    QFETCH(bool, hasInvitation);
    QFETCH(QStringList, attachments);

    const std::unique_ptr<Content> root(TestSupport::parsed(message));
    Content *const n = node(root.get(), index.constData());
    QVERIFY(n);
    // Qualified because the variables made by QFETCH have the names of the functions and hide
    // them.
    QCOMPARE(Velin::hasAttachment(n), hasAttachment);
    QCOMPARE(Velin::hasInvitation(n), hasInvitation);
    // Indexes are taken from the root even when n lies below it, so the expected text for a child
    // of node 2 is 2.1 and not 1.
    QCOMPARE(indexesOf(root.get(), n->attachments()), attachments);
    // Each listed node is an attachment on its own too.
    for (Content *listed : n->attachments())
        QVERIFY(isAttachment(listed));
}

void ClassificationTest::signedAndEncrypted_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<bool>("isEncrypted");

    QTest::newRow("multipart/signed") << multipart("signed", {plainText, signature}) << true << false;
    QTest::newRow("signed subtype under any media type")
        << part("Content-Type: text/signed") << true << false;
    QTest::newRow("pkcs7-signature") << part("Content-Type: application/pkcs7-signature") << true
                                     << false;
    QTest::newRow("multipart/encrypted")
        << multipart("encrypted", {part("Content-Type: application/pgp-encrypted"), png}) << false
        << true;
    QTest::newRow("application/pkcs7-mime") << part("Content-Type: application/pkcs7-mime") << false
                                            << true;
    QTest::newRow("X-PKCS7-MIME in upper case") << part("Content-Type: application/X-PKCS7-MIME")
                                                << false << true;
    // The main body walk passes through the signed container to its first
    // child and compares only that leaf's type.
    QTest::newRow("signed container inside mixed")
        << multipart("mixed", {part("Content-Type: multipart/signed; boundary=s",
                                    "--s\n" + plainText + "\n--s\n" + signature + "\n--s--\n"),
                               png})
        << false << false;
    QTest::newRow("plain text") << plainText << false << false;
    // The signature is the second child, and the walk goes to the first one, so a signature part
    // alone does not make the message signed.
    QTest::newRow("mixed with a signature part") << multipart("mixed", {plainText, signature}) << false
                                                 << false;
}

void ClassificationTest::signedAndEncrypted()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, isSigned);
    QFETCH(bool, isEncrypted);

    // The :: is needed since the QFETCH variable message hides the function of that name.
    const std::unique_ptr<Message> m = ::message(message);
    QCOMPARE(Velin::isSigned(m.get()), isSigned);
    QCOMPARE(Velin::isEncrypted(m.get()), isEncrypted);
}

void ClassificationTest::nullArguments()
{
    // Null is a valid argument for these seven functions and gets the answer no.
    QVERIFY(!isAttachment(nullptr));
    QVERIFY(!hasAttachment(nullptr));
    QVERIFY(!isCryptoPart(nullptr));
    QVERIFY(!isSigned(nullptr));
    QVERIFY(!isEncrypted(nullptr));
    QVERIFY(!isInvitation(nullptr));
    QVERIFY(!hasInvitation(nullptr));
}

// A message without Content-Type gets an empty one, which reads as text.
void ClassificationTest::missingContentType()
{
    Message m;
    m.setHead("Subject: no type\n");
    m.setBody("text\n");
    // This check must come before isSigned(), which adds the missing header as a side effect.
    // contentType() without an argument gives null for a missing header, while contentType(true),
    // used in deepTrees(), creates it.
    QVERIFY(!m.contentType());
    QVERIFY(!isSigned(&m));
    QVERIFY(m.contentType());
    QVERIFY(m.contentType()->isEmpty());
    QVERIFY(m.contentType()->isText());
}

// Trees built through the API have no depth limit: the walks do not
// recurse. Built bottom-up, so that each addition is constant work.
void ClassificationTest::deepTrees()
{
    // Deep enough that a walk with one stack frame per level would be likely to exhaust the stack.
    constexpr int depth = 100000;
    Content *inner = new Content;
    inner->contentType(true)->setMimeType("image/png");
    inner->contentType()->setName(QStringLiteral("deep.png"), "us-ascii");
    // Each round wraps the tree so far in one more container, so inner is the root of what is
    // built. After the loop it is the outermost container, and the image lies 100000 levels below.
    for (int i = 0; i < depth; ++i) {
        Content *const outer = new Content;
        outer->contentType(true)->setMimeType("multipart/mixed");
        outer->addContent(inner);
        inner = outer;
    }
    const std::unique_ptr<Content> root(inner);
    QVERIFY(hasAttachment(root.get()));
    // The answer no is only reached at the bottom, so this walk has to go through the whole depth.
    QVERIFY(!hasInvitation(root.get()));
    const QVector<Content *> listed = root->attachments();
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first()->contentType()->name(), QStringLiteral("deep.png"));
    QVERIFY(isAttachment(listed.first()));
}

QTEST_GUILESS_MAIN(ClassificationTest)
#include "tst_classification.moc"
