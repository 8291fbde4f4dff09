/*
 * Exercises the codecs for base64, quoted-printable, uuencode and encoded header words, along with
 * the lookup of text codecs and the UTF-8 check. The table tests compare the result for a row with
 * its expected output; roundTrip() instead encodes generated data and decodes it back, and
 * decoderOutputTooSmall() stops a decoder at each smaller output size and resumes it. Many inputs
 * are copied into exact-size heap blocks, and the registry decoders write into buffers of exact
 * size, so that an access outside them shows under a memory checker.
 */
#include "textcodec_p.h"
#include "velincodecs.h"
#include "testsupport.h"

#include <QTextCodec>
#include <QtTest>

#include <climits>
#include <cstring>
#include <memory>
#include <random>

using namespace VelinCodecs;

namespace {

// The generator is passed by reference and keeps its state, so the result depends on what was
// drawn before; with a fixed seed a run repeats exactly.
QByteArray randomBytes(int length, std::mt19937 &rng)
{
    QByteArray bytes(length, Qt::Uninitialized);
    for (char &c : bytes) {
        c = static_cast<char>(rng() & 0xff);
    }
    return bytes;
}

// Text-like bytes: many blanks, line breaks and "=" so that the line logic of
// quoted-printable is exercised at every position.
QByteArray randomText(int length, std::mt19937 &rng)
{
    // A byte is drawn by position, so repeated characters are more likely: 8 of 17 draws give a, 4
    // a blank or tab, 2 an LF, and one each =, 0xe9 and CR.
    static const char alphabet[] = "aaaaaaaa   \t\n\n=\xe9\r";
    QByteArray bytes(length, Qt::Uninitialized);
    for (char &c : bytes) {
        // sizeof counts the NUL that ends the literal; the -1 keeps it out of the draw.
        c = alphabet[rng() % (sizeof(alphabet) - 1)];
    }
    return bytes;
}

// Escapes every byte but letters and digits, alternating the case of the hex
// digits; with `underscore` a blank becomes "_".
QByteArray escapeAll(const QByteArray &data, char escape, bool underscore)
{
    static const char upper[] = "0123456789ABCDEF";
    static const char lower[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(3 * data.size());
    bool useLower = false;
    for (const char c : data) {
        // A plain char may be signed: 0xe9 would be negative and its shifted value no index into
        // the digits. Unsigned, it gives 14 and 9, so E9 or e9.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) {
            out += c;
        } else if (underscore && c == ' ') {
            // An underscore in the data is no letter or digit and becomes =5F, so a raw _ in the
            // output stands for a blank only.
            out += '_';
        } else {
            const char *digits = useLower ? lower : upper;
            out += escape;
            out += digits[u >> 4];
            out += digits[u & 15];
            useLower = !useLower;
        }
    }
    return out;
}

// Plain uuencoding (zero sextets as "`"), 45 bytes a line.
QByteArray uuencode(const QByteArray &data)
{
    // Maps a sextet to its character: 0 gives ` in place of a blank, which could get lost at a
    // line end; 1 to 63 give ! to _.
    auto put = [](int v) { return static_cast<char>(v ? v + 0x20 : 0x60); };
    QByteArray out("begin 644 data.bin\n");
    const auto *s = reinterpret_cast<const unsigned char *>(data.constData());
    // 45 bytes fill 60 characters. The length character gives the real count, 45 as M and 3 as #,
    // so the decoder can drop the zero bytes that pad the last group.
    for (int i = 0; i < data.size(); i += 45) {
        const int n = qMin(45, data.size() - i);
        out += put(n);
        for (int j = 0; j < n; j += 3) {
            const unsigned char a = s[i + j];
            const unsigned char b = j + 1 < n ? s[i + j + 1] : 0;
            const unsigned char c = j + 2 < n ? s[i + j + 2] : 0;
            // Three bytes become four sextets. Cat is 43 61 74 in hex and gives 16, 54, 5 and 52,
            // written 0V%T, the line used in uudecode_data().
            out += put(a >> 2);
            out += put(((a & 3) << 4) | (b >> 4));
            out += put(((b & 15) << 2) | (c >> 6));
            out += put(c & 63);
        }
        out += '\n';
    }
    out += "`\nend\n";
    return out;
}

// What one decoder call left behind. scursor points into the input and serves to resume there.
// dcursor and dend point into a buffer that runDecoder() has released, so they may only be
// compared with each other, not read through.
struct DecodeResult {
    bool complete;
    QByteArray output;
    const char *scursor;
    const char *dcursor;
    const char *dend;
};

// Runs `decoder` over an exact-size copy of `input` into an exact-size
// output buffer of `outSize` bytes, so the sanitizer sees any stray access.
DecodeResult runDecoder(Decoder &decoder, const TestSupport::ExactBytes &input, const char *from,
                        int outSize)
{
    // outSize may be 0: new char[0] gives a valid pointer with no byte to write, which tests a
    // decoder with no room at all.
    std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(outSize)]);
    const char *s = from;
    char *d = buffer.get();
    char *const dend = buffer.get() + outSize;
    // decode() takes both cursors by reference and moves them, so s shows how much input was used
    // and d how much was written.
    const bool complete = decoder.decode(s, input.end(), d, dend);
    return {complete, QByteArray(buffer.get(), static_cast<int>(d - buffer.get())), s, d, dend};
}

QByteArray decodeWithRegistry(const char *name, const QByteArray &encoded)
{
    const Codec *codec = Codec::codecForName(name);
    std::unique_ptr<Decoder> decoder(codec->makeDecoder());
    const TestSupport::ExactBytes input(encoded);
    // The buffer is exactly as large as the codec's own estimate, so an estimate that is too small
    // shows up as an incomplete decode.
    const DecodeResult r = runDecoder(*decoder, input, input.begin(), codec->maxDecodedSizeFor(encoded.size()));
    // Stopping short of the input end counts as a failure too. The marker text then differs from
    // the expected data and fails the comparison in the caller.
    return r.complete && r.scursor == input.end() ? r.output : QByteArray("decoder failed");
}

// Encoded quoted-printable lines: at most 76 characters, no blank at the end,
// printable ASCII only.
bool isWellFormedQuotedPrintable(const QByteArray &encoded)
{
    // The = of a soft break counts towards the 76. The caller encodes with LF line ends, so a CR
    // left in a line is rejected below as a control byte.
    for (const QByteArray &line : encoded.split('\n')) {
        if (line.size() > 76 || line.endsWith(' ') || line.endsWith('\t')) {
            return false;
        }
        for (const char c : line) {
            // Works for signed and unsigned char: an 8-bit byte is either negative, and so below
            // 0x20, or above 0x7e.
            if ((c < 0x20 || c > 0x7e) && c != '\t') {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// The slots with a _data partner run once per row of their table. In a full run Qt Test follows
// the order of declaration, so the overlong charset name is looked up before the other tests ask
// for codecs.
class CodecsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void overlongCharsetNameIsUnknown();
    void roundTrip_data();
    void roundTrip();
    void base64Encode_data();
    void base64Encode();
    void base64Decode_data();
    void base64Decode();
    void quotedPrintableEncode_data();
    void quotedPrintableEncode();
    void quotedPrintableDecode_data();
    void quotedPrintableDecode();
    void uudecode_data();
    void uudecode();
    void decodeRFC2047String_data();
    void decodeRFC2047String();
    void registry_data();
    void registry();
    void decoderOutputTooSmall_data();
    void decoderOutputTooSmall();
    void sizeEstimatesClamp_data();
    void sizeEstimatesClamp();
    void textCodecForName_data();
    void textCodecForName();
    void textCodecForNameCopiesTheName();
    void textToUnicode_data();
    void textToUnicode();
    void isValidUtf8_data();
    void isValidUtf8();
};

// Passed through the test table as int, which spares a metatype, and added to the seed in
// roundTrip(). Changing the order changes the generated data.
enum RoundTrip {
    Base64,
    Base64Lines,
    QuotedPrintableBinary,
    QuotedPrintableText,
    RegistryBase64,
    RegistryB,
    RegistryQ,
    RegistryRfc2231,
    Uuencode,
};

void CodecsTest::roundTrip_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("base64") << int(Base64);
    QTest::newRow("base64 with line breaks") << int(Base64Lines);
    QTest::newRow("quoted-printable, binary") << int(QuotedPrintableBinary);
    QTest::newRow("quoted-printable, text") << int(QuotedPrintableText);
    QTest::newRow("registry base64") << int(RegistryBase64);
    QTest::newRow("registry b") << int(RegistryB);
    QTest::newRow("registry q") << int(RegistryQ);
    QTest::newRow("registry x-velin-rfc2231") << int(RegistryRfc2231);
    QTest::newRow("uudecode") << int(Uuencode);
}

// Every length from 0 to 4096: decoding gives the data back and the size
// estimates cover the real sizes.
void CodecsTest::roundTrip()
{
    QFETCH(int, kind);
    // A fixed seed per kind makes a failure repeatable and gives the kinds different data.
    std::mt19937 rng(4711 + kind);
    const Codec *base64 = Codec::codecForName("base64");
    // The range covers each remainder modulo 3, 45 and 57, where base64 groups, uuencoded lines
    // and base64 lines end.
    for (int length = 0; length <= 4096; ++length) {
        const QByteArray data = kind == QuotedPrintableText ? randomText(length, rng) : randomBytes(length, rng);
        QByteArray encoded;
        QByteArray decoded;
        switch (kind) {
        case Base64:
        case Base64Lines:
            // For 58 bytes with breaks the text is 76 characters, an LF and 4 more, 81 in all, and
            // the estimate must be at least 82 for the LF added in a body.
            encoded = VelinCodecs::base64Encode(data, kind == Base64Lines);
            decoded = VelinCodecs::base64Decode(encoded);
            // A body goes out with one more LF after the last line.
            QVERIFY(base64->maxEncodedSizeFor(length) >= encoded.size() + (length ? 1 : 0));
            break;
        case QuotedPrintableBinary:
        case QuotedPrintableText:
            encoded = VelinCodecs::quotedPrintableEncode(data, false);
            decoded = VelinCodecs::quotedPrintableDecode(encoded);
            QVERIFY2(isWellFormedQuotedPrintable(encoded), encoded.constData());
            break;
        case RegistryBase64:
            encoded = VelinCodecs::base64Encode(data, true);
            decoded = decodeWithRegistry("base64", encoded);
            break;
        case RegistryB:
            encoded = VelinCodecs::base64Encode(data, false);
            decoded = decodeWithRegistry("B", encoded);
            QVERIFY(Codec::codecForName("b")->maxEncodedSizeFor(length) >= encoded.size());
            break;
        case RegistryQ:
            // Escaping all but letters, digits and blanks makes the text long, up to three
            // characters per byte, which puts the size estimate to the test.
            encoded = escapeAll(data, '=', true);
            decoded = decodeWithRegistry("Q", encoded);
            QVERIFY(Codec::codecForName("q")->maxEncodedSizeFor(length) >= encoded.size());
            break;
        case RegistryRfc2231:
            encoded = escapeAll(data, '%', false);
            decoded = decodeWithRegistry("x-velin-rfc2231", encoded);
            QVERIFY(Codec::codecForName("x-velin-rfc2231")->maxEncodedSizeFor(length) >= encoded.size());
            break;
        case Uuencode:
            encoded = uuencode(data);
            decoded = VelinCodecs::uudecode(encoded);
            break;
        }
        // Reports the length and the encoded text in hex, so that the failing case can be decoded
        // again by hand.
        if (decoded != data) {
            QFAIL(qPrintable(QStringLiteral("length %1: %2").arg(length).arg(QString::fromLatin1(encoded.toHex()))));
        }
    }
}

void CodecsTest::base64Encode_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("insertLFs");
    QTest::addColumn<QByteArray>("expected");
    // RFC 4648 section 10.
    QTest::newRow("empty") << QByteArray() << true << QByteArray();
    QTest::newRow("f") << QByteArray("f") << true << QByteArray("Zg==");
    QTest::newRow("fo") << QByteArray("fo") << true << QByteArray("Zm8=");
    QTest::newRow("foo") << QByteArray("foo") << true << QByteArray("Zm9v");
    QTest::newRow("foobar") << QByteArray("foobar") << true << QByteArray("Zm9vYmFy");
    // The bits 000000 001111 111111 111110 give A, P, / and +, which includes both symbols beyond
    // letters and digits.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3) << false << QByteArray("AP/+");
    // aaa encodes as YWFh; 19 such groups make 76 characters from 57 bytes, one full line.
    const QByteArray fullLine = QByteArray("YWFh").repeated(19);
    QTest::newRow("57 bytes fill one line") << QByteArray(57, 'a') << true << fullLine;
    QTest::newRow("58 bytes break once") << QByteArray(58, 'a') << true << fullLine + "\nYQ==";
    // 114 bytes are two lines of 57. The break stands between them and not after the last, so a
    // caller that wants a final one has to add it.
    QTest::newRow("two full lines, no final LF") << QByteArray(114, 'a') << true << fullLine + '\n' + fullLine;
    QTest::newRow("no breaks unless asked") << QByteArray(58, 'a') << false << fullLine + "YQ==";
}

void CodecsTest::base64Encode()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, insertLFs);
    QFETCH(QByteArray, expected);
    QCOMPARE(VelinCodecs::base64Encode(input, insertLFs), expected);
    // The overload with an output argument has to replace what is there, not append to it.
    QByteArray out("old contents");
    VelinCodecs::base64Encode(input, out, insertLFs);
    QCOMPARE(out, expected);
}

void CodecsTest::base64Decode_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("foobar") << QByteArray("Zm9vYmFy") << QByteArray("foobar");
    QTest::newRow("LF breaks") << QByteArray("Zm9v\nYmFy\n") << QByteArray("foobar");
    QTest::newRow("CRLF breaks") << QByteArray("Zm9v\r\nYmFy\r\n") << QByteArray("foobar");
    QTest::newRow("bytes outside the alphabet") << QByteArray("Zm 9v*Y\tm!F\xffy") << QByteArray("foobar");
    // A group of four that holds a byte outside the alphabet, at each place.
    QTest::newRow("stray byte first in a group") << QByteArray("Zm9v*YmFy") << QByteArray("foobar");
    QTest::newRow("stray byte second in a group") << QByteArray("Zm9vY.mFy") << QByteArray("foobar");
    // The literal is split after the 0x80 escape because F is a hex digit and would be read as
    // part of it.
    QTest::newRow("stray byte third in a group") << QByteArray("Zm9vYm\x80" "Fy") << QByteArray("foobar");
    QTest::newRow("stray byte last in a group") << QByteArray("Zm9vYmF\ny") << QByteArray("foobar");
    // The LF moves the later groups off offsets divisible by four, so a decoder that takes four
    // input characters at a time has to find its place again.
    QTest::newRow("groups after an odd break") << QByteArray("Zm9\nvYmFyYmF6") << QByteArray("foobarbaz");
    // Yg holds the byte b; the = then ends the data and the final a is ignored.
    QTest::newRow("padding inside a later group") << QByteArray("Zm9vYg=a") << QByteArray("foob");
    QTest::newRow("one byte padded") << QByteArray("Zg==") << QByteArray("f");
    QTest::newRow("two bytes padded") << QByteArray("Zm8=") << QByteArray("fo");
    QTest::newRow("padding ends the data") << QByteArray("Zg==Zm9v") << QByteArray("f");
    QTest::newRow("missing padding") << QByteArray("Zm8") << QByteArray("fo");
    // One sextet has 6 bits, too few for a byte, while the three in the row before hold 18 and
    // give two.
    QTest::newRow("lone last sextet dropped") << QByteArray("Zm9vY") << QByteArray("foo");
    QTest::newRow("only padding") << QByteArray("====") << QByteArray();
    QTest::newRow("binary") << QByteArray("AP/+") << QByteArray("\x00\xff\xfe", 3);
}

void CodecsTest::base64Decode()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const TestSupport::ExactBytes exact(input);
    // fromRawData() wraps the block without a copy and without a NUL after it, so a read past the
    // last byte leaves the heap block.
    QCOMPARE(VelinCodecs::base64Decode(QByteArray::fromRawData(exact.begin(), int(exact.size()))), expected);
}

void CodecsTest::quotedPrintableEncode_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("useCRLF");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray a75(75, 'a');
    QTest::newRow("plain") << QByteArray("abc xyz") << false << QByteArray("abc xyz");
    QTest::newRow("equals sign") << QByteArray("a=b") << false << QByteArray("a=3Db");
    QTest::newRow("8-bit") << QByteArray("caf\xe9") << false << QByteArray("caf=E9");
    QTest::newRow("controls") << QByteArray("\x00\x7f", 2) << false << QByteArray("=00=7F");
    QTest::newRow("blank before line break") << QByteArray("a \nb") << false << QByteArray("a=20\nb");
    // The end of the data counts as a line end, so a tab there is escaped as well.
    QTest::newRow("tab at the end") << QByteArray("a\t") << false << QByteArray("a=09");
    // LF is the line break of the input; a CR is an ordinary control byte and is escaped even
    // before an LF.
    QTest::newRow("CR is data") << QByteArray("a\r\nb") << false << QByteArray("a=0D\nb");
    QTest::newRow("CRLF line breaks") << QByteArray("a\nb") << true << QByteArray("a\r\nb");
    QTest::newRow("76 characters fit") << QByteArray(76, 'a') << false << QByteArray(76, 'a');
    QTest::newRow("76 characters then LF") << QByteArray(76, 'a') + '\n' << false << QByteArray(76, 'a') + '\n';
    // A line holds 76 characters including the = of a soft break, so 77 leave 75 and = on the
    // first line and 2 on the next. Exactly 76 need no break.
    QTest::newRow("77 characters break") << QByteArray(77, 'a') << false << a75 + "=\naa";
    QTest::newRow("soft break with CRLF") << QByteArray(77, 'a') << true << a75 + "=\r\naa";
    // 74 characters plus =E9 would make 77. The escape moves to the next line whole, and the = of
    // the soft break closes the first at 75.
    QTest::newRow("escape not split") << QByteArray(74, 'a') + "\xe9" + "b" << false
                                      << QByteArray(74, 'a') + "=\n=E9b";
    QTest::newRow("escape ends a full line") << QByteArray(73, 'a') + "\xe9" << false
                                             << QByteArray(73, 'a') + "=E9";
    // The = takes column 76, so the blank starts the next line. It stands before b and not at a
    // line end, so it stays as it is.
    QTest::newRow("blank before a soft break stays") << a75 + " b" << false << a75 + "=\n b";
}

void CodecsTest::quotedPrintableEncode()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, useCRLF);
    QFETCH(QByteArray, expected);
    QCOMPARE(VelinCodecs::quotedPrintableEncode(input, useCRLF), expected);
}

void CodecsTest::quotedPrintableDecode_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("escape") << QByteArray("a=3Db") << QByteArray("a=b");
    QTest::newRow("lower-case hex") << QByteArray("caf=e9") << QByteArray("caf\xe9");
    QTest::newRow("soft break LF") << QByteArray("a=\nb") << QByteArray("ab");
    QTest::newRow("soft break CRLF") << QByteArray("a=\r\nb") << QByteArray("ab");
    // Blanks between = and the line end count as padding and go with the soft break, whereas =
    // followed by a blank and text stays as it is.
    QTest::newRow("blanks after soft break") << QByteArray("a= \t\nb") << QByteArray("ab");
    QTest::newRow("soft break at the end") << QByteArray("abc=") << QByteArray("abc");
    // A final line break is data; only a soft one goes.
    QTest::newRow("final line break kept") << QByteArray("abc\n") << QByteArray("abc\n");
    QTest::newRow("encoded LF at the end") << QByteArray("abc=0A") << QByteArray("abc\n");
    QTest::newRow("encoded LF and final line break") << QByteArray("abc=0A\n") << QByteArray("abc\n\n");
    QTest::newRow("soft break before the end") << QByteArray("abc=\n") << QByteArray("abc");
    QTest::newRow("bad hex digit") << QByteArray("=4G") << QByteArray("=4G");
    QTest::newRow("escape cut by the end") << QByteArray("x=4") << QByteArray("x=4");
    QTest::newRow("equals then text") << QByteArray("= x") << QByteArray("= x");
    QTest::newRow("trailing blanks dropped") << QByteArray("a \t \nb") << QByteArray("a\nb");
    QTest::newRow("trailing blanks before CRLF") << QByteArray("a \r\nb") << QByteArray("a\r\nb");
    QTest::newRow("encoded blank kept") << QByteArray("a=20\nb") << QByteArray("a \nb");
    // The raw blank is dropped as trailing; the encoded one before it is data.
    QTest::newRow("encoded blank then padding") << QByteArray("a=20 \nb") << QByteArray("a \nb");
    QTest::newRow("blank before soft break kept") << QByteArray("a =\n b") << QByteArray("a  b");
    // After the join the second line holds only blanks, which are dropped; the blank before the =
    // belongs to the data and stays.
    QTest::newRow("padding line after soft break") << QByteArray("a =\n  \nb") << QByteArray("a \nb");
    QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("a\rb");
    // The first CR belongs to no line end, so the blank before it is not trailing. In the next row
    // it likewise keeps = from being a soft break.
    QTest::newRow("CR before CRLF") << QByteArray("a \r\r\nb") << QByteArray("a \r\r\nb");
    QTest::newRow("equals before CR CR LF") << QByteArray("a=\r\r\nb") << QByteArray("a=\r\r\nb");
    QTest::newRow("escape before CRLF") << QByteArray("a=41\r\nb=42") << QByteArray("aA\r\nbB");
    QTest::newRow("empty lines") << QByteArray("\n\r\n \n") << QByteArray("\n\r\n\n");
    QTest::newRow("blanks at the very end kept") << QByteArray("a  ") << QByteArray("a  ");
    QTest::newRow("escapes side by side") << QByteArray("=D0=9F=D1=80x") << QByteArray("\xd0\x9f\xd1\x80x");
    // The first = has no hex digits after it and stays, =41 becomes A, and the last = is a soft
    // break at the end and goes.
    QTest::newRow("malformed escape before an escape") << QByteArray("==41=") << QByteArray("=A");
    QTest::newRow("escape right after a soft break") << QByteArray("a=\n=41 \n") << QByteArray("aA\n");
    QTest::newRow("escape first on a CRLF line") << QByteArray("a\r\n=20\r\n") << QByteArray("a\r\n \r\n");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void CodecsTest::quotedPrintableDecode()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const TestSupport::ExactBytes exact(input);
    QCOMPARE(VelinCodecs::quotedPrintableDecode(QByteArray::fromRawData(exact.begin(), int(exact.size()))),
             expected);
}

void CodecsTest::uudecode_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray cat("begin 644 cat.txt\n#0V%T\n`\nend\n");
    QTest::newRow("one line") << cat << QByteArray("Cat");
    QTest::newRow("text around") << "hello\n" + cat + "bye\n" << QByteArray("Cat");
    QTest::newRow("CRLF") << QByteArray("begin 644 cat.txt\r\n#0V%T\r\n`\r\nend\r\n") << QByteArray("Cat");
    QTest::newRow("no end line") << QByteArray("begin 644 c\n#0V%T") << QByteArray("Cat");
    // The line announces 3 bytes but carries no characters. Where zero is written as a blank,
    // stripping trailing blanks removes such characters, so missing ones count as zero.
    QTest::newRow("stripped trailing blanks are zeros") << QByteArray("begin 644 z\n#\n`\nend\n")
                                                        << QByteArray(3, '\0');
    QTest::newRow("blank characters as zeros") << QByteArray("begin 644 z\n#    \nend\n") << QByteArray(3, '\0');
    QTest::newRow("first block only") << cat + "begin 644 b\n#0V%U\n`\nend\n" << QByteArray("Cat");
    // Without a begin line the encoded line is still found, and the plain text line before it adds
    // nothing.
    QTest::newRow("without begin line") << QByteArray("Some text\n#0V%T\nend\n") << QByteArray("Cat");
    QTest::newRow("nothing encoded") << QByteArray("just some text\n") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void CodecsTest::uudecode()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const TestSupport::ExactBytes exact(input);
    const QByteArray raw = QByteArray::fromRawData(exact.begin(), int(exact.size()));
    QCOMPARE(VelinCodecs::uudecode(raw), expected);
    QByteArray out("old contents");
    VelinCodecs::uudecode(raw, out);
    QCOMPARE(out, expected);
}

void CodecsTest::decodeRFC2047String_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("defaultCS");
    QTest::addColumn<QString>("expected");
    // The charset reported: that of the last encoded word, in upper case, or the default as it was
    // given when no word was decoded.
    QTest::addColumn<QByteArray>("usedCS");
    const QByteArray latin1("ISO-8859-1");
    // RFC 2047 section 8.
    QTest::newRow("Keith Moore") << QByteArray("=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>") << latin1
                                 << QStringLiteral("Keith Moore <moore@cs.utk.edu>") << QByteArray("US-ASCII");
    QTest::newRow("Keld") << QByteArray("=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?=") << latin1
                          << QStringLiteral("Keld J\u00f8rn Simonsen") << latin1;
    QTest::newRow("Andre") << QByteArray("=?ISO-8859-1?Q?Andr=E9?= Pirard") << latin1
                           << QStringLiteral("Andr\u00e9 Pirard") << latin1;
    QTest::newRow("two B words, two charsets")
        << QByteArray("=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\n"
                      "    =?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=")
        << latin1 << QStringLiteral("If you can read this you understand the example.")
        << QByteArray("ISO-8859-2");
    QTest::newRow("Faltstrom") << QByteArray("Patrik =?ISO-8859-1?Q?F=E4ltstr=F6m?=") << latin1
                               << QStringLiteral("Patrik F\u00e4ltstr\u00f6m") << latin1;
    // White space between words (RFC 2047 section 8, last table).
    QTest::newRow("(a)") << QByteArray("(=?ISO-8859-1?Q?a?=)") << latin1 << QStringLiteral("(a)") << latin1;
    QTest::newRow("(a b)") << QByteArray("(=?ISO-8859-1?Q?a?= b)") << latin1 << QStringLiteral("(a b)") << latin1;
    QTest::newRow("(ab) one blank") << QByteArray("(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)") << latin1
                                    << QStringLiteral("(ab)") << latin1;
    QTest::newRow("(ab) two blanks") << QByteArray("(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)") << latin1
                                     << QStringLiteral("(ab)") << latin1;
    QTest::newRow("(ab) folded") << QByteArray("(=?ISO-8859-1?Q?a?=\n    =?ISO-8859-1?Q?b?=)") << latin1
                                 << QStringLiteral("(ab)") << latin1;
    QTest::newRow("(a b) underscore") << QByteArray("(=?ISO-8859-1?Q?a_b?=)") << latin1
                                      << QStringLiteral("(a b)") << latin1;
    // The blank between two words goes even when their charsets differ; the blank in the result
    // comes from the underscore.
    QTest::newRow("(a b) two charsets") << QByteArray("(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)") << latin1
                                        << QStringLiteral("(a b)") << QByteArray("ISO-8859-2");
    // Only white space that stands alone between two words is dropped; with text there, the blanks
    // on both sides stay.
    QTest::newRow("text between words kept") << QByteArray("=?utf-8?q?a?= x =?utf-8?q?b?=") << latin1
                                             << QStringLiteral("a x b") << QByteArray("UTF-8");
    QTest::newRow("words inside text") << QByteArray("foo=?utf-8?q?bar?=baz") << latin1
                                       << QStringLiteral("foobarbaz") << QByteArray("UTF-8");
    // A character split across two words of one charset.
    QTest::newRow("euro split across Q words") << QByteArray("=?utf-8?q?=E2=82?= =?UTF-8?Q?=AC?=") << latin1
                                               << QStringLiteral("\u20ac") << QByteArray("UTF-8");
    // 4oI= holds e2 82 and rA== holds ac. Neither is a character on its own, so the bytes of
    // neighbouring words in the same charset have to be joined before conversion.
    QTest::newRow("euro split across B words") << QByteArray("=?utf-8?b?4oI=?=\n =?utf-8?b?rA==?=") << latin1
                                               << QStringLiteral("\u20ac") << QByteArray("UTF-8");
    // Words of a stateful charset end in its initial state; each is read on its own.
    QTest::newRow("ISO-2022-JP words") << QByteArray("=?iso-2022-jp?B?GyRCRnxLXDhsJE4bKEI=?=\n"
                                                     " =?ISO-2022-JP?B?GyRCJUYlLSU5JUgbKEI=?=")
                                       << latin1 << QStringLiteral("日本語のテキスト") << QByteArray("ISO-2022-JP");
    QTest::newRow("ISO-2022-KR words") << QByteArray("=?iso-2022-kr?B?GyQpQw5HUTE5Pm4P?= "
                                                     "=?iso-2022-kr?B?GyQpQw45LjwtDw==?=")
                                       << latin1 << QStringLiteral("한국어문서") << QByteArray("ISO-2022-KR");
    QTest::newRow("HZ words") << QByteArray("=?HZ-GB-2312?Q?~{VPND~}?= =?HZ-GB-2312?Q?~{WV7{~}?=") << latin1
                              << QStringLiteral("中文字符") << QByteArray("HZ-GB-2312");
    QTest::newRow("language suffix") << QByteArray("=?utf-8*en?q?caf=C3=A9?=") << latin1
                                     << QStringLiteral("caf\u00e9") << QByteArray("UTF-8");
    // The name is still reported although no codec exists for it.
    QTest::newRow("unknown charset read as Latin-1") << QByteArray("=?x-unknown?q?caf=E9?=") << latin1
                                                     << QStringLiteral("caf\u00e9") << QByteArray("X-UNKNOWN");
    QTest::newRow("stray question mark") << QByteArray("=?utf-8?q?a?b?=") << latin1 << QStringLiteral("a?b")
                                         << QByteArray("UTF-8");
    QTest::newRow("empty encoded text") << QByteArray("x=?utf-8?q?" "?=y") << latin1 << QStringLiteral("xy")
                                        << QByteArray("UTF-8");
    // Text outside encoded words.
    QTest::newRow("plain ASCII") << QByteArray("Hello world") << latin1 << QStringLiteral("Hello world") << latin1;
    QTest::newRow("empty") << QByteArray() << QByteArray() << QString() << QByteArray();
    // The bytes form valid UTF-8 and are read as such even though the default is another charset;
    // the default is still what is reported.
    QTest::newRow("raw UTF-8") << QByteArray("Gr\xc3\xbc\xc3\x9f" "e") << latin1
                               << QStringLiteral("Gr\u00fc\u00dfe") << latin1;
    QTest::newRow("raw Latin-1") << QByteArray("Gr\xfc\xdf" "e") << QByteArray("ISO-8859-15")
                                 << QStringLiteral("Gr\u00fc\u00dfe") << QByteArray("ISO-8859-15");
    QTest::newRow("raw bytes in the default charset") << QByteArray("\x80 5") << QByteArray("windows-1252")
                                                      << QStringLiteral("\u20ac 5") << QByteArray("windows-1252");
    QTest::newRow("raw bytes, no default charset") << QByteArray("\xe9t\xe9") << QByteArray()
                                                   << QStringLiteral("\u00e9t\u00e9") << QByteArray();
    QTest::newRow("raw bytes, unknown default") << QByteArray("\xe9") << QByteArray("x-nonsense")
                                                << QStringLiteral("\u00e9") << QByteArray("x-nonsense");
    // c0 af would be a slash in a longer form than allowed. It is not accepted as UTF-8, so both
    // bytes fall to the Latin-1 default.
    QTest::newRow("overlong UTF-8 is not UTF-8") << QByteArray("\xc0\xaf") << latin1
                                                 << QStringLiteral("\u00c0\u00af") << latin1;
    QTest::newRow("raw UTF-8 next to a word") << QByteArray("\xc3\xa9 =?iso-8859-1?q?=E9?=") << latin1
                                              << QStringLiteral("\u00e9 \u00e9") << latin1;
    // Malformed words stay as text.
    QTest::newRow("unterminated") << QByteArray("=?utf-8?q?abc") << latin1 << QStringLiteral("=?utf-8?q?abc")
                                  << latin1;
    // An encoded word may not run over a line end, so even with ?= on the next line the text
    // stays.
    QTest::newRow("unterminated at line end") << QByteArray("=?utf-8?q?a\n?=") << latin1
                                              << QStringLiteral("=?utf-8?q?a\n?=") << latin1;
    QTest::newRow("unknown encoding") << QByteArray("=?utf-8?x?abc?=") << latin1
                                      << QStringLiteral("=?utf-8?x?abc?=") << latin1;
    QTest::newRow("empty charset") << QByteArray("=?" "?q?abc?=") << latin1 << QStringLiteral("=?" "?q?abc?=") << latin1;
    QTest::newRow("only a language: the default charset")
        << QByteArray("=?*de?q?gr=FC=DF?= =?*de?q?e?=") << QByteArray("iso-8859-15")
        << QStringLiteral("grüße") << QByteArray("ISO-8859-15");
    QTest::newRow("empty language, no charset") << QByteArray("=?*?q?abc?=") << latin1
                                                << QStringLiteral("=?*?q?abc?=") << latin1;
    // Text that only looks like an encoded word.
    QTest::newRow("B text outside the alphabet") << QByteArray("=?utf-8?b?!!!?= x") << latin1
                                                 << QStringLiteral("=?utf-8?b?!!!?= x") << latin1;
    // QUJD is a full group, ABC, and the lone R after it gives no byte. base64Decode() drops such
    // a sextet, but here the word as a whole is left as text.
    QTest::newRow("B text one past a group") << QByteArray("=?utf-8?b?QUJDR?=") << latin1
                                             << QStringLiteral("=?utf-8?b?QUJDR?=") << latin1;
    QTest::newRow("B text after padding") << QByteArray("=?utf-8?b?QQ==Qg==?=") << latin1
                                          << QStringLiteral("=?utf-8?b?QQ==Qg==?=") << latin1;
    QTest::newRow("B padding beyond two") << QByteArray("=?utf-8?b?QQ===?=") << latin1
                                          << QStringLiteral("=?utf-8?b?QQ===?=") << latin1;
    QTest::newRow("Q equals sign without hex") << QByteArray("=?utf-8?q?100=%?=") << latin1
                                               << QStringLiteral("=?utf-8?q?100=%?=") << latin1;
    QTest::newRow("Q equals sign at the end") << QByteArray("=?utf-8?q?a=?=") << latin1
                                              << QStringLiteral("=?utf-8?q?a=?=") << latin1;
    QTest::newRow("Q control byte") << QByteArray("=?utf-8?q?a\x01b?=") << latin1
                                    << QStringLiteral("=?utf-8?q?a\x01b?=") << latin1;
    // A malformed word is plain text, so the blank between it and the good word is kept.
    QTest::newRow("malformed word beside a good one")
        << QByteArray("=?utf-8?b?!!!?= =?utf-8?q?ok?=") << latin1 << QStringLiteral("=?utf-8?b?!!!?= ok")
        << QByteArray("UTF-8");
    // Leniencies that stay: blanks where a word was folded, B without padding,
    // raw 8-bit bytes in Q text.
    QTest::newRow("blank in B text") << QByteArray("=?utf-8?b?w6TD pA==?=") << latin1
                                     << QStringLiteral("\u00e4\u00e4") << QByteArray("UTF-8");
    QTest::newRow("B without padding") << QByteArray("=?utf-8?b?w6Q?=") << latin1 << QStringLiteral("\u00e4")
                                       << QByteArray("UTF-8");
    QTest::newRow("8-bit byte in Q text") << QByteArray("=?iso-8859-1?q?J\xf6rg?=") << latin1
                                          << QStringLiteral("J\u00f6rg") << latin1;
    QTest::newRow("cut after encoding") << QByteArray("=?utf-8?q") << latin1 << QStringLiteral("=?utf-8?q")
                                        << latin1;
    QTest::newRow("cut after =?") << QByteArray("a =?") << latin1 << QStringLiteral("a =?") << latin1;
    // The blank may be dropped only once the next word proves well formed; here that word turns
    // out to be cut off.
    QTest::newRow("blank kept before a malformed word")
        << QByteArray("=?utf-8?q?a?= =?utf-8?q?b") << latin1 << QStringLiteral("a =?utf-8?q?b")
        << QByteArray("UTF-8");
}

void CodecsTest::decodeRFC2047String()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, defaultCS);
    QFETCH(QString, expected);
    QFETCH(QByteArray, usedCS);
    const TestSupport::ExactBytes exact(input);
    // A preset value shows whether the charset is written: the row with no data expects it to be
    // empty, not untouched.
    QByteArray charset("untouched");
    const QString result = VelinCodecs::decodeRFC2047String(
        QByteArray::fromRawData(exact.begin(), int(exact.size())), &charset, defaultCS, 0);
    QCOMPARE(result, expected);
    QCOMPARE(charset, usedCS);
    // The charset pointer may be null; the text returned must not change for that.
    QCOMPARE(VelinCodecs::decodeRFC2047String(input, nullptr, defaultCS), expected);
}

void CodecsTest::registry_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("codecName"); // empty: no codec
    QTest::newRow("base64") << QByteArray("base64") << QByteArray("base64");
    QTest::newRow("BASE64") << QByteArray("BASE64") << QByteArray("base64");
    QTest::newRow("Base64") << QByteArray("Base64") << QByteArray("base64");
    QTest::newRow("x-velin-rfc2231") << QByteArray("x-velin-rfc2231") << QByteArray("x-velin-rfc2231");
    QTest::newRow("X-Velin-RFC2231") << QByteArray("X-Velin-RFC2231") << QByteArray("x-velin-rfc2231");
    QTest::newRow("b") << QByteArray("b") << QByteArray("b");
    QTest::newRow("B") << QByteArray("B") << QByteArray("b");
    QTest::newRow("q") << QByteArray("q") << QByteArray("q");
    QTest::newRow("Q") << QByteArray("Q") << QByteArray("q");
    QTest::newRow("x") << QByteArray("x") << QByteArray();
    // The whole name has to match apart from case: a doubled letter finds no codec, nor does
    // base64 with text after it.
    QTest::newRow("bb") << QByteArray("bb") << QByteArray();
    // Quoted-printable for bodies is reached through its own functions; the registry has only the
    // Q form.
    QTest::newRow("quoted-printable") << QByteArray("quoted-printable") << QByteArray();
    QTest::newRow("base64 with trailing text") << QByteArray("base64x") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void CodecsTest::registry()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, codecName);
    const Codec *byArray = Codec::codecForName(name);
    const Codec *byString = Codec::codecForName(name.constData());
    // Both overloads must return the same object, and its address must stay the same between
    // calls.
    QCOMPARE(byArray, byString);
    QCOMPARE(byArray, Codec::codecForName(name)); // one long-lived object
    if (codecName.isEmpty()) {
        QVERIFY(!byArray);
    } else {
        QVERIFY(byArray);
        QCOMPARE(QByteArray(byArray->name()), codecName);
    }
    // Bytes after an embedded NUL are part of the name.
    QVERIFY(!Codec::codecForName(name + QByteArray(1, '\0') + "x"));
    QVERIFY(!Codec::codecForName(static_cast<const char *>(nullptr)));
}

void CodecsTest::decoderOutputTooSmall_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("base64") << QByteArray("base64") << QByteArray("Zm9vYmFy") << QByteArray("foobar");
    QTest::newRow("base64 lines") << QByteArray("base64") << QByteArray("Zm9v\nYmFy\nYQ==\n")
                                  << QByteArray("foobara");
    // Five full groups and eA== give 16 bytes, long enough to cut the output inside a pair of
    // groups as well as between two pairs.
    QTest::newRow("base64 groups in pairs") << QByteArray("base64") << QByteArray("Zm9vYmFyYmF6cXV4cXV1eA==")
                                            << QByteArray("foobarbazquxquux");
    QTest::newRow("b") << QByteArray("b") << QByteArray("Zm8=") << QByteArray("fo");
    QTest::newRow("q") << QByteArray("q") << QByteArray("a_b=3Dc") << QByteArray("a b=c");
    QTest::newRow("q lower-case hex") << QByteArray("Q") << QByteArray("=e9=E9") << QByteArray("\xe9\xe9");
    // Unlike quotedPrintableDecode(), where a final = is a soft break and goes, the q decoder
    // keeps it as text.
    QTest::newRow("q malformed escapes") << QByteArray("q") << QByteArray("=4G=") << QByteArray("=4G=");
    QTest::newRow("rfc2231") << QByteArray("x-velin-rfc2231") << QByteArray("This%20is%2a")
                             << QByteArray("This is*");
    // An underscore is not a blank here, and % stays where two hex digits do not follow, also when
    // the end cuts the escape.
    QTest::newRow("rfc2231 malformed escapes") << QByteArray("x-velin-rfc2231") << QByteArray("100%_%z1%4")
                                               << QByteArray("100%_%z1%4");
}

// A decoder given too little room stops at the boundary, reports it, and
// picks up where it stopped when given more.
void CodecsTest::decoderOutputTooSmall()
{
    QFETCH(QByteArray, codec);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const Codec *c = Codec::codecForName(codec);
    QVERIFY(c);
    QVERIFY(c->maxDecodedSizeFor(input.size()) >= expected.size());
    const TestSupport::ExactBytes exact(input);

    std::unique_ptr<Decoder> whole(c->makeDecoder());
    const DecodeResult fits = runDecoder(*whole, exact, exact.begin(), expected.size());
    QVERIFY(fits.complete);
    QCOMPARE(fits.output, expected);
    QVERIFY(fits.scursor == exact.end());

    // Each size below the full one is tried with a new decoder. For Zm8= and room 1 the first call
    // gives f and stops; the second has room for one byte and gives o.
    for (int room = 0; room < expected.size(); ++room) {
        std::unique_ptr<Decoder> decoder(c->makeDecoder());
        const DecodeResult first = runDecoder(*decoder, exact, exact.begin(), room);
        QVERIFY(!first.complete);
        QVERIFY(first.dcursor == first.dend);
        QCOMPARE(first.output, expected.left(room));
        // The source cursor may not reach the end while output is missing, so that there is still
        // input to resume with.
        QVERIFY(first.scursor >= exact.begin() && first.scursor < exact.end());
        // The same decoder has to go on, since the cut can fall inside a group whose bits it has
        // already read.
        const DecodeResult rest = runDecoder(*decoder, exact, first.scursor, expected.size() - room);
        QVERIFY(rest.complete);
        QCOMPARE(first.output + rest.output, expected);
    }
}

void CodecsTest::sizeEstimatesClamp_data()
{
    QTest::addColumn<QByteArray>("codec");
    for (const char *name : {"base64", "b", "q", "x-velin-rfc2231"}) {
        QTest::newRow(name) << QByteArray(name);
    }
}

void CodecsTest::sizeEstimatesClamp()
{
    QFETCH(QByteArray, codec);
    const Codec *c = Codec::codecForName(codec);
    // The true bound for 2147483647 bytes exceeds an int; the estimate stops at INT_MAX instead of
    // wrapping to a negative size.
    QCOMPARE(c->maxEncodedSizeFor(INT_MAX), INT_MAX);
    QCOMPARE(c->maxEncodedSizeFor(INT_MAX, NewlineCRLF), INT_MAX);
    QVERIFY(c->maxDecodedSizeFor(INT_MAX) > 0);
    QCOMPARE(c->maxEncodedSizeFor(-5), 0);
    QCOMPARE(c->maxDecodedSizeFor(-5), 0);
    QCOMPARE(c->maxEncodedSizeFor(0), 0);
}

// The remembered answers are Qt's own, whatever the order of the lookups.
void CodecsTest::textCodecForName_data()
{
    QTest::addColumn<QByteArrayList>("names");
    // Qt maps "CP949" to windows-949 but knows no "cp949".
    QTest::newRow("case Qt tells apart") << QByteArrayList{"CP949", "cp949"};
    QTest::newRow("case Qt ignores") << QByteArrayList{"utf-8", "UTF-8", "Utf-8"};
    QTest::newRow("unknown") << QByteArrayList{"x-velin-unknown", "X-VELIN-UNKNOWN"};
    QTest::newRow("null and empty") << QByteArrayList{QByteArray(), QByteArray("")};
}

void CodecsTest::textCodecForName()
{
    QFETCH(QByteArrayList, names);
    // The second round meets names already looked up. A memory that ignored case would give cp949
    // the answer for CP949, which the comparison with Qt shows.
    for (int round = 0; round < 2; ++round) {
        for (const QByteArray &name : qAsConst(names))
            QCOMPARE(VelinCodecs::textCodecForName(name), QTextCodec::codecForName(name));
    }
}

// A name that points into bytes being read is remembered as a copy.
void CodecsTest::textCodecForNameCopiesTheName()
{
    char bytes[] = "koi8-r";
    QTextCodec *const koi8 = VelinCodecs::textCodecForName(QByteArray::fromRawData(bytes, 6));
    QVERIFY(koi8);
    // Copies five characters and the NUL over the six of koi8-r. A remembered name that still
    // pointed here would now read utf-8 and lead to the wrong codec.
    std::memcpy(bytes, "utf-8", 6);
    QCOMPARE(VelinCodecs::textCodecForName(QByteArray::fromRawData(bytes, 5)),
             QTextCodec::codecForName("utf-8"));
    QCOMPARE(VelinCodecs::textCodecForName("koi8-r"), koi8);
}

// The same text as the codec's own conversion, shortcut taken or not.
void CodecsTest::textToUnicode_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("body");
    QByteArray ascii;
    // The 128 ASCII values include NUL, so the conversion below has to go by the size passed and
    // not by a terminator.
    for (int c = 0; c < 0x80; ++c)
        ascii += char(c);
    const QByteArray eightBit = "caf\xc3\xa9 \xe9\x80\xff";
    // Pure ASCII bytes that mean something else in UTF-7, HZ and ISO-2022-JP: +AGQ- is d in UTF-7.
    // A shortcut that copied ASCII for those charsets would give a wrong text here.
    const QByteArray escapes = "+AGQ- ~{<:Ky2;S{#,~} \x1b$B$3\x1b(B";
    const QByteArray bodies[] = {ascii, eightBit, escapes, QByteArray()};
    const char *const names[] = {"us-ascii", "ISO-8859-1", "utf-8", "windows-1252", "iso-8859-15",
                                 "koi8-r", "UTF-7", "ISO-2022-JP", "HZ-GB-2312", "UTF-16BE",
                                 "Shift_JIS"};
    for (const char *name : names) {
        for (int i = 0; i < 4; ++i)
            QTest::addRow("%s, body %d", name, i) << QByteArray(name) << bodies[i];
    }
}

void CodecsTest::textToUnicode()
{
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, body);
    QTextCodec *const codec = QTextCodec::codecForName(charset);
    // Which codecs exist depends on how Qt was built; a row whose codec is missing fails here,
    // before the pointer is used.
    QVERIFY(codec);
    QCOMPARE(VelinCodecs::textToUnicode(codec, body.constData(), body.size()),
             codec->toUnicode(body.constData(), body.size()));
}

void CodecsTest::isValidUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");

    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("ASCII with NUL and DEL") << QByteArray("a\0\x7f", 3) << true;
    QTest::newRow("two bytes") << QByteArray("\xc3\xa4") << true;
    QTest::newRow("three bytes") << QByteArray("\xe2\x82\xac") << true;
    QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << true;
    QTest::newRow("U+0080, lowest two-byte") << QByteArray("\xc2\x80") << true;
    // ed 9f bf is the last character before the surrogates; ed a0 80, further down, is the first
    // of them and invalid, so the second byte decides.
    QTest::newRow("U+D7FF, below the surrogates") << QByteArray("\xed\x9f\xbf") << true;
    QTest::newRow("U+E000, above the surrogates") << QByteArray("\xee\x80\x80") << true;
    QTest::newRow("U+10FFFF, the last") << QByteArray("\xf4\x8f\xbf\xbf") << true;
    QTest::newRow("mixed with ASCII") << QByteArray("Gr\xc3\xbc\xc3\x9f" "e") << true;

    // Would decode to 2f, a slash, which must be written as one byte.
    QTest::newRow("overlong two-byte C0") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("overlong two-byte C1") << QByteArray("\xc1\xbf") << false;
    // Would be U+07FF, which fits two bytes; the next row would be U+FFFF, which fits three.
    QTest::newRow("overlong three-byte") << QByteArray("\xe0\x9f\xbf") << false;
    QTest::newRow("overlong four-byte") << QByteArray("\xf0\x8f\xbf\xbf") << false;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    // One past the last code point: f4 allows a second byte up to 8f only.
    QTest::newRow("U+110000") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("lead F5") << QByteArray("\xf5\x80\x80\x80") << false;
    QTest::newRow("lead FF") << QByteArray("\xff") << false;
    QTest::newRow("lone continuation") << QByteArray("\x80") << false;
    QTest::newRow("ASCII in place of a continuation") << QByteArray("\xe2\x82\x41") << false;
    QTest::newRow("cut after the lead") << QByteArray("a\xc3") << false;
    QTest::newRow("cut inside three bytes") << QByteArray("\xe2\x82") << false;
    QTest::newRow("cut inside four bytes") << QByteArray("\xf0\x9f\x98") << false;
    QTest::newRow("Latin-1 text") << QByteArray("caf\xe9") << false;
}

// Exact-size copies: a sequence cut at the end must not be read past it.
void CodecsTest::isValidUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    const TestSupport::ExactBytes exact(bytes);
    QCOMPARE(VelinCodecs::isValidUtf8(exact.begin(), int(exact.size())), valid);
}

void CodecsTest::overlongCharsetNameIsUnknown()
{
    // Qt's own lookup would find UTF-8 behind the dashes, or not, depending on
    // what was looked up before; a name over 40 characters is never asked.
    const QByteArray name = "utf" + QByteArray(36, '-') + "-8";
    // 3 + 36 + 2 characters, the shortest length that is refused.
    QCOMPARE(name.size(), 41);
    QCOMPARE(VelinCodecs::textCodecForName(name), nullptr);
    // With the charset unknown the word is read as Latin-1, so c3 a4 gives two characters, U+00C3
    // and U+00A4; as UTF-8 they would be the single U+00E4.
    QCOMPARE(VelinCodecs::decodeRFC2047String("=?" + name + "?q?=C3=A4?=", nullptr, "ISO-8859-1"),
             QString::fromUtf8("\xc3\x83\xc2\xa4"));
    QVERIFY(VelinCodecs::textCodecForName(QByteArray("utf-8")));
}

QTEST_GUILESS_MAIN(CodecsTest)
#include "tst_codecs.moc"
