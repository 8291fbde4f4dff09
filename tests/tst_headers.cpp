/*
 * Tests header objects first on their own and then as part of a parsed message. The first half
 * makes them directly and checks names, charsets, the way between raw bytes and Unicode text, and
 * the reuse of their memory. The second half parses a small head, may change its first header
 * object, assembles the node and compares bytes: an untouched field has to come back as it was
 * read, a changed one as the object now writes it. Changes travel through the data tables as plain
 * function pointers that cast the header to its class, so a row's field text and its cast have to
 * agree.
 */
#include "encoding_p.h"
#include "headers_p.h"
#include "testsupport.h"

#include <Velin/content.h>
#include <Velin/headers.h>
#include <Velin/util.h>

#include <QTextCodec>
#include <QtTest>

#include <memory>
#include <new>
#include <thread>
#include <vector>

using namespace Velin;
using namespace Velin::Headers;

namespace {

// A structured header that keeps the bytes its parse was given and notes
// the charset stored when parse ran.
class RecordingStructured : public Generics::Structured
{
public:
    // Returns the recorded bytes without any encoding, so what a test sees is what parse() was
    // handed.
    QByteArray as7BitString(bool withFieldName) const override
    {
        return withFieldName ? typeIntro() + body : body;
    }
    void clear() override { body.clear(); }
    bool isEmpty() const override { return body.isEmpty(); }

    // Doubles as the header's value: isEmpty() and clear() work on it, while the two notes below
    // survive a clear().
    QByteArray body;
    QByteArray charsetDuringParse;
    // Starts as true so that finding it false proves both that parse() ran and that it was told
    // so.
    bool crlfSeen = true;

protected:
    // Accepts any input, the empty one included, and moves the cursor to the end to report that
    // everything was read.
    bool parse(const char *&cursor, const char *const end, bool crlf) override
    {
        // Read straight from the private data while parsing, because the value after the call
        // would not tell whether the charset was stored before or after parse() ran.
        charsetDuringParse = d_ptr->headerCharset;
        crlfSeen = crlf;
        // This constructor copies the bytes, so the record stays valid when the caller's buffer is
        // gone.
        body = QByteArray(cursor, int(end - cursor));
        cursor = end;
        return true;
    }
};

// Reads a second field from within its own reading, as a header that holds
// others would.
class NestingUnstructured : public Generics::Unstructured
{
public:
    using Generics::Unstructured::from7BitString;
    // The using declaration above keeps the pointer-and-size overload visible, which this override
    // would otherwise hide. nestedReading() calls that overload and relies on it ending up here.
    void from7BitString(const QByteArray &s) override
    {
        // Built from pointer and size to get a copy of its own. A plain QByteArray copy would
        // share the buffer of `s` and change along with it, and the comparison below could not
        // fail.
        const QByteArray before(s.constData(), s.size());
        // The inner reading has to come before the comparison and before the outer one. If it
        // reused the memory behind `s`, both the flag and the outer text would show it. The 10 is
        // the length of "inner text".
        inner.from7BitString("inner text", 10);
        seenUnchanged = s == before;
        Generics::Unstructured::from7BitString(s);
    }
    Subject inner;
    bool seenUnchanged = false;
};

// Makes the protected typeIntro() callable from a test and takes over the constructors of Generic
// unchanged.
class IntroProbe : public Generic
{
public:
    using Generic::Generic;
    using Generic::typeIntro;
};

// A kind that is one of the class names below gives that class; any other text becomes the field
// name of a Generic. "ContentDescription" therefore makes the class, while "Content-Type" makes a
// Generic with that name. A null kind makes a Generic without a name.
std::unique_ptr<Base> makeHeader(const QByteArray &kind)
{
    if (kind == "Subject") {
        return std::make_unique<Subject>();
    }
    if (kind == "Organization") {
        return std::make_unique<Organization>();
    }
    if (kind == "ContentDescription") {
        return std::make_unique<ContentDescription>();
    }
    if (kind == "ContentLocation") {
        return std::make_unique<ContentLocation>();
    }
    if (kind == "UserAgent") {
        return std::make_unique<UserAgent>();
    }
    if (kind == "Unstructured") {
        return std::make_unique<Generics::Unstructured>();
    }
    if (kind == "Structured") {
        return std::make_unique<RecordingStructured>();
    }
    // The null case is passed on by hand, because constData() of a null QByteArray points to an
    // empty string and is not null.
    return std::make_unique<Generic>(kind.isNull() ? nullptr : kind.constData());
}

// A change made to the first header object of a parsed node.
using Edit = void (*)(Base *);

// The class of a header object read from a head.
QByteArray className(const Base *h)
{
    // A dynamic_cast matches derived classes too, so a class that derives from another one in this
    // chain has to be tested before it.
    if (dynamic_cast<const Generic *>(h)) {
        return "Generic";
    }
    if (dynamic_cast<const Subject *>(h)) {
        return "Subject";
    }
    if (dynamic_cast<const Organization *>(h)) {
        return "Organization";
    }
    if (dynamic_cast<const ContentDescription *>(h)) {
        return "ContentDescription";
    }
    if (dynamic_cast<const ContentLocation *>(h)) {
        return "ContentLocation";
    }
    if (dynamic_cast<const UserAgent *>(h)) {
        return "UserAgent";
    }
    if (dynamic_cast<const ContentType *>(h)) {
        return "ContentType";
    }
    if (dynamic_cast<const ContentDisposition *>(h)) {
        return "ContentDisposition";
    }
    if (dynamic_cast<const ContentTransferEncoding *>(h)) {
        return "ContentTransferEncoding";
    }
    if (dynamic_cast<const From *>(h)) {
        return "From";
    }
    if (dynamic_cast<const Sender *>(h)) {
        return "Sender";
    }
    if (dynamic_cast<const To *>(h)) {
        return "To";
    }
    if (dynamic_cast<const Cc *>(h)) {
        return "Cc";
    }
    if (dynamic_cast<const Bcc *>(h)) {
        return "Bcc";
    }
    if (dynamic_cast<const ReplyTo *>(h)) {
        return "ReplyTo";
    }
    if (dynamic_cast<const MailCopiesTo *>(h)) {
        return "MailCopiesTo";
    }
    if (dynamic_cast<const ReturnPath *>(h)) {
        return "ReturnPath";
    }
    // Stands for every class not asked for above, such as Keywords or Date, and for a null pointer
    // as well.
    return "other";
}

// The cast is not checked at run time: the header must really be a Header, which depends on the
// field name the row parsed.
template <typename Header>
Header *as(Base *h)
{
    return static_cast<Header *>(h);
}

// A few bytes larger than RecordingStructured, in the same class of block
// sizes, each of them written.
class LargerRecording : public RecordingStructured
{
public:
    qint64 extra = -1;
};

// How a test makes and deletes header objects, whose blocks the library
// keeps per thread for reuse.
enum class Lifetime {
    OwnClasses,
    SubclassWithMembers,
    GlobalOperatorNew,
    DeletedOnAnotherThread,
    Placement,
};

// A header of one of several sizes, its value set, so that a block handed
// out too short or still in use shows under the address sanitizer.
Base *madeHeader(int i)
{
    // The caller owns the result. The remainder of i picks the class and i itself goes into the
    // value, so each object of a batch can be told from the others.
    Base *header = nullptr;
    switch (i % 4) {
    case 0:
        header = new Subject;
        break;
    case 1:
        header = new RecordingStructured;
        break;
    case 2:
        header = new LargerRecording;
        break;
    default:
        header = new Generic("X-Made", 6);
        break;
    }
    header->from7BitString("value number " + QByteArray::number(i));
    return header;
}

// Leaves out the field name and looks at the end of the value, where madeHeader() put the number:
// for i = 42 the text is "value number 42".
bool holdsItsValue(const Base *header, int i)
{
    return header->as7BitString(false).endsWith(QByteArray::number(i));
}

// A node parsed from `head`, an empty line and a short body.
std::unique_ptr<Content> parsedWithHead(const QByteArray &head)
{
    auto node = std::make_unique<Content>();
    // `head` has to end in a line feed of its own. The "\n" added here is then the empty line that
    // separates the body; without that line feed it would merely end the last field.
    node->setContent(head + "\nbody\n");
    node->parse();
    return node;
}

} // namespace

// QtTest columns need their types known to the meta-type system. The macro specialises a Qt
// template, so it stands at global scope, after the unnamed namespace and before the first column
// of these types.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Lifetime)

class HeadersTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void headerObjectsMadeAndDeleted_data();
    void headerObjectsMadeAndDeleted();
    void types_data();
    void types();
    void is_data();
    void is();
    void isMimeHeader_data();
    void isMimeHeader();
    void genericName_data();
    void genericName();
    void genericRenamed_data();
    void genericRenamed();
    void clearedGenericHasNoName();
    void charset();
    void unstructuredFrom7Bit_data();
    void unstructuredFrom7Bit();
    void unstructuredKeepsCopies();
    void nestedReading();
    void unstructuredAs7Bit_data();
    void unstructuredAs7Bit();
    void emptyCharsetUsesLocale();
    void clearKeepsCharset();
    void structuredFrom7Bit();
    void structuredFromUnicode_data();
    void structuredFromUnicode();
    void unchangedFieldsAsRead_data();
    void unchangedFieldsAsRead();
    void changesRewriteTheField_data();
    void changesRewriteTheField();
    void stateOutsideTheFieldKeepsIt_data();
    void stateOutsideTheFieldKeepsIt();
    void rewrittenValueKeepsBlankRuns_data();
    void rewrittenValueKeepsBlankRuns();
};

void HeadersTest::headerObjectsMadeAndDeleted_data()
{
    QTest::addColumn<Lifetime>("lifetime");
    QTest::newRow("the library's classes, mixed sizes") << Lifetime::OwnClasses;
    QTest::newRow("a subclass with members of its own") << Lifetime::SubclassWithMembers;
    QTest::newRow("made by the global operator new") << Lifetime::GlobalOperatorNew;
    QTest::newRow("deleted on another thread") << Lifetime::DeletedOnAnotherThread;
    QTest::newRow("placement new in storage of the caller's") << Lifetime::Placement;
}

// Each case deletes all that it made before it reaches the common end. The batch made there would
// then show a block that was given back with the wrong size, or twice, as a lost value or a
// sanitizer report.
void HeadersTest::headerObjectsMadeAndDeleted()
{
    QFETCH(Lifetime, lifetime);
    constexpr int count = 700; // more than a thread keeps of one size
    std::vector<Base *> made;
    switch (lifetime) {
    case Lifetime::OwnClasses:
    case Lifetime::SubclassWithMembers:
        // The second and third rounds can draw on the blocks that the round before gave back.
        for (int round = 0; round < 3; ++round) {
            // For OwnClasses, remainders 0 to 2 give a Subject without a value and 3 gives the
            // Generic of madeHeader(): 525 and 175 objects a round. For SubclassWithMembers all
            // four kinds come from madeHeader(), 175 of each.
            for (int i = 0; i < count; ++i)
                made.push_back(lifetime == Lifetime::OwnClasses && i % 4 != 3 ? new Subject : madeHeader(i));
            // Deleting through Base relies on its virtual destructor, which also selects the
            // operator delete of the object's real class.
            for (Base *header : made)
                delete header;
            made.clear();
        }
        break;
    case Lifetime::GlobalOperatorNew:
        // Blocks of exactly the objects' sizes come back through the class's
        // operator delete.
        for (int i = 0; i < count; ++i) {
            // The leading "::" bypasses an operator new of the class, while the delete below still
            // goes through the class. The cast gives both arms of the conditional a common type,
            // which Subject and RecordingStructured pointers lack.
            Base *const header = i % 2 ? static_cast<Base *>(::new Subject) : ::new RecordingStructured;
            header->from7BitString("global " + QByteArray::number(i));
            made.push_back(header);
        }
        for (Base *header : made)
            delete header;
        made.clear();
        break;
    case Lifetime::DeletedOnAnotherThread: {
        for (int i = 0; i < count; ++i)
            made.push_back(madeHeader(i));
        // The new thread gives back blocks that this thread allocated, then makes a batch of its
        // own and ends while those objects are still alive.
        std::thread other([&made] {
            for (Base *header : made)
                delete header;
            made.clear();
            for (int i = 0; i < count; ++i)
                made.push_back(madeHeader(i));
        });
        // After the join, `made` can be read without a lock. The thread that made the objects is
        // gone by now, so their blocks must not depend on anything that ended with it.
        other.join();
        for (int i = 0; i < count; ++i)
            QVERIFY(holdsItsValue(made[size_t(i)], i));
        for (Base *header : made)
            delete header;
        made.clear();
        break;
    }
    case Lifetime::Placement: {
        // A plain byte array has no alignment guarantee that suits a Subject, hence the alignas.
        alignas(Subject) unsigned char storage[sizeof(Subject)];
        // A class that declares an operator new of its own hides the standard placement form, so
        // this line also shows that the class still offers one.
        Subject *const subject = new (storage) Subject;
        subject->from7BitString("in place");
        QCOMPARE(subject->asUnicodeString(), QStringLiteral("in place"));
        // Destroyed by hand and not with delete, since this storage is on the stack and must not
        // end up among the blocks kept for reuse.
        subject->~Subject();
        break;
    }
    }
    // What is made afterwards reuses the kept blocks and holds its own value.
    for (int i = 0; i < count; ++i)
        made.push_back(madeHeader(i));
    // A separate loop, run when the whole batch exists: if two objects shared a block, the later
    // value would have overwritten the earlier one.
    for (int i = 0; i < count; ++i)
        QVERIFY(holdsItsValue(made[size_t(i)], i));
    for (Base *header : made)
        delete header;
}

void HeadersTest::types_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QByteArray>("type");

    QTest::newRow("Subject") << QByteArray("Subject") << QByteArray("Subject");
    QTest::newRow("Organization") << QByteArray("Organization") << QByteArray("Organization");
    QTest::newRow("ContentDescription") << QByteArray("ContentDescription") << QByteArray("Content-Description");
    QTest::newRow("ContentLocation") << QByteArray("ContentLocation") << QByteArray("Content-Location");
    QTest::newRow("UserAgent") << QByteArray("UserAgent") << QByteArray("User-Agent");
    // The two base classes have no field name of their own and report an empty string, not null.
    QTest::newRow("Unstructured") << QByteArray("Unstructured") << QByteArray("");
    QTest::newRow("Structured") << QByteArray("Structured") << QByteArray("");
    QTest::newRow("Generic") << QByteArray("X-Foo") << QByteArray("X-Foo");
}

void HeadersTest::types()
{
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, type);
    const std::unique_ptr<Base> header = makeHeader(kind);
    QCOMPARE(QByteArray(header->type()), type);
    // Needed beside the comparison above, because a QByteArray made from a null pointer equals an
    // empty one, and a null type() would pass there.
    QVERIFY(header->type() != nullptr);
}

void HeadersTest::is_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("expected");

    QTest::newRow("same") << QByteArray("Subject") << QByteArray("Subject") << true;
    QTest::newRow("lower") << QByteArray("Subject") << QByteArray("subject") << true;
    QTest::newRow("upper") << QByteArray("Subject") << QByteArray("SUBJECT") << true;
    // The whole name has to match, so a missing or an additional letter is enough to fail.
    QTest::newRow("prefix") << QByteArray("Subject") << QByteArray("Subjec") << false;
    QTest::newRow("longer") << QByteArray("Subject") << QByteArray("Subjects") << false;
    // A null QByteArray stands for a null pointer in both columns. A null name matches a header
    // without a name and no other row's header.
    QTest::newRow("null") << QByteArray("Subject") << QByteArray() << false;
    QTest::newRow("nameless generic, null") << QByteArray() << QByteArray() << true;
    QTest::newRow("nameless generic, name") << QByteArray() << QByteArray("X") << false;
    QTest::newRow("generic") << QByteArray("X-Foo") << QByteArray("x-foo") << true;
}

void HeadersTest::is()
{
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, name);
    QFETCH(bool, expected);
    const std::unique_ptr<Base> header = makeHeader(kind);
    // As in makeHeader(), null has to be turned into a null pointer explicitly, or the row would
    // test an empty string.
    QCOMPARE(header->is(name.isNull() ? nullptr : name.constData()), expected);
}

void HeadersTest::isMimeHeader_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<bool>("expected");

    // The hyphenated names are not class names to makeHeader(), so these rows test a Generic that
    // carries the name.
    QTest::newRow("Content-Type") << QByteArray("Content-Type") << true;
    QTest::newRow("content-id") << QByteArray("content-id") << true;
    QTest::newRow("CONTENT-X") << QByteArray("CONTENT-X") << true;
    // The eight characters "Content-" decide, in any case, and nothing has to follow them.
    // "Contents" differs in the eighth character and "Content" ends before it.
    QTest::newRow("Content-") << QByteArray("Content-") << true;
    QTest::newRow("Contents") << QByteArray("Contents") << false;
    QTest::newRow("Content") << QByteArray("Content") << false;
    QTest::newRow("nameless") << QByteArray() << false;
    QTest::newRow("ContentDescription") << QByteArray("ContentDescription") << true;
    QTest::newRow("Subject") << QByteArray("Subject") << false;
}

void HeadersTest::isMimeHeader()
{
    QFETCH(QByteArray, kind);
    QFETCH(bool, expected);
    QCOMPARE(makeHeader(kind)->isMimeHeader(), expected);
}

void HeadersTest::genericName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("expected");

    // The first five bytes of "X-Foo-Bar" are taken. A length of -1, as in the next row, means
    // that the name runs up to its NUL.
    QTest::newRow("shortened") << QByteArray("X-Foo-Bar") << 5 << QByteArray("X-Foo");
    QTest::newRow("whole") << QByteArray("X-Foo-Bar") << -1 << QByteArray("X-Foo-Bar");
    // All nine bytes are passed, five letters and signs, the NUL and "Bar", yet the name that
    // type() reports ends at the NUL.
    QTest::newRow("NUL inside") << QByteArray("X-Foo\0Bar", 9) << 9 << QByteArray("X-Foo");
    // Zero length gives a name that is empty but present. It differs from the null in the next
    // row, which gives a header without a name.
    QTest::newRow("zero length") << QByteArray("X-Foo") << 0 << QByteArray("");
    QTest::newRow("null") << QByteArray() << -1 << QByteArray();
    // With the closing NUL, 31 letters take 32 bytes and 32 letters take 33. Both names have to
    // come back whole, whichever storage they land in.
    QTest::newRow("31 bytes") << QByteArray(31, 'a') << -1 << QByteArray(31, 'a');
    QTest::newRow("32 bytes") << QByteArray(32, 'b') << -1 << QByteArray(32, 'b');
    QTest::newRow("long, shortened") << QByteArray(200, 'c') << 150 << QByteArray(150, 'c');
}

// Renaming moves the name between short and long storage, also when the
// new name is the header's own or its tail from byte `tail` on, which
// overlaps the storage it replaces.
void HeadersTest::genericRenamed_data()
{
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<int>("tail");
    QTest::newRow("short, long, short")
        << QByteArrayList{"X-A", QByteArray(40, 'L'), "X-B"} << 0;
    QTest::newRow("long, long") << QByteArrayList{QByteArray(40, 'L'), QByteArray(64, 'M')} << 0;
    // Leaves "Short-Name", moved two bytes forward within the same name.
    QTest::newRow("short to its tail") << QByteArrayList{"X-Short-Name"} << 2;
    // Cuts off the 40 letters, so a name of 46 bytes shrinks to "X-Tail", read from the storage
    // that it gives up.
    QTest::newRow("long to a short tail") << QByteArrayList{QByteArray(40, 'L') + "X-Tail"} << 40;
    // Of the 86 bytes 66 remain, so the new name is still a long one.
    QTest::newRow("long to a long tail") << QByteArrayList{QByteArray(80, 'L') + "X-Tail"} << 20;
}

void HeadersTest::genericRenamed()
{
    QFETCH(QByteArrayList, names);
    QFETCH(int, tail);
    // One header goes through all the names, so each setType() meets the storage that the name
    // before it left behind.
    Generic header;
    for (const QByteArray &name : qAsConst(names)) {
        header.setType(name.constData(), name.size());
        QCOMPARE(QByteArray(header.type()), name);
        // The argument points into the header's own name. setType() therefore has to be done
        // reading it before it frees or overwrites that memory. With a tail of 0 the name is set
        // to itself.
        header.setType(header.type() + tail);
        QCOMPARE(QByteArray(header.type()), name.mid(tail));
    }
}

void HeadersTest::genericName()
{
    QFETCH(QByteArray, name);
    QFETCH(int, length);
    QFETCH(QByteArray, expected);
    // Exact-size bytes, so the copy is seen not to read past `length`.
    const TestSupport::ExactBytes bytes(name.left(qMax(length, 0)));
    // Three ways to pass the name: a null pointer, the whole NUL-terminated text when the length
    // is negative, or exactly `length` bytes with nothing readable after them.
    IntroProbe header(name.isNull() ? nullptr : (length < 0 ? name.constData() : bytes.begin()), length);
    // Compared on its own because the next line cannot tell a null name from an empty one.
    QCOMPARE(header.type() == nullptr, expected.isNull());
    QCOMPARE(QByteArray(header.type()), expected);
    // A header without a name still yields the separator, so its intro is just ": ".
    QCOMPARE(header.typeIntro(), expected + ": ");

    header.fromUnicodeString(QStringLiteral("value"), "utf-8");
    QCOMPARE(header.as7BitString(true), header.typeIntro() + header.as7BitString(false));
    // Every row has set a value, so what makes a Generic empty here is the missing name. The
    // zero-length name is not null, and that header counts as filled.
    QCOMPARE(header.isEmpty(), expected.isNull());
}

// clear() takes the name of a Generic along with its value. A value set afterwards can be read
// back but does not restore the name, so the header goes on counting as empty.
void HeadersTest::clearedGenericHasNoName()
{
    std::unique_ptr<Base> header = std::make_unique<Generic>("X-Foo");
    header->fromUnicodeString(QStringLiteral("value"), "utf-8");
    QVERIFY(!header->isEmpty());
    header->clear();
    QVERIFY(header->type() == nullptr);
    QVERIFY(header->isEmpty());
    header->fromUnicodeString(QStringLiteral("again"), "utf-8");
    QVERIFY(header->type() == nullptr);
    QVERIFY(header->isEmpty());
    QCOMPARE(header->asUnicodeString(), QStringLiteral("again"));
}

void HeadersTest::nestedReading()
{
    NestingUnstructured outer;
    const char text[] = "outer text";
    // sizeof counts the closing NUL, so 11 - 1 = 10 bytes are passed. The inner text has the same
    // length, so a buffer overwritten in between would differ in its bytes and not in its size.
    outer.from7BitString(text, sizeof(text) - 1);
    QVERIFY(outer.seenUnchanged);
    QCOMPARE(outer.asUnicodeString(), QStringLiteral("outer text"));
    QCOMPARE(outer.inner.asUnicodeString(), QStringLiteral("inner text"));
}

void HeadersTest::charset()
{
    Subject subject;
    QCOMPARE(subject.rfc2047Charset(), QByteArray("ISO-8859-1"));
    // A new header refers to the shared default name and holds no copy of it.
    QCOMPARE(TestSupport::storage(subject.rfc2047Charset()), TestSupport::storage(Content::defaultCharset()));
    subject.setRFC2047Charset("utf-8");
    QCOMPARE(subject.rfc2047Charset(), QByteArray("UTF-8"));
    // The name was given in lower case; what is stored is the shared upper-case form that
    // internCharsetName() hands out.
    QCOMPARE(TestSupport::storage(subject.rfc2047Charset()), TestSupport::storage(internCharsetName("UTF-8")));
}

void HeadersTest::unstructuredFrom7Bit_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("charset");

    // Without an encoded word in the field, the header stays at the default charset.
    QTest::newRow("plain") << QByteArray("Hello World") << QStringLiteral("Hello World")
                           << QByteArray("ISO-8859-1");
    // The byte F6 is "ö" in ISO-8859-1. The charset of the word becomes that of the header, in
    // upper case.
    QTest::newRow("Q word") << QByteArray("Hello =?iso-8859-1?q?W=F6rld?= and more")
                            << QStringLiteral("Hello Wörld and more") << QByteArray("ISO-8859-1");
    QTest::newRow("B word") << QByteArray("=?utf-8?B?5pel5pys?=") << QStringLiteral("日本") << QByteArray("UTF-8");
    // The blank between two adjacent encoded words belongs to the encoding and is dropped, so
    // "Grü" and "ße" join into one word.
    QTest::newRow("adjacent words") << QByteArray("=?utf-8?Q?Gr=C3=BC?= =?utf-8?Q?=C3=9Fe?=")
                                    << QStringLiteral("Grüße") << QByteArray("UTF-8");
    QTest::newRow("empty") << QByteArray() << QString() << QByteArray("ISO-8859-1");
    // Read as nothing, the field would not be written at all.
    QTest::newRow("malformed B word stays text") << QByteArray("=?utf-8?b?!!!?=")
                                                 << QStringLiteral("=?utf-8?b?!!!?=") << QByteArray("ISO-8859-1");
    // "=" has to be followed by two hexadecimal digits, and "%_" are none. The whole word stays as
    // written, and its charset is not taken over either.
    QTest::newRow("malformed Q word stays text") << QByteArray("Re: =?utf-8?q?50=%_off?=")
                                                 << QStringLiteral("Re: =?utf-8?q?50=%_off?=")
                                                 << QByteArray("ISO-8859-1");
    // The part after "*" is a language tag. With no charset before it the bytes are read as
    // ISO-8859-1, where FC is "ü" and DF is "ß".
    QTest::newRow("language without charset") << QByteArray("=?*de?q?Gr=FC=DFe?=") << QStringLiteral("Grüße")
                                              << QByteArray("ISO-8859-1");
}

void HeadersTest::unstructuredFrom7Bit()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, text);
    QFETCH(QByteArray, charset);
    Subject subject;
    subject.from7BitString(raw);
    QCOMPARE(subject.asUnicodeString(), text);
    QCOMPARE(subject.rfc2047Charset(), charset);
    // Stored in its canonical shared form.
    QCOMPARE(TestSupport::storage(subject.rfc2047Charset()), TestSupport::storage(internCharsetName(charset)));
}

void HeadersTest::unstructuredKeepsCopies()
{
    Subject subject;
    {
        // The inner scope ends the life of the bytes before anything is checked, so a header that
        // still pointed into them would be caught.
        const TestSupport::ExactBytes bytes("=?x-made-up?Q?abc?= and =?utf-8?Q?W=C3=B6rld?=");
        subject.from7BitString(bytes.begin(), bytes.size());
    }
    // The bytes are gone; what the header kept must not point into them.
    QCOMPARE(subject.asUnicodeString(), QStringLiteral("abc and Wörld"));
    // Two words name different charsets, and the last one read is what the header reports. The
    // unknown charset does not keep "abc" from being read.
    QCOMPARE(subject.rfc2047Charset(), QByteArray("UTF-8"));
    {
        const TestSupport::ExactBytes bytes("=?x-made-up?Q?abc?=");
        subject.from7BitString(bytes.begin(), bytes.size());
    }
    // A charset that is not known is still kept by name, in upper case, and replaces the UTF-8 of
    // the reading before.
    QCOMPARE(subject.rfc2047Charset(), QByteArray("X-MADE-UP"));
}

void HeadersTest::unstructuredAs7Bit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("plain") << QStringLiteral("Hello") << QByteArray("utf-8") << QByteArray("Subject: Hello");
    // Encoding goes word by word: the one with "ö" is encoded and its ASCII neighbours stay
    // readable.
    QTest::newRow("one word") << QStringLiteral("Hello Wörld and more") << QByteArray("iso-8859-1")
                              << QByteArray("Subject: Hello =?ISO-8859-1?Q?W=F6rld?= and more");
    // ISO-8859-1 has no such characters, so the value is written in UTF-8 instead of losing them.
    QTest::newRow("utf-8 fallback") << QStringLiteral("日本") << QByteArray("ISO-8859-1")
                                    << QByteArray("Subject: =?utf-8?B?5pel5pys?=");
    // A bare line feed would end the field. It is written as =0A, inside one encoded word with the
    // text on both sides of it.
    QTest::newRow("line break in value") << QStringLiteral("one\ntwo") << QByteArray("ISO-8859-1")
                                         << QByteArray("Subject: =?ISO-8859-1?Q?one=0Atwo?=");
    // Text that looks like an encoded word is encoded, or it would read back
    // as what it seems to encode.
    QTest::newRow("looks like an encoded word") << QStringLiteral("=?utf-8?q?x?= y") << QByteArray("utf-8")
                                                << QByteArray("Subject: =?UTF-8?B?PT91dGYtOD9xP3g/PQ==?= y");
    // Besides "=" and "?", the hyphen is written as a code too, as =2D. The "y" after the blank
    // needs no encoding and stays outside.
    QTest::newRow("looks like one, Q") << QStringLiteral("=?utf-8?q?x?= y") << QByteArray("iso-8859-1")
                                       << QByteArray("Subject: =?ISO-8859-1?Q?=3D=3Futf=2D8=3Fq=3Fx=3F=3D?= y");
    // Both words need encoding, so they share one encoded word with the blank between them written
    // as "_". Between two separate encoded words that blank would be lost on reading.
    QTest::newRow("looks like one, beside other text")
        << QStringLiteral("Grüße =?utf-8?q?x?=") << QByteArray("iso-8859-1")
        << QByteArray("Subject: =?ISO-8859-1?Q?Gr=FC=DFe_=3D=3Futf=2D8=3Fq=3Fx=3F=3D?=");
    // The two characters "=?" are enough to have their word encoded, even in the middle of it; the
    // next row shows that "=" and "?=" are not.
    QTest::newRow("encoded-word start alone") << QStringLiteral("a=?b c") << QByteArray("iso-8859-1")
                                              << QByteArray("Subject: =?ISO-8859-1?Q?a=3D=3Fb?= c");
    QTest::newRow("equals sign alone stays") << QStringLiteral("a=b ?=") << QByteArray("iso-8859-1")
                                             << QByteArray("Subject: a=b ?=");
    // Three letters make six bytes and eight Base64 characters, so the first word holds 7 * 3 + 1
    // = 22 letters in 10 + 60 + 2 = 72 characters. A 23rd would make it 76, above the 75 that RFC
    // 2047 allows. The other 8 letters go into a second word, and no letter is split between the
    // two.
    QTest::newRow("long value") << QStringLiteral("ü").repeated(30) << QByteArray("utf-8")
                                << QByteArray("Subject: =?UTF-8?B?" + QByteArray("w7zDvMO8").repeated(7)
                                              + "w7w=?= =?UTF-8?B?w7zDvMO8w7zDvMO8w7zDvA==?=");
}

// The written line reads back as the text it was made from.
void HeadersTest::unstructuredAs7Bit()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, line);
    Subject subject;
    subject.fromUnicodeString(text, charset);
    QCOMPARE(subject.as7BitString(true), line);
    // Without the field name the line has to be the same from the first byte after "Subject: " on.
    QCOMPARE(subject.as7BitString(false), line.mid(int(qstrlen("Subject: "))));

    // A fresh object does the reading, so nothing left over from the writing can help it.
    Subject reread;
    reread.from7BitString(subject.as7BitString(false));
    QCOMPARE(reread.asUnicodeString(), text);
}

void HeadersTest::emptyCharsetUsesLocale()
{
    // 106 is the registered number of UTF-8. The Base64 text expected below holds UTF-8 bytes, so
    // another locale would give a different line.
    if (QTextCodec::codecForLocale()->mibEnum() != 106) {
        QSKIP("needs a UTF-8 locale");
    }
    Generics::Unstructured header;
    header.fromUnicodeString(QStringLiteral("Wörld"), QByteArray());
    // The locale's charset is used for writing, while the header goes on reporting the default
    // one.
    QCOMPARE(header.rfc2047Charset(), Content::defaultCharset());
    // The charset name comes from the codec, so the test does not depend on how Qt spells it. The
    // Base64 text is the six bytes 57 C3 B6 72 6C 64.
    QCOMPARE(header.as7BitString(false), QByteArray("=?" + QTextCodec::codecForLocale()->name() + "?B?V8O2cmxk?="));
}

// clear() removes the text but not the charset, so a header that is filled again does not start
// from the default.
void HeadersTest::clearKeepsCharset()
{
    Organization organization;
    organization.fromUnicodeString(QStringLiteral("ACME"), "utf-8");
    organization.clear();
    QVERIFY(organization.isEmpty());
    QCOMPARE(organization.asUnicodeString(), QString());
    QCOMPARE(organization.rfc2047Charset(), QByteArray("UTF-8"));
}

void HeadersTest::structuredFrom7Bit()
{
    RecordingStructured header;
    const TestSupport::ExactBytes bytes("1.0 (comment)");
    header.from7BitString(bytes.begin(), bytes.size());
    QCOMPARE(header.body, QByteArray("1.0 (comment)"));
    QVERIFY(!header.crlfSeen);
    // The default charset is stored before parse runs (a copy of its name:
    // only the bytes matter while reading).
    QCOMPARE(header.charsetDuringParse, Content::defaultCharset());
    QCOMPARE(header.asUnicodeString(), QStringLiteral("1.0 (comment)"));

    // A charset set beforehand is not replaced by the default when a field is read. This second
    // reading also goes through the QByteArray overload.
    header.setRFC2047Charset("utf-8");
    header.from7BitString(QByteArray("2.0"));
    QCOMPARE(header.body, QByteArray("2.0"));
    QCOMPARE(header.charsetDuringParse, QByteArray("UTF-8"));
}

void HeadersTest::structuredFromUnicode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("ASCII") << QStringLiteral("1.0") << QByteArray("1.0");
    // The literal is split before the "e", which would otherwise be taken as one more digit of the
    // escape \x9f.
    QTest::newRow("Latin-1") << QStringLiteral("Grüße") << QByteArray("Gr\xc3\xbc\xc3\x9f" "e");
    QTest::newRow("beyond Latin-1") << QStringLiteral("日本") << QByteArray("\xe6\x97\xa5\xe6\x9c\xac");
    // The two characters are U+00C3 and U+00A4. Their Latin-1 bytes, C3 A4, would read as the
    // UTF-8 form of "ä", so each has to be encoded by itself, giving four bytes.
    QTest::newRow("Latin-1 that looks like UTF-8") << QStringLiteral("Ã¤") << QByteArray("\xc3\x83\xc2\xa4");
}

// The grammar is handed the text's UTF-8 bytes, which it reads as UTF-8.
void HeadersTest::structuredFromUnicode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, body);
    RecordingStructured header;
    header.fromUnicodeString(text, "utf-8");
    // This way in stores the charset before parse() runs, just as reading raw bytes does.
    QCOMPARE(header.charsetDuringParse, QByteArray("UTF-8"));
    QCOMPARE(header.body, body);
}

// Fields nobody changed are written back as they were read, byte for byte,
// whatever their class and however they are spelled.
void HeadersTest::unchangedFieldsAsRead_data()
{
    QTest::addColumn<QByteArray>("head");

    // Every row's head holds a Content-Type field, this one or one written into the row.
    const QByteArray type = "Content-Type: text/plain\n";
    QTest::newRow("runs of blanks") << "Date: Fri,  9 Aug 2002   10:14:41 +0100\nSubject: a  b   c\n" + type;
    QTest::newRow("no blank after the colon") << "Subject:Hello\nX-Note:there\n" + type;
    QTest::newRow("tab and blanks after the colon") << "Subject:\tHello\nX-Note:    there\n" + type;
    QTest::newRow("blanks at the end") << "Subject: Hello  \nX-Note: there\t\n" + type;
    QTest::newRow("lower-case names")
        << QByteArray("subject: Hello\ncontent-type: text/plain; charset=us-ascii\n"
                      "content-transfer-encoding: 7BIT\ncontent-disposition: INLINE\n");
    QTest::newRow("folded values")
        << QByteArray("Received: from a.example.org\n\tby b.example.org;\n    Fri, 9 Aug 2002\n"
                      "Subject: one\n two\nContent-Type: text/plain;\n  charset=\"utf-8\"\n");
    // The first line holds nothing but the name, and the value sits on the folded line after it.
    QTest::newRow("value on the line after the name") << "Subject:\n Hello\n" + type;
    QTest::newRow("encoded words in From")
        << "From: =?utf-8?q?Doe=2C_J=C3=B6rg?= <j@example.org>\n"
           "Subject: =?iso-8859-1?q?Gr=FC=DFe?= =?utf-8?b?w7w=?=\n" + type;
    // The subject's bytes FC and DF are not valid UTF-8, and the name's are. Both have to pass
    // through without being decoded or replaced.
    QTest::newRow("8-bit bytes") << "Subject: Gr\xfc\xdf" "e\nX-Name: J\xc3\xb6rg\n" + type;
    // Fields read as empty are kept while nobody touches them, unlike a header that was emptied by
    // a change, whose field is dropped.
    QTest::newRow("empty values") << "X-Empty:\nSubject:\nX-Blank: \n" + type;
    // Both lines are far longer than folding would leave them, so a field that was needlessly
    // rebuilt would show up here as broken lines.
    QTest::newRow("long line not folded")
        << "Subject: " + QByteArray("word ").repeated(30) + "\nX-Long: " + QByteArray(120, 'x') + '\n'
               + type;
    // What the class makes of the value does not matter for an unchanged field: the bytes come
    // back even when the value is not one it can use.
    QTest::newRow("values the classes do not read")
        << QByteArray("Content-Disposition: neither\nContent-Transfer-Encoding: \"quoted\" x\n"
                      "Content-Type: text/plain; charset\n");
    QTest::newRow("parameters as written")
        << QByteArray("Content-Type: text/plain; FORMAT=flowed;charset=\"us-ascii\" (comment)\n"
                      "Content-Disposition: attachment; filename*=utf-8''%C3%A4.txt\n");
    // The carriage return is kept as part of what was read, although the empty line and the body
    // use bare line feeds.
    QTest::newRow("CR before the LF") << "Subject: Hello\r\nX-Note: there\r\n" + type;
}

void HeadersTest::unchangedFieldsAsRead()
{
    QFETCH(QByteArray, head);
    const std::unique_ptr<Content> node = parsedWithHead(head);
    // Assembles without any change in between, so each field has to come from the bytes kept at
    // parsing.
    node->assemble();
    QCOMPARE(node->head(), head);
    // The expected text is exactly what parsedWithHead() gave to the node, so parsing and writing
    // cancel out.
    QCOMPARE(node->encodedContent(false), head + "\nbody\n");
}

// Every call that changes a header object read from a head makes assembling
// rebuild the field from the object; the other fields stay as read.
void HeadersTest::changesRewriteTheField_data()
{
    QTest::addColumn<QByteArray>("headerClass");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<Edit>("edit");

    // The lower-case name makes a rebuilt field differ from this one. The edits below set the
    // value already there, " Hello" with the second blank, so the call itself has to count as a
    // change, not a difference in value.
    const QByteArray subject = "subject:  Hello";
    QTest::newRow("Subject fromUnicodeString") << QByteArray("Subject") << subject << Edit([](Base *h) {
        h->fromUnicodeString(QStringLiteral(" Hello"), "us-ascii");
    });
    QTest::newRow("Subject from7BitString") << QByteArray("Subject") << subject
                                            << Edit([](Base *h) { h->from7BitString(QByteArray(" Hello")); });
    QTest::newRow("Subject from7BitString, pointer and size")
        << QByteArray("Subject") << subject << Edit([](Base *h) { h->from7BitString(" Hello", 6); });
    // Emptying the header removes its field from the assembled head altogether.
    QTest::newRow("Subject clear") << QByteArray("Subject") << subject << Edit([](Base *h) { h->clear(); });
    // The value is plain ASCII and its text stays the same, yet setting the charset alone has to
    // cause the rebuild.
    QTest::newRow("Subject setRFC2047Charset")
        << QByteArray("Subject") << subject << Edit([](Base *h) { h->setRFC2047Charset("utf-8"); });
    QTest::newRow("Organization fromUnicodeString")
        << QByteArray("Organization") << QByteArray("organization:  ACME") << Edit([](Base *h) {
               h->fromUnicodeString(QStringLiteral("ACME"), "us-ascii");
           });
    QTest::newRow("ContentDescription from7BitString")
        << QByteArray("ContentDescription") << QByteArray("content-description:  A file")
        << Edit([](Base *h) { h->from7BitString(QByteArray("A file")); });
    QTest::newRow("ContentLocation clear")
        << QByteArray("ContentLocation") << QByteArray("content-location: x") << Edit([](Base *h) { h->clear(); });
    QTest::newRow("UserAgent setRFC2047Charset")
        << QByteArray("UserAgent") << QByteArray("user-agent: Velin") << Edit([](Base *h) {
               h->setRFC2047Charset("utf-8");
           });

    // A Generic writes its name as it was given, so lower case would show nothing here. The
    // missing blank does: the object writes "x-note: there".
    const QByteArray generic = "x-note:there";
    QTest::newRow("Generic setType") << QByteArray("Generic") << generic
                                     << Edit([](Base *h) { as<Generic>(h)->setType("x-note"); });
    QTest::newRow("Generic clear") << QByteArray("Generic") << generic << Edit([](Base *h) { h->clear(); });
    QTest::newRow("Generic fromUnicodeString") << QByteArray("Generic") << generic << Edit([](Base *h) {
        h->fromUnicodeString(QStringLiteral("there"), "us-ascii");
    });
    QTest::newRow("Generic from7BitString") << QByteArray("Generic") << generic
                                            << Edit([](Base *h) { h->from7BitString("there", 5); });

    // Several of these edits set what the field already says, such as the same MIME type or
    // charset, and still have to cause a rebuild.
    const QByteArray type = "content-type: text/plain; charset=us-ascii";
    QTest::newRow("ContentType setMimeType") << QByteArray("ContentType") << type
                                             << Edit([](Base *h) { as<ContentType>(h)->setMimeType("text/plain"); });
    QTest::newRow("ContentType setCharset") << QByteArray("ContentType") << type
                                            << Edit([](Base *h) { as<ContentType>(h)->setCharset("us-ascii"); });
    QTest::newRow("ContentType setBoundary") << QByteArray("ContentType") << type
                                             << Edit([](Base *h) { as<ContentType>(h)->setBoundary("b"); });
    QTest::newRow("ContentType setName") << QByteArray("ContentType") << type << Edit([](Base *h) {
        as<ContentType>(h)->setName(QStringLiteral("a.txt"), "us-ascii");
    });
    QTest::newRow("ContentType setId") << QByteArray("ContentType") << type
                                       << Edit([](Base *h) { as<ContentType>(h)->setId("part"); });
    QTest::newRow("ContentType setPartialParams") << QByteArray("ContentType") << type
                                                  << Edit([](Base *h) { as<ContentType>(h)->setPartialParams(2, 1); });
    QTest::newRow("ContentType setParameter") << QByteArray("ContentType") << type << Edit([](Base *h) {
        as<ContentType>(h)->setParameter(QStringLiteral("charset"), QStringLiteral("us-ascii"));
    });
    QTest::newRow("ContentType clear") << QByteArray("ContentType") << type << Edit([](Base *h) { h->clear(); });
    QTest::newRow("ContentType from7BitString")
        << QByteArray("ContentType") << type
        << Edit([](Base *h) { h->from7BitString(QByteArray("text/plain; charset=us-ascii")); });
    QTest::newRow("ContentType fromUnicodeString") << QByteArray("ContentType") << type << Edit([](Base *h) {
        h->fromUnicodeString(QStringLiteral("text/plain; charset=us-ascii"), "us-ascii");
    });
    QTest::newRow("ContentType setRFC2047Charset")
        << QByteArray("ContentType") << type << Edit([](Base *h) { h->setRFC2047Charset("utf-8"); });

    const QByteArray disposition = "content-disposition: attachment; filename=a.txt";
    QTest::newRow("ContentDisposition setDisposition")
        << QByteArray("ContentDisposition") << disposition
        << Edit([](Base *h) { as<ContentDisposition>(h)->setDisposition(DispositionAttachment); });
    QTest::newRow("ContentDisposition setFilename")
        << QByteArray("ContentDisposition") << disposition
        << Edit([](Base *h) { as<ContentDisposition>(h)->setFilename(QStringLiteral("a.txt")); });
    QTest::newRow("ContentDisposition setParameter")
        << QByteArray("ContentDisposition") << disposition << Edit([](Base *h) {
               as<ContentDisposition>(h)->setParameter(QStringLiteral("size"), QStringLiteral("1"));
           });
    QTest::newRow("ContentDisposition clear")
        << QByteArray("ContentDisposition") << disposition << Edit([](Base *h) { h->clear(); });
    QTest::newRow("ContentDisposition from7BitString")
        << QByteArray("ContentDisposition") << disposition
        << Edit([](Base *h) { h->from7BitString(QByteArray("attachment; filename=a.txt")); });
    QTest::newRow("ContentDisposition fromUnicodeString")
        << QByteArray("ContentDisposition") << disposition << Edit([](Base *h) {
               h->fromUnicodeString(QStringLiteral("attachment; filename=a.txt"), "us-ascii");
           });

    const QByteArray encoding = "content-transfer-encoding: BASE64";
    QTest::newRow("ContentTransferEncoding setEncoding")
        << QByteArray("ContentTransferEncoding") << encoding
        << Edit([](Base *h) { as<ContentTransferEncoding>(h)->setEncoding(EncodingBase64); });
    QTest::newRow("ContentTransferEncoding setToken")
        << QByteArray("ContentTransferEncoding") << encoding
        << Edit([](Base *h) { as<ContentTransferEncoding>(h)->setToken("BASE64"); });
    QTest::newRow("ContentTransferEncoding clear")
        << QByteArray("ContentTransferEncoding") << encoding << Edit([](Base *h) { h->clear(); });
    QTest::newRow("ContentTransferEncoding from7BitString")
        << QByteArray("ContentTransferEncoding") << encoding
        << Edit([](Base *h) { h->from7BitString(QByteArray("BASE64")); });
    QTest::newRow("ContentTransferEncoding fromUnicodeString")
        << QByteArray("ContentTransferEncoding") << encoding
        << Edit([](Base *h) { h->fromUnicodeString(QStringLiteral("BASE64"), "us-ascii"); });

    // className() names none of these classes.
    const QByteArray keywords = "keywords:  alpha ,beta";
    // "other" says no more than that className() does not know the class. That the casts below fit
    // the object follows from the field name in each group.
    QTest::newRow("Keywords clear") << QByteArray("other") << keywords << Edit([](Base *h) { h->clear(); });
    QTest::newRow("Keywords from7BitString") << QByteArray("other") << keywords
                                             << Edit([](Base *h) { h->from7BitString(QByteArray("alpha ,beta")); });
    QTest::newRow("Keywords fromUnicodeString") << QByteArray("other") << keywords << Edit([](Base *h) {
        h->fromUnicodeString(QStringLiteral("alpha ,beta"), "us-ascii");
    });
    QTest::newRow("Keywords setRFC2047Charset")
        << QByteArray("other") << keywords << Edit([](Base *h) { h->setRFC2047Charset("utf-8"); });

    const QByteArray version = "mime-version: 1.0 (x)";
    QTest::newRow("MIMEVersion clear") << QByteArray("other") << version << Edit([](Base *h) { h->clear(); });
    QTest::newRow("MIMEVersion from7BitString") << QByteArray("other") << version
                                                << Edit([](Base *h) { h->from7BitString(QByteArray("1.0 (x)")); });
    QTest::newRow("MIMEVersion fromUnicodeString") << QByteArray("other") << version << Edit([](Base *h) {
        h->fromUnicodeString(QStringLiteral("1.0 (x)"), "us-ascii");
    });

    const QByteArray control = "control:  cancel  <a@b>";
    QTest::newRow("Control setCancel") << QByteArray("other") << control
                                       << Edit([](Base *h) { as<Control>(h)->setCancel("<a@b>"); });
    QTest::newRow("Control clear") << QByteArray("other") << control << Edit([](Base *h) { h->clear(); });
    // The 14 bytes are the blank, "cancel", two blanks and "<a@b>": 1 + 6 + 2 + 5.
    QTest::newRow("Control from7BitString") << QByteArray("other") << control
                                            << Edit([](Base *h) { h->from7BitString(" cancel  <a@b>", 14); });
    QTest::newRow("Control fromUnicodeString") << QByteArray("other") << control << Edit([](Base *h) {
        h->fromUnicodeString(QStringLiteral("cancel  <a@b>"), "us-ascii");
    });

    const QByteArray date = "date: Mon, 21 Dec 2026 10:30:00 +0100";
    QTest::newRow("Date setDateTime") << QByteArray("other") << date << Edit([](Base *h) {
        // The same moment that the field holds: the offset is in seconds, and 3600 of them are the
        // +0100.
        as<Date>(h)->setDateTime(QDateTime(QDate(2026, 12, 21), QTime(10, 30), Qt::OffsetFromUTC, 3600));
    });
    QTest::newRow("Date clear") << QByteArray("other") << date << Edit([](Base *h) { h->clear(); });
    QTest::newRow("Date from7BitString") << QByteArray("other") << date << Edit([](Base *h) {
        h->from7BitString(QByteArray("Mon, 21 Dec 2026 10:30:00 +0100"));
    });
    QTest::newRow("Date fromUnicodeString") << QByteArray("other") << date << Edit([](Base *h) {
        h->fromUnicodeString(QStringLiteral("Mon, 21 Dec 2026 10:30:00 +0100"), "us-ascii");
    });

    const QByteArray lines = "lines: 007";
    // The text 007 already means 7, so a setter that compared numbers would see nothing to do. The
    // field has to be rebuilt all the same.
    QTest::newRow("Lines setNumberOfLines") << QByteArray("other") << lines
                                            << Edit([](Base *h) { as<Lines>(h)->setNumberOfLines(7); });
    QTest::newRow("Lines clear") << QByteArray("other") << lines << Edit([](Base *h) { h->clear(); });
    QTest::newRow("Lines from7BitString") << QByteArray("other") << lines
                                          << Edit([](Base *h) { h->from7BitString(QByteArray("007")); });
    QTest::newRow("Lines fromUnicodeString") << QByteArray("other") << lines << Edit([](Base *h) {
        h->fromUnicodeString(QStringLiteral("007"), "us-ascii");
    });

    const QByteArray newsgroups = "newsgroups: a.b, c.d";
    QTest::newRow("Newsgroups setGroups") << QByteArray("other") << newsgroups
                                          << Edit([](Base *h) { as<Newsgroups>(h)->setGroups({"a.b", "c.d"}); });
    QTest::newRow("Newsgroups clear") << QByteArray("other") << newsgroups << Edit([](Base *h) { h->clear(); });
    QTest::newRow("Newsgroups from7BitString") << QByteArray("other") << newsgroups
                                               << Edit([](Base *h) { h->from7BitString(QByteArray("a.b, c.d")); });
    QTest::newRow("Newsgroups fromUnicodeString") << QByteArray("other") << newsgroups << Edit([](Base *h) {
        h->fromUnicodeString(QStringLiteral("a.b, c.d"), "us-ascii");
    });
    QTest::newRow("FollowUpTo setGroups") << QByteArray("other") << QByteArray("followup-to: poster")
                                          << Edit([](Base *h) { as<FollowUpTo>(h)->setGroups({"poster"}); });

    const QByteArray from = "from:  a@h,b@h";
    // The address is added to the two that were read, and the rebuilt field has to hold what the
    // object then writes.
    QTest::newRow("From addAddress, mailbox") << QByteArray("From") << from << Edit([](Base *h) {
        Types::Mailbox mailbox;
        mailbox.setName(QStringLiteral("C"));
        mailbox.setAddress(QByteArray("c@h"));
        as<From>(h)->addAddress(mailbox);
    });
    QTest::newRow("From addAddress, text") << QByteArray("From") << from << Edit([](Base *h) {
        as<From>(h)->addAddress("c@h", QStringLiteral("C"));
    });
    QTest::newRow("From clear") << QByteArray("From") << from << Edit([](Base *h) { h->clear(); });
    QTest::newRow("From from7BitString") << QByteArray("From") << from
                                         << Edit([](Base *h) { h->from7BitString(QByteArray("a@h,b@h")); });
    QTest::newRow("From from7BitString, pointer and size")
        << QByteArray("From") << from << Edit([](Base *h) { h->from7BitString("a@h,b@h", 7); });
    QTest::newRow("From fromUnicodeString") << QByteArray("From") << from << Edit([](Base *h) {
        h->fromUnicodeString(QStringLiteral("a@h,b@h"), "us-ascii");
    });
    QTest::newRow("From setRFC2047Charset")
        << QByteArray("From") << from << Edit([](Base *h) { h->setRFC2047Charset("utf-8"); });

    const QByteArray sender = "sender:  a@h";
    QTest::newRow("Sender addAddress, text") << QByteArray("Sender") << sender << Edit([](Base *h) {
        as<Sender>(h)->addAddress("<c@h>");
    });
    QTest::newRow("Sender from7BitString") << QByteArray("Sender") << sender
                                           << Edit([](Base *h) { h->from7BitString(QByteArray("a@h")); });
    QTest::newRow("Sender clear") << QByteArray("Sender") << sender << Edit([](Base *h) { h->clear(); });

    // A named group with one member, followed by a plain address, so that the edits work on a list
    // with more structure than a row of mailboxes.
    const QByteArray to = "to:  team: a@h;,b@h";
    QTest::newRow("To addAddress, mailbox") << QByteArray("To") << to << Edit([](Base *h) {
        Types::Mailbox mailbox;
        mailbox.setAddress(QByteArray("c@h"));
        as<To>(h)->addAddress(mailbox);
    });
    QTest::newRow("To addAddress, text") << QByteArray("To") << to << Edit([](Base *h) {
        as<To>(h)->addAddress("c@h");
    });
    QTest::newRow("To clear") << QByteArray("To") << to << Edit([](Base *h) { h->clear(); });
    QTest::newRow("To from7BitString") << QByteArray("To") << to
                                       << Edit([](Base *h) { h->from7BitString(QByteArray("team: a@h;,b@h")); });
    QTest::newRow("To fromUnicodeString") << QByteArray("To") << to << Edit([](Base *h) {
        h->fromUnicodeString(QStringLiteral("team: a@h;,b@h"), "us-ascii");
    });
    QTest::newRow("To setRFC2047Charset")
        << QByteArray("To") << to << Edit([](Base *h) { h->setRFC2047Charset("utf-8"); });
    QTest::newRow("Cc from7BitString") << QByteArray("Cc") << QByteArray("cc:  a@h")
                                       << Edit([](Base *h) { h->from7BitString(QByteArray("a@h")); });
    QTest::newRow("Bcc addAddress, text") << QByteArray("Bcc") << QByteArray("bcc:  a@h")
                                          << Edit([](Base *h) { as<Bcc>(h)->addAddress("b@h"); });
    QTest::newRow("ReplyTo clear") << QByteArray("ReplyTo") << QByteArray("reply-to:  a@h")
                                   << Edit([](Base *h) { h->clear(); });

    const QByteArray copies = "mail-copies-to:  a@h";
    QTest::newRow("MailCopiesTo setAlwaysCopy") << QByteArray("MailCopiesTo") << copies
                                                << Edit([](Base *h) { as<MailCopiesTo>(h)->setAlwaysCopy(); });
    QTest::newRow("MailCopiesTo setNeverCopy") << QByteArray("MailCopiesTo") << copies
                                               << Edit([](Base *h) { as<MailCopiesTo>(h)->setNeverCopy(); });
    QTest::newRow("MailCopiesTo addAddress, text") << QByteArray("MailCopiesTo") << copies
                                                   << Edit([](Base *h) { as<MailCopiesTo>(h)->addAddress("b@h"); });
    QTest::newRow("MailCopiesTo clear") << QByteArray("MailCopiesTo") << copies << Edit([](Base *h) { h->clear(); });
    QTest::newRow("MailCopiesTo from7BitString") << QByteArray("MailCopiesTo") << copies
                                                 << Edit([](Base *h) { h->from7BitString(QByteArray("a@h")); });
    QTest::newRow("MailCopiesTo fromUnicodeString") << QByteArray("MailCopiesTo") << copies << Edit([](Base *h) {
        h->fromUnicodeString(QStringLiteral("a@h"), "us-ascii");
    });

    // An empty pair of angle brackets with a blank inside. Reading the same three characters again
    // still counts as a change.
    const QByteArray path = "return-path:  < >";
    QTest::newRow("ReturnPath clear") << QByteArray("ReturnPath") << path << Edit([](Base *h) { h->clear(); });
    QTest::newRow("ReturnPath from7BitString") << QByteArray("ReturnPath") << path
                                               << Edit([](Base *h) { h->from7BitString(QByteArray("< >")); });
    QTest::newRow("ReturnPath fromUnicodeString") << QByteArray("ReturnPath") << path << Edit([](Base *h) {
        h->fromUnicodeString(QStringLiteral("< >"), "us-ascii");
    });
    QTest::newRow("ReturnPath setRFC2047Charset")
        << QByteArray("ReturnPath") << path << Edit([](Base *h) { h->setRFC2047Charset("utf-8"); });
}

void HeadersTest::changesRewriteTheField()
{
    QFETCH(QByteArray, headerClass);
    QFETCH(QByteArray, field);
    QFETCH(Edit, edit);

    // The doubled blanks in the second field would not survive a rebuild, so they show whether
    // that field was left alone.
    const std::unique_ptr<Content> node = parsedWithHead(field + "\nX-After:  as  read\n");
    // The node keeps this object. The pointer is used again after the second assemble(), so
    // assembling must not replace the header.
    Base *const header = node->headers().first();
    // Comes before the edit because the edits cast without a check. A field that was read into an
    // unexpected class fails here first.
    QCOMPARE(className(header), headerClass);
    // Assembled once unchanged, to show that the field does come back as read. A difference found
    // later is then the work of the edit.
    node->assemble();
    QVERIFY(node->head().startsWith(field + '\n'));
    // Skips the field and its line feed. The rest is taken after assembling, so it also holds
    // whatever assembling itself may have put there.
    const QByteArray otherFields = node->head().mid(field.size() + 1);

    edit(header);
    node->assemble();
    // An empty header contributes nothing, not even a line feed. Any other is written with its
    // name and folded the way assembling does it.
    const QByteArray rebuilt = header->isEmpty() ? QByteArray() : foldHeader(header->as7BitString(true)) + '\n';
    // Keeps the row meaningful: if the rebuilt field equalled the one read, the comparison below
    // could not tell which of them was written.
    QVERIFY(rebuilt != field + '\n');
    QCOMPARE(node->head(), rebuilt + otherFields);
}

// Values that are no part of the field leave it as read.
void HeadersTest::stateOutsideTheFieldKeepsIt_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<Edit>("edit");

    // The field texts are ones that changesRewriteTheField() shows to come out differently when
    // rebuilt, so an edit wrongly taken for a change would be seen.
    QTest::newRow("ContentType setCategory")
        << QByteArray("content-type: text/plain; charset=us-ascii")
        << Edit([](Base *h) { as<ContentType>(h)->setCategory(CategoryMixedChild); });
    QTest::newRow("ContentTransferEncoding setDecoded")
        << QByteArray("content-transfer-encoding: BASE64")
        << Edit([](Base *h) { as<ContentTransferEncoding>(h)->setDecoded(true); });
}

void HeadersTest::stateOutsideTheFieldKeepsIt()
{
    QFETCH(QByteArray, field);
    QFETCH(Edit, edit);
    const std::unique_ptr<Content> node = parsedWithHead(field + '\n');
    edit(node->headers().first());
    node->assemble();
    // Compares just the field under test, so other fields may follow it in the assembled head.
    QVERIFY(node->head().startsWith(field + '\n'));
}

// A rebuilt value with runs of blanks is folded where it reads back as
// itself.
void HeadersTest::rewrittenValueKeepsBlankRuns_data()
{
    QTest::addColumn<QString>("text");

    // After trimming, 118 characters remain, more than the 78 recommended for a mail line, and
    // each gap between words is two blanks wide. A fold at such a gap must not lose either of
    // them.
    QTest::newRow("two blanks between words") << QStringLiteral("word  ").repeated(20).trimmed();
    QTest::newRow("blanks and tabs") << QStringLiteral("a \\t b  c\\t\\td ").repeated(10).trimmed();
    QTest::newRow("single and double blanks")
        << QStringLiteral("Fri,  9 Aug 2002 10:14:41 +0100 (IST)  ").repeated(3).trimmed();
}

void HeadersTest::rewrittenValueKeepsBlankRuns()
{
    QFETCH(QString, text);
    const std::unique_ptr<Content> node = parsedWithHead("Subject: x\nContent-Type: text/plain\n");
    // Setting the text marks the header as changed. Without that, assembling would write back
    // "Subject: x" and no folding would take place.
    node->headers().first()->fromUnicodeString(text, "us-ascii");
    node->assemble();
    // The assembled head ends in a line feed, as parsedWithHead() requires. The second parse
    // undoes the folds, so a blank lost or gained at one of them shows in the comparison.
    const std::unique_ptr<Content> again = parsedWithHead(node->head());
    QCOMPARE(again->headers().first()->asUnicodeString(), text);
}

QTEST_GUILESS_MAIN(HeadersTest)
#include "tst_headers.moc"
