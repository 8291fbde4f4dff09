/*
 * Feeds raw header bytes to the parsing functions and pins down the verdict, the text or
 * parameters produced, where the cursor stops and, for several functions, the exact warnings
 * logged. A data slot fills a table, and the slot of the same name without the suffix runs once
 * per row. A runner wraps the input in ExactBytes, lets the function move a cursor that started at
 * the beginning, and turns the new position into an offset. Tests without a table cover the
 * character classes, result maps that already hold entries, and copying and moving a small value
 * type. The last one replays fuzz inputs.
 */
#include "Velin/header_parsing.h"
#include "Velin/types.h"
#include "fuzz/header_text_driver.h"
#include "header_parsing_p.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace Velin::HeaderParsing;
using TestSupport::ExactBytes;
using TestSupport::LogCapture;

namespace {

// A reference to the shared helper, so the tables below can build expected log lines under a short
// name. If the helper's wording changes, the expectations in this program follow without an edit
// here.
constexpr auto &warning = TestSupport::tokenizerWarning;

QString eightBit(const char *character)
{
    return warning(QStringLiteral("8Bit character ' %1 '").arg(QString::fromUtf8(character)));
}

// The cursor must point into this very ExactBytes object, or at its end, since subtracting
// pointers into different buffers has no defined result.
int offset(const ExactBytes &bytes, const char *cursor)
{
    // The difference of two pointers is wider than int on 64-bit platforms, and QCOMPARE wants
    // both sides of one type; the stop columns are int.
    return int(cursor - bytes.begin());
}

// Alternating keys and values, in key order.
QStringList flatten(const QMap<QString, QString> &map)
{
    // QMap iterates by ascending key, so an expected list must be sorted by key and not by the
    // order in the header: "; name=a b=c" flattens to b, c, name, a.
    QStringList result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result << it.key() << it.value();
    return result;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared.
// Many slots share their name with the free function they test. Inside the class the member hides
// the function that the using directive brings in, which is why those calls are written with the
// full Velin::HeaderParsing prefix.
class HeaderParsingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void characterClasses();
    void eatCFWS_data();
    void eatCFWS();
    void parseComment_data();
    void parseComment();
    void parseGenericQuotedString_data();
    void parseGenericQuotedString();
    void parseAtom_data();
    void parseAtom();
    void parseToken_data();
    void parseToken();
    void parseDotAtom_data();
    void parseDotAtom();
    void parsePhrase_data();
    void parsePhrase();
    void parseEncodedWord_data();
    void parseEncodedWord();
    void parseParameterList_data();
    void parseParameterList();
    void plainParameterListsReadAsAnyOther_data();
    void plainParameterListsReadAsAnyOther();
    void parameterListKeepsExistingEntries();
    void stringOrPair();
    void fuzzRegressions_data();
    void fuzzRegressions();
};

// Walks all 256 byte values, so a character wrongly added to a class fails as surely as one left
// out. The values from 128 up must be in neither class, because both reference strings are pure
// ASCII.
void HeaderParsingTest::characterClasses()
{
    const QByteArray alnum =
        QByteArrayLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    // The two classes differ in four characters: "/", "=" and "?" belong to atoms but not to
    // tokens, and "." belongs to tokens but not to atoms. Hence "a.b" is one token but ends after
    // "a" as an atom.
    const QByteArray atext = alnum + QByteArrayLiteral("!#$%&'*+-/=?^_`{|}~");
    const QByteArray token = alnum + QByteArrayLiteral("!#$%&'*+-.^_`{|}~");
    for (int c = 0; c < 256; ++c) {
        // Where char is signed, char(c) is negative from 128 on, so the loop also covers lookups
        // with a negative argument. The test against 0 states outright that the NUL byte is in
        // neither class.
        QCOMPARE(isAText(char(c)), atext.contains(char(c)) && c != 0);
        QCOMPARE(isTokenChar(char(c)), token.contains(char(c)) && c != 0);
    }
}

// ---------------------------------------------------------------------------

void HeaderParsingTest::eatCFWS_data()
{
    QTest::addColumn<QByteArray>("input");
    // Offset of the first byte that was not skipped. The function reports nothing else that is
    // checked here, so the position carries the whole expectation.
    QTest::addColumn<int>("stop");

    // Two blanks, a comment from offset 2 to 21 with another one inside it, then a blank, a line
    // break and a blank: the first byte left is the x at 26.
    QTest::newRow("blanks and nested comment") << QByteArray(" \t(a comment (nested)) \r\n x") << 26;
    // An unclosed comment is not skipped, not even in part. The blank before it is consumed, then
    // the cursor is put back on the parenthesis at offset 1.
    QTest::newRow("unclosed comment") << QByteArray(" (unclosed") << 1;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("nothing to skip") << QByteArray("abc") << 0;
    QTest::newRow("only blanks") << QByteArray(" \r\n\t") << 4;
    QTest::newRow("two comments") << QByteArray("(a)(b)  c") << 8;
    QTest::newRow("comment ends the range") << QByteArray(" (a)") << 4;
    // The backslash makes the parenthesis at offset 3 plain text, so the comment closes at offset
    // 5. Without the escape rule the skipping would stop at the b, offset 4.
    QTest::newRow("escaped paren in comment") << QByteArray("(a\\)b) c") << 7;
}

void HeaderParsingTest::eatCFWS()
{
    QFETCH(QByteArray, input);
    QFETCH(int, stop);
    // The same stop is expected for both line ending modes, as skipping blanks and comments must
    // not depend on that flag.
    for (const bool crlf : {false, true}) {
        // A new buffer and cursor for each mode, because the call moves the cursor.
        const ExactBytes bytes(input);
        const char *cursor = bytes.begin();
        Velin::HeaderParsing::eatCFWS(cursor, bytes.end(), crlf);
        QCOMPARE(offset(bytes, cursor), stop);
    }
}

// ---------------------------------------------------------------------------

void HeaderParsingTest::parseComment_data()
{
    // The caller has already consumed the opening parenthesis, so offsets count from the byte
    // after it, and a successful stop lies just past the matching closing one.
    QTest::addColumn<QByteArray>("input"); // after the opening "("
    QTest::addColumn<bool>("ok");
    // Comment text without its outer parentheses but with the nested ones. It is compared on
    // success only, so the value in a failing row is not checked.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stop");

    // The parenthesis at offset 4 closes the inner comment and the one at 7 closes the outer,
    // giving stop 8. The text keeps "(b)" and leaves " rest" unread.
    QTest::newRow("nested") << QByteArray("a (b) c) rest") << true << QStringLiteral("a (b) c") << 8;
    QTest::newRow("deeper") << QByteArray("a (b (c) d) e)") << true << QStringLiteral("a (b (c) d) e")
                            << 14;
    QTest::newRow("empty") << QByteArray(")") << true << QString() << 1;
    QTest::newRow("encoded word") << QByteArray("=?utf-8?q?=C3=A4?=)") << true
                                  << QStringLiteral("\u00e4") << 19;
    // The first word ends with byte C3 and the second starts with B6; only together do they make
    // the letter. The bytes of neighbouring words in one charset therefore have to be joined
    // before they are decoded, and the blank between the words vanishes.
    QTest::newRow("character split across encoded words")
        << QByteArray("=?utf-8?q?J=C3?= =?utf-8?q?=B6rg?=)") << true << QStringLiteral("J\u00f6rg") << 35;
    // On failure the cursor does not return to the start: it rests after the last nested comment
    // that was read whole, offset 5. With no nested comment, as in the next row, it stays at 0.
    QTest::newRow("unclosed after a nested one") << QByteArray("a (b) c") << false
                                                 << QStringLiteral("a (b)") << 5;
    QTest::newRow("unclosed") << QByteArray("abc") << false << QString() << 0;
}

void HeaderParsingTest::parseComment()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(int, stop);
    // Reading without saving must give the same verdict and the same stop, and must leave the
    // result empty. Skipping a comment may differ from reading it only in the text kept.
    for (const bool saveText : {true, false}) {
        const ExactBytes bytes(input);
        const char *cursor = bytes.begin();
        QString result;
        QCOMPARE(Velin::HeaderParsing::parseComment(cursor, bytes.end(), result, false, saveText), ok);
        QCOMPARE(offset(bytes, cursor), stop);
        if (ok)
            QCOMPARE(result, saveText ? text : QString());
    }
}

// ---------------------------------------------------------------------------

void HeaderParsingTest::parseGenericQuotedString_data()
{
    // As with comments, the opening delimiter is already consumed. The stop of a successful row is
    // just past the delimiter that ended the string.
    QTest::addColumn<QByteArray>("input"); // after the opening delimiter
    // True when the text uses CRLF line ends. It decides what a single LF means: a line end when
    // false, a stray character when true.
    QTest::addColumn<bool>("crlf");
    QTest::addColumn<QByteArray>("delimiters"); // open, close
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stop");
    // The exact log, in order. An empty list demands silence, so a new or repeated warning breaks
    // the row.
    QTest::addColumn<QStringList>("messages");

    const QByteArray quotes("\"\"");
    // Unfolding removes the line break and keeps the blank after it, so the six bytes read give "a
    // b".
    QTest::newRow("CRLF fold") << QByteArray("a\r\n b\"") << false << quotes << true
                               << QStringLiteral("a b") << 6 << QStringList();
    // Without a blank after it, a CRLF is no fold. Both characters stay in the text and one
    // warning is logged.
    QTest::newRow("non-folding CRLF") << QByteArray("a\r\nb\"") << false << quotes << true
                                      << QStringLiteral("a\r\nb") << 5
                                      << QStringList{warning(QStringLiteral("Non-folding CRLF"))};
    QTest::newRow("LF fold") << QByteArray("a\n b\"") << false << quotes << true
                             << QStringLiteral("a b") << 5 << QStringList();
    // Same bytes as the row above, but with CRLF text the single LF is not a line end: it stays in
    // the result and is warned about.
    QTest::newRow("LF fold with CRLF text")
        << QByteArray("a\n b\"") << true << quotes << true << QStringLiteral("a\n b") << 5
        << QStringList{warning(QStringLiteral("Lonely LF character"))};
    QTest::newRow("lonely CR") << QByteArray("a\rb\"") << false << quotes << true
                               << QStringLiteral("a\rb") << 4
                               << QStringList{warning(QStringLiteral("Lonely CR character"))};
    QTest::newRow("escaped quote") << QByteArray("a\\\"b\"") << false << quotes << true
                                   << QStringLiteral("a\"b") << 5 << QStringList();
    // A backslash takes the next byte as it is, even a line feed, so neither folding nor a warning
    // comes into play.
    QTest::newRow("escaped LF") << QByteArray("a\\\nb\"") << false << quotes << true
                                << QStringLiteral("a\nb") << 5 << QStringList();
    // Failing calls still deliver what was read: the "a" is in the result and the cursor has
    // reached the end. A range that breaks off after a backslash, CR, LF or CRLF also logs a
    // warning, whereas a merely missing closing quote, as in "unclosed", logs none.
    QTest::newRow("backslash ends range")
        << QByteArray("a\\") << false << quotes << false << QStringLiteral("a") << 2
        << QStringList{warning(QStringLiteral("Premature end of GenericQuotedString"))};
    QTest::newRow("LF ends range")
        << QByteArray("a\n") << false << quotes << false << QStringLiteral("a") << 2
        << QStringList{warning(QStringLiteral("Premature end of GenericQuotedString"))};
    QTest::newRow("CR ends range")
        << QByteArray("a\r") << false << quotes << false << QStringLiteral("a") << 2
        << QStringList{warning(QStringLiteral("Premature end of GenericQuotedString"))};
    QTest::newRow("CRLF ends range")
        << QByteArray("a\r\n") << false << quotes << false << QStringLiteral("a") << 3
        << QStringList{warning(QStringLiteral("Premature end of GenericQuotedString"))};
    QTest::newRow("unclosed") << QByteArray("abc") << false << quotes << false
                              << QStringLiteral("abc") << 3 << QStringList();
    QTest::newRow("adjacent encoded words")
        << QByteArray("=?utf-8?q?=C3=A4?= =?utf-8?q?b?=\"") << false << quotes << true
        << QStringLiteral("\u00e4b") << 33 << QStringList();
    QTest::newRow("character split across encoded words")
        << QByteArray("=?utf-8?q?J=C3?= =?utf-8?q?=B6rg?= Smith\"") << false << quotes << true
        << QStringLiteral("J\u00f6rg Smith") << 41 << QStringList();
    // Joining the bytes does not depend on a blank between the words. Each word holds only part of
    // one character, and decoding them singly could not give it.
    QTest::newRow("directly adjacent encoded words")
        << QByteArray("=?utf-8?b?4oI=?==?utf-8?b?rA==?=\"") << false << quotes << true
        << QStringLiteral("\u20ac") << 33 << QStringList();
    // Here each word is decoded by itself. In such a charset escape sequences switch the character
    // set, and each word has to start and end in the plain state, so it is complete alone. The
    // blank between the words is still dropped.
    QTest::newRow("stateful charset words read one by one")
        << QByteArray("=?iso-2022-jp?B?GyRCRnxLXDhsJE4bKEI=?= =?iso-2022-jp?B?GyRCJUYlLSU5JUgbKEI=?=\"")
        << false << quotes << true << QStringLiteral("日本語のテキスト") << 78 << QStringList();
    // The blank between raw text and an encoded word stays, while the one between two encoded
    // words goes. Only the two raw bytes are logged; bytes that come out of encoded words are not.
    QTest::newRow("split character after raw text")
        << QByteArray("\xc3\xa4 =?utf-8?q?=C3?= =?utf-8?q?=B6?=\"") << false << quotes << true
        << QStringLiteral("\u00e4 \u00f6") << 35 << QStringList{eightBit("\u00c3"), eightBit("\u00a4")};
    // A word that cannot be decoded is kept letter for letter and without a warning, so no text is
    // lost. All 15 bytes survive, and the closing quote makes the stop 16.
    QTest::newRow("malformed B text stays") << QByteArray("=?utf-8?b?!!!?=\"") << false << quotes
                                            << true << QStringLiteral("=?utf-8?b?!!!?=") << 16
                                            << QStringList();
    // The blank after an encoded word may be dropped only once another encoded word is known to
    // follow. An equals sign alone does not prove that, so here the blank is restored.
    QTest::newRow("encoded word then =x") << QByteArray("=?utf-8?q?a?= =x\"") << false << quotes
                                          << true << QStringLiteral("a =x") << 17 << QStringList();
    // In a quoted string just a single blank between encoded words is dropped; two are taken as
    // text and both stay.
    QTest::newRow("encoded word then two blanks")
        << QByteArray("=?utf-8?q?a?=  =?utf-8?q?b?=\"") << false << quotes << true
        << QStringLiteral("a  b") << 29 << QStringList();
    QTest::newRow("encoded word then blank ends range")
        << QByteArray("=?utf-8?q?a?= ") << false << quotes << false << QStringLiteral("a ") << 14
        << QStringList();
    QTest::newRow("equals sign") << QByteArray("a=b\"") << false << quotes << true
                                 << QStringLiteral("a=b") << 4 << QStringList();
    // A lone equals sign at the very end is consumed, as stop 2 shows, but does not reach the
    // text.
    QTest::newRow("equals sign ends range") << QByteArray("a=") << false << quotes << false
                                            << QStringLiteral("a") << 2 << QStringList();
    QTest::newRow("broken encoded word")
        << QByteArray("=?utf-8?x?a?=\"") << false << quotes << true << QStringLiteral("=?utf-8?x?a?=")
        << 14 << QStringList{warning(QStringLiteral("unknown Encoding: \" x \""))};
    // E4 followed by the quote is not valid UTF-8, so the byte is read as Latin-1. The rows below
    // set out when raw bytes count as UTF-8 and when they do not.
    QTest::newRow("Latin-1 byte") << QByteArray("\xe4\"") << false << quotes << true
                                  << QStringLiteral("\u00e4") << 2 << QStringList{eightBit("\u00e4")};
    QTest::newRow("UTF-8 bytes") << QByteArray("J\xc3\xbcrgen\"") << false << quotes << true
                                 << QStringLiteral("J\u00fcrgen") << 8
                                 << QStringList{eightBit("\u00c3"), eightBit("\u00bc")};
    // The backslash disappears, yet the escaped byte still joins the one after it. Converting
    // escaped bytes at once would tear the character in two.
    QTest::newRow("UTF-8 with escaped lead byte")
        << QByteArray("\\\xc3\xbc\"") << false << quotes << true << QStringLiteral("\u00fc") << 4
        << QStringList{eightBit("\u00c3"), eightBit("\u00bc")};
    // The decision is made for the run as a whole: C3 BC alone would be one letter, but the E4
    // behind it makes the run invalid, and all three bytes become Latin-1 characters.
    QTest::newRow("invalid UTF-8 run is Latin-1")
        << QByteArray("\xc3\xbc\xe4\"") << false << quotes << true
        << QStringLiteral("\u00c3\u00bc\u00e4") << 4
        << QStringList{eightBit("\u00c3"), eightBit("\u00bc"), eightBit("\u00e4")};
    QTest::newRow("four-byte UTF-8") << QByteArray("\xf0\x9f\x98\x80\"") << false << quotes << true
                                     << QString::fromUtf8("\xf0\x9f\x98\x80") << 5
                                     << QStringList{eightBit("\u00f0"), eightBit("\u009f"),
                                                    eightBit("\u0098"), eightBit("\u0080")};
    // ED A0 80 has the shape of a three-byte sequence but would encode a surrogate, which UTF-8
    // forbids. A check of lead and continuation bytes alone would accept it.
    QTest::newRow("encoded surrogate is Latin-1")
        << QByteArray("\xed\xa0\x80\"") << false << quotes << true
        << QStringLiteral("\u00ed\u00a0\u0080") << 4
        << QStringList{eightBit("\u00ed"), eightBit("\u00a0"), eightBit("\u0080")};
    // C0 AF would be a two-byte spelling of the slash. UTF-8 allows only the shortest form, so the
    // pair must not be decoded to "/".
    QTest::newRow("overlong form is Latin-1")
        << QByteArray("\xc0\xaf\"") << false << quotes << true << QStringLiteral("\u00c0\u00af") << 3
        << QStringList{eightBit("\u00c0"), eightBit("\u00af")};
    // E2 announces three bytes and only two are there before the quote, so both fall back to
    // Latin-1.
    QTest::newRow("truncated UTF-8 is Latin-1")
        << QByteArray("\xe2\x82\"") << false << quotes << true << QStringLiteral("\u00e2\u0082") << 3
        << QStringList{eightBit("\u00e2"), eightBit("\u0082")};
    // The delimiters need not be alike: the same function reads a bracketed address. Nine
    // characters and the closing bracket give stop 10.
    QTest::newRow("domain literal") << QByteArray("192.0.2.1] x") << false << QByteArray("[]")
                                    << true << QStringLiteral("192.0.2.1") << 10 << QStringList();
    // The opening delimiter ends the string as well and still counts as success. The cursor is
    // just past it, so a caller that handles nesting must look at the byte before the cursor to
    // learn which of the two was met.
    QTest::newRow("stops at open char") << QByteArray("a(b)") << false << QByteArray("()") << true
                                        << QStringLiteral("a") << 2 << QStringList();
}

void HeaderParsingTest::parseGenericQuotedString()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, crlf);
    QFETCH(QByteArray, delimiters);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(int, stop);
    QFETCH(QStringList, messages);

    const ExactBytes bytes(input);
    const char *cursor = bytes.begin();
    // Starts with a marker instead of an empty string, so a function that cleared or replaced its
    // target would be caught.
    QString result = QStringLiteral(">");
    // Must exist before the call, so that the warnings the call logs are collected.
    LogCapture log;
    QCOMPARE(Velin::HeaderParsing::parseGenericQuotedString(cursor, bytes.end(), result, crlf,
                                                            delimiters.at(0), delimiters.at(1)),
             ok);
    QCOMPARE(result, QStringLiteral(">") + text); // appended, never cleared
    QCOMPARE(offset(bytes, cursor), stop);
    QCOMPARE(log.messages(), messages);
}

// ---------------------------------------------------------------------------

void HeaderParsingTest::parseAtom_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("allowEightBit");
    // The empty value doubles as the failure mark, which works because an atom needs at least one
    // character. The size is also the expected stop, since nothing is skipped before or after.
    QTest::addColumn<QByteArray>("atom"); // empty: fails
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("stops at blank") << QByteArray("abc def") << false << QByteArray("abc") << QStringList();
    QTest::newRow("special first") << QByteArray("(x") << false << QByteArray() << QStringList();
    QTest::newRow("empty") << QByteArray() << false << QByteArray() << QStringList();
    // Dots are not part of an atom; parseDotAtom below is what puts such pieces together.
    QTest::newRow("dot stops") << QByteArray("a.b") << false << QByteArray("a") << QStringList();
    QTest::newRow("all atext") << QByteArray("!#$%&'*+-/=?^_`{|}~") << false
                               << QByteArray("!#$%&'*+-/=?^_`{|}~") << QStringList();
    // Without permission an 8-bit byte simply ends the atom, and silently. With permission, in the
    // next row, the byte is taken unchanged and logged once.
    QTest::newRow("8-bit stops") << QByteArray("ab\xe4q") << false << QByteArray("ab") << QStringList();
    QTest::newRow("8-bit taken") << QByteArray("ab\xe4q") << true << QByteArray("ab\xe4q")
                                 << QStringList{eightBit("\u00e4")};
    QTest::newRow("8-bit first, refused") << QByteArray("\xe4") << false << QByteArray()
                                          << QStringList();
}

void HeaderParsingTest::parseAtom()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, allowEightBit);
    QFETCH(QByteArray, atom);
    QFETCH(QStringList, messages);

    const ExactBytes bytes(input);
    const char *cursor = bytes.begin();
    // A length of -1 cannot be a real result, so the checks below prove that the function sets the
    // range even when it fails: the start of the input with length 0.
    QPair<const char *, int> range(nullptr, -1);
    LogCapture log;
    QCOMPARE(Velin::HeaderParsing::parseAtom(cursor, bytes.end(), range, allowEightBit), !atom.isEmpty());
    // The range refers to the input itself and is no copy, so it is valid only as long as those
    // bytes are.
    QVERIFY(range.first == bytes.begin());
    QCOMPARE(range.second, atom.size());
    QCOMPARE(offset(bytes, cursor), atom.size());
    QCOMPARE(log.messages(), messages);

    // The overload that copies must agree with the one above, but it treats failure differently:
    // its target stays as it was instead of becoming empty.
    cursor = bytes.begin();
    QByteArray copy("untouched");
    QCOMPARE(Velin::HeaderParsing::parseAtom(cursor, bytes.end(), copy, allowEightBit), !atom.isEmpty());
    QCOMPARE(copy, atom.isEmpty() ? QByteArray("untouched") : atom);
}

// ---------------------------------------------------------------------------

void HeaderParsingTest::parseToken_data()
{
    QTest::addColumn<QByteArray>("input");
    // Kept as a plain int, a type QTest columns know without registration, and turned back into
    // the flag type by the runner.
    QTest::addColumn<int>("flags");
    QTest::addColumn<QByteArray>("token"); // empty: fails
    QTest::addColumn<QStringList>("messages");

    // The slash is a separator unless asked for. With AcceptSlash the same input gives
    // "text/plain" as one token, which lets a parameter value hold an unquoted path.
    QTest::newRow("slash stops") << QByteArray("text/plain;") << int(NoTokenFlags)
                                 << QByteArray("text") << QStringList();
    QTest::newRow("slash accepted") << QByteArray("text/plain;") << int(AcceptSlash)
                                    << QByteArray("text/plain") << QStringList();
    QTest::newRow("dot is a token char") << QByteArray("a.b=c") << int(NoTokenFlags)
                                         << QByteArray("a.b") << QStringList();
    QTest::newRow("tspecial first") << QByteArray("=x") << int(AcceptSlash) << QByteArray()
                                    << QStringList();
    QTest::newRow("8-bit refused") << QByteArray("\xe4x") << int(AcceptSlash) << QByteArray()
                                   << QStringList();
    // The two permissions are independent: the 8-bit byte is accepted here, but the slash still
    // ends the token.
    QTest::newRow("8-bit accepted") << QByteArray("\xe4x/y") << int(AcceptEightBit)
                                    << QByteArray("\xe4x") << QStringList{eightBit("\u00e4")};
    QTest::newRow("both flags") << QByteArray("\xe4/y ") << int(AcceptEightBit | AcceptSlash)
                                << QByteArray("\xe4/y") << QStringList{eightBit("\u00e4")};
}

void HeaderParsingTest::parseToken()
{
    QFETCH(QByteArray, input);
    QFETCH(int, flags);
    QFETCH(QByteArray, token);
    QFETCH(QStringList, messages);

    const ExactBytes bytes(input);
    const char *cursor = bytes.begin();
    QPair<const char *, int> range(nullptr, -1);
    LogCapture log;
    const ParseTokenFlags tokenFlags(flags);
    QCOMPARE(Velin::HeaderParsing::parseToken(cursor, bytes.end(), range, tokenFlags), !token.isEmpty());
    // These checks apply to failing rows too. A refused first byte has to leave an empty range at
    // the start and the cursor unmoved.
    QVERIFY(range.first == bytes.begin());
    QCOMPARE(range.second, token.size());
    QCOMPARE(offset(bytes, cursor), token.size());
    QCOMPARE(log.messages(), messages);

    cursor = bytes.begin();
    QByteArray copy("untouched");
    QCOMPARE(Velin::HeaderParsing::parseToken(cursor, bytes.end(), copy, tokenFlags), !token.isEmpty());
    QCOMPARE(copy, token.isEmpty() ? QByteArray("untouched") : token);
}

// ---------------------------------------------------------------------------

void HeaderParsingTest::parseDotAtom_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("dotAtom");
    QTest::addColumn<int>("stop");

    // A dot is consumed only when an atom follows it. After "a.b.c" comes a dot and a blank, so
    // the stop is 5, on the dot, which is left for the caller to judge.
    QTest::newRow("trailing dot left") << QByteArray("a.b.c. x") << true << QByteArray("a.b.c") << 5;
    QTest::newRow("double dot") << QByteArray("a..b") << true << QByteArray("a") << 1;
    QTest::newRow("dot ends range") << QByteArray("a.") << true << QByteArray("a") << 1;
    // Blanks and comments are skipped in front but not behind: the name runs from offset 5 to 12,
    // and the blank at 13 stays.
    QTest::newRow("CFWS before") << QByteArray(" (c) host.lan ") << true << QByteArray("host.lan") << 13;
    QTest::newRow("leading dot") << QByteArray(".a") << false << QByteArray() << 0;
    // Failure does not rewind: the blanks and the comment are gone and the cursor is at 5. A
    // caller that wants to try something else from the start has to remember the position itself.
    QTest::newRow("only CFWS") << QByteArray(" (c) ") << false << QByteArray() << 5;
    // The dot stays unread because what follows it cannot begin an atom here.
    QTest::newRow("8-bit stops") << QByteArray("a.\xe4") << true << QByteArray("a") << 1;
}

void HeaderParsingTest::parseDotAtom()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QByteArray, dotAtom);
    QFETCH(int, stop);

    const ExactBytes bytes(input);
    const char *cursor = bytes.begin();
    // The result is appended to, so a failing row must leave exactly the marker.
    QByteArray result(">");
    QCOMPARE(Velin::HeaderParsing::parseDotAtom(cursor, bytes.end(), result, false), ok);
    QCOMPARE(result, QByteArray(">") + dotAtom);
    QCOMPARE(offset(bytes, cursor), stop);
}

// ---------------------------------------------------------------------------

void HeaderParsingTest::parsePhrase_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<int>("stop");
    QTest::addColumn<QStringList>("messages");

    // The comment and the blanks around it shrink to one blank between the words. The cursor stops
    // at 22, right after "Smith", so the blank before "<" is not consumed.
    QTest::newRow("comment dropped") << QByteArray("John  (the man)  Smith <") << true
                                     << QStringLiteral("John Smith") << 22 << QStringList();
    // The quotes go and the comma stays, since a quoted string may hold characters that would
    // otherwise end the phrase.
    QTest::newRow("quoted string") << QByteArray("\"Doe, John\" x") << true
                                   << QStringLiteral("Doe, John x") << 13 << QStringList();
    QTest::newRow("leading dot") << QByteArray(".x") << false << QString() << 0 << QStringList();
    QTest::newRow("adjacent encoded words")
        << QByteArray("=?iso-8859-1?q?a?= =?iso-8859-1?q?b?=") << true << QStringLiteral("ab") << 37
        << QStringList();
    QTest::newRow("character split across encoded words")
        << QByteArray("=?utf-8?q?J=C3?= =?utf-8?q?=B6rg?= Smith") << true << QStringLiteral("J\u00f6rg Smith")
        << 40 << QStringList();
    // The line break and blank between the words are dropped as a single blank would be, and the
    // charset names match regardless of case. Comparing them exactly would leave two broken
    // halves.
    QTest::newRow("character split across folded words")
        << QByteArray("=?utf-8?b?4oI=?=\r\n =?UTF-8?B?rA==?=") << true << QStringLiteral("\u20ac") << 35
        << QStringList();
    QTest::newRow("stateful charset words read one by one")
        << QByteArray("=?iso-2022-jp?B?GyRCRnxLXDhsJE4bKEI=?= =?iso-2022-jp?B?GyRCJUYlLSU5JUgbKEI=?=")
        << true << QStringLiteral("日本語のテキスト") << 77 << QStringList();
    // Words in different charsets must not be joined as bytes: each is decoded with its own
    // charset. The blank between them is dropped all the same.
    QTest::newRow("words of two charsets")
        << QByteArray("=?iso-8859-1?q?=E4?= =?utf-8?q?=C3=B6?=") << true << QStringLiteral("\u00e4\u00f6") << 39
        << QStringList();
    // The dot ends the run of words that may be joined. C3 and B6 are then decoded apart, and each
    // half becomes a replacement character.
    QTest::newRow("dot between split halves") << QByteArray("=?utf-8?q?=C3?=.=?utf-8?q?=B6?=") << true
                                              << QStringLiteral("\ufffd.\ufffd") << 31 << QStringList();
    QTest::newRow("malformed B text is an atom") << QByteArray("=?utf-8?b?!!!?= x") << true
                                                 << QStringLiteral("=?utf-8?b?!!!?= x") << 17 << QStringList();
    // A comment leaves a blank behind, so words separated by one are not adjacent and the result
    // is "a b", not "ab".
    QTest::newRow("comment between encoded words")
        << QByteArray("=?iso-8859-1?q?a?= (c) =?iso-8859-1?q?b?=") << true << QStringLiteral("a b")
        << 41 << QStringList();
    QTest::newRow("encoded word after atom") << QByteArray("x =?iso-8859-1?q?a?= y") << true
                                             << QStringLiteral("x a y") << 22 << QStringList();
    // The phrase succeeds with what it has and stops at 4, giving back even the blank before the
    // comment that could not be read.
    QTest::newRow("unclosed comment") << QByteArray("John (x") << true << QStringLiteral("John") << 4
                                      << QStringList();
    // A blank is put between a dot and the atom after it, as for initials. Where the input has a
    // blank already, the next row, the result has two.
    QTest::newRow("dot between atoms") << QByteArray("A.B") << true << QStringLiteral("A. B") << 3
                                       << QStringList();
    QTest::newRow("dot and blank") << QByteArray("A. B") << true << QStringLiteral("A.  B") << 4
                                   << QStringList();
    QTest::newRow("dot ends range") << QByteArray("A.") << true << QStringLiteral("A.") << 2
                                    << QStringList();
    // The same defect has two outcomes. An unclosed quoted string fails the phrase when it comes
    // first, but after a word, two rows down in effect, the phrase succeeds and keeps the text
    // read from it.
    QTest::newRow("unclosed quotes first") << QByteArray("\"abc") << false << QString() << 4
                                           << QStringList();
    QTest::newRow("unclosed quotes later") << QByteArray("x \"abc") << true << QStringLiteral("x abc")
                                           << 6 << QStringList();
    QTest::newRow("special first") << QByteArray("<a@b>") << false << QString() << 0 << QStringList();
    QTest::newRow("empty") << QByteArray() << false << QString() << 0 << QStringList();
    QTest::newRow("lone equals sign") << QByteArray("=") << true << QStringLiteral("=") << 1
                                      << QStringList();
    QTest::newRow("encoded word at end of range") << QByteArray("=?utf-8?q?a?=") << true
                                                  << QStringLiteral("a") << 13 << QStringList();
    // The failed attempt to decode logs its warning, then the same bytes are read again as an
    // ordinary atom, so the text shows them as written.
    QTest::newRow("broken encoded word is an atom")
        << QByteArray("=?utf-8?x?a?= b") << true << QStringLiteral("=?utf-8?x?a?= b") << 15
        << QStringList{warning(QStringLiteral("unknown Encoding: \" x \""))};
    // A bare "<" is not allowed within an encoded word in a phrase, so nothing is decoded. The
    // atom ends after 12 bytes, in front of the "<", and the address stays for the caller to see
    // rather than being hidden in a display name.
    QTest::newRow("spoofed address stays visible")
        << QByteArray("=?utf-8?q?a_<x@evil.example>,_b?= <boss@corp.example>") << true
        << QStringLiteral("=?utf-8?q?a_") << 12 << QStringList();
    QTest::newRow("blank inside encoded word")
        << QByteArray("=?utf-8?q?a b?=") << true << QStringLiteral("=?utf-8?q?a b?=") << 15
        << QStringList();
    QTest::newRow("colon inside encoded word")
        << QByteArray("=?utf-8?q?g:?=") << true << QStringLiteral("=?utf-8?q?g") << 11
        << QStringList();
    // Written as escapes, the same kind of characters are fine. They appear only after decoding,
    // when they can no longer be taken for syntax.
    QTest::newRow("escaped specials decode") << QByteArray("=?utf-8?q?a_=3Cx=40y=3E?=") << true
                                             << QStringLiteral("a <x@y>") << 25 << QStringList();
    // The first word has no end, so it stays as an atom. Its search for an end must not run into
    // the second word, which is still decoded: seven bytes, a blank and thirteen bytes make 21.
    QTest::newRow("unfinished word before another")
        << QByteArray("=?x?q?a =?utf-8?q?b?=") << true << QStringLiteral("=?x?q?a b") << 21
        << QStringList{warning(QStringLiteral("Premature end of EncodedWord"))};
    // Each atom is judged by itself. The first is valid UTF-8, the second is not and is read as
    // Latin-1; judged as one run, the first would come out garbled.
    QTest::newRow("raw UTF-8 and Latin-1 words")
        << QByteArray("J\xc3\xbcrgen M\xfcller") << true << QStringLiteral("J\u00fcrgen M\u00fcller")
        << 14 << QStringList{eightBit("\u00c3"), eightBit("\u00bc"), eightBit("\u00fc")};
    QTest::newRow("unknown charset read as Latin-1") << QByteArray("=?x-unknown?q?=E4?=") << true
                                                     << QStringLiteral("\u00e4") << 19 << QStringList();
}

void HeaderParsingTest::parsePhrase()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QString, phrase);
    QFETCH(int, stop);
    QFETCH(QStringList, messages);

    const ExactBytes bytes(input);
    const char *cursor = bytes.begin();
    QString result;
    LogCapture log;
    QCOMPARE(Velin::HeaderParsing::parsePhrase(cursor, bytes.end(), result, false), ok);
    QCOMPARE(result, phrase);
    QCOMPARE(offset(bytes, cursor), stop);
    QCOMPARE(log.messages(), messages);
}

// ---------------------------------------------------------------------------

void HeaderParsingTest::parseEncodedWord_data()
{
    // The caller has consumed the "=" already. The function therefore expects "?" first and fails
    // without a warning on anything else, or on an empty range.
    QTest::addColumn<QByteArray>("input"); // after the "="
    QTest::addColumn<QByteArray>("defaultCharset");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("language");
    // The name of the charset in upper case whatever the input's spelling, "UTF-8" for "utf-8". An
    // unknown name is reported too, although Latin-1 is then used for decoding.
    QTest::addColumn<QByteArray>("charsetUsed");
    // Compared for successful rows only, as are the language and the charset.
    QTest::addColumn<int>("stop");
    QTest::addColumn<QStringList>("messages");

    const QString premature = warning(QStringLiteral("Premature end of EncodedWord"));
    QTest::newRow("Q, Latin-1") << QByteArray("?ISO-8859-1?Q?Andr=E9?= x") << QByteArray() << false
                                << true << QStringLiteral("Andr\u00e9") << QByteArray()
                                << QByteArray("ISO-8859-1") << 23 << QStringList();
    // A star in the charset field splits off the language, so the text is decoded as UTF-8 and
    // "de" is handed back separately.
    QTest::newRow("language") << QByteArray("?utf-8*de?Q?x?=") << QByteArray() << false << true
                              << QStringLiteral("x") << QByteArray("de") << QByteArray("UTF-8") << 15
                              << QStringList();
    QTest::newRow("lower-case q") << QByteArray("?utf-8?q?a_b=C3=A4?=") << QByteArray() << false
                                  << true << QStringLiteral("a b\u00e4") << QByteArray()
                                  << QByteArray("UTF-8") << 20 << QStringList();
    QTest::newRow("lower-case b") << QByteArray("?utf-8?b?w6Q=?=") << QByteArray() << false << true
                                  << QStringLiteral("\u00e4") << QByteArray() << QByteArray("UTF-8")
                                  << 15 << QStringList();
    QTest::newRow("upper-case B") << QByteArray("?utf-8?B?w6Q=?=") << QByteArray() << false << true
                                  << QStringLiteral("\u00e4") << QByteArray() << QByteArray("UTF-8")
                                  << 15 << QStringList();
    // Text that cannot be decoded is a failure but logs nothing, unlike an unknown encoding or a
    // missing end.
    QTest::newRow("malformed B text") << QByteArray("?utf-8?b?!!!?=") << QByteArray() << false << false
                                      << QString() << QByteArray() << QByteArray() << 14 << QStringList();
    // Base64 comes in groups of four characters. Five leave one over, which holds six bits and
    // cannot make a byte.
    QTest::newRow("B text one past a group") << QByteArray("?utf-8?B?QUJDR?=") << QByteArray() << false
                                             << false << QString() << QByteArray() << QByteArray() << 16
                                             << QStringList();
    QTest::newRow("malformed Q escape") << QByteArray("?utf-8?Q?a=G1?=") << QByteArray() << false << false
                                        << QString() << QByteArray() << QByteArray() << 15 << QStringList();
    // The strict check of the text applies to the one-letter names. Under its long name the codec
    // is still found, and the stray "!" is passed over.
    QTest::newRow("other codec names unchecked") << QByteArray("?utf-8?base64?w6Q!?=") << QByteArray()
                                                 << false << true << QStringLiteral("\u00e4") << QByteArray()
                                                 << QByteArray("UTF-8") << 20 << QStringList();
    QTest::newRow("unknown encoding") << QByteArray("?utf-8?x?abc?=") << QByteArray() << false
                                      << false << QString() << QByteArray() << QByteArray() << 14
                                      << QStringList{warning(QStringLiteral("unknown Encoding: \" x \""))};
    QTest::newRow("unknown charset") << QByteArray("?x-made-up?q?=E9?=") << QByteArray() << false
                                     << true << QStringLiteral("\u00e9") << QByteArray()
                                     << QByteArray("X-MADE-UP") << 18 << QStringList();
    // Only "?=" ends the text. A question mark followed by something else is kept as a character,
    // with a warning.
    QTest::newRow("stray question mark")
        << QByteArray("?utf-8?q?a?b?=") << QByteArray() << false << true << QStringLiteral("a?b")
        << QByteArray() << QByteArray("UTF-8") << 14
        << QStringList{warning(QStringLiteral("Stray '?' in q-encoded word, ignoring this."))};
    QTest::newRow("no end of text") << QByteArray("?utf-8?q?abc") << QByteArray() << false << false
                                    << QString() << QByteArray() << QByteArray() << 12
                                    << QStringList{premature};
    // Finding the start of another word ends the search, so the first word cannot swallow the
    // second and its "?=".
    QTest::newRow("another word starts inside the text")
        << QByteArray("?x?q?a =?utf-8?q?b?=") << QByteArray() << false << false << QString()
        << QByteArray() << QByteArray() << 0 << QStringList{premature};
    QTest::newRow("question mark ends range") << QByteArray("?utf-8?q?abc?") << QByteArray() << false
                                              << false << QString() << QByteArray() << QByteArray()
                                              << 13 << QStringList{premature};
    QTest::newRow("range ends in encoding") << QByteArray("?utf-8?q") << QByteArray() << false
                                            << false << QString() << QByteArray() << QByteArray()
                                            << 8 << QStringList{premature};
    QTest::newRow("range ends in charset") << QByteArray("?utf-8") << QByteArray() << false << false
                                           << QString() << QByteArray() << QByteArray() << 6
                                           << QStringList{premature};
    QTest::newRow("empty text") << QByteArray("?x?q?" "?=") << QByteArray() << false << true
                                << QString() << QByteArray() << QByteArray("X") << 7 << QStringList();
    // With force set, the default charset replaces the declared one: C3 A4 becomes one letter
    // instead of two Latin-1 characters, and the default is reported as the charset used.
    QTest::newRow("forced charset") << QByteArray("?iso-8859-1?q?=C3=A4?=") << QByteArray("utf-8")
                                    << true << true << QStringLiteral("\u00e4") << QByteArray()
                                    << QByteArray("UTF-8") << 22 << QStringList();
    QTest::newRow("no charset uses default") << QByteArray("?" "?q?=C3=A4?=") << QByteArray("utf-8")
                                             << false << true << QStringLiteral("\u00e4") << QByteArray()
                                             << QByteArray("UTF-8") << 12 << QStringList();
    QTest::newRow("not a question mark") << QByteArray("x?q?a?=") << QByteArray() << false << false
                                         << QString() << QByteArray() << QByteArray() << 0
                                         << QStringList();
    QTest::newRow("empty range") << QByteArray() << QByteArray() << false << false << QString()
                                 << QByteArray() << QByteArray() << 0 << QStringList();
}

void HeaderParsingTest::parseEncodedWord()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, defaultCharset);
    QFETCH(bool, force);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(QByteArray, language);
    QFETCH(QByteArray, charsetUsed);
    QFETCH(int, stop);
    QFETCH(QStringList, messages);

    const ExactBytes bytes(input);
    const char *cursor = bytes.begin();
    // All three outputs start with old content, which a success must replace entirely, including
    // setting the language to empty when the word names none.
    QString result = QStringLiteral("old");
    QByteArray resultLanguage("old");
    QByteArray resultCharset("old");
    LogCapture log;
    QCOMPARE(Velin::HeaderParsing::parseEncodedWord(cursor, bytes.end(), result, resultLanguage,
                                                    resultCharset, defaultCharset, force),
             ok);
    QCOMPARE(log.messages(), messages);
    if (ok) {
        QCOMPARE(result, text);
        QCOMPARE(resultLanguage, language);
        QCOMPARE(resultCharset, charsetUsed);
        QCOMPARE(offset(bytes, cursor), stop);
    } else {
        // A failed word must not touch the text, since the caller may keep using what it had
        // gathered there.
        QCOMPARE(result, QStringLiteral("old"));
    }
}

// ---------------------------------------------------------------------------

void HeaderParsingTest::parseParameterList_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("parameters"); // keys and values
    // Set only by extended values, the ones with a charset prefix. A parameter that happens to be
    // called charset has no influence on it, as the first row shows.
    QTest::addColumn<QByteArray>("charset"); // "old" when unchanged
    QTest::addColumn<QStringList>("messages");

    const QByteArray old("old");
    // Names are matched without regard to case and stored in lower case; values keep their
    // spelling, as "UTF-8" in the next row does.
    QTest::newRow("names lower-cased") << QByteArray("; charset=us-ascii; Name=\"a b\"") << true
                                       << QStringList{"charset", "us-ascii", "name", "a b"} << old
                                       << QStringList();
    QTest::newRow("common names and values") << QByteArray("; CHARSET=UTF-8; Format=\"flowed\"") << true
                                             << QStringList{"charset", "UTF-8", "format", "flowed"}
                                             << old << QStringList();
    // Names and values that are a little longer or shorter than common ones. A comparison that
    // looked only at a prefix would confuse them.
    QTest::newRow("common names and values and more")
        << QByteArray("; charsets=us-asciix; nam=utf-") << true
        << QStringList{"charsets", "us-asciix", "nam", "utf-"} << old << QStringList();
    QTest::newRow("slash in token") << QByteArray("; name=text/plain") << true
                                    << QStringList{"name", "text/plain"} << old << QStringList();
    QTest::newRow("no semicolon needed") << QByteArray("; name=a b=c") << true
                                         << QStringList{"b", "c", "name", "a"} << old << QStringList();
    // A name without "=" makes the whole list fail, and the good parameter after it is not
    // delivered either. A missing value is milder: the next row drops only that parameter and goes
    // on.
    QTest::newRow("attribute without value") << QByteArray("; foo; name=x") << false << QStringList()
                                             << old << QStringList();
    QTest::newRow("unreadable value dropped") << QByteArray("; name=; x=y") << true
                                              << QStringList{"x", "y"} << old << QStringList();
    // At the end of the input a missing value counts as empty and the parameter is kept, in
    // contrast to the row above, where a semicolon stands in its place.
    QTest::newRow("empty value at end") << QByteArray("; name=") << true << QStringList{"name", ""}
                                        << old << QStringList();
    QTest::newRow("unclosed quotes dropped") << QByteArray("; a=b; name=\"abc") << true
                                             << QStringList{"a", "b"} << old << QStringList();
    QTest::newRow("blanks, comments and semicolons")
        << QByteArray(" ;; a (c) = (d) b ;") << true << QStringList{"a", "b"} << old << QStringList();
    QTest::newRow("empty") << QByteArray() << true << QStringList() << old << QStringList();
    // Both names become "a" in lower case, and the later value replaces the earlier.
    QTest::newRow("duplicate attribute") << QByteArray("; a=1; A=2") << true << QStringList{"a", "2"}
                                         << old << QStringList();
    QTest::newRow("extended value")
        << QByteArray("; title*=iso-8859-1'en-us'This%20is%20%2A%2A%2Afun%2A%2A%2A") << true
        << QStringList{"title", "This is ***fun***"} << QByteArray("iso-8859-1") << QStringList();
    // Segments may differ in kind: the first two are percent-encoded and the third is a plain
    // quoted string. The charset is named in segment 0 and holds for the later encoded ones; the
    // stars and numbers vanish from the name.
    QTest::newRow("continued value")
        << QByteArray("; title*0*=iso-8859-1'en'This%20is%20even%20more%20; "
                      "title*1*=%2A%2A%2Afun%2A%2A%2A%20; title*2=\"isn't it!\"")
        << true << QStringList{"title", "This is even more ***fun*** isn't it!"}
        << QByteArray("iso-8859-1") << QStringList();
    // Sorted as text, the names would run f*0, f*1, f*10, f*11, f*2 and give "abklcdefghij". The
    // segment numbers have to be compared as numbers.
    QTest::newRow("segments in numeric order")
        << QByteArray("; f*0=a; f*1=b; f*2=c; f*3=d; f*4=e; f*5=f; f*6=g; f*7=h; f*8=i; f*9=j; "
                      "f*10=k; f*11=l")
        << true << QStringList{"f", "abcdefghijkl"} << old << QStringList();
    // The second name merely begins like the first. Gathering segments by a common prefix would
    // wrongly produce "report.exe".
    QTest::newRow("similar name is its own parameter")
        << QByteArray("; filename*0=\"report\"; filenamex=\".exe\"") << true
        << QStringList{"filename", "report", "filenamex", ".exe"} << old << QStringList();
    // Without a segment 0 there is nothing to continue, so the parameter keeps its full name,
    // number included.
    QTest::newRow("segment without segment 0") << QByteArray("; name*1=x") << true
                                               << QStringList{"name*1", "x"} << old << QStringList();
    QTest::newRow("extended segment without segment 0")
        << QByteArray("; name*1*=utf-8''%41") << true << QStringList{"name*1", "A"}
        << QByteArray("utf-8") << QStringList();
    // The order in the header does not matter, and a gap does not end the value: segments 0 and 2
    // are joined although 1 is absent.
    QTest::newRow("missing segment skipped") << QByteArray("; f*2=c; f*0=a") << true
                                             << QStringList{"f", "ac"} << old << QStringList();
    // The segments win wherever the plain form stands, here between them.
    QTest::newRow("continued value wins over plain")
        << QByteArray("; t*1=b; t=plain; t*0=a") << true << QStringList{"t", "ab"} << old
        << QStringList();
    // Segment numbers have no leading zeros, so "n*01" is an unrelated name and must not be added
    // to "n".
    QTest::newRow("leading zero is not a segment")
        << QByteArray("; n*0=a; n*01=b") << true << QStringList{"n", "a", "n*01", "b"} << old
        << QStringList();
    // C3 comes from the first segment and A4 from the second, so the bytes have to be collected
    // before decoding, as with encoded words.
    QTest::newRow("character split across segments")
        << QByteArray("; f*0*=utf-8''%C3; f*1*=%A4.txt") << true << QStringList{"f", "\u00e4.txt"}
        << QByteArray("utf-8") << QStringList();
    QTest::newRow("stateful charset segments read one by one")
        << QByteArray("; f*0*=iso-2022-jp''%1B$BF|%1B%28B; f*1*=%1B$BK%5C%1B%28B") << true
        << QStringList{"f", "日本"} << QByteArray("iso-2022-jp") << QStringList();
    // With no charset prefix the value is kept as written, percent signs and all, and the reported
    // charset does not change.
    QTest::newRow("no charset")
        << QByteArray("; name*=abc%41") << true << QStringList{"name", "abc%41"} << old
        << QStringList{warning(
               QStringLiteral("No charset in extended-initial-value.Assuming \"iso-8859-1\"."))};
    // The one apostrophe ends the charset, and the rest is taken as the value, so it can still be
    // decoded.
    QTest::newRow("no language")
        << QByteArray("; name*=utf-8'ab%C3%A4") << true << QStringList{"name", "ab\u00e4"}
        << QByteArray("utf-8")
        << QStringList{warning(QStringLiteral("No language in extended-initial-value.Trying to recover."))};
    // The charset is reported although it is unknown, but the value stays undecoded: "%41" does
    // not become "A".
    QTest::newRow("unknown charset")
        << QByteArray("; name*=x-made-up''a%41") << true << QStringList{"name", "a%41"}
        << QByteArray("x-made-up") << QStringList{warning(QStringLiteral("unknown Charset: \" x-made-up \""))};
    QTest::newRow("extended name with quoted value")
        << QByteArray("; name*=\"quoted\"") << true << QStringList{"name", "quoted"} << old
        << QStringList{warning(QStringLiteral(
               "attribute ends with \"*\", but value is a quoted-string!Chopping away \"*\"."))};
    QTest::newRow("extended name with empty value")
        << QByteArray("; name*=") << true << QStringList{"name", ""} << old
        << QStringList{warning(
               QStringLiteral("attribute ends with \"*\", but value is empty!Chopping away \"*\"."))};
    QTest::newRow("encoded word in quoted value")
        << QByteArray("; name=\"=?utf-8?b?w6Q=?=\"") << true << QStringList{"name", "\u00e4"} << old
        << QStringList();
    QTest::newRow("encoded-word start left in quoted value")
        << QByteArray("; name=\"a=?b\"") << true << QStringList{"name", "a=?b"} << old
        << QStringList{warning(QStringLiteral("Premature end of EncodedWord"))};
    QTest::newRow("raw UTF-8 token value")
        << QByteArray("; name=J\xc3\xbcrgen.txt; charset=utf-8") << true
        << QStringList{"charset", "utf-8", "name", "J\u00fcrgen.txt"} << old
        << QStringList{eightBit("\u00c3"), eightBit("\u00bc")};
    // The log shows the order of work: the 8-bit warnings of both parameters come before the
    // charset warning of the first, so extended values are decoded after the whole list has been
    // read. Raw and percent-encoded bytes may be mixed in one value, as in x.
    QTest::newRow("raw 8-bit bytes in extended value")
        << QByteArray("; name*=J\xc3\xbcrgen%21; x*=utf-8''\xc3\xa4%C3%A4") << true
        << QStringList{"name", "J\u00fcrgen%21", "x", "\u00e4\u00e4"} << QByteArray("utf-8")
        << QStringList{eightBit("\u00c3"), eightBit("\u00bc"), eightBit("\u00c3"), eightBit("\u00a4"),
                       warning(QStringLiteral("No charset in extended-initial-value.Assuming \"iso-8859-1\"."))};
    QTest::newRow("raw UTF-8 file name")
        << QByteArray("; filename=\"J\xc3\xbcrgen.txt\"") << true
        << QStringList{"filename", "J\u00fcrgen.txt"} << old
        << QStringList{eightBit("\u00c3"), eightBit("\u00bc")};
}

void HeaderParsingTest::parseParameterList()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QStringList, parameters);
    QFETCH(QByteArray, charset);
    QFETCH(QStringList, messages);

    const ExactBytes bytes(input);
    const char *cursor = bytes.begin();
    QMap<QString, QString> result;
    QByteArray resultCharset("old");
    LogCapture log;
    QCOMPARE(parseParameterListWithCharset(cursor, bytes.end(), result, resultCharset, false), ok);
    // For a failing row the expected list is empty, so this also proves that a failure delivers
    // nothing.
    QCOMPARE(flatten(result), parameters);
    QCOMPARE(resultCharset, charset);
    QCOMPARE(log.messages(), messages);

    cursor = bytes.begin();
    // The function adds to the map it is given, so without this the second reading could pass on
    // entries left by the first.
    result.clear();
    QCOMPARE(Velin::HeaderParsing::parseParameterList(cursor, bytes.end(), result, false), ok);
    QCOMPARE(flatten(result), parameters);
}

// Lists of plain parameters are read on a shorter road. A comment before
// the list, which the reading skips, sends the same list down the full one:
// both must give the same parameters, charset, log and end.
void HeaderParsingTest::plainParameterListsReadAsAnyOther_data()
{
    // No expected results here, as one reading is checked against the other. The rows mix simple
    // lists with comments, segments, escapes, 8-bit bytes and errors, so a list wrongly taken for
    // a plain one shows up as a difference.
    QTest::addColumn<QByteArray>("input");

    QTest::newRow("charset") << QByteArray("; charset=us-ascii");
    QTest::newRow("quoted charset") << QByteArray("; charset=\"ISO-8859-1\"");
    QTest::newRow("boundary") << QByteArray("; boundary=\"----_NextPart_000_0005_01C2.0A4B.F0E8\"");
    QTest::newRow("two") << QByteArray(";\tformat=flowed ;  CharSet = UTF-8 ;");
    QTest::newRow("duplicate names") << QByteArray("; a=1; A=2; a=\"3\"");
    QTest::newRow("token bytes") << QByteArray("; x-mac-type=\"54455854\"; name=a.b-c_d!#$%&'+^`{|}~");
    QTest::newRow("slash") << QByteArray("; type=text/html");
    QTest::newRow("quoted specials") << QByteArray("; name=\"a (b) <c>, d; e: f @ [g]? h/i 'j'\"");
    QTest::newRow("no leading semicolon") << QByteArray("name=x");
    QTest::newRow("semicolons only") << QByteArray(" ;; ");
    QTest::newRow("nine") << QByteArray("; a=1; b=2; c=3; d=4; e=5; f=6; g=7; h=8; i=9");
    QTest::newRow("empty quoted value") << QByteArray("; name=\"\"");
    QTest::newRow("empty value") << QByteArray("; name=; x=y");
    QTest::newRow("no semicolon between") << QByteArray("; name=a b=c");
    QTest::newRow("no value") << QByteArray("; foo; name=x");
    QTest::newRow("segment") << QByteArray("; f*0=a; f*1=b");
    QTest::newRow("extended") << QByteArray("; name*=utf-8''%41");
    QTest::newRow("encoded word") << QByteArray("; name=\"=?utf-8?q?=C3=A4?=\"");
    QTest::newRow("escaped quote") << QByteArray("; name=\"a\\\"b\"");
    QTest::newRow("8-bit token") << QByteArray("; name=J\xc3\xbcrgen.txt");
    QTest::newRow("8-bit quoted") << QByteArray("; name=\"J\xc3\xbcrgen.txt\"");
    QTest::newRow("tab in quotes") << QByteArray("; name=\"a\tb\"");
    QTest::newRow("CR") << QByteArray("; name=a\r");
    QTest::newRow("unclosed quote") << QByteArray("; a=b; name=\"abc");
    QTest::newRow("comment") << QByteArray("; a=b (c)");
}

void HeaderParsingTest::plainParameterListsReadAsAnyOther()
{
    QFETCH(QByteArray, input);

    // The bytes live beyond the call, so that what is left of them is
    // counted while they exist.
    const auto read = [](const ExactBytes &bytes, QMap<QString, QString> &result, QByteArray &charset,
                         QStringList &logged, int &left) {
        const char *cursor = bytes.begin();
        // Opened inside the call, so that each reading collects its own log.
        LogCapture log;
        const bool ok = parseParameterListWithCharset(cursor, bytes.end(), result, charset, false);
        logged = log.messages();
        // Counts the bytes that remain, not those consumed. The second input is three bytes longer
        // at the front, so only the distance from the end can be compared.
        left = int(bytes.end() - cursor);
        return ok;
    };
    QMap<QString, QString> plain;
    QMap<QString, QString> full;
    QByteArray plainCharset("old");
    QByteArray fullCharset("old");
    QStringList plainLog;
    QStringList fullLog;
    int plainLeft = 0;
    int fullLeft = 0;
    const ExactBytes plainBytes(input);
    const ExactBytes fullBytes("(x)" + input);
    // Compares the verdicts and fills the results of both readings on the way; the checks below
    // depend on it having run.
    QCOMPARE(read(plainBytes, plain, plainCharset, plainLog, plainLeft),
             read(fullBytes, full, fullCharset, fullLog, fullLeft));
    QCOMPARE(flatten(plain), flatten(full));
    QCOMPARE(plain.keys(), full.keys());
    // Comparing the strings would not notice this: QString treats a null and an empty string as
    // equal, but callers can tell them apart with isNull().
    for (auto it = plain.cbegin(); it != plain.cend(); ++it)
        QCOMPARE(it.value().isNull(), full.value(it.key()).isNull());
    QCOMPARE(plainCharset, fullCharset);
    QCOMPARE(plainLog, fullLog);
    QCOMPARE(plainLeft, fullLeft);
}

// Reading into a map that already has entries is all or nothing: a failing list changes none of
// them, and a good one replaces equal names and keeps the rest.
void HeaderParsingTest::parameterListKeepsExistingEntries()
{
    const QMap<QString, QString> before{{QStringLiteral("a"), QStringLiteral("0")},
                                        {QStringLiteral("z"), QStringLiteral("9")}};
    QMap<QString, QString> result = before;
    QByteArray charset("old");

    // The pair a=1 is read before "broken" makes the list fail. The old value "0" must survive, so
    // parameters cannot be stored in the caller's map as they are found.
    const ExactBytes failing(QByteArray("; a=1; broken; b=2"));
    const char *cursor = failing.begin();
    QVERIFY(!parseParameterListWithCharset(cursor, failing.end(), result, charset, false));
    QCOMPARE(result, before);

    const ExactBytes good(QByteArray("; a=1; b*=utf-8''x"));
    cursor = good.begin();
    QVERIFY(parseParameterListWithCharset(cursor, good.end(), result, charset, false));
    // The a is overwritten, b is new and z was not mentioned. The extra parentheses are needed
    // because the macro would split the braced list at its commas.
    QCOMPARE(flatten(result), (QStringList{"a", "1", "b", "x", "z", "9"}));
    QCOMPARE(charset, QByteArray("utf-8"));
}

// The type holds either a quoted text or a range in the input. A new one has neither: a null
// string and a null pointer with length 0.
void HeaderParsingTest::stringOrPair()
{
    Velin::Types::QStringOrQPair value;
    QVERIFY(value.quotedText.isNull());
    QVERIFY(value.tokenRange.first == nullptr);
    QCOMPARE(value.tokenRange.second, 0);

    const char text[] = "token";
    // Only the address and the length are stored. The characters stay in the array, which must
    // outlive each copy; the pointer comparison below confirms that nothing is duplicated.
    value.tokenRange = qMakePair(static_cast<const char *>(text), 5);
    Velin::Types::QStringOrQPair copy(value);
    QVERIFY(copy.tokenRange == value.tokenRange);
    Velin::Types::QStringOrQPair moved(std::move(copy));
    QVERIFY(moved.tokenRange.first == text);
    // A second name for the same object, so the assignment below has one object as both source and
    // target. Without care a move could empty it before reading from it.
    Velin::Types::QStringOrQPair &same = moved;
    moved = std::move(same); // self-move keeps the value
    QCOMPARE(moved.tokenRange.second, 5);
}

void HeaderParsingTest::fuzzRegressions_data()
{
    // The helper must supply an "input" column of type QByteArray, because that is what the test
    // fetches.
    TestSupport::addRegressionRows("fuzz-regressions");
}

void HeaderParsingTest::fuzzRegressions()
{
    // Inputs that once broke the fuzz target; an empty input is harmless.
    QFETCH(QByteArray, input);
    // Nothing is compared: the test passes if the run returns normally. It goes through the fuzz
    // target's own entry point, so an input takes the same path as under the fuzzer.
    FuzzHeaderText::run(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
}

// Creates a main() with a QCoreApplication, so the tests run without a display. The moc include
// after it is required because a class with Q_OBJECT is defined in a source file instead of a
// header.
QTEST_GUILESS_MAIN(HeaderParsingTest)
#include "tst_header_parsing.moc"
