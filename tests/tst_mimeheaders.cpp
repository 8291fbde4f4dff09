/*
 * Checks how the Velin MIME field classes turn raw header values into typed state and back into
 * text. The tests hand a value to a header through readFrom or a setter, query the getters, and
 * compare the written form byte by byte; round-trip tests then read that output into a second
 * header. Most of them take their rows from the slot of the same name ending in _data, whose
 * column names and types must match the QFETCH lines. The last tests work on whole parsed nodes:
 * they change one, assemble it and look at which fields were written anew. The Outlook encoding
 * switch is process-wide state shared by the tests, so those that turn it on must also turn it
 * off.
 */
#include "testsupport.h"

#include <Velin/content.h>
#include <Velin/headers.h>
#include <Velin/util.h>

#include <QTextCodec>
#include <QtTest>

#include <memory>

using namespace Velin;
using namespace Velin::Headers;

namespace {

// Fills `header` from an exact-size copy of `raw` that is freed right after
// the call: reading past the value, or keeping a pointer into it, shows up
// under AddressSanitizer.
void readFrom(Base &header, const QByteArray &raw)
{
    // The rows pass just the field's value, without its name and colon. The copy is a named local
    // so that it outlives the parse call; by the time a test queries the getters it is gone.
    const TestSupport::ExactBytes bytes(raw);
    header.from7BitString(bytes.begin(), bytes.size());
}

// Restores the process-wide setting when a test ends, also a failing one.
class OutlookEncoding
{
public:
    // Use it as a named local: a temporary would be destroyed at the end of its statement and
    // switch the setting back before the test has written anything. A failing QCOMPARE returns
    // from the test function, so the destructor runs then too.
    explicit OutlookEncoding(bool enable) { setUseOutlookAttachmentEncoding(enable); }
    // Resets to false instead of to the value found on entry. That matches the default checked in
    // outlookSettingDefault, and it means two guards must not be nested: the inner one would end
    // the setting of the outer one.
    ~OutlookEncoding() { setUseOutlookAttachmentEncoding(false); }
};

// What a caller or the library does to a parsed node.
using NodeChange = void (*)(Content *);

// A node parsed from `bytes`.
using TestSupport::parsedNode;

// tokenParse compares the whole captured log with this text, so a change of wording or a second
// message fails the rows that expect a warning.
const char trailingGarbage[] =
    "Tokenizer Warning: trailing garbage after token in header allowing only a single token!";

} // namespace

// QtTest stores table cells as variants, so addColumn and QFETCH need both types registered. The
// macro specializes a Qt template and must therefore stand at global scope, with the qualified
// name, ahead of the first use.
Q_DECLARE_METATYPE(Velin::Headers::contentEncoding)
Q_DECLARE_METATYPE(NodeChange)

class MimeHeadersTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs these slots in declaration order and calls a _data slot just to fill the table
    // of the test it is named after. A test that is not declared here does not run.
    void types();
    void contentTypeParse_data();
    void contentTypeParse();
    void contentTypeReparse();
    void contentTypeDefaults();
    void typePredicates_data();
    void typePredicates();
    void setMimeType();
    void partialParams_data();
    void partialParams();
    void parameterAccess();
    void parameterOutput_data();
    void parameterOutput();
    void nonAsciiParameter_data();
    void nonAsciiParameter();
    void writtenListsReadBack_data();
    void writtenListsReadBack();
    void parameterRoundTrip_data();
    void parameterRoundTrip();
    void longParametersFold_data();
    void longParametersFold();
    void dispositionFromUnicode_data();
    void dispositionFromUnicode();
    void outlookSettingDefault();
    void parsedCharsetReplacesDefault();
    void extendedValueRoundTrip();
    void dispositionParse_data();
    void dispositionParse();
    void dispositionOutput();
    void tokenParse_data();
    void tokenParse();
    void transferEncodingParse_data();
    void transferEncodingParse();
    void setEncoding_data();
    void setEncoding();
    void transferEncodingClear();
    void libraryChangesRewriteTheField_data();
    void libraryChangesRewriteTheField();
    void fieldsMovedToANewChildAreRewritten();
};

// The expected names have the exact case in which the fields are later written, for example in the
// "Content-Type: " prefix that contentTypeParse looks for.
void MimeHeadersTest::types()
{
    QCOMPARE(ContentType().type(), "Content-Type");
    QCOMPARE(ContentType::staticType(), "Content-Type");
    QCOMPARE(ContentDisposition().type(), "Content-Disposition");
    QCOMPARE(ContentTransferEncoding().type(), "Content-Transfer-Encoding");
    // The generic bases stand for no particular field, so their name is an empty string.
    QCOMPARE(Generics::Parametrized().type(), "");
    QCOMPARE(Generics::Token().type(), "");
    QVERIFY(ContentTransferEncoding().isMimeHeader());
}

// An empty mimeType column means that the parse is expected to fail and leave the header empty.
// The category is the enumeration value as an int: 0 for a leaf and 1 for a multipart, as the
// boundary row and contentTypeReparse show together.
void MimeHeadersTest::contentTypeParse_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("mimeType");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("category");

    // Type and parameter name are lower-cased, while the value UTF-8 keeps its case. The value
    // arrives as a bare token and is written in quotes.
    QTest::newRow("case") << QByteArray("TEXT/Plain; Charset=UTF-8") << QByteArray("text/plain")
                          << QByteArray("text/plain; charset=\"UTF-8\"") << 0;
    QTest::newRow("multipart") << QByteArray("multipart/mixed; boundary=xyz")
                               << QByteArray("multipart/mixed")
                               << QByteArray("multipart/mixed; boundary=\"xyz\"") << 1;
    // "text/plai" is one character short of text/plain and the next row two characters longer.
    // Both must come out as themselves, so comparing just a common prefix with a well-known type
    // would not do.
    QTest::newRow("shorter than a common type") << QByteArray("Text/Plai") << QByteArray("text/plai")
                                                << QByteArray("text/plai") << 0;
    QTest::newRow("longer than a common type") << QByteArray("text/plainer")
                                               << QByteArray("text/plainer")
                                               << QByteArray("text/plainer") << 0;
    QTest::newRow("long type")
        << QByteArray("Application/VND.openxmlformats-officedocument.wordprocessingml.document")
        << QByteArray("application/vnd.openxmlformats-officedocument.wordprocessingml.document")
        << QByteArray("application/vnd.openxmlformats-officedocument.wordprocessingml.document") << 0;
    // The parameters arrive as name, charset and leave as charset, name, because the list is
    // written in the order of the names, not of arrival.
    QTest::newRow("sorted") << QByteArray("text/plain; name=\"a b.txt\"; charset=us-ascii")
                            << QByteArray("text/plain")
                            << QByteArray("text/plain; charset=\"us-ascii\"; name=\"a b.txt\"") << 0;
    // Comments in parentheses may stand around the type, the slash and the subtype. They and the
    // blanks are skipped and do not come back in the output.
    QTest::newRow("comments and blanks")
        << QByteArray(" (x) text (y) / (z) html (w) ; charset=utf-8 ") << QByteArray("text/html")
        << QByteArray("text/html; charset=\"utf-8\"") << 0;
    // The value may still contain the line break of a folded field; line feed and tab count as
    // blanks here.
    QTest::newRow("folded") << QByteArray("text/plain;\n\tformat=flowed") << QByteArray("text/plain")
                            << QByteArray("text/plain; format=\"flowed\"") << 0;
    // Type and subtype are both required. With one of them missing nothing is stored: "text" alone
    // does not become a media type here, although setMimeType accepts it.
    QTest::newRow("no subtype") << QByteArray("text") << QByteArray() << QByteArray() << 0;
    QTest::newRow("slash, no subtype") << QByteArray("text/ ") << QByteArray() << QByteArray() << 0;
    QTest::newRow("no media type") << QByteArray("/plain") << QByteArray() << QByteArray() << 0;
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << 0;
    QTest::newRow("blanks only") << QByteArray(" \t ") << QByteArray() << QByteArray() << 0;
    // The text after a complete type does not undo it. The type stands, and the rest is left out
    // when the header is written.
    QTest::newRow("garbage after type") << QByteArray("text/plain garbage") << QByteArray("text/plain")
                                        << QByteArray("text/plain") << 0;
    // The type is stored before the parameter list fails, the role is not.
    QTest::newRow("bad parameter list") << QByteArray("multipart/mixed; =x")
                                        << QByteArray("multipart/mixed")
                                        << QByteArray("multipart/mixed") << 0;
    // A bare "*" reads as a parameter without a name, which is not written:
    // "; =" would hide the parameters after it from every reader.
    QTest::newRow("nameless parameter") << QByteArray("text/plain; *=x; charset=utf-8")
                                        << QByteArray("text/plain")
                                        << QByteArray("text/plain; charset=\"utf-8\"") << 0;
    QTest::newRow("only a nameless parameter") << QByteArray("text/plain; *=x")
                                               << QByteArray("text/plain")
                                               << QByteArray("text/plain") << 0;
    // The escape \xe4 ends at the "t" because that is no hexadecimal digit; a letter from a to f
    // in its place would become part of the escape. The byte makes the whole type fail instead of
    // cutting it down to "te".
    QTest::newRow("8-bit byte in type") << QByteArray("te\xe4t/plain") << QByteArray() << QByteArray()
                                        << 0;
}

// One expected string serves three output calls: the bare value, the value behind the field name,
// and the Unicode form. The last may be built from Latin-1 because the written column is plain
// ASCII in the table.
void MimeHeadersTest::contentTypeParse()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, mimeType);
    QFETCH(QByteArray, written);
    QFETCH(int, category);

    ContentType header;
    readFrom(header, raw);
    QCOMPARE(header.mimeType(), mimeType);
    QCOMPARE(header.isEmpty(), mimeType.isEmpty());
    QCOMPARE(header.as7BitString(false), written);
    // An empty header writes nothing at all, not even its name and colon.
    QCOMPARE(header.as7BitString(true), written.isEmpty() ? QByteArray() : "Content-Type: " + written);
    QCOMPARE(header.asUnicodeString(), QString::fromLatin1(written));
    QCOMPARE(int(header.category()), category);
}

// Parses into the same object again and again, so that state surviving from an earlier value would
// show up in the later checks.
void MimeHeadersTest::contentTypeReparse()
{
    ContentType header;
    readFrom(header, "multipart/mixed; boundary=xyz");
    QCOMPARE(header.category(), CategoryMultipart);
    QCOMPARE(header.boundary(), QByteArray("xyz"));
    // The new value has no boundary and is no multipart, so both the parameter and the category of
    // the first parse have to go.
    readFrom(header, "text/plain");
    QCOMPARE(header.category(), CategoryLeaf);
    QVERIFY(!header.hasParameter(QStringLiteral("boundary")));

    // The name arrives as "Charset" and is found as "charset"; the value keeps its capitals
    // through both parameter() and charset().
    readFrom(header, "text/plain; Charset=UTF-8");
    QCOMPARE(header.parameter(QStringLiteral("charset")), QStringLiteral("UTF-8"));
    QCOMPARE(header.charset(), QByteArray("UTF-8"));
    // A failing parse leaves nothing of the previous one.
    readFrom(header, "text");
    QVERIFY(header.isEmpty());
    QVERIFY(!header.hasParameter(QStringLiteral("charset")));
}

// Covers what an untouched header answers and what clear() resets. An unset content type behaves
// like text/plain towards its callers, yet counts as empty and is not written.
void MimeHeadersTest::contentTypeDefaults()
{
    ContentType header;
    QVERIFY(header.isEmpty());
    QVERIFY(header.isText());
    QVERIFY(header.isPlainText());
    QVERIFY(!header.isMultipart());
    // Without a charset parameter the library-wide default is reported, so the test compares with
    // that function instead of a fixed name.
    QCOMPARE(header.charset(), Content::defaultCharset());
    QCOMPARE(header.category(), CategoryLeaf);
    QCOMPARE(header.as7BitString(true), QByteArray());
    // Parameters alone do not make the header non-empty.
    header.setCharset("utf-8");
    QVERIFY(header.isEmpty());
    QCOMPARE(header.as7BitString(false), QByteArray());

    header.setMimeType("text/html");
    // Has to follow setMimeType, which derives the category from the type itself and would
    // overwrite this value.
    header.setCategory(CategoryAlternativeChild);
    header.setRFC2047Charset("utf-8");
    header.clear();
    QVERIFY(header.isEmpty());
    QCOMPARE(header.category(), CategoryLeaf);
    QVERIFY(!header.hasParameter(QStringLiteral("charset")));
    // clear() drops the type, category and parameters but not the charset used for encoding. It
    // was set as "utf-8" and is kept in the upper-case canonical form.
    QCOMPARE(header.rfc2047Charset(), QByteArray("UTF-8"));

    ContentDisposition disposition;
    QVERIFY(disposition.isEmpty());
    QCOMPARE(disposition.disposition(), DispositionNone);
    QVERIFY(disposition.filename().isEmpty());
}

// The predicate column names the method that typePredicates calls, and the argument column counts
// just for "media", "sub" and "mime". A null and an empty argument are different cases, so
// QByteArray() and QByteArray("") are not interchangeable in these rows.
void MimeHeadersTest::typePredicates_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("predicate");
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<bool>("expected");

    QTest::newRow("media of text/plain") << QByteArray("text/plain") << QByteArray("media") << QByteArray("text") << true;
    QTest::newRow("media, case") << QByteArray("Text/Plain") << QByteArray("media") << QByteArray("TEXT") << true;
    // The media type ends at the slash or at the end of the text. A bare "text" therefore matches,
    // while "textual/x" in the next row does not, although it starts with the same four letters.
    QTest::newRow("media, exactly text") << QByteArray("text") << QByteArray("media") << QByteArray("text") << true;
    QTest::newRow("media, textual/x") << QByteArray("textual/x") << QByteArray("media") << QByteArray("text") << false;
    QTest::newRow("media, longer than type") << QByteArray("tex") << QByteArray("media") << QByteArray("text") << false;
    // The null array reaches the method as a null pointer, for which the answer is false.
    QTest::newRow("media, null") << QByteArray("text/plain") << QByteArray("media") << QByteArray() << false;
    QTest::newRow("sub plain") << QByteArray("text/plain") << QByteArray("sub") << QByteArray("PLAIN") << true;
    QTest::newRow("sub plainx") << QByteArray("text/plainx") << QByteArray("sub") << QByteArray("plain") << false;
    // Without a slash there is no subtype to compare, even though the whole text equals the
    // argument.
    QTest::newRow("sub without slash") << QByteArray("plain") << QByteArray("sub") << QByteArray("plain") << false;
    // Here the slash is present with nothing behind it, so the subtype is an empty string and
    // equals the empty, non-null argument.
    QTest::newRow("sub, empty") << QByteArray("text/") << QByteArray("sub") << QByteArray("") << true;
    QTest::newRow("mime, case") << QByteArray("text/html") << QByteArray("mime") << QByteArray("TEXT/HTML") << true;
    QTest::newRow("mime, prefix") << QByteArray("text/html") << QByteArray("mime") << QByteArray("text/htm") << false;
    QTest::newRow("text") << QByteArray("text/enriched") << QByteArray("isText") << QByteArray() << true;
    QTest::newRow("text, image") << QByteArray("image/png") << QByteArray("isText") << QByteArray() << false;
    QTest::newRow("plain text") << QByteArray("TEXT/PLAIN") << QByteArray("isPlainText") << QByteArray() << true;
    QTest::newRow("plain text, html") << QByteArray("text/html") << QByteArray("isPlainText") << QByteArray() << false;
    QTest::newRow("html") << QByteArray("Text/HTML") << QByteArray("isHTMLText") << QByteArray() << true;
    QTest::newRow("image") << QByteArray("image/png") << QByteArray("isImage") << QByteArray() << true;
    QTest::newRow("multipart") << QByteArray("multipart/related") << QByteArray("isMultipart") << QByteArray() << true;
    // As with isMediatype, the word alone is enough and one more letter is too much: "multipart"
    // passes, "multiparts/x" in the next row fails.
    QTest::newRow("multipart, bare word") << QByteArray("multipart") << QByteArray("isMultipart") << QByteArray() << true;
    QTest::newRow("multiparts") << QByteArray("multiparts/x") << QByteArray("isMultipart") << QByteArray() << false;
    QTest::newRow("partial") << QByteArray("Message/Partial") << QByteArray("isPartial") << QByteArray() << true;
    QTest::newRow("partial, rfc822") << QByteArray("message/rfc822") << QByteArray("isPartial") << QByteArray() << false;
}

void MimeHeadersTest::typePredicates()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, predicate);
    QFETCH(QByteArray, argument);
    QFETCH(bool, expected);

    ContentType header;
    // The setter takes the type as it stands, which lets rows use incomplete types such as "text/"
    // that a parse would refuse.
    header.setMimeType(type);
    // constData() of a null array points to an empty string, so the null row needs this explicit
    // test to hand over a real null pointer.
    const char *arg = argument.isNull() ? nullptr : argument.constData();
    // The chain below ends in QFAIL, so a misspelt predicate name stops the row. Otherwise it
    // would pass unnoticed wherever false is expected.
    bool result = false;
    if (predicate == "media")
        result = header.isMediatype(arg);
    else if (predicate == "sub")
        result = header.isSubtype(arg);
    else if (predicate == "mime")
        result = header.isMimeType(arg);
    else if (predicate == "isText")
        result = header.isText();
    else if (predicate == "isPlainText")
        result = header.isPlainText();
    else if (predicate == "isHTMLText")
        result = header.isHTMLText();
    else if (predicate == "isImage")
        result = header.isImage();
    else if (predicate == "isMultipart")
        result = header.isMultipart();
    else if (predicate == "isPartial")
        result = header.isPartial();
    else
        QFAIL("unknown predicate");
    QCOMPARE(result, expected);
}

// The setter keeps the spelling it is given, unlike a parse, which lower-cases the type. The
// category is still recognized as multipart from "Multipart/Related" and is derived anew at the
// second call.
void MimeHeadersTest::setMimeType()
{
    ContentType header;
    header.setMimeType("Multipart/Related");
    QCOMPARE(header.mimeType(), QByteArray("Multipart/Related"));
    QCOMPARE(header.mediaType(), QByteArray("Multipart"));
    QCOMPARE(header.subType(), QByteArray("Related"));
    QCOMPARE(header.category(), CategoryMultipart);
    // With no slash the whole word is the media type and the subtype is empty; the category falls
    // back from multipart to leaf.
    header.setMimeType("image");
    QCOMPARE(header.mediaType(), QByteArray("image"));
    QCOMPARE(header.subType(), QByteArray());
    QCOMPARE(header.category(), CategoryLeaf);
}

// A null string stands for parameters that are not set and an empty one for parameters set to
// nothing; both give -1. Text that is no number gives 0, so -1 and 0 tell a missing value from an
// unreadable one.
void MimeHeadersTest::partialParams_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("expected");

    QTest::newRow("absent") << QString() << -1;
    QTest::newRow("empty") << QStringLiteral("") << -1;
    QTest::newRow("abc") << QStringLiteral("abc") << 0;
    QTest::newRow("3") << QStringLiteral("3") << 3;
}

void MimeHeadersTest::partialParams()
{
    QFETCH(QString, number);
    QFETCH(int, expected);
    ContentType header;
    header.setMimeType("message/partial");
    // Tests for null rather than empty, so that the "empty" row does store both parameters.
    if (!number.isNull()) {
        header.setParameter(QStringLiteral("number"), number);
        header.setParameter(QStringLiteral("total"), number);
    }
    QCOMPARE(header.partialNumber(), expected);
    QCOMPARE(header.partialCount(), expected);
}

// Goes through the setters for particular parameters and checks that they share one list with the
// generic access by name.
void MimeHeadersTest::parameterAccess()
{
    ContentType header;
    header.setMimeType("message/partial");
    // The total comes first and the number of this part second: (5, 2) means part 2 of 5, as the
    // two getters below confirm.
    header.setPartialParams(5, 2);
    header.setId("abc@host");
    QCOMPARE(header.partialNumber(), 2);
    QCOMPARE(header.partialCount(), 5);
    QCOMPARE(header.id(), QByteArray("abc@host"));
    QCOMPARE(header.parameter(QStringLiteral("NUMBER")), QStringLiteral("2"));
    QVERIFY(header.hasParameter(QStringLiteral("Total")));
    // A missing parameter gives a null string, which callers can tell from one that is present
    // with an empty value.
    QVERIFY(header.parameter(QStringLiteral("missing")).isNull());
    // The id was set last but is written first, since the output is sorted by name: id, number,
    // total.
    QCOMPARE(header.as7BitString(false),
             QByteArray("message/partial; id=\"abc@host\"; number=\"2\"; total=\"5\""));

    header.setName(QStringLiteral("n.txt"), "x-raw");
    QCOMPARE(header.name(), QStringLiteral("n.txt"));
    // Stored as given, not in the canonical upper-case form.
    QCOMPARE(header.rfc2047Charset(), QByteArray("x-raw"));
}

// The pairs column is a flat list in which names and values alternate. The backslashes in the
// expected text are doubled once more for C++, so a\\\"b in the source stands for a\"b on the
// wire.
void MimeHeadersTest::parameterOutput_data()
{
    QTest::addColumn<QStringList>("pairs");
    QTest::addColumn<QByteArray>("written");

    // Also shows that the name is written in lower case, although it was set as "Name".
    QTest::newRow("sorted by name")
        << QStringList{QStringLiteral("Name"), QStringLiteral("x"), QStringLiteral("charset"), QStringLiteral("utf-8")}
        << QByteArray("attachment; charset=\"utf-8\"; name=\"x\"");
    QTest::newRow("double quote") << QStringList{QStringLiteral("v"), QStringLiteral("a\"b")}
                                  << QByteArray("attachment; v=\"a\\\"b\"");
    QTest::newRow("backslash") << QStringList{QStringLiteral("v"), QStringLiteral("a\\b")}
                               << QByteArray("attachment; v=\"a\\\\b\"");
    // An empty value is kept and written as a pair of quotes; the parameter does not vanish from
    // the list.
    QTest::newRow("empty value") << QStringList{QStringLiteral("v"), QString()}
                                 << QByteArray("attachment; v=\"\"");
    // Names are compared without regard to case, so "V" addresses the entry made by "v": one
    // parameter remains, with the later value.
    QTest::newRow("replaced") << QStringList{QStringLiteral("v"), QStringLiteral("1"), QStringLiteral("V"), QStringLiteral("2")}
                              << QByteArray("attachment; v=\"2\"");
    QTest::newRow("file name") << QStringList{QStringLiteral("filename"), QStringLiteral("report.pdf")}
                               << QByteArray("attachment; filename=\"report.pdf\"");
}

void MimeHeadersTest::parameterOutput()
{
    QFETCH(QStringList, pairs);
    QFETCH(QByteArray, written);
    ContentDisposition header;
    // Needed for any output: a disposition header without a disposition writes nothing, whatever
    // its parameters are.
    header.setDisposition(DispositionAttachment);
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        header.setParameter(pairs.at(i), pairs.at(i + 1));
    QCOMPARE(header.as7BitString(false), written);
    QCOMPARE(header.as7BitString(true), "Content-Disposition: " + written);

    // What is written reads back as what was set.
    ContentDisposition reread;
    readFrom(reread, written);
    // Compares with what the first header holds, not with the values in the table. In the
    // "replaced" row both names lead to the same entry, so the first pair's "1" is no longer the
    // right answer.
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        QCOMPARE(reread.parameter(pairs.at(i)), header.parameter(pairs.at(i)));
}

// The same file name, "Grüße Köln.pdf", in both encodings and two charsets. With the Outlook
// setting off it takes the form name*=charset''text with percent escapes; with it on it becomes an
// encoded word inside a quoted string.
void MimeHeadersTest::nonAsciiParameter_data()
{
    QTest::addColumn<bool>("outlook");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("written");

    // In Latin-1 the letters ü, ß and ö are one byte each: FC, DF and F6. In the UTF-8 row they
    // take two, so ü becomes %C3%BC. The blank and the dot are escaped as well, to %20 and %2E.
    QTest::newRow("RFC 2231, latin-1") << false << QByteArray("iso-8859-1")
                                       << QByteArray("attachment; filename*=ISO-8859-1''Gr%FC%DFe%20K%F6ln%2Epdf");
    QTest::newRow("RFC 2231, utf-8") << false << QByteArray("utf-8")
                                     << QByteArray("attachment; filename*=UTF-8''Gr%C3%BC%C3%9Fe%20K%C3%B6ln%2Epdf");
    // The Latin-1 name is written in the Q form, where the blank turns into an underscore and the
    // dot into =2E. The UTF-8 row below gets the B form, which is base64.
    QTest::newRow("Outlook, latin-1") << true << QByteArray("iso-8859-1")
                                      << QByteArray("attachment; filename=\"=?ISO-8859-1?Q?Gr=FC=DFe_K=F6ln=2Epdf?=\"");
    QTest::newRow("Outlook, utf-8") << true << QByteArray("utf-8")
                                    << QByteArray("attachment; filename=\"=?UTF-8?B?R3LDvMOfZSBLw7Zsbi5wZGY=?=\"");
}

void MimeHeadersTest::nonAsciiParameter()
{
    QFETCH(bool, outlook);
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, written);

    const OutlookEncoding setting(outlook);
    QCOMPARE(useOutlookAttachmentEncoding(), outlook);
    ContentDisposition header;
    header.setDisposition(DispositionAttachment);
    // The charset given here decides the encoding of the output, since setFilename is called
    // without one of its own.
    header.setRFC2047Charset(charset);
    header.setFilename(QStringLiteral("Grüße Köln.pdf"));

    // Created after the setup so that it sees the messages of the writing step. The Outlook branch
    // logs a line starting with "doing:", the other must not, which shows which branch produced
    // the text.
    const TestSupport::LogCapture log;
    QCOMPARE(header.as7BitString(false), written);
    QCOMPARE(log.text().startsWith(QLatin1String("doing:")), outlook);

    ContentDisposition reread;
    readFrom(reread, written);
    QCOMPARE(reread.filename(), QStringLiteral("Grüße Köln.pdf"));
}

// The read column is the file name after the first parse; filename and size are what a second
// reader finds in the written form. The NUL row gives fromUtf8 a length of 12, seven characters
// plus the NUL plus four, because the conversion would otherwise stop at the NUL.
void MimeHeadersTest::writtenListsReadBack_data()
{
    QTest::addColumn<bool>("outlook");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("size");

    // A NUL (decoded from %00) ends the value; the ASCII rest stays quoted,
    // so the parameters after it survive.
    QTest::newRow("NUL in an extended value") << false
        << QByteArray("attachment; filename*=utf-8''my%20file%00.txt; size=10")
        << QString::fromUtf8("my file\0.txt", 12) << "my file" << "10";
    // Quotes and backslashes beside the encoded words are escaped inside
    // the quoted string.
    QTest::newRow("Outlook, quotes beside encoded words") << true
        << QByteArray("attachment; filename*=utf-8''%C3%A4%20%22x%22.txt; size=10")
        << QString::fromUtf8("ä \"x\".txt") << QString::fromUtf8("ä \"x\".txt") << "10";
    // %5C is a backslash. Written plainly inside the quoted string it would escape the character
    // after it and be lost on reading, so it has to be doubled.
    QTest::newRow("Outlook, backslash beside encoded words") << true
        << QByteArray("attachment; filename*=utf-8''%C3%A4%20%5Cx.txt; size=10")
        << QString::fromUtf8("ä \\x.txt") << QString::fromUtf8("ä \\x.txt") << "10";
}

void MimeHeadersTest::writtenListsReadBack()
{
    QFETCH(bool, outlook);
    QFETCH(QByteArray, input);
    QFETCH(QString, read);
    QFETCH(QString, filename);
    QFETCH(QString, size);

    const OutlookEncoding setting(outlook);
    ContentDisposition header;
    readFrom(header, input);
    QCOMPARE(header.filename(), read);
    ContentDisposition reread;
    // Writes the values that came from the wire with the Outlook setting of the row still in
    // force.
    readFrom(reread, header.as7BitString(false));
    QCOMPARE(reread.filename(), filename);
    // The size parameter sorts behind filename and so follows it in the output. A file name that
    // broke the quoting would damage or swallow it.
    QCOMPARE(reread.parameter(QStringLiteral("size")), size);
}

// Values that are awkward in one of the written forms, together with the charset to write them in.
// The length given to fromUtf8 in the NUL row keeps the "c" behind the NUL in the value, so the
// row really shows that it is cut off.
void MimeHeadersTest::parameterRoundTrip_data()
{
    QTest::addColumn<bool>("outlook");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("read");

    // The read member is there for the one case in which reading cannot give back the value that
    // was set, the NUL row; the others leave it null.
    struct Row {
        const char *name;
        QByteArray charset;
        QString value;
        QString read; // null: the value itself
    };
    // The "beyond the charset" row asks for Latin-1 with characters that it lacks, so the writer
    // has to use another charset to keep them. The encoded-word rows hold text that merely looks
    // encoded and must not be decoded on reading.
    const Row rows[] = {
        // The header safety filter would turn a line break in a quoted
        // string into a blank; controls take an encoded form instead.
        {"CR LF", "utf-8", QStringLiteral("line one\r\nline two"), QString()},
        {"LF", "utf-8", QStringLiteral("a\nb"), QString()},
        {"CR", "iso-8859-1", QStringLiteral("a\rb"), QString()},
        {"TAB", "utf-8", QStringLiteral("a\tb.txt"), QString()},
        {"DEL", "utf-8", QStringLiteral("a\x7f"), QString()},
        {"ESC", "utf-8", QStringLiteral("\x1b(B"), QString()},
        {"controls beside non-ASCII", "iso-8859-1", QStringLiteral("Grüße\r\n"), QString()},
        // Nothing after a NUL can be written.
        {"NUL", "utf-8", QString::fromUtf8("a b\0c", 5), QStringLiteral("a b")},
        {"apostrophe", "utf-8", QStringLiteral("it's"), QString()},
        {"apostrophe and asterisk, non-ASCII", "utf-8", QStringLiteral("ä'*'.txt"), QString()},
        {"asterisk", "utf-8", QStringLiteral("*.txt"), QString()},
        {"percent", "utf-8", QStringLiteral("100%"), QString()},
        {"percent, non-ASCII", "utf-8", QStringLiteral("100% ä"), QString()},
        {"percent escape as text", "utf-8", QStringLiteral("ä%41"), QString()},
        {"quote and backslash", "utf-8", QStringLiteral("a\"b\\c"), QString()},
        {"backslash, non-ASCII", "utf-8", QStringLiteral("ä\\b"), QString()},
        {"Latin-1", "iso-8859-1", QStringLiteral("Grüße Köln.pdf"), QString()},
        {"beyond the charset", "iso-8859-1", QStringLiteral("日本.txt"), QString()},
        {"encoded word", "utf-8", QStringLiteral("=?utf-8?q?x?="), QString()},
        {"encoded word beside non-ASCII", "utf-8", QStringLiteral("ä =?utf-8?b?w6Q=?="), QString()},
        {"encoded-word start", "utf-8", QStringLiteral("a=?b"), QString()},
        {"empty", "utf-8", QStringLiteral(""), QString()},
        // Long values are written as continuations.
        {"long ASCII", "utf-8", QStringLiteral("word ").repeated(40), QString()},
        {"long ASCII without blanks", "utf-8", QStringLiteral("x").repeated(300), QString()},
        {"long quotes", "utf-8", QStringLiteral("\"").repeated(100), QString()},
        {"long non-ASCII", "utf-8", QStringLiteral("日本語").repeated(40), QString()},
        {"long Latin-1", "iso-8859-1", QStringLiteral("Grüße aus Köln ").repeated(12), QString()},
        {"long with line breaks", "utf-8", QStringLiteral("a\r\n").repeated(50), QString()},
        {"long stateful charset", "ISO-2022-JP", QStringLiteral("日本語のテキスト").repeated(10), QString()},
        {"long, surrogate pairs", "utf-8", QStringLiteral("😀").repeated(40), QString()},
    };
    // The whole table runs once for each setting, and rows of the second pass carry the prefix
    // "Outlook, " so that their names stay distinct.
    for (const bool outlook : {false, true}) {
        for (const Row &row : rows) {
            // The name goes in as an argument of the format, not as the format itself, so a
            // percent sign in a row name would do no harm.
            QTest::addRow("%s%s", outlook ? "Outlook, " : "", row.name)
                << outlook << row.charset << row.value << (row.read.isNull() ? row.value : row.read);
        }
    }
}

// A value set through the interface is written so that it reads back.
void MimeHeadersTest::parameterRoundTrip()
{
    QFETCH(bool, outlook);
    QFETCH(QByteArray, charset);
    QFETCH(QString, value);
    QFETCH(QString, read);

    const OutlookEncoding setting(outlook);
    ContentDisposition header;
    header.setDisposition(DispositionAttachment);
    header.setRFC2047Charset(charset);
    header.setFilename(value);
    // A second parameter that is written after the file name; it reads back intact only if the
    // encoded value ends where it should.
    header.setParameter(QStringLiteral("size"), QStringLiteral("10"));
    const QByteArray written = header.as7BitString(false);
    // Lets through tab and 0x20 to 0x7e. Bytes from 0x80 up fail whether char is signed or not: as
    // negative numbers they miss the lower bound, as large ones the upper. A raw CR, LF or NUL
    // fails too.
    for (const char c : written)
        QVERIFY2(c == '\t' || (c >= 0x20 && c < 0x7f), written.constData());

    ContentDisposition reread;
    readFrom(reread, written);
    QCOMPARE(reread.filename(), read);
    QCOMPARE(reread.parameter(QStringLiteral("size")), QStringLiteral("10"));
}

// The lengths are chosen to be well over one line, also after encoding.
void MimeHeadersTest::longParametersFold_data()
{
    QTest::addColumn<QString>("value");

    QTest::newRow("ASCII") << QStringLiteral("x").repeated(300);
    // 200 characters, of which the 100 quotes need a backslash, so the text grows to 300. A break
    // between a backslash and its quote would spoil the value.
    QTest::newRow("quotes") << QStringLiteral("a\"").repeated(100);
    // 120 characters of three UTF-8 bytes each; in UTF-8 with percent escapes that comes to 1080
    // characters.
    QTest::newRow("non-ASCII") << QStringLiteral("日本語").repeated(40);
    // 200 control characters, which take three characters each when percent-escaped. Read back,
    // they must not be mistaken for the line breaks of the folding.
    QTest::newRow("control bytes") << QStringLiteral("\r\n").repeated(100);
}

// Continuations let the folded field keep to 78 characters a line, where
// one long value could not be broken, and they read back unfolded.
void MimeHeadersTest::longParametersFold()
{
    QFETCH(QString, value);
    ContentDisposition header;
    header.setDisposition(DispositionAttachment);
    header.setFilename(value);
    // Folds the form with the field name, because the name takes up room in the first line and
    // counts towards its 78 characters.
    const QByteArray folded = foldHeader(header.as7BitString(true));
    // The blank that starts a continuation line stays with its line in the split and is counted as
    // well.
    for (const QByteArray &line : folded.split('\n'))
        QVERIFY2(line.size() <= 78, line.constData());

    ContentDisposition reread;
    // Cuts off the 21 characters of the name, colon and blank, since from7BitString expects the
    // bare value, and joins the lines again before parsing.
    readFrom(reread, unfoldHeader(folded.mid(int(qstrlen("Content-Disposition: ")))));
    QCOMPARE(reread.filename(), value);
}

// The text column is a whole field value as Unicode text, not bytes from the wire, so its
// characters are already decoded and must not be decoded a second time.
void MimeHeadersTest::dispositionFromUnicode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("filename");

    QTest::newRow("beyond Latin-1") << QStringLiteral("attachment; filename=\"日本.txt\"")
                                    << QStringLiteral("日本.txt");
    // "Ã¤" is U+00C3 U+00A4. Put into Latin-1 these are the bytes C3 A4, which read as UTF-8 give
    // "ä"; a parser that guessed from the bytes would return that one letter instead of the two.
    QTest::newRow("Latin-1 that looks like UTF-8") << QStringLiteral("attachment; filename=\"Ã¤.txt\"")
                                                   << QStringLiteral("Ã¤.txt");
    // The name stands without quotes, so letters outside ASCII have to be accepted in a bare token
    // too.
    QTest::newRow("Latin-1 token") << QStringLiteral("attachment; filename=Grüße.txt")
                                   << QStringLiteral("Grüße.txt");
    // Percent escapes in the text are still decoded: C3 A4 in the named charset is "ä". Reading
    // the text as it stands does not switch off the syntax of extended values.
    QTest::newRow("extended value") << QStringLiteral("attachment; filename*=utf-8''%C3%A4.txt")
                                    << QStringLiteral("ä.txt");
}

// The text handed to fromUnicodeString is read as it stands, whatever its
// characters, and is written back so that it reads back the same.
void MimeHeadersTest::dispositionFromUnicode()
{
    QFETCH(QString, text);
    QFETCH(QString, filename);
    ContentDisposition header;
    // The second argument is the charset for writing the header back, not one for decoding the
    // text.
    header.fromUnicodeString(text, "utf-8");
    QCOMPARE(header.disposition(), DispositionAttachment);
    QCOMPARE(header.filename(), filename);

    ContentDisposition reread;
    readFrom(reread, header.as7BitString(false));
    QCOMPARE(reread.filename(), filename);
}

// In a full run the tests before this one have already switched the setting on under
// OutlookEncoding, so the first check also shows that they restored it. The value left at the end
// is false, which later tests count on.
void MimeHeadersTest::outlookSettingDefault()
{
    QVERIFY(!useOutlookAttachmentEncoding());
    setUseOutlookAttachmentEncoding(true);
    QVERIFY(useOutlookAttachmentEncoding());
    setUseOutlookAttachmentEncoding(false);
    QVERIFY(!useOutlookAttachmentEncoding());
}

// Follows the stored charset through three parses: one that names a charset, one that names none
// and one that fails in the parameter list.
void MimeHeadersTest::parsedCharsetReplacesDefault()
{
    ContentDisposition header;
    readFrom(header, "attachment; filename*=utf-8''%C3%A4.txt");
    QCOMPARE(header.filename(), QStringLiteral("ä.txt"));
    // The charset keeps the lower-case spelling of the wire, unlike one passed to
    // setRFC2047Charset, which comes back in capitals.
    QCOMPARE(header.rfc2047Charset(), QByteArray("utf-8"));

    // A list without a charset leaves none stored: the default applies.
    header.setRFC2047Charset("koi8-r");
    readFrom(header, "attachment; filename=a.txt");
    QCOMPARE(header.rfc2047Charset(), Content::defaultCharset());

    // A list that does not read keeps the charset.
    header.setRFC2047Charset("koi8-r");
    // The keyword is read and stored before the parameter list fails at "=", so the disposition is
    // set even though the charset stays as it was.
    readFrom(header, "attachment; =");
    QCOMPARE(header.rfc2047Charset(), QByteArray("KOI8-R"));
    QCOMPARE(header.disposition(), DispositionAttachment);
}

void MimeHeadersTest::extendedValueRoundTrip()
{
    // A header read from the wire writes its extended value back in the
    // charset it came in.
    ContentType header;
    readFrom(header, "application/octet-stream; name*=iso-8859-1''%E4%20b.bin");
    QCOMPARE(header.name(), QStringLiteral("ä b.bin"));
    // The byte %E4 stays as it is instead of becoming two UTF-8 bytes, and the charset name keeps
    // its lower case. The dot arrived plain but is written as %2E, so the output need not equal
    // the input byte for byte.
    QCOMPARE(header.as7BitString(false),
             QByteArray("application/octet-stream; name*=iso-8859-1''%E4%20b%2Ebin"));
}

// The disposition is the enumeration value as an int: 0 for none, 1 for inline and 2 for
// attachment.
void MimeHeadersTest::dispositionParse_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("disposition");
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("Attachment") << QByteArray("Attachment") << 2 << QString() << QByteArray("attachment");
    QTest::newRow("inline with name") << QByteArray(" INLINE ; filename=report.pdf") << 1
                                      << QStringLiteral("report.pdf")
                                      << QByteArray("inline; filename=\"report.pdf\"");
    // The numbered sections are joined in sequence, "a b" and ".txt", and the short result is
    // written as one ordinary parameter.
    QTest::newRow("continued name")
        << QByteArray("attachment; filename*0=\"a b\"; filename*1=\".txt\"") << 2 << QStringLiteral("a b.txt")
        << QByteArray("attachment; filename=\"a b.txt\"");
    // A keyword other than inline and attachment leaves the disposition at none, and such a header
    // writes nothing, its parameters included.
    QTest::newRow("form-data") << QByteArray("form-data; name=x") << 0 << QString() << QByteArray();
    QTest::newRow("empty") << QByteArray() << 0 << QString() << QByteArray();
    QTest::newRow("garbage after keyword") << QByteArray("attachment garbage") << 2 << QString()
                                           << QByteArray("attachment");
    // The keyword has to match in full; the beginning of "attachment" is treated like an unknown
    // word.
    QTest::newRow("keyword prefix") << QByteArray("attach") << 0 << QString() << QByteArray();
    // An empty parameter list behind the semicolon is no error for the keyword, and the semicolon
    // is not written back.
    QTest::newRow("trailing semicolon") << QByteArray("inline;") << 1 << QString() << QByteArray("inline");
}

void MimeHeadersTest::dispositionParse()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, disposition);
    QFETCH(QString, filename);
    QFETCH(QByteArray, written);

    ContentDisposition header;
    readFrom(header, raw);
    QCOMPARE(int(header.disposition()), disposition);
    QCOMPARE(header.isEmpty(), disposition == 0);
    QCOMPARE(header.filename(), filename);
    QCOMPARE(header.as7BitString(false), written);
}

void MimeHeadersTest::dispositionOutput()
{
    ContentDisposition header;
    header.setFilename(QStringLiteral("x.txt"));
    // The file name is stored but stays out of the output until a disposition is set; it then
    // appears without being set again.
    QCOMPARE(header.as7BitString(true), QByteArray());
    header.setDisposition(DispositionInline);
    QCOMPARE(header.as7BitString(true), QByteArray("Content-Disposition: inline; filename=\"x.txt\""));
    // A value outside the enumeration writes nothing.
    header.setDisposition(static_cast<contentDisposition>(7));
    QCOMPARE(header.as7BitString(true), QByteArray());
    // Clearing drops the parameters along with the disposition, so a name cannot turn up in a
    // header that is reused.
    header.clear();
    QCOMPARE(header.disposition(), DispositionNone);
    QVERIFY(!header.hasParameter(QStringLiteral("filename")));
}

// The warned column is true where a token was read and something other than blanks and comments
// follows it. A value that gives no token at all fails silently.
void MimeHeadersTest::tokenParse_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<bool>("warned");

    // A token keeps the case in which it arrived, unlike the type in a Content-Type value.
    QTest::newRow("plain") << QByteArray("Base64") << QByteArray("Base64") << false;
    QTest::newRow("comments") << QByteArray(" (c) base64 (d) ") << QByteArray("base64") << false;
    QTest::newRow("trailing garbage") << QByteArray("base64 junk") << QByteArray("base64") << true;
    // The semicolon cannot be part of a token, so it ends "7bit" and then counts as garbage, even
    // without a blank between them.
    QTest::newRow("token special after token") << QByteArray("7bit;") << QByteArray("7bit") << true;
    QTest::newRow("empty") << QByteArray() << QByteArray() << false;
    QTest::newRow("special first") << QByteArray("/x") << QByteArray() << false;
    // The comment is not closed and takes in the rest of the value, so no token is left.
    QTest::newRow("open comment") << QByteArray("(base64") << QByteArray() << false;
}

void MimeHeadersTest::tokenParse()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, token);
    QFETCH(bool, warned);

    const TestSupport::LogCapture log;
    Generics::Token header;
    // Gives the header a token to lose: in the failing rows the result must be empty and not
    // "previous".
    header.setToken("previous");
    readFrom(header, raw);
    QCOMPARE(header.token(), token);
    QCOMPARE(header.isEmpty(), token.isEmpty());
    QCOMPARE(header.as7BitString(false), token);
    QCOMPARE(log.text(), warned ? QString::fromLatin1(trailingGarbage) : QString());
}

// The encoding is recognized without regard to case, while the token is written back as it came.
// The decoded column is true for 7bit and 8bit, where the body needs no decoding, and for names
// that are not recognized.
void MimeHeadersTest::transferEncodingParse_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<contentEncoding>("encoding");
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("Base64") << QByteArray("Base64") << EncodingBase64 << false << QByteArray("Base64");
    QTest::newRow("BASE64") << QByteArray("BASE64") << EncodingBase64 << false << QByteArray("BASE64");
    QTest::newRow("7bit") << QByteArray("7bit") << Encoding7Bit << true << QByteArray("7bit");
    QTest::newRow("8BIT") << QByteArray("8BIT") << Encoding8Bit << true << QByteArray("8BIT");
    QTest::newRow("Quoted-Printable") << QByteArray("Quoted-Printable") << EncodingQuotedPrintable
                                      << false << QByteArray("Quoted-Printable");
    QTest::newRow("x-uuencode") << QByteArray("x-uuencode") << EncodingUuencode << false
                                << QByteArray("x-uuencode");
    QTest::newRow("binary") << QByteArray("binary") << EncodingBinary << false << QByteArray("binary");
    // An unknown name is handled as 7bit, but the header still holds and writes "x-gzip", so the
    // label survives a round trip.
    QTest::newRow("x-gzip") << QByteArray("x-gzip") << Encoding7Bit << true << QByteArray("x-gzip");
    // The beginning of "base64" does not count as that encoding; it is treated as an unknown name.
    QTest::newRow("prefix of a name") << QByteArray("base") << Encoding7Bit << true << QByteArray("base");
    QTest::newRow("quoted-printable") << QByteArray("quoted-printable") << EncodingQuotedPrintable
                                      << false << QByteArray("quoted-printable");
    QTest::newRow("a name and more") << QByteArray("7bits") << Encoding7Bit << true << QByteArray("7bits");
    QTest::newRow("empty") << QByteArray() << Encoding7Bit << true << QByteArray();
}

void MimeHeadersTest::transferEncodingParse()
{
    QFETCH(QByteArray, raw);
    QFETCH(contentEncoding, encoding);
    QFETCH(bool, decoded);
    QFETCH(QByteArray, written);

    ContentTransferEncoding header;
    // A previous state is reset by every parse.
    header.setEncoding(EncodingQuotedPrintable);
    header.setDecoded(false);
    readFrom(header, raw);
    QCOMPARE(header.encoding(), encoding);
    QCOMPARE(header.isDecoded(), decoded);
    QVERIFY(!header.needToEncode());
    QCOMPARE(header.as7BitString(false), written);
    QCOMPARE(header.as7BitString(true),
             written.isEmpty() ? QByteArray() : "Content-Transfer-Encoding: " + written);
}

// The token column holds the library's own spelling for the encoding, such as "7Bit". needToEncode
// is the answer once the body counts as decoded: true for quoted-printable and base64 and false
// for the others listed.
void MimeHeadersTest::setEncoding_data()
{
    QTest::addColumn<contentEncoding>("encoding");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<bool>("needToEncode");

    QTest::newRow("7bit") << Encoding7Bit << QByteArray("7Bit") << false;
    QTest::newRow("8bit") << Encoding8Bit << QByteArray("8Bit") << false;
    QTest::newRow("quoted-printable") << EncodingQuotedPrintable << QByteArray("quoted-printable") << true;
    QTest::newRow("base64") << EncodingBase64 << QByteArray("base64") << true;
    QTest::newRow("x-uuencode") << EncodingUuencode << QByteArray("x-uuencode") << false;
    QTest::newRow("binary") << EncodingBinary << QByteArray("binary") << false;
    // A value with no name in the table changes encoding() but leaves the token alone. The
    // expected "Base64" is therefore the one from the parse in setEncoding, with its capital B.
    QTest::newRow("outside the table") << static_cast<contentEncoding>(9) << QByteArray("Base64") << false;
}

void MimeHeadersTest::setEncoding()
{
    QFETCH(contentEncoding, encoding);
    QFETCH(QByteArray, token);
    QFETCH(bool, needToEncode);

    ContentTransferEncoding header;
    // The parse clears the decoded flag and leaves a token with a capital B. That differs from the
    // table's "base64", so the check below notices whether the token was really replaced.
    readFrom(header, "Base64");
    QVERIFY(!header.isDecoded());
    header.setEncoding(encoding);
    QCOMPARE(header.encoding(), encoding);
    QCOMPARE(header.token(), token);
    // setEncoding leaves the decoded flag alone.
    QVERIFY(!header.isDecoded());
    QVERIFY(!header.needToEncode());
    // While the flag was false the body was still in encoded form and needed no further encoding;
    // from here the answer depends on the encoding alone.
    header.setDecoded(true);
    QCOMPARE(header.needToEncode(), needToEncode);
}

// A header without a token stands for the default encoding, 7bit and decoded, and writes nothing.
// clear() has to lead back to that state after a parse that set another encoding and dropped the
// flag.
void MimeHeadersTest::transferEncodingClear()
{
    ContentTransferEncoding header;
    QVERIFY(header.isEmpty());
    QCOMPARE(header.encoding(), Encoding7Bit);
    QVERIFY(header.isDecoded());
    QCOMPARE(header.as7BitString(true), QByteArray());

    header.setRFC2047Charset("utf-8");
    readFrom(header, "quoted-printable");
    header.clear();
    QVERIFY(header.isEmpty());
    QCOMPARE(header.encoding(), Encoding7Bit);
    QVERIFY(header.isDecoded());
    // The charset is not part of what clear() resets, as in contentTypeDefaults.
    QCOMPARE(header.rfc2047Charset(), QByteArray("UTF-8"));
}

// A MIME field that a call of the library changes is written from its
// values; the other fields, and what parsing only reads them as, stay as read.
void MimeHeadersTest::libraryChangesRewriteTheField_data()
{
    // The inputs use lower-case field names and doubled blanks on purpose: a field kept as read
    // still shows them, whereas one written anew has a canonical name and single blanks.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<NodeChange>("change");
    QTest::addColumn<QByteArray>("assembled");

    // Declared as NodeChange so that it has the type of the column. The lambdas in the rows below
    // are converted explicitly for the same reason, as a lambda's own type would not match, and
    // they cannot capture anything.
    const NodeChange none = [](Content *) {};
    // Parsing reads these as plain text but writes them back as they stood.
    QTest::newRow("multipart without boundary read as text")
        << QByteArray("subject:  x\ncontent-type: multipart/mixed\n\n--x\nA\n--x--\n") << none
        << QByteArray("subject:  x\ncontent-type: multipart/mixed\n\n--x\nA\n--x--\n");
    QTest::newRow("unreadable type read with the defaults")
        << QByteArray("subject:  x\ncontent-type: ;;\n\nbody\n") << none
        << QByteArray("subject:  x\ncontent-type: ;;\n\nbody\n");
    // The assumed text/plain stays an assumption: assembling does not add a Content-Type line.
    QTest::newRow("missing type read with the defaults")
        << QByteArray("subject:  x\n\nbody\n") << none << QByteArray("subject:  x\n\nbody\n");
    // Once a caller sets something on the assumed type it becomes a real field, written with its
    // type and placed after the fields that were read.
    QTest::newRow("a default type written once changed")
        << QByteArray("subject:  x\n\nbody\n")
        << NodeChange([](Content *c) { c->contentType()->setCharset("utf-8"); })
        << QByteArray("subject:  x\nContent-Type: text/plain; charset=\"utf-8\"\n\nbody\n");
    // The replacement is the charset of the locale, which depends on the machine, so the expected
    // text is put together at run time.
    QTest::newRow("unknown charset replaced when the text is decoded")
        << QByteArray("content-type: text/plain;  charset=x-none\n\nbody\n")
        << NodeChange([](Content *c) { c->decodedText(); })
        << "Content-Type: text/plain; charset=\"" + QTextCodec::codecForLocale()->name() + "\"\n\nbody\n";
    // The counterpart to the row above: decoding the text must not touch a charset that is known,
    // nor the spelling of the two fields.
    QTest::newRow("known charset kept when the text is decoded")
        << QByteArray("content-type: text/plain;  charset=utf-8\ncontent-transfer-encoding: 8BIT\n\nbody\n")
        << NodeChange([](Content *c) { c->decodedText(); })
        << QByteArray("content-type: text/plain;  charset=utf-8\ncontent-transfer-encoding: 8BIT\n\nbody\n");
    // The five bytes "body" and line feed become the eight characters Ym9keQo=. The transfer
    // encoding is the one field written anew; the content type beside it keeps its lower-case
    // name.
    QTest::newRow("encoding changed")
        << QByteArray("content-type: text/plain\ncontent-transfer-encoding: 7BIT\n\nbody\n")
        << NodeChange([](Content *c) { c->changeEncoding(EncodingBase64); })
        << QByteArray("content-type: text/plain\nContent-Transfer-Encoding: base64\n\nYm9keQo=\n");
    // "BASE64" already means the requested encoding, so neither the label nor the body changes.
    QTest::newRow("encoding changed to the one it has")
        << QByteArray("content-type: text/plain\ncontent-transfer-encoding: BASE64\n\nYm9keQo=\n")
        << NodeChange([](Content *c) { c->changeEncoding(EncodingBase64); })
        << QByteArray("content-type: text/plain\ncontent-transfer-encoding: BASE64\n\nYm9keQo=\n");
    // The label does not fit the new text, which is stored plainly, and so it is replaced by 7Bit
    // instead of being kept.
    QTest::newRow("uuencode label dropped for a new text")
        << QByteArray("content-type: text/plain\ncontent-transfer-encoding: X-UUENCODE\n\n")
        << NodeChange([](Content *c) { c->fromUnicodeString(QStringLiteral("text\n")); })
        << QByteArray("content-type: text/plain\nContent-Transfer-Encoding: 7Bit\n\ntext\n");
    // Removing the second of two parts leaves one, so the node stops being a multipart and takes
    // over that part's body and fields. The moved fields are written anew, seen in "x-part: one",
    // while the subject stays as read. The line break before the boundary belongs to the boundary,
    // hence the end at "A".
    QTest::newRow("collapse moves the survivor's fields up")
        << QByteArray("subject:  x\ncontent-type: multipart/mixed; boundary=b\n\n"
                      "--b\ncontent-type: text/plain;  charset=us-ascii\nx-part:one\n\nA\n"
                      "--b\nContent-Type: text/plain\n\nB\n--b--\n")
        << NodeChange([](Content *c) { c->removeContent(c->contents().at(1), true); })
        << QByteArray("subject:  x\nContent-Type: text/plain; charset=\"us-ascii\"\nx-part: one\n\nA");
}

void MimeHeadersTest::libraryChangesRewriteTheField()
{
    QFETCH(QByteArray, input);
    QFETCH(NodeChange, change);
    QFETCH(QByteArray, assembled);

    // In the rows whose change does nothing, assemble() still runs, so they show that assembling
    // alone does not rewrite a field.
    const std::unique_ptr<Content> node = parsedNode(input);
    change(node.get());
    node->assemble();
    QCOMPARE(node->encodedContent(false), assembled);
}

// The MIME fields of a leaf that becomes a container go to its first child,
// where they are written anew; the others stay with it as read.
void MimeHeadersTest::fieldsMovedToANewChildAreRewritten()
{
    // The doubled blanks again tell fields kept as read from fields written anew, here across two
    // nodes.
    const std::unique_ptr<Content> node =
        parsedNode("subject:  x\ncontent-type: text/plain;  charset=us-ascii\nx-note:  as read\n\nbody\n");
    auto *const second = new Content;
    second->contentType(true)->setMimeType("text/html");
    // Turns the text node into a container: its former body becomes the first child and the new
    // node comes after it.
    node->addContent(second);
    node->assemble();
    // Compares just the beginning of the head. The content type that stood between these two
    // fields is gone from there, and what follows them is left open.
    QVERIFY(node->head().startsWith("subject:  x\nx-note:  as read\n"));
    // The whole head of the child is compared, so the content type is the one field that moved;
    // the subject and the note did not come along.
    QCOMPARE(node->contents().at(0)->head(), QByteArray("Content-Type: text/plain; charset=\"us-ascii\"\n"));
}

// Runs the tests with a core application, so no display is needed. The moc output is included
// after it because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(MimeHeadersTest)
#include "tst_mimeheaders.moc"
