/*
 * Checks how files that stand uuencoded or yEnc-encoded inside message bodies are found, named,
 * typed and taken out, first on the two detectors alone, then through a full parse. Helpers encode
 * known bytes into blocks, so a row can state both a body and the exact files and text expected
 * from it. For the full parse, the node tree is flattened to one string per node, compared with
 * strings built in the same format, then written out and read back. Fixtures at namespace scope
 * are initialised from top to bottom, so one that uses another must stand below it.
 */
#include "Velin/content.h"
#include "Velin/headers.h"
#include "codecs/velincodecs.h"
#include "parsers_nonmime_p.h"
#include "testsupport.h"
#include "treewalk_p.h"

#include <QtTest>

#include <climits>
#include <limits>
#include <memory>

using namespace Velin;
using Parser::UUEncoded;
using Parser::YENCEncoded;
using Names = QList<QByteArray>;

namespace {

// ---------------------------------------------------------------------------
// Fixtures
// ---------------------------------------------------------------------------

// Bytes that are not text: a byte counter stepped by a prime.
QByteArray someBytes(int size, int seed = 0)
{
    // The array starts without defined contents; the loop below has to write each position before
    // the array is returned.
    QByteArray bytes(size, Qt::Uninitialized);
    // 37 is odd, so 256 steps in a row visit each byte value once before the pattern repeats. With
    // seed 0 the bytes run 0, 37, 74 and so on; at i = 7 the sum 259 is cut to 3.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((seed + i * 37) & 0xff);
    return bytes;
}

// Takes values from 0 to 63. Zero becomes a backquote instead of a blank, so no data line holds or
// ends in blanks; the others land in 0x21 to 0x5f. A line length goes through the same mapping: 45
// + 32 is 77, which is "M".
char uuChar(int sextet)
{
    return sextet == 0 ? '`' : char(sextet + 0x20);
}

// The uuencoded data lines of `bytes`: 45 bytes ("M") a line, then the
// backquote line of length zero.
QByteArray uuLines(const QByteArray &bytes)
{
    QByteArray lines;
    // 910 bytes give 20 lines of 45 and a last one of 10, whose length character is "*" (10 + 32 =
    // 42). Empty input skips the loop and leaves just the backquote line.
    for (int at = 0; at < bytes.size(); at += 45) {
        const int length = qMin(45, bytes.size() - at);
        lines += uuChar(length);
        for (int i = 0; i < length; i += 3) {
            // Zeros fill up a last group of fewer than three bytes, so four characters are written
            // for it as well. The length character at the start of the line tells a reader how
            // many decoded bytes count.
            unsigned char b[3] = {0, 0, 0};
            for (int k = 0; k < 3 && i + k < length; ++k)
                b[k] = static_cast<unsigned char>(bytes.at(at + i + k));
            // Three bytes are regrouped as four values of six bits. The bytes 0x00, 0x25, 0x4a
            // give 0, 2, 21 and 10, written as a backquote, a double quote, "5" and "*".
            lines += uuChar(b[0] >> 2);
            lines += uuChar(((b[0] & 3) << 4) | (b[1] >> 4));
            lines += uuChar(((b[1] & 15) << 2) | (b[2] >> 6));
            lines += uuChar(b[2] & 63);
        }
        // A full line is "M", 60 characters and the LF, 62 bytes in all.
        lines += '\n';
    }
    return lines + "`\n";
}

// A whole uuencoded block.
QByteArray uuBlock(const QByteArray &beginLine, const QByteArray &bytes)
{
    // The begin line is passed without its LF and is not checked, so rows can hand in odd modes,
    // blanks, a CR or a NUL.
    return beginLine + '\n' + uuLines(bytes) + "end\n";
}

// The block of the classic example: 20 full lines, a short one, the
// backquote line: 910 bytes.
const QByteArray jpegBytes = someBytes(910);
// Built from the bytes above, so a row can expect the block as a scan result and the bytes as the
// decoded content of the parsed node.
const QByteArray jpegBlock = uuBlock("begin 644 picture.jpg", jpegBytes);

// Lines that begin with "M" without being uuencoded data.
QByteArray syslogLines(int count)
{
    // The lower-case letters lie above 0x60, which is what keeps these lines from counting as data
    // although they begin with "M". The seconds stay at two digits for counts up to 90.
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += "Mar 12 10:00:" + QByteArray::number(10 + i) + " gateway kernel: eth0 link up\n";
    return lines;
}

// `bytes` yEnc-encoded: each byte plus 42, NUL, LF, CR and "=" escaped with
// "=" and the byte plus 64; lines of `lineLength` bytes of data.
QByteArray yencData(const QByteArray &bytes, int lineLength = 128, const char *lineEnd = "\n")
{
    // The count below is of source bytes, not of written characters, so an escape pair counts once
    // and is not torn apart by a line end.
    QByteArray data;
    int onLine = 0;
    for (const char byte : bytes) {
        // The sum wraps at 256 when it is stored in an unsigned char: 214 + 42 becomes 0, which
        // must be escaped, and 224, 227 and 19 become LF, CR and "=".
        const unsigned char o = static_cast<unsigned char>(byte) + 42;
        if (o == 0 || o == '\n' || o == '\r' || o == '=') {
            data += '=';
            data += char(o + 64);
        } else {
            data += char(o);
        }
        // A line end is due only once the line is full. 1000 bytes at 128 a line make seven full
        // lines and one of 104.
        if (++onLine == lineLength) {
            data += lineEnd;
            onLine = 0;
        }
    }
    // Ends a line that was begun but not filled. After an exact multiple of the line length
    // nothing is added, so no empty line appears.
    if (onLine > 0)
        data += lineEnd;
    return data;
}

// The header says line=128, the default line length of the data encoder, and the size in header
// and trailer is taken from the same bytes, so the block is consistent until a row alters it.
QByteArray yencBlock(const QByteArray &name, const QByteArray &bytes)
{
    const QByteArray size = QByteArray::number(bytes.size());
    return "=ybegin line=128 size=" + size + " name=" + name + '\n' + yencData(bytes) + "=yend size=" + size
        + '\n';
}

// None of these five bytes needs an escape, so the encoded data is five characters and one LF,
// which keeps the rows that edit the block simple.
const QByteArray fiveBytes("Hello");
// A uuencoded file needs one full data line ("M", 45 bytes) at least.
const QByteArray fileBytes = someBytes(50, 5);
// At 69 bytes it fills one "M" line and leaves 24 bytes for a second, so it passes as a uuencoded
// file.
const QByteArray textFile("A text file of more than forty-five bytes, without a final line break");
// Shared by many rows and constant: a row that wants an altered block has to copy it first, since
// QByteArray::replace works in place.
const QByteArray yencText = yencBlock("note.txt", fiveBytes);
const QByteArray thousandBytes = someBytes(1000, 7);

// The middle part of a file of 3000 bytes split in three.
QByteArray yencPart(const QByteArray &partLine, const QByteArray &rangeLine, const QByteArray &bytes,
                    const QByteArray &trailer)
{
    // Joins the pieces without comparing them, so a row can combine a header, a range and a
    // trailer that contradict one another.
    return partLine + '\n' + rangeLine + '\n' + yencData(bytes) + trailer + '\n';
}

// One field per node, in tree order: depth, type, name, disposition and
// file name, transfer encoding, and the payload.
QStringList describe(Content *root)
{
    // The fields are added in a fixed order that the expectation helpers below repeat; a change
    // here has to be made in them too.
    QStringList lines;
    forEachNode(root, [&lines](Content *node, int depth) {
        Headers::ContentType *const ct = node->contentType(true);
        QString line = QString::number(depth) + QLatin1Char(' ') + QString::fromLatin1(ct->mimeType());
        if (ct->isText())
            line += QStringLiteral("; charset=") + QString::fromLatin1(ct->charset());
        // A partial message is the one kind of node that shows a part number and total, so a wrong
        // split shows up in the string.
        if (ct->isPartial())
            line += QStringLiteral("; number=%1; total=%2").arg(ct->partialNumber()).arg(ct->partialCount());
        // Asks for the parameter and not for a non-empty value, so a missing name and an empty one
        // give different lines.
        if (ct->hasParameter(QStringLiteral("name")))
            line += QStringLiteral("; name=") + ct->name();
        // Called without an argument and tested for null, so a node without this field adds
        // nothing to its line. The same holds for the transfer encoding below.
        if (Headers::ContentDisposition *cd = node->contentDisposition())
            line += QStringLiteral(" | ") + QString::number(cd->disposition()) + QLatin1Char(' ')
                + cd->filename();
        if (Headers::ContentTransferEncoding *cte = node->contentTransferEncoding())
            line += QStringLiteral(" | ") + QString::fromLatin1(cte->token());
        // Only a node without children shows a payload. Base64 keeps binary bytes printable and
        // makes a difference of a single byte visible in the string.
        if (node->contents().isEmpty())
            line += QStringLiteral(" | ") + QString::fromLatin1(node->decodedContent().toBase64());
        lines << line;
    });
    return lines;
}

// The type text may carry parameters such as a charset, and the rest takes whatever stands between
// type and payload. An empty rest stands for a node without a transfer encoding field.
QString leaf(int depth, const char *type, const QByteArray &payload, const char *rest = " | 7Bit")
{
    return QString::number(depth) + QLatin1Char(' ') + QLatin1String(type) + QLatin1String(rest)
        + QStringLiteral(" | ") + QString::fromLatin1(payload.toBase64());
}

// Has no payload field, because the tree description leaves it out for nodes with children.
QString container(int depth, const char *rest = " | 7Bit")
{
    return QString::number(depth) + QStringLiteral(" multipart/mixed") + QLatin1String(rest);
}

// The charset is compared as written, so "us-ascii" and "US-ASCII" are different expectations
// here.
QString textPart(int depth, const QByteArray &text, const char *charset = "us-ascii",
                 const char *encoding = "7Bit")
{
    return QString::number(depth) + QStringLiteral(" text/plain; charset=") + QLatin1String(charset)
        + QStringLiteral(" | ") + QLatin1String(encoding) + QStringLiteral(" | ")
        + QString::fromLatin1(text.toBase64());
}

// The file name is expected twice, as the name parameter of the type and as the file name of the
// disposition. The payload is given as decoded bytes, so a match proves that the content was
// decoded and not just moved.
QString filePart(int depth, const char *type, const QString &name, const QByteArray &bytes)
{
    QString line = QString::number(depth) + QLatin1Char(' ') + QLatin1String(type);
    // A file of a text type is expected to carry this charset whatever the text around it is
    // labelled with.
    if (QByteArray(type).startsWith("text/"))
        line += QStringLiteral("; charset=ISO-8859-1");
    // Without a name the parameter is absent altogether, while the disposition field stays with an
    // empty file name.
    if (!name.isEmpty())
        line += QStringLiteral("; name=") + name;
    return line + QStringLiteral(" | 2 ") + name + QStringLiteral(" | base64 | ")
        + QString::fromLatin1(bytes.toBase64());
}

// Ends with the empty line that closes the header, so a body can be appended directly. The Subject
// holds no numbers and so cannot turn a body into a piece of a split file.
const QByteArray plainHead("From: a@example.com\nSubject: files\n\n");

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot whose name ends in _data is
// called first and fills a table, then the slot of the same name runs once for each row. Rows
// share no state beyond the constant fixtures, so one can be added or removed alone.
class NonMimeBodiesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void uuencodeScan_data();
    void uuencodeScan();
    void yencScan_data();
    void yencScan();
    void passedOver_data();
    void passedOver();
    void yencParameter_data();
    void yencParameter();
    void mimeTypeFromFileName_data();
    void mimeTypeFromFileName();
    void conversion_data();
    void conversion();
    void frozenKeepsItsBytes();
};

// ---------------------------------------------------------------------------
// The detectors
// ---------------------------------------------------------------------------

void NonMimeBodiesTest::uuencodeScan_data()
{
    // The column names must equal the variable names in the QFETCH lines of the test. Payloads
    // here are the encoded blocks, begin and end lines included, and not the decoded bytes.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<QByteArray>("plainText");
    QTest::addColumn<Names>("names");
    QTest::addColumn<Names>("types");
    QTest::addColumn<Names>("payloads");
    QTest::addColumn<int>("partNumber");
    QTest::addColumn<int>("partTotal");

    const QByteArray before("Here is the picture:\n\n");
    const QByteArray after("\nRegards,\nAlice\n");
    // The text expected is what stood before the block joined to what stood after it, with nothing
    // put in between. The two -1 values mean that the body is not a numbered part.
    QTest::newRow("a file between text")
        << before + jpegBlock + after << QByteArray() << before + after << Names{"picture.jpg"}
        << Names{"image/jpeg"} << Names{jpegBlock} << -1 << -1;
    QTest::newRow("four mode digits")
        << uuBlock("begin 0644 a.jpg", fileBytes) << QByteArray() << QByteArray() << Names{"a.jpg"}
        << Names{"image/jpeg"} << Names{uuBlock("begin 0644 a.jpg", fileBytes)} << -1 << -1;
    // A list with one empty name says that a file was found without a name; an empty list says
    // that no file was found.
    QTest::newRow("no name after the mode")
        << uuBlock("begin 644", fileBytes) << QByteArray() << QByteArray() << Names{""}
        << Names{"application/octet-stream"} << Names{uuBlock("begin 644", fileBytes)} << -1 << -1;
    QTest::newRow("blanks only after the mode")
        << uuBlock("begin 644  \t", fileBytes) << QByteArray() << QByteArray() << Names{""}
        << Names{"application/octet-stream"} << Names{uuBlock("begin 644  \t", fileBytes)} << -1
        << -1;
    // Twenty data lines and an end line follow, yet without a begin at a line start and without
    // numbers in a Subject the whole body remains text.
    QTest::newRow("begin inside a line starts nothing")
        << "See: " + jpegBlock << QByteArray() << "See: " + jpegBlock << Names{} << Names{}
        << Names{} << -1 << -1;
    QTest::newRow("begin inside a line, then at a line start")
        << "Type begin 644 x.jpg to start\n" + jpegBlock << QByteArray()
        << QByteArray("Type begin 644 x.jpg to start\n") << Names{"picture.jpg"}
        << Names{"image/jpeg"} << Names{jpegBlock} << -1 << -1;
    // Here "end" is the last thing in the input, and the block still counts; its payload is then
    // one byte shorter.
    QTest::newRow("end without LF last")
        << before + jpegBlock.chopped(1) << QByteArray() << before << Names{"picture.jpg"}
        << Names{"image/jpeg"} << Names{jpegBlock.chopped(1)} << -1 << -1;
    // The payload keeps its CR LF line ends, while the CR does not become part of the name.
    QTest::newRow("data lines with CR LF")
        << QByteArray(uuBlock("begin 644 a.gif", jpegBytes)).replace("\n", "\r\n") << QByteArray()
        << QByteArray() << Names{"a.gif"} << Names{"image/gif"}
        << Names{QByteArray(uuBlock("begin 644 a.gif", jpegBytes)).replace("\n", "\r\n")} << -1
        << -1;
    // Each file is its own block, from its begin line to its end line.
    const QByteArray first = uuBlock("begin 600 one.bin", someBytes(100, 1));
    // Five times 12 bytes make 60, enough for one full "M" line and a second of 15 bytes.
    const QByteArray second = uuBlock("begin 600 two.txt", QByteArray("second file\n").repeated(5));
    const QByteArray third = uuBlock("begin 600 three.png", someBytes(300, 3));
    // The Subject reads "2/3", but whole files with begin and end lines take no part number from
    // it, so both numbers stay at -1.
    QTest::newRow("three files")
        << "A\n" + first + "B\n" + second + third + "C\n" << QByteArray("Re: 2/3 done")
        << QByteArray("A\nB\nC\n") << Names{"one.bin", "two.txt", "three.png"}
        << Names{"application/octet-stream", "text/plain", "image/png"} << Names{first, second, third}
        << -1 << -1;
    // The first file is still taken out; only the unfinished block, its begin line included, goes
    // back to the text.
    QTest::newRow("a second block without end stays text")
        << first + "B\nbegin 644 cut.bin\n" + uuLines(someBytes(900)) << QByteArray()
        << "B\nbegin 644 cut.bin\n" + uuLines(someBytes(900)) << Names{"one.bin"}
        << Names{"application/octet-stream"} << Names{first} << -1 << -1;
    // Eight text lines plus the short data line and the backquote line make ten lines that are not
    // full data lines, which is still accepted.
    QTest::newRow("ten other lines")
        << "begin 644 x\n" + QByteArray("text\n").repeated(8) + uuLines(jpegBytes) + "end\n"
        << QByteArray() << QByteArray() << Names{"x"} << Names{"application/octet-stream"}
        << Names{"begin 644 x\n" + QByteArray("text\n").repeated(8) + uuLines(jpegBytes) + "end\n"}
        << -1 << -1;
    // One more text line makes eleven, and the body is kept whole as text.
    QTest::newRow("eleven other lines")
        << "begin 644 x\n" + QByteArray("text\n").repeated(9) + uuLines(jpegBytes) + "end\n"
        << QByteArray()
        << "begin 644 x\n" + QByteArray("text\n").repeated(9) + uuLines(jpegBytes) + "end\n"
        << Names{} << Names{} << Names{} << -1 << -1;
    // Begin and end lines are both there, but without an "M" line between them this is taken for
    // prose.
    QTest::newRow("no data line")
        << QByteArray("begin 644 notes.txt\nwhat to bring\nend\n") << QByteArray()
        << QByteArray("begin 644 notes.txt\nwhat to bring\nend\n") << Names{} << Names{} << Names{}
        << -1 << -1;
    QTest::newRow("begin line last")
        << QByteArray("text\nbegin 644 a.jpg\n") << QByteArray() << QByteArray("text\nbegin 644 a.jpg\n")
        << Names{} << Names{} << Names{} << -1 << -1;
    QTest::newRow("end right after begin")
        << QByteArray("begin 644 a.jpg\nend\n") << QByteArray() << QByteArray("begin 644 a.jpg\nend\n")
        << Names{} << Names{} << Names{} << -1 << -1;
    // An "M" line is data only when all of it is in 0x20-0x60.
    const QByteArray lowerCase = "begin 644 x\nM" + QByteArray(60, 'a') + "\n`\nend\n";
    // "a" is 0x61, one past the upper bound. The line has the right length of 61 bytes, so only
    // the character range can rule it out.
    QTest::newRow("lower case in an M line") << lowerCase << QByteArray() << lowerCase << Names{}
                                             << Names{} << Names{} << -1 << -1;

    // Pieces of split files: no begin or no end line.
    const QByteArray middle = uuLines(someBytes(45 * 16)).chopped(2);
    // The piece is 16 full data lines; the two bytes chopped off are the closing backquote line.
    // With neither begin nor end, the numbers in the Subject are what makes it a file, and no name
    // is known.
    QTest::newRow("split piece numbered by the subject")
        << middle << QByteArray("big.zip (3/7)") << QByteArray() << Names{""}
        << Names{"application/octet-stream"} << Names{middle} << 3 << 7;
    QTest::newRow("split piece, subject without numbers")
        << middle << QByteArray("big.zip") << middle << Names{} << Names{} << Names{} << -1 << -1;
    QTest::newRow("split piece without subject")
        << middle << QByteArray() << middle << Names{} << Names{} << Names{} << -1 << -1;
    // Fourteen data lines are too few for a piece without a begin line, even with a numbered
    // Subject, whereas the 16 of the rows above are enough.
    QTest::newRow("split piece of 14 data lines")
        << uuLines(someBytes(45 * 14)).chopped(2) << QByteArray("big.zip (3/7)")
        << uuLines(someBytes(45 * 14)).chopped(2) << Names{} << Names{} << Names{} << -1 << -1;
    // A begin line supplies the name, and the numbered Subject makes up for the missing end line.
    // The text before the begin line stays in the body.
    const QByteArray firstPiece = "begin 644 big.zip\n" + middle;
    QTest::newRow("first piece without end")
        << "Intro\n" + firstPiece << QByteArray("[1/2] big.zip") << QByteArray("Intro\n")
        << Names{"big.zip"} << Names{"application/octet-stream"} << Names{firstPiece} << 1 << 2;
    // The piece stops after its end line, so "bye" remains text. It has no begin line and
    // therefore no name.
    QTest::newRow("last piece with end")
        << middle + "`\nend\nbye\n" << QByteArray("big.zip 7/7") << QByteArray("bye\n") << Names{""}
        << Names{"application/octet-stream"} << Names{middle + "`\nend\n"} << 7 << 7;
    // The numbers are reported as 1 and 1, not as -1, so a caller can tell this from a body
    // without numbers.
    QTest::newRow("one piece of one is a whole file")
        << middle << QByteArray("big.zip (1/1)") << QByteArray() << Names{""}
        << Names{"application/octet-stream"} << Names{middle} << 1 << 1;
    // The part number has 23 digits; it must stop at INT_MAX and not wrap around, and the total is
    // still read after it.
    QTest::newRow("part numbers saturate")
        << middle << QByteArray("99999999999999999999999/3") << QByteArray() << Names{""}
        << Names{"application/octet-stream"} << Names{middle} << INT_MAX << 3;
    // The explicit length of 14 is needed because the constructor would otherwise stop at the NUL
    // and lose the numbers.
    QTest::newRow("a NUL in the subject is text like any other")
        << middle << QByteArray("big.zip\0 (3/7)", 14) << QByteArray() << Names{""}
        << Names{"application/octet-stream"} << Names{middle} << 3 << 7;
    // There are as many lines as in the accepted pieces above, and the Subject is numbered, so
    // only the check of the characters keeps this text from becoming a file.
    QTest::newRow("syslog lines are text")
        << syslogLines(16) << QByteArray("Report 1/2") << syslogLines(16) << Names{} << Names{}
        << Names{} << -1 << -1;
    QTest::newRow("empty") << QByteArray() << QByteArray("1/2") << QByteArray() << Names{} << Names{}
                           << Names{} << -1 << -1;

    // File names are cut, stripped of directories and trimmed.
    const auto named = [](const char *row, const QByteArray &beginLine, const QByteArray &name,
                          const QByteArray &type) {
        // The payload expected is the block with its begin line unaltered; cleaning applies to the
        // reported name alone.
        const QByteArray block = uuBlock(beginLine, fileBytes);
        QTest::newRow(row) << block << QByteArray() << QByteArray() << Names{name} << Names{type}
                           << Names{block} << -1 << -1;
    };
    named("name: directories", "begin 644 ../../etc/passwd", "passwd", "application/octet-stream");
    named("name: backslashes", "begin 644 C:\\temp\\photo.GIF", "photo.GIF", "image/gif");
    // After the directory is removed only ".." is left, which is dropped as a name. The type then
    // has no extension to go by.
    named("name: dot-dot", "begin 644 dir/..", "", "application/octet-stream");
    named("name: dot", "begin 644 .", "", "application/octet-stream");
    named("name: trailing slash", "begin 644 dir/", "", "application/octet-stream");
    named("name: blanks around", "begin 644   my notes.txt \t", "my notes.txt", "text/plain");
    // The name is cut at the NUL before the type is guessed, so the result is a JPEG and not
    // whatever ".exe" would give.
    named("name: up to a NUL", QByteArray("begin 644 a.jpg\0.exe", 20), "a.jpg", "image/jpeg");
    named("name: up to a CR", "begin 644 a.jpg\r", "a.jpg", "image/jpeg");
}

// Runs one body through the uuencode detector. The scan comes first, since the results compared
// afterwards are those it leaves in the parser.
void NonMimeBodiesTest::uuencodeScan()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, subject);
    QFETCH(QByteArray, plainText);
    QFETCH(Names, names);
    QFETCH(Names, types);
    QFETCH(Names, payloads);
    QFETCH(int, partNumber);
    QFETCH(int, partTotal);

    const TestSupport::ExactBytes exactBody(body);
    const TestSupport::ExactBytes exactSubject(subject);
    // A row without a Subject hands over a null array directly, which keeps that case apart from a
    // Subject that is present but empty.
    UUEncoded parser(exactBody.array(), subject.isNull() ? QByteArray() : exactSubject.array());
    // The scan must report success exactly when the row expects at least one file.
    QCOMPARE(parser.scan(), !payloads.isEmpty());
    // Parsing passes over a body that the quick look finds nothing in.
    QVERIFY(payloads.isEmpty() || Parser::mayHoldEncodedFiles(exactBody.array()));
    QCOMPARE(parser.plainText(), plainText);
    // QCOMPARE wants the same type on both sides, hence the conversion to a list. The three lists
    // run in parallel, one entry per file in the order of the body.
    QCOMPARE(parser.fileNames().toList(), names);
    QCOMPARE(parser.contentTypes().toList(), types);
    QCOMPARE(parser.payloads().toList(), payloads);
    QCOMPARE(parser.partNumber(), partNumber);
    QCOMPARE(parser.partTotal(), partTotal);
}

void NonMimeBodiesTest::yencScan_data()
{
    // There is no Subject column, because yEnc carries its part numbers in its own header line.
    // Unlike the uuencode rows, the payloads here are decoded bytes.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("plainText");
    QTest::addColumn<Names>("names");
    QTest::addColumn<Names>("types");
    QTest::addColumn<Names>("payloads");
    QTest::addColumn<int>("partNumber");
    QTest::addColumn<int>("partTotal");

    const QByteArray before("The file:\n");
    const QByteArray after("-- \nAlice\n");
    QTest::newRow("five bytes") << yencText << QByteArray() << Names{"note.txt"} << Names{"text/plain"}
                                << Names{fiveBytes} << -1 << -1;
    QTest::newRow("between text") << before + yencText + after << before + after << Names{"note.txt"}
                                  << Names{"text/plain"} << Names{fiveBytes} << -1 << -1;
    // 512 bytes hold each value twice and fill four lines of 128, so all four escapes occur and
    // the last line is full.
    QTest::newRow("every byte value")
        << yencBlock("all.bin", someBytes(256, 0).repeated(2)) << QByteArray() << Names{"all.bin"}
        << Names{"application/octet-stream"} << Names{someBytes(256, 0).repeated(2)} << -1 << -1;
    // Decoding takes 64 and then 42 off an escaped byte: "@" is 64, which leaves -42, or 214
    // modulo 256. The size of 2 counts decoded bytes, though three characters stand on the line.
    QTest::newRow("escape: = and 64 gives 214; 42 gives 0")
        << QByteArray("=ybegin line=128 size=2 name=x\n=@*\n=yend size=2\n") << QByteArray()
        << Names{"x"} << Names{"application/octet-stream"} << Names{QByteArray("\xd6\0", 2)} << -1
        << -1;
    QTest::newRow("CR LF lines")
        << QByteArray("=ybegin line=128 size=5 name=note.txt\r\n" + yencData(fiveBytes, 128, "\r\n")
                      + "=yend size=5\r\n")
        << QByteArray() << Names{"note.txt"} << Names{"text/plain"} << Names{fiveBytes} << -1 << -1;
    // Ten bytes at four a line give lines of 4, 4 and 2, so a CR is met after full lines as well
    // as after a short one, and is not counted as data.
    QTest::newRow("CR LF after full lines")
        << QByteArray("=ybegin line=4 size=10 name=a\r\n" + yencData(someBytes(10), 4, "\r\n")
                      + "=yend size=10\r\n")
        << QByteArray() << Names{"a"} << Names{"application/octet-stream"} << Names{someBytes(10)}
        << -1 << -1;
    // The LF after "Hel" is cut off and a bare CR put in its place. Leaving that CR out would give
    // the five bytes declared, so the row proves that the block is refused instead.
    const QByteArray crInLine = "=ybegin line=128 size=5 name=a\n" + yencData("Hel").chopped(1) + "\r"
        + yencData("lo") + "=yend size=5\n";
    QTest::newRow("CR inside a line") << crInLine << crInLine << Names{} << Names{} << Names{} << -1
                                      << -1;
    QTest::newRow("two files")
        << before + yencText + "and\n" + yencBlock("b.png", thousandBytes) + after
        << before + "and\n" + after << Names{"note.txt", "b.png"} << Names{"text/plain", "image/png"}
        << Names{fiveBytes, thousandBytes} << -1 << -1;
    // Only the trailer is altered, to 999; the data and the header still say 1000.
    const QByteArray broken = yencBlock("b.png", thousandBytes).replace("=yend size=1000", "=yend size=999");
    // A failure in the second block must not undo the first, and the failed block stays in the
    // text with its header and trailer lines.
    QTest::newRow("a failed second block stays text")
        << yencText + broken + after << broken + after << Names{"note.txt"} << Names{"text/plain"}
        << Names{fiveBytes} << -1 << -1;
    QTest::newRow("=ybegin inside a line")
        << "see =ybegin line=128 size=5 name=x\n" + yencText
        << QByteArray("see =ybegin line=128 size=5 name=x\n") << Names{"note.txt"}
        << Names{"text/plain"} << Names{fiveBytes} << -1 << -1;
    QTest::newRow("=ybegin inside a line only")
        << "see " + yencText << "see " + yencText << Names{} << Names{} << Names{} << -1 << -1;

    // Blocks that fail stay in the text.
    const auto fails = [](const char *row, const QByteArray &body) {
        // The whole body is expected back as plain text, byte for byte, with no file and no part
        // numbers.
        QTest::newRow(row) << body << body << Names{} << Names{} << Names{} << -1 << -1;
    };
    // The temporary copy is what gets edited; the shared constant block stays as it is for the
    // other rows.
    fails("trailer size differs", QByteArray(yencText).replace("=yend size=5", "=yend size=6"));
    fails("trailer without size", QByteArray(yencText).replace("=yend size=5", "=yend"));
    fails("more data than declared", "=ybegin line=128 size=4 name=a\n" + yencData(fiveBytes) + "=yend size=4\n");
    fails("less data than declared", "=ybegin line=128 size=6 name=a\n" + yencData(fiveBytes) + "=yend size=6\n");
    fails("no trailer", "=ybegin line=128 size=5 name=a\n" + yencData(fiveBytes));
    // This is stricter than uuencoding, where an end line without LF at the end of the input is
    // accepted.
    fails("trailer without LF", "=ybegin line=128 size=5 name=a\n" + yencData(fiveBytes) + "=yend size=5");
    // The escape sign is the last byte of the input, so there is no byte left for it to apply to.
    fails("= last", QByteArray("=ybegin line=128 size=5 name=a\nrstu="));
    fails("no name", QByteArray(yencText).replace(" name=note.txt", ""));
    fails("no line", QByteArray(yencText).replace("line=128 ", ""));
    fails("no size", QByteArray(yencText).replace("size=5 ", ""));
    fails("header line last", QByteArray("=ybegin line=128 size=5 name=a"));
    // The name counts only on the =ybegin line; one on the =ypart line does not make up for it.
    fails("name only on the part line",
          "=ybegin part=1 line=128 size=5\n=ypart begin=1 end=5 name=a.txt\n" + yencData(fiveBytes)
              + "=yend size=5\n");
    // The number fits into 64 bits but not into a 32-bit int, so a size that is narrowed too early
    // would go wrong here. The next row goes past 64 bits as well.
    fails("size beyond the input", "=ybegin line=128 size=99999999999 name=a\n" + yencData(fiveBytes)
                                       + "=yend size=99999999999\n");
    fails("size past 64 bits", "=ybegin line=128 size=999999999999999999999999 name=a\n"
                                   + yencData(fiveBytes) + "=yend size=999999999999999999999999\n");
    // Two bytes are declared and one is left after the header line.
    fails("size more than the input after the header", QByteArray("=ybegin line=128 size=2 name=a\nr"));

    // Parts of a file split over several messages.
    const QByteArray partHead("=ybegin part=2 total=3 line=128 size=3000 name=big.bin");
    // The range counts from 1 and includes both ends: 2000 - 1001 + 1 gives the 1000 bytes of
    // data. The trailer holds the size of the part, the header that of the whole file.
    QTest::newRow("part 2 of 3")
        << yencPart(partHead, "=ypart begin=1001 end=2000", thousandBytes, "=yend size=1000 part=2")
        << QByteArray() << Names{"big.bin"} << Names{"application/octet-stream"} << Names{thousandBytes}
        << 2 << 3;
    // With no total given, 3 is expected, which fits 3000 bytes in parts of 1000.
    QTest::newRow("part without total")
        << yencPart("=ybegin part=2 line=128 size=3000 name=big.bin", "=ypart begin=1001 end=2000",
                    thousandBytes, "=yend size=1000")
        << QByteArray() << Names{"big.bin"} << Names{"application/octet-stream"} << Names{thousandBytes}
        << 2 << 3;
    // The range covers the full size, so the declared total of 5 is overruled and the result
    // counts as one part of one.
    QTest::newRow("a part that is the whole file")
        << yencPart("=ybegin part=1 total=5 line=128 size=1000 name=all.bin", "=ypart begin=1 end=1000",
                    thousandBytes, "=yend size=1000")
        << QByteArray() << Names{"all.bin"} << Names{"application/octet-stream"} << Names{thousandBytes}
        << 1 << 1;
    // 3000 bytes in parts of 1000 would make 3, but the total expected is INT_MAX, so it does not
    // fall below the part number.
    QTest::newRow("part numbers saturate")
        << yencPart("=ybegin part=99999999999999999999 line=128 size=3000 name=big.bin",
                    "=ypart begin=1001 end=2000", thousandBytes, "=yend size=1000")
        << QByteArray() << Names{"big.bin"} << Names{"application/octet-stream"} << Names{thousandBytes}
        << INT_MAX << INT_MAX;
    // The range from 0 to 999 also spans 1000 bytes, in step with data and trailer, so it is the
    // start below 1 that is refused.
    fails("part: begin 0", yencPart(partHead, "=ypart begin=0 end=999", thousandBytes, "=yend size=1000"));
    fails("part: end before begin",
          yencPart(partHead, "=ypart begin=2000 end=1001", thousandBytes, "=yend size=1000"));
    fails("part: end past the file",
          yencPart(partHead, "=ypart begin=2001 end=3001", thousandBytes, "=yend size=1001"));
    fails("part: no end", yencPart(partHead, "=ypart begin=1001", thousandBytes, "=yend size=1000"));
    fails("part: no part number",
          yencPart("=ybegin total=3 line=128 size=3000 name=big.bin", "=ypart begin=1001 end=2000",
                   thousandBytes, "=yend size=1000"));
    // The range lies within the declared size and agrees with the trailer; what fails is that the
    // input holds only a thousand bytes of data.
    fails("part: a range the input cannot hold",
          yencPart("=ybegin part=1 line=128 size=99999999999 name=big.bin",
                   "=ypart begin=1 end=99999999998", thousandBytes, "=yend size=99999999998"));

    // The name is the rest of the =ybegin line, cut, trimmed, without
    // directories; the numbers stand before it.
    const auto named = [](const char *row, const QByteArray &name, const QByteArray &kept,
                          const QByteArray &type) {
        // Header, data and trailer are sound in these rows, so only the name and the type guessed
        // from it vary.
        QTest::newRow(row) << yencBlock(name, fiveBytes) << QByteArray() << Names{kept} << Names{type}
                           << Names{fiveBytes} << -1 << -1;
    };
    named("name: blanks inside and around", "  my notes.txt  ", "my notes.txt", "text/plain");
    named("name: directories", "/etc/cron.d/job", "job", "application/octet-stream");
    named("name: backslashes", "..\\..\\boot.ini", "boot.ini", "application/octet-stream");
    named("name: dot-dot", "a/..", "", "application/octet-stream");
    // An empty name after "name=" is accepted, whereas a header without "name=" fails in the rows
    // above.
    named("name: empty", "", "", "application/octet-stream");
    named("name: up to a NUL", QByteArray("a.jpg\0.exe", 10), "a.jpg", "image/jpeg");
    // The name looks like a size field, yet the declared size must still be read as 5 and the name
    // be kept whole, blank included.
    named("name: holding size=", "size=99 total.txt", "size=99 total.txt", "text/plain");
}

// Runs one body through the yEnc detector, in the same order as the uuencode test: scan first,
// then the results.
void NonMimeBodiesTest::yencScan()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, plainText);
    QFETCH(Names, names);
    QFETCH(Names, types);
    QFETCH(Names, payloads);
    QFETCH(int, partNumber);
    QFETCH(int, partTotal);

    const TestSupport::ExactBytes exact(body);
    YENCEncoded parser(exact.array());
    QCOMPARE(parser.scan(), !payloads.isEmpty());
    // Checked in one direction only: where a file is found the quick look must have said yes, but
    // it may also say yes to a body that holds none.
    QVERIFY(payloads.isEmpty() || Parser::mayHoldEncodedFiles(exact.array()));
    QCOMPARE(parser.plainText(), plainText);
    QCOMPARE(parser.fileNames().toList(), names);
    QCOMPARE(parser.contentTypes().toList(), types);
    QCOMPARE(parser.payloads().toList(), payloads);
    QCOMPARE(parser.partNumber(), partNumber);
    QCOMPARE(parser.partTotal(), partTotal);
}

// Bodies whose line starts hold nothing either scan could take are passed
// over; near misses are, and neither scan finds a file in them, even with a
// Subject that numbers a part.
void NonMimeBodiesTest::passedOver_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("looked");

    // The cut at 61 keeps "M" and its 60 characters and leaves off the LF and the backquote line.
    const QByteArray dataLine = uuLines(someBytes(45)).left(61);
    QTest::newRow("text") << QByteArray("Hello,\nMy name is Joe.\nbye\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("Begin") << QByteArray("Begin 644 a.jpg\n") << false;
    QTest::newRow("begin without mode") << QByteArray("begin here\n") << false;
    QTest::newRow("begin inside a line") << QByteArray("x begin 644 a.jpg\n") << false;
    // Twenty lines are more than the 16 accepted elsewhere as a numbered piece, so the lower-case
    // letters alone decide here.
    QTest::newRow("M with lower case") << QByteArray("Mar 12 10:00 x\n").repeated(20) << false;
    QTest::newRow("data line inside a line") << (" " + dataLine + "\n").repeated(20) << false;
    QTest::newRow("=ybegin inside a line") << QByteArray("see =ybegin line=1 size=1 name=a\n") << false;
    QTest::newRow("=yBegin") << QByteArray("=yBegin line=1 size=1 name=a\n") << false;
    // An end line is no reason to scan; a block needs a begin line or data lines as well.
    QTest::newRow("end lines only") << QByteArray("end\nend\n") << false;

    // From here on the quick look says yes, although a begin line alone makes no file. It may err
    // on this side, since a scan then settles the matter.
    QTest::newRow("begin line") << QByteArray("text\nbegin 644 a.jpg\n") << true;
    QTest::newRow("begin line last, without LF") << QByteArray("text\nbegin 644") << true;
    QTest::newRow("data line") << "text\n" + dataLine << true;
    // The CR takes the place of the last character, so the line still measures 61 bytes before its
    // LF.
    QTest::newRow("data line with CR") << "text\n" + dataLine.chopped(1) + "\r\n" << true;
    QTest::newRow("=ybegin line") << QByteArray("text\n=ybegin line=1 size=1 name=a\n") << true;
}

// Compares the answer of the quick look, then backs up each "no" by running both scans on the same
// body.
void NonMimeBodiesTest::passedOver()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, looked);

    const TestSupport::ExactBytes exact(body);
    QCOMPARE(Parser::mayHoldEncodedFiles(exact.array()), looked);
    if (!looked) {
        // The numbered Subject gives the scan its best chance to accept a piece without begin and
        // end lines, so a failure here means that passing over the body loses nothing.
        UUEncoded uu(exact.array(), "part 3/7");
        QVERIFY(!uu.scan());
        YENCEncoded yenc(exact.array());
        QVERIFY(!yenc.scan());
    }
}

void NonMimeBodiesTest::yencParameter_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<qint64>("value");

    // Must equal the start value used in the test. No digits read as a negative number, so finding
    // it again shows that the variable was left alone.
    const qint64 untouched = -7;
    QTest::newRow("among others") << QByteArray("=ybegin line=128 size=5 name=x") << QByteArray("size")
                                  << true << qint64(5);
    QTest::newRow("last on the line") << QByteArray("=yend size=5") << QByteArray("size") << true
                                      << qint64(5);
    QTest::newRow("ends at a tab") << QByteArray("size=12\tline=3") << QByteArray("size") << true
                                   << qint64(12);
    QTest::newRow("ends at CR") << QByteArray("size=12\r") << QByteArray("size") << true << qint64(12);
    // The value starts after the second "=" and not right behind the key.
    QTest::newRow("after the last =") << QByteArray("size==5") << QByteArray("size") << true << qint64(5);
    // A value that begins with a digit counts as found, but "12x" as a whole is no number, so 0 is
    // stored and not 12.
    QTest::newRow("digits then other bytes read as 0") << QByteArray("size=12x") << QByteArray("size")
                                                       << true << qint64(0);
    QTest::newRow("no digit first") << QByteArray("size=x12") << QByteArray("size") << false
                                    << untouched;
    QTest::newRow("empty value") << QByteArray("size= line=3") << QByteArray("size") << false
                                 << untouched;
    QTest::newRow("empty value last") << QByteArray("size=") << QByteArray("size") << false << untouched;
    QTest::newRow("missing") << QByteArray("line=3") << QByteArray("size") << false << untouched;
    QTest::newRow("key without =") << QByteArray("line=3 size") << QByteArray("size") << false
                                   << untouched;
    // The key is matched anywhere on the line, not only at the start of a word, so "filesize=7"
    // answers for "size".
    QTest::newRow("matched inside a longer key") << QByteArray("filesize=7 size=5") << QByteArray("size")
                                                 << true << qint64(7);
    // The search ends with the first match even when its value is unusable; the valid 5 further on
    // is not tried.
    QTest::newRow("first match only") << QByteArray("size=x size=5") << QByteArray("size") << false
                                      << untouched;
    // The value stops at the largest 64-bit number, so callers can still compare it with the
    // length of the input.
    QTest::newRow("saturates") << QByteArray("size=99999999999999999999999") << QByteArray("size")
                               << true << std::numeric_limits<qint64>::max();
    QTest::newRow("empty line") << QByteArray() << QByteArray("size") << false << untouched;
}

// Reads one parameter from a range given by two pointers. The key is passed as a C string and so
// must not contain a NUL.
void NonMimeBodiesTest::yencParameter()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, key);
    QFETCH(bool, found);
    QFETCH(qint64, value);

    const TestSupport::ExactBytes exact(line);
    qint64 read = -7;
    QCOMPARE(Parser::readYencParameter(exact.begin(), exact.end(), key.constData(), read), found);
    QCOMPARE(read, value);
}

// Covers the table of extensions that the type columns of both scan tests rely on as well.
void NonMimeBodiesTest::mimeTypeFromFileName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("type");

    QTest::newRow("jpg") << QByteArray("a.jpg") << QByteArray("image/jpeg");
    // Upper and lower case make no difference in an extension.
    QTest::newRow("JPEG mixed case") << QByteArray("a.JpEg") << QByteArray("image/jpeg");
    QTest::newRow("gif") << QByteArray("a.gif") << QByteArray("image/gif");
    QTest::newRow("png") << QByteArray("a.png") << QByteArray("image/png");
    QTest::newRow("tif") << QByteArray("a.tif") << QByteArray("image/tiff");
    QTest::newRow("tiff") << QByteArray("a.tiff") << QByteArray("image/tiff");
    QTest::newRow("xpm") << QByteArray("a.xpm") << QByteArray("image/x-xpixmap");
    QTest::newRow("xbm") << QByteArray("a.xbm") << QByteArray("image/x-xbitmap");
    QTest::newRow("bmp") << QByteArray("a.bmp") << QByteArray("image/bmp");
    QTest::newRow("txt") << QByteArray("a.txt") << QByteArray("text/plain");
    QTest::newRow("asc") << QByteArray("a.asc") << QByteArray("text/plain");
    QTest::newRow("h") << QByteArray("a.h") << QByteArray("text/plain");
    QTest::newRow("c") << QByteArray("a.c") << QByteArray("text/plain");
    QTest::newRow("cc") << QByteArray("a.cc") << QByteArray("text/plain");
    QTest::newRow("cpp") << QByteArray("a.cpp") << QByteArray("text/plain");
    QTest::newRow("html") << QByteArray("a.html") << QByteArray("text/html");
    QTest::newRow("htm") << QByteArray("a.htm") << QByteArray("text/html");
    QTest::newRow("the last extension counts") << QByteArray("a.txt.exe")
                                               << QByteArray("application/octet-stream");
    QTest::newRow("extension only") << QByteArray(".png") << QByteArray("image/png");
    // The extension has to match as a whole; neither a longer one nor, in the next row, a shorter
    // one is accepted.
    QTest::newRow("a longer extension") << QByteArray("a.pngx") << QByteArray("application/octet-stream");
    QTest::newRow("a prefix of an extension") << QByteArray("a.jp") << QByteArray("application/octet-stream");
    QTest::newRow("ends with a dot") << QByteArray("a.") << QByteArray("application/octet-stream");
    QTest::newRow("no dot") << QByteArray("README") << QByteArray("application/octet-stream");
    QTest::newRow("empty") << QByteArray() << QByteArray("application/octet-stream");
}

// Calls the type guess on the name alone, without a body, so a failure here points to the
// extension table and not to a scan.
void NonMimeBodiesTest::mimeTypeFromFileName()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, type);

    QCOMPARE(Parser::guessMimeTypeFromFileName(name), type);
}

// ---------------------------------------------------------------------------
// Text nodes converted by parsing
// ---------------------------------------------------------------------------

void NonMimeBodiesTest::conversion_data()
{
    // The expected tree lists the nodes in the order they are visited, parent before children,
    // with the depth at the start of each line.
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QStringList>("tree");

    const QByteArray before("Here is the picture:\n\n");
    const QByteArray after("\nRegards,\nAlice\n");
    // The text node itself turns into the container. Its first child is the remaining text,
    // followed by one child per file.
    QTest::newRow("uuencoded file")
        << plainHead + before + jpegBlock + after
        << QStringList{container(0), textPart(1, before + after),
                       filePart(1, "image/jpeg", QStringLiteral("picture.jpg"), jpegBytes)};
    QTest::newRow("three uuencoded files, each its own bytes")
        << plainHead + "A\n" + uuBlock("begin 600 one.bin", someBytes(100, 1))
            + uuBlock("begin 600 two.bin", someBytes(200, 2)) + "B\n"
            + uuBlock("begin 600 three.bin", someBytes(300, 3))
        << QStringList{container(0), textPart(1, "A\nB\n"),
                       filePart(1, "application/octet-stream", QStringLiteral("one.bin"), someBytes(100, 1)),
                       filePart(1, "application/octet-stream", QStringLiteral("two.bin"), someBytes(200, 2)),
                       filePart(1, "application/octet-stream", QStringLiteral("three.bin"), someBytes(300, 3))};
    // A text file keeps its bytes exactly: no LF is added.
    QTest::newRow("uuencoded text file")
        << plainHead + uuBlock("begin 644 notes.txt", textFile)
        << QStringList{container(0), textPart(1, ""),
                       filePart(1, "text/plain", QStringLiteral("notes.txt"), textFile)};
    // The two blanks after the 2 are the separator before the file name and the one after it, with
    // an empty name between them.
    QTest::newRow("a file without a name")
        << plainHead + uuBlock("begin 644", fileBytes)
        << QStringList{container(0), textPart(1, ""),
                       QStringLiteral("1 application/octet-stream | 2  | base64 | ")
                           + QString::fromLatin1(fileBytes.toBase64())};
    // The byte 0xe9 of the begin line is expected to be read as the Latin-1 character of that
    // value.
    QTest::newRow("a name in Latin-1")
        << plainHead + uuBlock("begin 644 caf\xe9.gif", fileBytes)
        << QStringList{container(0), textPart(1, ""),
                       filePart(1, "image/gif", QString::fromLatin1("caf\xe9.gif"), fileBytes)};
    // The text keeps the node's charset and is labelled by what it holds,
    // as is the container.
    QTest::newRow("8-bit text around the file")
        << "Content-Type: text/plain; charset=iso-8859-1\n\nVoil\xe0:\n" + jpegBlock
        << QStringList{container(0, " | 8Bit"), textPart(1, "Voil\xe0:\n", "iso-8859-1", "8Bit"),
                       filePart(1, "image/jpeg", QStringLiteral("picture.jpg"), jpegBytes)};
    // The declared "binary" does not survive: the new parts are labelled afresh, and what is left
    // is 7Bit.
    QTest::newRow("8bit and binary bodies are read")
        << "Content-Transfer-Encoding: binary\n\n" + jpegBlock
        << QStringList{container(0), textPart(1, ""),
                       filePart(1, "image/jpeg", QStringLiteral("picture.jpg"), jpegBytes)};
    // The text left over is expected as text/plain, not as text/html, and with a different charset
    // label from that of the rows without a type field.
    QTest::newRow("a text/html node")
        << "Content-Type: text/html\n\n<p>x</p>\n" + jpegBlock
        << QStringList{container(0), textPart(1, "<p>x</p>\n", "ISO-8859-1"),
                       filePart(1, "image/jpeg", QStringLiteral("picture.jpg"), jpegBytes)};
    // Only the inner part is converted, one level down, and the outer multipart stays as it is.
    // The LF before the closing boundary belongs to the boundary, so the block ends in "end"
    // without an LF.
    QTest::newRow("a part of a multipart")
        << "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nIntro\n" + jpegBlock + "--b--\n"
        << QStringList{QStringLiteral("0 multipart/mixed"), container(1),
                       textPart(2, "Intro\n"),
                       filePart(2, "image/jpeg", QStringLiteral("picture.jpg"), jpegBytes)};
    // Read as plain text, such a node is written as text when its field
    // cannot stand as read (a NUL in it): read again, its files show.
    QTest::newRow("a multipart that cannot be split")
        << "Content-Type: multipart/mixed; boundary=\"missing\"\n\n" + jpegBlock
        << QStringList{container(0), textPart(1, "", "US-ASCII"),
                       filePart(1, "image/jpeg", QStringLiteral("picture.jpg"), jpegBytes)};
    // A piece cannot be decoded alone, so the node becomes a message/partial whose payload is
    // still the uuencoded lines, without children.
    QTest::newRow("uuencoded piece of a split file")
        << "Subject: big.zip (2/5)\n\n" + uuLines(someBytes(45 * 16)).chopped(2)
        << QStringList{QStringLiteral("0 message/partial; number=2; total=5 | 7Bit | ")
                       + QString::fromLatin1(uuLines(someBytes(45 * 16)).chopped(2).toBase64())};
    // The Subject as its text reads, as it reads again when the field is
    // rewritten.
    QTest::newRow("split file numbered in an encoded Subject")
        << "Subject: =?utf-8?b?" + QByteArray("big.zip (2/5)").toBase64() + "?=\n\n"
            + uuLines(someBytes(45 * 16)).chopped(2)
        << QStringList{QStringLiteral("0 message/partial; number=2; total=5 | 7Bit | ")
                       + QString::fromLatin1(uuLines(someBytes(45 * 16)).chopped(2).toBase64())};
    // The length of 24 makes the constructor keep the NUL and what follows it. The number behind
    // the NUL must still be found.
    QTest::newRow("split file numbered after a NUL in the Subject")
        << QByteArray("Subject: big\0zip (2/5)\n\n", 24) + uuLines(someBytes(45 * 16)).chopped(2)
        << QStringList{QStringLiteral("0 message/partial; number=2; total=5 | 7Bit | ")
                       + QString::fromLatin1(uuLines(someBytes(45 * 16)).chopped(2).toBase64())};
    QTest::newRow("yEnc file")
        << plainHead + "Look:\n" + yencBlock("b.png", thousandBytes)
        << QStringList{container(0), textPart(1, "Look:\n"),
                       filePart(1, "image/png", QStringLiteral("b.png"), thousandBytes)};
    QTest::newRow("yEnc text file")
        << plainHead + yencText
        << QStringList{container(0), textPart(1, ""),
                       filePart(1, "text/plain", QStringLiteral("note.txt"), fiveBytes)};
    // Kept in a variable because the expectation needs the same bytes again.
    const QByteArray part = yencPart("=ybegin part=2 total=3 line=128 size=3000 name=big.bin",
                                     "=ypart begin=1001 end=2000", thousandBytes, "=yend size=1000");
    // The whole part, with its =ybegin, =ypart and =yend lines, is the payload, carried in base64
    // where the uuencoded piece stays 7Bit.
    QTest::newRow("yEnc part of a split file")
        << plainHead + part
        << QStringList{QStringLiteral("0 message/partial; number=2; total=3 | base64 | ")
                       + QString::fromLatin1(part.toBase64())};
    // The uuencoded file comes out first; the yEnc file is then found in
    // the text around it, as it is when the written tree is read again.
    QTest::newRow("files of both kinds")
        << plainHead + "A\n" + jpegBlock + "B\n" + yencBlock("b.png", thousandBytes)
        << QStringList{container(0), container(1), textPart(2, "A\nB\n"),
                       filePart(2, "image/png", QStringLiteral("b.png"), thousandBytes),
                       filePart(1, "image/jpeg", QStringLiteral("picture.jpg"), jpegBytes)};

    // Bodies that stay as they are.
    const auto unchanged = [](const char *row, const QByteArray &head, const QByteArray &body,
                              const QString &line) {
        // A single expected line means a root without children, so any conversion would make the
        // row fail.
        QTest::newRow(row) << head + body << QStringList{line};
    };
    // The block was not encoded for this transfer encoding, so decoding may change its bytes; the
    // expectation runs through the same decoder.
    unchanged("quoted-printable text", "Content-Transfer-Encoding: quoted-printable\n\n", jpegBlock,
              leaf(0, "text/plain; charset=us-ascii", VelinCodecs::quotedPrintableDecode(jpegBlock),
                   " | quoted-printable"));
    // Decoding gives a complete uuencoded block, and still no file is taken out of a base64 body.
    unchanged("base64 text", "Content-Transfer-Encoding: base64\n\n", jpegBlock.toBase64() + '\n',
              leaf(0, "text/plain; charset=us-ascii", jpegBlock, " | base64"));
    // With an encoding that is not known, the payload is expected to come back as it was written.
    unchanged("an unknown transfer encoding", "Content-Transfer-Encoding: x-gzip64\n\n", jpegBlock,
              leaf(0, "text/plain; charset=us-ascii", jpegBlock, " | x-gzip64"));
    unchanged("an attachment that is not text",
              "Content-Type: application/octet-stream\n\n", jpegBlock,
              leaf(0, "application/octet-stream", jpegBlock, ""));
    // The empty rest shows that a body left alone is not given a transfer encoding field either.
    unchanged("syslog lines", "Subject: Report 1/2\n\n", syslogLines(16),
              leaf(0, "text/plain; charset=us-ascii", syslogLines(16), ""));
}

// Checks the tree after parsing, then after writing and reading back, and then after assembling.
// The order matters: comparisons with the tree as parsed have to be made before assemble() is
// called on it.
void NonMimeBodiesTest::conversion()
{
    QFETCH(QByteArray, message);
    QFETCH(QStringList, tree);

    const std::unique_ptr<Content> root(TestSupport::parsed(message));
    QCOMPARE(describe(root.get()), tree);
    // A child's category is its role in its container, as parsing gives it.
    if (!root->contents().isEmpty())
        QCOMPARE(root->contentType()->category(), Headers::CategoryMultipart);
    // Goes through the container nodes by way of their children, so nested containers are covered
    // too; the root has no parent and is checked separately above.
    forEachNode(root.get(), [](Content *node, int) {
        for (Content *child : node->contents())
            QCOMPARE(child->contentType(true)->category(), Headers::CategoryMixedChild);
    });

    // Written as parsed, the node reads back as the same tree; assembled and
    // written, the message is a fixed point.
    const std::unique_ptr<Content> asParsed(TestSupport::parsed(root->encodedContent()));
    QCOMPARE(describe(asParsed.get()), tree);
    // Read again, the same message gives the same bytes: a converted body's
    // boundary comes from the body, not from chance.
    const std::unique_ptr<Content> readAgain(TestSupport::parsed(message));
    // Both trees are written without being assembled, so this compares the bytes that parsing
    // alone produced.
    QCOMPARE(readAgain->encodedContent(), root->encodedContent());
    // From here on the root is in its assembled form. Its bytes are kept, since the tree read from
    // them must write the very same bytes after an assemble() of its own.
    root->assemble();
    const QByteArray written = root->encodedContent();
    const std::unique_ptr<Content> again(TestSupport::parsed(written));
    QCOMPARE(describe(again.get()), tree);
    again->assemble();
    QCOMPARE(again->encodedContent(), written);
}

// A frozen message must still show its files as nodes, while its written form stays what was put
// in, even after assemble().
void NonMimeBodiesTest::frozenKeepsItsBytes()
{
    const QByteArray message = plainHead + "Here:\n" + jpegBlock;
    Content root;
    // Set before the content is handed over and parsed, so that conversion already takes place in
    // the frozen state.
    root.setFrozen(true);
    root.setContent(message);
    root.parse();
    // The text "Here:" and the picture make two children; the file is the second.
    QCOMPARE(root.contents().size(), 2);
    QCOMPARE(root.contents().at(1)->decodedContent(), jpegBytes);
    root.assemble();
    QCOMPARE(root.encodedContent(), message);
}

// Provides main() with a QCoreApplication, so no display is needed. The include after it brings in
// the meta-object code, which is required because the Q_OBJECT class is declared in a source file
// and not in a header.
QTEST_GUILESS_MAIN(NonMimeBodiesTest)
#include "tst_nonmimebodies.moc"
