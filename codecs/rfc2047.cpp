// Decoding of header text that holds RFC 2047 encoded words.
#include "codecs_p.h"
#include "textcodec_p.h"

#include <QString>
#include <QTextCodec>

namespace VelinCodecs {
namespace Internal {
namespace {

// Bytes allowed in the charset field (charset, optional "*" and language):
// printable ASCII without blank, "?", "=" and the RFC 2047 specials that
// never occur in charset or language names.
constexpr ByteTable makeCharsetTable()
{
    ByteTable t{};
    for (int i = 0x21; i < 0x7f; ++i) {
        t.value[i] = 1;
    }
    for (const char c : "?=\"()<>,;@[]/\\") {
        t.value[static_cast<unsigned char>(c)] = 0;
    }
    return t;
}
constexpr ByteTable charsetTable = makeCharsetTable();

bool isLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

bool isLinearWhiteSpace(char c)
{
    return isBlank(c) || isLineBreak(c);
}

struct EncodedWord {
    QByteArray charset; // without the language suffix
    char encoding = 0; // 'b' or 'q'
    const char *textBegin = nullptr;
    const char *textEnd = nullptr;
    const char *end = nullptr; // after "?="
};

enum class WordScan {
    Parsed,
    NotAWord, // scanning goes on after the "="
    // No "?=" ends the text on this line, so no later "=?" on the line can
    // start a word either; scanning goes on at `end` (the line break).
    Unterminated,
};

// Reads "=?charset?encoding?text?=" at `s` (on the "="; s[1] is "?").
WordScan scanEncodedWord(const char *s, const char *send, EncodedWord &word)
{
    const char *p = s + 2;
    const char *const charsetBegin = p;
    while (p != send && charsetTable.value[static_cast<unsigned char>(*p)]) {
        ++p;
    }
    if (p == send || *p != '?') {
        return WordScan::NotAWord;
    }
    const char *const star = findByte(charsetBegin, p, '*');
    const char *const charsetEnd = star ? star : p;
    // A language without a charset ("=?*en?") stands for the default
    // charset; a field with neither is no charset at all.
    if (charsetEnd == charsetBegin && (!star || star + 1 == p)) {
        return WordScan::NotAWord;
    }
    ++p;
    if (send - p < 2 || p[1] != '?') {
        return WordScan::NotAWord;
    }
    switch (*p) {
    case 'B':
    case 'b':
        word.encoding = 'b';
        break;
    case 'Q':
    case 'q':
        word.encoding = 'q';
        break;
    default:
        return WordScan::NotAWord;
    }
    p += 2;
    word.textBegin = p;
    // The text runs to the first "?=" (a "?" not followed by "=" is kept);
    // an encoded word never spans a line break.
    for (; p != send && !isLineBreak(*p); ++p) {
        if (*p == '?' && send - p >= 2 && p[1] == '=') {
            if (!isWellFormedWordText(word.encoding, word.textBegin, p)) {
                return WordScan::NotAWord;
            }
            word.textEnd = p;
            word.end = p + 2;
            word.charset = QByteArray(charsetBegin, static_cast<int>(charsetEnd - charsetBegin));
            return WordScan::Parsed;
        }
    }
    word.end = p;
    return WordScan::Unterminated;
}

// Appends the bytes that the word's text decodes to.
void appendWordBytes(const EncodedWord &word, QByteArray &out)
{
    const int length = static_cast<int>(word.textEnd - word.textBegin);
    const int room = word.encoding == 'b' ? base64DecodedSizeBound(length) : length;
    const int oldSize = out.size();
    out.resize(oldSize + room);
    char *d = out.data() + oldSize;
    const char *const dend = d + room;
    const char *s = word.textBegin;
    if (word.encoding == 'b') {
        Base64State state;
        decodeBase64(s, word.textEnd, d, dend, state);
    } else {
        decodeEscaped(s, word.textEnd, d, dend, '=', true);
    }
    out.truncate(static_cast<int>(d - out.constData()));
}

QString toUnicode(QTextCodec *codec, const char *s, int length)
{
    return codec ? textToUnicode(codec, s, length) : QString::fromLatin1(s, length);
}

// Text outside encoded words: ASCII as it is, 8-bit text as UTF-8 when it is
// well-formed UTF-8 (raw UTF-8 headers, RFC 6532), else in the default charset.
void appendLiteral(QString &result, const char *s, const char *send, QTextCodec *defaultCodec)
{
    const int length = static_cast<int>(send - s);
    if (length == 0) {
        return;
    }
    if (isAllAscii(s, length)) {
        result += QLatin1String(s, length);
    } else if (isValidUtf8(s, length)) {
        result += QString::fromUtf8(s, length);
    } else {
        result += toUnicode(defaultCodec, s, length);
    }
}

bool isAllLinearWhiteSpace(const char *s, const char *send)
{
    for (; s != send; ++s) {
        if (!isLinearWhiteSpace(*s)) {
            return false;
        }
    }
    return true;
}

// B text: Base64 characters, then at most two "=" (blanks skipped), and
// not a single character past a whole group, which holds no byte.
bool isWellFormedBText(const char *s, const char *send)
{
    // Whole groups of four alphabet characters are the common case.
    const char *const start = s;
    while (send - s >= 4
           && (base64DecodeTable.value[static_cast<unsigned char>(s[0])]
               | base64DecodeTable.value[static_cast<unsigned char>(s[1])]
               | base64DecodeTable.value[static_cast<unsigned char>(s[2])]
               | base64DecodeTable.value[static_cast<unsigned char>(s[3])])
               >= 0) {
        s += 4;
    }
    int digits = static_cast<int>(s - start);
    int padding = 0;
    for (; s != send; ++s) {
        const char c = *s;
        if (isBlank(c)) {
            continue;
        }
        if (c == '=') {
            if (++padding > 2) {
                return false;
            }
        } else if (padding > 0 || !isBase64Digit(c)) {
            return false;
        } else {
            ++digits;
        }
    }
    return digits % 4 != 1;
}

bool isControl(unsigned char c)
{
    return (c < 0x20 && c != '\t') || c == 0x7f;
}

// Q text: "=" only as the start of "=XX", and no control byte.
bool isWellFormedQText(const char *s, const char *send)
{
    for (; s != send; ++s) {
        if (*s == '=') {
            if (send - s < 3 || hexByte(s + 1) < 0) {
                return false;
            }
            s += 2;
        } else if (isControl(static_cast<unsigned char>(*s))) {
            return false;
        }
    }
    return true;
}

} // namespace
} // namespace Internal

bool isWellFormedWordText(char encoding, const char *begin, const char *end)
{
    using namespace Internal;
    switch (encoding) {
    case 'B':
    case 'b':
        return isWellFormedBText(begin, end);
    case 'Q':
    case 'q':
        return isWellFormedQText(begin, end);
    default:
        return true;
    }
}

bool isStatefulCharset(QTextCodec *codec)
{
    if (!codec) {
        return false;
    }
    // IANA MIB numbers, as QTextCodec::mibEnum() gives them.
    switch (codec->mibEnum()) {
    case 16: // JIS_Encoding, which Qt reports for ISO-2022-JP-1
    case 37: // ISO-2022-KR
    case 39: // ISO-2022-JP
    case 40: // ISO-2022-JP-2
    case 104: // ISO-2022-CN
    case 105: // ISO-2022-CN-EXT
    case 1012: // UTF-7
    case 2085: // HZ-GB-2312
        return true;
    default:
        break;
    }
    if (codec->mibEnum() > 0) {
        return false;
    }
    // A codec without a registered number: its name tells.
    static const char prefix[] = "ISO-2022-";
    constexpr int length = sizeof(prefix) - 1;
    const QByteArray name = codec->name();
    return name.size() > length && qstrnicmp(name.constData(), prefix, length) == 0;
}

QByteArray &EncodedWordText::bytesFor(QTextCodec *codec, QString &out)
{
    if (codec != m_codec) {
        flush(out);
        m_codec = codec;
        m_stateful = isStatefulCharset(codec);
    } else if (m_stateful) {
        flush(out);
    }
    return m_bytes;
}

void EncodedWordText::flush(QString &out)
{
    if (!m_bytes.isEmpty()) {
        out += Internal::toUnicode(m_codec, m_bytes.constData(), m_bytes.size());
        m_bytes.resize(0);
    }
}

namespace {

bool holdsEncodedWordStart(const char *s, const char *send)
{
    for (const char *equals = Internal::findByte(s, send, '='); equals;
         equals = Internal::findByte(equals + 1, send, '=')) {
        if (equals + 1 != send && equals[1] == '?') {
            return true;
        }
    }
    return false;
}

} // namespace

QString decodeRFC2047String(const QByteArray &src, QByteArray *usedCS, const QByteArray &defaultCS,
                            int options)
{
    return decodeRFC2047String(src.constData(), src.size(), usedCS, defaultCS, options);
}

QString decodeRFC2047String(const char *src, int size, QByteArray *usedCS,
                            const QByteArray &defaultCS, int options)
{
    using namespace Internal;
    Q_UNUSED(options)
    const char *const begin = src;
    const char *const send = begin + size;
    // Most header text is plain ASCII without an encoded word: it reads as it
    // stands, without a codec.
    if (isAllAscii(begin, size) && !holdsEncodedWordStart(begin, send)) {
        if (usedCS) {
            *usedCS = defaultCS;
        }
        return QString::fromLatin1(begin, size);
    }
    QTextCodec *const defaultCodec = textCodecForName(defaultCS);

    QString result;
    result.reserve(size);
    EncodedWordText pending;
    QByteArray lastCharset;
    const char *literal = begin; // start of the text not yet taken over
    const char *s = begin;
    while (s != send) {
        const char *const candidate = findByte(s, send, '=');
        if (!candidate) {
            break;
        }
        s = candidate + 1;
        if (s == send || *s != '?') {
            continue;
        }
        EncodedWord word;
        const WordScan scan = scanEncodedWord(candidate, send, word);
        if (scan == WordScan::Unterminated) {
            s = word.end;
            continue;
        }
        if (scan == WordScan::NotAWord) {
            continue;
        }
        // White space between two encoded words is dropped (RFC 2047 6.2).
        const bool followsWord = literal != begin;
        if (!followsWord || !isAllLinearWhiteSpace(literal, candidate)) {
            pending.flush(result);
            appendLiteral(result, literal, candidate, defaultCodec);
        }
        // A charset Qt does not know is read as ISO-8859-1 rather than lost.
        const bool defaultCharset = word.charset.isEmpty();
        QTextCodec *const codec = defaultCharset ? defaultCodec : textCodecForName(word.charset);
        appendWordBytes(word, pending.bytesFor(codec, result));
        lastCharset = defaultCharset ? defaultCS : word.charset;
        literal = s = word.end;
    }
    pending.flush(result);
    appendLiteral(result, literal, send, defaultCodec);
    if (usedCS) {
        *usedCS = lastCharset.isNull() ? defaultCS : lastCharset.toUpper();
    }
    return result;
}

} // namespace VelinCodecs
