// Quoted-printable (RFC 2045 section 6.7).
#include "codecs_p.h"

#include <cstring>

namespace VelinCodecs {
namespace Internal {
namespace {

// How the encoder treats each input byte, as bits so that the choice
// between literal and escape needs no branch: bit 0 is set when the byte
// stands for itself inside a line, bit 1 when it does so also at the end of
// a line (white space there would be lost in transport); LF is a hard break.
enum QpFlags : unsigned char {
    QpEscape = 0, // "=", CR, other controls and 8-bit bytes
    QpBlank = 1, // space or tab
    QpLiteral = 3, // printable ASCII other than "="
    QpLineFeed = 4,
};

struct QpFlagTable {
    unsigned char value[256];
};

constexpr QpFlagTable makeQpFlagTable()
{
    QpFlagTable t{};
    for (int i = 0; i < 256; ++i) {
        t.value[i] = (i >= 33 && i <= 126 && i != '=') ? QpLiteral : QpEscape;
    }
    t.value[static_cast<unsigned char>(' ')] = QpBlank;
    t.value[static_cast<unsigned char>('\t')] = QpBlank;
    t.value[static_cast<unsigned char>('\n')] = QpLineFeed;
    return t;
}
constexpr QpFlagTable qpFlagTable = makeQpFlagTable();

// Encoded lines hold at most 76 characters; a line that goes on after a soft
// break keeps one of them for the "=".
constexpr int maxLineLength = 76;

// Output targets of the encoder: one counts, one writes into a buffer that
// is known to be large enough, with two bytes to spare after the end.
struct CountingSink {
    long long count = 0;
    void put(char) { ++count; }
    void putByte(unsigned char, bool literal) { count += literal ? 1 : 3; }
    void putLineBreak(bool crlf) { count += crlf ? 2 : 1; }
};

struct WritingSink {
    char *d;
    void put(char c) { *d++ = c; }
    // Writes the escape in any case and keeps only the first byte for a
    // literal, so that both kinds of byte share one path.
    void putByte(unsigned char c, bool literal)
    {
        d[0] = literal ? static_cast<char>(c) : '=';
        d[1] = upperHexDigits[c >> 4];
        d[2] = upperHexDigits[c & 0x0f];
        d += literal ? 1 : 3;
    }
    void putLineBreak(bool crlf)
    {
        if (crlf) {
            *d++ = '\r';
        }
        *d++ = '\n';
    }
};

// The sink is taken and returned by value so that its cursor can live in a
// register (stores through char pointers could alias it otherwise).
template<typename Sink>
Sink encodeQuotedPrintable(const unsigned char *s, const unsigned char *send, bool useCRLF, Sink out)
{
    int lineLength = 0;
    for (; s != send; ++s) {
        const unsigned char c = *s;
        const unsigned int flags = qpFlagTable.value[c];
        if (flags == QpLineFeed) {
            out.putLineBreak(useCRLF);
            lineLength = 0;
            continue;
        }
        const bool endsLine = s + 1 == send || s[1] == '\n';
        const bool literal = (flags >> static_cast<unsigned int>(endsLine)) & 1;
        const int width = literal ? 1 : 3;
        if (lineLength + width > (endsLine ? maxLineLength : maxLineLength - 1)) {
            out.put('=');
            out.putLineBreak(useCRLF);
            lineLength = 0;
        }
        out.putByte(c, literal);
        lineLength += width;
    }
    return out;
}

// "=" followed by optional blanks and a line break, or by blanks up to the
// end of the data, is a soft line break; returns the byte after it, or null.
const char *softLineBreakEnd(const char *s, const char *send)
{
    const char *p = s + 1;
    while (p != send && isBlank(*p)) {
        ++p;
    }
    if (p == send) {
        return p;
    }
    if (*p == '\n') {
        return p + 1;
    }
    if (*p == '\r' && send - p >= 2 && p[1] == '\n') {
        return p + 2;
    }
    return nullptr;
}

// Drops the blanks at the end of a decoded line, which transport may have
// added (RFC 2045 rule 3), but none at or before `keep`.
char *dropTrailingBlanks(char *d, const char *keep)
{
    while (d != keep && isBlank(d[-1])) {
        --d;
    }
    return d;
}

} // namespace
} // namespace Internal

QByteArray quotedPrintableEncode(const QByteArray &in, bool useCRLF)
{
    using namespace Internal;
    const auto *s = reinterpret_cast<const unsigned char *>(in.constData());
    const auto *const send = s + in.size();
    // At most three characters per byte, plus one soft break of up to three
    // characters per 73 characters of content.
    const long long n = in.size();
    long long length = 3 * n + 3 * (3 * n / (maxLineLength - 3) + 1);
    if (length > maxByteArraySize - 2) {
        length = encodeQuotedPrintable(s, send, useCRLF, CountingSink()).count;
        if (length > maxByteArraySize - 2) {
            return QByteArray(); // does not fit a QByteArray
        }
    }
    QByteArray out(static_cast<int>(length) + 2, Qt::Uninitialized);
    const WritingSink written = encodeQuotedPrintable(s, send, useCRLF, WritingSink{out.data()});
    shrinkTo(out, written.d);
    return out;
}

QByteArray quotedPrintableDecode(const QByteArray &in)
{
    using namespace Internal;
    QByteArray out(in.size(), Qt::Uninitialized);
    const char *s = in.constData();
    const char *const send = s + in.size();
    char *const begin = out.data();
    char *d = begin;
    // Decoded bytes up to here came from escapes or earlier lines and are
    // never taken for transport padding.
    char *keep = d;
    // Line by line: the plain runs between escapes are found with memchr
    // and copied whole.
    while (s != send) {
        const char *const lf = findByte(s, send, '\n');
        // A CR right before the LF belongs to the line break; any other CR
        // is copied like plain text.
        const char *const textEnd = !lf ? send : (lf != s && lf[-1] == '\r') ? lf - 1 : lf;
        bool softBreak = false;
        while (s != textEnd) {
            if (*s != '=') {
                // Escapes often follow each other: only a run of plain text
                // is searched and copied.
                const char *const equals = findByte(s + 1, textEnd, '=');
                const char *const runEnd = equals ? equals : textEnd;
                std::memcpy(d, s, size_t(runEnd - s));
                d += runEnd - s;
                s = runEnd;
                if (!equals)
                    break;
            }
            // An escape never reaches past `textEnd`: CR and LF are no hex digits.
            const int byte = send - s >= 3 ? hexByte(s + 1) : -1;
            if (byte >= 0) {
                *d++ = static_cast<char>(byte);
                s += 3;
                keep = d;
            } else if (const char *next = softLineBreakEnd(s, send)) {
                s = next;
                keep = d;
                softBreak = true;
                break;
            } else {
                // A malformed escape stands as it is.
                *d++ = '=';
                ++s;
            }
        }
        if (softBreak || !lf)
            continue;
        d = dropTrailingBlanks(d, keep);
        // The line break: CR LF when the text stopped at a CR, else LF.
        if (s != lf)
            *d++ = '\r';
        *d++ = '\n';
        s = lf + 1;
        keep = d;
    }
    shrinkTo(out, d);
    return out;
}

} // namespace VelinCodecs
