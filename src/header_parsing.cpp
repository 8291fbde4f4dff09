#include "Velin/header_parsing.h"
#include "Velin/headers.h"
#include "Velin/util.h"

#include "encoding_p.h"
#include "header_parsing_p.h"
#include "headerfactory_p.h"
#include "util_p.h"

#include <textcodec_p.h>
#include <velincodecs.h>

#include <QHash>
#include <QTextCodec>

#include <cstring>
#include <memory>
#include <utility>

namespace Velin {
namespace HeaderParsing {

namespace {

const char *findByte(const char *begin, const char *end, char byte)
{
    if (begin == end)
        return nullptr;
    return static_cast<const char *>(std::memchr(begin, byte, size_t(end - begin)));
}

void warnEightBit(char c)
{
    tokenizerWarning("8Bit character '", c, "'");
}

// Runs a decoder of `codec` over [begin, end) into a buffer of the codec's
// maximum decoded size and returns the bytes written. A decoder that runs
// out of space is reported by `onOverflow` with the input length.
template <typename OverflowWarning>
QByteArray runDecoder(const VelinCodecs::Codec &codec, const char *begin, const char *end,
                      OverflowWarning onOverflow)
{
    const int length = int(end - begin);
    std::unique_ptr<VelinCodecs::Decoder> decoder(codec.makeDecoder(VelinCodecs::NewlineLF));
    QByteArray buffer(qMax(0, codec.maxDecodedSizeFor(length, VelinCodecs::NewlineLF)),
                      Qt::Uninitialized);
    char *out = buffer.data();
    const char *in = begin;
    if (!decoder->decode(in, end, out, buffer.constData() + buffer.size()))
        onOverflow(length);
    buffer.truncate(int(out - buffer.constData()));
    return buffer;
}

} // namespace

// ---------------------------------------------------------------------------
// Raw header text
// ---------------------------------------------------------------------------

namespace {

bool isUtf8Continuation(uchar c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence (RFC 3629) at `p`, or 0.
int utf8SequenceLength(const uchar *p, const uchar *end)
{
    const uchar lead = p[0];
    int length = 0;
    uchar secondMin = 0x80;
    uchar secondMax = 0xBF;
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
            secondMin = 0x90;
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

bool isUtf8(const char *begin, const char *end)
{
    const uchar *p = reinterpret_cast<const uchar *>(begin);
    const uchar *const stop = reinterpret_cast<const uchar *>(end);
    while (p != stop) {
        const int length = utf8SequenceLength(p, stop);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

} // namespace

void appendHeaderText(QString &out, const char *begin, const char *end)
{
    const char *p = begin;
    while (p != end) {
        const char *const asciiStart = p;
        while (p != end && !isEightBit(*p))
            ++p;
        out.append(QLatin1String(asciiStart, int(p - asciiStart)));

        const char *const eightBitStart = p;
        while (p != end && isEightBit(*p))
            ++p;
        if (p == eightBitStart)
            continue;
        if (isUtf8(eightBitStart, p))
            out.append(QString::fromUtf8(eightBitStart, int(p - eightBitStart)));
        else
            out.append(QLatin1String(eightBitStart, int(p - eightBitStart)));
    }
}

// ---------------------------------------------------------------------------
// Encoded words
// ---------------------------------------------------------------------------

namespace {

void warnPrematureEncodedWord()
{
    tokenizerWarning("Premature end of EncodedWord");
}

QTextCodec *latin1Codec()
{
    static QTextCodec *const codec = QTextCodec::codecForName("ISO-8859-1");
    return codec;
}

// Finds the "?=" that closes the encoded text starting at `cursor`; leaves
// `cursor` after it and gives the end of the text in `textEnd`.
//
// A "=?" inside the text starts another encoded word, so this one has no
// end of its own. Stopping there keeps the callers linear: they try a word
// at every "=?", and without this each try would scan to the end of the
// range.
bool findEncodedTextEnd(const char *&cursor, const char *const end, const char *&textEnd)
{
    const char *const textStart = cursor;
    while (true) {
        const char *const question = findByte(cursor, end, '?');
        if (!question) {
            cursor = end;
            warnPrematureEncodedWord();
            return false;
        }
        cursor = question + 1;
        if (cursor == end) {
            warnPrematureEncodedWord();
            return false;
        }
        if (*cursor == '=') {
            textEnd = question;
            ++cursor;
            return true;
        }
        if (question != textStart && question[-1] == '=') {
            warnPrematureEncodedWord();
            return false;
        }
        // Lenient: a "?" inside the text stays part of it.
        tokenizerWarning("Stray '?' in q-encoded word, ignoring this.");
    }
}

} // namespace

bool parseEncodedWord(const char *&cursor, const char *const end, QString &result,
                      QByteArray &language, QByteArray &charsetUsed,
                      const QByteArray &defaultCharset, bool forceCharset)
{
    if (cursor == end || *cursor != '?')
        return false;
    ++cursor;

    // charset ["*" language] "?"
    const char *const charsetEnd = findByte(cursor, end, '?');
    if (!charsetEnd) {
        cursor = end;
        warnPrematureEncodedWord();
        return false;
    }
    const char *const star = findByte(cursor, charsetEnd, '*');
    const QByteArray charset(cursor, int((star ? star : charsetEnd) - cursor));
    const QByteArray wordLanguage = star ? QByteArray(star + 1, int(charsetEnd - star - 1))
                                         : QByteArray();
    cursor = charsetEnd + 1;

    // encoding "?"
    const char *const encodingEnd = findByte(cursor, end, '?');
    if (!encodingEnd) {
        cursor = end;
        warnPrematureEncodedWord();
        return false;
    }
    const QByteArray encoding(cursor, int(encodingEnd - cursor));
    cursor = encodingEnd + 1;

    // encoded-text "?="
    const char *const textStart = cursor;
    const char *textEnd = nullptr;
    if (!findEncodedTextEnd(cursor, end, textEnd))
        return false;

    const VelinCodecs::Codec *const codec = VelinCodecs::Codec::codecForName(encoding);
    if (!codec) {
        tokenizerWarning("unknown Encoding: \"", encoding, "\"");
        return false;
    }

    // The charset the word names is reported even when Qt does not know it;
    // the text is then read as ISO-8859-1 rather than rejected.
    const QByteArray &name = (!forceCharset && !charset.isEmpty()) ? charset : defaultCharset;
    QTextCodec *textCodec = VelinCodecs::textCodecForName(name);
    if (!textCodec)
        textCodec = latin1Codec();
    charsetUsed = internCharsetName(name);
    if (!textCodec) {
        tokenizerWarning("unknown Charset: \"", charset, "\"");
        return false;
    }

    const QByteArray decoded = runDecoder(*codec, textStart, textEnd, [codec](int length) {
        tokenizerWarning(codec->name(), "codec lies about its maxDecodedSizeFor(", length,
                         ")\nresult may be truncated");
    });
    result = textCodec->toUnicode(decoded.constData(), decoded.size());
    language = wordLanguage;
    return true;
}

// ---------------------------------------------------------------------------
// Lexical scanner
// ---------------------------------------------------------------------------

namespace {

void warnPrematureQuotedString()
{
    tokenizerWarning("Premature end of GenericQuotedString");
}

// The bytes of a piece of delimited text, turned into text together so
// that a UTF-8 sequence reads whole; decoded encoded words go in between.
// Whatever was collected reaches `out` when the collector goes away.
class DelimitedText
{
public:
    explicit DelimitedText(QString &out)
        : m_out(out)
    {
    }
    ~DelimitedText() { flush(); }
    DelimitedText(const DelimitedText &) = delete;
    DelimitedText &operator=(const DelimitedText &) = delete;

    void appendBytes(const char *begin, const char *end)
    {
        m_bytes.append(begin, int(end - begin));
    }
    void appendByte(char c) { m_bytes.append(c); }
    void appendText(const QString &text)
    {
        flush();
        m_out += text;
    }

private:
    void flush()
    {
        if (m_bytes.isEmpty())
            return;
        appendHeaderText(m_out, m_bytes.cbegin(), m_bytes.cend());
        m_bytes.clear();
    }

    QString &m_out;
    QByteArray m_bytes;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// After an LF inside delimited text: an LF and a blank unfold to the blank
// (only when line breaks are bare LFs); any other LF is kept.
bool readAfterLF(const char *&cursor, const char *const end, DelimitedText &text, bool crlf)
{
    if (cursor == end) {
        warnPrematureQuotedString();
        return false;
    }
    const char next = *cursor;
    if (!crlf && isBlank(next)) {
        text.appendByte(next);
        ++cursor;
        return true;
    }
    tokenizerWarning("Lonely LF character");
    text.appendByte('\n');
    return true;
}

// After a CR inside delimited text: CR LF and a blank unfold to the blank;
// a lone CR or a CR LF that does not fold is kept.
bool readAfterCR(const char *&cursor, const char *const end, DelimitedText &text)
{
    if (cursor == end) {
        warnPrematureQuotedString();
        return false;
    }
    if (*cursor != '\n') {
        tokenizerWarning("Lonely CR character");
        text.appendByte('\r');
        return true;
    }
    ++cursor;
    if (cursor == end) {
        warnPrematureQuotedString();
        return false;
    }
    const char next = *cursor;
    if (isBlank(next)) {
        text.appendByte(next);
        ++cursor;
        return true;
    }
    tokenizerWarning("Non-folding CRLF");
    text.appendByte('\r');
    text.appendByte('\n');
    return true;
}

// After a "=" inside delimited text (`cursor` on the byte after it): an
// encoded word is decoded, even here; otherwise the "=" stands for itself.
void readAfterEquals(const char *&cursor, const char *const end, DelimitedText &text)
{
    if (*cursor == '?') {
        const char *word = cursor;
        QString decoded;
        QByteArray language;
        QByteArray charset;
        if (parseEncodedWord(word, end, decoded, language, charset, QByteArray(), false)) {
            text.appendText(decoded);
            cursor = word;
            // Adjacent encoded words are joined without the blank between.
            if (end - cursor >= 3 && cursor[0] == ' ' && cursor[1] == '=' && cursor[2] == '?')
                ++cursor;
            return;
        }
    }
    text.appendByte('=');
}

} // namespace

void eatCFWS(const char *&cursor, const char *const end, bool crlf)
{
    QString scratch;
    while (cursor != end) {
        const char c = *cursor;
        if (isWhiteSpace(c)) {
            ++cursor;
            continue;
        }
        if (c != '(')
            return;
        const char *const commentStart = cursor;
        ++cursor;
        if (!parseComment(cursor, end, scratch, crlf, false)) {
            cursor = commentStart;
            return;
        }
    }
}

bool parseGenericQuotedString(const char *&cursor, const char *const end, QString &result,
                              bool crlf, char openChar, char closeChar)
{
    DelimitedText text(result);
    const char *plainStart = cursor; // bytes taken as they stand since here
    while (cursor != end) {
        const char c = *cursor;
        const bool special = c == openChar || c == closeChar || c == '\n' || c == '\r'
                             || c == '=' || c == '\\';
        if (!special) {
            if (isEightBit(c))
                warnEightBit(c);
            ++cursor;
            continue;
        }
        text.appendBytes(plainStart, cursor);
        ++cursor;
        if (c == closeChar || c == openChar)
            return true;
        switch (c) {
        case '\n':
            if (!readAfterLF(cursor, end, text, crlf))
                return false;
            break;
        case '\r':
            if (!readAfterCR(cursor, end, text))
                return false;
            break;
        case '=':
            if (cursor == end)
                return false; // a final "=" is dropped with the unclosed text
            readAfterEquals(cursor, end, text);
            break;
        case '\\': {
            if (cursor == end) {
                warnPrematureQuotedString();
                return false;
            }
            const char escaped = *cursor++;
            if (isEightBit(escaped))
                warnEightBit(escaped);
            text.appendByte(escaped);
            break;
        }
        }
        plainStart = cursor;
    }
    text.appendBytes(plainStart, cursor);
    return false;
}

bool parseComment(const char *&cursor, const char *const end, QString &result, bool crlf,
                  bool saveText)
{
    const char *const start = cursor;
    const char *afterLastClose = nullptr;
    int depth = 1; // the caller consumed the first "("
    QString pending; // text of comments opened but not yet closed
    while (depth > 0) {
        QString piece;
        if (!parseGenericQuotedString(cursor, end, piece, crlf, '(', ')')) {
            cursor = afterLastClose ? afterLastClose : start;
            return false;
        }
        if (cursor[-1] == '(') {
            if (saveText) {
                pending += piece;
                pending += QLatin1Char('(');
            }
            ++depth;
            continue;
        }
        if (saveText) {
            result += pending;
            result += piece;
            if (depth > 1)
                result += QLatin1Char(')');
            pending.clear();
        }
        --depth;
        afterLastClose = cursor;
    }
    return true;
}

bool parseAtom(const char *&cursor, const char *const end, QPair<const char *, int> &result,
               bool allowEightBit)
{
    const char *const start = cursor;
    while (cursor != end) {
        const char c = *cursor;
        if (!isAText(c)) {
            if (!allowEightBit || !isEightBit(c))
                break;
            warnEightBit(c);
        }
        ++cursor;
    }
    result = qMakePair(start, int(cursor - start));
    return cursor != start;
}

bool parseAtom(const char *&cursor, const char *const end, QByteArray &result, bool allowEightBit)
{
    QPair<const char *, int> range;
    if (!parseAtom(cursor, end, range, allowEightBit))
        return false;
    result = QByteArray(range.first, range.second);
    return true;
}

bool parseToken(const char *&cursor, const char *const end, QPair<const char *, int> &result,
                ParseTokenFlags flags)
{
    const char *const start = cursor;
    while (cursor != end) {
        const char c = *cursor;
        if (!isTokenChar(c)) {
            if (c == '/' && (flags & AcceptSlash)) {
                // taken silently
            } else if (isEightBit(c) && (flags & AcceptEightBit)) {
                warnEightBit(c);
            } else {
                break;
            }
        }
        ++cursor;
    }
    result = qMakePair(start, int(cursor - start));
    return cursor != start;
}

bool parseToken(const char *&cursor, const char *const end, QByteArray &result,
                ParseTokenFlags flags)
{
    QPair<const char *, int> range;
    if (!parseToken(cursor, end, range, flags))
        return false;
    result = QByteArray(range.first, range.second);
    return true;
}

bool parseDotAtom(const char *&cursor, const char *const end, QByteArray &result, bool crlf)
{
    eatCFWS(cursor, end, crlf);
    QPair<const char *, int> atom;
    if (!parseAtom(cursor, end, atom, false))
        return false;
    result.append(atom.first, atom.second);

    // A dot that no atom follows is left for the caller.
    const char *afterLastAtom = cursor;
    while (cursor != end && *cursor == '.') {
        const char *const next = cursor + 1;
        if (next == end || !isAText(*next))
            break;
        cursor = next;
        parseAtom(cursor, end, atom, false);
        result += '.';
        result.append(atom.first, atom.second);
        afterLastAtom = cursor;
    }
    cursor = afterLastAtom;
    return true;
}

namespace {

bool holdsPhraseUnsafeChar(const char *begin, const char *end)
{
    for (const char *p = begin; p != end; ++p) {
        if (phraseUnsafeChars.contains(uchar(*p)))
            return true;
    }
    return false;
}

// An encoded word inside a phrase, `cursor` on its "=". A word whose text
// holds white space or address syntax is not taken: others would read that
// text as addresses, so it is read as plain words here as well.
bool parsePhraseEncodedWord(const char *&cursor, const char *const end, QString &decoded)
{
    const char *word = cursor + 1;
    QByteArray language;
    QByteArray charset;
    if (!parseEncodedWord(word, end, decoded, language, charset, QByteArray(), false))
        return false;
    // word - 2 is the "?" of the closing "?=", cursor + 2 the byte after "=?".
    if (holdsPhraseUnsafeChar(cursor + 2, word - 2))
        return false;
    cursor = word;
    return true;
}

void skipWhiteSpace(const char *&cursor, const char *const end)
{
    while (cursor != end && isWhiteSpace(*cursor))
        ++cursor;
}

} // namespace

bool parsePhrase(const char *&cursor, const char *const end, QString &result, bool crlf)
{
    bool found = false;
    bool afterEncodedWord = false; // the last word taken was an encoded word
    const char *afterLastElement = cursor;
    while (cursor != end) {
        switch (*cursor) {
        case '"': {
            ++cursor;
            QString quoted;
            if (!parseGenericQuotedString(cursor, end, quoted, crlf, '"', '"')) {
                if (!found)
                    return false;
                // The range ended inside the quotes: keep what was read.
                result += QLatin1Char(' ');
                result += quoted;
                return true;
            }
            if (found)
                result += QLatin1Char(' ');
            result += quoted;
            found = true;
            afterEncodedWord = false;
            afterLastElement = cursor;
            break;
        }
        case '(': {
            ++cursor;
            QString comment;
            if (!parseComment(cursor, end, comment, crlf, false)) {
                if (!found)
                    return false;
                cursor = afterLastElement;
                return true;
            }
            afterEncodedWord = false;
            afterLastElement = cursor;
            break;
        }
        case '.':
            // Obsolete phrase syntax allows dots between words.
            if (!found)
                return false;
            ++cursor;
            if (cursor != end && isBlank(*cursor))
                result += QLatin1String(". ");
            else
                result += QLatin1Char('.');
            afterLastElement = cursor;
            break;
        default: {
            QString decoded;
            if (*cursor == '=' && parsePhraseEncodedWord(cursor, end, decoded)) {
                if (found && !afterEncodedWord)
                    result += QLatin1Char(' ');
                result += decoded;
                found = true;
                afterEncodedWord = true;
                afterLastElement = cursor;
                break;
            }
            QPair<const char *, int> atom;
            if (!parseAtom(cursor, end, atom, true)) {
                if (!found)
                    return false;
                cursor = afterLastElement;
                return true;
            }
            if (found)
                result += QLatin1Char(' ');
            appendHeaderText(result, atom.first, atom.first + atom.second);
            found = true;
            afterEncodedWord = false;
            afterLastElement = cursor;
            break;
        }
        }
        skipWhiteSpace(cursor, end);
    }
    return found;
}

// ---------------------------------------------------------------------------
// Parameter lists
// ---------------------------------------------------------------------------

bool parseOneParameter(const char *&cursor, const char *const end,
                       QPair<QString, Types::QStringOrQPair> &result, bool crlf)
{
    eatCFWS(cursor, end, crlf);
    if (cursor == end)
        return false;
    QPair<const char *, int> token;
    if (!parseToken(cursor, end, token, NoTokenFlags))
        return false;
    QString attribute = QString::fromLatin1(token.first, token.second);

    eatCFWS(cursor, end, crlf);
    if (cursor == end || *cursor != '=')
        return false;
    ++cursor;
    eatCFWS(cursor, end, crlf);
    const char *const valueStart = cursor;

    Types::QStringOrQPair value;
    if (cursor == end) {
        if (attribute.endsWith(QLatin1Char('*'))) {
            tokenizerWarning("attribute ends with \"*\", but value is empty!"
                             "Chopping away \"*\".");
            attribute.chop(1);
        }
    } else if (*cursor == '"') {
        ++cursor;
        // Quoted values are never RFC 2231-extended.
        if (attribute.endsWith(QLatin1Char('*'))) {
            tokenizerWarning("attribute ends with \"*\", but value is a quoted-string!"
                             "Chopping away \"*\".");
            attribute.chop(1);
        }
        value.quotedText = QLatin1String(""); // not null, even when empty
        if (!parseGenericQuotedString(cursor, end, value.quotedText, crlf, '"', '"')) {
            cursor = valueStart;
            result = qMakePair(attribute.toLower(), Types::QStringOrQPair());
            return false;
        }
    } else if (!parseToken(cursor, end, value.tokenRange, AcceptSlash | AcceptEightBit)) {
        // "text/plain" is one value; raw 8-bit bytes (a UTF-8 file name
        // sent without quotes) are taken too rather than failing the list.
        cursor = valueStart;
        result = qMakePair(attribute.toLower(), Types::QStringOrQPair());
        return false;
    }
    result = qMakePair(attribute.toLower(), value);
    return true;
}

bool collectRawParameters(const char *&cursor, const char *const end,
                          QMap<QString, Types::QStringOrQPair> &raw, bool crlf)
{
    while (true) {
        eatCFWS(cursor, end, crlf);
        if (cursor == end)
            return true;
        if (*cursor == ';') {
            ++cursor;
            continue;
        }
        QPair<QString, Types::QStringOrQPair> parameter;
        if (parseOneParameter(cursor, end, parameter, crlf)) {
            raw.insert(parameter.first, std::move(parameter.second));
            eatCFWS(cursor, end, crlf);
            if (cursor == end)
                return true;
            // Lenient: the next parameter may follow without a ";".
            if (*cursor == ';')
                ++cursor;
            continue;
        }
        if (parameter.first.isNull())
            return false; // not an attribute followed by "="
        // The value could not be read: drop this parameter.
        const char *const semicolon = findByte(cursor, end, ';');
        if (!semicolon) {
            cursor = end;
            return true;
        }
        cursor = semicolon + 1;
    }
}

namespace {

// Decodes the percent-encoded bytes collected so far with the charset of
// the latest initial segment; without one (or without the percent codec)
// they are kept as they stand.
void flushPercentEncoded(ExtendedValueState &state, ParameterValue &value)
{
    if (value.escaped.isEmpty())
        return;
    if (!state.percentCodecLookedUp) {
        state.percentCodec = VelinCodecs::Codec::codecForName("x-velin-rfc2231");
        state.percentCodecLookedUp = true;
    }
    if (!state.textCodec || !state.percentCodec) {
        appendHeaderText(value.text, value.escaped.cbegin(), value.escaped.cend());
    } else {
        const VelinCodecs::Codec *const codec = state.percentCodec;
        const QByteArray bytes =
            runDecoder(*codec, value.escaped.cbegin(), value.escaped.cend(), [codec](int) {
                tokenizerWarning(codec->name(), "codec lies about its maxDecodedSizeFor()", "\n",
                                 "result may be truncated");
            });
        value.text += state.textCodec->toUnicode(bytes.constData(), bytes.size());
    }
    value.escaped.clear();
}

void appendPlainText(ExtendedValueState &state, ParameterValue &value, const QString &text)
{
    flushPercentEncoded(state, value);
    value.text += text;
}

} // namespace

void decodeExtendedSegment(ExtendedValueState &state, bool continuation, ParameterValue &value,
                           const QPair<const char *, int> &raw, QByteArray &charset)
{
    const char *text = raw.first;
    const char *const end = raw.first + raw.second;
    if (!continuation) {
        // charset "'" language "'" percent-encoded text
        const char *const firstQuote = findByte(text, end, '\'');
        if (!firstQuote) {
            tokenizerWarning("No charset in extended-initial-value.Assuming \"iso-8859-1\".");
            QString plain;
            appendHeaderText(plain, text, end);
            appendPlainText(state, value, plain);
            return;
        }
        flushPercentEncoded(state, value);
        charset = QByteArray(text, int(firstQuote - text));
        const char *const secondQuote = findByte(firstQuote + 1, end, '\'');
        if (secondQuote) {
            text = secondQuote + 1; // the language is dropped
        } else {
            tokenizerWarning("No language in extended-initial-value.Trying to recover.");
            text = firstQuote + 1;
        }
        state.textCodec = VelinCodecs::textCodecForName(charset);
        if (!state.textCodec)
            tokenizerWarning("unknown Charset: \"", charset, "\"");
    }
    value.escaped.append(text, int(end - text));
}

namespace {

// A raw key split up: `name` is the key less a final "*"; a continuation
// segment is exactly base "*" number with an optional final "*".
struct ParameterKey {
    QString name;
    QString base;
    int segment = -1;
    bool extended = false;
};

// The segment number of "digits" without leading zeros, or -1.
int segmentNumber(QStringView digits)
{
    if (digits.isEmpty() || digits.size() > 6)
        return -1;
    if (digits.size() > 1 && digits.front() == QLatin1Char('0'))
        return -1;
    int number = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        number = number * 10 + (c.unicode() - '0');
    }
    return number;
}

ParameterKey splitParameterKey(const QString &key)
{
    ParameterKey result;
    result.extended = key.endsWith(QLatin1Char('*'));
    result.name = result.extended ? key.left(key.size() - 1) : key;
    const int star = result.name.lastIndexOf(QLatin1Char('*'));
    if (star > 0) {
        result.segment = segmentNumber(QStringView(result.name).mid(star + 1));
        if (result.segment >= 0)
            result.base = result.name.left(star);
    }
    return result;
}

struct Segment {
    const Types::QStringOrQPair *value;
    bool extended;
};

QString plainValueText(const Types::QStringOrQPair &value)
{
    if (!value.quotedText.isNull())
        return value.quotedText;
    const QPair<const char *, int> &range = value.tokenRange;
    QString text;
    appendHeaderText(text, range.first, range.first + range.second);
    return text;
}

bool isRfc2047Value(const Types::QStringOrQPair &value)
{
    return !value.quotedText.isNull() && value.quotedText.contains(QLatin1String("=?"));
}

QString decodeRfc2047Value(const QString &quotedText, QByteArray &charset)
{
    // UTF-8 brings any text back unchanged: the decoder reads well-formed
    // UTF-8 outside encoded words as UTF-8.
    QByteArray used;
    const QString text = VelinCodecs::decodeRFC2047String(quotedText.toUtf8(), &used,
                                                          QByteArray(), 0);
    if (!used.isEmpty())
        charset = used;
    return text;
}

// The value of one parameter from its segments in order; the first segment
// may be an RFC 2231 initial segment or an RFC 2047-encoded quoted string.
QString decodeParameterValue(ExtendedValueState &state, const Segment *segments, int count,
                             QByteArray &charset)
{
    ParameterValue value;
    for (int i = 0; i < count; ++i) {
        const Segment &segment = segments[i];
        if (i == 0 && isRfc2047Value(*segment.value))
            appendPlainText(state, value, decodeRfc2047Value(segment.value->quotedText, charset));
        else if (segment.extended)
            decodeExtendedSegment(state, i > 0, value, segment.value->tokenRange, charset);
        else
            appendPlainText(state, value, plainValueText(*segment.value));
    }
    flushPercentEncoded(state, value);
    return value.text;
}

// The segments of a continued parameter, by number.
struct Continuation {
    QMap<int, Segment> segments;
    bool written = false;
};

} // namespace

bool parseParameterListWithCharset(const char *&cursor, const char *const end,
                                   QMap<QString, QString> &result, QByteArray &charset, bool crlf)
{
    QMap<QString, Types::QStringOrQPair> raw;
    if (!collectRawParameters(cursor, end, raw, crlf))
        return false;
    if (raw.isEmpty())
        return true;

    QVector<ParameterKey> keys;
    keys.reserve(raw.size());
    QHash<QString, Continuation> continuations;
    for (auto it = raw.cbegin(); it != raw.cend(); ++it) {
        keys.append(splitParameterKey(it.key()));
        const ParameterKey &key = keys.constLast();
        if (key.segment >= 0)
            continuations[key.base].segments.insert(key.segment,
                                                    Segment{&it.value(), key.extended});
    }

    // Keys in text order; a continued parameter (one with a segment 0) is
    // decoded whole, its segments in numeric order, where its first
    // segment-0 key stands. Other keys are parameters of their own.
    ExtendedValueState state;
    int index = 0;
    for (auto it = raw.cbegin(); it != raw.cend(); ++it, ++index) {
        const ParameterKey &key = keys.at(index);
        if (key.segment >= 0) {
            Continuation &continuation = continuations[key.base];
            if (continuation.segments.contains(0)) {
                if (!continuation.written) {
                    continuation.written = true;
                    const QVector<Segment> segments = continuation.segments.values().toVector();
                    result.insert(key.base, decodeParameterValue(state, segments.constData(),
                                                                 segments.size(), charset));
                }
                continue;
            }
        }
        const Segment segment{&it.value(), key.extended};
        result.insert(key.name, decodeParameterValue(state, &segment, 1, charset));
    }
    return true;
}

bool parseParameterList(const char *&cursor, const char *const end,
                        QMap<QString, QString> &result, bool crlf)
{
    QByteArray charset;
    return parseParameterListWithCharset(cursor, end, result, charset, crlf);
}

// ---------------------------------------------------------------------------
// Header blocks: splitting an entity into head and body, and a head into
// header objects
// ---------------------------------------------------------------------------

namespace {

// The position of the first "\n\n" in `bytes`, or -1: one memchr per line
// rather than a general substring search.
int indexOfEmptyLine(const QByteArray &bytes)
{
    const char *const begin = bytes.constData();
    const char *const end = begin + bytes.size();
    const char *p = begin;
    while (p != end) {
        const char *const lf = findByte(p, end, '\n');
        if (!lf || lf + 1 == end)
            return -1;
        if (lf[1] == '\n')
            return int(lf - begin);
        p = lf + 1;
    }
    return -1;
}

} // namespace

void extractHeaderAndBody(const QByteArray &content, QByteArray &header, QByteArray &body)
{
    // A shared copy, so that `content` may also be passed as `header` or `body`.
    const QByteArray source = content;
    header.clear();
    body.clear();
    // An entity that starts with an empty line has no header block.
    if (source.startsWith('\n')) {
        body = source.mid(1);
        return;
    }
    const int separator = indexOfEmptyLine(source);
    if (separator < 0) {
        header = source;
        return;
    }
    header = source.left(separator + 1);
    body = source.mid(separator + 2);
    // Further empty lines after the separator belong to the body, which then
    // keeps one more LF in front of them.
    if (body.startsWith('\n'))
        body.prepend('\n');
}

namespace {

// A Generic header named by the `length` bytes at `name`, exactly as written.
// Its name is a C string, so a NUL byte in it is written as "?": cut off
// there, "To\0x" would come back out as a "To" field.
Headers::Base *genericHeader(const char *name, int length)
{
    if (!std::memchr(name, '\0', size_t(length)))
        return new Headers::Generic(name, length);
    QByteArray visible(name, length);
    visible.replace('\0', '?');
    return new Headers::Generic(visible.constData(), visible.size());
}

} // namespace

Headers::Base *readHeaderAt(const QByteArray &head, int start, int &end)
{
    // (A negative start would make indexOf count from the end.)
    const int colon = start < 0 ? -1 : head.indexOf(':', start);
    if (colon < 0)
        return nullptr;
    const char *const data = head.constData();
    const int size = head.size();

    // Whatever stands before the colon is the name, a line without a colon
    // before it included.
    const int nameLength = colon - start;
    Headers::Base *header =
        nameLength > 0 ? Headers::headerForName(data + start, size_t(nameLength)) : nullptr;
    if (!header)
        header = genericHeader(data + start, nameLength);

    // One blank after the colon is dropped; further white space is the
    // value parsers' to skip.
    int valueStart = colon + 1;
    if (valueStart < size - 1 && data[valueStart] == ' ')
        ++valueStart;
    bool folded = false;
    end = findValueEnd(head, valueStart, &folded);
    const int valueLength = qMax(end - valueStart, 0);
    if (folded)
        header->from7BitString(unfoldHeader(data + valueStart, size_t(valueLength)));
    else
        header->from7BitString(data + valueStart, size_t(valueLength));
    return header;
}

QVector<Headers::Base *> readHeaderList(const QByteArray &head)
{
    QVector<Headers::Base *> headers;
    int position = 0;
    while (position < head.size()) {
        int end = 0;
        Headers::Base *header = readHeaderAt(head, position, end);
        // A trailing stretch without a colon holds no field.
        if (!header)
            break;
        headers.append(header);
        position = end + 1;
    }
    return headers;
}

Headers::Base *extractFirstHeader(QByteArray &head)
{
    int end = 0;
    Headers::Base *header = readHeaderAt(head, 0, end);
    if (header)
        head.remove(0, end + 1);
    else
        head.clear();
    return header;
}

} // namespace HeaderParsing
} // namespace Velin
