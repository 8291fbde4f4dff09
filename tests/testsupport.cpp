/*
 * Gives the tests captured log messages, regression and corpus input, and a comparison of a header
 * read from a header block with the same field parsed at once. Messages of one logging category go
 * to a file-wide list under a mutex, and others pass on to the handler installed before. That list
 * and the saved handler are shared by every LogCapture, so two captures must not overlap: the
 * second would save captureHandler as its own predecessor and forwarding would recurse.
 * DeferredReading::read has to run before compareCommonResults, which works on the two headers it
 * leaves behind.
 */
#include "testsupport.h"

#include "Velin/content.h"
#include "Velin/headerfactory.h"
#include "Velin/headers.h"
#include "Velin/util.h"
#include "headerblock_p.h"
#include "headers_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QtTest>
#include <QProcess>
#include <QTest>

#include <cstring>

namespace TestSupport {

namespace {

const char categoryName[] = "org.ostra.corra.velin";

QMutex captureMutex;
QStringList captured;
QtMessageHandler previousHandler = nullptr;

void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The category may be null, which strcmp must not receive.
    if (context.category && std::strcmp(context.category, categoryName) == 0) {
        QMutexLocker lock(&captureMutex);
        captured.append(message);
        return;
    }
    // Still null between the installation of this handler and the constructor's assignment.
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

LogCapture::LogCapture()
{
    {
        // The list outlives each capture, so messages of an earlier one are dropped here.
        QMutexLocker lock(&captureMutex);
        captured.clear();
    }
    QLoggingCategory::setFilterRules(QStringLiteral("org.ostra.corra.velin.debug=true"));
    previousHandler = qInstallMessageHandler(captureHandler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    // Empty rules take back the debug rule set by the constructor.
    QLoggingCategory::setFilterRules(QString());
}

QStringList LogCapture::messages() const
{
    QMutexLocker lock(&captureMutex);
    return captured;
}

QString LogCapture::text() const
{
    return messages().join(QLatin1Char('\n'));
}

void LogCapture::clear()
{
    QMutexLocker lock(&captureMutex);
    captured.clear();
}

Velin::Content *parsed(const QByteArray &bytes)
{
    // The caller owns the returned node.
    return parsedNode(bytes).release();
}

// Makes one row per file, tagged with its name and sorted by name. A missing or empty directory
// gives a single row with empty input.
void addRegressionRows(const char *subdirectory)
{
    QTest::addColumn<QByteArray>("input");
    const QDir directory(QStringLiteral(VELIN_TESTDATA_DIR "/") + QLatin1String(subdirectory));
    const QStringList files = directory.entryList(QDir::Files, QDir::Name);
    for (const QString &name : files) {
        QFile file(directory.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            QTest::newRow(name.toUtf8().constData()) << file.readAll();
    }
    if (files.isEmpty())
        QTest::newRow("none saved") << QByteArray();
}

QString corpusDirectory()
{
    // VELIN_CORPUS_ARCHIVE replaces the archive's path: the same archive
    // elsewhere, or a path that does not exist to run the tests as they run
    // where the corpus is absent.
    const QString override = qEnvironmentVariable("VELIN_CORPUS_ARCHIVE");
    const QString archive = !override.isEmpty()
        ? override
        : QStringLiteral(VELIN_SOURCE_DIR "/../shared/corpus/spamassassin.tar.xz");
    // Tested before the unpacked copy, so an absent archive gives an empty result even where an
    // earlier run has unpacked one.
    if (!QFileInfo::exists(archive))
        return QString();
    // Unpacked once per build tree, wherever the test runs from.
    const QString target = QStringLiteral(VELIN_TEST_BINARY_DIR "/velin-corpus");
    const QString unpacked = target + QStringLiteral("/spamassassin");
    if (QFileInfo(unpacked).isDir())
        return unpacked;
    // Tests run in parallel: unpack into a private directory and move it into
    // place; whoever loses the race uses the winner's copy.
    QDir().mkpath(target);
    // The process id keeps parallel runs apart, and a place below the target lets the rename move
    // a directory instead of copying files.
    const QString scratch = target + QStringLiteral("/unpack-%1").arg(QCoreApplication::applicationPid());
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch);
    const int rc = QProcess::execute(QStringLiteral("tar"),
        {QStringLiteral("xJf"), archive, QStringLiteral("-C"), scratch});
    if (rc == 0)
        QDir().rename(scratch + QStringLiteral("/spamassassin"), unpacked);
    QDir(scratch).removeRecursively();
    // The directory itself decides, not the result of the rename, which fails for the loser of the
    // race.
    return QFileInfo(unpacked).isDir() ? unpacked : QString();
}

QStringList corpusFiles()
{
    const QString dir = corpusDirectory();
    QStringList files;
    if (dir.isEmpty())
        return files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    // The iterator promises no order; sorting makes runs repeatable.
    files.sort();
    return files;
}

// A failed check returns from this method only, so the caller goes on unless it tests for the
// failure itself.
void DeferredReading::read(const QByteArray &field, const QByteArray &value, bool deferred)
{
    using namespace Velin;
    m_log.clear();
    m_atOnce.reset(Headers::createHeader(field));
    QVERIFY(m_atOnce);
    m_atOnce->from7BitString(unfoldHeader(value));
    const QStringList logged = m_log.messages();

    m_log.clear();
    const QVector<Headers::Base *> read = HeaderParsing::readHeaderList(field + ": " + value + '\n');
    QCOMPARE(read.size(), 1);
    m_fromHead.reset(read.first());
    QCOMPARE(m_log.messages(), logged);
    QCOMPARE(Headers::BasePrivate::get(m_fromHead.get())->valueDeferred, deferred);
    // Together with the comparison above, this demands that a deferred value logs nothing when
    // parsed at once either.
    if (deferred)
        QVERIFY(logged.isEmpty());
    m_log.clear();
}

void DeferredReading::compareCommonResults()
{
    QCOMPARE(m_fromHead->isEmpty(), m_atOnce->isEmpty());
    QCOMPARE(m_fromHead->asUnicodeString(), m_atOnce->asUnicodeString());
    QCOMPARE(m_fromHead->as7BitString(false), m_atOnce->as7BitString(false));
    QCOMPARE(m_fromHead->rfc2047Charset(), m_atOnce->rfc2047Charset());
    // Checked after the accessors, since reading the value is what must end the deferral.
    QVERIFY(!Velin::Headers::BasePrivate::get(m_fromHead.get())->valueDeferred);
    QCOMPARE(m_log.messages(), QStringList());
}

QByteArray typeNames(const Velin::Content &node)
{
    QByteArray names;
    for (const Velin::Headers::Base *h : node.headers()) {
        names += h->type();
        names += ';';
    }
    return names;
}

} // namespace TestSupport
