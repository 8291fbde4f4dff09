/*
 * Checks the logging category behind VELIN_LOG(): its name, the levels it has enabled by default,
 * and that a LogCapture turns debug output on and collects the messages for as long as it lives.
 */
#include "logging_p.h"
#include "testsupport.h"

#include <QtTest>

class LoggingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void category();
    void capture();
};

void LoggingTest::category()
{
    QCOMPARE(QByteArray(VELIN_LOG().categoryName()), QByteArray("org.ostra.corra.velin"));
    QVERIFY(!VELIN_LOG().isDebugEnabled());
    QVERIFY(VELIN_LOG().isInfoEnabled());
    QVERIFY(VELIN_LOG().isWarningEnabled());
}

void LoggingTest::capture()
{
    {
        TestSupport::LogCapture log;
        QVERIFY(VELIN_LOG().isDebugEnabled());
        VELIN_TOKENIZER_WARNING << "unknown Encoding:" << 42;
        qCWarning(VELIN_LOG) << "Mailbox: Invalid address";
        QCOMPARE(log.messages(), QStringList({QStringLiteral("Tokenizer Warning: unknown Encoding: 42"),
                                              QStringLiteral("Mailbox: Invalid address")}));
    }
    // The inner block has destroyed the capture by now, so the level it raised must be back at its
    // default.
    QVERIFY(!VELIN_LOG().isDebugEnabled());
}

QTEST_GUILESS_MAIN(LoggingTest)
#include "tst_logging.moc"
