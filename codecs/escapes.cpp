// Escape-based decodings: RFC 2047 "Q" ("=XX", "_" for a blank) and the
// RFC 2231 percent-escapes ("%XX").
#include "codecs_p.h"

namespace VelinCodecs {
namespace Internal {
namespace {

class EscapeDecoder : public Decoder
{
public:
    EscapeDecoder(char escape, bool underscoreIsSpace)
        : m_escape(escape)
        , m_underscoreIsSpace(underscoreIsSpace)
    {
    }

    bool decode(const char *&scursor, const char *const send, char *&dcursor,
                const char *const dend) override
    {
        return decodeEscaped(scursor, send, dcursor, dend, m_escape, m_underscoreIsSpace);
    }

private:
    const char m_escape;
    const bool m_underscoreIsSpace;
};

} // namespace

bool decodeEscaped(const char *&scursor, const char *send, char *&dcursor, const char *dend,
                   char escape, bool underscoreIsSpace)
{
    const char *s = scursor;
    char *d = dcursor;
    while (s != send) {
        // Tested only while input remains, so output filled exactly by the last input byte still
        // gives true. After false the caller can go on from both cursors with more room.
        if (d == dend) {
            scursor = s;
            dcursor = d;
            return false;
        }
        const char c = *s;
        // An escape counts only when its three bytes all lie before `send`, which also keeps
        // hexByte from reading past the end. With '=' as the escape, "=41" gives "A", while "=4"
        // at the end is copied unchanged.
        const int byte = (c == escape && send - s >= 3) ? hexByte(s + 1) : -1;
        if (byte >= 0) {
            *d++ = static_cast<char>(byte);
            s += 3;
        } else {
            // Malformed escapes are copied as they stand.
            *d++ = (underscoreIsSpace && c == '_') ? ' ' : c;
            ++s;
        }
    }
    scursor = s;
    dcursor = d;
    return true;
}

// Stores only the pointer `name`, not the characters, so the string must outlive the codec.
EscapeCodec::EscapeCodec(const char *name, char escape, bool underscoreIsSpace)
    : m_name(name)
    , m_escape(escape)
    , m_underscoreIsSpace(underscoreIsSpace)
{
}

int EscapeCodec::maxEncodedSizeFor(int insize, NewlineType) const
{
    // At worst each byte becomes three characters; the 64-bit product lets clampSize see an
    // overflow: 800000000 bytes give 2400000000, clamped to INT_MAX.
    return clampSize(3LL * insize);
}

int EscapeCodec::maxDecodedSizeFor(int insize, NewlineType) const
{
    // Every input byte gives at most one output byte.
    return clampSize(insize);
}

Decoder *EscapeCodec::makeDecoder(NewlineType) const
{
    return new EscapeDecoder(m_escape, m_underscoreIsSpace);
}

const char *EscapeCodec::name() const
{
    return m_name;
}

} // namespace Internal
} // namespace VelinCodecs
