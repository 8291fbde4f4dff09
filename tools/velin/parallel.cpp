#include "parallel.h"

#include "commandline.h"
#include "messagereader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace VelinTool {

namespace {

// A batch closes at this many files or messages, or this many bytes.
constexpr int batchItems = 16;
constexpr qint64 batchBytes = 256 * 1024;
// Batches in flight per worker thread: enough for the others to go on for
// a few milliseconds while the batch next in order waits for its thread
// (on a busy machine a thread can be off its CPU for that long). A batch of
// files to read holds their names only.
constexpr int batchesPerThread = 32;
// What a worker's read buffer holds without growing.
constexpr int readBuffer = 64 * 1024;
// Directories one batch of files may come from: each is held open until
// its files are read.
constexpr int batchDirectories = 3;

struct Batch {
    QVector<InputFile> files; // to read, or
    QVector<Message> messages; // already read
    QString error; // or a file that could not be read
    QByteArray failed; // and the output that stands for it
    qint64 bytes = 0; // of `messages`, or as known of `files`
    qint64 filesDone = 0; // files finished with this batch
    int directories = 0; // distinct runs of one directory among `files`
};

struct Done {
    Outcomes outcomes;
    qint64 bytes = 0;
    qint64 files = 0;
    // The batch itself, made on the calling thread and freed there.
    Batch spent;
};

// A batch in flight: queued, worked on, or done and waiting to be
// delivered. Batch n has slot n modulo the number of slots.
// Passed to deliverReady() as the batch to wait for: none.
constexpr quint64 noWait = ~quint64(0);

struct Slot {
    Batch batch;
    Done done;
    bool ready = false; // `done` holds the results
};

} // namespace

class ParallelRunner::Runner
{
public:
    explicit Runner(const ParallelWork &work)
        : m_work(work)
        , m_slots(size_t(m_work.threads) * batchesPerThread)
    {
        // The first worker starts the others, so that the calling thread
        // goes on with finding files at once.
        m_first = std::thread([this] {
            for (int i = 1; i < m_work.threads; ++i)
                m_others.emplace_back([this] { workLoop(); });
            workLoop();
        });
    }

    void add(const InputFile &file)
    {
        // A large file named here, standard input or a pipe is read on this
        // thread, so that its messages spread over the workers.
        const bool readHere = file.standardInput || file.size >= largeInput || (file.size < 0 && !file.walked);
        if (readHere) {
            flushBatch();
            pushSplit(file);
            return;
        }
        if (!m_batch.messages.isEmpty())
            flushBatch();
        const bool newDirectory = m_batch.files.isEmpty() || m_batch.files.last().directory != file.directory;
        if (newDirectory && m_batch.directories == batchDirectories)
            flushBatch();
        m_batch.directories += newDirectory ? 1 : 0;
        if (m_batch.files.isEmpty())
            m_batch.files.reserve(batchItems);
        m_batch.files.append(file);
        m_batch.bytes += std::max<qint64>(file.size, 0);
        ++m_batch.filesDone;
        if (m_batch.files.size() >= batchItems || m_batch.bytes >= batchBytes) {
            flushBatch();
            deliverReady();
        }
    }

    void addMessage(Message &&message)
    {
        if (!m_batch.files.isEmpty())
            flushBatch();
        if (m_batch.messages.isEmpty())
            m_batch.messages.reserve(batchItems);
        m_batch.bytes += message.bytes.size();
        m_batch.messages.append(std::move(message));
        if (m_batch.messages.size() >= batchItems || m_batch.bytes >= batchBytes) {
            flushBatch();
            deliverReady();
        }
    }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        flushBatch();
        // A worker that finds nothing left stops at once: its thread ends
        // (and gives back what it holds) while the others finish theirs.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_noMoreBatches = true;
        }
        m_batchReady.notify_all();
        while (m_delivered < m_pushed)
            deliverReady(m_pushed - 1);
        // Joining the first worker makes the list of the others complete.
        m_first.join();
        for (std::thread &thread : m_others)
            thread.join();
    }

private:
    void workLoop()
    {
        if (m_work.warmUp)
            m_work.warmUp();
        // The file being read, its buffer kept from file to file.
        QByteArray content;
        for (;;) {
            quint64 number;
            Batch batch;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_batchReady.wait(lock, [this] { return m_taken < m_pushed || m_noMoreBatches; });
                if (m_taken == m_pushed)
                    return;
                number = m_taken++;
                batch = std::move(slotOf(number).batch);
            }
            Done done = process(batch, content);
            done.spent = std::move(batch);
            bool awaited;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                Slot &slot = slotOf(number);
                slot.done = std::move(done);
                slot.ready = true;
                awaited = (number == m_delivered || number == m_awaited) && awaitedReady();
            }
            if (awaited)
                m_doneReady.notify_one();
        }
    }

    Slot &slotOf(quint64 number)
    {
        return m_slots[size_t(number % m_slots.size())];
    }

    void workOn(const Message &message, Outcomes &outcomes) const
    {
        m_work.work(message, outcomes.output);
        outcomes.ends.append(outcomes.output.size());
    }

    Done process(const Batch &batch, QByteArray &content) const
    {
        Done done;
        done.files = batch.filesDone;
        done.bytes = batch.files.isEmpty() ? batch.bytes : 0;
        Outcomes &outcomes = done.outcomes;
        outcomes.ends.reserve(batch.files.isEmpty() ? batch.messages.size() : batch.files.size());
        if (!batch.error.isEmpty()) {
            outcomes.errors.append({0, batch.error});
            if (m_work.failed) {
                outcomes.output.append(batch.failed);
                outcomes.ends.append(outcomes.output.size());
            }
        }
        for (Message message : batch.messages) {
            ownBytes(message, m_work.flavour);
            workOn(message, outcomes);
        }
        QString error;
        for (const InputFile &listed : batch.files) {
            const InputFile file = named(listed);
            qint64 bytes;
            const bool read = readMessages(file, m_work.flavour, content, error, bytes,
                                           [&](const Message &message) { workOn(message, outcomes); });
            done.bytes += bytes;
            if (!read) {
                outcomes.errors.append({outcomes.ends.size(), QStringLiteral("%1: %2").arg(file.label, error)});
                if (m_work.failed) {
                    m_work.failed(file, error, outcomes.output);
                    outcomes.ends.append(outcomes.output.size());
                }
            }
        }
        keepReadBuffer(content);
        return done;
    }

    // Keeps a buffer of a usual size for the next files; a large one goes.
    static void keepReadBuffer(QByteArray &content)
    {
        if (content.capacity() > largeInput)
            content = QByteArray();
        if (content.capacity() < readBuffer)
            content.reserve(readBuffer);
    }

    // Queues `batch` once fewer batches than the limit are in flight.
    void push(Batch &batch)
    {
        if (batch.files.isEmpty() && batch.messages.isEmpty() && batch.error.isEmpty())
            return;
        // A full window is refilled by a quarter at a time, so that the
        // calling thread wakes once for several batches.
        while (m_pushed - m_delivered >= m_slots.size())
            deliverReady(m_delivered + m_slots.size() / 4);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            slotOf(m_pushed).batch = std::move(batch);
            ++m_pushed;
        }
        m_batchReady.notify_one();
        batch = Batch();
    }

    void flushBatch()
    {
        push(m_batch);
    }

    // Reads a large file (or standard input) here, a piece at a time, and
    // queues its messages in batches as they come. Progress counts the
    // whole file, spread over the batches as its messages go out (the mbox
    // lines between them with the message before).
    void pushSplit(const InputFile &file)
    {
        MessageReader reader(file);
        Batch batch;
        Message message;
        qint64 consumed = 0;
        qint64 counted = 0;
        while (reader.next(message, consumed)) {
            // A full batch goes once the next message is there: the last
            // batch is never empty.
            if (batch.messages.size() >= batchItems || batch.bytes >= batchBytes) {
                push(batch);
                deliverReady();
            }
            batch.bytes += consumed - counted;
            counted = consumed;
            batch.messages.append(std::move(message));
        }
        const qint64 rest = std::max(reader.bytesRead(), file.size) - counted;
        if (!reader.error().isEmpty()) {
            // The messages before the failure go out before it.
            push(batch);
            batch.error = QStringLiteral("%1: %2").arg(file.label, reader.error());
            if (m_work.failed)
                m_work.failed(file, reader.error(), batch.failed);
        }
        batch.bytes += rest;
        batch.filesDone = 1;
        push(batch);
    }

    // Whether the calling thread has what it waits for: the next batch in
    // order, and the one it waits for with that.
    bool awaitedReady()
    {
        return slotOf(m_delivered).ready && slotOf(m_awaited).ready;
    }

    // Hands over the results that are next in order without waiting.
    void deliverReady()
    {
        deliverReady(noWait);
    }

    // Hands over the results that are next in order, after waiting a moment
    // for the next one and for batch `awaited` (a pushed one) to be done.
    // The results, and the batches they came from, are freed here.
    void deliverReady(quint64 awaited)
    {
        m_ready.clear();
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (awaited != noWait) {
                m_awaited = std::min(awaited, m_pushed - 1);
                m_doneReady.wait_for(lock, std::chrono::milliseconds(100), [this] { return awaitedReady(); });
            }
            while (m_delivered < m_pushed && slotOf(m_delivered).ready) {
                Slot &slot = slotOf(m_delivered);
                m_ready.push_back(std::move(slot.done));
                slot.done = Done();
                slot.ready = false;
                ++m_delivered;
            }
        }
        for (const Done &done : m_ready)
            m_work.deliver(done.outcomes, done.files, done.bytes);
        m_ready.clear();
        m_work.idle();
    }

    const ParallelWork m_work;
    std::thread m_first;
    std::vector<std::thread> m_others; // written by the first worker
    std::mutex m_mutex;
    std::condition_variable m_batchReady;
    std::condition_variable m_doneReady;
    // Guarded by the mutex; m_pushed and m_delivered are written by the
    // calling thread only.
    std::vector<Slot> m_slots;
    quint64 m_pushed = 0; // batches queued
    quint64 m_taken = 0; // batches a worker took
    quint64 m_delivered = 0; // batches delivered
    quint64 m_awaited = 0; // the batch the calling thread waits for, with the next in order
    bool m_noMoreBatches = false;
    // The rest is used on the calling thread only.
    Batch m_batch;
    std::vector<Done> m_ready;
    bool m_finished = false;
};

int threadsFor(int jobs, const QStringList &inputs)
{
    const int all = jobs > 0 ? jobs : availableCpus();
    int busy = 0;
    for (const QString &input : inputs) {
        // A path named on the command line is followed when it is a symlink.
        struct stat st;
        const bool small = input != QLatin1String("-") && stat(pathBytes(input).constData(), &st) == 0
            && S_ISREG(st.st_mode) && st.st_size < largeInput;
        busy = small ? busy + 1 : all;
        if (busy >= all)
            return all;
    }
    return std::max(busy, 1);
}

ParallelRunner::ParallelRunner(const ParallelWork &work)
    : m_runner(new Runner(work))
{
}

ParallelRunner::~ParallelRunner()
{
    m_runner->finish();
}

void ParallelRunner::add(const InputFile &file)
{
    m_runner->add(file);
}

void ParallelRunner::addMessage(Message &&message)
{
    m_runner->addMessage(std::move(message));
}

void ParallelRunner::finish()
{
    m_runner->finish();
}

} // namespace VelinTool
