// A per-thread memory of QTextCodec::codecForName answers.
#include "textcodec_p.h"

#include <QTextCodec>

#include <cstring>
#include <vector>

namespace VelinCodecs {
namespace {

struct CodecEntry {
    QByteArray name;
    QTextCodec *codec;
};

// Mail uses a handful of charset names; spelling variants past this many
// are looked up through Qt each time rather than grow the table without end.
constexpr size_t maxRememberedNames = 64;

bool sameName(const QByteArray &stored, const char *name, int size)
{
    return stored.size() == size && std::memcmp(stored.constData(), name, size_t(size)) == 0;
}

} // namespace

QTextCodec *textCodecForName(const QByteArray &name)
{
    if (name.isEmpty())
        return nullptr;
    thread_local std::vector<CodecEntry> remembered;
    const char *const data = name.constData();
    const int size = name.size();
    for (const CodecEntry &entry : remembered) {
        if (sameName(entry.name, data, size))
            return entry.codec;
    }
    QTextCodec *const codec = QTextCodec::codecForName(name);
    if (codec && remembered.size() < maxRememberedNames) {
        // A copy of its own: `name` may point into bytes being read.
        remembered.push_back({QByteArray(data, size), codec});
    }
    return codec;
}

} // namespace VelinCodecs
