// velin json and velin check, end to end: the built binary run through
// QProcess on messages written here. The records are read back with Qt's
// JSON reader; the line-filter contract is played as Spark's RDD.pipe plays
// it (partitions, one process each, the union compared with one run).
#include "testsupport.h"
#include "toolrun.h"

#include <QtTest>

#include <algorithm>

namespace {

using ToolRun::Run;
using ToolRun::toolBinary;
using ToolRun::toolSourceDir;
using ToolRun::writeFile;

// Starts the tool and hands back its exit code, crash flag and output. The input bytes go to
// standard input, which the tool reads when its arguments name "-". A caller passes its own
// environment just where the surroundings matter, as deterministic() does; the others inherit that
// of the test process.
Run velin(const QStringList &arguments, const QByteArray &input = QByteArray(),
          const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    return ToolRun::run(arguments, input, QString(), environment, 900000);
}

// Splitting newline-terminated text leaves an empty last element, so "a\nb\n" would give three
// pieces; dropping that one leaves two. Empty output gives an empty list. A blank line elsewhere
// stays in the list, so that records() can reject it.
QByteArrayList outputLines(const QByteArray &out)
{
    QByteArrayList result = out.split('\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// The records of an output, each read with Qt's JSON reader; an empty list
// and a failure when a line is no JSON object.
QVector<QJsonObject> records(const QByteArray &out)
{
    QVector<QJsonObject> result;
    for (const QByteArray &line : outputLines(out)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            // The warning alone fails no test. The failure comes from the empty list returned
            // here, which drops the records already read, so a caller that compares the size or
            // looks for an email sees it. The cut at 200 bytes keeps a huge record out of the log.
            qWarning("not a JSON object (%s): %s", qPrintable(error.errorString()), line.left(200).constData());
            return {};
        }
        result.append(document.object());
    }
    return result;
}

// Gives an empty object when the output holds no record, several records or one whose email is
// null. Callers check isEmpty() first, since each lookup in an empty object would quietly give a
// default value.
QJsonObject onlyEmail(const Run &run)
{
    const QVector<QJsonObject> all = records(run.out);
    return all.size() == 1 ? all.first().value(QLatin1String("email")).toObject() : QJsonObject();
}

// Keeps the order of the parts, so comparing the result with a list also checks the order. A part
// without a string id gives an empty string instead of being left out, and the comparison then
// fails.
QStringList partIds(const QJsonArray &parts)
{
    QStringList ids;
    for (const QJsonValue &part : parts)
        ids.append(part.toObject().value(QLatin1String("partId")).toString());
    return ids;
}

// A part of a multipart built here: its header lines and body.
QByteArray part(const QByteArray &headers, const QByteArray &body)
{
    // The headers must bring their own line ends; the newline added after them is the blank line
    // that ends the header block. With empty headers the part starts with that blank line and
    // takes its default type. The newline after the body belongs to the delimiter that follows, so
    // the body "H" counts as one byte.
    return headers + "\n" + body + "\n";
}

QByteArray multipart(const QByteArray &subtype, const QByteArray &boundary, const QByteArrayList &parts)
{
    // The result starts with its own Content-Type field, so it can follow the fields of message()
    // or stand as an element in the parts of an outer multipart, without going through part().
    // Nested calls need different boundaries, or an inner delimiter would end the outer part.
    QByteArray result = "Content-Type: multipart/" + subtype + "; boundary=\"" + boundary + "\"\n\n";
    for (const QByteArray &p : parts)
        result += "--" + boundary + "\n" + p;
    return result + "--" + boundary + "--\n";
}

QByteArray message(const QByteArray &body)
{
    // The header block is left open: the body must supply any further fields and then the blank
    // line. That is why a plain text is passed as "\nhello\n", while a multipart starts directly
    // with its Content-Type.
    return "From: Sender <sender@example.org>\n"
           "To: reader@example.net\n"
           "Subject: structure\n"
           "Date: Thu, 30 Oct 2014 06:12:00 -0800\n"
           "Message-ID: <structure@example.org>\n"
           "MIME-Version: 1.0\n"
        + body;
}

// The example of RFC 8621 section 4.1.4: a message with text and HTML
// versions that a list manager wrapped with a header part (A) and a footer
// part (K).
QByteArray rfc8621Example()
{
    // Each body is the letter its part has in the RFC, which lets a failed comparison be traced to
    // the part. The base64 bodies "Qw==", "Rg==" and "Rw==" decode to C, F and G.
    const QByteArray plain = "Content-Type: text/plain\nContent-Disposition: inline\n";
    const QByteArray jpeg = "Content-Type: image/jpeg\nContent-Transfer-Encoding: base64\n";
    const QByteArray inner = multipart("mixed", "b3",
        {part(plain, "B"), part(jpeg + "Content-Disposition: inline\n", "Qw=="), part(plain, "D")});
    const QByteArray related = multipart("related", "b4",
        {part("Content-Type: text/html\n", "<p>E</p>"), part(jpeg, "Rg==")});
    const QByteArray alternative = multipart("alternative", "b2", {inner, related});
    const QByteArray middle = multipart("mixed", "b1",
        {alternative, part(jpeg + "Content-Disposition: attachment\n", "Rw=="),
         part("Content-Type: application/x-excel\n", "H"),
         part("Content-Type: message/rfc822\n", "From: j@example.org\nSubject: J\n\nJ\n")});
    return message(multipart("mixed", "b0", {part(plain, "A"), middle, part(plain, "K")}));
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// and "_data". It calls initTestCase() once and init() before each test and each row, so no row
// sees files written by another.
class VelinJsonTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void rfc8621BodyStructure();
    void bodyLists_data();
    void bodyLists();
    void classificationOfManyParts();
    void emailProperties_data();
    void emailProperties();
    void bodyValues_data();
    void bodyValues();
    void validJsonWhateverTheBytes_data();
    void validJsonWhateverTheBytes();
    void deterministic();
    void errorRecords_data();
    void errorRecords();
    void sparkPipeProtocol_data();
    void sparkPipeProtocol();
    void cancelledBetweenLines();
    void blobExtraction();
    void schema();

    void checkFindings_data();
    void checkFindings();
    void checkExitStatus_data();
    void checkExitStatus();
    void checkAttributesDiagnostics();

    void corpus();

private:
    // Valid once init() has run, since it reads the directory made there. It builds the name
    // without creating the file, which the tests for missing paths rely on.
    QString path(const QString &name) const { return m_dir->path() + QLatin1Char('/') + name; }

    // Owns the directory of the current row. Replacing the object deletes the old one, and its
    // destructor removes the directory with its files.
    QScopedPointer<QTemporaryDir> m_dir;
};

void VelinJsonTest::initTestCase()
{
    // A skip at this point skips the tests of the whole class, so a missing binary is not reported
    // as a long list of failures.
    if (!QFileInfo(QString::fromLocal8Bit(toolBinary)).isExecutable())
        QSKIP("the velin binary is not built");
}

void VelinJsonTest::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// --- the body structure -----------------------------------------------------

void VelinJsonTest::rfc8621BodyStructure()
{
    writeFile(path("example.eml"), rfc8621Example());
    const Run run = velin({"json", path("example.eml")});
    QCOMPARE(run.exitCode, 0);
    const QJsonObject email = onlyEmail(run);
    QVERIFY(!email.isEmpty());

    // A, B, C, D, K / A, E, K / C, F, G, H, J as the RFC has them.
    QCOMPARE(partIds(email.value("textBody").toArray()), QStringList({"1", "2.1.1.1", "2.1.1.2", "2.1.1.3", "3"}));
    // E alone stands for the whole alternative here, while textBody takes B, C and D from the
    // other branch. C is therefore missing from the HTML view and F from the text view, and both
    // are listed as attachments too.
    QCOMPARE(partIds(email.value("htmlBody").toArray()), QStringList({"1", "2.1.2.1", "3"}));
    QCOMPARE(partIds(email.value("attachments").toArray()), QStringList({"2.1.1.2", "2.1.2.2", "2.2", "2.3", "2.4"}));
    // G is the one attachment not shown inline... and F, H and J have no
    // disposition at all.
    QCOMPARE(email.value("hasAttachment").toBool(), true);

    // The tree: multiparts have no part id and no blob, leaves have both.
    const QJsonObject root = email.value("bodyStructure").toObject();
    QCOMPARE(root.value("type").toString(), QStringLiteral("multipart/mixed"));
    // isNull() is true for a JSON null but false for a missing member, which reads as undefined.
    // The check thus demands that the member is written, with null as its value. The other
    // isNull() checks in these tests work the same way.
    QVERIFY(root.value("partId").isNull());
    const QJsonArray top = root.value("subParts").toArray();
    QCOMPARE(top.size(), 3);
    const QJsonObject middle = top.at(1).toObject();
    QCOMPARE(middle.value("type").toString(), QStringLiteral("multipart/mixed"));
    const QJsonArray middleParts = middle.value("subParts").toArray();
    QCOMPARE(middleParts.size(), 4);
    QCOMPARE(middleParts.at(0).toObject().value("type").toString(), QStringLiteral("multipart/alternative"));
    const QJsonObject excel = middleParts.at(2).toObject();
    QCOMPARE(excel.value("type").toString(), QStringLiteral("application/x-excel"));
    QCOMPARE(excel.value("partId").toString(), QStringLiteral("2.3"));
    // The body is "H". The line end before the next delimiter is not part of it, so a size of 2
    // would mean that the delimiter was cut in the wrong place.
    QCOMPARE(excel.value("size").toInt(), 1);
    QVERIFY(excel.value("charset").isNull());
    QVERIFY(excel.value("subParts").isNull());
    // An encapsulated message is a leaf of its own type.
    const QJsonObject attachedMessage = middleParts.at(3).toObject();
    QCOMPARE(attachedMessage.value("type").toString(), QStringLiteral("message/rfc822"));
    QVERIFY(attachedMessage.value("subParts").isNull());
    const QJsonObject partA = top.at(0).toObject();
    // The header of part A names no charset; the value is the default for text. The application
    // part above has no such default and gives null.
    QCOMPARE(partA.value("charset").toString(), QStringLiteral("us-ascii"));
    QCOMPARE(partA.value("disposition").toString(), QStringLiteral("inline"));
    // The preview joins the text parts of textBody with single spaces and passes over the image C,
    // which is in the same list.
    QCOMPARE(email.value("preview").toString(), QStringLiteral("A B D K"));

    // The library's own answer differs where JMAP offers what a client does
    // not show: the inline image C, the related image F, the unnamed H.
    QStringList libraryAttachments;
    // Collects the parts whose nested isAttachment is true. Of the five attachments this leaves G
    // (2.2), which is marked as one, and the message J (2.4). A null or missing answer would count
    // as false.
    for (const QJsonValue &value : email.value("attachments").toArray()) {
        const QJsonObject attachment = value.toObject();
        if (attachment.value("velin").toObject().value("isAttachment").toBool())
            libraryAttachments.append(attachment.value("partId").toString());
    }
    QCOMPARE(libraryAttachments, QStringList({"2.2", "2.4"}));
    QVERIFY(!top.at(0).toObject().value("velin").toObject().value("isAttachment").toBool());
}

void VelinJsonTest::bodyLists_data()
{
    // Each body holds the rest of the message after the fields of message(), beginning with
    // Content-Type or with the blank line. The three lists hold the expected part ids in order.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("textBody");
    QTest::addColumn<QStringList>("htmlBody");
    QTest::addColumn<QStringList>("attachments");
    QTest::addColumn<bool>("hasAttachment");

    // A message that is not a multipart has one part with the id "0". The children of a multipart
    // count from 1.
    QTest::newRow("one text part") << QByteArray("Content-Type: text/plain\n\nhello\n")
                                   << QStringList{"0"} << QStringList{"0"} << QStringList() << false;
    // Without a Content-Type the part is taken as plain text, so the result is the same as in the
    // row above.
    QTest::newRow("no content type") << QByteArray("\nhello\n") << QStringList{"0"} << QStringList{"0"}
                                     << QStringList() << false;
    // With no plain version in the alternative, the one part goes into both lists, so neither view
    // is empty. The next row is the mirror case.
    QTest::newRow("HTML only in an alternative stands for the text")
        << multipart("alternative", "a", {part("Content-Type: text/html\n", "<b>x</b>")})
        << QStringList{"1"} << QStringList{"1"} << QStringList() << false;
    QTest::newRow("plain text only in an alternative stands for the HTML")
        << multipart("alternative", "a", {part("Content-Type: text/plain\n", "x")})
        << QStringList{"1"} << QStringList{"1"} << QStringList() << false;
    QTest::newRow("both in an alternative")
        << multipart("alternative", "a", {part("Content-Type: text/plain\n", "x"), part("Content-Type: text/html\n", "y")})
        << QStringList{"1"} << QStringList{"2"} << QStringList() << false;
    QTest::newRow("a named text part after the first is an attachment")
        << multipart("mixed", "m", {part("Content-Type: text/plain\n", "x"),
                                    part("Content-Type: text/plain; name=\"notes.txt\"\n", "y")})
        << QStringList{"1"} << QStringList{"1"} << QStringList{"2"} << true;
    // A name alone turns a text part into an attachment in the row above, but not in first place:
    // here part 1 stays in both body lists and hasAttachment stays false.
    QTest::newRow("the first part is a body part even when named")
        << multipart("mixed", "m", {part("Content-Type: text/plain; name=\"notes.txt\"\n", "x")})
        << QStringList{"1"} << QStringList{"1"} << QStringList() << false;
    // Both body lists take the image, so no view lacks it and the attachment list stays empty.
    // This differs from the image C of the RFC example, which sits in one branch of an alternative
    // and is missing from the other view.
    QTest::newRow("an inline image in mixed is body and attachment")
        << multipart("mixed", "m", {part("Content-Type: text/plain\n", "x"),
                                    part("Content-Type: image/png\nContent-Disposition: inline\n", "y")})
        << QStringList{"1", "2"} << QStringList{"1", "2"} << QStringList() << false;
    // In a related multipart a later part is a resource of the first, so the image goes to the
    // attachments although it has no disposition. The same type in a mixed multipart is body
    // content in the row above, where it is marked inline.
    QTest::newRow("related: only the first part is inline")
        << multipart("related", "r", {part("Content-Type: text/html\n", "x"), part("Content-Type: image/png\n", "y")})
        << QStringList{"1"} << QStringList{"1"} << QStringList{"2"} << true;
    QTest::newRow("a text part marked as attachment")
        << multipart("mixed", "m", {part("Content-Type: text/plain\n", "x"),
                                    part("Content-Type: text/plain\nContent-Disposition: attachment\n", "y")})
        << QStringList{"1"} << QStringList{"1"} << QStringList{"2"} << true;
    QTest::newRow("an application part") << multipart("mixed", "m", {part("Content-Type: application/pdf\n", "x")})
                                         << QStringList() << QStringList() << QStringList{"1"} << true;
    // The inner message has an alternative of its own. Had it been walked into, ids such as 2.1
    // would show up in the body lists; expected is the single leaf 2, listed as an attachment.
    QTest::newRow("an attached message is one part, its text not walked into")
        << multipart("mixed", "m", {part("Content-Type: text/plain\n", "outer"),
                                    part("Content-Type: message/rfc822\n",
                                         "From: inner@example.org\n" + multipart("alternative", "i",
                                             {part("Content-Type: text/plain\n", "inner"),
                                              part("Content-Type: text/html\n", "<p>inner</p>")}))})
        << QStringList{"1"} << QStringList{"1"} << QStringList{"2"} << true;
    // The part has no header fields, so the default of a digest applies. The text after its blank
    // line begins with a From field, which belongs to the enclosed message; taken as text/plain,
    // the part would be in the body lists instead.
    QTest::newRow("digest parts default to message/rfc822")
        << multipart("digest", "d", {part("", "From: a@example.org\n\nbody")})
        << QStringList() << QStringList() << QStringList{"1"} << true;
}

void VelinJsonTest::bodyLists()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, textBody);
    QFETCH(QStringList, htmlBody);
    QFETCH(QStringList, attachments);
    QFETCH(bool, hasAttachment);

    writeFile(path("m.eml"), message(body));
    // The exit code is not looked at here. A failed run shows as an empty object in the next
    // check, because an error record has a null email.
    const QJsonObject email = onlyEmail(velin({"json", path("m.eml")}));
    QVERIFY(!email.isEmpty());
    QCOMPARE(partIds(email.value("textBody").toArray()), textBody);
    QCOMPARE(partIds(email.value("htmlBody").toArray()), htmlBody);
    QCOMPARE(partIds(email.value("attachments").toArray()), attachments);
    QCOMPARE(email.value("hasAttachment").toBool(), hasAttachment);
}

void VelinJsonTest::classificationOfManyParts()
{
    // The library is asked about each part of a message of up to 1000
    // parts; beyond, its answer would cost the square of their number.
    for (const int count : {999, 1001}) {
        QByteArrayList parts;
        for (int i = 0; i < count; ++i)
            parts.append(part("Content-Type: application/octet-stream; name=\"p.bin\"\n", "x"));
        writeFile(path("m.eml"), message(multipart("mixed", "m", parts)));
        // Asking for one property keeps the record small, since each of the thousand parts would
        // otherwise also appear in the structure.
        const QJsonObject email = onlyEmail(velin({"json", "--properties", "attachments", path("m.eml")}));
        const QJsonArray attachments = email.value("attachments").toArray();
        QCOMPARE(attachments.size(), count);
        // The parts and the multipart around them.
        const QJsonValue answer = attachments.last().toObject().value("velin").toObject().value("isAttachment");
        // The limit counts the enclosing multipart as well. With 999 parts there are 1000 in all
        // and the library answers; with 1001 there are 1002 and the answer must be null. A missing
        // member is not null and reads as false, so it fails the check after this one.
        QCOMPARE(answer.isNull(), count + 1 > 1000);
        QVERIFY(answer.isNull() || answer.toBool());
    }
}

// --- header properties --------------------------------------------------------

void VelinJsonTest::emailProperties_data()
{
    // The head comes first in the file and must end with a newline unless it is empty, because
    // emailProperties() appends MIME-Version, Content-Type and the body to it directly.
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("properties");
    QTest::addColumn<QString>("expected"); // the email object as compact JSON

    // The comma inside the quoted name does not separate addresses. A name that is absent gives
    // null, and so does the whole property when the field is absent, as cc shows.
    QTest::newRow("addresses with and without names")
        << QByteArray("From: =?utf-8?q?Ren=C3=A9e?= <renee@example.org>\nTo: a@example.net, \"B, Jr.\" <b@example.net>\n")
        << "from,to,cc"
        << R"({"from":[{"name":"Renée","email":"renee@example.org"}],"to":[{"name":null,"email":"a@example.net"},{"name":"B, Jr.","email":"b@example.net"}],"cc":null})";
    // The plain form flattens the group and loses its name. The grouped form keeps it, and puts
    // the address outside any group into an entry whose name is null.
    QTest::newRow("groups")
        << QByteArray("To: team: a@example.net, b@example.net;, c@example.net\n")
        << "to,header:To:asGroupedAddresses"
        << R"({"to":[{"name":null,"email":"a@example.net"},{"name":null,"email":"b@example.net"},{"name":null,"email":"c@example.net"}],"header:To:asGroupedAddresses":[{"name":"team","addresses":[{"name":null,"email":"a@example.net"},{"name":null,"email":"b@example.net"}]},{"name":null,"addresses":[{"name":null,"email":"c@example.net"}]}]})";
    // The angle brackets and the trailing comment are dropped, and the folded References field
    // gives two identifiers in their written order.
    QTest::newRow("identifiers")
        << QByteArray("Message-ID: <a@example.org>\nIn-Reply-To: <b@example.org> (comment)\nReferences: <c@example.org>\n <b@example.org>\n")
        << "messageId,inReplyTo,references"
        << R"({"messageId":["a@example.org"],"inReplyTo":["b@example.org"],"references":["c@example.org","b@example.org"]})";
    // A field that is present but holds no identifier gives null, the same as an absent one, and
    // not an empty list.
    QTest::newRow("no identifiers") << QByteArray("Message-ID: nothing here\n") << "messageId,inReplyTo"
                                    << R"({"messageId":null,"inReplyTo":null})";
    // The topmost Received field is the latest hop and decides: 15:12:03 at +0100 becomes
    // 14:12:03Z. Taking the second field would give 14:12:00Z. The sender's date keeps its -08:00
    // and is not converted.
    QTest::newRow("dates keep their offset, receivedAt is UTC")
        << QByteArray("Received: from a by b; Thu, 30 Oct 2014 15:12:03 +0100\nReceived: from c by a; Thu, 30 Oct 2014 15:12:00 +0100\nDate: Thu, 30 Oct 2014 06:12:00 -0800\n")
        << "sentAt,receivedAt"
        << R"({"sentAt":"2014-10-30T06:12:00-08:00","receivedAt":"2014-10-30T14:12:03Z"})";
    // Works because the head is written at the very start of the file, where a From line is
    // recognised. Its date has no zone and is read as UTC.
    QTest::newRow("receivedAt from the mbox From line when Received has no date")
        << QByteArray("From sender@example.org Thu Oct 30 14:12:00 2014\nReceived: from a by b\n") << "receivedAt"
        << R"({"receivedAt":"2014-10-30T14:12:00Z"})";
    QTest::newRow("unreadable date") << QByteArray("Date: yesterday\n") << "sentAt,receivedAt"
                                     << R"({"sentAt":null,"receivedAt":null})";
    // Covers three steps at once: the encoded words are decoded, the one inside a word included;
    // the fold with its spaces becomes one space; and the blanks at both ends go.
    QTest::newRow("subject decoded and trimmed")
        << QByteArray("Subject:   =?iso-8859-1?q?Gr=FC=DFe?= aus\n  K=?utf-8?q?=C3=B6?=ln  \n") << "subject"
        << R"({"subject":"Grüße aus Köln"})";
    // Without a form suffix the raw value is given, so the space after the colon stays in " two".
    // With ":all" the value is a list from first to last.
    QTest::newRow("the last instance counts; :all gives them all")
        << QByteArray("Subject: one\nSubject: two\n") << "subject,header:Subject:asText:all,header:subject"
        << R"({"subject":"two","header:Subject:asText:all":["one","two"],"header:subject":" two"})";
    // Raw values keep the fold and the leading space. The last two entries are the fields that
    // emailProperties() adds to each message.
    QTest::newRow("raw headers")
        << QByteArray("X-A: 1\nX-B: folded\n  value\n") << "headers"
        << R"({"headers":[{"name":"X-A","value":" 1"},{"name":"X-B","value":" folded\n  value"},{"name":"MIME-Version","value":" 1.0"},{"name":"Content-Type","value":" text/plain"}]})";
    QTest::newRow("URLs") << QByteArray("List-Post: <mailto:list@example.org>, <https://example.org/post>\n")
                          << "header:List-Post:asURLs"
                          << R"({"header:List-Post:asURLs":["mailto:list@example.org","https://example.org/post"]})";
    QTest::newRow("not in a store") << QByteArray() << "id,threadId,mailboxIds,keywords"
                                    << R"({"id":null,"threadId":null,"mailboxIds":null,"keywords":null})";
}

void VelinJsonTest::emailProperties()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, properties);
    QFETCH(QString, expected);

    writeFile(path("m.eml"), head + "MIME-Version: 1.0\nContent-Type: text/plain\n\nbody\n");
    const Run run = velin({"json", "--properties", properties, path("m.eml")});
    QCOMPARE(run.exitCode, 0);
    const QJsonObject email = onlyEmail(run);
    // Both sides go through Qt's JSON writer, so spacing and escapes do not matter. Member order
    // does not matter either, because QJsonObject sorts its keys; the order is checked on the raw
    // line afterwards.
    QCOMPARE(QString::fromUtf8(QJsonDocument(email).toJson(QJsonDocument::Compact)),
             QString::fromUtf8(QJsonDocument::fromJson(expected.toUtf8()).toJson(QJsonDocument::Compact)));
    // The members come in the order asked for.
    const QByteArray line = outputLines(run.out).value(0);
    // Each search starts where the last name was found, so a name that comes too early is not
    // found and gives -1, which fails the check. The quotes and the colon keep "to" from matching
    // inside a longer name. The first name lies behind the opening brace, so its place is above 0.
    int at = 0;
    for (const QString &property : properties.split(',')) {
        const int found = line.indexOf("\"" + property.toUtf8() + "\":", at);
        QVERIFY2(found > at, qPrintable(property));
        at = found;
    }
}

void VelinJsonTest::bodyValues_data()
{
    // The message of bodyValues() has the text part 1.1 and the HTML part 1.2 in an alternative,
    // then the named text part 2. Being an attachment, part 2 shows up just in the row that
    // fetches all values.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("expected"); // bodyValues as compact JSON

    QTest::newRow("none by default") << QStringList() << "{}";
    QTest::newRow("the text body") << QStringList{"--fetch-text-body-values"}
                                   << R"({"1.1":{"value":"Grüße","isEncodingProblem":false,"isTruncated":false}})";
    QTest::newRow("the HTML body") << QStringList{"--fetch-html-body-values"}
                                   << R"({"1.2":{"value":"<p>Grüße</p>","isEncodingProblem":false,"isTruncated":false}})";
    QTest::newRow("every text part")
        << QStringList{"--fetch-all-body-values"}
        << R"({"1.1":{"value":"Grüße","isEncodingProblem":false,"isTruncated":false},"1.2":{"value":"<p>Grüße</p>","isEncodingProblem":false,"isTruncated":false},"2":{"value":"notes","isEncodingProblem":false,"isTruncated":false}})";
    // "Grü" is 4 bytes; a cut after 4 bytes keeps it, one after 3 does not
    // split the ü.
    QTest::newRow("cut at a character boundary")
        << QStringList{"--fetch-text-body-values", "--max-body-value-bytes", "3"}
        << R"({"1.1":{"value":"Gr","isEncodingProblem":false,"isTruncated":true}})";
    // The limit counts bytes of the value as UTF-8, not of the part as sent. The part is
    // ISO-8859-1, where "Grü" takes 3 bytes, yet it needs a limit of 4 here: one byte each for G
    // and r and two for ü.
    QTest::newRow("cut after a character")
        << QStringList{"--fetch-text-body-values", "--max-body-value-bytes", "4"}
        << R"({"1.1":{"value":"Grü","isEncodingProblem":false,"isTruncated":true}})";
}

void VelinJsonTest::bodyValues()
{
    QFETCH(QStringList, options);
    QFETCH(QString, expected);

    // The literals are split before the last "e" because a hex escape takes in every hex digit
    // that follows; unsplit, \xdf and the e would be read as one number. The same word comes once
    // as ISO-8859-1 and once as UTF-8, and both must give the same value.
    writeFile(path("m.eml"),
              message(multipart("mixed", "m",
                                {multipart("alternative", "a",
                                           {part("Content-Type: text/plain; charset=iso-8859-1\n", "Gr\xfc\xdf" "e"),
                                            part("Content-Type: text/html; charset=utf-8\n", "<p>Gr\xc3\xbc\xc3\x9f" "e</p>")}),
                                 part("Content-Type: text/plain; name=\"notes.txt\"\n", "notes")})));
    const Run run = velin(QStringList{"json", "--properties", "bodyValues"} + options + QStringList{path("m.eml")});
    QCOMPARE(run.exitCode, 0);
    const QJsonObject values = onlyEmail(run).value("bodyValues").toObject();
    QCOMPARE(QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact)),
             QString::fromUtf8(QJsonDocument::fromJson(expected.toUtf8()).toJson(QJsonDocument::Compact)));
}

// --- whatever the bytes ----------------------------------------------------------

void VelinJsonTest::validJsonWhateverTheBytes_data()
{
    // The three flags are independent: a body can have a problem without a replacement character,
    // and the raw header flag says nothing about the body.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("encodingProblem"); // of the text body value
    QTest::addColumn<bool>("replaced"); // U+FFFD stands in the body value
    QTest::addColumn<bool>("rawProblem"); // raw header bytes were no UTF-8

    // Kept as an array of one byte because a QByteArray made from a plain literal ends at its
    // first NUL. The rows below join it in with "+".
    const QByteArray nul(1, '\0');
    // The bytes ff and fe occur nowhere in UTF-8, and c3 opens a two-byte character that the line
    // end breaks off. Each is replaced, and the value is flagged.
    QTest::newRow("invalid UTF-8 in a UTF-8 body")
        << QByteArray("Subject: x\nContent-Type: text/plain; charset=utf-8\n\nbad \xff\xfe bytes \xc3\n") << true << true
        << false;
    // The byte e9 has no known meaning under this charset. The value is flagged but must hold no
    // replacement character.
    QTest::newRow("an unknown charset")
        << QByteArray("Content-Type: text/plain; charset=x-unknown\n\n8-bit \xe9\n") << true << false << false;
    // The X-Raw field holds three kinds of bad sequence: a lead byte without its continuation, a
    // surrogate, and a code point above U+10FFFF. The body is plain ASCII, so just the raw header
    // flag is set.
    QTest::newRow("raw 8-bit header bytes")
        << QByteArray("Subject: caf\xe9 \xff\nX-Raw: \xc3\x28 \xed\xa0\x80 \xf4\x90\x80\x80\n\nplain\n") << false << false
        << true;
    // The Subject is pure ASCII in its raw form, so the raw flag stays false, but it decodes to
    // U+2028 and U+2029, which the output must escape. The body has 8-bit bytes without a declared
    // charset, which sets the body flag.
    QTest::newRow("controls, NUL, separators and quotes")
        << QByteArray("Subject: a\x01\x1b[31m \"quoted\" \\ back =?utf-8?q?=E2=80=A8=E2=80=A9?=\nX-Nul: a") + nul
               + "z\n\nline\rcr" + nul + "nul \xe2\x80\xa8 \x7f\n"
        << true << false << false;
    // The six bytes encode the halves U+D800 and U+DC00 one by one. UTF-8 does not allow that, so
    // they are replaced and not joined into one character.
    QTest::newRow("surrogates written as UTF-8 in a body")
        << QByteArray("Content-Type: text/plain; charset=utf-8\n\n\xed\xa0\x80\xed\xb0\x80\n") << true << true << false;
    // The body has five bytes. Read as little-endian pairs they are "A", then the lone high
    // surrogate D800, then a single byte left over.
    QTest::newRow("UTF-16 with an odd length")
        << QByteArray("Content-Type: text/plain; charset=utf-16le\n\nA") + nul + nul + "\xd8z" << true << true << false;
    // The base64 text is one character short of a group of four and the multipart is never closed.
    // Neither counts as an encoding problem, but the record must still be valid.
    QTest::newRow("truncated base64 and a missing boundary")
        << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n"
                      "Content-Transfer-Encoding: base64\n\n/w=\n")
        << false << false << false;
    // The file holds a single blank line, so it is a message with no fields and no body. A file of
    // zero bytes is a different case and gives an error record, see errorRecords_data().
    QTest::newRow("empty") << QByteArray("\n") << false << false << false;
}

void VelinJsonTest::validJsonWhateverTheBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, encodingProblem);
    QFETCH(bool, replaced);
    QFETCH(bool, rawProblem);

    writeFile(path("m.eml"), bytes);
    const Run run = velin({"json", "--properties", "subject,headers,bodyValues,textBody,preview,velin",
                           "--body-properties", "partId,headers,name,velin", "--fetch-all-body-values", path("m.eml")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!run.crashed);
    // One newline in the whole output means that the line breaks of headers and bodies were
    // written as escapes.
    QCOMPARE(run.out.count('\n'), 1);
    QVERIFY(run.out.endsWith('\n'));
    // Valid UTF-8 without any raw control but the final line end, and
    // without the separators some readers take for line ends.
    QVERIFY(QString::fromUtf8(run.out).toUtf8() == run.out);
    // The final newline is left off, as it is the one control allowed. The cast is needed because
    // char may be signed: bytes from 0x80 up would be negative and fail the comparison. DEL (0x7f)
    // passes, since JSON allows it unescaped.
    for (const char c : run.out.left(run.out.size() - 1))
        QVERIFY2(static_cast<unsigned char>(c) >= 0x20, "a raw control in the line");
    QVERIFY(!run.out.contains("\xe2\x80\xa8"));
    QVERIFY(!run.out.contains("\xe2\x80\xa9"));
    const QJsonObject email = onlyEmail(run);
    QVERIFY(!email.isEmpty());
    const QJsonObject values = email.value("bodyValues").toObject();
    // The flags and texts of all fetched parts are merged, so one part with a problem is enough.
    // The expected values describe the message as a whole.
    bool problem = false;
    QString texts;
    for (const QJsonValue &value : values) {
        problem |= value.toObject().value("isEncodingProblem").toBool();
        texts += value.toObject().value("value").toString();
    }
    QCOMPARE(problem, encodingProblem);
    QCOMPARE(texts.contains(QChar(QChar::ReplacementCharacter)), replaced);
    QCOMPARE(email.value("velin").toObject().value("isEncodingProblem").toBool(), rawProblem);
}

void VelinJsonTest::deterministic()
{
    // Several messages in several files and an mbox; the same bytes on every
    // run, with any number of threads, in any time zone and locale.
    QStringList inputs;
    // Even numbers are short texts and odd ones the RFC example, so the threads get work of
    // unequal length and can finish out of order. The two-digit names match the order of the
    // inputs.
    for (int i = 0; i < 12; ++i) {
        const QString name = path(QStringLiteral("m%1.eml").arg(i, 2, 10, QLatin1Char('0')));
        writeFile(name, i % 2 ? rfc8621Example() : message("Content-Type: text/plain\n\nnumber " + QByteArray::number(i)));
        inputs.append(name);
    }
    // The empty line before the second From line separates the messages. With the twelve files,
    // the two messages of this mbox make the 14 records expected below.
    writeFile(path("box.mbox"), "From a@example.org Thu Oct 30 14:12:00 2014\n" + message("\none\n")
                                    + "\nFrom b@example.org Fri Oct 31 09:00:00 2014\n" + message("\ntwo\n"));
    inputs.append(path("box.mbox"));
    const QStringList arguments = QStringList{"json", "--fetch-all-body-values", "--body-properties",
                                              "partId,blobId,size,type,headers"} + inputs;
    const Run first = velin(QStringList{"-j", "1"} + arguments);
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(records(first.out).size(), 14);
    // The date of a From line has no zone, so reading it as local time would move it by the 5:45
    // hours of Kathmandu. LC_ALL takes precedence over LANG, so the locale in force is C.
    QProcessEnvironment elsewhere = QProcessEnvironment::systemEnvironment();
    elsewhere.insert("TZ", "Asia/Kathmandu");
    elsewhere.insert("LC_ALL", "C");
    elsewhere.insert("LANG", "de_DE.UTF-8");
    // One thread is run again in the changed environment, so a difference there points to the time
    // zone or locale, and one that shows just with 3 or 8 to the threads.
    for (const char *jobs : {"1", "3", "8"}) {
        const Run again = velin(QStringList{"-j", QLatin1String(jobs)} + arguments, QByteArray(), elsewhere);
        QCOMPARE(again.out, first.out);
    }
    // The mbox messages carry their place, and their From line dates.
    const QVector<QJsonObject> all = records(first.out);
    // Messages of an mbox count from 1. The box is the last input, so the last record is its
    // second message.
    const QJsonObject second = all.last().value("source").toObject();
    QCOMPARE(second.value("index").toInt(), 2);
    // The offset is the byte where the second From line starts: the first From line, the first
    // message and 1 for the empty line between them.
    QCOMPARE(second.value("offset").toInt(), int(QByteArray("From a@example.org Thu Oct 30 14:12:00 2014\n").size()
                                                 + message("\none\n").size() + 1));
}

// --- errors -----------------------------------------------------------------------

void VelinJsonTest::errorRecords_data()
{
    QTest::addColumn<QStringList>("arguments"); // "%1" stands for the directory
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("codes"); // per line; "" for a message
    // The two exit codes belong to the same input, run without and with the option that tolerates
    // errors. The records expected are the same in both runs.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("exitCodeAllowed"); // with --allow-errors

    QTest::newRow("a missing path between two messages")
        << QStringList{"%1/good.eml", "%1/missing.eml", "%1/good.eml"} << QByteArray()
        << QStringList{"", "unreadable", ""} << 1 << 0;
    // The test writes no file of this name. The record must say so and not fall back to the file
    // without the suffix.
    QTest::newRow("a directory picked as an mbox message") << QStringList{"%1/good.eml#3"} << QByteArray()
                                                           << QStringList{"unreadable"} << 1 << 0;
    QTest::newRow("an empty file") << QStringList{"%1/empty.eml"} << QByteArray() << QStringList{"unreadable"} << 1 << 0;
    // With a limit of 40 bytes the first file is refused, while the second has 7 bytes and goes
    // through. One refusal does not stop the run.
    QTest::newRow("too large") << QStringList{"--max-size", "40", "%1/good.eml", "%1/small.eml"} << QByteArray()
                               << QStringList{"too-large", ""} << 1 << 0;
    // The list has four lines but three records come out: the empty line is passed over and gives
    // no error.
    QTest::newRow("listed paths") << QStringList{"--files-from", "-"}
                                  << QByteArray("%1/good.eml\n%1/missing.eml\n\n%1/small.eml\n")
                                  << QStringList{"", "unreadable", ""} << 1 << 0;
    // The last path has no NUL after it and must still be read.
    QTest::newRow("NUL-separated paths") << QStringList{"--files0-from", "-"}
                                         << QByteArray("%1/good.eml") + QByteArray(1, '\0') + "%1/small.eml"
                                         << QStringList{"", ""} << 0 << 0;
    // The second line has no tab and the third has characters outside the base64 alphabet. Both
    // give an error record in their place, so the good fourth line stays fourth.
    QTest::newRow("records") << QStringList{"--records=b64", "-"}
                             << QByteArray("k1\t" + message("\nhello\n").toBase64() + "\nk2 no tab\nk3\t#not base64#\nk4\t"
                                           + QByteArray("\nshort\n").toBase64() + "\n")
                             << QStringList{"", "bad-record", "bad-record", ""} << 1 << 0;
    QTest::newRow("nothing wrong") << QStringList{"%1/good.eml"} << QByteArray() << QStringList{""} << 0 << 0;
}

void VelinJsonTest::errorRecords()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, codes);
    QFETCH(int, exitCode);
    QFETCH(int, exitCodeAllowed);

    writeFile(path("good.eml"), message("\nhello, this message is longer than forty bytes\n"));
    writeFile(path("small.eml"), "\nsmall\n");
    writeFile(path("empty.eml"), QByteArray());
    // The data function runs before the directory of the row exists, so it writes "%1" and the
    // path is put in here. QFETCH made a local copy, which may be changed.
    for (QString &argument : arguments)
        argument.replace(QLatin1String("%1"), m_dir->path());
    input.replace("%1", QFile::encodeName(m_dir->path()));

    // Runs the same input twice. The option may change the exit code but not the records, which go
    // through the same checks both times.
    for (const bool allowed : {false, true}) {
        const Run run = velin(QStringList{"json", "--properties", "size"} + (allowed ? QStringList{"--allow-errors"} : QStringList())
                                  + arguments,
                              input);
        QVERIFY(!run.crashed);
        QCOMPARE(run.exitCode, allowed ? exitCodeAllowed : exitCode);
        const QVector<QJsonObject> all = records(run.out);
        QCOMPARE(all.size(), codes.size());
        for (int i = 0; i < all.size(); ++i) {
            const QJsonObject &record = all.at(i);
            // QJsonObject gives its keys in sorted order, hence the alphabetical list. All four
            // members must be there in each record, whether it holds a message or an error.
            QCOMPARE(record.keys(), QStringList({"email", "error", "source", "v"}));
            QCOMPARE(record.value("v").toInt(), 1);
            const QString code = record.value("error").toObject().value("code").toString();
            QCOMPARE(code, codes.at(i));
            // Exactly one of the two is filled: an error goes with a null email, and a message
            // with no error code. Because of isNull(), leaving the email out of an error record
            // fails too.
            QCOMPARE(record.value("email").isNull(), !code.isEmpty());
            QVERIFY(code.isEmpty() || !record.value("error").toObject().value("message").toString().isEmpty());
        }
    }
}

// --- the line-filter contract -------------------------------------------------------

void VelinJsonTest::sparkPipeProtocol_data()
{
    QTest::addColumn<bool>("asRecords");
    QTest::addColumn<int>("partitions");

    QTest::newRow("paths, 1 partition") << false << 1;
    QTest::newRow("paths, 3 partitions") << false << 3;
    QTest::newRow("paths, 7 partitions") << false << 7;
    QTest::newRow("records, 2 partitions") << true << 2;
    QTest::newRow("records, 5 partitions") << true << 5;
}

void VelinJsonTest::sparkPipeProtocol()
{
    QFETCH(bool, asRecords);
    QFETCH(int, partitions);

    // The samples, the messages written here, a bad path and one message
    // over the size limit.
    QByteArrayList elements;
    // The samples lie in the source tree and are named by their full path, so the directory in
    // which a process starts does not matter.
    const QString samples = QString::fromLocal8Bit(toolSourceDir) + QStringLiteral("/samples");
    for (const QString &name : QDir(samples).entryList(QDir::Files, QDir::Name))
        elements.append(QFile::encodeName(samples + QLatin1Char('/') + name));
    for (int i = 0; i < 9; ++i) {
        const QString name = path(QStringLiteral("m%1.eml").arg(i));
        // Number 4 has 5000 characters and is over the 4000-byte limit used below. Of the others,
        // 0, 3 and 6 are short texts and 1, 2, 5, 7 and 8 the RFC example.
        writeFile(name, i == 4 ? message("\n" + QByteArray(5000, 'x') + "\n") : i % 3 ? rfc8621Example()
                                                                                : message("\nmessage " + QByteArray::number(i) + "\n"));
        elements.append(QFile::encodeName(name));
    }
    // The missing path goes in among the good ones, so that an error in the middle of a partition
    // is covered as well.
    elements.insert(5, QFile::encodeName(path("does-not-exist.eml")));
    if (asRecords) {
        // Spark pipes each element as a line: KEY<TAB>BASE64(bytes).
        QByteArrayList lines;
        for (const QByteArray &element : elements) {
            QFile file(QFile::decodeName(element));
            // The missing file cannot be opened and gets a text that begins with the byte 01. That
            // byte marks it to be passed on without encoding below, so its line is no valid base64
            // and becomes the bad record. Keys are numbered by line and hence unique.
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("\x01not base64");
            lines.append("key-" + QByteArray::number(lines.size()) + '\t'
                         + (bytes.startsWith('\x01') ? bytes : bytes.toBase64()));
        }
        elements = lines;
    }
    // Spark fails the task when a piped process ends with a status other than 0. Tolerating errors
    // keeps the bad elements as records in the data.
    const QStringList common{"json", "--max-size", "4000", "--allow-errors"};
    const QStringList source = asRecords ? QStringList{"--records=b64", "-"} : QStringList{"--files-from", "-"};

    // One process with one thread over all elements gives the reference for the partitions.
    const Run single = velin(QStringList{"-j", "1"} + common + source, elements.join('\n') + '\n');
    QCOMPARE(single.exitCode, 0);
    QByteArrayList expected = outputLines(single.out);
    // The sample mbox holds three messages.
    const int messages = elements.size() + (asRecords ? 0 : 2);
    QCOMPARE(expected.size(), messages);

    // Round-robin partitions, one process each with its own threads.
    QByteArrayList united;
    // Partition p takes the elements p, p + partitions and so on. With 3 partitions, the first
    // gets 0, 3, 6 and the second 1, 4, 7.
    for (int p = 0; p < partitions; ++p) {
        QByteArrayList mine;
        for (int i = p; i < elements.size(); i += partitions)
            mine.append(elements.at(i));
        const Run run = velin(QStringList{"-j", "2"} + common + source, mine.join('\n') + '\n');
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.isEmpty() || run.out.endsWith('\n'));
        const QByteArrayList lines = outputLines(run.out);
        // At least one line per element. The partition with the sample mbox has more when paths
        // are piped, so equality would be too strict.
        QVERIFY(lines.size() >= mine.size());
        united += lines;
    }
    // Partitioning changes the order of the lines, so both sides are sorted. The lines are
    // compared byte for byte, and a lost or doubled one shows up as well.
    std::sort(expected.begin(), expected.end());
    std::sort(united.begin(), united.end());
    QCOMPARE(united, expected);

    // Every line names its input uniquely; the bad ones are error records.
    QSet<QString> keys;
    QStringList codes;
    for (const QJsonObject &record : records(single.out)) {
        const QJsonObject where = record.value("source").toObject();
        // The path alone would not do, as the messages of an mbox share it; the index tells them
        // apart. A record without a numeric index counts as 0.
        keys.insert(where.value(asRecords ? "key" : "path").toString() + QLatin1Char('#')
                    + QString::number(where.value("index").toInt()));
        codes.append(record.value("error").toObject().value("code").toString());
    }
    QCOMPARE(keys.size(), messages);
    // An empty code stands for a message. The two records without one are the missing input and
    // the message over the limit.
    QCOMPARE(codes.count(QString()), messages - 2);
    QCOMPARE(codes.count(asRecords ? "bad-record" : "unreadable"), 1);
    QCOMPARE(codes.count("too-large"), 1);
}

void VelinJsonTest::cancelledBetweenLines()
{
    // A job cancelled with SIGTERM while it writes leaves whole lines only.
    writeFile(path("example.eml"), rfc8621Example());
    // The same file is listed 20000 times, so that there is a lot left to write when the signal
    // comes.
    QByteArray list;
    for (int i = 0; i < 20000; ++i)
        list += QFile::encodeName(path("example.eml")) + '\n';
    // Uses QProcess directly, because velin() returns after the process has ended and leaves no
    // moment to interrupt it.
    QProcess process;
    process.start(QString::fromLocal8Bit(toolBinary),
                  {"-j", "4", "json", "--fetch-all-body-values", "--files-from", "-"});
    QVERIFY(process.waitForStarted());
    process.write(list);
    process.closeWriteChannel();
    // Waiting for the first output makes sure that the process is already writing. A signal sent
    // earlier could find no output, and the checks below would have nothing to judge.
    QVERIFY(process.waitForReadyRead(60000));
    process.terminate();
    QVERIFY(process.waitForFinished(60000));
    const QByteArray out = process.readAllStandardOutput();
    QVERIFY(!out.isEmpty());
    QVERIFY(out.endsWith('\n'));
    // records() gives an empty list if any line is broken, so equal counts mean that each line is
    // a whole object. The exit status is left open.
    QCOMPARE(records(out).size(), out.count('\n'));
}

void VelinJsonTest::blobExtraction()
{
    writeFile(path("example.eml"), rfc8621Example());
    const Run run = velin({"json", "--properties", "blobId,attachments", "--body-properties", "partId,blobId,size",
                           path("example.eml")});
    const QJsonObject email = onlyEmail(run);
    const QJsonArray attachments = email.value("attachments").toArray();
    // These are C, F, G, H and J of the RFC example, in that order.
    QCOMPARE(attachments.size(), 5);
    QStringList ids;
    for (const QJsonValue &value : attachments) {
        const QJsonObject attachment = value.toObject();
        const QString blob = attachment.value("blobId").toString();
        QVERIFY2(QRegularExpression("^sha256-[0-9a-f]{64}$").match(blob).hasMatch(), qPrintable(blob));
        const Run extracted = velin({"extract", "--blob", blob, "--stdout", path("example.eml")});
        QCOMPARE(extracted.exitCode, 0);
        // The size is that of the decoded content: the image C takes four characters in the
        // message but one byte here. The hash below is taken over the same decoded bytes.
        QCOMPARE(extracted.out.size(), attachment.value("size").toInt());
        QCOMPARE("sha256-" + QCryptographicHash::hash(extracted.out, QCryptographicHash::Sha256).toHex(), blob.toLatin1());
        ids.append(blob);
    }
    // The decoded image C is "C".
    const Run c = velin({"extract", "--blob", ids.first(), "--stdout", path("example.eml")});
    QCOMPARE(c.out, QByteArray("C"));
    // The message itself is a blob too.
    const Run whole = velin({"extract", "--blob", email.value("blobId").toString(), "--stdout", path("example.eml")});
    // The id of the email gives back the file as it is, header and encodings included, where the
    // id of a part gives decoded content.
    QCOMPARE(whole.out, rfc8621Example());
    // An id of the right form that matches no blob of the message ends with status 1.
    const Run none = velin({"extract", "--blob", "sha256-" + QByteArray(64, '0'), "--stdout", path("example.eml")});
    QCOMPARE(none.exitCode, 1);
}

void VelinJsonTest::schema()
{
    const Run run = velin({"json", "--schema"});
    QCOMPARE(run.exitCode, 0);
    QJsonParseError error;
    // If the output cannot be parsed, the object is empty and the next check reports the parse
    // error before the contents are used.
    const QJsonObject schema = QJsonDocument::fromJson(run.out, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(schema.value("required").toArray().toVariantList(), QVariantList({"v", "source", "email", "error"}));
    // Every property the tool writes by default is described.
    writeFile(path("example.eml"), rfc8621Example());
    const QJsonObject email = onlyEmail(velin({"json", path("example.eml")}));
    const QJsonObject described = schema.value("$defs").toObject().value("Email").toObject().value("properties").toObject();
    // Works in one direction: each key written must be described, but the schema may describe
    // properties that are not written by default.
    for (const QString &key : email.keys())
        QVERIFY2(described.contains(key), qPrintable(key));
}

// --- velin check ------------------------------------------------------------------------

void VelinJsonTest::checkFindings_data()
{
    // The codes are a set: checkFindings() sorts both sides and removes repeats. An extra finding
    // fails a row just as a missing one does.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("codes");

    QTest::newRow("clean") << message("Content-Type: text/plain\n\nfine\n") << QStringList();
    // Several of these messages lack a Date or a Message-ID. The exact comparison means that no
    // finding is expected for that.
    QTest::newRow("two From fields") << QByteArray("From: a@example.org\nFrom: b@example.org\nSubject: x\n\nbody\n")
                                     << QStringList{"duplicate-field"};
    QTest::newRow("the library's own diagnostics")
        << QByteArray("From: a@example.org\nTo: <<broken\n\nbody\n") << QStringList{"library-diagnostic"};
    QTest::newRow("8-bit header bytes") << QByteArray("From: a@example.org\nSubject: caf\xe9\n\nbody\n")
                                        << QStringList{"header-8bit"};
    QTest::newRow("unknown charset") << QByteArray("Content-Type: text/plain; charset=x-nothing\n\nbody\n")
                                     << QStringList{"unknown-charset"};
    QTest::newRow("no closing boundary")
        << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\ntext\n")
        << QStringList{"missing-close-boundary"};
    // Two codes from one part: the names a.pdf and b.exe differ, and the second ends in an
    // executable suffix.
    QTest::newRow("file names differ")
        << multipart("mixed", "m", {part("Content-Type: text/plain\n", "t"),
                                    part("Content-Type: application/pdf; name=\"a.pdf\"\nContent-Disposition: attachment; filename=\"b.exe\"\n", "x")})
        << QStringList{"filename-mismatch", "executable-filename"};
    QTest::newRow("a path in a file name")
        << multipart("mixed", "m", {part("Content-Type: text/plain\n", "t"),
                                    part("Content-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"../../etc/passwd\"\n", "x")})
        << QStringList{"unsafe-filename"};
    // The outer message has nothing to report. Both codes come from the enclosed one, so the check
    // must go into it, unlike the body lists, which treat it as one part.
    QTest::newRow("inside an attached message")
        << multipart("mixed", "m", {part("Content-Type: text/plain\n", "outer"),
                                    part("Content-Type: message/rfc822\n",
                                         "From: a@example.org\nFrom: b@example.org\n"
                                         "Subject: =?utf-8?q?x_=E2=80=AE?=\n\ninner\n")})
        << QStringList{"duplicate-field", "bidi-control"};
    // U+202E makes the text after it run from right to left, so "fdp.exe" is shown as "exe.pdf".
    // The finding is about the control in the subject; no file name is involved.
    QTest::newRow("a direction control in a subject")
        << QByteArray("Subject: =?utf-8?q?invoice_=E2=80=AEfdp.exe?=\n\nbody\n") << QStringList{"bidi-control"};
    QTest::newRow("a zero-width space in a display name")
        << QByteArray("From: =?utf-8?q?Pay=E2=80=8BPal?= <x@example.org>\n\nbody\n") << QStringList{"zero-width-control"};
    // Each turn wraps the text so far in one more multipart with its own boundary, so 110 levels
    // surround the innermost text. The expected result is one code and no crash.
    QByteArray deep = "\ninnermost\n";
    for (int i = 0; i < 110; ++i)
        deep = "Content-Type: multipart/mixed; boundary=\"n" + QByteArray::number(i) + "\"\n\n--n" + QByteArray::number(i)
            + "\n" + deep + "--n" + QByteArray::number(i) + "--\n";
    QTest::newRow("nesting cap") << deep << QStringList{"nesting-cap"};
}

void VelinJsonTest::checkFindings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, codes);

    writeFile(path("m.eml"), bytes);
    // With "never" the status stays 0 whatever is found, so a status other than 0 means that the
    // run itself failed.
    const Run run = velin({"check", "--json", "--fail-on", "never", path("m.eml")});
    QCOMPARE(run.exitCode, 0);
    QStringList found;
    // Each line is one finding, not one message. A clean message gives no line at all.
    for (const QJsonObject &finding : records(run.out)) {
        found.append(finding.value("code").toString());
        QVERIFY(!finding.value("severity").toString().isEmpty());
        QVERIFY(QStringList({"security", "data-loss", "interoperability"}).contains(finding.value("category").toString()));
        QCOMPARE(finding.value("source").toObject().value("path").toString(), path("m.eml"));
    }
    found.removeDuplicates();
    std::sort(found.begin(), found.end());
    std::sort(codes.begin(), codes.end());
    QCOMPARE(found, codes);
}

void VelinJsonTest::checkExitStatus_data()
{
    // One list of options is used for two runs, one with the warning alone and one with the error
    // as well. The exit code given is that of the second.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");

    // A duplicate From is a warning; a name hidden behind a direction
    // control is an error.
    QTest::newRow("default: errors fail") << QStringList() << 1;
    QTest::newRow("warnings fail") << QStringList{"--fail-on", "warning"} << 1;
    QTest::newRow("never") << QStringList{"--fail-on", "never"} << 0;
    // Status 2 stands for a wrong command line, apart from the 1 for findings. No table is
    // expected in that case.
    QTest::newRow("unknown level") << QStringList{"--fail-on", "sometimes"} << 2;
}

void VelinJsonTest::checkExitStatus()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);

    writeFile(path("warn.eml"), "From: a@example.org\nFrom: b@example.org\n\nbody\n");
    writeFile(path("error.eml"), "Subject: =?utf-8?q?invoice_=E2=80=AEfdp.exe?=\n\nbody\n");
    const Run warnOnly = velin(QStringList{"check"} + options + QStringList{path("warn.eml")});
    const Run run = velin(QStringList{"check"} + options + QStringList{path("warn.eml"), path("error.eml")});
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode != 2) {
        // The warning alone gives 1 just when warnings are asked to fail. By default it gives 0,
        // which shows that the 1 of the other run comes from the error.
        QCOMPARE(warnOnly.exitCode, options.contains("warning") ? 1 : 0);
        // The table names each finding with its message.
        QVERIFY2(run.out.contains("duplicate-field"), run.out.constData());
        QVERIFY(run.out.contains("bidi-control"));
    }
}

void VelinJsonTest::checkAttributesDiagnostics()
{
    // The library's diagnostics go with the message that caused them, also
    // when several threads read messages at once.
    QStringList inputs;
    QStringList broken;
    for (int i = 0; i < 60; ++i) {
        const QString name = path(QStringLiteral("m%1.eml").arg(i, 2, 10, QLatin1Char('0')));
        // Picks 3, 10, 17 and so on up to 59, nine files of sixty, spread out so that the threads
        // read good and broken messages side by side.
        const bool bad = i % 7 == 3;
        writeFile(name, bad ? QByteArray("From: a@example.org\nTo: <<broken\n\nbody\n")
                            : message("Content-Type: text/plain\n\nfine " + QByteArray::number(i) + "\n"));
        inputs.append(name);
        if (bad)
            broken.append(name);
    }
    const Run run = velin(QStringList{"-j", "4", "check", "--json", "--fail-on", "never"} + inputs);
    QCOMPARE(run.exitCode, 0);
    QStringList named;
    for (const QJsonObject &finding : records(run.out)) {
        if (finding.value("code").toString() == QLatin1String("library-diagnostic"))
            named.append(finding.value("source").toObject().value("path").toString());
    }
    named.removeDuplicates();
    // The comparison is ordered: findings must come in the order of the inputs although four
    // threads read them. A diagnostic given to a neighbouring message would add a wrong name.
    QCOMPARE(named, broken);
}

// --- the corpus -----------------------------------------------------------------------------

void VelinJsonTest::corpus()
{
    const QString corpus = TestSupport::corpusDirectory();
    if (corpus.isEmpty())
        QSKIP("the real-message corpus (../shared/corpus/spamassassin.tar.xz) is absent");

    // Asks for a long list of properties, so that real messages pass through as much of the writer
    // as possible. No errors are allowed, so one unreadable message fails the test through the
    // exit code.
    const Run run = velin({"-j", "4", "json", "--fetch-all-body-values", "--body-properties",
                           "partId,blobId,size,name,type,charset,disposition,cid,language,location,headers,velin",
                           "--properties", "blobId,size,receivedAt,messageId,inReplyTo,references,sender,from,to,cc,bcc,"
                           "replyTo,subject,sentAt,hasAttachment,preview,bodyStructure,bodyValues,textBody,htmlBody,"
                           "attachments,headers,velin",
                           corpus});
    QVERIFY2(!run.crashed && run.exitCode == 0, run.err.constData());
    const QByteArrayList lines = outputLines(run.out);
    // A lower bound, because one file can give several records.
    QVERIFY(lines.size() >= TestSupport::corpusFiles().size());
    // The lines are parsed here and not through records(), so that the failure itself shows the
    // start of the bad line.
    for (const QByteArray &line : lines) {
        QJsonParseError error;
        QJsonDocument::fromJson(line, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, line.left(300).constData());
    }
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // Qt's reader has accepted all lines by now. Without Python just the second opinion of another
    // JSON reader is skipped.
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    QProcess tool;
    // The module prints each object again. Sending that to the null device keeps QProcess from
    // buffering a copy of the whole output.
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.start(python, {"-m", "json.tool", "--json-lines"});
    QVERIFY(tool.waitForStarted());
    tool.write(run.out);
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(600000));
    // Compared before the exit code, so that a failure shows what Python complained about.
    QCOMPARE(tool.readAllStandardError(), QByteArray());
    QCOMPARE(tool.exitCode(), 0);
}

// Makes a main() with a QCoreApplication, so no display is needed. The include after it brings in
// the code moc generates for the class, which is needed because a Q_OBJECT class is declared in a
// source file.
QTEST_GUILESS_MAIN(VelinJsonTest)
#include "tst_velin_json.moc"
