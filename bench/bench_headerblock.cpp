/*
 * Times the way from raw message bytes to header objects over a corpus of real messages: the split
 * into head and body, the reading of the heads, and both together. main loads the corpus first,
 * through corpus(), and registers the benchmarks only when there are messages. They then share
 * that one list in memory, so unpacking and file reading stay out of the timing.
 */
#include "Velin/header_parsing.h"
#include "Velin/headers.h"
#include "headerblock_p.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QVector>

#include <cstdint>
#include <cstdio>

namespace {

using namespace Velin;

// The messages of the real-message corpus, each without its leading mbox
// "From " line; empty when the corpus archive is absent.
QVector<QByteArray> loadCorpus()
{
    QVector<QByteArray> messages;
    const QString archive = QStringLiteral(VELIN_SOURCE_DIR "/../shared/corpus/spamassassin.tar.xz");
    if (!QFileInfo::exists(archive))
        return messages;
    // The directory and its files are deleted when this function returns, so every message has to
    // be read into memory before then.
    QTemporaryDir scratch;
    // QProcess::execute gives a nonzero value both when tar fails and when it can't be started;
    // either way the corpus counts as absent.
    if (!scratch.isValid()
        || QProcess::execute(QStringLiteral("tar"),
                             {QStringLiteral("xJf"), archive, QStringLiteral("-C"), scratch.path()})
            != 0)
        return messages;
    QStringList files;
    QDirIterator it(scratch.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    // Directory iteration has no fixed order; sorting makes it the same in every run.
    files.sort();
    for (const QString &path : qAsConst(files)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray message = file.readAll();
        // The space tells the mbox line from a "From:" field. A file that holds nothing but this
        // line, without a newline, becomes an empty message and is still counted.
        if (message.startsWith("From ")) {
            const int lineEnd = message.indexOf('\n');
            message = lineEnd < 0 ? QByteArray() : message.mid(lineEnd + 1);
        }
        messages.append(message);
    }
    return messages;
}

const QVector<QByteArray> &corpus()
{
    // Unpacked on the first call only; later calls return the same list.
    static const QVector<QByteArray> messages = loadCorpus();
    return messages;
}

QVector<QByteArray> headerBlocks()
{
    QVector<QByteArray> blocks;
    for (const QByteArray &message : corpus()) {
        QByteArray head;
        QByteArray body;
        HeaderParsing::extractHeaderAndBody(message, head, body);
        blocks.append(head);
    }
    return blocks;
}

qint64 totalSize(const QVector<QByteArray> &texts)
{
    qint64 size = 0;
    for (const QByteArray &text : texts)
        size += text.size();
    return size;
}

void reportRates(benchmark::State &state, qint64 blocksPerPass, qint64 bytesPerPass)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * bytesPerPass);
    // Iterations times blocks is the total; kIsRate divides it by the elapsed time.
    state.counters["blocks/s"] = benchmark::Counter(double(state.iterations()) * double(blocksPerPass),
                                                    benchmark::Counter::kIsRate);
}

// Splitting every corpus message into head and body; bytes are whole messages.
void splitMessages(benchmark::State &state)
{
    const QVector<QByteArray> &messages = corpus();
    for (auto _ : state) {
        for (const QByteArray &message : messages) {
            QByteArray head;
            QByteArray body;
            HeaderParsing::extractHeaderAndBody(message, head, body);
            benchmark::DoNotOptimize(head.constData());
            benchmark::DoNotOptimize(body.constData());
        }
    }
    reportRates(state, messages.size(), totalSize(messages));
}

// Reading every header block into header objects; bytes are header blocks.
void readHeaderBlocks(benchmark::State &state)
{
    const QVector<QByteArray> blocks = headerBlocks();
    for (auto _ : state) {
        for (const QByteArray &block : blocks) {
            const QVector<Headers::Base *> headers = HeaderParsing::readHeaderList(block);
            benchmark::DoNotOptimize(headers.constData());
            // The list holds plain pointers, so the caller has to delete the headers. This happens
            // inside the loop, so destruction is part of the measured time.
            qDeleteAll(headers);
        }
    }
    reportRates(state, blocks.size(), totalSize(blocks));
}

// The whole road from message bytes to header objects; bytes are header blocks.
void splitAndReadMessages(benchmark::State &state)
{
    const QVector<QByteArray> &messages = corpus();
    for (auto _ : state) {
        for (const QByteArray &message : messages) {
            QByteArray head;
            QByteArray body;
            HeaderParsing::extractHeaderAndBody(message, head, body);
            const QVector<Headers::Base *> headers = HeaderParsing::readHeaderList(head);
            benchmark::DoNotOptimize(headers.constData());
            qDeleteAll(headers);
        }
    }
    // Header bytes, not message bytes, so the rate compares with readHeaderBlocks. The blocks are
    // split again only after the loop has ended, outside the timing.
    reportRates(state, messages.size(), totalSize(headerBlocks()));
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Exits with 0, so a missing corpus doesn't count as a failure.
    if (corpus().isEmpty()) {
        std::printf("bench_headerblock: corpus not found, nothing to measure\n");
        return 0;
    }
    std::printf("bench_headerblock: %d messages, %lld bytes of header blocks\n", corpus().size(),
                static_cast<long long>(totalSize(headerBlocks())));
    benchmark::RegisterBenchmark("splitMessages", splitMessages)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("readHeaderBlocks", readHeaderBlocks)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("splitAndReadMessages", splitAndReadMessages)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
