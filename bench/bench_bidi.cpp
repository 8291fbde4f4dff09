// Cost of repairing direction controls as the text grows in the shapes that
// cost most to repair: stray closers, each of which is dropped, and openers,
// each of which needs a closer at the end. The fitted complexity must be
// linear (O(N)). Warnings are formatted as usual and then discarded by a
// message handler, so their cost is measured but no log is written.
#include <Velin/bidi.h>

#include "quietmain.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QtGlobal>

namespace {

const QChar lre(0x202A);
const QChar pdf(0x202C);
const QChar rlo(0x202E);
const QChar lri(0x2066);
const QChar pdi(0x2069);


QString strayClosers(QChar closer, int count)
{
    return QStringLiteral("abc") + QString(count, closer);
}

// Alternating openers of two kinds, so both the embedding count and the
// isolate stack grow.
QString alternatingOpeners(QChar first, QChar second, int count)
{
    QString text;
    text.reserve(count + 1);
    for (int i = 0; i < count; ++i)
        text.append(i % 2 ? second : first);
    text.append(QLatin1Char('x'));
    return text;
}

void runBalance(benchmark::State &state, const QString &text)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Velin::balanceBidiState(text));
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(qint64(state.iterations()) * text.size());
}

void BM_BalanceStrayPdf(benchmark::State &state)
{
    runBalance(state, strayClosers(pdf, int(state.range(0))));
}

void BM_BalanceStrayPdi(benchmark::State &state)
{
    runBalance(state, strayClosers(pdi, int(state.range(0))));
}

void BM_BalanceOpenOverrides(benchmark::State &state)
{
    runBalance(state, QString(int(state.range(0)), rlo) + QLatin1Char('x'));
}

void BM_BalanceOpenEmbeddingsAndIsolates(benchmark::State &state)
{
    runBalance(state, alternatingOpeners(lre, lri, int(state.range(0))));
}

void BM_RemoveOpeners(benchmark::State &state)
{
    const QString text = alternatingOpeners(rlo, lri, int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Velin::removeBidiControlChars(text));
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(qint64(state.iterations()) * text.size());
}

void sizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->RangeMultiplier(10)->Range(1000, 1000000)->Complexity();
}

} // namespace

BENCHMARK(BM_BalanceStrayPdf)->Apply(sizes);
BENCHMARK(BM_BalanceStrayPdi)->Apply(sizes);
BENCHMARK(BM_BalanceOpenOverrides)->Apply(sizes);
BENCHMARK(BM_BalanceOpenEmbeddingsAndIsolates)->Apply(sizes);
BENCHMARK(BM_RemoveOpeners)->Apply(sizes);

int main(int argc, char **argv)
{
    return runBenchmarksQuietly(argc, argv);
}
