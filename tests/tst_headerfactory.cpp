/*
 * Checks that a header name yields a new, empty header of the class registered for it, and null
 * when the name is not registered. One table walks through spellings at the edges of a match and
 * sends each through both the internal lookup, which takes a pointer and a size, and the exported
 * createHeader(). A second table is built from the classes' own static names and checks the class
 * and the name string of what is created. Rows share no state, since each makes and deletes its
 * own objects.
 */
#include "headerfactory_p.h"
#include "testsupport.h"

#include <Velin/headerfactory.h>
#include <Velin/headers.h>

#include <QtTest>

#include <memory>

using namespace Velin;
using namespace Velin::Headers;

class HeaderFactoryTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void headerForName_data();
    void headerForName();
    void everyClassByItsName_data();
    void everyClassByItsName();
};

void HeaderFactoryTest::headerForName_data()
{
    QTest::addColumn<QByteArray>("name");
    // The type() of the created header; null when none is created.
    QTest::addColumn<QByteArray>("type");

    QTest::newRow("content-type") << QByteArray("content-type") << QByteArray("Content-Type");
    QTest::newRow("CONTENT-TYPE") << QByteArray("CONTENT-TYPE") << QByteArray("Content-Type");
    QTest::newRow("Content-Type") << QByteArray("Content-Type") << QByteArray("Content-Type");
    // One byte too short here and one too long in the next row: the length has to agree as well as
    // the letters.
    QTest::newRow("Content-Typ") << QByteArray("Content-Typ") << QByteArray();
    QTest::newRow("Content-Types") << QByteArray("Content-Types") << QByteArray();
    QTest::newRow("content-transfer-encoding") << QByteArray("content-transfer-encoding")
                                               << QByteArray("Content-Transfer-Encoding");
    QTest::newRow("CoNtEnT-DiSpOsItIoN") << QByteArray("CoNtEnT-DiSpOsItIoN")
                                         << QByteArray("Content-Disposition");
    QTest::newRow("user-agent") << QByteArray("user-agent") << QByteArray("User-Agent");
    QTest::newRow("return-path") << QByteArray("return-path") << QByteArray("Return-Path");
    QTest::newRow("MAIL-COPIES-TO") << QByteArray("MAIL-COPIES-TO") << QByteArray("Mail-Copies-To");
    QTest::newRow("to") << QByteArray("to") << QByteArray("To");
    QTest::newRow("T") << QByteArray("T") << QByteArray();
    QTest::newRow("Tos") << QByteArray("Tos") << QByteArray();
    QTest::newRow("Reply-T") << QByteArray("Reply-T") << QByteArray();
    // Ending in a registered name, here From, is not enough for a match.
    QTest::newRow("Resent-From") << QByteArray("Resent-From") << QByteArray();
    QTest::newRow("Sub") << QByteArray("Sub") << QByteArray();
    QTest::newRow("X-Mailer") << QByteArray("X-Mailer") << QByteArray();
    QTest::newRow("Received") << QByteArray("Received") << QByteArray();
    QTest::newRow("empty") << QByteArray("") << QByteArray();
    // The name is compared as given, so a caller has to cut blanks before the colon itself.
    QTest::newRow("blank before colon") << QByteArray("Subject ") << QByteArray();
    // A NUL byte is compared like any other byte, so a name that holds one
    // is never taken for a registered name.
    QTest::newRow("NUL after name") << QByteArray("Subject\0", 8) << QByteArray();
    // The size is spelled out because a literal without one would end at its first NUL: seven
    // letters, the NUL and the x make 9.
    QTest::newRow("NUL inside name") << QByteArray("Subject\0x", 9) << QByteArray();
    QTest::newRow("NUL first") << QByteArray("\0Subject", 8) << QByteArray();
    // Only ASCII letters fold: a Latin-1 capital does not match its
    // lower-case letter, and no 8-bit byte matches an ASCII one.
    QTest::newRow("8-bit byte") << QByteArray("Subj\xc9" "ct") << QByteArray();
    // Folding is for letters only: CR is not "-" in another case.
    QTest::newRow("CR for hyphen") << QByteArray("Content\x0dType") << QByteArray();
    QTest::newRow("underscore for hyphen") << QByteArray("Reply_To") << QByteArray();
    // Long names are compared eight bytes at a time, the last eight
    // overlapping the eight before them.
    QTest::newRow("differs in a middle word") << QByteArray("Content-Transfar-Encoding") << QByteArray();
    // These 19 bytes are compared in words that start at bytes 0, 8 and 11. The wrong letter is
    // byte 17, which the last word alone covers; in the row above it is byte 14, inside the second
    // word.
    QTest::newRow("differs in the overlapping last word") << QByteArray("Content-Descriptian")
                                                           << QByteArray();
    QTest::newRow("CONTENT-DESCRIPTION") << QByteArray("CONTENT-DESCRIPTION")
                                         << QByteArray("Content-Description");
    // The class is called FollowUpTo, but its field name has a single hyphen, so the spelling in
    // the next row finds nothing.
    QTest::newRow("followup-to") << QByteArray("followup-to") << QByteArray("Followup-To");
    QTest::newRow("Follow-Up-To") << QByteArray("Follow-Up-To") << QByteArray();
    QTest::newRow("mime-version") << QByteArray("mime-version") << QByteArray("MIME-Version");
    QTest::newRow("DATE") << QByteArray("DATE") << QByteArray("Date");
    QTest::newRow("Dates") << QByteArray("Dates") << QByteArray();
    QTest::newRow("newsgroup") << QByteArray("newsgroup") << QByteArray();
    QTest::newRow("lines") << QByteArray("lines") << QByteArray("Lines");
    QTest::newRow("Keyword") << QByteArray("Keyword") << QByteArray();
    QTest::newRow("control") << QByteArray("control") << QByteArray("Control");
    QTest::newRow("message-id") << QByteArray("message-id") << QByteArray("Message-ID");
    // The created header reports its own spelling, ending in "ID", whatever the case of the name
    // asked for.
    QTest::newRow("Message-Id") << QByteArray("Message-Id") << QByteArray("Message-ID");
    QTest::newRow("content-id") << QByteArray("content-id") << QByteArray("Content-ID");
    QTest::newRow("Content-IDs") << QByteArray("Content-IDs") << QByteArray();
    QTest::newRow("IN-REPLY-TO") << QByteArray("IN-REPLY-TO") << QByteArray("In-Reply-To");
    QTest::newRow("references") << QByteArray("references") << QByteArray("References");
    QTest::newRow("Reference") << QByteArray("Reference") << QByteArray();
    QTest::newRow("supersedes") << QByteArray("supersedes") << QByteArray("Supersedes");
    QTest::newRow("Resent-Message-ID") << QByteArray("Resent-Message-ID") << QByteArray();
}

void HeaderFactoryTest::headerForName()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, type);

    // Exact-size bytes: nothing after the name may be read.
    const TestSupport::ExactBytes bytes(name);
    // Each unique_ptr takes over the object it is given, and both stay alive until the loop below
    // has looked at them.
    const std::unique_ptr<Base> internal(Headers::headerForName(bytes.begin(), bytes.size()));
    const std::unique_ptr<Base> exported(createHeader(name));
    for (const Base *header : {internal.get(), exported.get()}) {
        // A null type, as opposed to an empty one, marks the rows that expect no header. A wrong
        // null fails here, before the pointer is used.
        QCOMPARE(header == nullptr, type.isNull());
        if (header) {
            QCOMPARE(QByteArray(header->type()), type);
            QVERIFY(header->isEmpty());
        }
    }
}

void HeaderFactoryTest::everyClassByItsName_data()
{
    QTest::addColumn<QByteArray>("name");

    // The list is kept by hand, so a new class with a field name of its own needs a line here. The
    // 28 names give 56 rows, one as spelled and one in lower case.
    const char *const names[] = {
        Subject::staticType(),
        Organization::staticType(),
        ContentDescription::staticType(),
        ContentLocation::staticType(),
        UserAgent::staticType(),
        ContentType::staticType(),
        ContentDisposition::staticType(),
        ContentTransferEncoding::staticType(),
        Keywords::staticType(),
        MIMEVersion::staticType(),
        Control::staticType(),
        Date::staticType(),
        Newsgroups::staticType(),
        FollowUpTo::staticType(),
        Lines::staticType(),
        ReturnPath::staticType(),
        From::staticType(),
        Sender::staticType(),
        To::staticType(),
        Cc::staticType(),
        Bcc::staticType(),
        ReplyTo::staticType(),
        MailCopiesTo::staticType(),
        MessageID::staticType(),
        ContentID::staticType(),
        Supersedes::staticType(),
        InReplyTo::staticType(),
        References::staticType(),
    };
    for (const char *name : names) {
        QTest::newRow(name) << QByteArray(name);
        // The lower-case tag is a temporary that lives to the end of this statement, which is
        // enough because QtTest copies it.
        QTest::newRow(QByteArray(name).toLower().constData()) << QByteArray(name).toLower();
    }
}

// Every header class with a field name of its own is created for that name,
// in any ASCII case, and reports the class's static name.
void HeaderFactoryTest::everyClassByItsName()
{
    QFETCH(QByteArray, name);
    const std::unique_ptr<Base> header(createHeader(name));
    QVERIFY(header);
    QVERIFY(header->is(name.constData()));
    // A Generic given this name would pass the is() check as well, so it is ruled out by its
    // class.
    QVERIFY(dynamic_cast<Generic *>(header.get()) == nullptr);

    // The staticType() of the created object's class is what it reports.
    const char *reported = header->type();
    // QCOMPARE on two char pointers would compare their text. Comparing the storage instead shows
    // that two objects of a class report the very same string, not copies of it.
    const std::unique_ptr<Base> again(createHeader(QByteArray(reported)));
    QVERIFY(again);
    QCOMPARE(TestSupport::storage(again->type()), TestSupport::storage(reported));
}

// The slots need an event-loop application but no GUI. The .moc file is included because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(HeaderFactoryTest)
#include "tst_headerfactory.moc"
