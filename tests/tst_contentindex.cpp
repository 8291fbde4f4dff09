/*
 * Tests how a dotted number path is parsed, written back, edited at either end, copied, compared
 * and hashed. The parsing and equality tests run once for each row of their data functions, whose
 * column names and types must match what the tests fetch. The other tests build their own values
 * and compare them as text.
 */
#include <Velin/contentindex.h>

#include <QtTest>

using Velin::ContentIndex;

class ContentIndexTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void popPushUp();
    void copiesDoNotShareChanges();
    void equality_data();
    void equality();
};

void ContentIndexTest::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("written");

    QTest::newRow("three levels") << "1.2.3" << true << "1.2.3";
    QTest::newRow("one") << "7" << true << "7";
    QTest::newRow("zero stays") << "1.0" << true << "1.0";
    // The text written comes from the parsed numbers, not the input: "+02" is read as 2, so the
    // result is "1.2".
    QTest::newRow("blanks, plus sign and leading zeros") << " 1.+02 " << true << "1.2";
    // 4294967295 is 2^32 - 1, the highest value an unsigned 32-bit part holds; one more makes the
    // whole text invalid.
    QTest::newRow("largest") << "4294967295" << true << "4294967295";
    QTest::newRow("empty text") << "" << false << "";
    QTest::newRow("letter") << "a" << false << "";
    QTest::newRow("letter after number") << "1.x" << false << "";
    QTest::newRow("empty middle part") << "1..2" << false << "";
    QTest::newRow("trailing dot") << "1." << false << "";
    QTest::newRow("leading dot") << ".1" << false << "";
    QTest::newRow("negative") << "-1" << false << "";
    QTest::newRow("too large") << "4294967296" << false << "";
}

void ContentIndexTest::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, written);

    const ContentIndex index(text);
    QCOMPARE(index.isValid(), valid);
    QCOMPARE(index.toString(), written);
}

void ContentIndexTest::popPushUp()
{
    ContentIndex index(QStringLiteral("1.2.3"));
    QCOMPARE(index.pop(), 1u);
    QCOMPARE(index.toString(), QStringLiteral("2.3"));

    index = ContentIndex(QStringLiteral("1.2.3"));
    QCOMPARE(index.up(), 3u);
    QCOMPARE(index.toString(), QStringLiteral("1.2"));
    // push() adds at the front, so it reverses pop() and not up(): "1.2" becomes "4.1.2".
    index.push(4);
    QCOMPARE(index.toString(), QStringLiteral("4.1.2"));

    ContentIndex empty;
    // 0 is also a legal part, as in "1.0", so the return value alone does not reveal an empty
    // index; isValid() does.
    QCOMPARE(empty.pop(), 0u);
    QCOMPARE(empty.up(), 0u);
    QVERIFY(!empty.isValid());
}

void ContentIndexTest::copiesDoNotShareChanges()
{
    const ContentIndex original(QStringLiteral("1.2.3"));
    ContentIndex copy(original);
    copy.pop();
    ContentIndex assigned;
    assigned = original;
    assigned.push(9);
    const ContentIndex &same = assigned;
    assigned = same; // self-assignment changes nothing
    // Compared only after both copies were changed, so that data still shared with them would show
    // here.
    QCOMPARE(original.toString(), QStringLiteral("1.2.3"));
    QCOMPARE(copy.toString(), QStringLiteral("2.3"));
    QCOMPARE(assigned.toString(), QStringLiteral("9.1.2.3"));
}

void ContentIndexTest::equality_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same path") << "1.2" << "1.2" << true;
    QTest::newRow("reversed") << "1.2" << "2.1" << false;
    QTest::newRow("longer") << "1.2" << "1.2.1" << false;
    // Two texts that fail to parse compare equal, whatever they contained.
    QTest::newRow("both invalid") << "x" << "" << true;
}

void ContentIndexTest::equality()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(bool, equal);

    const ContentIndex a(left);
    const ContentIndex b(right);
    QCOMPARE(a == b, equal);
    QCOMPARE(a != b, !equal);
    // Equal values must hash alike, while different ones may collide, so unequal rows skip this.
    if (equal)
        QCOMPARE(qHash(a), qHash(b));
}

QTEST_GUILESS_MAIN(ContentIndexTest)
#include "tst_contentindex.moc"
