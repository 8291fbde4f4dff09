// Throughput of the transfer encodings over a few megabytes. Bytes processed
// are always the decoded (payload) bytes, so encode and decode figures of one
// encoding compare directly.
#include "velincodecs.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

// 4 MiB, or 4,194,304 bytes, well within the int sizes used for QByteArray here.
constexpr int payloadSize = 4 * 1024 * 1024;

// Random bytes built on the first call and then shared by reference. The fixed seed gives the same
// data in every run, so figures stay comparable between runs.
const QByteArray &binaryPayload()
{
    static const QByteArray data = [] {
        std::mt19937 rng(1);
        QByteArray bytes(payloadSize, Qt::Uninitialized);
        for (char &c : bytes) {
            c = static_cast<char>(rng() & 0xff);
        }
        return bytes;
    }();
    return data;
}

// Mostly ASCII prose in lines of about 70 characters with a few 8-bit
// letters, as a quoted-printable mail body usually is.
const QByteArray &textPayload()
{
    static const QByteArray data = [] {
        std::mt19937 rng(2);
        static const char letters[] = "etaoinshrdlucmfwypvbgkqjxz     ,.ETAOIN";
        QByteArray bytes(payloadSize, Qt::Uninitialized);
        int column = 0;
        for (char &c : bytes) {
            // A line is 70 characters and then a newline as the 71st byte; no random number is
            // drawn for the newline.
            if (column == 70) {
                c = '\n';
                column = 0;
                continue;
            }
            const unsigned int r = rng();
            // One draw decides both: a multiple of 50 gives the 8-bit letter 0xE9, about one in
            // 50, and otherwise a remainder picks from letters. Subtracting 1 from sizeof keeps
            // the terminating NUL out of the choice.
            c = (r % 50 == 0) ? '\xe9' : letters[r % (sizeof(letters) - 1)];
            ++column;
        }
        return bytes;
    }();
    return data;
}

void finish(benchmark::State &state, int payloadBytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * payloadBytes);
}

void BM_Base64Encode(benchmark::State &state)
{
    const QByteArray &data = binaryPayload();
    QByteArray out;
    for (auto _ : state) {
        VelinCodecs::base64Encode(data, out, true);
        benchmark::DoNotOptimize(out.constData());
    }
    finish(state, data.size());
}

void BM_Base64Decode(benchmark::State &state)
{
    const QByteArray &data = binaryPayload();
    // Encoded once before the loop, so only decoding is timed, while finish counts the decoded
    // size.
    const QByteArray encoded = VelinCodecs::base64Encode(data, true);
    for (auto _ : state) {
        const QByteArray out = VelinCodecs::base64Decode(encoded);
        benchmark::DoNotOptimize(out.constData());
    }
    finish(state, data.size());
}

// The path a body takes through the registry: size estimate, decoder, one buffer.
void BM_Base64DecodeRegistry(benchmark::State &state)
{
    const QByteArray &data = binaryPayload();
    const QByteArray encoded = VelinCodecs::base64Encode(data, true);
    const VelinCodecs::Codec *codec = VelinCodecs::Codec::codecForName("base64");
    for (auto _ : state) {
        // The codec's upper bound for the decoded size is the length of the one buffer; decode
        // gets the buffer's end as its limit.
        QByteArray out(codec->maxDecodedSizeFor(encoded.size()), Qt::Uninitialized);
        std::unique_ptr<VelinCodecs::Decoder> decoder(codec->makeDecoder());
        const char *s = encoded.constData();
        char *d = out.data();
        decoder->decode(s, s + encoded.size(), d, d + out.size());
        // decode has moved d past the last byte it wrote, so d minus the start is the real length,
        // and the unused tail is cut off.
        out.truncate(static_cast<int>(d - out.constData()));
        benchmark::DoNotOptimize(out.constData());
    }
    finish(state, data.size());
}

// The payload comes as a function, not as data, so it is built only once a benchmark calls it, and
// that call stands before the timed loop.
void BM_QuotedPrintableEncode(benchmark::State &state, const QByteArray &(*payload)())
{
    const QByteArray &data = payload();
    for (auto _ : state) {
        const QByteArray out = VelinCodecs::quotedPrintableEncode(data, false);
        benchmark::DoNotOptimize(out.constData());
    }
    finish(state, data.size());
}

void BM_QuotedPrintableDecode(benchmark::State &state, const QByteArray &(*payload)())
{
    const QByteArray &data = payload();
    const QByteArray encoded = VelinCodecs::quotedPrintableEncode(data, false);
    for (auto _ : state) {
        const QByteArray out = VelinCodecs::quotedPrintableDecode(encoded);
        benchmark::DoNotOptimize(out.constData());
    }
    finish(state, data.size());
}

} // namespace

BENCHMARK(BM_Base64Encode);
BENCHMARK(BM_Base64Decode);
BENCHMARK(BM_Base64DecodeRegistry);
BENCHMARK_CAPTURE(BM_QuotedPrintableEncode, text, textPayload);
BENCHMARK_CAPTURE(BM_QuotedPrintableEncode, binary, binaryPayload);
BENCHMARK_CAPTURE(BM_QuotedPrintableDecode, text, textPayload);
BENCHMARK_CAPTURE(BM_QuotedPrintableDecode, binary, binaryPayload);

BENCHMARK_MAIN();
