#ifndef VELIN_TOOL_PARALLEL_H
#define VELIN_TOOL_PARALLEL_H

#include "inputs.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

// Work on every message of a stream of files on several threads, with the
// results handed back in input order. Files can be added while the first
// ones are worked on (as a directory walk finds them). Worker threads read
// the files themselves, in batches of consecutive files; a file known to be
// large (an mbox named on the command line) or standard input is read and
// split on the calling thread and its messages go out in batches. A large
// file found in a directory walk is only known to be large once read: the
// worker that reads it works through its messages. At most a few batches
// per thread are in flight, so memory stays bounded whatever the input.
namespace VelinTool {

// What became of one message, or of one file that could not be read.
struct Outcome {
    QByteArray output; // for a message
    QString error; // for a file: the whole message to report
};

struct ParallelWork {
    int threads = 1;
    MboxFlavour flavour = MboxFlavour::Mboxo;
    // Runs on a worker thread, once per message, on messages of its own.
    std::function<QByteArray(const Message &)> work;
    // When set, runs for each file that cannot be read (on a worker thread,
    // or on the calling thread for a file read there), with the reason, and
    // gives the output that stands for it; its Outcome carries both that
    // output and the error.
    std::function<QByteArray(const InputFile &file, const QString &error)> failed;
    // Runs on the calling thread, in input order; `files` and `bytes` are
    // the input files and bytes that are now done.
    std::function<void(const QVector<Outcome> &outcomes, qint64 files, qint64 bytes)> deliver;
    // Runs on the calling thread at least every tenth of a second while it
    // waits.
    std::function<void()> idle;
};

class ParallelRunner
{
public:
    // Starts the worker threads.
    explicit ParallelRunner(const ParallelWork &work);
    // Finishes when finish() was not called.
    ~ParallelRunner();
    ParallelRunner(const ParallelRunner &) = delete;
    ParallelRunner &operator=(const ParallelRunner &) = delete;

    // Queues a file; what is done meanwhile is delivered.
    void add(const InputFile &file);
    // Queues a message read elsewhere (a record of standard input).
    void addMessage(Message &&message);
    // Delivers everything that is left and stops the threads.
    void finish();

private:
    class Runner;
    std::unique_ptr<Runner> m_runner;
};

} // namespace VelinTool

#endif
