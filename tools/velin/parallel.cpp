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
constexpr int batchItems = 32;
constexpr qint64 batchBytes = 256 * 1024;
// Batches in flight per worker thread.
constexpr int batchesPerThread = 4;

struct Batch {
    QVector<const InputFile *> files; // to read, or
    QVector<Message> messages; // already read
    QString error; // or a file that could not be read
    qint64 bytes = 0;
};

struct Done {
    QVector<Outcome> outcomes;
    qint64 bytes = 0;
};

class Runner
{
public:
    Runner(const QVector<InputFile> &files, const ParallelRun &run)
        : m_files(files)
        , m_run(run)
    {
    }

    void run()
    {
        std::vector<std::thread> workers;
        for (int i = 0; i < m_run.threads; ++i)
            workers.emplace_back([this] { workLoop(); });
        dispatchAndDeliver();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_noMoreBatches = true;
        }
        m_batchReady.notify_all();
        for (std::thread &worker : workers)
            worker.join();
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

    Done process(const Batch &batch) const
    {
        Done done;
        done.bytes = batch.bytes;
        if (!batch.error.isEmpty())
            done.outcomes.append({QByteArray(), batch.error});
        for (const Message &message : batch.messages)
            done.outcomes.append({m_run.work(message), QString()});
        QByteArray content;
        QVector<Message> messages;
        QString error;
        for (const InputFile *file : batch.files) {
            if (!readInput(*file, content, error)
                || !splitMessages(*file, content, m_run.flavour, messages, error)) {
                done.outcomes.append({QByteArray(), QStringLiteral("%1: %2").arg(file->label, error)});
                continue;
            }
            for (const Message &message : messages)
                done.outcomes.append({m_run.work(message), QString()});
        }
        return done;
    }

    void push(Batch &batch)
    {
        if (batch.files.isEmpty() && batch.messages.isEmpty() && batch.error.isEmpty())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.emplace_back(m_pushed++, std::move(batch));
        }
        m_batchReady.notify_one();
        batch = Batch();
    }

    // Reads a large file here and queues its messages in batches.
    void pushSplit(const InputFile &file)
    {
        QByteArray content;
        QVector<Message> messages;
        QString error;
        Batch batch;
        if (!readInput(file, content, error) || !splitMessages(file, content, m_run.flavour, messages, error)) {
            batch.error = QStringLiteral("%1: %2").arg(file.label, error);
            batch.bytes = std::max<qint64>(file.size, 0);
            push(batch);
            return;
        }
        // Progress counts the file's size as it was found, spread over the
        // batches as its messages go out.
        qint64 left = file.size >= 0 ? file.size : content.size();
        content.clear();
        for (int i = 0; i < messages.size(); ++i) {
            const qint64 size = messages[i].bytes.size();
            batch.messages.append(std::move(messages[i]));
            batch.bytes += std::min(size, left);
            left -= std::min(size, left);
            if (i + 1 == messages.size()) {
                batch.bytes += left;
            } else if (batch.messages.size() < batchItems && batch.bytes < batchBytes) {
                continue;
            }
            waitForRoom();
            push(batch);
        }
    }

    // Waits until fewer batches than the limit are in flight, delivering
    // what is done meanwhile.
    void waitForRoom()
    {
        const quint64 limit = quint64(m_run.threads) * batchesPerThread;
        while (m_pushed - m_delivered >= limit)
            deliverReady(true);
    }

    void dispatchAndDeliver()
    {
        Batch batch;
        for (const InputFile &file : m_files) {
            if (file.standardInput || file.size < 0 || file.size >= largeFile) {
                waitForRoom();
                push(batch);
                pushSplit(file);
                continue;
            }
            batch.files.append(&file);
            batch.bytes += file.size;
            if (batch.files.size() >= batchItems || batch.bytes >= batchBytes) {
                waitForRoom();
                push(batch);
            }
            deliverReady(false);
        }
        waitForRoom();
        push(batch);
        while (m_delivered < m_pushed)
            deliverReady(true);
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
            m_run.deliver(done.outcomes, done.bytes);
        m_run.idle();
    }

    const QVector<InputFile> &m_files;
    const ParallelRun &m_run;
    std::mutex m_mutex;
    std::condition_variable m_batchReady;
    std::condition_variable m_doneReady;
    std::deque<std::pair<quint64, Batch>> m_queue;
    std::map<quint64, Done> m_done;
    bool m_noMoreBatches = false;
    quint64 m_pushed = 0; // written on the calling thread only
    quint64 m_delivered = 0; // the same
};

} // namespace

void runInParallel(const QVector<InputFile> &files, const ParallelRun &run)
{
    Runner(files, run).run();
}

} // namespace VelinTool
