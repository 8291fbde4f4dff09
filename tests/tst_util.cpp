/*
 * Checks mail header and text helpers: line-ending conversion, folding and unfolding, finding
 * field values, quoting, an ASCII test and token generation. Most checks are table-driven. A
 * function ending in _data names the columns and adds rows, then the test of the same name runs
 * once per row and fetches the columns by those names. The folding, unfolding and value-finding
 * tests read their input from exact-size heap copies, so that reading too far can be detected.
 * Several tests also check helpers against each other: folded text must unfold again, and quoted
 * text must unquote to what it was.
 */
#include <Velin/util.h>

#include "testsupport.h"
#include "ascii_p.h"
#include "util_p.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <cstring>
#include <memory>

using namespace Velin;
using TestSupport::ExactBytes;

namespace {

// A QByteArray over an exact-size heap copy: no NUL follows its data, so a
// read past its end is a heap overflow.
QByteArray overExactBytes(const ExactBytes &bytes)
{
    // fromRawData does not copy, so the ExactBytes object must outlive the returned array. That is
    // why the tests hold it in a named local and not in a temporary.
    return QByteArray::fromRawData(bytes.begin(), int(bytes.size()));
}

// The character comes first here while the QByteArray constructor takes the count first. Both
// types convert silently, so swapped arguments would still compile.
QByteArray run(char c, int count)
{
    return QByteArray(count, c);
}

// Both ends are included. A word takes 7 bytes with its leading blank, so words(0, 10) is 11 words
// and 77 bytes; the folding rows depend on that width.
QByteArray words(int first, int last)
{
    QByteArray text;
    for (int i = first; i <= last; ++i)
        text += " word" + QByteArray::number(i).rightJustified(2, '0');
    return text;
}

// An entry is 21 bytes, or 22 with its comma. The comma depends on the fixed number 6 and not on
// last, so addresses(1, 3) ends in a comma, as the first line of a folded list must, while a list
// up to 6 ends without one.
QByteArray addresses(int first, int last)
{
    QByteArray text;
    for (int i = first; i <= last; ++i) {
        text += " person" + QByteArray::number(i).rightJustified(2, '0') + "@example.com";
        if (i < 6)
            text += ',';
    }
    return text;
}

} // namespace

// Qt Test finds the tests through the private slots, so a new test has to be declared here,
// together with its _data slot if it has a table. A _data slot is not run as a test itself.
class UtilTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lineStartingWith_data();
    void lineStartingWith();
    void crlfToLf_data();
    void crlfToLf();
    void crToLf_data();
    void crToLf();
    void lfToCrlf_data();
    void lfToCrlf();
    void foldHeader_data();
    void foldHeader();
    void foldKeepsBlankRuns_data();
    void foldKeepsBlankRuns();
    void unfoldHeader_data();
    void unfoldHeader();
    void findValueEnd_data();
    void findValueEnd();
    void extractHeader_data();
    void extractHeader();
    void addQuotes_data();
    void addQuotes();
    void removeQuotes_data();
    void removeQuotes();
    void isUsAscii_data();
    void isUsAscii();
    void uniqueTokens();
};

void UtilTest::lineStartingWith_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("emptyLine"); // looks for an LF after an LF, else for b, M or =
    QTest::addColumn<int>("expected");   // offset of the line start, -1 for none
    // With 15 bytes in front, a following LF sits at offset 15, the last place in a block of 16.
    // One more byte moves it to offset 16, the first place in the next block.
    const QByteArray a15(15, 'a');
    QTest::newRow("nothing") << QByteArray() << false << -1;
    QTest::newRow("only an LF") << QByteArray("\n") << false << -1;
    QTest::newRow("an LF last") << QByteArray("abc\n") << false << -1;
    // A match needs an LF before it, so the b at offset 0 does not count and the result is -1.
    QTest::newRow("the first line is not one found") << QByteArray("b\nx") << false << -1;
    QTest::newRow("the last byte") << QByteArray("abc\nb") << false << 4;
    QTest::newRow("other line starts passed") << QByteArray("a\nx\ny\n=") << false << 6;
    QTest::newRow("sixteen bytes, an LF last") << a15 + "\n" << false << -1;
    QTest::newRow("LF last in a block of 16") << a15 + "\nM" << false << 16;
    QTest::newRow("LF first in the second block") << a15 + "a\nM" << false << 17;
    QTest::newRow("across the blocks, then more") << a15 + "\nb" + QByteArray(20, 'a') << false << 16;
    QTest::newRow("far on") << QByteArray(100, 'a') + "\n=" << false << 101;
    QTest::newRow("a wanted byte without an LF before it") << QByteArray(40, 'M') << false << -1;
    QTest::newRow("empty line") << QByteArray("Subject: x\n\nbody") << true << 11;
    QTest::newRow("empty line after a long head") << QByteArray(33, 'h') + "\n\n" << true << 34;
    // The second LF is at offset 17, the last byte of the text, so the search has to look at the
    // final byte without going beyond it.
    QTest::newRow("LF LF as the last two bytes") << a15 + "a\n\n" << true << 17;
    QTest::newRow("no empty line") << QByteArray("a\nb\nc\n") << true << -1;
}

void UtilTest::lineStartingWith()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, emptyLine);
    QFETCH(int, expected);
    // A buffer of exactly the text's size, so that a read past its end shows
    // under the address sanitizer.
    const std::unique_ptr<char[]> bytes(new char[size_t(qMax(text.size(), 1))]);
    // For an empty text the buffer still has one byte, but nothing is copied and begin equals end,
    // so the search gets an empty range.
    std::memcpy(bytes.get(), text.constData(), size_t(text.size()));
    const char *const begin = bytes.get();
    const char *const end = begin + text.size();
    // The wanted bytes are template arguments, fixed at compile time, so the row's flag can only
    // choose between two instantiations.
    const char *const found = emptyLine ? Ascii::findLineStartingWith<'\n'>(begin, end)
                                        : Ascii::findLineStartingWith<'b', 'M', '='>(begin, end);
    // A null result becomes -1, which no real offset can equal.
    QCOMPARE(found ? int(found - begin) : -1, expected);
}

void UtilTest::crlfToLf_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("pair replaced, bare CR stays") << QByteArray("a\r\nb\rc") << QByteArray("a\nb\rc");
    // The output again contains CR LF, which must stay: the replacement is a single pass and does
    // not look at its own result.
    QTest::newRow("CR before a pair stays") << QByteArray("\r\r\n") << QByteArray("\r\n");
    QTest::newRow("pairs at both ends") << QByteArray("\r\nx\r\n") << QByteArray("\nx\n");
    QTest::newRow("LF CR is no pair") << QByteArray("a\n\rb") << QByteArray("a\n\rb");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void UtilTest::crlfToLf()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(CRLFtoLF(input), expected);
    // The pointer overload gets no length, so the rows must not contain a NUL byte.
    QCOMPARE(CRLFtoLF(input.constData()), expected);
}

void UtilTest::crToLf_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    // The first CR decides for the whole text. Here b follows it, so all CRs are replaced, and the
    // later CR LF becomes two LFs.
    QTest::newRow("first CR bare: every CR replaced")
        << QByteArray("a\rb\r\nc") << QByteArray("a\nb\n\nc");
    // An LF follows the first CR, so the text counts as CR LF text and even the bare CR further on
    // is left alone.
    QTest::newRow("first CR in a pair: unchanged") << QByteArray("a\r\nb\rc") << QByteArray("a\r\nb\rc");
    QTest::newRow("pair at the very start: unchanged")
        << QByteArray("\r\na\rb") << QByteArray("\r\na\rb");
    QTest::newRow("CR as last byte") << QByteArray("a\r") << QByteArray("a\n");
    QTest::newRow("no CR") << QByteArray("a\nb") << QByteArray("a\nb");
}

void UtilTest::crToLf()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(CRtoLF(input), expected);
    QCOMPARE(CRtoLF(input.constData()), expected);
}

void UtilTest::lfToCrlf_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    // The first LF decides here as well. It has no CR before it, so a CR goes in before every LF,
    // and the existing CR LF turns into CR CR LF.
    QTest::newRow("first LF bare: every LF gets a CR")
        << QByteArray("a\nb\r\nc") << QByteArray("a\r\nb\r\r\nc");
    QTest::newRow("first LF after CR: unchanged") << QByteArray("a\r\nb\nc") << QByteArray("a\r\nb\nc");
    QTest::newRow("LF as first byte") << QByteArray("\na") << QByteArray("\r\na");
    QTest::newRow("no LF") << QByteArray("a\rb") << QByteArray("a\rb");
}

void UtilTest::lfToCrlf()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(LFtoCRLF(input), expected);
}

void UtilTest::foldHeader_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray nine = run('a', 9);
    // 8 bytes of name and colon plus 7 times 10 bytes make 78, the longest line that is left
    // whole. One more byte in the next row forces a fold.
    const QByteArray field78 = "Subject:" + (" " + nine).repeated(7);
    QTest::newRow("78 bytes unchanged") << field78 << field78;
    QTest::newRow("79 bytes folded after the colon")
        << field78 + "b" << "Subject:\n" + field78.mid(8) + "b";
    // The break goes before a blank and keeps it, so the blank opens the continuation line. Eleven
    // words fill 77 bytes and a twelfth would make 84, so the second break comes after word10.
    QTest::newRow("twenty words")
        << "Subject:" + words(0, 19) << "Subject:\n" + words(0, 10) + "\n" + words(11, 19);
    // Three addresses end the first line at 3 + 3 * 22 = 69 bytes; a fourth would make 91. The
    // comma wins over the blank after the colon, which is where a field without such a comma
    // breaks first.
    QTest::newRow("six addresses break after the third comma")
        << "To:" + addresses(1, 6) << "To:" + addresses(1, 3) + "\n" + addresses(4, 6);
    // The continuation line is 101 bytes long and stays so, because there is no further blank to
    // break at.
    QTest::newRow("100 letters after the blank")
        << "Subject: " + run('x', 100) << "Subject:\n " + run('x', 100);
    // After the break at the colon 94 bytes remain. The blank before the c run would fit at 53
    // bytes but follows a backslash, so the earlier blank is taken, leaving a last line of 73
    // bytes.
    QTest::newRow("blank after a backslash is no break")
        << "Subject: " + run('a', 20) + " " + run('b', 30) + "\\ " + run('c', 40)
        << "Subject:\n " + run('a', 20) + "\n " + run('b', 30) + "\\ " + run('c', 40);
    QTest::newRow("comma-blank outside quotes preferred")
        << "To: " + run('a', 40) + " q, r " + run('b', 40)
        << "To: " + run('a', 40) + " q,\n r " + run('b', 40);
    // The comma is inside quotes and gives no preferred break, so the field breaks after the
    // colon. The remaining 89 bytes are still too long and break once more, after the closing
    // quote.
    QTest::newRow("comma-blank inside quotes not preferred")
        << "To: " + run('a', 40) + " \"q, r\" " + run('b', 40)
        << "To:\n " + run('a', 40) + " \"q, r\"\n " + run('b', 40);
    // The first line has 79 bytes and is folded. The line after the existing LF has 71, counted
    // from that LF, and is left as it is.
    QTest::newRow("existing fold restarts the count")
        << "Subject: " + run('a', 70) + "\n " + run('b', 70)
        << "Subject:\n " + run('a', 70) + "\n " + run('b', 70);
    // The blank that opens the second line cannot be a break, since that would leave an empty line
    // before it. The next blank comes after 81 bytes, so the line exceeds 78.
    QTest::newRow("blank after an existing LF is no break")
        << "Subject: x\n " + run('b', 80) + " c" << "Subject: x\n " + run('b', 80) + "\n c";
    // Only a blank may begin a continuation line: with no blank after the
    // colon the first break goes at a later blank, or nowhere.
    QTest::newRow("no blank after colon, no blank at all")
        << "Subject:" + run('x', 100) << "Subject:" + run('x', 100);
    QTest::newRow("no blank after colon, break at a later blank")
        << "Subject:" + run('x', 50) + " " + run('y', 50)
        << "Subject:" + run('x', 50) + "\n " + run('y', 50);
    // This field and the next have 101 and 82 bytes and a blank to break at, yet they come back
    // unchanged: without a colon that has something after it, nothing is folded.
    QTest::newRow("no colon") << run('a', 50) + " " + run('b', 50) << run('a', 50) + " " + run('b', 50);
    QTest::newRow("colon as last byte") << run('a', 40) + " " + run('b', 40) + ":"
                                        << run('a', 40) + " " + run('b', 40) + ":";
}

void UtilTest::foldHeader()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, expected);
    const ExactBytes bytes(field);
    const QByteArray folded = Velin::foldHeader(overExactBytes(bytes));
    QCOMPARE(folded, expected);
    // Folding adds line breaks and nothing else.
    QCOMPARE(Velin::unfoldHeader(folded), Velin::unfoldHeader(field));
}

// Unfolding takes the white space around a line break for one blank, so a
// blank next to other white space is never a break: a value with runs of
// blanks unfolds to itself.
void UtilTest::foldKeepsBlankRuns_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("expected");

    // After the colon 94 bytes remain. A break at the two blanks would unfold to a single blank
    // and change the value, so the single blank before the b run is used.
    QTest::newRow("two blanks are no break point")
        << "Subject: " + run('a', 40) + " " + run('b', 20) + "  " + run('c', 30)
        << "Subject:\n " + run('a', 40) + "\n " + run('b', 20) + "  " + run('c', 30);
    QTest::newRow("blank before a tab is no break point")
        << "Subject: " + run('a', 40) + " " + run('b', 20) + " \t" + run('c', 30)
        << "Subject:\n " + run('a', 40) + "\n " + run('b', 20) + " \t" + run('c', 30);
    QTest::newRow("blank after a tab is no break point")
        << "Subject: " + run('a', 40) + " " + run('b', 20) + "\t " + run('c', 30)
        << "Subject:\n " + run('a', 40) + "\n " + run('b', 20) + "\t " + run('c', 30);
    // The blank after the colon is next to another one, so even this usual first break is given up
    // and the first line keeps 60 bytes.
    QTest::newRow("two blanks after the colon")
        << "Subject:  " + run('a', 50) + " " + run('b', 40)
        << "Subject:  " + run('a', 50) + "\n " + run('b', 40);
    QTest::newRow("comma and two blanks not preferred")
        << "To: " + run('a', 40) + ",  " + run('b', 20) + " " + run('c', 30)
        << "To:\n " + run('a', 40) + ",  " + run('b', 20) + "\n " + run('c', 30);
    QTest::newRow("only runs of blanks: one long line")
        << "Subject:" + ("  " + run('x', 9)).repeated(8) << "Subject:" + ("  " + run('x', 9)).repeated(8);
    // A break here would leave a line holding just a blank, and unfolding would drop that blank
    // from the end of the value.
    QTest::newRow("blank at the end is no break point")
        << "Subject:" + run('a', 90) + " " << "Subject:" + run('a', 90) + " ";
    QTest::newRow("date with two blanks")
        << QByteArray("X-Long-Date-Field-Name-Spelled-Out: Fri,  9 Aug 2002 10:14:41 +0100 (IST)  and more")
        << QByteArray("X-Long-Date-Field-Name-Spelled-Out:\n Fri,  9 Aug 2002 10:14:41 +0100 (IST)  and more");
}

void UtilTest::foldKeepsBlankRuns()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, expected);
    const ExactBytes bytes(field);
    const QByteArray folded = Velin::foldHeader(overExactBytes(bytes));
    QCOMPARE(folded, expected);
    // The rows contain no line break of their own, so the result must equal the field itself and
    // not merely its unfolded form.
    QCOMPARE(Velin::unfoldHeader(folded), field);
}

void UtilTest::unfoldHeader_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("blank continuation") << QByteArray("Subject: a\n b") << QByteArray("Subject: a b");
    QTest::newRow("white space around CR LF") << QByteArray("a  \r\n\tb") << QByteArray("a b");
    QTest::newRow("LF without white space") << QByteArray("a\nb") << QByteArray("a b");
    QTest::newRow("several LFs and blanks") << QByteArray("a \n\n \n b") << QByteArray("a b");
    // Right after an LF, =20 and =09 stand for a blank and a tab and are taken into the fold,
    // provided that more text follows. The rows below show the cases where the same characters
    // stay literal.
    QTest::newRow("encoded blank") << QByteArray("x\n=20y") << QByteArray("x y");
    QTest::newRow("encoded tab and white space after it") << QByteArray("x\n=09\t y") << QByteArray("x y");
    QTest::newRow("encoded blank with nothing after it") << QByteArray("x\n=20") << QByteArray("x =20");
    QTest::newRow("truncated encoded blank") << QByteArray("x\n=2") << QByteArray("x =2");
    QTest::newRow("other encoded byte") << QByteArray("x\n=3Dy") << QByteArray("x =3Dy");
    QTest::newRow("encoded blank not right after LF") << QByteArray("x\n =20y") << QByteArray("x =20y");
    // A break at either end of the text leaves nothing behind, not even the one blank that
    // replaces a break between two pieces of text.
    QTest::newRow("LF at the end") << QByteArray("a\n ") << QByteArray("a");
    QTest::newRow("LF at the start") << QByteArray("\n a") << QByteArray("a");
    QTest::newRow("only white space") << QByteArray(" \n\t ") << QByteArray();
    QTest::newRow("inner white space stays") << QByteArray("a  b\n c") << QByteArray("a  b c");
    // The literal is split before b because a hex escape takes in all hex digits that follow, and
    // b is one.
    QTest::newRow("8-bit bytes are not white space")
        << QByteArray("a\xa0\n\xa0" "b") << QByteArray("a\xa0 \xa0" "b");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void UtilTest::unfoldHeader()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const ExactBytes bytes(input);
    QCOMPARE(Velin::unfoldHeader(bytes.begin(), bytes.size()), expected);
    QCOMPARE(Velin::unfoldHeader(overExactBytes(bytes)), expected);
}

void UtilTest::findValueEnd_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    // When the value begins on a continuation line, the start is moved past the line break and its
    // white space; otherwise it stays as given.
    QTest::addColumn<int>("movedStart");
    QTest::addColumn<bool>("folded");

    QTest::newRow("one line") << QByteArray("A: v\nB: w\n") << 3 << 4 << 3 << false;
    QTest::newRow("no LF") << QByteArray("A: v") << 3 << 4 << 3 << false;
    QTest::newRow("LF as final byte") << QByteArray("A: v\n") << 3 << 4 << 3 << false;
    // The LF at 4 is followed by a blank, so the value goes on to the LF at 7. The end is the
    // offset of the closing LF, or the text's size if there is none.
    QTest::newRow("blank continuation") << QByteArray("A: v\n w\nB:") << 3 << 7 << 3 << true;
    QTest::newRow("tab continuation up to the end") << QByteArray("A: v\n\tw") << 3 << 7 << 3 << true;
    QTest::newRow("encoded blank continuation") << QByteArray("A: v\n=20w\nB") << 3 << 9 << 3 << true;
    // An encoded tab continues the value even with nothing after it, so the end is 8, the size of
    // the text. unfoldHeader differs here: it keeps such an ending as literal text.
    QTest::newRow("encoded blank as last three bytes") << QByteArray("A: v\n=09") << 3 << 8 << 3 << true;
    QTest::newRow("truncated encoded blank") << QByteArray("A: v\n=2") << 3 << 4 << 3 << false;
    QTest::newRow("empty line ends the field") << QByteArray("A: v\n\n w") << 3 << 4 << 3 << false;
    // The start moves from the LF at 2 to the v at 4. The break that was skipped does not count as
    // a fold, so the flag is false; it becomes true only for a break inside the value.
    QTest::newRow("value on a continuation line") << QByteArray("A:\n v\n") << 2 << 5 << 4 << false;
    QTest::newRow("value on a folded continuation line")
        << QByteArray("A:\n v\n w\nB") << 2 << 8 << 4 << true;
    QTest::newRow("value on a continuation line opening with an encoded blank")
        << QByteArray("A:\n=09v\nB") << 2 << 7 << 6 << false;
    QTest::newRow("value after an encoded blank, folded on")
        << QByteArray("A:\n=20v\n w\nB") << 2 << 10 << 6 << true;
    // Nothing follows the white space, so the start is not moved and the value is empty at 2. If
    // an LF follows the blank, as two rows further on, the start does move, to that LF at 4.
    QTest::newRow("an encoded blank alone after the colon's LF: empty value")
        << QByteArray("A:\n=09") << 2 << 2 << 2 << false;
    QTest::newRow("LF and blank at the end: empty value") << QByteArray("A:\n ") << 2 << 2 << 2 << false;
    QTest::newRow("continuation line holding only a blank")
        << QByteArray("A:\n \nB") << 2 << 4 << 4 << false;
    QTest::newRow("empty value") << QByteArray("A:\nB: x") << 2 << 2 << 2 << false;
    QTest::newRow("start past the end") << QByteArray("A:") << 2 << 2 << 2 << false;
    // A start outside the text is returned unchanged as the end, with the flag false.
    QTest::newRow("negative start") << QByteArray("A: v") << -1 << -1 << -1 << false;
}

void UtilTest::findValueEnd()
{
    QFETCH(QByteArray, source);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, movedStart);
    QFETCH(bool, folded);

    const ExactBytes bytes(source);
    int valueStart = start;
    // Starting from the opposite of the expected flag shows that the function writes it in both
    // cases.
    bool wasFolded = !folded;
    QCOMPARE(Velin::findValueEnd(overExactBytes(bytes), valueStart, &wasFolded), end);
    QCOMPARE(valueStart, movedStart);
    QCOMPARE(wasFolded, folded);

    // The call above may have moved the start, so it is set again. The flag pointer is optional
    // and may be null.
    valueStart = start;
    QCOMPARE(Velin::findValueEnd(overExactBytes(bytes), valueStart, nullptr), end);
}

void UtilTest::extractHeader_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray block("From: a\nsubject: Hi\n there\nTo: b\n");
    QTest::newRow("folded, other case") << block << QByteArray("Subject") << QByteArray("Hi there");
    QTest::newRow("first field") << block << QByteArray("From") << QByteArray("a");
    QTest::newRow("last field") << block << QByteArray("TO") << QByteArray("b");
    // A null QByteArray compares equal to an empty one, so these rows do not tell a missing field
    // from one with an empty value.
    QTest::newRow("absent") << block << QByteArray("Cc") << QByteArray();
    QTest::newRow("blank before the colon") << QByteArray("Subject : x\n") << QByteArray("Subject")
                                            << QByteArray();
    QTest::newRow("first of two") << QByteArray("X-A: 1\nX-A: 2\n") << QByteArray("X-A") << QByteArray("1");
    QTest::newRow("name inside a longer name") << QByteArray("X-Subject: a\nSubject: b\n")
                                               << QByteArray("Subject") << QByteArray("b");
    // The name counts only at the start of a line, with the colon directly after it.
    QTest::newRow("name inside a value") << QByteArray("A: Subject: x\n") << QByteArray("Subject")
                                         << QByteArray();
    // One blank after the colon is not part of the value, but a tab is kept.
    QTest::newRow("tab after the colon stays") << QByteArray("Subject:\tx\n") << QByteArray("Subject")
                                               << QByteArray("\tx");
    QTest::newRow("folded with a tab") << QByteArray("Subject: a\n\tb\n") << QByteArray("Subject")
                                       << QByteArray("a b");
    QTest::newRow("value on the next line") << QByteArray("Subject:\n Hi\nTo: b")
                                            << QByteArray("Subject") << QByteArray("Hi");
    QTest::newRow("colon at the end") << QByteArray("Subject:") << QByteArray("Subject") << QByteArray();
    QTest::newRow("blank at the end") << QByteArray("Subject: ") << QByteArray("Subject") << QByteArray();
    QTest::newRow("name longer than the block") << QByteArray("Sub") << QByteArray("Subject")
                                                << QByteArray();
    // In Latin-1 these bytes are the two cases of one letter. Case is ignored for ASCII letters
    // only, so they do not match.
    QTest::newRow("8-bit letters compared exactly")
        << QByteArray("\xc4: x\n") << QByteArray("\xe4") << QByteArray();
    QTest::newRow("empty block") << QByteArray() << QByteArray("Subject") << QByteArray();
}

void UtilTest::extractHeader()
{
    QFETCH(QByteArray, block);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, expected);
    const ExactBytes bytes(block);
    QCOMPARE(Velin::extractHeader(overExactBytes(bytes), name), expected);
}

void UtilTest::addQuotes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("expected");

    QTest::newRow("blank alone needs no quotes") << "John Smith" << false << "John Smith";
    QTest::newRow("full stop") << "John Q. Public" << false << "\"John Q. Public\"";
    QTest::newRow("double quote escaped") << "a\"b" << false << "\"a\\\"b\"";
    QTest::newRow("backslash escaped") << "a\\b" << false << "\"a\\\\b\"";
    // Quoting does not detect text that is already quoted: the existing quotes are escaped and a
    // new pair is put around them.
    QTest::newRow("applied twice") << "\"a.b\"" << false << "\"\\\"a.b\\\"\"";
    QTest::newRow("forced") << "plain" << true << "\"plain\"";
    QTest::newRow("empty, forced") << QString() << true << "\"\"";
    QTest::newRow("empty") << QString() << false << QString();
    QTest::newRow("Latin-1 letters need no quotes") << "J\u00f6rg M\u00fcller" << false << "J\u00f6rg M\u00fcller";
    QTest::newRow("other punctuation needs no quotes") << "a-b_c!d?e/f'g" << false << "a-b_c!d?e/f'g";
    // None of these characters is escaped, so the expected text is simply the input between two
    // quotes. The quote and the backslash need escaping and have their own rows above.
    for (const char special : QByteArray("=][:;,.@<>)(")) {
        const QString text = QLatin1String("x") + QLatin1Char(special) + QLatin1String("y");
        QTest::newRow(qPrintable(QLatin1String("special ") + QLatin1Char(special)))
            << text << false << QLatin1Char('"') + text + QLatin1Char('"');
    }
}

void UtilTest::addQuotes()
{
    QFETCH(QString, text);
    QFETCH(bool, force);
    QFETCH(QString, expected);

    QString quoted = text;
    Velin::addQuotes(quoted, force);
    QCOMPARE(quoted, expected);
    // The rows must stay within Latin-1, since toLatin1 would lose other characters and the byte
    // overload would be tested on different text.
    QByteArray quotedBytes = text.toLatin1();
    Velin::addQuotes(quotedBytes, force);
    QCOMPARE(quotedBytes, expected.toLatin1());

    // removeQuotes undoes it.
    Velin::removeQuotes(quoted);
    QCOMPARE(quoted, text);
    Velin::removeQuotes(quotedBytes);
    QCOMPARE(quotedBytes, text.toLatin1());
}

void UtilTest::removeQuotes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("escaped quote inside") << "\"a\\\"b\"" << "a\"b";
    QTest::newRow("escaped backslash inside") << "\"a\\\\b\"" << "a\\b";
    // A backslash is an escape only between quotes; outside them it is ordinary text.
    QTest::newRow("backslash outside stays") << "a\\b" << "a\\b";
    // Quotes are removed wherever they stand, and the text on both sides is joined.
    QTest::newRow("quotes in the middle") << "x\"y z\"w" << "xy zw";
    QTest::newRow("odd number of quotes") << "\"abc" << "abc";
    // The backslash has no character to escape, so it is dropped.
    QTest::newRow("backslash as last character inside") << "\"a\\" << "a";
    QTest::newRow("8-bit text kept") << "\"\u00e9t\u00e9\"" << "\u00e9t\u00e9";
    QTest::newRow("no quotes") << "abc" << "abc";
}

void UtilTest::removeQuotes()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    QString unquoted = text;
    Velin::removeQuotes(unquoted);
    QCOMPARE(unquoted, expected);
    QByteArray unquotedBytes = text.toLatin1();
    Velin::removeQuotes(unquotedBytes);
    QCOMPARE(unquotedBytes, expected.toLatin1());
}

void UtilTest::isUsAscii_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    QTest::newRow("letters") << "abc" << true;
    QTest::newRow("e with acute accent") << "caf\u00e9" << false;
    QTest::newRow("empty") << QString() << true;
    // These are the two ends of the accepted range, 1 to 127.
    QTest::newRow("U+0001 and U+007F") << "\x01\x7f" << true;
    // NUL is rejected. The string is built from a QChar because a C string literal would end at
    // the NUL and give an empty text.
    QTest::newRow("NUL") << QString(QChar(0)) << false;
    QTest::newRow("U+0080") << "a\u0080" << false;
    QTest::newRow("outside the BMP") << "a\U0001F600" << false;
}

void UtilTest::isUsAscii()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(Velin::isUsAscii(text), expected);
}

void UtilTest::uniqueTokens()
{
    // The form is a decimal number, a dot and exactly ten letters or digits. The lower-case w is
    // left out of the class, so a token containing it fails.
    const QRegularExpression tokenPattern(QStringLiteral("^([0-9]+)\\.[0-9a-vx-zA-Z]{10}$"));
    QSet<QByteArray> seen;
    for (int i = 0; i < 200; ++i) {
        const QByteArray token = makeUniqueToken();
        const QRegularExpressionMatch match = tokenPattern.match(QString::fromLatin1(token));
        QVERIFY2(match.hasMatch(), token.constData());
        bool ok = false;
        // The pattern allows a number of any length, so the conversion is what checks its range.
        match.captured(1).toUInt(&ok);
        QVERIFY2(ok, token.constData()); // fits 32 bits
        // Only the part from the dot on is stored, so the ten characters must differ by themselves
        // across 200 tokens, without help from the number.
        seen.insert(token.mid(token.indexOf('.')));
    }
    QCOMPARE(seen.size(), 200);

    const QByteArray boundary = multiPartBoundary();
    QVERIFY(boundary.startsWith("nextPart"));
    // The prefix nextPart is 8 bytes long; what follows must have the same form as a token.
    QVERIFY(tokenPattern.match(QString::fromLatin1(boundary.mid(8))).hasMatch());
}

// The tests run without a GUI application object. The moc output is included below because a class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(UtilTest)
#include "tst_util.moc"
