/*
 * Data-driven tests feed strings with Unicode direction controls to Velin::balanceBidiState and
 * Velin::removeBidiControlChars and check both the returned text and the log output. The _data
 * slots fill tables of inputs and expected results, and the slot of the matching name runs once
 * per row. The two main tests pass their input through ExactText, which exposes reads past the end
 * and shows by address whether an unchanged text was copied. A LogCapture is set up before each
 * call under test, so that its messages can be compared afterwards. The expected results of the
 * balance table serve a second time as the inputs of the idempotence test.
 */
#include <Velin/bidi.h>

#include "testsupport.h"

#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// One-character strings rather than QChar values, so the rows can join them to literals with + and
// call repeated(). In the tables pdf closes lre, rle, lro and rlo, while pdi closes lri, rli and
// fsi.
const QString lre(QChar(0x202A));
const QString rle(QChar(0x202B));
const QString pdf(QChar(0x202C));
const QString lro(QChar(0x202D));
const QString rlo(QChar(0x202E));
const QString lri(QChar(0x2066));
const QString rli(QChar(0x2067));
const QString fsi(QChar(0x2068));
const QString pdi(QChar(0x2069));

// Direction marks, the code units next to the span U+202A..U+2069 of the
// controls, and an unassigned code point inside it.
const QString ordinaryNeighbours = QString::fromUtf16(u"\u200E\u200F\u061C\u2029\u2065\u206A");
// One code point held as two UTF-16 units, so a scan by code unit meets both surrogates.
const QString emoji = QString::fromUtf16(u"\U0001F600");

// These are only the starts of messages; the tests add the quoted text. None of the three is a
// prefix of another, so startsWith() can tell them apart.
const QString strayPdfWarning = QStringLiteral("Possible Unicode spoofing (unexpected PDF) detected in");
const QString strayPdiWarning = QStringLiteral("Possible Unicode spoofing (unexpected PDI) detected in");
const QString unbalancedWarning = QStringLiteral("Possible Unicode spoofing detected in");

// A text in an exact-size heap block: QString keeps a NUL after its data,
// which would hide a read at the end from AddressSanitizer.
class ExactText
{
public:
    // An empty text still gets a block of one unit while m_size stays 0, so text() has a real
    // address to wrap.
    explicit ExactText(const QString &text)
        : m_units(new QChar[std::max(int(text.size()), 1)])
        , m_size(text.size())
    {
        std::copy(text.constData(), text.constData() + m_size, m_units.get());
    }
    // fromRawData() does not copy: the returned string borrows the block, so this object must
    // outlive it and every string that still shares its data.
    QString text() const { return QString::fromRawData(m_units.get(), m_size); }
    // Compared with constData() of a result to prove that the same block came back.
    const void *storage() const { return m_units.get(); }

private:
    // Owns the block that the strings from text() point into.
    std::unique_ptr<QChar[]> m_units;
    // Counts UTF-16 units, not characters: the emoji counts as 2.
    int m_size;
};

// Two ranges are needed because U+2065 lies between them and is not a control. Checking single
// code units is enough, since surrogates fall outside both ranges.
bool holdsDirectionControl(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            return true;
    }
    return false;
}

} // namespace

// Qt Test runs the private slots as tests, calling a slot's _data partner first to build its
// table. The class has no fields, so nothing passes from one test to the next through the object.
class BidiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void balance_data();
    void balance();
    void balanceIsIdempotent_data();
    void balanceIsIdempotent();
    void warningQuotesText_data();
    void warningQuotesText();
    void warningsOffWhenLevelDisabled();
    void removeControls_data();
    void removeControls();
};

// balanceIsIdempotent() also reads this table, so every expected value must itself be balanced, or
// a new row fails there.
void BidiTest::balance_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // The start of each warning, in the order logged.
    QTest::addColumn<QStringList>("warnings");

    // Gives the rows an empty value of the column's exact type.
    const QStringList none;

    // Nothing to repair.
    QTest::newRow("empty") << QString() << QString() << none;
    QTest::newRow("no direction controls") << "abc" << "abc" << none;
    QTest::newRow("balanced override") << rlo + "abc" + pdf << rlo + "abc" + pdf << none;
    QTest::newRow("balanced embeddings, nested")
        << lre + "a" + rle + "b" + pdf + "c" + pdf << lre + "a" + rle + "b" + pdf + "c" + pdf << none;
    QTest::newRow("balanced isolates of each kind")
        << lri + "a" + pdi + rli + "b" + pdi + fsi + "c" + pdi
        << lri + "a" + pdi + rli + "b" + pdi + fsi + "c" + pdi << none;
    // U+2029 and U+206A catch a range that is one too wide at either end, and U+2065 catches a
    // single range drawn over the whole span.
    QTest::newRow("marks and the code units around the controls are ordinary")
        << ordinaryNeighbours << ordinaryNeighbours << none;
    QTest::newRow("surrogate pair kept")
        << emoji + rlo << emoji + rlo + pdf << QStringList{unbalancedWarning};

    // Closers that close nothing are dropped, with one warning per kind.
    QTest::newRow("stray PDF") << "abc" + pdf << "abc" << QStringList{strayPdfWarning};
    QTest::newRow("two stray PDF, one warning")
        << "a" + pdf + "b" + pdf << "ab" << QStringList{strayPdfWarning};
    QTest::newRow("100000 stray PDF, one warning")
        << "abc" + pdf.repeated(100000) << "abc" << QStringList{strayPdfWarning};
    QTest::newRow("stray PDF before an opener")
        << pdf + rlo + "abc" + pdf << rlo + "abc" + pdf << QStringList{strayPdfWarning};
    QTest::newRow("only stray PDF") << pdf + pdf << "" << QStringList{strayPdfWarning};
    QTest::newRow("stray PDI") << "abc" + pdi << "abc" << QStringList{strayPdiWarning};
    QTest::newRow("100000 stray PDI, one warning")
        << pdi.repeated(100000) + "abc" << "abc" << QStringList{strayPdiWarning};
    // The PDI finds no open isolate and is dropped, which leaves the override open. The end then
    // gains a PDF, so one input draws both warnings.
    QTest::newRow("PDI does not close an embedding")
        << rlo + "a" + pdi << rlo + "a" + pdf << QStringList{strayPdiWarning, unbalancedWarning};
    // The PDI comes first in the text, yet the PDF warning is expected first: the order goes by
    // kind, not by position.
    QTest::newRow("stray PDF and stray PDI")
        << pdi + "a" + pdf + "b" + pdi + pdf << "ab" << QStringList{strayPdfWarning, strayPdiWarning};

    // Open levels are closed at the end, innermost first.
    QTest::newRow("open override") << rlo + "abc" << rlo + "abc" + pdf << QStringList{unbalancedWarning};
    QTest::newRow("two open openers")
        << lre + rlo + "abc" << lre + rlo + "abc" + pdf + pdf << QStringList{unbalancedWarning};
    QTest::newRow("100000 open openers, one warning")
        << rlo.repeated(100000) + "abc" << rlo.repeated(100000) + "abc" + pdf.repeated(100000)
        << QStringList{unbalancedWarning};
    QTest::newRow("open isolate") << rli + "abc" << rli + "abc" + pdi << QStringList{unbalancedWarning};
    QTest::newRow("isolate open inside an embedding")
        << rle + "a" + lri + "b" << rle + "a" + lri + "b" + pdi + pdf << QStringList{unbalancedWarning};
    QTest::newRow("embedding open inside an isolate")
        << lri + "a" + rle + "b" << lri + "a" + rle + "b" + pdf + pdi << QStringList{unbalancedWarning};
    // Unwinding from the last opener gives lre PDF, fsi PDI, lro PDF, rlo PDF, lri PDI and rle
    // PDF, which is the expected tail.
    QTest::newRow("deep mixed nesting")
        << rle + lri + rlo + lro + fsi + lre + "x"
        << rle + lri + rlo + lro + fsi + lre + "x" + pdf + pdi + pdf + pdf + pdi + pdf
        << QStringList{unbalancedWarning};
    QTest::newRow("stray PDF and an open override")
        << pdf + rlo + "abc" << rlo + "abc" + pdf << QStringList{strayPdfWarning, unbalancedWarning};

    // A PDI closes the innermost isolate with the embeddings opened inside it.
    QTest::newRow("PDI closes embeddings inside its isolate")
        << lri + rlo + lre + "a" + pdi + "b" << lri + rlo + lre + "a" + pdi + "b" << none;
    // The PDI ends the isolate and the override inside it together, so the PDF that follows has
    // nothing left to close.
    QTest::newRow("PDF after a PDI closed its embedding is stray")
        << lri + rlo + "a" + pdi + pdf << lri + rlo + "a" + pdi << QStringList{strayPdfWarning};
    QTest::newRow("PDI closes only the innermost isolate")
        << lri + rli + "a" + pdi + "b" << lri + rli + "a" + pdi + "b" + pdi << QStringList{unbalancedWarning};
    QTest::newRow("embedding outside stays open after its inner isolate closes")
        << rle + lri + "a" + pdi + "b" << rle + lri + "a" + pdi + "b" + pdf << QStringList{unbalancedWarning};
    // The PDI ends rlo and lri but not rle, which the last PDF closes. Nothing is left over on
    // either side, hence no warning.
    QTest::newRow("PDI leaves embeddings outside its isolate open")
        << rle + lri + rlo + "a" + pdi + "b" + pdf << rle + lri + rlo + "a" + pdi + "b" + pdf << none;

    // A PDF does not reach out of an isolate.
    QTest::newRow("PDF inside an isolate does not close the embedding outside")
        << rlo + "a" + lri + "b" + pdf + "c" + pdi + pdf << rlo + "a" + lri + "b" + "c" + pdi + pdf
        << QStringList{strayPdfWarning};
    // The isolate hides the outer override from the PDF, which is dropped. Both levels are then
    // still open and are closed as PDI, PDF.
    QTest::newRow("PDF inside an open isolate, embedding outside open")
        << rlo + lri + pdf + "a" << rlo + lri + "a" + pdi + pdf
        << QStringList{strayPdfWarning, unbalancedWarning};
    QTest::newRow("PDF inside an isolate closes an embedding of that isolate")
        << rlo + lri + rle + "a" + pdf + "b" << rlo + lri + rle + "a" + pdf + "b" + pdi + pdf
        << QStringList{unbalancedWarning};

    // A final double quote stays last.
    QTest::newRow("quoted name with open override")
        << "\"" + rlo + "Name\"" << "\"" + rlo + "Name" + pdf + "\"" << QStringList{unbalancedWarning};
    QTest::newRow("quoted name, all closers before the quote")
        << "\"" + rle + "a" + lri + "b\"" << "\"" + rle + "a" + lri + "b" + pdi + pdf + "\""
        << QStringList{unbalancedWarning};
    QTest::newRow("quote not last") << "\"" + rlo + "Name\" x" << "\"" + rlo + "Name\" x" + pdf
                                    << QStringList{unbalancedWarning};
    // The final quote needs no opening partner to keep its place at the end.
    QTest::newRow("only a quote after the opener")
        << rlo + "\"" << rlo + pdf + "\"" << QStringList{unbalancedWarning};
    // The input ends in a PDI, not a quote. What counts is the last character left after stray
    // closers are dropped.
    QTest::newRow("quote last once a stray closer is dropped")
        << "\"" + rlo + "Name\"" + pdi << "\"" + rlo + "Name" + pdf + "\""
        << QStringList{strayPdiWarning, unbalancedWarning};
}

void BidiTest::balance()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QFETCH(QStringList, warnings);

    // Declared before the result, and so destroyed after it, because an unchanged result points
    // into this block.
    const ExactText exact(input);
    TestSupport::LogCapture log;
    const QString balanced = Velin::balanceBidiState(exact.text());
    QCOMPARE(balanced, expected);
    // Text that needs no repair is handed back, not copied.
    if (expected == input && !input.isEmpty())
        QCOMPARE(static_cast<const void *>(balanced.constData()), exact.storage());
    // The counts are compared first, and a failed QCOMPARE leaves the function, so the loop cannot
    // index past the end of warnings.
    const QStringList messages = log.messages();
    QCOMPARE(messages.size(), warnings.size());
    // The added space and quote check that the quoted text follows the prefix directly. The
    // failure output is cut to 200 characters, as some rows hold 100000 controls.
    for (int i = 0; i < messages.size(); ++i)
        QVERIFY2(messages.at(i).startsWith(warnings.at(i) + QLatin1String(" \"")),
                 qPrintable(messages.at(i).left(200)));
}

void BidiTest::balanceIsIdempotent_data()
{
    balance_data();
}

// A balanced result needs no further repair and draws no warning.
void BidiTest::balanceIsIdempotent()
{
    // Only this column is fetched: the warnings in the table belong to the original input, not to
    // its repaired form.
    QFETCH(QString, expected);

    TestSupport::LogCapture log;
    QCOMPARE(Velin::balanceBidiState(expected), expected);
    QCOMPARE(log.messages(), QStringList());
}

void BidiTest::warningQuotesText_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("open override")
        << rlo + "moc.elpmaxe"
        << QStringList{unbalancedWarning + QStringLiteral(" \"\\u202Emoc.elpmaxe\"")};
    // All three messages quote the input as it was passed in, including the stray closers that the
    // result drops.
    QTest::newRow("stray closers and open levels")
        << "\"" + pdf + pdi + lro + rli + "x\""
        << QStringList{strayPdfWarning + QStringLiteral(" \"\\\"\\u202C\\u2069\\u202D\\u2067x\\\"\""),
                       strayPdiWarning + QStringLiteral(" \"\\\"\\u202C\\u2069\\u202D\\u2067x\\\"\""),
                       unbalancedWarning + QStringLiteral(" \"\\\"\\u202C\\u2069\\u202D\\u2067x\\\"\"")};
}

// The log shows the text quoted, with its direction controls escaped, so no
// live override reaches the log.
void BidiTest::warningQuotesText()
{
    QFETCH(QString, input);
    QFETCH(QStringList, messages);

    TestSupport::LogCapture log;
    // The result is ignored here; balance() covers it.
    Velin::balanceBidiState(input);
    QCOMPARE(log.messages(), messages);
    QVERIFY(!holdsDirectionControl(log.text()));
}

void BidiTest::warningsOffWhenLevelDisabled()
{
    TestSupport::LogCapture log;
    // Turns off only the warning level of this one category.
    QLoggingCategory::setFilterRules(QStringLiteral("org.ostra.corra.velin.warning=false"));
    // This input has a stray PDF and an open override, which would normally draw two warnings. The
    // repair must still happen when neither is logged.
    QCOMPARE(Velin::balanceBidiState(pdf + rlo + "a"), rlo + "a" + pdf);
    QCOMPARE(log.messages(), QStringList());
}

// Only openers are removed and closers stay, so an expected text may hold closers without a
// partner.
void BidiTest::removeControls_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("no direction controls") << "abc" << "abc";
    QTest::newRow("override removed, PDF kept") << rlo + "abc" + pdf << "abc" + pdf;
    QTest::newRow("embeddings removed") << lre + "x" + rle + "y" << "xy";
    QTest::newRow("every opener removed") << lre + rle + lro + rlo + lri + rli + fsi << "";
    QTest::newRow("isolates removed, PDI kept")
        << lri + "a" + pdi + rli + "b" + pdi + fsi + "c" + pdi << "a" + pdi + "b" + pdi + "c" + pdi;
    QTest::newRow("closers kept") << pdf + pdi + "a" << pdf + pdi + "a";
    QTest::newRow("marks and the code units around the controls kept")
        << ordinaryNeighbours << ordinaryNeighbours;
    QTest::newRow("opener first and last") << rlo + "a" + rlo << "a";
    // Openers and letters alternate, so 200000 units shrink to 100000 through many separate
    // removals rather than one long run.
    QTest::newRow("100000 openers") << (rlo + "a").repeated(100000) << QStringLiteral("a").repeated(100000);
}

void BidiTest::removeControls()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);

    // As in balance(), the block has to outlive the result, which may share it.
    const ExactText exact(input);
    TestSupport::LogCapture log;
    const QString removed = Velin::removeBidiControlChars(exact.text());
    QCOMPARE(removed, expected);
    if (expected == input && !input.isEmpty())
        QCOMPARE(static_cast<const void *>(removed.constData()), exact.storage());
    // Removal stays silent for every row, even where it leaves stray closers that balanceBidiState
    // would warn about.
    QCOMPARE(log.messages(), QStringList());
}

// Supplies main() with a core application and no GUI. The moc output is included below because the
// Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(BidiTest)
#include "tst_bidi.moc"
