/*
 * Runs the boundary splitter over small bodies cut by the boundary "b" and compares what it finds
 * with hand-written results. Each table row carries a body, the value parse() must return, and the
 * preamble, parts and epilogue expected after it. The test slot fetches these columns by name,
 * parses once and then reads the getters. Last it walks the part spans to check that they lie in
 * order within the body.
 */
#include "parsers_p.h"

#include "testsupport.h"

#include <QtTest>

using Velin::Parser::BoundarySplitter;

class ParsersTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus "_data" and runs it once per row, so
    // both names have to change together.
    void boundarySplitter_data();
    void boundarySplitter();
};

void ParsersTest::boundarySplitter_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("preamble");
    QTest::addColumn<QList<QByteArray>>("parts");
    QTest::addColumn<QByteArray>("epilogue");

    using Parts = QList<QByteArray>;
    QTest::newRow("starts with delimiter")
        << QByteArray("--b\nA\n--b--\n") << true << QByteArray() << Parts{"A"} << QByteArray();
    QTest::newRow("single LF before delimiter")
        << QByteArray("\n--b\nA\n--b--\n") << true << QByteArray() << Parts{"A"} << QByteArray();
    // The LF before a delimiter line belongs to the delimiter, not to the text ahead of it:
    // "intro\n--b" leaves "intro", and "A\n--b--" leaves "A".
    QTest::newRow("preamble loses its LF")
        << QByteArray("intro\n--b\nA\n--b--\n") << true << QByteArray("intro") << Parts{"A"}
        << QByteArray();
    QTest::newRow("two parts and epilogue")
        << QByteArray("--b\nA\n--b\nB\nB2\n--b--\ntrailer\n") << true << QByteArray()
        << Parts{"A", "B\nB2"} << QByteArray("trailer\n");
    QTest::newRow("closing without LF")
        << QByteArray("--b\nA\n--b--") << true << QByteArray() << Parts{"A"} << QByteArray();
    // No byte lies between the two delimiter lines, so there is no LF to take off: the first part
    // has to come out with length 0, not -1.
    QTest::newRow("two delimiter lines in a row")
        << QByteArray("--b\n--b\nA\n--b--\n") << true << QByteArray() << Parts{"", "A"}
        << QByteArray();
    // With no delimiter to claim it, the last LF stays in the part: "A\nB\n" is kept whole up to
    // the end of the body.
    QTest::newRow("no closing delimiter")
        << QByteArray("--b\nA\nB\n") << true << QByteArray() << Parts{"A\nB\n"} << QByteArray();
    QTest::newRow("delimiter inside a line does not split")
        << QByteArray("--b\nA x--b\n--b--\n") << true << QByteArray() << Parts{"A x--b"}
        << QByteArray();
    QTest::newRow("text after delimiter ignored")
        << QByteArray("--b  \nA\n--b-- tail\nend") << true << QByteArray() << Parts{"A"}
        << QByteArray("end");
    // A delimiter is "--" and the boundary followed by the line end, CR, a
    // blank or "--"; any other byte makes the line text, so that a longer
    // boundary that begins with this one (a nested multipart's) never cuts.
    QTest::newRow("longer boundary is text")
        << QByteArray("--b\nA\n--bcd\nB\n--b--\n") << true << QByteArray()
        << Parts{"A\n--bcd\nB"} << QByteArray();
    QTest::newRow("longer boundary closing is text")
        << QByteArray("--b\nA\n--bcd--\nB\n--b--\n") << true << QByteArray()
        << Parts{"A\n--bcd--\nB"} << QByteArray();
    QTest::newRow("first line with a longer boundary is preamble")
        << QByteArray("--bcd\n--b\nA\n--b--\n") << true << QByteArray("--bcd") << Parts{"A"}
        << QByteArray();
    QTest::newRow("only longer boundaries")
        << QByteArray("--bcd\nA\n--bcd--\n") << false << QByteArray() << Parts{} << QByteArray();
    QTest::newRow("blank after the boundary, text ignored")
        << QByteArray("--b\tx\nA\n--b y\nB\n--b--\n") << true << QByteArray()
        << Parts{"A", "B"} << QByteArray();
    QTest::newRow("close delimiter with text after it")
        << QByteArray("--b\nA\n--b--</BODY></HTML>\nend\n") << true << QByteArray() << Parts{"A"}
        << QByteArray("end\n");
    QTest::newRow("single dash after the boundary is text")
        << QByteArray("--b\nA\n--b-\nB\n--b--\n") << true << QByteArray() << Parts{"A\n--b-\nB"}
        << QByteArray();
    QTest::newRow("nested boundary extends the outer one")
        << QByteArray("--b\nContent-Type: multipart/alternative; boundary=bAA\n\n--bAA\n\nA\n"
                      "--bAA--\n--b--\n")
        << true << QByteArray()
        << Parts{"Content-Type: multipart/alternative; boundary=bAA\n\n--bAA\n\nA\n--bAA--"}
        << QByteArray();
    // Just the LF is taken off before a delimiter, so the CR of a CRLF line end stays behind as
    // the part's last byte.
    QTest::newRow("CRLF keeps CR in parts")
        << QByteArray("--b\r\nA\r\n--b--\r\n") << true << QByteArray() << Parts{"A\r"}
        << QByteArray();
    // A closing delimiter opens no part, so nothing is found, and the "x" ahead of it is not
    // reported as a preamble either.
    QTest::newRow("only the closing delimiter")
        << QByteArray("x\n--b--\n") << false << QByteArray() << Parts{} << QByteArray();
    QTest::newRow("no delimiter")
        << QByteArray("plain text\n") << false << QByteArray() << Parts{} << QByteArray();
    QTest::newRow("delimiter line without LF")
        << QByteArray("--b") << false << QByteArray() << Parts{} << QByteArray();
    // A last "--b" without LF ends the part before it but opens none, while the same line with its
    // LF, in the next row, adds an empty part.
    QTest::newRow("delimiter ending the body after a part")
        << QByteArray("--b\nA\n--b") << true << QByteArray() << Parts{"A"} << QByteArray();
    QTest::newRow("empty part at the end")
        << QByteArray("--b\nA\n--b\n") << true << QByteArray() << Parts{"A", ""} << QByteArray();
}

void ParsersTest::boundarySplitter()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, found);
    QFETCH(QByteArray, preamble);
    QFETCH(QList<QByteArray>, parts);
    QFETCH(QByteArray, epilogue);

    // Without the NUL a byte array keeps after its data, a read past the
    // end of the body is a heap overflow.
    const TestSupport::ExactBytes exact(body);
    BoundarySplitter splitter(exact.array(), QByteArrayLiteral("b"));
    // Parsing comes before the getters. They are compared in the rows that find nothing too, where
    // all three must be empty.
    QCOMPARE(splitter.parse(), found);
    QCOMPARE(splitter.preamble(), preamble);
    QCOMPARE(splitter.parts().toList(), parts);
    QCOMPARE(splitter.epilogue(), epilogue);
    // The spans that parsing cuts the body at follow each other inside it.
    int end = 0;
    for (const Velin::Parser::Span span : splitter.partSpans()) {
        // Equality is allowed because an empty part takes no room; a smaller offset would mean
        // that two parts overlap.
        QVERIFY(span.offset >= end);
        QVERIFY(span.length >= 0);
        end = span.offset + span.length;
        QVERIFY(end <= body.size());
    }
}

QTEST_GUILESS_MAIN(ParsersTest)
#include "tst_parsers.moc"
