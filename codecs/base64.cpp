// Base64 (RFC 2045 section 6.8): encoding with optional 76-character lines,
// lenient decoding, and the "base64" and RFC 2047 "B" codecs.
#include "codecs_p.h"

namespace VelinCodecs {
namespace Internal {
namespace {

// RFC 2045 lines carry at most 76 characters: 19 groups of four.
constexpr int groupsPerLine = 19;

long long encodedLength(int insize, bool insertLFs)
{
    const long long chars = (static_cast<long long>(qMax(insize, 0)) + 2) / 3 * 4;
    const long long breaks = (insertLFs && chars > 0) ? (chars - 1) / (groupsPerLine * 4) : 0;
    return chars + breaks;
}

char *encodeGroup(const unsigned char *s, char *d)
{
    const unsigned int v = (s[0] << 16) | (s[1] << 8) | s[2];
    d[0] = base64Alphabet[v >> 18];
    d[1] = base64Alphabet[(v >> 12) & 0x3f];
    d[2] = base64Alphabet[(v >> 6) & 0x3f];
    d[3] = base64Alphabet[v & 0x3f];
    return d + 4;
}

// The last one or two bytes, padded with "=".
char *encodeTail(const unsigned char *s, int count, char *d)
{
    const unsigned int v = (s[0] << 16) | (count == 2 ? s[1] << 8 : 0);
    d[0] = base64Alphabet[v >> 18];
    d[1] = base64Alphabet[(v >> 12) & 0x3f];
    d[2] = count == 2 ? base64Alphabet[(v >> 6) & 0x3f] : '=';
    d[3] = '=';
    return d + 4;
}

char *encodeBase64(const unsigned char *s, const unsigned char *send, char *d, bool insertLFs)
{
    int groupsOnLine = 0;
    while (send - s >= 3) {
        if (insertLFs && groupsOnLine == groupsPerLine) {
            *d++ = '\n';
            groupsOnLine = 0;
        }
        d = encodeGroup(s, d);
        s += 3;
        ++groupsOnLine;
    }
    if (s != send) {
        if (insertLFs && groupsOnLine == groupsPerLine) {
            *d++ = '\n';
        }
        d = encodeTail(s, static_cast<int>(send - s), d);
    }
    return d;
}

// The sextet of each alphabet byte, already shifted to its place in a group
// of four (first sextet in bits 18-23, last in bits 0-5); any other byte has
// bit 31 set, so that one test of the four values ORed together tells
// whether a group is whole.
struct ShiftedSextets {
    unsigned int value[4][256];
};

constexpr unsigned int notASextet = 0x80000000u;

constexpr ShiftedSextets makeShiftedSextets()
{
    ShiftedSextets t{};
    for (int place = 0; place < 4; ++place) {
        for (int i = 0; i < 256; ++i) {
            const int v = base64DecodeTable.value[i];
            t.value[place][i] = v < 0 ? notASextet : static_cast<unsigned int>(v) << (18 - 6 * place);
        }
    }
    return t;
}
constexpr ShiftedSextets shiftedSextets = makeShiftedSextets();

// The 24 bits of the group of four at `s`, or a value with notASextet set
// when one of its bytes is outside the alphabet.
unsigned int groupBits(const unsigned char *s)
{
    return shiftedSextets.value[0][s[0]] | shiftedSextets.value[1][s[1]]
        | shiftedSextets.value[2][s[2]] | shiftedSextets.value[3][s[3]];
}

// Decodes whole groups of four alphabet bytes while both input and output
// have room for one; stops before the first group that holds another byte.
void decodeWholeGroups(const unsigned char *&scursor, const unsigned char *send, char *&dcursor,
                       const char *dend)
{
    const unsigned char *s = scursor;
    char *d = dcursor;
    const long long groups = qMin<long long>((send - s) / 4, (dend - d) / 3);
    const unsigned char *const last = s + 4 * groups;
    while (s != last) {
        const unsigned int v = groupBits(s);
        if (v & notASextet) {
            break;
        }
        d[0] = static_cast<char>(v >> 16);
        d[1] = static_cast<char>(v >> 8);
        d[2] = static_cast<char>(v);
        d += 3;
        s += 4;
    }
    scursor = s;
    dcursor = d;
}

class Base64Decoder : public Decoder
{
public:
    bool decode(const char *&scursor, const char *const send, char *&dcursor,
                const char *const dend) override
    {
        return decodeBase64(scursor, send, dcursor, dend, m_state);
    }

private:
    Base64State m_state;
};

} // namespace

bool decodeBase64(const char *&scursor, const char *send, char *&dcursor, const char *dend,
                  Base64State &state)
{
    const auto *s = reinterpret_cast<const unsigned char *>(scursor);
    const auto *const e = reinterpret_cast<const unsigned char *>(send);
    char *d = dcursor;
    unsigned int bits = state.bits;
    int bitCount = state.bitCount;
    bool complete = true;
    if (state.finished) {
        s = e;
    }
    while (s != e) {
        // Whole groups of four alphabet bytes are the common case.
        if (bitCount == 0) {
            decodeWholeGroups(s, e, d, dend);
            if (s == e) {
                break;
            }
        }
        const int v = base64DecodeTable.value[*s];
        if (v == base64PadByte) {
            // "=" only pads the end of the data; what follows is ignored and
            // bits short of a whole byte are dropped.
            state.finished = true;
            s = e;
            break;
        }
        if (v == base64SkipByte) {
            ++s;
            continue;
        }
        if (bitCount >= 2) {
            if (d == dend) {
                complete = false;
                break;
            }
            bits = (bits << 6) | static_cast<unsigned int>(v);
            bitCount -= 2;
            *d++ = static_cast<char>(bits >> bitCount);
            bits &= (1u << bitCount) - 1;
        } else {
            bits = (bits << 6) | static_cast<unsigned int>(v);
            bitCount += 6;
        }
        ++s;
    }
    state.bits = bits;
    state.bitCount = bitCount;
    scursor = reinterpret_cast<const char *>(s);
    dcursor = d;
    return complete;
}

int base64DecodedSizeBound(int insize)
{
    if (insize <= 0) {
        return 0;
    }
    // Four sextets give three bytes; up to three more give at most two.
    return clampSize(static_cast<long long>(insize / 4) * 3 + (insize % 4 ? 2 : 0));
}

int Base64Codec::maxEncodedSizeFor(int insize, NewlineType newline) const
{
    // Lines of 76 characters, each with its line end, the last one included.
    const long long chars = encodedLength(insize, false);
    const long long lines = (chars + groupsPerLine * 4 - 1) / (groupsPerLine * 4);
    return clampSize(chars + lines * (newline == NewlineCRLF ? 2 : 1));
}

int Base64Codec::maxDecodedSizeFor(int insize, NewlineType) const
{
    return base64DecodedSizeBound(insize);
}

Decoder *Base64Codec::makeDecoder(NewlineType) const
{
    return new Base64Decoder;
}

const char *Base64Codec::name() const
{
    return "base64";
}

int BCodec::maxEncodedSizeFor(int insize, NewlineType) const
{
    return clampSize(encodedLength(insize, false));
}

const char *BCodec::name() const
{
    return "b";
}

} // namespace Internal

void base64Encode(const QByteArray &in, QByteArray &out, bool insertLFs)
{
    const long long length = Internal::encodedLength(in.size(), insertLFs);
    if (length > Internal::maxByteArraySize) {
        out.clear(); // the encoding of this much data does not fit a QByteArray
        return;
    }
    QByteArray result(static_cast<int>(length), Qt::Uninitialized);
    const auto *s = reinterpret_cast<const unsigned char *>(in.constData());
    Internal::encodeBase64(s, s + in.size(), result.data(), insertLFs);
    out = result;
}

QByteArray base64Encode(const QByteArray &in, bool insertLFs)
{
    QByteArray out;
    base64Encode(in, out, insertLFs);
    return out;
}

QByteArray base64Decode(const QByteArray &in)
{
    QByteArray out(Internal::base64DecodedSizeBound(in.size()), Qt::Uninitialized);
    const char *s = in.constData();
    char *d = out.data();
    Internal::Base64State state;
    Internal::decodeBase64(s, s + in.size(), d, d + out.size(), state);
    out.truncate(static_cast<int>(d - out.constData()));
    return out;
}

} // namespace VelinCodecs
