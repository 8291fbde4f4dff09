// The codecs by name. Each is one long-lived object that callers never delete.
#include "codecs_p.h"

#include <cstring>

namespace VelinCodecs {
namespace {

// Only `name` is folded, so `lowerCaseName` must hold no capitals. The length test keeps the loop
// inside both strings, and `name` needs no terminating null.
bool equalsIgnoringAsciiCase(const char *name, int length, const char *lowerCaseName)
{
    if (std::strlen(lowerCaseName) != static_cast<size_t>(length)) {
        return false;
    }
    for (int i = 0; i < length; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lowerCaseName[i]) {
            return false;
        }
    }
    return true;
}

const Codec *lookupCodec(const char *name, int length)
{
    // Built on the first call and kept until program exit, so returned pointers stay valid and
    // callers share the same objects.
    static const Internal::Base64Codec base64;
    static const Internal::BCodec b;
    static const Internal::EscapeCodec q("q", '=', true);
    static const Internal::EscapeCodec rfc2231("x-velin-rfc2231", '%', false);

    // Must come before name[0] is read; an empty name passes here but matches no length below and
    // also gives null.
    if (!name) {
        return nullptr;
    }
    // RFC 2047 encoding letters, as written in an encoded word.
    if (length == 1) {
        switch (name[0]) {
        case 'B':
        case 'b':
            return &b;
        case 'Q':
        case 'q':
            return &q;
        default:
            return nullptr;
        }
    }
    if (equalsIgnoringAsciiCase(name, length, "base64")) {
        return &base64;
    }
    if (equalsIgnoringAsciiCase(name, length, "x-velin-rfc2231")) {
        return &rfc2231;
    }
    return nullptr;
}

} // namespace

Decoder::~Decoder() = default;
Codec::~Codec() = default;

const Codec *Codec::codecForName(const char *name)
{
    return lookupCodec(name, name ? static_cast<int>(std::strlen(name)) : 0);
}

const Codec *Codec::codecForName(const QByteArray &name)
{
    // size() counts embedded nulls, so "base64" followed by a null byte has length 7 and finds
    // nothing.
    return lookupCodec(name.constData(), name.size());
}

} // namespace VelinCodecs
