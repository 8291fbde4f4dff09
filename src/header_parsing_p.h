#ifndef VELIN_HEADER_PARSING_P_H
#define VELIN_HEADER_PARSING_P_H

#include "Velin/header_parsing.h"
#include "Velin/types.h"
#include "ascii_p.h"
#include "logging_p.h"
// readHeaderList and readHeaderAt stay reachable through this header for
// the code that includes it for them.
#include "headerblock_p.h"

#include <QByteArray>
#include <QDebug>
#include <QMap>
#include <QPair>
#include <QString>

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

// The byte classes of the grammar (defined in ascii_p.h) under the names they
// have in this namespace.
using CharClass = Ascii::ByteSet;
using Ascii::atextChars;
using Ascii::foldingWhiteSpace;
using Ascii::isAText;
using Ascii::isEightBit;
using Ascii::isTokenChar;
using Ascii::isWhiteSpace;
using Ascii::phraseEncodedWordForbidden;
using Ascii::phraseUnsafeChars;
using Ascii::rfc2045TSpecials;
using Ascii::rfc2822Specials;
using Ascii::tokenChars;
using Ascii::whiteSpaceChars;

// Atext and the dot: the bytes of a run of atoms that dots join or separate.
inline constexpr CharClass dotAtomChars = atextChars | CharClass::of(".");

inline bool isDotAtomChar(char c)
{
    return dotAtomChars.contains(static_cast<unsigned char>(c));
}

// ---------------------------------------------------------------------------
// Raw header text
// ---------------------------------------------------------------------------

// Appends header bytes as text: US-ASCII as it stands, and each run of 8-bit
// bytes as UTF-8 when the whole run is well-formed UTF-8 (RFC 6532), else
// byte for byte as ISO-8859-1.
void appendHeaderText(QString &out, const char *begin, const char *end);

// ---------------------------------------------------------------------------
// Encoded words
// ---------------------------------------------------------------------------

// One encoded word, transfer-decoded but not yet converted to text, so that
// words standing next to each other can be converted together
// (VelinCodecs::EncodedWordText).
struct EncodedWordBytes {
    QByteArray bytes;
    QTextCodec *codec = nullptr; // their charset; null: ISO-8859-1
    QByteArray language;
    QByteArray charsetUsed;
};

// parseEncodedWord up to the conversion to text, with the same cursor rules.
// A B or Q word whose text is malformed (VelinCodecs::isWellFormedWordText)
// fails, so that its bytes stay text where the caller reads them.
bool readEncodedWord(const char *&cursor, const char *const end, EncodedWordBytes &word,
                     const QByteArray &defaultCharset, bool forceCharset);

// ---------------------------------------------------------------------------
// Codec runs
// ---------------------------------------------------------------------------

// Runs a decoder of `codec` over [begin, end) into `out`, sized with the
// codec's maximum decoded size, and keeps the bytes written. False when the
// decoder ran out of that space (what it wrote is kept).
bool runDecoder(const VelinCodecs::Codec &codec, const char *begin, const char *end,
                QByteArray &out);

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
// whole; in a stateful charset each segment is decoded on its own.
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
// Numbers
// ---------------------------------------------------------------------------

// parseDigits that also tells whether the number was too large for an int
// (`value` is then INT_MAX), for callers that must reject such a number
// rather than take the saturated value.
int parseDigits(const char *&cursor, const char *const end, int &value, bool &overflowed);

} // namespace HeaderParsing
} // namespace Velin

// ---------------------------------------------------------------------------
// Addresses
// ---------------------------------------------------------------------------

namespace Velin {
namespace HeaderParsing {

// The address given to a mailbox as text: an angle address or, failing
// that, an addr-spec read from where that attempt stopped. `result` is
// written only on success.
bool parseAddressText(const char *begin, const char *end, Types::AddrSpec &result);

// Whether the byte at `p`, before `end`, is a blank, or a line break that a
// blank follows when `folded`: white space that unfolding keeps as blanks.
bool isPlainBlankAt(const char *p, const char *end, bool folded);

// Whether [begin, end) is a list of plain mailboxes, at most `most` of them
// when `most` is not 0: comma-separated, each an addr-spec or an angle
// address, the latter after a phrase or not, with only US-ASCII atoms, dots
// and single "@" in the addresses, and atoms without "=" and quoted strings
// without "=" or backslash in the phrases, blanks between the elements
// (line breaks before blanks as well when `folded`), and nothing else. The
// address list readers read such a list, once unfolded, without a
// diagnostic and without a broken element, and read it the same whenever
// they do.
bool isPlainMailboxList(const char *begin, const char *end, bool folded, int most);

// The mailboxes of the unfolded [begin, end) when it is a plain mailbox
// list (isPlainMailboxList()), read straight from its parts: what the
// address list readers give for it. False, with `result` untouched, for any
// other list.
bool readPlainMailboxList(const char *begin, const char *end, QVector<Types::Mailbox> &result);

// Whether [begin, end) is one plain address as isPlainMailboxList() takes
// it, an addr-spec or an angle address, without a phrase, and blanks around
// it: Return-Path reads it, once unfolded, without a diagnostic, and reads it
// the same whenever it does.
bool isPlainPath(const char *begin, const char *end, bool folded);

// Whether [begin, end) is an unfolded date-time of the form
// "[Day, ]d Mon yyyy hh:mm[:ss] +hhmm", with blanks between the parts, a
// valid date from 1900 on, a valid time and an offset within a day; what
// follows the offset is not looked at, as parseDateTime() does not read it.
// parseDateTime() reads such a value without a diagnostic and reads it the
// same whenever it does.
bool isPlainDateTime(const char *begin, const char *end, bool folded);

// The date-time of the unfolded [begin, end) when it is plain
// (isPlainDateTime()), made straight from its parts: what parseDateTime()
// gives for it. False, with `result` untouched, for any other value.
bool readPlainDateTime(const char *begin, const char *end, QDateTime &result);

} // namespace HeaderParsing
} // namespace Velin

#endif
