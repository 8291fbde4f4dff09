#ifndef VELIN_BENCH_QUIETMAIN_H
#define VELIN_BENCH_QUIETMAIN_H

#include <benchmark/benchmark.h>

#include <QtGlobal>

// Runs the registered benchmarks with the library's log messages discarded:
// inputs built to provoke warnings would otherwise time the terminal. The
// messages are still formatted, so their cost stays in the figures.
inline int runBenchmarksQuietly(int argc, char **argv)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#endif
