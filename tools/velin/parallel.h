#ifndef VELIN_TOOL_PARALLEL_H
#define VELIN_TOOL_PARALLEL_H

#include "inputs.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

// Work on every message of a stream of files on several threads, with the
// results handed back in input order. Files can be added while the first
// ones are worked on (as a directory walk finds them). Worker threads read
// the files themselves, in batches of consecutive files; a file known to be
// large (an mbox named on the command line) or standard input is read on
// the calling thread a piece at a time, and its messages go out in batches
// as they are read (MessageReader). A large
// file found in a directory walk is only known to be large once read: the
// worker that reads it works through its messages. At most a fixed number
// of batches per thread are in flight, so memory stays bounded whatever the
// input.
//
// Each thread allocates and frees what it works with itself as far as it
// can: the outputs of a batch come back in one array, and what the calling
// thread made for a batch goes back to it to be freed. Memory freed on
// another thread than the one that allocated it takes a lock of that
// thread's allocator, which costs the workers time when it happens for
// every message.
namespace VelinTool {

// What became of the messages of one batch, in input order.
struct Outcomes {
    // The output of each message, one after another.
    QByteArray output;
    // Where the output of each message ends in `output`.
    QVector<int> ends;
    // Files that could not be read: how many messages of the batch come
    // before each, and the whole message to report.
    QVector<QPair<int, QString>> errors;
};

struct ParallelWork {
    int threads = 1;
    MboxFlavour flavour = MboxFlavour::Mboxo;
    // Runs on a worker thread, once per message, on messages of its own:
    // appends the message's output to `output`.
    std::function<void(const Message &, QByteArray &output)> work;
    // When set, runs for each file that cannot be read (on a worker thread,
    // or on the calling thread for a file read there), with the reason, and
    // appends the output that stands for it: that output is one entry of
    // Outcomes, in the file's place, and the error's count of messages
    // before it is that entry's index.
    std::function<void(const InputFile &file, const QString &error, QByteArray &output)> failed;
    // Runs on each worker thread once, before its first batch, while the
    // calling thread may still be looking for the first files: work done
    // once per thread or per process on first use is best done then.
    std::function<void()> warmUp;
    // Runs on the calling thread, in input order; `files` and `bytes` are
    // the input files and bytes that are now done.
    std::function<void(const Outcomes &outcomes, qint64 files, qint64 bytes)> deliver;
    // Runs on the calling thread at least every tenth of a second while it
    // waits.
    std::function<void()> idle;
};

// The threads to work on `inputs` with: `jobs` (the CPUs the process may use
// when 0), but no more than the inputs can keep busy: one for each file
// smaller than a large one, all of them for a directory, a large file or
// standard input.
int threadsFor(int jobs, const QStringList &inputs);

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
