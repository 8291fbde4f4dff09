/*
 * Times parseDateTime on one date text per benchmark. Each capture at the end hands readDate a
 * constant, which is copied into a QByteArray before the loop and parsed from its first byte in
 * every iteration. Besides bytes, dates per second are reported, since the texts differ in length.
 */
#include "Velin/header_parsing.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDateTime>

#include <cstdint>

namespace {

using Velin::HeaderParsing::parseDateTime;

// "Date" values in the layouts real mail carries.
const char *const rfc2822Text = "Mon, 21 Dec 2026 10:30:00 +0100";
const char *const zoneCommentText = "Tue, 3 Sep 2002 08:05:13 -0700 (PDT)";
// Two-digit year, no seconds and a zone given by name instead of an offset.
const char *const obsoleteText = "21 Dec 02 10:30 EST";
const char *const monthFirstText = "Dec 21, 2026 10:30:00 +05:30";
const char *const asctimeText = "Mon Dec 21 10:30:00 2026";
// Each newline is followed by a space, which makes the next line a continuation of the field.
const char *const foldedText = "Mon,\n 21 Dec 2026\n 10:30:00\n +0100";

void readDate(benchmark::State &state, const char *text)
{
    const QByteArray bytes(text);
    for (auto _ : state) {
        const char *cursor = bytes.constData();
        QDateTime result;
        const bool ok = parseDateTime(cursor, bytes.constData() + bytes.size(), result, false);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

} // namespace

BENCHMARK_CAPTURE(readDate, rfc2822, rfc2822Text);
BENCHMARK_CAPTURE(readDate, zoneComment, zoneCommentText);
BENCHMARK_CAPTURE(readDate, obsolete, obsoleteText);
BENCHMARK_CAPTURE(readDate, monthFirst, monthFirstText);
BENCHMARK_CAPTURE(readDate, asctime, asctimeText);
BENCHMARK_CAPTURE(readDate, folded, foldedText);

BENCHMARK_MAIN();
