// Cost per megabyte of text bodies that are looked at for uuencoded and yEnc
// files, each message generated at 1 and 10 MB; the time per MB ("s_per_MB")
// must stay flat as the size grows. One iteration parses the message (which
// converts the files it finds) and asks every leaf for its payload.
//
// - near-miss uuencode: lines that begin with "M" and hold uuencode
//   characters but for one lower-case letter, begin lines with a two-digit
//   mode, "begin" and "end" inside lines; nothing is converted;
// - uuencoded file: one block that fills the body;
// - yEnc file: one block that fills the body.
#include "Velin/content.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QMap>

#include <cstdint>

namespace {

constexpr int megabyte = 1000 * 1000;

const QByteArray head("From: Alice <alice@example.com>\nSubject: A generated message (1/3)\n"
                      "Content-Type: text/plain; charset=us-ascii\n\n");

// Lines that almost read as uuencoded data, and almost as begin and end
// lines.
QByteArray nearMissUuencode(int size)
{
    const QByteArray nearlyData = 'M' + QByteArray(59, '!') + "a\n";
    QByteArray message = head;
    message.reserve(size);
    for (int i = 0; message.size() < size - 100; ++i) {
        message += nearlyData;
        if (i % 50 == 0)
            message += "begin 64 nearly.bin\nsee begin 644 a.bin and the end\n=ybegin inside\n";
    }
    return message;
}

// Bytes that are not text: a byte counter stepped by a prime.
QByteArray someBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 37 + 11) & 0xff);
    return bytes;
}

char uuChar(int sextet)
{
    return sextet == 0 ? '`' : char(sextet + 0x20);
}

// One uuencoded block of the size: lines of 45 bytes.
QByteArray uuencodedFile(int size)
{
    const QByteArray bytes = someBytes(int(qint64(size - head.size()) * 45 / 62));
    QByteArray message = head + "begin 644 big.bin\n";
    message.reserve(size + 100);
    for (int at = 0; at < bytes.size(); at += 45) {
        const int length = qMin(45, bytes.size() - at);
        message += uuChar(length);
        for (int i = 0; i < length; i += 3) {
            unsigned char b[3] = {0, 0, 0};
            for (int k = 0; k < 3 && i + k < length; ++k)
                b[k] = static_cast<unsigned char>(bytes.at(at + i + k));
            message += uuChar(b[0] >> 2);
            message += uuChar(((b[0] & 3) << 4) | (b[1] >> 4));
            message += uuChar(((b[1] & 15) << 2) | (b[2] >> 6));
            message += uuChar(b[2] & 63);
        }
        message += '\n';
    }
    return message + "`\nend\n";
}

// One yEnc block of the size: lines of 128 bytes.
QByteArray yencFile(int size)
{
    const QByteArray bytes = someBytes(int(qint64(size - head.size()) * 128 / 134));
    QByteArray message = head + "=ybegin line=128 size=" + QByteArray::number(bytes.size())
        + " name=big.bin\n";
    message.reserve(size + 100);
    int onLine = 0;
    for (const char byte : bytes) {
        const unsigned char o = static_cast<unsigned char>(byte) + 42;
        if (o == 0 || o == '\n' || o == '\r' || o == '=') {
            message += '=';
            message += char(o + 64);
        } else {
            message += char(o);
        }
        if (++onLine == 128) {
            message += '\n';
            onLine = 0;
        }
    }
    return message + "\n=yend size=" + QByteArray::number(bytes.size()) + '\n';
}

using Generator = QByteArray (*)(int);

const QByteArray &generated(Generator generate, int megabytes)
{
    static QMap<QPair<Generator, int>, QByteArray> cache;
    const auto key = qMakePair(generate, megabytes);
    if (!cache.contains(key))
        cache.insert(key, generate(megabytes * megabyte));
    return cache[key];
}

void run(benchmark::State &state, Generator generate, int expectedParts)
{
    const QByteArray &message = generated(generate, int(state.range(0)));
    for (auto _ : state) {
        Velin::Content root;
        root.setContent(message);
        root.parse();
        int64_t payload = 0;
        for (Velin::Content *part : root.contents())
            payload += part->decodedContent().size();
        benchmark::DoNotOptimize(payload);
        if (root.contents().size() != expectedParts)
            state.SkipWithError("the body was not read as expected");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * message.size());
    state.counters["s_per_MB"] = benchmark::Counter(
        double(message.size()) / megabyte,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void nearMissUuencodeBench(benchmark::State &state)
{
    run(state, nearMissUuencode, 0);
}

void uuencodedFileBench(benchmark::State &state)
{
    run(state, uuencodedFile, 2);
}

void yencFileBench(benchmark::State &state)
{
    run(state, yencFile, 2);
}

} // namespace

BENCHMARK(nearMissUuencodeBench)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(uuencodedFileBench)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(yencFileBench)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
