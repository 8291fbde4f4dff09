#ifndef VELIN_ASCII_P_H
#define VELIN_ASCII_P_H

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bytes read as US-ASCII: case folding, the named classes of bytes, the blank
// test and the byte search that the library's scanners share. Bytes 0x80 and
// above are no letters and belong only to the classes that name them.
namespace Velin {
namespace Ascii {

// ---------------------------------------------------------------------------
// Case folding
// ---------------------------------------------------------------------------

struct LowerCaseTable {
    char value[256];
};

constexpr LowerCaseTable makeLowerCaseTable()
{
    LowerCaseTable table{};
    for (int c = 0; c < 256; ++c)
        table.value[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return table;
}

// A table rather than comparisons: field names are compared by the hundred
// thousand while a message is read.
inline constexpr LowerCaseTable lowerCaseTable = makeLowerCaseTable();

inline char toLower(char c)
{
    return lowerCaseTable.value[static_cast<unsigned char>(c)];
}

// Upper case serves only names that are looked up once per spelling.
inline char toUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether the `length` bytes at `a` and at `b` are equal ignoring ASCII case;
// NUL bytes compare like any other.
inline bool equalIgnoringCase(const char *a, const char *b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (toLower(a[i]) != toLower(b[i]))
            return false;
    }
    return true;
}

// Whether the NUL-terminated strings `a` and `b` are equal ignoring ASCII
// case. `a` is read no further than one byte past the length of `b`.
inline bool equalIgnoringCase(const char *a, const char *b)
{
    // One pass: the terminating NULs compare like any other byte.
    for (;; ++a, ++b) {
        if (toLower(*a) != toLower(*b))
            return false;
        if (*a == '\0')
            return true;
    }
}

// ---------------------------------------------------------------------------
// Classes of bytes
// ---------------------------------------------------------------------------

// A set of byte values, one flag per byte, built at compile time from the
// character lists that the RFCs name; a look-up is one load.
class ByteSet
{
public:
    // Exactly the characters of `members`.
    static constexpr ByteSet of(const char *members)
    {
        ByteSet result;
        for (; *members; ++members)
            result.m_member[static_cast<unsigned char>(*members)] = true;
        return result;
    }
    // The bytes `first` to `last`, both included.
    static constexpr ByteSet range(int first, int last)
    {
        ByteSet result;
        for (int c = first; c <= last; ++c)
            result.m_member[c] = true;
        return result;
    }
    // The printable characters 0x21 to 0x7E except those of `excluded`.
    static constexpr ByteSet printableExcept(const char *excluded)
    {
        return range(0x21, 0x7E).without(excluded);
    }

    constexpr ByteSet operator|(const ByteSet &other) const
    {
        ByteSet result;
        for (int c = 0; c < 256; ++c)
            result.m_member[c] = m_member[c] || other.m_member[c];
        return result;
    }
    constexpr ByteSet without(const char *excluded) const
    {
        ByteSet result = *this;
        for (; *excluded; ++excluded)
            result.m_member[static_cast<unsigned char>(*excluded)] = false;
        return result;
    }

    constexpr bool contains(unsigned char c) const { return m_member[c]; }
    // The same for a UTF-16 code unit; units above 0xFF are never members.
    constexpr bool containsUnit(unsigned int unit) const { return unit < 256 && m_member[unit]; }
    constexpr int count() const
    {
        int n = 0;
        for (const bool member : m_member)
            n += member ? 1 : 0;
        return n;
    }

private:
    bool m_member[256] = {};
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
// White space as the C locale's isspace() knows it: what unfolding removes
// around a line break.
inline constexpr char cLocaleSpaces[] = "\t\n\v\f\r ";

inline constexpr ByteSet atextChars = ByteSet::printableExcept(rfc2822Specials);
inline constexpr ByteSet tokenChars = ByteSet::printableExcept(rfc2045TSpecials);
inline constexpr ByteSet whiteSpaceChars = ByteSet::of(foldingWhiteSpace);
inline constexpr ByteSet phraseUnsafeChars = ByteSet::of(phraseEncodedWordForbidden);
inline constexpr ByteSet spaceChars = ByteSet::of(cLocaleSpaces);
// The specials and "=", which could start an encoded word: a phrase holding
// one of them is quoted, and a display name has them encoded.
inline constexpr ByteSet phraseSpecialChars = ByteSet::of(rfc2822Specials) | ByteSet::of("=");
// RFC 2822 section 3.2.1 controls (NO-WS-CTL, CR, LF, TAB, NUL) and DEL.
inline constexpr ByteSet controlChars = ByteSet::range(0x00, 0x1F) | ByteSet::of("\x7f");
inline constexpr ByteSet eightBitChars = ByteSet::range(0x80, 0xFF);
inline constexpr ByteSet letterOrDigitChars =
    ByteSet::range('0', '9') | ByteSet::range('A', 'Z') | ByteSet::range('a', 'z');

static_assert(atextChars.count() == 81, "atext holds 81 characters");
static_assert(tokenChars.count() == 79, "token characters are 79");
static_assert(phraseSpecialChars.count() == 14, "13 specials and \"=\"");

inline bool isAText(char c)
{
    return atextChars.contains(c);
}
inline bool isTokenChar(char c)
{
    return tokenChars.contains(c);
}
inline bool isWhiteSpace(char c)
{
    return whiteSpaceChars.contains(c);
}
inline bool isEightBit(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}
// SP or HTAB (RFC 5234 WSP): the blanks that begin a continuation line.
inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// ---------------------------------------------------------------------------
// Search
// ---------------------------------------------------------------------------

// The first `byte` in [begin, end), or null. Nothing at or past `end` is
// read; an empty range (null pointers included) finds nothing.
inline const char *findByte(const char *begin, const char *end, char byte)
{
    if (begin == end)
        return nullptr;
    return static_cast<const char *>(std::memchr(begin, byte, static_cast<size_t>(end - begin)));
}

// The first byte in [begin + 1, end) that follows an LF and is one of
// `Bytes`, or null: the start of the first line of that kind after `begin`.
// Sixteen bytes a step where SSE2 is there, so a scan over many short lines
// makes no call per line; no byte at or past `end` is read.
template <char... Bytes>
const char *findLineStartingWith(const char *begin, const char *end)
{
    const char *p = begin;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 17) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
        __m128i wanted = _mm_setzero_si128();
        ((wanted = _mm_or_si128(wanted, _mm_cmpeq_epi8(next, _mm_set1_epi8(Bytes)))), ...);
        const int hits = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, lf), wanted));
        if (hits != 0)
            return p + 1 + __builtin_ctz(static_cast<unsigned>(hits));
        p += 16;
    }
#endif
    for (; end - p >= 2; ++p) {
        if (p[0] == '\n' && ((p[1] == Bytes) || ...))
            return p + 1;
    }
    return nullptr;
}

} // namespace Ascii
} // namespace Velin

#endif
