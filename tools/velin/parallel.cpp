#include "parallel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace VelinTool {

namespace {

// Files of at least this size are read and split on the calling thread so
// that their messages spread over the workers.
constexpr qint64 largeFile = 1 << 20;
// A batch closes at this many files or messages, or this many bytes.
constexpr int batchItems = 16;
constexpr qint64 batchBytes = 256 * 1024;
// Batches in flight per worker thread.
constexpr int batchesPerThread = 8;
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
    QVector<Outcome> outcomes;
    qint64 bytes = 0;
    qint64 files = 0;
};

} // namespace

class ParallelRunner::Runner
{
public:
    explicit Runner(const ParallelWork &work)
        : m_work(work)
    {
        for (int i = 0; i < m_work.threads; ++i)
            m_threads.emplace_back([this] { workLoop(); });
    }

    void add(const InputFile &file)
    {
        const bool readHere = file.standardInput || file.size >= largeFile || (file.size < 0 && !file.walked);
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
        m_batch.files.append(file);
        m_batch.bytes += std::max<qint64>(file.size, 0);
        ++m_batch.filesDone;
        if (m_batch.files.size() >= batchItems || m_batch.bytes >= batchBytes) {
            flushBatch();
            deliverReady(false);
        }
    }

    void addMessage(Message &&message)
    {
        if (!m_batch.files.isEmpty())
            flushBatch();
        m_batch.bytes += message.bytes.size();
        m_batch.messages.append(std::move(message));
        if (m_batch.messages.size() >= batchItems || m_batch.bytes >= batchBytes) {
            flushBatch();
            deliverReady(false);
        }
    }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        flushBatch();
        while (m_delivered < m_pushed)
            deliverReady(true);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_noMoreBatches = true;
        }
        m_batchReady.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
    }

private:
    void workLoop()
    {
        for (;;) {
            std::pair<quint64, Batch> item;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_batchReady.wait(lock, [this] { return !m_queue.empty() || m_noMoreBatches; });
                if (m_queue.empty())
                    return;
                item = std::move(m_queue.front());
                m_queue.pop_front();
            }
            Done done = process(item.second);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_done.emplace(item.first, std::move(done));
            }
            m_doneReady.notify_one();
        }
    }

    Outcome failure(const InputFile &file, const QString &error) const
    {
        const QByteArray output = m_work.failed ? m_work.failed(file, error) : QByteArray();
        return {output, QStringLiteral("%1: %2").arg(file.label, error)};
    }

    Done process(const Batch &batch) const
    {
        Done done;
        done.files = batch.filesDone;
        done.bytes = batch.files.isEmpty() ? batch.bytes : 0;
        if (!batch.error.isEmpty())
            done.outcomes.append({batch.failed, batch.error});
        for (const Message &message : batch.messages)
            done.outcomes.append({m_work.work(message), QString()});
        QByteArray content;
        QVector<Message> messages;
        QString error;
        for (const InputFile &file : batch.files) {
            const bool read = readInput(file, content, error);
            done.bytes += content.size();
            if (!read || !splitMessages(file, content, m_work.flavour, messages, error)) {
                done.outcomes.append(failure(file, error));
                continue;
            }
            for (const Message &message : messages)
                done.outcomes.append({m_work.work(message), QString()});
        }
        return done;
    }

    // Queues `batch` once fewer batches than the limit are in flight.
    void push(Batch &batch)
    {
        if (batch.files.isEmpty() && batch.messages.isEmpty() && batch.error.isEmpty())
            return;
        const quint64 limit = quint64(m_work.threads) * batchesPerThread;
        while (m_pushed - m_delivered >= limit)
            deliverReady(true);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.emplace_back(m_pushed++, std::move(batch));
        }
        m_batchReady.notify_one();
        batch = Batch();
    }

    void flushBatch()
    {
        push(m_batch);
    }

    // Reads a large file here and queues its messages in batches.
    void pushSplit(const InputFile &file)
    {
        QByteArray content;
        QVector<Message> messages;
        QString error;
        Batch batch;
        batch.filesDone = 1;
        if (!readInput(file, content, error) || !splitMessages(file, content, m_work.flavour, messages, error)) {
            batch.failed = failure(file, error).output;
            batch.error = QStringLiteral("%1: %2").arg(file.label, error);
            batch.bytes = content.size();
            push(batch);
            return;
        }
        // Progress counts the whole file, spread over the batches as its
        // messages go out (the mbox lines between them with the last).
        qint64 left = content.size();
        content.clear();
        for (int i = 0; i < messages.size(); ++i) {
            const qint64 size = std::min<qint64>(messages[i].bytes.size(), left);
            batch.messages.append(std::move(messages[i]));
            batch.bytes += size;
            left -= size;
            const bool last = i + 1 == messages.size();
            if (!last && batch.messages.size() < batchItems && batch.bytes < batchBytes)
                continue;
            batch.bytes += last ? left : 0;
            batch.filesDone = last ? 1 : 0;
            push(batch);
        }
    }

    // Hands over the results that are next in order; with `wait`, waits a
    // moment for the next one first.
    void deliverReady(bool wait)
    {
        std::vector<Done> ready;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (wait) {
                m_doneReady.wait_for(lock, std::chrono::milliseconds(100),
                                     [this] { return m_done.count(m_delivered) != 0; });
            }
            for (auto it = m_done.find(m_delivered); it != m_done.end(); it = m_done.find(m_delivered)) {
                ready.push_back(std::move(it->second));
                m_done.erase(it);
                ++m_delivered;
            }
        }
        for (const Done &done : ready)
            m_work.deliver(done.outcomes, done.files, done.bytes);
        m_work.idle();
    }

    const ParallelWork m_work;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_batchReady;
    std::condition_variable m_doneReady;
    std::deque<std::pair<quint64, Batch>> m_queue;
    std::map<quint64, Done> m_done;
    bool m_noMoreBatches = false;
    // The rest is used on the calling thread only.
    Batch m_batch;
    quint64 m_pushed = 0;
    quint64 m_delivered = 0;
    bool m_finished = false;
};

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
