#ifndef VELIN_TOOL_PARALLEL_H
#define VELIN_TOOL_PARALLEL_H

#include "inputs.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

// Work on every message of a list of files on several threads, with the
// results handed back in input order. Worker threads read the files
// themselves (small files go out in batches); a large file or standard
// input is read and split on the calling thread and its messages go out in
// batches. At most a few batches per thread are in flight, so memory stays
// bounded whatever the input.
namespace VelinTool {

// What became of one message, or of one file that could not be read.
struct Outcome {
    QByteArray output; // for a message
    QString error; // for a file: the whole message to report
};

struct ParallelRun {
    int threads = 1;
    MboxFlavour flavour = MboxFlavour::Mboxo;
    // Runs on a worker thread, once per message, on messages of its own.
    std::function<QByteArray(const Message &)> work;
    // Runs on the calling thread, in input order; `bytes` are the input
    // bytes that are now done.
    std::function<void(const QVector<Outcome> &outcomes, qint64 bytes)> deliver;
    // Runs on the calling thread at least every tenth of a second.
    std::function<void()> idle;
};

void runInParallel(const QVector<InputFile> &files, const ParallelRun &run);

} // namespace VelinTool

#endif
