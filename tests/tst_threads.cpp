// Separate messages parsed and written on separate threads at once give the
// same results as on one thread: the process-wide tables (charset names,
// text codecs) and the per-thread caches behind them are safe to share.
#include "Velin/content.h"
#include "Velin/headers.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace Velin;

namespace {

// The number goes into the header name, the unknown charset's name, the boundary and the texts, so
// that each message brings names and results of its own and a mix-up between threads changes the
// output.
QByteArray messageNumber(int i)
{
    const QByteArray n = QByteArray::number(i);
    return "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe_" + n + "?= =?iso-8859-1?q?K=F6ln?=\n"
           "X-Charset-" + n + ": =?x-unknown-" + n + "?q?a?= =?KOI8-R?B?8tXT08vJyg==?=\n"
           "Content-Type: multipart/mixed; boundary=\"b" + n + "\"\n\n"
           "--b" + n + "\n"
           "Content-Type: text/plain; charset=windows-1252\n"
           "Content-Transfer-Encoding: quoted-printable\n\n"
           "caf=E9 " + n + "=\nsoft\n"
           "--b" + n + "\n"
           "Content-Type: text/plain; charset=utf-8; name*=utf-8''%C3%A4" + n + "\n"
           "Content-Transfer-Encoding: base64\n\n"
           "w6TDtsO8\n"
           "--b" + n + "--\n";
}

// Everything a reader takes from one message, as text.
QString readMessage(const QByteArray &bytes)
{
    // The message is local to the call, so threads running this function share no message object,
    // just what lies behind the library.
    Content message;
    message.setContent(bytes);
    message.parse();
    QString result;
    for (Headers::Base *header : message.headers())
        result += header->asUnicodeString() + QLatin1Char('|') + QLatin1String(header->rfc2047Charset()) + QLatin1Char('\n');
    for (Content *part : message.contents())
        result += part->decodedText() + QLatin1Char('\n');
    message.assemble();
    // Latin-1 turns each byte into the character of the same value, so differing bytes show up as
    // differing text.
    result += QString::fromLatin1(message.encodedContent(true));
    return result;
}

} // namespace

class ThreadsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parseOnManyThreads();
};

void ThreadsTest::parseOnManyThreads()
{
    constexpr int messages = 40;
    constexpr int threads = 8;
    QVector<QByteArray> inputs;
    QStringList expected;
    for (int i = 0; i < messages; ++i) {
        inputs.append(messageNumber(i));
        expected.append(readMessage(inputs.last()));
    }
    // Guards against results that are equal but wrong: the blank between two encoded words is
    // dropped, giving "0Köln", and the soft line break joins "0" and "soft".
    QVERIFY(expected.first().contains(QString::fromUtf8("Grüße 0Köln")));
    QVERIFY(expected.first().contains(QString::fromUtf8("café 0soft")));

    std::atomic<int> mismatches{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                for (int i = 0; i < messages; ++i) {
                    // Threads start 7 messages apart, at 0, 7, 14, 21, 28, 35, 2 and 9, and each
                    // round still visits all 40.
                    const int n = (i + t * 7) % messages;
                    if (readMessage(inputs.at(n)) != expected.at(n))
                        ++mismatches;
                }
            }
        });
    }
    // Joining comes before the count is read and before the locals that the lambdas hold by
    // reference go away.
    for (std::thread &thread : pool)
        thread.join();
    QCOMPARE(mismatches.load(), 0);
}

QTEST_GUILESS_MAIN(ThreadsTest)
#include "tst_threads.moc"
