/*
 * Times foldHeader and unfoldHeader on three header fields: a long recipient list, a long subject
 * and a Received field. Each benchmark prepares its input before the timed loop of runFold or
 * runUnfold, in three cases by running the opposite function once, so that folding starts from one
 * long line and unfolding from a folded field. Rates count the bytes of the input, not of the
 * result.
 */
#include <Velin/util.h>

#include <benchmark/benchmark.h>

#include <QByteArray>

namespace {

// A To: field with forty recipients, some with quoted display names that hold
// commas, as a mailing-list reply-all produces.
QByteArray longToField()
{
    QByteArray field("To:");
    for (int i = 0; i < 40; ++i) {
        const QByteArray n = QByteArray::number(i);
        // The remainder picks the form: 0 gives a quoted name with a comma, 1 an unquoted name, 2
        // a bare address. Over 40 recipients that makes 14, 13 and 13.
        if (i % 3 == 0)
            field += " \"Miller, Anne " + n + "\" <anne.miller" + n + "@lists.example.org>";
        else if (i % 3 == 1)
            field += " Bob Stone " + n + " <b.stone" + n + "@mail.example.com>";
        else
            field += " carol" + n + "@example.net";
        if (i < 39)
            field += ',';
    }
    return field;
}

// A Received: field as a relay writes it, already folded over four lines.
QByteArray receivedField()
{
    return QByteArrayLiteral(
        "Received: from mx2.relay.example.net (mx2.relay.example.net [203.0.113.25])\n"
        "\tby mail.example.org (Postfix) with ESMTPS id 4F2C81A0B3E\n"
        "\tfor <anne.miller@lists.example.org>; Tue, 14 Mar 2023 09:26:53 +0100 (CET)\n"
        "\t(envelope-from <bounce-1234-5678@relay.example.net>)");
}

QByteArray longSubjectField()
{
    return QByteArrayLiteral(
        "Subject: Re: [project-devel] Proposal for the new release schedule of the "
        "parser library, with notes from the meeting on Thursday and the open questions "
        "about compatibility of the configuration files and the migration tools");
}

void runFold(benchmark::State &state, const QByteArray &field)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Velin::foldHeader(field));
    state.SetBytesProcessed(qint64(state.iterations()) * field.size());
}

void runUnfold(benchmark::State &state, const QByteArray &field)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Velin::unfoldHeader(field));
    state.SetBytesProcessed(qint64(state.iterations()) * field.size());
}

void BM_FoldTo(benchmark::State &state)
{
    runFold(state, longToField());
}

void BM_FoldSubject(benchmark::State &state)
{
    runFold(state, longSubjectField());
}

void BM_FoldReceived(benchmark::State &state)
{
    // The field comes folded, so it is unfolded once to give foldHeader one long line.
    runFold(state, Velin::unfoldHeader(receivedField()));
}

void BM_UnfoldTo(benchmark::State &state)
{
    runUnfold(state, Velin::foldHeader(longToField()));
}

void BM_UnfoldSubject(benchmark::State &state)
{
    runUnfold(state, Velin::foldHeader(longSubjectField()));
}

void BM_UnfoldReceived(benchmark::State &state)
{
    // Here the folds are the literal's own, each a newline and a tab, not those foldHeader would
    // make.
    runUnfold(state, receivedField());
}

} // namespace

BENCHMARK(BM_FoldTo);
BENCHMARK(BM_FoldSubject);
BENCHMARK(BM_FoldReceived);
BENCHMARK(BM_UnfoldTo);
BENCHMARK(BM_UnfoldSubject);
BENCHMARK(BM_UnfoldReceived);

BENCHMARK_MAIN();
