#ifndef VELIN_HEADER_PARSING_P_H
#define VELIN_HEADER_PARSING_P_H

#include "Velin/header_parsing.h"
#include "Velin/types.h"
#include "logging_p.h"

#include <QByteArray>
#include <QDebug>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVector>

#include <tuple>

class QTextCodec;

namespace VelinCodecs {
class Codec;
}

namespace Velin {
namespace HeaderParsing {

// ---------------------------------------------------------------------------
// Diagnostics
// ---------------------------------------------------------------------------

template <typename... Items>
struct WarningItems {
    std::tuple<const Items &...> items;
};

// Strings are written as they stand (no quotes), so that the message reads
// as its items joined by one blank.
template <typename... Items>
QDebug operator<<(QDebug stream, const WarningItems<Items...> &warning)
{
    stream.noquote();
    std::apply([&stream](const Items &...item) { ((stream << item), ...); }, warning.items);
    return stream;
}

// Writes one "Tokenizer Warning:" debug message made of `items`.
template <typename... Items>
void tokenizerWarning(const Items &...items)
{
    VELIN_TOKENIZER_WARNING << WarningItems<Items...>{std::tie(items...)};
}

// ---------------------------------------------------------------------------
// Character classes
// ---------------------------------------------------------------------------

// A set of US-ASCII characters, one bit per character; bytes 0x80 and above
// are never members.
class CharClass
{
public:
    // The printable characters 0x21 to 0x7E except those of `excluded`.
    static constexpr CharClass printableExcept(const char *excluded)
    {
        CharClass result;
        for (int c = 0x21; c <= 0x7E; ++c)
            result.add(uchar(c));
        for (; *excluded; ++excluded)
            result.remove(uchar(*excluded));
        return result;
    }
    // Exactly the characters of `members`.
    static constexpr CharClass of(const char *members)
    {
        CharClass result;
        for (; *members; ++members)
            result.add(uchar(*members));
        return result;
    }

    constexpr bool contains(uchar c) const
    {
        return c < 128 && ((m_bits[c >> 6] >> (c & 63)) & 1u) != 0;
    }
    constexpr int count() const
    {
        int n = 0;
        for (int c = 0; c < 128; ++c)
            n += contains(uchar(c)) ? 1 : 0;
        return n;
    }

private:
    constexpr void add(uchar c) { m_bits[c >> 6] |= quint64(1) << (c & 63); }
    constexpr void remove(uchar c) { m_bits[c >> 6] &= ~(quint64(1) << (c & 63)); }

    quint64 m_bits[2] = {0, 0};
};

// RFC 2822 section 3.2.1 "specials".
inline constexpr char rfc2822Specials[] = "()<>[]:;@\\,.\"";
// RFC 2045 section 5.1 "tspecials".
inline constexpr char rfc2045TSpecials[] = "()<>@,;:\\\"/[]?=";
// RFC 2822 section 3.2.2 white space and line-break characters, as the
// scanner skips them between elements.
inline constexpr char foldingWhiteSpace[] = " \t\r\n";
// Characters that let a would-be encoded word in a phrase read as address
// syntax (RFC 2047 section 5 (3) keeps them out of encoded words there).
inline constexpr char phraseEncodedWordForbidden[] = " \t\r\n<>@,;:\"";

inline constexpr CharClass atextChars = CharClass::printableExcept(rfc2822Specials);
inline constexpr CharClass tokenChars = CharClass::printableExcept(rfc2045TSpecials);
inline constexpr CharClass whiteSpaceChars = CharClass::of(foldingWhiteSpace);
inline constexpr CharClass phraseUnsafeChars = CharClass::of(phraseEncodedWordForbidden);

static_assert(atextChars.count() == 81, "atext holds 81 characters");
static_assert(tokenChars.count() == 79, "token characters are 79");

inline bool isAText(char c) { return atextChars.contains(uchar(c)); }
inline bool isTokenChar(char c) { return tokenChars.contains(uchar(c)); }
inline bool isWhiteSpace(char c) { return whiteSpaceChars.contains(uchar(c)); }
inline bool isEightBit(char c) { return uchar(c) >= 0x80; }

// ---------------------------------------------------------------------------
// Raw header text
// ---------------------------------------------------------------------------

// Appends header bytes as text: US-ASCII as it stands, and each run of 8-bit
// bytes as UTF-8 when the whole run is well-formed UTF-8 (RFC 6532), else
// byte for byte as ISO-8859-1.
void appendHeaderText(QString &out, const char *begin, const char *end);

// ---------------------------------------------------------------------------
// Parameter lists
// ---------------------------------------------------------------------------

// Reads one "attribute=value". Fails with `result` untouched when there is
// no attribute followed by "="; fails with (attribute, empty value) when
// the value cannot be read.
bool parseOneParameter(const char *&cursor, const char *const end,
                       QPair<QString, Types::QStringOrQPair> &result, bool crlf);

// Reads every parameter into `raw`, keyed by the lower-case attribute with
// its "*" suffixes; nothing is decoded.
bool collectRawParameters(const char *&cursor, const char *const end,
                          QMap<QString, Types::QStringOrQPair> &raw, bool crlf);

// Decoding state of one parameter list: the percent-decoding codec (looked
// up on first need) and the charset of the latest RFC 2231 initial segment.
struct ExtendedValueState {
    const VelinCodecs::Codec *percentCodec = nullptr;
    bool percentCodecLookedUp = false;
    QTextCodec *textCodec = nullptr;
};

// A parameter value being put together from its segments. Percent-encoded
// bytes wait in `escaped` until a segment of another kind or the end of the
// value, so that a character whose bytes are split across segments decodes
// whole.
struct ParameterValue {
    QString text;
    QByteArray escaped;
};

// Appends one RFC 2231 segment (charset'language'text for an initial one,
// percent-encoded text for a continuation). An initial segment stores its
// charset, as written, in `charset` and sets the state's text codec.
void decodeExtendedSegment(ExtendedValueState &state, bool continuation, ParameterValue &value,
                           const QPair<const char *, int> &raw, QByteArray &charset);

// ---------------------------------------------------------------------------
// Header blocks
// ---------------------------------------------------------------------------

// New header objects, one per field of `head`, in field order; the caller
// owns them. A trailing stretch without a colon yields nothing.
QVector<Headers::Base *> readHeaderList(const QByteArray &head);

// Reads the field that begins at byte `start` of `head` into a new header
// object (of the field's class, or a Generic); null when there is no colon
// at or after `start`. `end` receives the position of the LF that ends the
// field, or the size of `head` when the field runs to its end.
Headers::Base *readHeaderAt(const QByteArray &head, int start, int &end);

} // namespace HeaderParsing
} // namespace Velin

#endif
