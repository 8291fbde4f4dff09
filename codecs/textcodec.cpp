// Text codecs by name, remembered per thread, and conversion to Unicode that
// skips the converter where it cannot change the text.
#include "textcodec_p.h"

#include <QTextCodec>

#include <cstring>
#include <vector>

namespace VelinCodecs {
namespace {

// A charset name looked up through Qt, with its codec (null when Qt knows
// none) and that codec's MIB number: Qt's ICU codecs work the number out
// from their name on every call.
struct CodecEntry {
    QByteArray name;
    QTextCodec *codec;
    int mib;
};

// This thread's looked-up names. Codecs live as long as the process.
std::vector<CodecEntry> &rememberedCodecs()
{
    thread_local std::vector<CodecEntry> remembered;
    return remembered;
}

// Mail uses a handful of charset names; spelling variants past this many
// are looked up through Qt each time rather than grow the table without end.
constexpr size_t maxRememberedNames = 64;

constexpr int maxCharsetNameLength = 40;

bool sameName(const QByteArray &stored, const char *name, int size)
{
    return stored.size() == size && std::memcmp(stored.constData(), name, size_t(size)) == 0;
}

// IANA MIB numbers, as QTextCodec::mibEnum() gives them.
enum : int {
    MibUsAscii = 3,
    MibLatin1 = 4,
    MibUtf8 = 106,
    MibKoi8R = 2084,
    MibKoi8U = 2088,
};

bool isUtf8Continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence (RFC 3629 section 4) that the
// byte 0x80 or above at `p` starts, or 0.
int utf8SequenceLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char lead = p[0];
    int length = 0;
    unsigned char secondMin = 0x80;
    unsigned char secondMax = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            secondMin = 0xA0; // no overlong forms
        else if (lead == 0xED)
            secondMax = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            secondMin = 0x90; // no overlong forms
        else if (lead == 0xF4)
            secondMax = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (end - p < length || p[1] < secondMin || p[1] > secondMax)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (!isUtf8Continuation(p[i]))
            return 0;
    }
    return length;
}

bool readsAsciiAsAscii(int mib)
{
    return mib == MibUsAscii || mib == MibUtf8 || mib == MibKoi8R || mib == MibKoi8U
        || (mib >= 4 && mib <= 13) // ISO-8859-1 to -10
        || (mib >= 109 && mib <= 112) // ISO-8859-13 to -16
        || (mib >= 2250 && mib <= 2258); // windows-1250 to -1258
}

} // namespace

QTextCodec *textCodecForName(const QByteArray &name)
{
    // Registered charset names have at most 40 characters. Longer ones are
    // taken as unknown without asking Qt, whose answer for such made-up names
    // depends on which codecs the process happened to look up before.
    if (name.isEmpty() || name.size() > maxCharsetNameLength)
        return nullptr;
    std::vector<CodecEntry> &remembered = rememberedCodecs();
    const char *const data = name.constData();
    const int size = name.size();
    for (const CodecEntry &entry : remembered) {
        if (sameName(entry.name, data, size))
            return entry.codec;
    }
    // Names Qt does not know are remembered too (with no codec): asking again
    // costs as much as the first time, a search of all converter aliases.
    QTextCodec *const codec = QTextCodec::codecForName(name);
    if (remembered.size() < maxRememberedNames) {
        // A copy of its own: `name` may point into bytes being read.
        remembered.push_back({QByteArray(data, size), codec, codec ? codec->mibEnum() : 0});
    }
    return codec;
}

bool isAllAscii(const char *data, int size)
{
    unsigned char bits = 0;
    for (int i = 0; i < size; ++i)
        bits |= static_cast<unsigned char>(data[i]);
    return bits < 0x80;
}

bool isValidUtf8(const char *data, int size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const auto *const end = p + size;
    while (p != end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int length = utf8SequenceLength(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

namespace {

// The MIB number of `codec`, as remembered when it was looked up by name.
int mibOf(QTextCodec *codec)
{
    for (const CodecEntry &entry : rememberedCodecs()) {
        if (entry.codec == codec)
            return entry.mib;
    }
    return codec->mibEnum();
}

} // namespace

QString textToUnicode(QTextCodec *codec, const char *data, int size)
{
    const int mib = mibOf(codec);
    if (mib == MibLatin1 || (readsAsciiAsAscii(mib) && isAllAscii(data, size)))
        return QString::fromLatin1(data, size);
    return codec->toUnicode(data, size);
}

} // namespace VelinCodecs
