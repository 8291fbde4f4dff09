// Cost of reading address lists as they grow in the shapes that could make
// a reader go back over its input: long lists of mailboxes (each one first
// tried as an addr-spec), bare addr-specs without commas (each one looked
// past for an angle address), a group that is never closed, comments nested
// deep, and long phrases that turn out to have no address. The fitted
// complexity must be linear (O(N)). The same through the address header
// classes, which also skip broken elements and keep unclosed groups, and
// write lists back. Besides, the cost of writing mailboxes as 7-bit and
// Unicode text.
#include "Velin/header_parsing.h"
#include "Velin/headers.h"
#include "Velin/types.h"

#include "quietmain.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

#include <cstdint>

namespace {

using Velin::Types::Address;
using Velin::Types::Mailbox;


QByteArray repeated(const QByteArray &piece, int64_t count)
{
    QByteArray bytes;
    bytes.reserve(int(piece.size() * count));
    for (int64_t i = 0; i < count; ++i)
        bytes += piece;
    return bytes;
}

void runAddressList(benchmark::State &state, const QByteArray &bytes)
{
    for (auto _ : state) {
        const char *cursor = bytes.constData();
        QVector<Address> result;
        const bool ok = Velin::HeaderParsing::parseAddressList(
            cursor, bytes.constData() + bytes.size(), result, false);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(result);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

// N name-addr mailboxes separated by commas.
void BM_ListOfMailboxes(benchmark::State &state)
{
    runAddressList(state, repeated("\"Doe, John\" <john.doe@example.com>, ", state.range(0)));
}

// N bare addr-specs with no commas between them.
void BM_AddrSpecsWithoutCommas(benchmark::State &state)
{
    runAddressList(state, repeated("john.doe@example.com ", state.range(0)));
}

// A group of N mailboxes that no ";" closes.
void BM_UnclosedGroup(benchmark::State &state)
{
    runAddressList(state, "team: " + repeated("john.doe@example.com, ", state.range(0)));
}

// Comments nested N deep before an address.
void BM_NestedComments(benchmark::State &state)
{
    const int64_t depth = state.range(0);
    runAddressList(state, repeated("(", depth) + "x" + repeated(")", depth) + " john@example.com");
}

// Comments opened N deep and never closed, after an address.
void BM_UnclosedNestedComments(benchmark::State &state)
{
    runAddressList(state, "john@example.com " + repeated("(", state.range(0)));
}

// N words and no address: read as a local part, a phrase and a group name
// before the list fails.
void BM_PhraseWithoutAddress(benchmark::State &state)
{
    runAddressList(state, repeated("word ", state.range(0)));
}

// N addr-specs, each followed by a word: each is looked past for an angle
// address that never comes.
void BM_AddrSpecsAndWords(benchmark::State &state)
{
    runAddressList(state, repeated("john@example.com word ", state.range(0)));
}

// Reading a field of `bytes` through a header class.
template <typename Header>
void runHeader(benchmark::State &state, const QByteArray &bytes)
{
    for (auto _ : state) {
        Header header;
        header.from7BitString(bytes);
        benchmark::DoNotOptimize(header.isEmpty());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

const QByteArray nameAddr("\"Doe, John\" <john.doe@example.com>, ");

// "To:" with N name-addr mailboxes.
void BM_ToMailboxes(benchmark::State &state)
{
    runHeader<Velin::Headers::To>(state, repeated(nameAddr, state.range(0)));
}

// "From:" with N name-addr mailboxes, a group among them.
void BM_FromMailboxes(benchmark::State &state)
{
    runHeader<Velin::Headers::From>(state, "team: a@h; " + repeated(nameAddr, state.range(0)));
}

// "To:" with a group of N mailboxes that no ";" closes: read up to the end
// of the field and kept.
void BM_ToUnclosedGroup(benchmark::State &state)
{
    runHeader<Velin::Headers::To>(state, "team: " + repeated("john.doe@example.com, ", state.range(0)));
}

// "To:" with N broken elements, each skipped to the next comma, and one
// mailbox at the end.
void BM_ToBrokenElements(benchmark::State &state)
{
    runHeader<Velin::Headers::To>(state, repeated("x <broken \"q, r\" (c, d), ", state.range(0)) + "a@h");
}

// "To:" with N unclosed groups, each member read as the start of the next.
void BM_ToGroupsWithoutSemicolons(benchmark::State &state)
{
    runHeader<Velin::Headers::To>(state, repeated("g: a@h, ", state.range(0)));
}

// Writing N mailboxes of a group back, as 7-bit and as Unicode text.
void BM_ToWritten(benchmark::State &state)
{
    Velin::Headers::To header;
    header.from7BitString("team: " + repeated(nameAddr, state.range(0)) + "j@h;");
    for (auto _ : state) {
        benchmark::DoNotOptimize(header.as7BitString(true));
        benchmark::DoNotOptimize(header.asUnicodeString());
    }
    state.SetComplexityN(state.range(0));
}

void sizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->RangeMultiplier(10)->Range(100, 100000)->Complexity();
}

Mailbox sampleMailbox(const char *name)
{
    Mailbox mailbox;
    mailbox.setName(QString::fromUtf8(name));
    mailbox.setAddress(QByteArray("john.doe@example.com"));
    return mailbox;
}

void BM_As7BitString(benchmark::State &state, const char *name)
{
    const Mailbox mailbox = sampleMailbox(name);
    const QByteArray charset("UTF-8");
    for (auto _ : state)
        benchmark::DoNotOptimize(mailbox.as7BitString(charset));
}

void BM_AsUnicodeString(benchmark::State &state, const char *name)
{
    const Mailbox mailbox = sampleMailbox(name);
    for (auto _ : state)
        benchmark::DoNotOptimize(mailbox.asUnicodeString());
}

void BM_FromUnicodeString(benchmark::State &state, const char *text)
{
    const QString unicode = QString::fromUtf8(text);
    for (auto _ : state) {
        Mailbox mailbox;
        mailbox.fromUnicodeString(unicode);
        benchmark::DoNotOptimize(mailbox);
    }
}

} // namespace

BENCHMARK(BM_ListOfMailboxes)->Apply(sizes);
BENCHMARK(BM_AddrSpecsWithoutCommas)->Apply(sizes);
BENCHMARK(BM_UnclosedGroup)->Apply(sizes);
BENCHMARK(BM_NestedComments)->Apply(sizes);
BENCHMARK(BM_UnclosedNestedComments)->Apply(sizes);
BENCHMARK(BM_PhraseWithoutAddress)->Apply(sizes);
BENCHMARK(BM_AddrSpecsAndWords)->Apply(sizes);
BENCHMARK(BM_ToMailboxes)->Apply(sizes);
BENCHMARK(BM_FromMailboxes)->Apply(sizes);
BENCHMARK(BM_ToUnclosedGroup)->Apply(sizes);
BENCHMARK(BM_ToBrokenElements)->Apply(sizes);
BENCHMARK(BM_ToGroupsWithoutSemicolons)->Apply(sizes);
BENCHMARK(BM_ToWritten)->Apply(sizes);

BENCHMARK_CAPTURE(BM_As7BitString, plain, "John Doe");
BENCHMARK_CAPTURE(BM_As7BitString, quoted, "Doe, John");
BENCHMARK_CAPTURE(BM_As7BitString, encoded, "Jörg Müller");
BENCHMARK_CAPTURE(BM_AsUnicodeString, plain, "John Doe");
BENCHMARK_CAPTURE(BM_AsUnicodeString, quoted, "Doe, John");
BENCHMARK_CAPTURE(BM_FromUnicodeString, nameAddr, "Jörg Müller <joerg@example.com>");

int main(int argc, char **argv)
{
    return runBenchmarksQuietly(argc, argv);
}
