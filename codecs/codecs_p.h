#ifndef VELIN_CODECS_P_H
#define VELIN_CODECS_P_H

#include "velincodecs.h"

#include <climits>
#include <cstring>

// Internal pieces shared by the codec sources: constant byte tables, the
// range decoders that both the free functions and the registry's decoder
// objects run, and the codec classes of the registry.
namespace VelinCodecs {
namespace Internal {

struct ByteTable {
    signed char value[256];
};

// Hex digit value of a byte (either case), -1 for anything else.
constexpr ByteTable makeHexTable()
{
    ByteTable t{};
    for (int i = 0; i < 256; ++i) {
        t.value[i] = -1;
    }
    for (int i = 0; i < 10; ++i) {
        t.value['0' + i] = static_cast<signed char>(i);
    }
    for (int i = 0; i < 6; ++i) {
        t.value['A' + i] = static_cast<signed char>(10 + i);
        t.value['a' + i] = static_cast<signed char>(10 + i);
    }
    return t;
}
inline constexpr ByteTable hexTable = makeHexTable();

inline int hexValue(char c)
{
    return hexTable.value[static_cast<unsigned char>(c)];
}

// The byte that the two hex digits at `p` spell, or -1 when either is not one.
inline int hexByte(const char *p)
{
    const int high = hexValue(p[0]);
    const int low = hexValue(p[1]);
    return (high | low) < 0 ? -1 : (high << 4) | low;
}

inline constexpr char upperHexDigits[] = "0123456789ABCDEF";

inline constexpr char base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline constexpr signed char base64SkipByte = -1;
inline constexpr signed char base64PadByte = -2;

// Sextet value of each byte; bytes outside the alphabet are skipped and
// "=" marks the end of the data.
constexpr ByteTable makeBase64DecodeTable()
{
    ByteTable t{};
    for (int i = 0; i < 256; ++i) {
        t.value[i] = base64SkipByte;
    }
    for (int i = 0; i < 64; ++i) {
        t.value[static_cast<unsigned char>(base64Alphabet[i])] = static_cast<signed char>(i);
    }
    t.value[static_cast<unsigned char>('=')] = base64PadByte;
    return t;
}
inline constexpr ByteTable base64DecodeTable = makeBase64DecodeTable();

// Whether `c` is one of the 64 characters of the Base64 alphabet.
inline bool isBase64Digit(char c)
{
    return base64DecodeTable.value[static_cast<unsigned char>(c)] >= 0;
}

// The codec library stands below the library core, whose byte helpers it
// cannot use; it keeps these two of its own.

// The first `byte` in [s, send), or null; nothing at or past `send` is read.
inline const char *findByte(const char *s, const char *send, char byte)
{
    return s == send ? nullptr : static_cast<const char *>(std::memchr(s, byte, size_t(send - s)));
}

// A blank or a tab.
inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The largest array a QByteArray can allocate, with room for its header.
constexpr long long maxByteArraySize = INT_MAX - 64;

// Clamps a size computed in 64 bits to what an int (and a QByteArray) holds.
inline int clampSize(long long size)
{
    if (size < 0) {
        return 0;
    }
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

// Cuts `out` where writing stopped and hands back the unused part of its
// buffer when that is large (the buffer was sized for the worst case).
inline void shrinkTo(QByteArray &out, const char *end)
{
    out.truncate(static_cast<int>(end - out.constData()));
    if (out.capacity() - out.size() > out.size() / 4) {
        out.squeeze();
    }
}

// Base64 decoding carries up to 18 bits between calls so that a decoder may
// be fed its input in pieces; `finished` is set once padding was seen.
struct Base64State {
    unsigned int bits = 0;
    int bitCount = 0;
    bool finished = false;
};

// Decodes Base64 from [scursor, send) into [dcursor, dend), skipping every
// byte outside the alphabet and ignoring everything from the first "=" on.
// Returns false, with both cursors where it stopped, when the output is full
// while input that yields more bytes remains.
bool decodeBase64(const char *&scursor, const char *send, char *&dcursor, const char *dend,
                  Base64State &state);
// Largest output of decodeBase64 for `insize` input bytes.
int base64DecodedSizeBound(int insize);

// Decodes `escape` followed by two hex digits (either case) into one byte and
// copies everything else, malformed escapes included; with
// `underscoreIsSpace` an "_" becomes a blank (RFC 2047 Q). Same cursor and
// result conventions as decodeBase64.
bool decodeEscaped(const char *&scursor, const char *send, char *&dcursor, const char *dend,
                   char escape, bool underscoreIsSpace);

class Base64Codec : public Codec
{
public:
    int maxEncodedSizeFor(int insize, NewlineType newline) const override;
    int maxDecodedSizeFor(int insize, NewlineType newline) const override;
    Decoder *makeDecoder(NewlineType newline) const override;
    const char *name() const override;
};

// RFC 2047 "B": Base64 without line breaks.
class BCodec : public Base64Codec
{
public:
    int maxEncodedSizeFor(int insize, NewlineType newline) const override;
    const char *name() const override;
};

// Codecs whose decoding is decodeEscaped: RFC 2047 "Q" and the RFC 2231
// percent-escapes.
class EscapeCodec : public Codec
{
public:
    EscapeCodec(const char *name, char escape, bool underscoreIsSpace);
    int maxEncodedSizeFor(int insize, NewlineType newline) const override;
    int maxDecodedSizeFor(int insize, NewlineType newline) const override;
    Decoder *makeDecoder(NewlineType newline) const override;
    const char *name() const override;

private:
    const char *const m_name;
    const char m_escape;
    const bool m_underscoreIsSpace;
};

} // namespace Internal
} // namespace VelinCodecs

#endif
