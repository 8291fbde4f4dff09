/*
 * Checks how raw bytes are counted, sorted into a ByteClass and matched with an ordered list of
 * transfer encodings. A test reads its rows from the function of the same name ending in _data,
 * which Qt Test runs first. The counts are tested alone, then the class and the encodings that
 * follow from them, then the two ratios and the names of the encodings.
 */
#include <Velin/bytestatistics.h>

#include "bytestatistics_p.h"
#include "testsupport.h"

#include <QtTest>

using Velin::ByteClass;
using Velin::ByteStatistics;
using Encodings = QVector<Velin::Headers::contentEncoding>;

// addColumn() and QFETCH need types known to the Qt metatype system. With contentEncoding declared
// as well, Qt registers the QVector of it by itself.
Q_DECLARE_METATYPE(ByteClass)
Q_DECLARE_METATYPE(Velin::Headers::contentEncoding)

namespace {

using namespace Velin::Headers;

// QCOMPARE compares vectors position by position, so the right encodings in the wrong order fail.
// Quoted-printable comes before base64 only where the printable share is above five sixths.
const Encodings textLines{Encoding7Bit, Encoding8Bit, EncodingQuotedPrintable, EncodingBase64};
const Encodings fewPrintableTextLines{Encoding7Bit, Encoding8Bit, EncodingBase64,
                                      EncodingQuotedPrintable};
const Encodings eightBitLines{Encoding8Bit, EncodingQuotedPrintable, EncodingBase64};
const Encodings rawPrintable{EncodingQuotedPrintable, EncodingBase64};
const Encodings rawFewPrintable{EncodingBase64, EncodingQuotedPrintable};
const Encodings binary{EncodingBase64};

// Returns a run without a line end, so that a row can append LF, CR LF or nothing.
QByteArray line(int length, char c = 'x')
{
    return QByteArray(length, c);
}

// Every byte value once, in order.
QByteArray allBytes()
{
    QByteArray bytes(256, Qt::Uninitialized);
    for (int c = 0; c < 256; ++c)
        bytes[c] = char(c);
    return bytes;
}

} // namespace

// Qt Test runs counting() once per row that counting_data() has added, and likewise for the other
// pairs. The class has no fields, so no test depends on another.
class ByteStatisticsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void counting_data();
    void counting();
    void classes_data();
    void classes();
    void ratios_data();
    void ratios();
    void encodingNames_data();
    void encodingNames();
};

void ByteStatisticsTest::counting_data()
{
    QTest::addColumn<QByteArray>("data");
    // nul, control, CR, LF, CR LF, printable, 8-bit, longest line
    QTest::addColumn<QVector<uint>>("counts");

    using Counts = QVector<uint>;
    QTest::newRow("empty") << QByteArray() << Counts{0, 0, 0, 0, 0, 0, 0, 0};
    // Control bytes are 1 to 31 without tab, LF and CR, which makes 28, plus DEL for 29. Printable
    // are the 95 from blank to ~ plus tab. The LF at 10 ends the first line, so the longest runs
    // from 11 to 255, which is 245 bytes.
    QTest::newRow("every byte once") << allBytes() << Counts{1, 29, 1, 1, 0, 96, 128, 245};
    QTest::newRow("CR LF line end is not line length")
        << QByteArray("abc\r\nde\r\n") << Counts{0, 0, 2, 2, 2, 5, 0, 3};
    QTest::newRow("CR inside a line counts")
        << QByteArray("a\rbc\n") << Counts{0, 0, 1, 1, 0, 3, 0, 4};
    // Only a CR directly before an LF is left out of the line length. Here no LF follows, so cde
    // and the CR make 4.
    QTest::newRow("CR at the very end counts")
        << QByteArray("ab\ncde\r") << Counts{0, 0, 1, 1, 0, 5, 0, 4};
    QTest::newRow("CR LF at the start") << QByteArray("\r\nab") << Counts{0, 0, 1, 1, 1, 2, 0, 2};
    QTest::newRow("LF first is an empty line") << QByteArray("\n\r") << Counts{0, 0, 1, 1, 0, 0, 0, 1};
    QTest::newRow("final run after the last LF")
        << QByteArray("ab\nabcd") << Counts{0, 0, 0, 1, 0, 6, 0, 4};
    QTest::newRow("longest line first")
        << line(989) + '\n' + line(988) << Counts{0, 0, 0, 1, 0, 1977, 0, 989};
    QTest::newRow("tab is printable, DEL and ESC control")
        << QByteArray("\t\x7f\x1b ~") << Counts{0, 2, 0, 0, 0, 3, 0, 5};
}

void ByteStatisticsTest::counting()
{
    QFETCH(QByteArray, data);
    QFETCH(QVector<uint>, counts);

    // Exactly the bytes of the data, so that a read past the end is a heap
    // overflow.
    const TestSupport::ExactBytes exact(data);
    const ByteStatistics s(exact.array());
    // The order here must be that of the counts column, since the vectors are compared by
    // position.
    const QVector<uint> got{s.nulCount, s.controlCount,  s.crCount,      s.lfCount,
                            s.crlfCount, s.printableCount, s.eightBitCount, s.longestLine};
    QCOMPARE(got, counts);
    QCOMPARE(s.total, uint(data.size()));
    // crlfCount stays out of the sum because its bytes are already in crCount and lfCount: abc CR
    // LF de CR LF has 5 + 2 + 2 = 9 bytes, and adding the 2 pairs would give 11.
    QCOMPARE(s.nulCount + s.controlCount + s.crCount + s.lfCount + s.printableCount + s.eightBitCount,
             s.total);
}

// The class of some data and the encodings offered for it, at the edges of
// every threshold: line length, line ends, control share, printable share.
void ByteStatisticsTest::classes_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<ByteClass>("byteClass");
    QTest::addColumn<Encodings>("encodings");

    const QByteArray text("Dear Bob,\nthe meeting moved to Tuesday.\nAlice\n");
    QTest::newRow("empty: ratio 0 is not above five sixths")
        << QByteArray() << ByteClass::SevenBitLines << fewPrintableTextLines;
    QTest::newRow("ASCII text with LF") << text << ByteClass::SevenBitLines << textLines;
    QTest::newRow("ASCII text with CR LF")
        << QByteArray("Dear Bob,\r\nthe meeting moved to Tuesday.\r\nAlice\r\n")
        << ByteClass::SevenBitLines << textLines;
    QTest::newRow("a bare CR among CR LF")
        << QByteArray("Dear Bob,\r\nthe meeting\r moved to Tuesday.\r\nAlice\r\n")
        << ByteClass::SevenBitRaw << rawPrintable;
    // One style of line end has to hold throughout the data: LF alone or CR LF alone passes as
    // lines, a mix of the two makes the data raw.
    QTest::newRow("an LF without CR among CR LF")
        << QByteArray("Dear Bob,\r\nthe meeting moved to Tuesday.\nAlice\r\n")
        << ByteClass::SevenBitRaw << rawPrintable;
    QTest::newRow("a bare CR among LF")
        << QByteArray("Dear Bob,\nthe meeting\r moved to Tuesday.\nAlice\n")
        << ByteClass::SevenBitRaw << rawPrintable;
    QTest::newRow("only bare CRs") << QByteArray("abcdefgh\rabcdefgh\r") << ByteClass::SevenBitRaw
                                   << rawPrintable;
    QTest::newRow("line of 988") << line(988) + '\n' << ByteClass::SevenBitLines << textLines;
    QTest::newRow("line of 989") << line(989) + '\n' << ByteClass::SevenBitRaw << rawPrintable;
    QTest::newRow("final line of 989 without LF")
        << QByteArray("a\n") + line(989) << ByteClass::SevenBitRaw << rawPrintable;
    // The CR of a CR LF is not counted, so this line still measures 988, the longest length
    // accepted as lines. In the next row the CR ends no line and raises it to 989.
    QTest::newRow("988 and the CR of CR LF")
        << line(988) + "\r\n" << ByteClass::SevenBitLines << textLines;
    QTest::newRow("988 and a CR that ends no line")
        << line(988) + "\r" << ByteClass::SevenBitRaw << rawPrintable;
    QTest::newRow("989 before 988") << line(989) + '\n' + line(988) + '\n' << ByteClass::SevenBitRaw
                                    << rawPrintable;
    QTest::newRow("a NUL in text") << text + '\0' << ByteClass::BinaryBytes << binary;
    // The length is given because the constructor from a C string would stop at the leading NUL.
    QTest::newRow("a NUL first in 8-bit text")
        << QByteArray("\0caf\xe9\n", 6) << ByteClass::BinaryBytes << binary;
    QTest::newRow("Latin-1 in short lines")
        << QByteArray("caf\xe9 and cr\xe8me\nfor everyone\n") << ByteClass::EightBitLines
        << eightBitLines;
    QTest::newRow("Latin-1 with a line of 1000")
        << QByteArray("caf\xe9\n") + line(1000, '\xe9') + '\n' << ByteClass::BinaryBytes << binary;
    QTest::newRow("Latin-1 with a bare CR")
        << QByteArray("caf\xe9\r\ncr\xe8me\rx\r\n") << ByteClass::BinaryBytes << binary;
    // 1.0f / 5.0f lies above the double 0.2.
    QTest::newRow("one control byte in five")
        << QByteArray("abcd\x1b") << ByteClass::SevenBitRaw << rawFewPrintable;
    QTest::newRow("two control bytes in ten")
        << QByteArray("abcdefgh\x1b\x1b") << ByteClass::SevenBitRaw << rawFewPrintable;
    // One in six is about 0.167 and stays under the control limit of 0.2. The printable share is 5
    // of 6, which does not count as above five sixths, so base64 comes before quoted-printable.
    QTest::newRow("one control byte in six")
        << QByteArray("abcde\x1b") << ByteClass::SevenBitLines << fewPrintableTextLines;
    QTest::newRow("8-bit with one control byte in five")
        << QByteArray("abc\xe9\x1b") << ByteClass::BinaryBytes << binary;
    // 5.0f / 6.0f lies below the double five sixths.
    QTest::newRow("printable exactly five sixths")
        << QByteArray("abcde\n") << ByteClass::SevenBitLines << fewPrintableTextLines;
    QTest::newRow("printable above five sixths")
        << QByteArray("abcdef\n") << ByteClass::SevenBitLines << textLines;
    QTest::newRow("many LFs") << QByteArray("a\nb\nc\n") << ByteClass::SevenBitLines
                              << fewPrintableTextLines;
    QTest::newRow("raw with few printable")
        << QByteArray("ab\x01\x02\x03\x04\x05\x06\x07") << ByteClass::SevenBitRaw << rawFewPrintable;
    QTest::newRow("8-bit lines with few printable")
        << QByteArray("\xe9\xe9\xe9\nab\n") << ByteClass::EightBitLines
        << Encodings{Encoding8Bit, EncodingBase64, EncodingQuotedPrintable};
}

void ByteStatisticsTest::classes()
{
    QFETCH(QByteArray, data);
    QFETCH(ByteClass, byteClass);
    QFETCH(Encodings, encodings);

    const TestSupport::ExactBytes exact(data);
    QCOMPARE(ByteStatistics(exact.array()).classify(), byteClass);
    QCOMPARE(Velin::encodingsForData(exact.array()), encodings);
}

void ByteStatisticsTest::ratios_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<float>("printable");
    QTest::addColumn<float>("control");

    QTest::newRow("empty") << QByteArray() << 0.0f << 0.0f;
    QTest::newRow("all printable") << QByteArray("a\tb") << 1.0f << 0.0f;
    // 2 of the 6 bytes are printable and 1 is a control byte. LF, CR and 0xff count in neither
    // share, only in the total.
    QTest::newRow("thirds, in single precision")
        << QByteArray("ab\x01\n\r\xff") << 2.0f / 6.0f << 1.0f / 6.0f;
    QTest::newRow("NUL is no control byte") << QByteArray("a\0", 2) << 0.5f << 0.0f;
}

void ByteStatisticsTest::ratios()
{
    QFETCH(QByteArray, data);
    QFETCH(float, printable);
    QFETCH(float, control);

    const ByteStatistics s(data);
    QCOMPARE(s.printableRatio(), printable);
    QCOMPARE(s.controlRatio(), control);
}

void ByteStatisticsTest::encodingNames_data()
{
    // An int column lets the rows also hold 6 and -1, which must give unknown. The other rows pin
    // the number behind each name.
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("name");

    QTest::newRow("7bit") << 0 << QStringLiteral("7bit");
    QTest::newRow("8bit") << 1 << QStringLiteral("8bit");
    QTest::newRow("quoted-printable") << 2 << QStringLiteral("quoted-printable");
    QTest::newRow("base64") << 3 << QStringLiteral("base64");
    QTest::newRow("uuencode") << 4 << QStringLiteral("uuencode");
    QTest::newRow("binary") << 5 << QStringLiteral("binary");
    QTest::newRow("past the last") << 6 << QStringLiteral("unknown");
    QTest::newRow("negative") << -1 << QStringLiteral("unknown");
}

void ByteStatisticsTest::encodingNames()
{
    QFETCH(int, encoding);
    QFETCH(QString, name);

    QCOMPARE(Velin::nameForEncoding(static_cast<contentEncoding>(encoding)), name);
}

// The moc output follows because a Q_OBJECT class defined in a source file needs its generated
// code in the same translation unit.
QTEST_GUILESS_MAIN(ByteStatisticsTest)
#include "tst_bytestatistics.moc"
