// Times the library over a list of message files the way the peer benches
// do: each file is read whole just before it is parsed (into a Message), a
// leading mbox "From " line is skipped, the tree is walked (every node with
// children is descended into, encapsulated messages of message/rfc822 parts
// included; the rest are leaves) and, in full mode, every leaf is
// transfer-decoded, every text leaf converted to Unicode, and the decoded
// Subject, the From mailboxes and the Date of the top-level message read
// through the message's accessors. Prints one totals line; checksums are
// zlib's crc32, as the peers take them (for From, over each mailbox's
// address as UTF-8). The peers read no date: the dates read are counted
// after the peers' fields, and enter no checksum.
//
// With --check-headers, each message also gets one "H" line: a crc32 over
// every header object of every node (its type, as7BitString(false),
// asUnicodeString(), isEmpty() and rfc2047Charset()) and the message
// assembled again, so that changes to header reading can be shown to keep
// every value. (Not part of the timed protocol.)
//
// usage: corpus_bench [--parse-only] [--per-message] [--check-headers] [--threads N] LISTFILE
#include <Velin/content.h>
#include <Velin/headers.h>
#include <Velin/message.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// zlib's crc32, as the peers take it; crc32(crc, nullptr, 0) would reset the
// value, so empty ranges are skipped.
uint32_t crcOf(uint32_t crc, const char *data, size_t size)
{
    return size ? uint32_t(::crc32(crc, reinterpret_cast<const Bytef *>(data), uInt(size))) : crc;
}

// Code points: UTF-16 units that are not low surrogates. Counted in blocks
// small enough for 16-bit counters, which the compiler keeps in vector lanes.
uint64_t codePoints(const QString &text)
{
    const ushort *units = text.utf16();
    int left = text.size();
    uint64_t count = 0;
    while (left > 0) {
        const int block = std::min(left, 65535);
        uint16_t lowSurrogates = 0;
        for (int i = 0; i < block; ++i)
            lowSurrogates += uint16_t((units[i] & 0xFC00) == 0xDC00);
        count += uint64_t(block - lowSurrogates);
        units += block;
        left -= block;
    }
    return count;
}

// What is counted of each message and summed over the corpus.
struct Counts {
    uint64_t leaves = 0, textLeaves = 0, decodedBytes = 0, textChars = 0, subjectChars = 0,
             fromAddresses = 0, dates = 0;

    void add(const Counts &c)
    {
        leaves += c.leaves;
        textLeaves += c.textLeaves;
        decodedBytes += c.decodedBytes;
        textChars += c.textChars;
        subjectChars += c.subjectChars;
        fromAddresses += c.fromAddresses;
        dates += c.dates;
    }
};

struct MessageCounts : Counts {
    uint32_t crcBody = 0, crcSubject = 0, crcFrom = 0;
};

struct Totals : Counts {
    uint64_t messages = 0, failed = 0, inputBytes = 0, checksum = 0;

    void add(const MessageCounts &m)
    {
        ++messages;
        Counts::add(m);
        checksum += uint64_t(m.crcBody) + m.crcSubject + m.crcFrom;
    }

    void add(const Totals &t)
    {
        Counts::add(t);
        messages += t.messages;
        failed += t.failed;
        inputBytes += t.inputBytes;
        checksum += t.checksum;
    }
};

// The whole file in one malloc'd buffer, as the peers read it; null on error.
char *readFile(const char *path, size_t &size)
{
    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", path, std::strerror(errno));
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return nullptr;
    }
    const size_t expected = size_t(st.st_size);
    char *const buffer = static_cast<char *>(std::malloc(expected + 1));
    size_t got = 0;
    while (got < expected) {
        const ssize_t r = read(fd, buffer + got, expected - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            std::fprintf(stderr, "read %s: %s\n", path, std::strerror(errno));
            std::free(buffer);
            close(fd);
            return nullptr;
        }
        if (r == 0)
            break;
        got += size_t(r);
    }
    close(fd);
    size = got;
    return buffer;
}

size_t skipMboxFromLine(const char *data, size_t size)
{
    if (size >= 5 && std::memcmp(data, "From ", 5) == 0) {
        const void *lf = std::memchr(data, '\n', size);
        return lf ? size_t(static_cast<const char *>(lf) - data) + 1 : size;
    }
    return 0;
}

// A text leaf is converted first: decodedText() undoes the transfer
// encoding in place, so the decodedContent() that follows returns those
// bytes instead of decoding the body a second time.
void visitLeaf(Velin::Content *leaf, bool parseOnly, MessageCounts &m)
{
    ++m.leaves;
    if (parseOnly)
        return;
    Velin::Headers::ContentType *type = leaf->contentType(false);
    if (!type || type->isText()) {
        ++m.textLeaves;
        m.textChars += codePoints(leaf->decodedText());
    }
    const QByteArray decoded = leaf->decodedContent();
    m.decodedBytes += uint64_t(decoded.size());
    if (!decoded.isEmpty())
        m.crcBody = crcOf(m.crcBody, decoded.constData(), size_t(decoded.size()));
}

void walk(Velin::Content *root, bool parseOnly, MessageCounts &m)
{
    std::vector<Velin::Content *> pending{root};
    while (!pending.empty()) {
        Velin::Content *node = pending.back();
        pending.pop_back();
        const QVector<Velin::Content *> children = node->contents();
        if (children.isEmpty()) {
            visitLeaf(node, parseOnly, m);
            continue;
        }
        for (int i = children.size() - 1; i >= 0; --i)
            pending.push_back(children.at(i));
    }
}

uint32_t crcOfBytes(uint32_t crc, const QByteArray &bytes)
{
    // The size first, so that the fields cannot run into each other.
    const int32_t size = bytes.isNull() ? -1 : bytes.size();
    crc = crcOf(crc, reinterpret_cast<const char *>(&size), sizeof size);
    return crcOf(crc, bytes.constData(), size_t(bytes.size()));
}

// The values of every header of every node, then the assembled message.
uint32_t headerChecksum(Velin::Content *root, uint64_t &headerCount)
{
    uint32_t crc = 0;
    std::vector<Velin::Content *> pending{root};
    while (!pending.empty()) {
        Velin::Content *node = pending.back();
        pending.pop_back();
        for (const Velin::Headers::Base *h : node->headers()) {
            ++headerCount;
            crc = crcOfBytes(crc, QByteArray(h->type()));
            crc = crcOfBytes(crc, h->as7BitString(false));
            crc = crcOfBytes(crc, h->asUnicodeString().toUtf8());
            crc = crcOfBytes(crc, QByteArray(h->isEmpty() ? "1" : "0"));
            crc = crcOfBytes(crc, h->rfc2047Charset());
        }
        const QVector<Velin::Content *> children = node->contents();
        for (int i = children.size() - 1; i >= 0; --i)
            pending.push_back(children.at(i));
    }
    root->assemble();
    return crcOfBytes(crc, root->encodedContent());
}

MessageCounts processMessage(const char *data, size_t size, bool parseOnly, bool checkHeaders,
                             uint32_t &headerCrc, uint64_t &headerCount)
{
    MessageCounts m;
    Velin::Message message;
    message.setContent(QByteArray::fromRawData(data, int(size)));
    message.parse();
    walk(&message, parseOnly, m);
    if (!parseOnly) {
        if (const Velin::Headers::Subject *subject = message.subject()) {
            const QString text = subject->asUnicodeString();
            const QByteArray utf8 = text.toUtf8();
            m.subjectChars = codePoints(text);
            m.crcSubject = crcOf(0, utf8.constData(), size_t(utf8.size()));
        }
        if (const Velin::Headers::From *from = message.from()) {
            for (const Velin::Types::Mailbox &mailbox : from->mailboxes()) {
                const QByteArray address = mailbox.address();
                ++m.fromAddresses;
                m.crcFrom = crcOf(m.crcFrom, address.constData(), size_t(address.size()));
            }
        }
        if (const Velin::Headers::Date *date = message.date())
            m.dates += date->dateTime().isValid() ? 1 : 0;
    }
    if (checkHeaders)
        headerCrc = headerChecksum(&message, headerCount);
    return m;
}

// One path a line, empty lines skipped; kept as the peers keep them.
std::vector<char *> readList(const char *listFile)
{
    std::vector<char *> paths;
    FILE *f = std::fopen(listFile, "r");
    if (!f)
        return paths;
    char *line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, f)) >= 0) {
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
            line[--length] = 0;
        if (length > 0)
            paths.push_back(strdup(line));
    }
    std::free(line);
    std::fclose(f);
    return paths;
}

} // namespace

int main(int argc, char **argv)
{
    bool parseOnly = false;
    bool perMessage = false;
    bool checkHeaders = false;
    int threads = 1;
    const char *listFile = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--parse-only"))
            parseOnly = true;
        else if (!std::strcmp(argv[i], "--per-message"))
            perMessage = true;
        else if (!std::strcmp(argv[i], "--check-headers"))
            checkHeaders = true;
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else
            listFile = argv[i];
    }
    if (!listFile) {
        std::fprintf(stderr,
                     "usage: %s [--parse-only] [--per-message] [--check-headers] [--threads N] "
                     "LISTFILE\n",
                     argv[0]);
        return 2;
    }
    const std::vector<char *> paths = readList(listFile);
    if (paths.empty()) {
        std::fprintf(stderr, "cannot read list %s\n", listFile);
        return 2;
    }

    // Each thread counts on its own; the per-message lines are printed under
    // the lock, and the counts are summed once the threads are done.
    Totals totals;
    std::mutex outputMutex;
    std::atomic<size_t> next{0};
    auto worker = [&]() {
        Totals own;
        for (size_t i = next++; i < paths.size(); i = next++) {
            size_t size = 0;
            char *const buffer = readFile(paths[i], size);
            if (!buffer) {
                ++own.failed;
                continue;
            }
            const size_t offset = skipMboxFromLine(buffer, size);
            uint32_t headerCrc = 0;
            uint64_t headerCount = 0;
            const MessageCounts m = processMessage(buffer + offset, size - offset, parseOnly,
                                                   checkHeaders, headerCrc, headerCount);
            std::free(buffer);
            own.inputBytes += size;
            own.add(m);
            if (!perMessage && !checkHeaders)
                continue;
            std::lock_guard<std::mutex> lock(outputMutex);
            if (perMessage)
                std::printf("M %s %llu %llu %llu %llu %08x %llu %08x %llu %08x\n", paths[i],
                            (unsigned long long)m.leaves, (unsigned long long)m.textLeaves,
                            (unsigned long long)m.decodedBytes, (unsigned long long)m.textChars,
                            m.crcBody, (unsigned long long)m.subjectChars, m.crcSubject,
                            (unsigned long long)m.fromAddresses, m.crcFrom);
            if (checkHeaders)
                std::printf("H %s %llu %08x\n", paths[i], (unsigned long long)headerCount,
                            headerCrc);
        }
        std::lock_guard<std::mutex> lock(outputMutex);
        totals.add(own);
    };
    if (threads == 1) {
        worker();
    } else {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back(worker);
        for (std::thread &t : pool)
            t.join();
    }

    std::printf("peer=velin mode=%s messages=%llu failed=%llu leaves=%llu text_leaves=%llu "
                "decoded_bytes=%llu text_chars=%llu subject_chars=%llu from_addrs=%llu "
                "dates=%llu input_bytes=%llu checksum=%016llx\n",
                parseOnly ? "parse-only" : "full", (unsigned long long)totals.messages,
                (unsigned long long)totals.failed, (unsigned long long)totals.leaves,
                (unsigned long long)totals.textLeaves, (unsigned long long)totals.decodedBytes,
                (unsigned long long)totals.textChars, (unsigned long long)totals.subjectChars,
                (unsigned long long)totals.fromAddresses, (unsigned long long)totals.dates,
                (unsigned long long)totals.inputBytes,
                (unsigned long long)totals.checksum);
    for (char *path : paths)
        std::free(path);
    return 0;
}
