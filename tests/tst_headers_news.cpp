/*
 * Checks how the Keywords, MIME-Version, Control, Lines, Newsgroups and Followup-To header classes
 * turn field text into values and back into text. Values mostly go in as exact-size byte buffers
 * and come out through the accessors and as7BitString(), and the read-back tests feed that output
 * to a second object and compare. Several tests load another value first, so that state left over
 * from it shows up in the result. Table-driven tests take their rows from the function of the same
 * name ending in _data. The last tests pass whole message heads through a parsed node and then cut
 * values at every length.
 */
#include "testsupport.h"

#include <Velin/content.h>
#include <Velin/headerfactory.h>
#include <Velin/headers.h>
#include <Velin/util.h>

#include <QtTest>

#include <climits>
#include <memory>

using namespace Velin;
using namespace Velin::Headers;

using GroupList = QVector<QByteArray>;

namespace {

// Fills `header` from an exact-size copy of `raw` that is freed right after
// the call: reading past the value, or keeping a pointer into it, shows up
// under AddressSanitizer.
void readFrom(Base &header, const QByteArray &raw)
{
    const TestSupport::ExactBytes bytes(raw);
    header.from7BitString(bytes.begin(), bytes.size());
}

bool isSevenBit(const QByteArray &bytes)
{
    // The cast matters where plain char is signed: there the byte 0xC3 is -61 and would not
    // compare as 0x80 or above.
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

using TestSupport::parsedNode;

// Compared with the whole captured log in mimeVersionParse(), so it has to match the library's
// message character for character, and a second message would fail the test as well.
const char dotAtomGarbage[] =
    "Tokenizer Warning: trailing garbage after dot-atom in header allowing only a single dot-atom!";

// One header object of each class of this family.
std::unique_ptr<Base> makeHeader(const QByteArray &kind)
{
    if (kind == "Keywords") {
        return std::make_unique<Keywords>();
    }
    if (kind == "MIMEVersion") {
        return std::make_unique<MIMEVersion>();
    }
    if (kind == "Control") {
        return std::make_unique<Control>();
    }
    if (kind == "Lines") {
        return std::make_unique<Lines>();
    }
    if (kind == "Newsgroups") {
        return std::make_unique<Newsgroups>();
    }
    // Any kind not matched above ends up here, so a new class needs its own branch before this
    // line as well as its data rows.
    return std::make_unique<FollowUpTo>();
}

} // namespace

// Lets GroupList serve as the type of a test data column and be fetched from it with QFETCH.
Q_DECLARE_METATYPE(GroupList)

class HeadersNewsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs the slots by name: x_data() fills the table and x() runs once for each row, so
    // the two must be renamed together. There is no shared setup and each test builds its own
    // headers, so no test depends on the order.
    void types_data();
    void types();
    void keywordsParse_data();
    void keywordsParse();
    void keywordsReadBack_data();
    void keywordsReadBack();
    void keywordsFromUnicode_data();
    void keywordsFromUnicode();
    void mimeVersionParse_data();
    void mimeVersionParse();
    void controlParse_data();
    void controlParse();
    void controlSetCancel();
    void linesParse_data();
    void linesParse();
    void linesSet_data();
    void linesSet();
    void newsgroupsParse_data();
    void newsgroupsParse();
    void newsgroupsEndOnEveryInput();
    void newsgroupsFromUnicode();
    void newsgroupsSetGroups();
    void followUpTo();
    void fieldsAsRead_data();
    void fieldsAsRead();
    void prefixesStayInRange_data();
    void prefixesStayInRange();
};

void HeadersNewsTest::types_data()
{
    // The class name and the field name differ in two rows: MIMEVersion writes "MIME-Version", and
    // FollowUpTo writes "Followup-To" with a small u.
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QByteArray>("type");

    QTest::newRow("Keywords") << QByteArray("Keywords") << QByteArray("Keywords");
    QTest::newRow("MIMEVersion") << QByteArray("MIMEVersion") << QByteArray("MIME-Version");
    QTest::newRow("Control") << QByteArray("Control") << QByteArray("Control");
    QTest::newRow("Lines") << QByteArray("Lines") << QByteArray("Lines");
    QTest::newRow("Newsgroups") << QByteArray("Newsgroups") << QByteArray("Newsgroups");
    QTest::newRow("FollowUpTo") << QByteArray("FollowUpTo") << QByteArray("Followup-To");
}

// Fresh objects are empty and write nothing; the generic bases name no field.
void HeadersNewsTest::types()
{
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, type);

    const std::unique_ptr<Base> header = makeHeader(kind);
    QCOMPARE(QByteArray(header->type()), type);
    QVERIFY(header->isEmpty());
    // Even when the field name is asked for, an empty header gives no text at all, not a bare
    // "Keywords: ".
    QCOMPARE(header->as7BitString(true), QByteArray());
    QCOMPARE(header->asUnicodeString(), QString());
    QVERIFY(!header->isMimeHeader());

    QCOMPARE(Generics::PhraseList().type(), "");
    QCOMPARE(Generics::DotAtom().type(), "");
}

// ---------------------------------------------------------------------------

void HeadersNewsTest::keywordsParse_data()
{
    // An element with nothing between its commas is dropped, while a quoted empty string is a
    // phrase of its own. Newsgroups differs: it keeps an empty name between two commas.
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QStringList>("phrases");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("empty element skipped")
        << QByteArray("alpha, beta,,gamma") << QStringList{"alpha", "beta", "gamma"}
        << QByteArray("alpha, beta, gamma");
    QTest::newRow("comma in quotes") << QByteArray("\"a, b\", c") << QStringList{"a, b", "c"}
                                     << QByteArray("\"a, b\", c");
    // The charset of the input is not kept for output: ö arrives as the two UTF-8 bytes C3 B6 and
    // leaves as the single ISO-8859-1 byte F6.
    QTest::newRow("encoded word") << QByteArray("=?utf-8?q?K=C3=B6ln?=, Bonn")
                                  << QStringList{QStringLiteral("Köln"), "Bonn"}
                                  << QByteArray("=?ISO-8859-1?Q?K=F6ln?=, Bonn");
    // Comments vanish, the line break with its blank counts as folding, and the two blanks between
    // beta and gamma shrink to one because both words form a single phrase.
    QTest::newRow("comments, blanks, folding")
        << QByteArray(" (c) alpha (d) ,\n beta  gamma ") << QStringList{"alpha", "beta gamma"}
        << QByteArray("alpha, beta gamma");
    QTest::newRow("commas at the ends") << QByteArray(",a,") << QStringList{"a"} << QByteArray("a");
    QTest::newRow("empty quoted string") << QByteArray("\"\", a") << QStringList{"", "a"}
                                         << QByteArray("\"\", a");
    QTest::newRow("commas only") << QByteArray(" , ,,") << QStringList() << QByteArray();
    QTest::newRow("empty") << QByteArray() << QStringList() << QByteArray();
    // What reads before the element that is no phrase is kept.
    QTest::newRow("stops at an angle bracket")
        << QByteArray("a, <b>, c") << QStringList{"a"} << QByteArray("a");
    QTest::newRow("stops at an unclosed comment")
        << QByteArray("a, (b") << QStringList{"a"} << QByteArray("a");
}

void HeadersNewsTest::keywordsParse()
{
    QFETCH(QByteArray, raw);
    QFETCH(QStringList, phrases);
    QFETCH(QByteArray, written);

    Keywords header;
    // The second read has to replace the first completely. The rows that expect no phrases would
    // otherwise still show "previous".
    readFrom(header, "previous");
    readFrom(header, raw);
    QCOMPARE(header.phrases(), phrases);
    QCOMPARE(header.isEmpty(), phrases.isEmpty());
    QCOMPARE(header.as7BitString(false), written);
    QCOMPARE(header.as7BitString(true), written.isEmpty() ? QByteArray() : "Keywords: " + written);
    // The Unicode form joins the phrases without quoting them: "a, b" and "c" give a, b, c, from
    // which the two phrases can no longer be told apart.
    QCOMPARE(header.asUnicodeString(), phrases.join(QLatin1String(", ")));
}

void HeadersNewsTest::keywordsReadBack_data()
{
    // Each raw value holds exactly one phrase, since the test appends a second one to it. The
    // phrases contain characters that have a meaning in the field's syntax, so writing them bare
    // would change what is read back.
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("phrase");

    QTest::newRow("plain words") << QByteArray("alpha beta") << QStringLiteral("alpha beta");
    QTest::newRow("comma") << QByteArray("\"a, b\"") << QStringLiteral("a, b");
    QTest::newRow("quotes and backslash")
        << QByteArray("\"say \\\"hi\\\" \\\\ there\"") << QStringLiteral("say \"hi\" \\ there");
    QTest::newRow("dot") << QByteArray("\"Mr. Smith\"") << QStringLiteral("Mr. Smith");
    QTest::newRow("doubled and outer blanks") << QByteArray("\" a  b \"") << QStringLiteral(" a  b ");
    QTest::newRow("tab") << QByteArray("\"a\tb\"") << QStringLiteral("a\tb");
    QTest::newRow("equals sign") << QByteArray("\"a=b\"") << QStringLiteral("a=b");
    // The backslash keeps the quoted text from being taken for an encoded word, so the phrase is
    // the literal characters. The writer has to protect them again, or the second read would
    // decode them to "x".
    QTest::newRow("looks like an encoded word")
        << QByteArray("\"\\=?utf-8?q?x?=\"") << QStringLiteral("=?utf-8?q?x?=");
    // A null QString compares equal to the empty phrase that is read here.
    QTest::newRow("empty") << QByteArray("\"\"") << QString();
    // In Q encoding =2C is a comma, =22 a quote, =3C and =3E the angle brackets, and an underscore
    // is a blank. Decoded specials belong to the phrase and do not split the list.
    QTest::newRow("specials encoded") << QByteArray("=?utf-8?q?a=2C_=22b=22_=3Cc=3E?=")
                                      << QStringLiteral("a, \"b\" <c>");
    QTest::newRow("line break") << QByteArray("=?utf-8?q?a=0Ab?=") << QStringLiteral("a\nb");
    QTest::newRow("beyond Latin-1") << QByteArray("=?utf-8?b?5pel5pys?=") << QStringLiteral("日本");
    // The blank between the quoted string and the encoded word becomes one blank of the phrase,
    // while the two blanks inside the quotes both stay. The next row checks the same with the
    // order reversed.
    QTest::newRow("quoted words before an encoded one")
        << QByteArray("\"x  y\" =?utf-8?q?=C3=BC?=") << QStringLiteral("x  y ü");
    QTest::newRow("quoted words after an encoded one")
        << QByteArray("=?utf-8?q?=C3=BC?= \"x  y\"") << QStringLiteral("ü x  y");
    // "?=" is what closes an encoded word and "=?" is what opens one, so this row and the next put
    // these marks next to a real encoded word, where they must stay plain text.
    QTest::newRow("\"?=\" after an encoded word")
        << QByteArray("=?utf-8?q?=C3=BC?= \"a?=b\"") << QStringLiteral("ü a?=b");
    QTest::newRow("\"=?\" before an encoded word")
        << QByteArray("\"\\=?a\" =?utf-8?q?=C3=BC?=") << QStringLiteral("=?a ü");
    QTest::newRow("blanks around a non-ASCII word")
        << QByteArray("=?utf-8?q?_=C3=BC_?=") << QStringLiteral(" ü ");
    // "Grüße, " takes 9 bytes in UTF-8, so twelve copies make 108 bytes and 144 base64 characters,
    // without padding. The reader must accept this one long word, and the written form must
    // survive folding with its commas and the blank at its end.
    QTest::newRow("long non-ASCII phrase")
        << QByteArray("=?utf-8?b?") + QStringLiteral("Grüße, ").repeated(12).toUtf8().toBase64() + "?="
        << QStringLiteral("Grüße, ").repeated(12);
}

// Each phrase is written so that it reads back as itself, alone and beside
// others, in 7-bit text.
void HeadersNewsTest::keywordsReadBack()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, phrase);

    Keywords header;
    // The second phrase shows whether the first one ends where it should: a quote left open or a
    // bare comma would change the number of phrases.
    readFrom(header, raw + ", last");
    QCOMPARE(header.phrases(), (QStringList{phrase, "last"}));
    const QByteArray written = header.as7BitString(false);
    QVERIFY2(isSevenBit(written), written.constData());

    Keywords reread;
    readFrom(reread, written);
    QCOMPARE(reread.phrases(), header.phrases());
    // Folded as a message writes it, the field reads the same.
    Keywords unfolded;
    // from7BitString() takes the value without the field name, so mid(10) cuts off "Keywords: ",
    // which is eight letters, a colon and a blank.
    readFrom(unfolded, unfoldHeader(foldHeader(header.as7BitString(true)).mid(10)));
    QCOMPARE(unfolded.phrases(), header.phrases());
}

void HeadersNewsTest::keywordsFromUnicode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QStringList>("phrases");

    // The charset is no limit on the text: 日本 does not exist in ISO-8859-1 and must still come
    // through. The text is split like a field value, so the quoted comma stays inside its phrase.
    QTest::newRow("Latin-1 charset, CJK kept")
        << QStringLiteral("Köln, 日本, \"a, b\"") << QByteArray("ISO-8859-1")
        << QStringList{QStringLiteral("Köln"), QStringLiteral("日本"), "a, b"};
    QTest::newRow("UTF-8 charset") << QStringLiteral("Привет, мир") << QByteArray("utf-8")
                                   << QStringList{QStringLiteral("Привет"), QStringLiteral("мир")};
    QTest::newRow("no charset") << QStringLiteral("ε, ζ") << QByteArray()
                                << QStringList{QStringLiteral("ε"), QStringLiteral("ζ")};
}

void HeadersNewsTest::keywordsFromUnicode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, charset);
    QFETCH(QStringList, phrases);

    Keywords header;
    header.fromUnicodeString(text, charset);
    QCOMPARE(header.phrases(), phrases);
    // The exact encoding is left open here. The output must be 7-bit and must read back to the
    // same phrases.
    const QByteArray written = header.as7BitString(false);
    QVERIFY2(isSevenBit(written), written.constData());
    Keywords reread;
    readFrom(reread, written);
    QCOMPARE(reread.phrases(), phrases);
}

// ---------------------------------------------------------------------------

void HeadersNewsTest::mimeVersionParse_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("text");
    // A warning is expected where a dot-atom was read and something other than blanks and comments
    // follows it. Text that does not begin with a dot-atom gives no warning.
    QTest::addColumn<bool>("warned");

    QTest::newRow("1.0") << QByteArray("1.0") << QByteArray("1.0") << false;
    QTest::newRow("comment after") << QByteArray("1.0 (produced by x)") << QByteArray("1.0") << false;
    QTest::newRow("comments around and inside")
        << QByteArray(" (a) 1.0 (b)") << QByteArray("1.0") << false;
    QTest::newRow("trailing garbage") << QByteArray("1.0 garbage") << QByteArray("1.0") << true;
    // The dot belongs to the dot-atom only if an atom follows it, so "1" is the value and the dot
    // is left over as trailing garbage.
    QTest::newRow("dot without atom after it") << QByteArray("1.") << QByteArray("1") << true;
    // Text that is no dot-atom keeps the previous value.
    QTest::newRow("no dot-atom") << QByteArray("<1.0>") << QByteArray("previous") << false;
    QTest::newRow("empty") << QByteArray() << QByteArray("previous") << false;
}

void HeadersNewsTest::mimeVersionParse()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, text);
    QFETCH(bool, warned);

    MIMEVersion header;
    // Any dot-atom is accepted, not just a version number, so this sets a value that later shows
    // whether the old one was kept. It is read before the log capture starts, so the captured text
    // comes from the second read alone.
    readFrom(header, "previous");
    const TestSupport::LogCapture log;
    readFrom(header, raw);
    QCOMPARE(log.text(), warned ? QString::fromLatin1(dotAtomGarbage) : QString());
    QCOMPARE(header.as7BitString(false), text);
    QCOMPARE(header.as7BitString(true), "MIME-Version: " + text);
    QCOMPARE(header.asUnicodeString(), QString::fromLatin1(text));

    // Reading an empty value keeps the old one, so clear() is what empties the header here.
    header.clear();
    QVERIFY(header.isEmpty());
    QCOMPARE(header.as7BitString(true), QByteArray());
}

// ---------------------------------------------------------------------------

void HeadersNewsTest::controlParse_data()
{
    QTest::addColumn<QByteArray>("raw");
    // The first word after leading blanks and comments is the command. Blanks and comments right
    // after it are skipped, and the rest is the argument byte for byte, including later comments
    // and blanks at the end. Writing joins the two with one blank.
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("cancel") << QByteArray("cancel <id@example.org>") << QByteArray("cancel")
                            << QByteArray("<id@example.org>") << true
                            << QByteArray("cancel <id@example.org>");
    // The command is matched without regard to case for isCancel(), but it is stored and written
    // as it was read.
    QTest::newRow("Cancel, case kept") << QByteArray("Cancel <id@x>") << QByteArray("Cancel")
                                       << QByteArray("<id@x>") << true << QByteArray("Cancel <id@x>");
    QTest::newRow("several words, blanks and comments kept in the argument")
        << QByteArray(" (c) newgroup  comp.x moderated (m) ") << QByteArray("newgroup")
        << QByteArray("comp.x moderated (m) ") << false
        << QByteArray("newgroup comp.x moderated (m) ");
    QTest::newRow("command alone") << QByteArray("sendsys") << QByteArray("sendsys") << QByteArray()
                                   << false << QByteArray("sendsys");
    QTest::newRow("cancelled is no cancel") << QByteArray("cancelled <x>") << QByteArray("cancelled")
                                            << QByteArray("<x>") << false
                                            << QByteArray("cancelled <x>");
    // Vertical tab and form feed end the word; the blanks and comments
    // skipped after it do not include them.
    QTest::newRow("vertical tab") << QByteArray("cancel\v<x>") << QByteArray("cancel")
                                  << QByteArray("\v<x>") << true << QByteArray("cancel \v<x>");
    QTest::newRow("form feed") << QByteArray("ihave\f a") << QByteArray("ihave")
                               << QByteArray("\f a") << false << QByteArray("ihave \f a");
    // The byte 0xE4 is written back unchanged, so as7BitString() can return 8-bit bytes for this
    // header, unlike for Keywords, which encodes them.
    QTest::newRow("8-bit bytes belong to the word")
        << QByteArray("c\xe4ncel <x>") << QByteArray("c\xe4ncel") << QByteArray("<x>") << false
        << QByteArray("c\xe4ncel <x>");
    QTest::newRow("folded") << QByteArray("cancel\n <x>") << QByteArray("cancel") << QByteArray("<x>")
                            << true << QByteArray("cancel <x>");
    QTest::newRow("blanks only") << QByteArray(" \t ") << QByteArray() << QByteArray() << false
                                 << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << false << QByteArray();
}

void HeadersNewsTest::controlParse()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, argument);
    QFETCH(bool, cancel);
    QFETCH(QByteArray, written);

    Control header;
    // This sets both parts, the command "previous" and the argument "value". The rows without a
    // command or without an argument check that neither part survives the next read.
    readFrom(header, "previous value");
    readFrom(header, raw);
    QCOMPARE(header.controlType(), command);
    QCOMPARE(header.parameter(), argument);
    QCOMPARE(header.isCancel(), cancel);
    QCOMPARE(header.isEmpty(), command.isEmpty());
    QCOMPARE(header.as7BitString(false), written);
    QCOMPARE(header.as7BitString(true), written.isEmpty() ? QByteArray() : "Control: " + written);
}

void HeadersNewsTest::controlSetCancel()
{
    Control header;
    // Starts from a different command with an argument, so that setCancel() has to replace both.
    readFrom(header, "newgroup comp.x");
    header.setCancel("<a@b>");
    QVERIFY(header.isCancel());
    QCOMPARE(header.controlType(), QByteArray("cancel"));
    QCOMPARE(header.parameter(), QByteArray("<a@b>"));
    QCOMPARE(header.as7BitString(true), QByteArray("Control: cancel <a@b>"));
    // No brackets are added.
    header.setCancel("a@b");
    QCOMPARE(header.as7BitString(false), QByteArray("cancel a@b"));

    header.clear();
    QVERIFY(header.isEmpty());
    QCOMPARE(header.parameter(), QByteArray());
    QCOMPARE(header.as7BitString(true), QByteArray());
}

// ---------------------------------------------------------------------------

void HeadersNewsTest::linesParse_data()
{
    QTest::addColumn<QByteArray>("raw");
    // The count -1 stands for an empty header. Zero is a real value and is written as "0".
    QTest::addColumn<int>("count");

    QTest::newRow("42") << QByteArray("42") << 42;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("comment and blanks first") << QByteArray(" (lines) \t7") << 7;
    QTest::newRow("text after the number ignored") << QByteArray("12abc") << 12;
    QTest::newRow("INT_MAX") << QByteArray("2147483647") << INT_MAX;
    // 99999999999 still fits in 64 bits, while the 200 digits of the next row fit in no integer
    // type, so the reader cannot rely on a wider type and has to stop at INT_MAX by itself.
    QTest::newRow("too large saturates") << QByteArray("99999999999") << INT_MAX;
    QTest::newRow("far too large saturates") << QByteArray(200, '9') << INT_MAX;
    QTest::newRow("letters") << QByteArray("abc") << -1;
    QTest::newRow("sign") << QByteArray("-5") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
}

// A value without leading digits leaves the header empty, whatever it held.
void HeadersNewsTest::linesParse()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, count);

    Lines header;
    // A preset count of 5 shows that a failed read empties the header instead of keeping the old
    // number, as MIMEVersion does.
    header.setNumberOfLines(5);
    readFrom(header, raw);
    QCOMPARE(header.numberOfLines(), count);
    QCOMPARE(header.isEmpty(), count == -1);
    const QByteArray number = count == -1 ? QByteArray() : QByteArray::number(count);
    QCOMPARE(header.as7BitString(false), number);
    QCOMPARE(header.as7BitString(true), number.isEmpty() ? QByteArray() : "Lines: " + number);
    QCOMPARE(header.asUnicodeString(), QString::fromLatin1(number));
}

void HeadersNewsTest::linesSet_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("42") << 42 << QByteArray("Lines: 42");
    QTest::newRow("INT_MAX") << INT_MAX << QByteArray("Lines: 2147483647");
    // Setting -1 is the same as clearing. Other negative numbers are stored and written as they
    // are, although the reader does not accept a sign.
    QTest::newRow("-1 empties") << -1 << QByteArray();
    QTest::newRow("other negatives") << -5 << QByteArray("Lines: -5");
    QTest::newRow("INT_MIN") << INT_MIN << QByteArray("Lines: -2147483648");
}

void HeadersNewsTest::linesSet()
{
    QFETCH(int, count);
    QFETCH(QByteArray, written);

    Lines header;
    header.setNumberOfLines(count);
    QCOMPARE(header.numberOfLines(), count);
    QCOMPARE(header.isEmpty(), written.isEmpty());
    QCOMPARE(header.as7BitString(true), written);
    header.clear();
    QCOMPARE(header.numberOfLines(), -1);
    QVERIFY(header.isEmpty());
}

// ---------------------------------------------------------------------------

void HeadersNewsTest::newsgroupsParse_data()
{
    QTest::addColumn<QByteArray>("raw");
    // Blanks, line breaks and closed comments separate names just as a comma does. An empty name
    // is kept between two commas but not at either end of the list, and the output uses bare
    // commas without a blank.
    QTest::addColumn<GroupList>("groups");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("two groups") << QByteArray("comp.lang.c, comp.std.c")
                                << GroupList{"comp.lang.c", "comp.std.c"}
                                << QByteArray("comp.lang.c,comp.std.c");
    QTest::newRow("empty middle group") << QByteArray("a,,b") << GroupList{"a", "", "b"}
                                        << QByteArray("a,,b");
    QTest::newRow("blanks, comments, folding") << QByteArray(" (x) a ,\n\tb (y) ")
                                               << GroupList{"a", "b"} << QByteArray("a,b");
    QTest::newRow("blank between names") << QByteArray("a b") << GroupList{"a", "b"}
                                         << QByteArray("a,b");
    QTest::newRow("commas at the ends") << QByteArray(",a,") << GroupList{"a"} << QByteArray("a");
    // Vertical tab and form feed are ordinary bytes of a name here, while in Control they end the
    // command word.
    QTest::newRow("vertical tab and form feed in names")
        << QByteArray("a\vb,\fc,\v") << GroupList{"a\vb", "\fc", "\v"} << QByteArray("a\vb,\fc,\v");
    QTest::newRow("unclosed comment") << QByteArray("a (b, c") << GroupList{"a", "(b", "c"}
                                      << QByteArray("a,(b,c");
    // An unclosed comment runs to the end: what looks like a comment after it
    // is part of it, and read as names like the rest.
    QTest::newRow("comment after an unclosed one") << QByteArray("(a (b) c") << GroupList{"(a", "(b)", "c"}
                                                   << QByteArray("(a,(b),c");
    QTest::newRow("8-bit bytes") << QByteArray("de.t\xc3\xa9st") << GroupList{"de.t\xc3\xa9st"}
                                 << QByteArray("de.t\xc3\xa9st");
    QTest::newRow("CR LF inside") << QByteArray("a\r\n b") << GroupList{"a", "b"} << QByteArray("a,b");
    QTest::newRow("blanks only") << QByteArray(" \t") << GroupList() << QByteArray();
    QTest::newRow("empty") << QByteArray() << GroupList() << QByteArray();
}

void HeadersNewsTest::newsgroupsParse()
{
    QFETCH(QByteArray, raw);
    QFETCH(GroupList, groups);
    QFETCH(QByteArray, written);

    Newsgroups header;
    readFrom(header, "previous");
    readFrom(header, raw);
    QCOMPARE(header.groups(), groups);
    QCOMPARE(header.isEmpty(), groups.isEmpty());
    // The test counts every entry of the list, so the empty name in "a,,b" counts towards
    // crossposting too.
    QCOMPARE(header.isCrossposted(), groups.size() > 1);
    QCOMPARE(header.as7BitString(false), written);
    QCOMPARE(header.as7BitString(true), written.isEmpty() ? QByteArray() : "Newsgroups: " + written);
}

// Each byte value alone, doubled, and between and around names: every pass
// of the reader takes at least one byte, so it ends, and names keep every
// byte that does not separate them.
void HeadersNewsTest::newsgroupsEndOnEveryInput()
{
    // The counter is an int because a char could not reach 256 to end the loop.
    for (int value = 0; value < 256; ++value) {
        const char c = char(value);
        const QByteArray separators(" \t\r\n,");
        const bool separates = separators.contains(c);
        for (const QByteArray &raw :
             {QByteArray(1, c), QByteArray(2, c), "a" + QByteArray(1, c) + "b" + QByteArray(1, c)}) {
            Newsgroups header;
            readFrom(header, raw);
            // The size 4 picks out the third input, the one with names in it. For ';' it is "a;b;"
            // and must come back as one group. The same holds for a zero byte and for '(', which
            // opens a comment that never closes. The shorter inputs only have to be read to their
            // end.
            if (!separates && raw.size() == 4) {
                QCOMPARE(header.groups(), GroupList{raw});
            }
        }
    }
}

void HeadersNewsTest::newsgroupsFromUnicode()
{
    const QString text = QStringLiteral("de.test, 日本.テスト");
    Newsgroups header;
    header.fromUnicodeString(text, "ISO-8859-1");
    // Names beyond ASCII are stored as raw UTF-8 and not as encoded words. The requested
    // ISO-8859-1 is therefore not used, and the header reports UTF-8 as its charset.
    QCOMPARE(header.groups(), (GroupList{"de.test", QStringLiteral("日本.テスト").toUtf8()}));
    QCOMPARE(header.asUnicodeString(), QStringLiteral("de.test,日本.テスト"));
    QCOMPARE(header.rfc2047Charset(), QByteArray("UTF-8"));
}

void HeadersNewsTest::newsgroupsSetGroups()
{
    Newsgroups header;
    header.setGroups({"alt.test"});
    QVERIFY(!header.isCrossposted());
    QCOMPARE(header.as7BitString(true), QByteArray("Newsgroups: alt.test"));
    header.setGroups({"alt.test", "de.test"});
    QVERIFY(header.isCrossposted());
    QCOMPARE(header.as7BitString(false), QByteArray("alt.test,de.test"));
    header.clear();
    QVERIFY(header.isEmpty());
    QCOMPARE(header.as7BitString(true), QByteArray());
}

void HeadersNewsTest::followUpTo()
{
    QCOMPARE(FollowUpTo::staticType(), "Followup-To");
    // The lookup by field name ignores case. The unique_ptr owns the new header, and the cast
    // pointer below only borrows it.
    const std::unique_ptr<Base> created(createHeader("followup-to"));
    auto *const header = dynamic_cast<FollowUpTo *>(created.get());
    // The cast gives null if another class was created, and QVERIFY then leaves the test before
    // the pointer is used.
    QVERIFY(header);
    readFrom(*header, "poster");
    QCOMPARE(header->groups(), GroupList{"poster"});
    QCOMPARE(header->as7BitString(true), QByteArray("Followup-To: poster"));
}

// ---------------------------------------------------------------------------

void HeadersNewsTest::fieldsAsRead_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("rewritten");

    // Rewriting normalizes the case of the names, the spacing and the folding, and turns 007 into
    // 7, but keeps the order of the fields.
    QTest::newRow("odd spacing and case")
        << QByteArray("keywords:  a ,b\nmime-version: 1.0 (x)\ncontrol:  cancel  <x@y>\n"
                      "lines:007\nnewsgroups: a ,\n b\nFOLLOWUP-TO:poster\n")
        << QByteArray("Keywords: a, b\nMIME-Version: 1.0\nControl: cancel <x@y>\nLines: 7\n"
                      "Newsgroups: a,b\nFollowup-To: poster\n");
    // Values that do not read are written back as read, and as nothing
    // once the object is rewritten.
    QTest::newRow("values that do not read")
        << QByteArray("Keywords: <a>\nMIME-Version: <1>\nControl: \nLines: many\nNewsgroups:\n")
        << QByteArray();
}

// Fields read from a head are written back as read until they change; a
// change rewrites them from their values.
void HeadersNewsTest::fieldsAsRead()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, rewritten);

    // The head already ends with a line break, so the one added here makes the empty line between
    // head and body.
    const QByteArray bytes = head + "\nbody\n";
    const std::unique_ptr<Content> node = parsedNode(bytes);
    node->assemble();
    QCOMPARE(node->encodedContent(false), bytes);

    // Parsing adds a Content-Type that stands for no field.
    const QVector<Base *> headers = node->headers();
    for (Base *header : headers) {
        // A Generic header would mean that a field was not given its own class, and its value
        // would then not be rewritten from parsed parts.
        QVERIFY(!dynamic_cast<const Generic *>(header));
        if (!header->is(ContentType::staticType())) {
            // Setting the charset counts as a change even though the values stay the same, so the
            // next assemble() writes the field from its value and not from the text that was read.
            header->setRFC2047Charset("us-ascii");
        }
    }
    node->assemble();
    QCOMPARE(node->head(), rewritten);
}

// ---------------------------------------------------------------------------

void HeadersNewsTest::prefixesStayInRange_data()
{
    // The values pack quoted strings, escapes, encoded words and nested comments together, so that
    // the cuts fall in the middle of each of them. 2147483648 is one more than INT_MAX, so the
    // last digit takes the count from a plain value to the saturated one.
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QByteArray>("raw");

    QTest::newRow("Keywords") << QByteArray("Keywords")
                              << QByteArray(" (c) \"a, \\\"b\\\"\" , =?utf-8?q?K=C3=B6ln?= x.y,, \"unclosed");
    QTest::newRow("MIMEVersion") << QByteArray("MIMEVersion") << QByteArray(" (a) 1.0 (b (c)) x");
    QTest::newRow("Control") << QByteArray("Control") << QByteArray(" (c) cancel\t(d) <id@x> (e)");
    QTest::newRow("Lines") << QByteArray("Lines") << QByteArray(" (n (m)) 2147483648 x");
    QTest::newRow("Newsgroups") << QByteArray("Newsgroups")
                                << QByteArray(" (x) a.b ,\n c\v (d e,f");
}

// Every prefix of a value, in exact-size storage: nothing past its end is
// read, and what is read writes a value that reads the same.
void HeadersNewsTest::prefixesStayInRange()
{
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, raw);

    // The range includes length 0, the empty value, and the full length, the uncut one.
    for (int length = 0; length <= raw.size(); ++length) {
        const std::unique_ptr<Base> header = makeHeader(kind);
        readFrom(*header, raw.left(length));
        const std::unique_ptr<Base> reread = makeHeader(kind);
        readFrom(*reread, header->as7BitString(false));
        // Only the written forms are compared, since Base gives no common access to the values.
        // The first write may normalize the text, and a second read and write must then change
        // nothing more.
        QCOMPARE(reread->as7BitString(false), header->as7BitString(false));
    }
}

// The tests need no GUI application object. The .moc file is included below because the Q_OBJECT
// class is defined in this source file and its meta-object code needs the full definition above
// it.
QTEST_GUILESS_MAIN(HeadersNewsTest)
#include "tst_headers_news.moc"
