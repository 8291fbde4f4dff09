// Cost per megabyte of messages that grow in one direction: one large Base64
// attachment, many small parts, many header fields, one long header line.
// Each message is generated at 1, 10 and 100 MB; the time per MB ("s_per_MB")
// must stay flat as the size grows. One iteration parses the whole message,
// walks the tree and transfer-decodes every leaf, and decodes the Subject.
//
// Three series grow in another direction: multiparts nested 1, 10 and 100
// deep around one part of 1, 10 and 20 MB (time grows with depth x size, since
// each level searches its body for its boundary; peak memory, read with
// /usr/bin/time -v on one case, must not), message/rfc822 parts nested as
// deep around the same part (peak memory follows the size alone, as each
// encapsulated message takes over the bytes of its part), and a node with
// 10,000 to 40,000 MIME fields made a container by addContent and a leaf
// again by a collapsing removeContent (the time per field, "s_per_field",
// stays flat).
#include "Velin/content.h"
#include "Velin/headers.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>

namespace {

constexpr int megabyte = 1000 * 1000;

QByteArray topHeader(const QByteArray &contentType)
{
    return QByteArrayLiteral("From: Alice <alice@example.com>\n"
                             "To: Bob <bob@example.com>\n"
                             "Subject: A generated message\n"
                             "Date: Tue, 22 Dec 2026 04:00:00 +0000\n"
                             "MIME-Version: 1.0\n"
                             "Content-Type: ")
        + contentType + "\n\n";
}

// Bytes that are not text, so the Base64 is not trivially repetitive.
QByteArray pseudoRandomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    uint32_t state = 2463534242u;
    for (int i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = char(state);
    }
    return bytes;
}

// multipart/mixed: a short text part, then one Base64 attachment that makes
// up the rest of the size.
QByteArray largeAttachment(int size)
{
    QByteArray message = topHeader("multipart/mixed; boundary=\"b0\"");
    message += "--b0\nContent-Type: text/plain; charset=us-ascii\n\nSee the attachment.\n"
               "--b0\nContent-Type: application/octet-stream; name=\"data.bin\"\n"
               "Content-Transfer-Encoding: base64\n"
               "Content-Disposition: attachment; filename=\"data.bin\"\n\n";
    // Base64 of n bytes takes 4/3 n characters plus one LF per 76.
    const int raw = int(qint64(size - message.size()) * 57 / 77);
    QByteArray encoded = pseudoRandomBytes(raw).toBase64();
    for (int i = 0; i < encoded.size(); i += 76) {
        message.append(encoded.constData() + i, qMin(76, encoded.size() - i));
        message += '\n';
    }
    message += "--b0--\n";
    return message;
}

// multipart/mixed of quoted-printable text parts of about 1 KB each:
// 100,000 parts at 100 MB.
QByteArray smallParts(int size)
{
    QByteArray message = topHeader("multipart/mixed; boundary=\"part-boundary\"");
    QByteArray line = "Caf=C3=A9 au lait, cr=C3=A8me br=C3=BBl=C3=A9e, and some plain words.";
    line += '\n';
    QByteArray part = "--part-boundary\nContent-Type: text/plain; charset=utf-8\n"
                      "Content-Transfer-Encoding: quoted-printable\n\n";
    while (part.size() < 1000 - line.size())
        part += line;
    while (message.size() + part.size() < size)
        message += part;
    message += "--part-boundary--\n";
    return message;
}

// A single-part message whose header holds fields of about 1 KB each, folded
// into lines of under 78 characters: 100,000 fields at 100 MB.
QByteArray manyHeaderFields(int size)
{
    QByteArray field;
    for (int i = 0; field.size() < 1000; ++i) {
        field += i == 0 ? "" : "\n ";
        field += "a folded line of words with =?utf-8?q?caf=C3=A9?= inside it";
    }
    field += '\n';
    QByteArray message = "From: Alice <alice@example.com>\nSubject: Many fields\n";
    for (int i = 0; message.size() + field.size() < size - 64; ++i) {
        message += "X-Field-" + QByteArray::number(i % 1000) + ": ";
        message += field;
    }
    message += "Content-Type: text/plain\n\nA body.\n";
    return message;
}

// A Subject that is one unfolded line filling the size, of plain words with
// encoded words among them.
QByteArray longHeaderLine(int size)
{
    QByteArray message = "From: Alice <alice@example.com>\nSubject:";
    const QByteArray words = " plain words =?utf-8?q?caf=C3=A9?= =?iso-8859-1?q?cr=E8me?= more";
    while (message.size() + words.size() < size - 48)
        message += words;
    message += "\nContent-Type: text/plain\n\nA body.\n";
    return message;
}

// One binary part of about `size` bytes, in lines of 76 letters and digits,
// between `prefix` and `suffix`.
QByteArray aroundBinaryPart(QByteArray prefix, const QByteArray &suffix, int size)
{
    prefix += "Content-Type: application/octet-stream\nContent-Transfer-Encoding: binary\n\n";
    const QByteArray line = pseudoRandomBytes(57).toBase64() + '\n';
    QByteArray message;
    message.reserve(prefix.size() + size + line.size() + suffix.size());
    message += prefix;
    while (message.size() < prefix.size() + size)
        message += line;
    message.chop(1); // the LF before a delimiter belongs to the delimiter
    message += suffix;
    return message;
}

// `depth` multipart/mixed entities nested inside each other around one
// binary part of about `size` bytes.
QByteArray nestedMultiparts(int depth, int size)
{
    QByteArray prefix;
    QByteArray suffix;
    for (int level = 0; level < depth; ++level) {
        const QByteArray boundary = "level" + QByteArray::number(level) + 'x';
        prefix += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n\n--" + boundary
            + '\n';
        suffix.prepend("\n--" + boundary + "--\n");
    }
    return aroundBinaryPart(prefix, suffix, size);
}

// `depth` message/rfc822 entities, each the body of the one before, around
// one binary part of about `size` bytes.
QByteArray nestedMessages(int depth, int size)
{
    QByteArray prefix;
    for (int level = 0; level < depth; ++level)
        prefix += "Subject: level " + QByteArray::number(level) + "\nContent-Type: message/rfc822\n\n";
    return aroundBinaryPart(prefix, "\n", size);
}

// The header block of a leaf with `count` MIME fields "Content-X-<n>".
QByteArray mimeFieldsHead(int count)
{
    QByteArray head = "Subject: Many MIME fields\nContent-Type: text/plain\n";
    for (int i = 0; i < count; ++i)
        head += "Content-X-" + QByteArray::number(i) + ": value " + QByteArray::number(i) + '\n';
    return head;
}

using Generator = QByteArray (*)(int);

const QByteArray &generated(Generator generate, int megabytes)
{
    // Built once per shape and size; the benches run on one thread.
    static QMap<QPair<quintptr, int>, QByteArray> cache;
    const auto key = qMakePair(quintptr(generate), megabytes);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, generate(megabytes * megabyte));
    return *it;
}

int64_t walkAndDecode(Velin::Content *node)
{
    const QVector<Velin::Content *> children = node->contents();
    if (children.isEmpty())
        return node->decodedContent().size();
    int64_t decoded = 0;
    for (Velin::Content *child : children)
        decoded += walkAndDecode(child);
    return decoded;
}

void runScaling(benchmark::State &state, Generator generate)
{
    const QByteArray &message = generated(generate, int(state.range(0)));
    for (auto _ : state) {
        Velin::Content content;
        content.setContent(message);
        content.parse();
        int64_t decoded = walkAndDecode(&content);
        if (Velin::Headers::Base *subject = content.headerByType("Subject"))
            decoded += subject->asUnicodeString().size();
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * message.size());
    state.counters["s_per_MB"] =
        benchmark::Counter(double(message.size()) / megabyte,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void largeAttachmentBench(benchmark::State &state)
{
    runScaling(state, largeAttachment);
}
void smallPartsBench(benchmark::State &state)
{
    runScaling(state, smallParts);
}
void manyHeaderFieldsBench(benchmark::State &state)
{
    runScaling(state, manyHeaderFields);
}
void longHeaderLineBench(benchmark::State &state)
{
    runScaling(state, longHeaderLine);
}

// Parses the nested message and reads the innermost part; range(0) is the
// depth, range(1) the size of that part in MB.
void runNested(benchmark::State &state, QByteArray (*generate)(int, int))
{
    const QByteArray message = generate(int(state.range(0)), int(state.range(1)) * megabyte);
    for (auto _ : state) {
        Velin::Content content;
        content.setContent(message);
        content.parse();
        benchmark::DoNotOptimize(walkAndDecode(&content));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * message.size());
}

void nestedMultipartsBench(benchmark::State &state)
{
    runNested(state, nestedMultiparts);
}

void nestedMessagesBench(benchmark::State &state)
{
    runNested(state, nestedMessages);
}

// addContent moves the MIME fields of a leaf into its new first child, and
// the collapsing removeContent of the added child moves them back.
void mimeFieldEditingBench(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QByteArray head = mimeFieldsHead(count);
    for (auto _ : state) {
        state.PauseTiming();
        auto node = std::make_unique<Velin::Content>();
        node->setHead(head);
        node->setBody("A body.\n");
        node->parse();
        state.ResumeTiming();
        auto *const child = new Velin::Content;
        node->addContent(child);
        node->removeContent(child, true);
        benchmark::DoNotOptimize(node->headers().size());
        state.PauseTiming();
        node.reset();
        state.ResumeTiming();
    }
    state.counters["s_per_field"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate
                                      | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(largeAttachmentBench)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(smallPartsBench)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(manyHeaderFieldsBench)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(longHeaderLineBench)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(nestedMultipartsBench)
    ->ArgsProduct({{1, 10, 100}, {1, 10, 20}})
    ->ArgNames({"depth", "MB"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(nestedMessagesBench)
    ->ArgsProduct({{1, 10, 100}, {1, 10, 20}})
    ->ArgNames({"depth", "MB"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(mimeFieldEditingBench)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
