// attachments() over a multipart of image parts without any text part, at
// 25,000 and 50,000 parts: the time per part ("s_per_part") must stay flat,
// since the first text part of the message is looked for once per walk, not
// once per part (which made 20,000 parts take seconds). The message is parsed
// once, outside the timing.
#include "Velin/content.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <memory>

namespace {

QByteArray imageParts(int count)
{
    QByteArray message = "From: Alice <alice@example.com>\nSubject: Many pictures\n"
                         "Content-Type: multipart/mixed; boundary=\"b\"\n\n";
    for (int i = 0; i < count; ++i) {
        message += "--b\nContent-Type: image/png; name=\"picture-" + QByteArray::number(i)
            + ".png\"\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n";
    }
    return message + "--b--\n";
}

void attachmentsBench(benchmark::State &state)
{
    const int count = int(state.range(0));
    Velin::Content message;
    message.setContent(imageParts(count));
    message.parse();
    for (auto _ : state) {
        const QVector<Velin::Content *> found = message.attachments();
        if (found.size() != count)
            state.SkipWithError("not every part was listed");
        benchmark::DoNotOptimize(found.constData());
    }
    state.counters["s_per_part"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(attachmentsBench)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
