/*
 * Checks the text that dispositionNotificationBodyContent() and descriptionFor() build for a
 * message disposition notification. Most tests are table driven: a _data() function fills the
 * rows, and the function of the same name runs once per row and fetches the columns by name.
 * Expected blocks are written without their first line, which reportingUALine() computes at run
 * time because it holds the host name. The tests for line breaks, NUL bytes and encoding go
 * through block(), which fixes the disposition to one with a warning, so that the special text
 * gets a line of its own.
 */
#include <Velin/mdn.h>

#include "codecs/velincodecs.h"
#include "testsupport.h"
#include "velin_version_p.h"

#include <QtTest>

using namespace Velin::MDN;

using Modifiers = QVector<DispositionModifier>;

// The test tables hold these types in columns. QTest passes column values through the meta-type
// system, so addColumn() and QFETCH() do not compile for a type that is not declared here.
Q_DECLARE_METATYPE(DispositionType)
Q_DECLARE_METATYPE(ActionMode)
Q_DECLARE_METATYPE(SendingMode)
Q_DECLARE_METATYPE(Modifiers)

namespace {

// The host name makes this line differ from machine to machine, so it cannot stand in the tables.
// VELIN_VERSION_STRING has to remain a string literal macro, since it is joined to its neighbours
// at compile time.
QByteArray reportingUALine()
{
    return "Reporting-UA: " + QSysInfo::machineHostName().toLatin1() + "; Velin " VELIN_VERSION_STRING "\n";
}

// True for an empty text as well. Tells encodedArguments() whether the recipient must appear as an
// encoded word.
bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Varies just the text arguments. ModifierWarning is what gives the special text a place, as the
// value of a closing Warning line; with no failed disposition, error or warning the text would be
// dropped.
QByteArray block(const QString &finalRecipient, const QByteArray &originalRecipient,
                 const QByteArray &originalMessageId, const QString &specialText)
{
    return dispositionNotificationBodyContent(finalRecipient, originalRecipient, originalMessageId,
                                              DispositionDisplayed, ActionManual, SendingManual,
                                              Modifiers{ModifierWarning}, specialText);
}

} // namespace

// QTest runs the private slots as tests and pairs name_data() with name(). Renaming one of a pair
// separates them, and the test then finds no columns to fetch.
class MdnTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fieldBlock_data();
    void fieldBlock();
    void argumentsAddNoLine_data();
    void argumentsAddNoLine();
    void encodedArguments_data();
    void encodedArguments();
    void description_data();
    void description();
    void unknownDescription();
};

void MdnTest::fieldBlock_data()
{
    // The first eight columns are the arguments in the order of the call, the ninth is the text
    // expected below the Reporting-UA line. Rows must stream their values in this order and with
    // these types: a bare literal becomes a QString, so the byte array columns need an explicit
    // QByteArray.
    QTest::addColumn<QString>("finalRecipient");
    QTest::addColumn<QByteArray>("originalRecipient");
    QTest::addColumn<QByteArray>("originalMessageId");
    QTest::addColumn<DispositionType>("disposition");
    QTest::addColumn<ActionMode>("actionMode");
    QTest::addColumn<SendingMode>("sendingMode");
    QTest::addColumn<Modifiers>("modifiers");
    QTest::addColumn<QString>("specialText");
    QTest::addColumn<QByteArray>("fieldsAfterReportingUA");

    // An empty recipient or message id leaves out its whole line. An empty special text does not,
    // as the row with the empty failure text shows.
    const QString noText;
    const QByteArray noBytes;

    QTest::newRow("displayed, nothing optional")
        << noText << noBytes << noBytes << DispositionDisplayed << ActionManual << SendingManual
        << Modifiers() << noText << QByteArray("Disposition: manual-action/MDN-sent-manually; displayed\n");
    // Original-Recipient is written ahead of Final-Recipient although the arguments come the other
    // way round. The final recipient gets its "rfc822; " prefix from the function, the original
    // one brings its own.
    QTest::newRow("all fields in order")
        << "b@example.org" << QByteArray("rfc822; a@example.org") << QByteArray("<1@example.org>")
        << DispositionDeleted << ActionAutomatic << SendingAutomatic << Modifiers() << noText
        << QByteArray("Original-Recipient: rfc822; a@example.org\n"
                      "Final-Recipient: rfc822; b@example.org\n"
                      "Original-Message-ID: <1@example.org>\n"
                      "Disposition: automatic-action/MDN-sent-automatically; deleted\n");
    // One special text serves three possible closing fields. The disposition is decisive first:
    // "disk full" goes under Failure although the list has an error and a warning.
    QTest::newRow("failed takes precedence over error and warning")
        << noText << noBytes << noBytes << DispositionFailed << ActionManual << SendingAutomatic
        << Modifiers{ModifierError, ModifierWarning} << "disk full"
        << QByteArray("Disposition: manual-action/MDN-sent-automatically; failed/error,warning\n"
                      "Failure: disk full\n");
    // The order of the list does not choose the closing field: warning stands first and is written
    // first, yet the text goes under Error.
    QTest::newRow("error takes precedence over warning")
        << noText << noBytes << noBytes << DispositionProcessed << ActionManual << SendingManual
        << Modifiers{ModifierWarning, ModifierError} << "bad"
        << QByteArray("Disposition: manual-action/MDN-sent-manually; processed/warning,error\n"
                      "Error: bad\n");
    QTest::newRow("warning only")
        << noText << noBytes << noBytes << DispositionDisplayed << ActionManual << SendingManual
        << Modifiers{ModifierWarning} << "late"
        << QByteArray("Disposition: manual-action/MDN-sent-manually; displayed/warning\nWarning: late\n");
    QTest::newRow("special text unused without closing field")
        << noText << noBytes << noBytes << DispositionDispatched << ActionManual << SendingManual
        << Modifiers() << "ignored"
        << QByteArray("Disposition: manual-action/MDN-sent-manually; dispatched\n");
    // Modifiers are joined by commas as given, without merging the two expired entries. None of
    // the kinds used here brings a closing field.
    QTest::newRow("repeated modifiers kept in order")
        << noText << noBytes << noBytes << DispositionDenied << ActionManual << SendingManual
        << Modifiers{ModifierExpired, ModifierExpired, ModifierSuperseded, ModifierMailboxTerminated}
        << noText
        << QByteArray("Disposition: manual-action/MDN-sent-manually; "
                      "denied/expired,expired,superseded,mailbox-terminated\n");
    // A failed disposition writes its Failure line even for an empty text, which leaves the blank
    // after the colon right in front of the LF.
    QTest::newRow("empty failure text still written")
        << noText << noBytes << noBytes << DispositionFailed << ActionManual << SendingManual
        << Modifiers() << noText
        << QByteArray("Disposition: manual-action/MDN-sent-manually; failed\nFailure: \n");
    QTest::newRow("one trailing LF removed")
        << noText << noBytes << noBytes << DispositionDisplayed << ActionManual << SendingManual
        << Modifiers{ModifierWarning} << "late\n"
        << QByteArray("Disposition: manual-action/MDN-sent-manually; displayed/warning\nWarning: late\n");
    QTest::newRow("original recipient gets no prefix")
        << noText << QByteArray("a@example.org") << noBytes << DispositionDisplayed << ActionManual
        << SendingManual << Modifiers() << noText
        << QByteArray("Original-Recipient: a@example.org\n"
                      "Disposition: manual-action/MDN-sent-manually; displayed\n");
    // A value outside the enum leaves its token empty while the separators stay, so action mode 7
    // gives "/MDN-sent-manually".
    QTest::newRow("unknown action mode has no token")
        << noText << noBytes << noBytes << DispositionDisplayed << static_cast<ActionMode>(7)
        << SendingManual << Modifiers() << noText
        << QByteArray("Disposition: /MDN-sent-manually; displayed\n");
    // The unknown modifier keeps its slot as an empty entry, which makes the list "/,error". The
    // known ModifierError behind it still selects the Error line.
    QTest::newRow("unknown disposition, sending mode and modifier have no token")
        << noText << noBytes << noBytes << static_cast<DispositionType>(9) << ActionManual
        << static_cast<SendingMode>(-1) << Modifiers{static_cast<DispositionModifier>(9), ModifierError}
        << "x" << QByteArray("Disposition: manual-action/; /,error\nError: x\n");
}

void MdnTest::fieldBlock()
{
    QFETCH(QString, finalRecipient);
    QFETCH(QByteArray, originalRecipient);
    QFETCH(QByteArray, originalMessageId);
    QFETCH(DispositionType, disposition);
    QFETCH(ActionMode, actionMode);
    QFETCH(SendingMode, sendingMode);
    QFETCH(Modifiers, modifiers);
    QFETCH(QString, specialText);
    QFETCH(QByteArray, fieldsAfterReportingUA);

    // The whole block is compared, so a surplus line, a changed order or a missing final LF fails
    // the row.
    QCOMPARE(dispositionNotificationBodyContent(finalRecipient, originalRecipient, originalMessageId,
                                                disposition, actionMode, sendingMode, modifiers,
                                                specialText),
             reportingUALine() + fieldsAfterReportingUA);
}

// Arguments written as they are: CR and LF become blanks, NUL bytes go,
// nothing else changes.
void MdnTest::argumentsAddNoLine_data()
{
    QTest::addColumn<QByteArray>("originalRecipient");
    QTest::addColumn<QByteArray>("originalMessageId");
    QTest::addColumn<QByteArray>("fieldsAfterReportingUA");

    // CR and LF are replaced one for one: CRLF leaves two blanks, and the text behind it stays on
    // the same line.
    QTest::newRow("CRLF in original recipient")
        << QByteArray("rfc822; a@example.org\r\nBcc: x@example.org") << QByteArray()
        << QByteArray("Original-Recipient: rfc822; a@example.org  Bcc: x@example.org\n");
    QTest::newRow("LF in message id") << QByteArray() << QByteArray("<1@example.org>\nX-Evil: 1")
                                      << QByteArray("Original-Message-ID: <1@example.org> X-Evil: 1\n");
    // A trailing LF becomes a blank here, while the special text loses it. A message id of a
    // single LF counts as given: its line is written, with one blank as separator and one as
    // value.
    QTest::newRow("lone CR and trailing LF") << QByteArray("a\rb\n") << QByteArray("\n")
                                             << QByteArray("Original-Recipient: a b \n"
                                                           "Original-Message-ID:  \n");
    // The lengths are passed because the constructor would otherwise stop at the first NUL. The 7
    // bytes of the second value are "<1@x", a NUL, ">" and a final NUL.
    QTest::newRow("NUL bytes dropped") << QByteArray("a\0b", 3) << QByteArray("<1@x\0>\0", 7)
                                       << QByteArray("Original-Recipient: ab\n"
                                                     "Original-Message-ID: <1@x>\n");
}

void MdnTest::argumentsAddNoLine()
{
    QFETCH(QByteArray, originalRecipient);
    QFETCH(QByteArray, originalMessageId);
    QFETCH(QByteArray, fieldsAfterReportingUA);

    // The null final recipient leaves out its line, and the null special text still yields an
    // empty Warning line, so the tail is the same for all rows.
    QCOMPARE(block(QString(), originalRecipient, originalMessageId, QString()),
             reportingUALine() + fieldsAfterReportingUA
                 + "Disposition: manual-action/MDN-sent-manually; displayed/warning\nWarning: \n");
}

// Encoded arguments keep every character, line breaks included, inside
// UTF-8 encoded words on their own line.
void MdnTest::encodedArguments_data()
{
    QTest::addColumn<QString>("finalRecipient");
    QTest::addColumn<QString>("specialText");
    // What decoding must give back. It differs from the input where a NUL or one trailing LF is
    // taken out.
    QTest::addColumn<QString>("decodedFinalRecipient");
    QTest::addColumn<QString>("decodedSpecialText");

    QTest::newRow("non-ASCII recipient") << QStringLiteral("J\u00f6rg@example.org") << QString()
                                         << QStringLiteral("J\u00f6rg@example.org") << QString();
    QTest::newRow("LF in recipient") << "a@example.org\nX-Evil: 1" << QString()
                                     << "a@example.org\nX-Evil: 1" << QString();
    QTest::newRow("CRLF in special text") << "a@example.org" << "full\r\nX-Evil: 1"
                                          << "a@example.org" << "full\r\nX-Evil: 1";
    // The last LF is cut off as the end of the text; the one before it is content and has to come
    // back from the encoded word.
    QTest::newRow("only one of two trailing LFs removed")
        << "a@example.org" << "gone\n\n" << "a@example.org" << "gone\n";
    // The sizes 15 and 6 count the NUL inside the literal and also its terminator, so one NUL in
    // the middle and one at the end have to go.
    QTest::newRow("NUL dropped from recipient and text")
        << QString::fromUtf8("a@exa\0mple.org", 15) << QString::fromUtf8("no\0pe", 6)
        << "a@example.org" << "nope";
    QTest::newRow("non-ASCII special text") << "a@example.org" << QStringLiteral("\u00fcbervoll")
                                            << "a@example.org" << QStringLiteral("\u00fcbervoll");
}

void MdnTest::encodedArguments()
{
    QFETCH(QString, finalRecipient);
    QFETCH(QString, specialText);
    QFETCH(QString, decodedFinalRecipient);
    QFETCH(QString, decodedSpecialText);

    const QByteArray text = block(finalRecipient, QByteArray(), QByteArray(), specialText);
    QVERIFY(text.endsWith('\n'));
    // The final LF is cut off first, since split() would return an empty entry behind it. The four
    // lines are Reporting-UA, Final-Recipient, Disposition and Warning; a fifth would mean that a
    // line break of an argument got through.
    const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    QCOMPARE(lines.size(), 4);
    QVERIFY(!text.contains('\r'));
    QCOMPARE(lines.at(0) + '\n', reportingUALine());
    QVERIFY(lines.at(1).startsWith("Final-Recipient: rfc822; "));
    QCOMPARE(lines.at(2), QByteArray("Disposition: manual-action/MDN-sent-manually; displayed/warning"));
    QVERIFY(lines.at(3).startsWith("Warning: "));

    // Takes the field name and the address type off, so that what remains is the encoded value
    // alone.
    const QByteArray recipient = lines.at(1).mid(int(qstrlen("Final-Recipient: rfc822; ")));
    const QByteArray special = lines.at(3).mid(int(qstrlen("Warning: ")));
    // Makes no demand on the form of an ASCII recipient. One with a line break counts as ASCII too
    // and is checked by decoding.
    if (!isAscii(finalRecipient))
        QVERIFY2(recipient.contains("=?utf-8?"), recipient.constData());
    // Checking the decoded text leaves the encoder free in how it splits and spells its words.
    QCOMPARE(VelinCodecs::decodeRFC2047String(recipient, nullptr), decodedFinalRecipient);
    QCOMPARE(VelinCodecs::decodeRFC2047String(special, nullptr), decodedSpecialText);
}

void MdnTest::description_data()
{
    // The ${date}, ${to} and ${subject} placeholders are expected literally: descriptionFor()
    // returns the template unfilled.
    QTest::addColumn<DispositionType>("disposition");
    QTest::addColumn<QString>("expected");

    QTest::newRow("displayed") << DispositionDisplayed
                               << "The message sent on ${date} to ${to} with subject \"${subject}\" has been "
                                  "displayed. This is no guarantee that the message has been read or "
                                  "understood.";
    QTest::newRow("deleted") << DispositionDeleted
                             << "The message sent on ${date} to ${to} with subject \"${subject}\" has been "
                                "deleted unseen. This is no guarantee that the message will not be "
                                "\"undeleted\" and nonetheless read later on.";
    QTest::newRow("dispatched") << DispositionDispatched
                                << "The message sent on ${date} to ${to} with subject \"${subject}\" has "
                                   "been dispatched. This is no guarantee that the message will not be "
                                   "read later on.";
    QTest::newRow("processed") << DispositionProcessed
                               << "The message sent on ${date} to ${to} with subject \"${subject}\" has "
                                  "been processed by some automatic means.";
    QTest::newRow("denied") << DispositionDenied
                            << "The message sent on ${date} to ${to} with subject \"${subject}\" has been "
                               "acted upon. The sender does not wish to disclose more details to you than "
                               "that.";
    QTest::newRow("failed") << DispositionFailed
                            << "Generation of a Message Disposition Notification for the message sent on "
                               "${date} to ${to} with subject \"${subject}\" failed. Reason is given in "
                               "the Failure: header field below.";
}

void MdnTest::description()
{
    QFETCH(DispositionType, disposition);
    QFETCH(QString, expected);

    // The capture has to exist before the call. Its empty list shows that a known type logs
    // nothing, and the error modifier passed along must not change the text.
    TestSupport::LogCapture log;
    QCOMPARE(descriptionFor(disposition, Modifiers{ModifierError}), expected);
    QCOMPARE(log.messages(), QStringList());
}

void MdnTest::unknownDescription()
{
    // An unknown type gives an empty text and one message that names the number. QString compares
    // null and empty as equal, so either would pass.
    TestSupport::LogCapture log;
    QCOMPARE(descriptionFor(static_cast<DispositionType>(9), Modifiers()), QString());
    QCOMPARE(log.messages(),
             QStringList{QStringLiteral("Velin::MDN::descriptionFor(): No such disposition type: 9")});
}

// Runs the tests under a QCoreApplication, without a GUI. The moc file is included below because
// the class is declared in a source file, so its meta-object code must be compiled together with
// it.
QTEST_GUILESS_MAIN(MdnTest)
#include "tst_mdn.moc"
