/*
 * Tests the functions that turn text into ASCII header bytes (encoded words, phrases, RFC 2231
 * parameter values) and the table that interns charset names. Most tests are table-driven: a slot
 * ending in _data fills rows, and the slot of the same name fetches one row and compares the
 * result with exact bytes. Where exact bytes would be unwieldy, the output is decoded again and
 * compared with the input, either by the small decoder here or by the library's own parsers. The
 * interning tests also compare storage, so a result that is merely equal does not pass where
 * sharing is expected.
 */
#include "encoding_p.h"
#include "testsupport.h"

#include <Velin/header_parsing.h>
#include <velincodecs.h>

#include <Velin/content.h>

#include <QTextCodec>
#include <QtTest>

#include <thread>
#include <vector>

using namespace Velin;

namespace {

// What decodeWords found in one header. A header without encoded words leaves the last two fields
// at their initial values, so a caller that relies on wholeCharacters must also check that
// longestWord is above 0.
struct DecodedWords {
    QString text;
    // Length in bytes of the whole word, including the "=?charset?X?" start and the "?=" end,
    // because the 75-character limit of RFC 2047 counts those too.
    int longestWord = 0;
    bool wholeCharacters = true;
};

// Undoes the Q encoding to raw bytes in the word's charset; turning them into characters is left
// to the caller. "W=F6rld" gives the five bytes W, F6, r, l, d. An "=" without two characters
// after it is copied as it stands.
QByteArray decodeQ(const QByteArray &payload)
{
    QByteArray bytes;
    for (int i = 0; i < payload.size(); ++i) {
        if (payload.at(i) == '_') {
            // In Q encoding "_" stands for byte 0x20 in every charset; a real underscore has to be
            // written as =5F.
            bytes += ' ';
        } else if (payload.at(i) == '=' && i + 2 < payload.size()) {
            bytes += QByteArray::fromHex(payload.mid(i + 1, 2));
            i += 2;
        } else {
            bytes += payload.at(i);
        }
    }
    return bytes;
}

// The end of the encoded word "=?charset?X?payload?=" starting at `start`
// (just after its "?="), or -1.
int encodedWordEnd(const QByteArray &header, int start)
{
    const int charsetEnd = header.indexOf('?', start + 2);
    const int encodingEnd = charsetEnd < 0 ? -1 : header.indexOf('?', charsetEnd + 1);
    // The search starts after the "?" that ends the encoding, since a Q payload may begin with
    // "=". In "=?utf-8?Q?=E4?=" that "?" is at 9 and the "=" at 10, so searching from 9 would find
    // a false end; searching from 10 finds the real one at 13 and the function returns 15.
    const int end = encodingEnd < 0 ? -1 : header.indexOf("?=", encodingEnd + 1);
    return end < 0 ? -1 : end + 2;
}

// Reads header text with encoded words back, decoding each word on its own so
// that a word holding part of a character shows up as invalid input.
DecodedWords decodeWords(const QByteArray &header)
{
    DecodedWords result;
    int pos = 0;
    bool afterWord = false;
    while (pos < header.size()) {
        const int start = header.indexOf("=?", pos);
        const int end = start < 0 ? -1 : encodedWordEnd(header, start);
        // The plain text runs up to the next word, or to the end of the header when no complete
        // word follows. A "=?" that never ends is therefore kept as text.
        QByteArray plain = header.mid(pos, (end < 0 ? header.size() : start) - pos);
        if (afterWord && end >= 0 && plain == " ") {
            plain.clear(); // the blank between two adjacent encoded words
        }
        result.text += QString::fromLatin1(plain);
        if (end < 0) {
            break;
        }
        const QByteArray word = header.mid(start, end - start);
        // Cuts off "=?" and "?=" before splitting: "=?ISO-8859-1?Q?W=F6rld?=" has 24 bytes, and
        // the 20 in the middle split into charset, encoding and payload. Three fields are enough
        // because neither Q nor base64 leaves a bare "?" in the payload.
        const QList<QByteArray> fields = word.mid(2, word.size() - 4).split('?');
        result.longestWord = qMax(result.longestWord, int(word.size()));
        const QByteArray bytes =
            fields.at(1).toUpper() == "Q" ? decodeQ(fields.at(2)) : QByteArray::fromBase64(fields.at(2));
        // A new state for each word, so neither a half-read character nor a shift sequence carries
        // over from the word before. With one shared state, a character cut in two between words
        // would decode without a trace.
        QTextCodec::ConverterState state;
        result.text += QTextCodec::codecForName(fields.at(0))->toUnicode(bytes.constData(), bytes.size(), &state);
        // Bytes that are no valid character count as invalidChars, and a character begun but not
        // finished counts as remainingChars. One bad word makes the result false for the whole
        // header.
        result.wholeCharacters = result.wholeCharacters && state.invalidChars == 0 && state.remainingChars == 0;
        pos = end;
        afterWord = true;
    }
    return result;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot named like another plus "_data"
// supplies its rows. The pairing is by name alone, so both have to be renamed together.
class EncodingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void encodeHeaderWords_data();
    void encodeHeaderWords();
    void unknownCharsetUsesLocale_data();
    void unknownCharsetUsesLocale();
    void longStretchesSplit_data();
    void longStretchesSplit();
    void encodeHeaderPhrase_data();
    void encodeHeaderPhrase();
    void encodeExtendedValue_data();
    void encodeExtendedValue();
    void encodeExtendedSegments_data();
    void encodeExtendedSegments();
    void encodedTextReadsBack_data();
    void encodedTextReadsBack();
    void internCharsetName_data();
    void internCharsetName();
    void unstorableNamesAreNotKept_data();
    void unstorableNamesAreNotKept();
    void internFromSeveralThreads();
    void defaultCharset();
};

void EncodingTest::encodeHeaderWords_data()
{
    // Columns have to be declared before the first row, and each row streams its values in this
    // order and with these exact types. QFETCH later looks them up by the names given here.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<bool>("addressHeader");
    QTest::addColumn<QByteArray>("expected");

    const QString doe = QStringLiteral("Doe, John");
    QTest::newRow("ascii latin1") << QStringLiteral("Hello World") << QByteArray("ISO-8859-1") << false
                                  << QByteArray("Hello World");
    QTest::newRow("ascii utf-8") << QStringLiteral("Hello World") << QByteArray("utf-8") << false
                                 << QByteArray("Hello World");
    // Pure ASCII text stays plain whatever the charset, even one whose own bytes for it would not
    // be ASCII.
    QTest::newRow("ascii utf-16 stays ascii") << QStringLiteral("Hello") << QByteArray("UTF-16") << false
                                              << QByteArray("Hello");
    QTest::newRow("empty") << QString() << QByteArray("utf-8") << false << QByteArray();
    QTest::newRow("one word") << QStringLiteral("Hello Wörld and more") << QByteArray("ISO-8859-1") << false
                              << QByteArray("Hello =?ISO-8859-1?Q?W=F6rld?= and more");
    // One stretch runs from the first word that needs encoding to the last, so "aus" is encoded
    // too, with its blanks as "_". In separate words the blanks between them would be dropped on
    // reading.
    QTest::newRow("first to last word") << QStringLiteral("Grüße aus Köln") << QByteArray("ISO-8859-1") << false
                                        << QByteArray("=?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=");
    // Inside a stretch, ASCII punctuation is escaped as well: "-" becomes =2D and "!" becomes =21.
    QTest::newRow("other ascii in stretch") << QStringLiteral("Grüße-Köln!") << QByteArray("ISO-8859-1") << false
                                            << QByteArray("=?ISO-8859-1?Q?Gr=FC=DFe=2DK=F6ln=21?=");
    QTest::newRow("charset name kept") << QStringLiteral("Wörld") << QByteArray("iso-8859-15") << false
                                       << QByteArray("=?iso-8859-15?Q?W=F6rld?=");
    QTest::newRow("utf-8 uses B") << QStringLiteral("Wörld") << QByteArray("utf-8") << false
                                  << QByteArray("=?utf-8?B?V8O2cmxk?=");
    QTest::newRow("unrepresentable") << QStringLiteral("日本") << QByteArray("ISO-8859-1") << false
                                     << QByteArray("=?utf-8?B?5pel5pys?=");
    // In an address header a comma forces encoding, as it would otherwise separate two addresses.
    // Only the word that holds it is encoded; "John" stays plain. The next row has the same text
    // outside an address header, where nothing is encoded.
    QTest::newRow("address specials") << doe << QByteArray("ISO-8859-1") << true
                                      << QByteArray("=?ISO-8859-1?Q?Doe=2C?= John");
    QTest::newRow("specials outside address") << doe << QByteArray("ISO-8859-1") << false
                                              << QByteArray("Doe, John");
    QTest::newRow("address full stop") << QStringLiteral("J. Doe") << QByteArray("ISO-8859-1") << true
                                       << QByteArray("=?ISO-8859-1?Q?J=2E?= Doe");
    // CR and LF do not end a word here, so "one\r\nline" is encoded as a single word. Written raw,
    // they would end the header line.
    QTest::newRow("CR LF inside a word") << QStringLiteral("line one\r\nline two") << QByteArray("ISO-8859-1")
                                         << false << QByteArray("line =?ISO-8859-1?Q?one=0D=0Aline?= two");
    QTest::newRow("LF alone") << QStringLiteral("a\nb") << QByteArray("utf-8") << false
                              << QByteArray("=?utf-8?B?YQpi?=");
    QTest::newRow("TAB stays") << QStringLiteral("a\tb c") << QByteArray("ISO-8859-1") << false
                               << QByteArray("a\tb c");
    QTest::newRow("DEL") << QStringLiteral("x\x7f y") << QByteArray("ISO-8859-1") << false
                         << QByteArray("=?ISO-8859-1?Q?x=7F?= y");
    QTest::newRow("ESC") << QStringLiteral("a\x1b(B") << QByteArray("utf-8") << false
                         << QByteArray("=?utf-8?B?YRsoQg==?=");
    // Charsets that do not keep ASCII as single ASCII bytes cannot be used in an encoded word, so
    // this row and the next two expect utf-8 instead, in the name as well as in the bytes.
    QTest::newRow("utf-16 replaced") << QStringLiteral("Wörld") << QByteArray("UTF-16") << false
                                     << QByteArray("=?utf-8?B?V8O2cmxk?=");
    QTest::newRow("utf-32 replaced") << QStringLiteral("Wörld") << QByteArray("UTF-32LE") << false
                                     << QByteArray("=?utf-8?B?V8O2cmxk?=");
    QTest::newRow("utf-7 replaced") << QStringLiteral("a+b Wörld") << QByteArray("UTF-7") << false
                                    << QByteArray("a+b =?utf-8?B?V8O2cmxk?=");
    // Text that looks like an encoded word is encoded, so that it reads back
    // as itself rather than as what it seems to encode.
    QTest::newRow("looks like an encoded word") << QStringLiteral("=?utf-8?q?x?= y") << QByteArray("utf-8")
                                                << false << QByteArray("=?utf-8?B?PT91dGYtOD9xP3g/PQ==?= y");
    QTest::newRow("encoded-word start inside a word") << QStringLiteral("see a=?b") << QByteArray("ISO-8859-1")
                                                      << false << QByteArray("see =?ISO-8859-1?Q?a=3D=3Fb?=");
    // Blanks still separate words here, so only "=?utf-8?q?a" is encoded. That is enough: without
    // its start, the remaining "b?=" can no longer be taken for an encoded word.
    QTest::newRow("looks like one, across a blank")
        << QStringLiteral("x =?utf-8?q?a b?= y") << QByteArray("ISO-8859-1") << false
        << QByteArray("x =?ISO-8859-1?Q?=3D=3Futf=2D8=3Fq=3Fa?= b?= y");
    QTest::newRow("equals sign and question mark apart") << QStringLiteral("a= ?b ?=") << QByteArray("utf-8")
                                                         << false << QByteArray("a= ?b ?=");
    // A stateful charset is back in ASCII at the end of each word.
    QTest::newRow("ISO-2022-JP") << QStringLiteral("日本") << QByteArray("ISO-2022-JP") << false
                                 << QByteArray("=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=");
    // Exactly at the limit: 15 bytes of "=?ISO-8859-1?Q?", 19 times 3 for the escapes, 1 for "a"
    // and 2 for "?=" make 75.
    QTest::newRow("longest single word")
        << QStringLiteral("ä").repeated(19) + QLatin1Char('a') << QByteArray("ISO-8859-1") << false
        << QByteArray("=?ISO-8859-1?Q?" + QByteArray("=E4").repeated(19) + "a?=");
    // Twenty escapes would make 15 + 60 + 2 = 77 bytes, so the last character moves to a second
    // word. The blank between the two words is not part of the text.
    QTest::newRow("one character too long")
        << QStringLiteral("ä").repeated(20) << QByteArray("ISO-8859-1") << false
        << QByteArray("=?ISO-8859-1?Q?" + QByteArray("=E4").repeated(19) + "?= =?ISO-8859-1?Q?=E4?=");
}

void EncodingTest::encodeHeaderWords()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, charset);
    QFETCH(bool, addressHeader);
    QFETCH(QByteArray, expected);
    QCOMPARE(Velin::encodeHeaderWords(text, charset, addressHeader), expected);
}

void EncodingTest::unknownCharsetUsesLocale_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::newRow("made-up name") << QByteArray("x-made-up");
    QTest::newRow("empty name") << QByteArray();
}

void EncodingTest::unknownCharsetUsesLocale()
{
    QFETCH(QByteArray, charset);
    // 106 is the MIB number of UTF-8. The expected payload holds UTF-8 bytes, so the row means
    // nothing under another locale and is skipped.
    if (QTextCodec::codecForLocale()->mibEnum() != 106) {
        QSKIP("needs a UTF-8 locale");
    }
    QCOMPARE(Velin::encodeHeaderWords(QStringLiteral("Hi Wörld"), charset, false),
             QByteArray("Hi =?" + QTextCodec::codecForLocale()->name() + "?B?V8O2cmxk?="));
}

void EncodingTest::longStretchesSplit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("charset");

    // Each row is long enough to need several encoded words. They differ in how many bytes a
    // character takes, and so in where a careless split would cut one in two.
    QTest::newRow("latin1 Q") << QStringLiteral("Grüße aus Köln ").repeated(12) << QByteArray("ISO-8859-1");
    // A utf-8 B word has 75 - 12 = 63 bytes for its payload, which is 60 base64 characters or 45
    // bytes. That is 22 of these characters and one byte over, so filling words by bytes would cut
    // a character.
    QTest::newRow("two-byte utf-8") << QStringLiteral("ä").repeated(200) << QByteArray("utf-8");
    QTest::newRow("three-byte utf-8") << QStringLiteral("日本語").repeated(40) << QByteArray("utf-8");
    // Each emoji is two QChars, so a split that counts QChars could fall between the halves of a
    // pair.
    QTest::newRow("surrogate pairs") << QStringLiteral("a😀").repeated(60) << QByteArray("utf-8");
    QTest::newRow("plain around stretch")
        << QStringLiteral("Re: ") + QStringLiteral("Köln ").repeated(30) + QStringLiteral("end")
        << QByteArray("ISO-8859-1");
    QTest::newRow("long word in plain text") << QStringLiteral("see ") + QStringLiteral("ü").repeated(80)
                                                    + QStringLiteral(" and more")
                                             << QByteArray("utf-8");
    QTest::newRow("shift_jis") << QStringLiteral("日本語のテキスト").repeated(10) << QByteArray("Shift_JIS");
    // Changes between Japanese and ASCII all the time, so a word that does not return to ASCII, or
    // relies on the shift state of the one before, fails to decode.
    QTest::newRow("iso-2022-jp") << QStringLiteral("日本語 text ").repeated(10) << QByteArray("ISO-2022-JP");
    QTest::newRow("control bytes") << QStringLiteral("x\r\n").repeated(60) << QByteArray("ISO-8859-1");
}

void EncodingTest::longStretchesSplit()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, charset);
    const QByteArray encoded = Velin::encodeHeaderWords(text, charset, false);
    for (const char c : encoded) {
        // Printable ASCII only, which rules out raw CR, LF and ESC. The test holds whether char is
        // signed or not: byte 0xE4 is either -28 or 228, and both are outside the range.
        QVERIFY(c >= 0x20 && c < 0x7f);
    }
    const DecodedWords decoded = decodeWords(encoded);
    // Without this check, output with no encoded word at all would pass the next two checks.
    QVERIFY(decoded.longestWord > 0);
    QVERIFY2(decoded.longestWord <= 75, encoded.constData());
    QVERIFY2(decoded.wholeCharacters, encoded.constData());
    QCOMPARE(decoded.text, text);
    // Two encoded words have to be separated by a blank. decodeWords would read them even when
    // they touch, so this is checked on the raw bytes.
    QVERIFY(!encoded.contains("?==?"));
}

void EncodingTest::encodeHeaderPhrase_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("expected");

    // Unlike encodeHeaderWords with addressHeader set, the phrase encoder leaves the comma outside
    // the encoded word, where it keeps its meaning as a separator. Each run of characters between
    // specials is encoded or copied on its own.
    QTest::newRow("run before comma") << QStringLiteral("Müller, Hans") << QByteArray("utf-8")
                                      << QByteArray("=?utf-8?B?TcO8bGxlcg==?=, Hans");
    QTest::newRow("ascii address") << QStringLiteral("Doe, John <john@example.org>") << QByteArray("utf-8")
                                   << QByteArray("Doe, John <john@example.org>");
    // The quotes stay in place as plain characters, and only the run between them is encoded.
    QTest::newRow("inside quotes") << QStringLiteral("\"Jöhn\" <j@x>") << QByteArray("utf-8")
                                   << QByteArray("\"=?utf-8?B?SsO2aG4=?=\" <j@x>");
    QTest::newRow("adjacent specials") << QStringLiteral(",,") << QByteArray("utf-8") << QByteArray(",,");
    // "=" is an atom character and stays in its run.
    QTest::newRow("looks like an encoded word") << QStringLiteral("=?utf-8?q?x?= <a@b>") << QByteArray("utf-8")
                                                << QByteArray("=?utf-8?B?PT91dGYtOD9xP3g/PQ==?= <a@b>");
    QTest::newRow("equals sign beside a non-ASCII run") << QStringLiteral("a=ä") << QByteArray("utf-8")
                                                        << QByteArray("=?utf-8?B?YT3DpA==?=");
    // A lone "=" does not force encoding, so the address comes through unchanged; in the row
    // before, it is encoded only because its run also holds "ä".
    QTest::newRow("equals sign in an address") << QStringLiteral("a=b@x") << QByteArray("utf-8")
                                               << QByteArray("a=b@x");
    QTest::newRow("empty") << QString() << QByteArray("utf-8") << QByteArray();
}

void EncodingTest::encodeHeaderPhrase()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, expected);
    QCOMPARE(Velin::encodeHeaderPhrase(text, charset), expected);
}

void EncodingTest::encodeExtendedValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("expected");

    const QString auml = QStringLiteral("ä");
    QTest::newRow("empty") << QString() << QByteArray("utf-8") << QByteArray();
    // A value that needs no encoding is returned as it is, without a charset prefix and with blank
    // and full stop unescaped.
    QTest::newRow("plain") << QStringLiteral("a b.txt") << QByteArray("utf-8") << QByteArray("a b.txt");
    // Once one character needs encoding, the whole value takes the charset''text form, and the
    // blank and the full stop are escaped too, as %20 and %2E.
    QTest::newRow("utf-8") << QStringLiteral("ä b.txt") << QByteArray("utf-8")
                           << QByteArray("utf-8''%C3%A4%20b%2Etxt");
    QTest::newRow("latin1") << QStringLiteral("ä b.txt") << QByteArray("ISO-8859-1")
                            << QByteArray("ISO-8859-1''%E4%20b%2Etxt");
    QTest::newRow("percent and tspecials") << QStringLiteral("ö%(x)?=;") << QByteArray("utf-8")
                                           << QByteArray("utf-8''%C3%B6%25%28x%29%3F%3D%3B");
    QTest::newRow("other ascii copied") << QStringLiteral("ö-_~!") << QByteArray("utf-8")
                                        << QByteArray("utf-8''%C3%B6-_~!");
    QTest::newRow("empty charset") << auml << QByteArray() << QByteArray("utf-8''%C3%A4");
    // The fallback here is utf-8, not the locale's charset that encodeHeaderWords uses for an
    // unknown name.
    QTest::newRow("unknown charset") << auml << QByteArray("x-made-up") << QByteArray("utf-8''%C3%A4");
    QTest::newRow("unrepresentable") << QStringLiteral("日本.txt") << QByteArray("ISO-8859-1")
                                     << QByteArray("utf-8''%E6%97%A5%E6%9C%AC%2Etxt");
    QTest::newRow("us-ascii cannot hold") << auml << QByteArray("us-ascii") << QByteArray("utf-8''%C3%A4");
    QTest::newRow("utf-16 replaced") << auml << QByteArray("UTF-16") << QByteArray("utf-8''%C3%A4");
    QTest::newRow("control bytes escaped") << QStringLiteral("a\r\nb") << QByteArray("utf-8")
                                           << QByteArray("utf-8''a%0D%0Ab");
    // The explicit length keeps the NUL and the "ä" after it in the QString. The expected result
    // is a plain "a" without a prefix, so what follows the NUL does not count in deciding whether
    // to encode either.
    QTest::newRow("ends at NUL") << QString::fromUtf8("a\0\xc3\xa4", 4) << QByteArray("utf-8") << QByteArray("a");
    // RFC 2231 attribute-char leaves out "'" and "*" as well.
    QTest::newRow("apostrophe, asterisk, backslash") << QStringLiteral("ö'*\\.txt") << QByteArray("utf-8")
                                                     << QByteArray("utf-8''%C3%B6%27%2A%5C%2Etxt");
    // A TAB forces encoding here, while encodeHeaderWords leaves it plain.
    QTest::newRow("TAB") << QStringLiteral("a\tb") << QByteArray("utf-8") << QByteArray("utf-8''a%09b");
    QTest::newRow("DEL") << QStringLiteral("a\x7f") << QByteArray("ISO-8859-1") << QByteArray("ISO-8859-1''a%7F");
    QTest::newRow("looks like an encoded word") << QStringLiteral("=?utf-8?q?x?=") << QByteArray("us-ascii")
                                                << QByteArray("us-ascii''%3D%3Futf-8%3Fq%3Fx%3F%3D");
}

void EncodingTest::encodeExtendedValue()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, expected);
    QCOMPARE(Velin::encodeExtendedValue(value, charset), expected);
}

void EncodingTest::encodeExtendedSegments_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QByteArrayList>("segments");

    QTest::newRow("fits one") << QStringLiteral("ä") << QByteArray("utf-8") << 20
                              << QByteArrayList{"utf-8''%C3%A4"};
    // The prefix utf-8'' counts towards the limit: 7 + 6 = 13 fits in 16, but another %C3%B6 would
    // make 19. The second segment has no prefix, so two characters fit in 12.
    QTest::newRow("first carries the charset") << QStringLiteral("äöü") << QByteArray("utf-8") << 16
                                               << QByteArrayList{"utf-8''%C3%A4", "%C3%B6%C3%BC"};
    // An escape is never cut: us-ascii''ab has 12 characters, and %0A would make 15, over the
    // limit of 14.
    QTest::newRow("ASCII between escapes") << QStringLiteral("ab\ncd") << QByteArray("us-ascii") << 14
                                           << QByteArrayList{"us-ascii''ab", "%0Acd"};
    QTest::newRow("three-byte characters whole") << QStringLiteral("日本語") << QByteArray("utf-8") << 20
                                                 << QByteArrayList{"utf-8''%E6%97%A5", "%E6%9C%AC%E8%AA%9E"};
    // The emoji takes 12 characters, more than the limit of 10, and still goes whole into a
    // segment of its own. The limit gives way before a character is split.
    QTest::newRow("surrogate pair whole") << QStringLiteral("a😀") << QByteArray("utf-8") << 10
                                          << QByteArrayList{"utf-8''a", "%F0%9F%98%80"};
    // Each segment shifts into Japanese and back to ASCII, so it can be decoded alone. Those
    // shifts count as length: the first segment has 27 characters for a single kanji, one over the
    // limit, and is kept for the same reason as above.
    QTest::newRow("stateful charset starts each anew")
        << QStringLiteral("日本") << QByteArray("ISO-2022-JP") << 26
        << QByteArrayList{"ISO-2022-JP''%1B$BF|%1B%28B", "%1B$BK%5C%1B%28B"};
    // The prefix alone is longer than 4, yet no empty or prefix-only segment comes out; the first
    // segment takes at least one character.
    QTest::newRow("too small for one character") << QStringLiteral("日") << QByteArray("utf-8") << 4
                                                 << QByteArrayList{"utf-8''%E6%97%A5"};
    QTest::newRow("ends at NUL") << QString::fromUtf8("a\0b", 3) << QByteArray("utf-8") << 20
                                 << QByteArrayList{"utf-8''a"};
}

void EncodingTest::encodeExtendedSegments()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, charset);
    QFETCH(int, maxLength);
    QFETCH(QByteArrayList, segments);
    // Converted to a plain QList so that both sides of QCOMPARE have the same type.
    QCOMPARE(Velin::encodeExtendedSegments(value, charset, maxLength).toList(), segments);
}

void EncodingTest::encodedTextReadsBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("charset");

    QTest::newRow("encoded word") << QStringLiteral("=?utf-8?q?x?=") << QByteArray("utf-8");
    // Sent unencoded, this would read back as "Re xy z": both words would be decoded and the blank
    // between them dropped.
    QTest::newRow("encoded words and text") << QStringLiteral("Re =?utf-8?q?x?= =?utf-8?b?eQ==?= z")
                                            << QByteArray("ISO-8859-1");
    QTest::newRow("across blanks") << QStringLiteral("=?utf-8?q?a b c?=") << QByteArray("utf-8");
    QTest::newRow("start inside a word") << QStringLiteral("x=?utf-8?q?y?=z") << QByteArray("utf-8");
    QTest::newRow("beside non-ASCII text") << QStringLiteral("Grüße =?iso-8859-1?q?=E4?=") << QByteArray("ISO-8859-1");
    // Sixty "ü" are 120 bytes in utf-8, too many for one encoded word, so the reader also has to
    // join adjacent words without adding a blank.
    QTest::newRow("long") << QStringLiteral("=?utf-8?q?") + QStringLiteral("ü").repeated(60) + QStringLiteral("?=")
                          << QByteArray("utf-8");
    QTest::newRow("start without end") << QStringLiteral("a =? ä") << QByteArray("utf-8");
}

// What encodeHeaderWords writes reads back as the same text in unstructured
// fields; what encodeHeaderPhrase writes reads back through the phrase
// grammar (its blanks collapse there, so the rows have single blanks).
void EncodingTest::encodedTextReadsBack()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, charset);
    QCOMPARE(VelinCodecs::decodeRFC2047String(Velin::encodeHeaderWords(text, charset, false), nullptr,
                                              "ISO-8859-1"),
             text);

    const QByteArray phrase = Velin::encodeHeaderPhrase(text, charset);
    const char *cursor = phrase.constData();
    QString read;
    // The parser moves cursor forward through phrase's own buffer, so phrase has to outlive the
    // call.
    QVERIFY(Velin::HeaderParsing::parsePhrase(cursor, phrase.constData() + phrase.size(), read, false));
    QCOMPARE(read, text);
}

void EncodingTest::internCharsetName_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("latin1") << QByteArray("ISO-8859-1") << QByteArray("iso-8859-1") << QByteArray("ISO-8859-1");
    QTest::newRow("utf-8") << QByteArray("utf-8") << QByteArray("Utf-8") << QByteArray("UTF-8");
    // Names are only brought to upper case, not resolved: "latin1" becomes LATIN1, not ISO-8859-1,
    // although both mean the same charset.
    QTest::newRow("alias") << QByteArray("latin1") << QByteArray("LATIN1") << QByteArray("LATIN1");
}

void EncodingTest::internCharsetName()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QByteArray, expected);
    const QByteArray a = Velin::internCharsetName(first);
    const QByteArray b = Velin::internCharsetName(second);
    QCOMPARE(a, expected);
    QCOMPARE(b, expected);
    // Equal text is not enough; two spellings of one name have to give the same stored array.
    QCOMPARE(TestSupport::storage(a), TestSupport::storage(b));
}

void EncodingTest::unstorableNamesAreNotKept_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("made-up") << QByteArray("x-Made-Up") << QByteArray("X-MADE-UP");
    QTest::newRow("variant Qt accepts") << QByteArray("utf-0008") << QByteArray("UTF-0008");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

// A name returned but not stored comes back in a new array at every call, so
// a stream of such names leaves the table as it was.
void EncodingTest::unstorableNamesAreNotKept()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, expected);
    const QByteArray a = Velin::internCharsetName(name);
    const QByteArray b = Velin::internCharsetName(name);
    QCOMPARE(a, expected);
    QCOMPARE(b, expected);
    // Both results are still held here, so their arrays cannot have the same address unless they
    // are shared; releasing the first before the second call could let the allocator reuse it. The
    // empty name is left out because Qt's null byte arrays share one static array.
    if (!expected.isEmpty()) {
        QVERIFY(a.constData() != b.constData());
    }
}

void EncodingTest::internFromSeveralThreads()
{
    const QList<QByteArray> names = {"utf-8", "iso-8859-2", "KOI8-R", "windows-1252", "Shift_JIS", "big5"};
    constexpr int threadCount = 8;
    // Sized before any thread starts, so the vector never reallocates while threads use it. Each
    // thread appends only to its own element, which is why no lock is needed.
    std::vector<QList<QByteArray>> results(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&names, &results, t] {
            for (int round = 0; round < 200; ++round) {
                for (const QByteArray &name : names) {
                    // Neighbouring threads use opposite cases in the same round: in round 0,
                    // thread 0 asks in upper case and thread 1 in lower case. This makes different
                    // spellings of one name compete for the first lookup.
                    const QByteArray spelled = (round + t) % 2 ? name.toLower() : name.toUpper();
                    results[t].append(Velin::internCharsetName(spelled));
                }
                // Mixes in names that are not stored, so that lookups of both kinds run at the
                // same time.
                Velin::internCharsetName("x-unknown-" + QByteArray::number(round));
            }
        });
    }
    // All threads are joined before the first check. A failing QCOMPARE returns from the function
    // at once, and destroying a thread that has not been joined would end the program.
    for (std::thread &thread : threads) {
        thread.join();
    }
    // One canonical form for every spelling; each thread holds its own copy
    // of it, shared by all its answers.
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(Velin::internCharsetName(names.at(i)), names.at(i).toUpper());
        for (const QList<QByteArray> &result : results) {
            // Each round appends the six names in order, so the answers for name i are at i, i +
            // 6, i + 12 and so on, 200 in each thread. Storage is compared only with the same
            // thread's first answer, never across threads.
            for (int j = i; j < result.size(); j += names.size()) {
                QCOMPARE(result.at(j), names.at(i).toUpper());
                QCOMPARE(TestSupport::storage(result.at(j)), TestSupport::storage(result.at(i)));
            }
        }
    }
}

void EncodingTest::defaultCharset()
{
    const QByteArray charset = Content::defaultCharset();
    QCOMPARE(charset, QByteArray("ISO-8859-1"));
    QCOMPARE(TestSupport::storage(Content::defaultCharset()), TestSupport::storage(charset));
    // The default charset has to be the interned name itself, not just an equal string, so asking
    // for it in another case gives the same storage.
    QCOMPARE(TestSupport::storage(Velin::internCharsetName("iso-8859-1")), TestSupport::storage(charset));
}

// A guiless main is enough, since nothing here needs a window system. The moc output is included
// below because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(EncodingTest)
#include "tst_encoding.moc"
