// Runs against the installed form of the library: the shared object and the
// public headers only.
#include <Velin/content.h>
#include <Velin/headers.h>
#include <Velin/message.h>
#include <Velin/newsarticle.h>
#include <Velin/util.h>

#include <QtTest>

#include <dlfcn.h>

// The two readme tests call the library through its headers, so they fail to build, link or run
// when a documented use breaks. symbols() instead looks names up in the loaded object at run time,
// which also covers functions not called here and lets the test demand that a name is absent.
class AbiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readmeExample();
    void readmeMessageExample();
    void symbols_data();
    void symbols();
};

void AbiTest::readmeExample()
{
    Velin::Headers::Subject subject;
    // The encoded words use different charsets, FC DF in ISO-8859-1 and C3 B6 in UTF-8. The blanks
    // around "aus" have to survive, since blanks are dropped only between two adjacent encoded
    // words.
    subject.from7BitString("=?ISO-8859-1?Q?Gr=FC=DFe?= aus =?utf-8?q?K=C3=B6ln?=");
    QCOMPARE(subject.asUnicodeString(), QString::fromUtf8("Grüße aus Köln"));
    subject.fromUnicodeString(QString::fromUtf8("Grüße"), "utf-8");
    // The charset was given in lower case and comes out as "UTF-8". "Grüße" is 7 bytes in UTF-8,
    // which makes 12 base64 characters, two of them padding.
    QCOMPARE(subject.as7BitString(true), QByteArray("Subject: =?UTF-8?B?R3LDvMOfZQ==?="));
}

void AbiTest::readmeMessageExample()
{
    const QByteArray rawBytes = "From: Ann <ann@example.org>\r\nSubject: Hi\r\n"
                                "Content-Type: multipart/alternative; boundary=b\r\n\r\n"
                                "--b\r\nContent-Type: text/plain\r\n\r\nHello\r\n"
                                "--b\r\nContent-Type: text/html\r\n\r\n<p>Hello</p>\r\n--b--\r\n";
    Velin::Message message;
    // The raw text has CRLF line ends and the parser is fed LF ones, so the conversion comes
    // first; parse() then has to run before headers or parts are asked for.
    message.setContent(Velin::CRLFtoLF(rawBytes));
    message.parse();
    QVERIFY(message.from());
    QCOMPARE(message.from()->displayString(), QStringLiteral("Ann"));
    Velin::Content *text = message.mainBodyPart("text/plain");
    QVERIFY(text);
    // The line end before "--b" belongs to the boundary delimiter, so the text is "Hello" without
    // one.
    QCOMPARE(text->decodedText(), QStringLiteral("Hello"));
    QCOMPARE(message.contents().size(), 2);
    QCOMPARE(message.contents().at(1)->contentType()->mimeType(), QByteArray("text/html"));
    // Nothing was changed since parse(), so writing the message with CRLF line ends has to give
    // back the input byte for byte.
    QCOMPARE(message.encodedContent(true), rawBytes);
    // An article is a message.
    Velin::NewsArticle article;
    // This compiles only while NewsArticle derives publicly from Message. On an article without
    // content from() gives null, while lines(true) has to give a header although none was set.
    Velin::Message *asMessage = &article;
    QVERIFY(!asMessage->from());
    QVERIFY(article.lines(true));
}

// The names are mangled by the rules of the Itanium C++ ABI: they carry namespaces, parameter
// types and a K for a const member function, but no return type for these functions. Changing a
// parameter or a const therefore makes a true row fail, and it breaks programs already linked.
void AbiTest::symbols_data()
{
    QTest::addColumn<QByteArray>("symbol");
    QTest::addColumn<bool>("exported");

    QTest::newRow("Content::defaultCharset") << QByteArray("_ZN5Velin7Content14defaultCharsetEv") << true;
    QTest::newRow("Base::is") << QByteArray("_ZNK5Velin7Headers4Base2isEPKc") << true;
    QTest::newRow("Headers::createHeader") << QByteArray("_ZN5Velin7Headers12createHeaderERK10QByteArray") << true;
    QTest::newRow("balanceBidiState") << QByteArray("_ZN5Velin16balanceBidiStateERK7QString") << true;
    QTest::newRow("removeBidiControlChars")
        << QByteArray("_ZN5Velin22removeBidiControlCharsERK7QString") << true;
    // "RPKc" is the cursor, a const char pointer passed by reference so that the parser can move
    // it. "S2_" repeats the type const char * for the end, and the last "b" is a bool.
    QTest::newRow("HeaderParsing::parseDateTime")
        << QByteArray("_ZN5Velin13HeaderParsing13parseDateTimeERPKcS2_R9QDateTimeb") << true;
    QTest::newRow("From::staticType") << QByteArray("_ZN5Velin7Headers4From10staticTypeEv") << true;
    QTest::newRow("Generics::AddressList::displayNames")
        << QByteArray("_ZNK5Velin7Headers8Generics11AddressList12displayNamesEv") << true;
    QTest::newRow("Types::Mailbox::prettyAddress")
        << QByteArray("_ZNK5Velin5Types7Mailbox13prettyAddressENS1_7QuotingE") << true;
    // "7QVector" fits a Qt where QVector is a class template of its own; in Qt 6 it is an alias of
    // QList, and the mangled name differs.
    QTest::newRow("HeaderParsing::parseAddressList")
        << QByteArray("_ZN5Velin13HeaderParsing16parseAddressListERPKcS2_R7QVectorINS_5Types7AddressEEb") << true;
    QTest::newRow("encodingsForData")
        << QByteArray("_ZN5Velin16encodingsForDataERK10QByteArray") << true;
    QTest::newRow("nameForEncoding")
        << QByteArray("_ZN5Velin15nameForEncodingENS_7Headers15contentEncodingE") << true;
    // A false row is met by any name the lookup can't find. When the namespace or the parameters
    // of an internal function change, its name here has to change too, or the row no longer tests
    // that function.
    QTest::newRow("ByteStatistics is internal")
        << QByteArray("_ZN5Velin14ByteStatisticsC1ERK10QByteArray") << false;
    QTest::newRow("isAttachment") << QByteArray("_ZN5Velin12isAttachmentEPNS_7ContentE") << true;
    QTest::newRow("hasAttachment") << QByteArray("_ZN5Velin13hasAttachmentEPNS_7ContentE") << true;
    QTest::newRow("isCryptoPart") << QByteArray("_ZN5Velin12isCryptoPartEPNS_7ContentE") << true;
    QTest::newRow("isSigned") << QByteArray("_ZN5Velin8isSignedEPNS_7MessageE") << true;
    QTest::newRow("isEncrypted") << QByteArray("_ZN5Velin11isEncryptedEPNS_7MessageE") << true;
    QTest::newRow("isInvitation") << QByteArray("_ZN5Velin12isInvitationEPNS_7ContentE") << true;
    QTest::newRow("hasInvitation") << QByteArray("_ZN5Velin13hasInvitationEPNS_7ContentE") << true;
    QTest::newRow("Content::attachments") << QByteArray("_ZN5Velin7Content11attachmentsEv") << true;
    QTest::newRow("uuencode detector is internal")
        << QByteArray("_ZN5Velin6Parser9UUEncoded4scanEv") << false;
    QTest::newRow("yEnc parameters are internal")
        << QByteArray("_ZN5Velin6Parser17readYencParameterEPKcS2_S2_Rx") << false;
    QTest::newRow("Message::Message") << QByteArray("_ZN5Velin7MessageC1Ev") << true;
    QTest::newRow("Message::mainBodyPart")
        << QByteArray("_ZN5Velin7Message12mainBodyPartERK10QByteArray") << true;
    QTest::newRow("Message::mimeType") << QByteArray("_ZN5Velin7Message8mimeTypeEv") << true;
    QTest::newRow("Message::from") << QByteArray("_ZN5Velin7Message4fromEb") << true;
    // "_ZTV" marks a vtable, and "_ZTI" further down the type information that dynamic_cast uses.
    // Both are data, not functions, but dlsym() finds them the same way.
    QTest::newRow("Message vtable") << QByteArray("_ZTVN5Velin7MessageE") << true;
    QTest::newRow("NewsArticle::NewsArticle") << QByteArray("_ZN5Velin11NewsArticleC1Ev") << true;
    QTest::newRow("NewsArticle::lines") << QByteArray("_ZN5Velin11NewsArticle5linesEb") << true;
    QTest::newRow("Message::messageID") << QByteArray("_ZN5Velin7Message9messageIDEb") << true;
    QTest::newRow("Message::references") << QByteArray("_ZN5Velin7Message10referencesEb") << true;
    QTest::newRow("NewsArticle::supersedes") << QByteArray("_ZN5Velin11NewsArticle10supersedesEb") << true;
    QTest::newRow("NewsArticle typeinfo") << QByteArray("_ZTIN5Velin11NewsArticleE") << true;
    QTest::newRow("Content::bodyAsMessage") << QByteArray("_ZN5Velin7Content13bodyAsMessageEv") << true;
    QTest::newRow("encapsulated message parsing is internal")
        << QByteArray("_ZN5Velin14ContentPrivate24parseEncapsulatedMessageEPNS_7ContentE") << false;
    QTest::newRow("MessageID::generate")
        << QByteArray("_ZN5Velin7Headers9MessageID8generateERK10QByteArray") << true;
    QTest::newRow("ContentID::staticType") << QByteArray("_ZN5Velin7Headers9ContentID10staticTypeEv") << true;
    QTest::newRow("Supersedes::staticType") << QByteArray("_ZN5Velin7Headers10Supersedes10staticTypeEv") << true;
    QTest::newRow("InReplyTo::staticType") << QByteArray("_ZN5Velin7Headers9InReplyTo10staticTypeEv") << true;
    QTest::newRow("References::staticType") << QByteArray("_ZN5Velin7Headers10References10staticTypeEv") << true;
    QTest::newRow("Generics::Ident::identifiers")
        << QByteArray("_ZNK5Velin7Headers8Generics5Ident11identifiersEv") << true;
    QTest::newRow("Generics::Ident::appendIdentifier")
        << QByteArray("_ZN5Velin7Headers8Generics5Ident16appendIdentifierERK10QByteArray") << true;
    QTest::newRow("Generics::Ident::fromIdent")
        << QByteArray("_ZN5Velin7Headers8Generics5Ident9fromIdentEPKS2_") << true;
    QTest::newRow("Generics::SingleIdent::identifier")
        << QByteArray("_ZNK5Velin7Headers8Generics11SingleIdent10identifierEv") << true;
    QTest::newRow("Generics::SingleIdent::setIdentifier")
        << QByteArray("_ZN5Velin7Headers8Generics11SingleIdent13setIdentifierERK10QByteArray") << true;
    QTest::newRow("Content::contentID") << QByteArray("_ZN5Velin7Content9contentIDEb") << true;
    QTest::newRow("makeUniqueToken is internal") << QByteArray("_ZN5Velin15makeUniqueTokenEv") << false;
    QTest::newRow("headerForName is internal")
        << QByteArray("_ZN5Velin7Headers13headerForNameEPKcm") << false;
    QTest::newRow("internCharsetName is internal")
        << QByteArray("_ZN5Velin17internCharsetNameERK10QByteArray") << false;
    QTest::newRow("encodeHeaderWords is internal")
        << QByteArray("_ZN5Velin17encodeHeaderWordsERK7QStringRK10QByteArrayb") << false;
    // This name sits in a namespace outside Velin, so the row checks that hiding internal names
    // reaches the codec code as well.
    QTest::newRow("codec library is internal")
        << QByteArray("_ZN11VelinCodecs12base64DecodeERK10QByteArray") << false;
}

void AbiTest::symbols()
{
    QFETCH(QByteArray, symbol);
    QFETCH(bool, exported);

    // RTLD_NOLOAD gives a handle only when the library is already in the process, so no second
    // copy is loaded for the test. The handle is null if the program runs with a library of
    // another name, so a new major number has to be entered here too.
    void *library = dlopen("libVelin.so.5", RTLD_NOW | RTLD_NOLOAD);
    QVERIFY2(library, dlerror());
    // dlsym() on this handle also searches the libraries that this one depends on, so a false row
    // demands that none of those exports the name either.
    QCOMPARE(dlsym(library, symbol.constData()) != nullptr, exported);
    // Gives back the reference that dlopen() added; the library stays loaded because the program
    // itself is linked to it.
    dlclose(library);
}

QTEST_GUILESS_MAIN(AbiTest)
#include "tst_abi.moc"
