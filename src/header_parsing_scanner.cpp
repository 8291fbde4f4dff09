// The lexical scanner: white space and comments, delimited text, atoms,
// tokens, dot-atoms and phrases.
#include "header_parsing_p.h"

#include <velincodecs.h>

namespace Velin {
namespace HeaderParsing {

namespace {

void warnEightBit(char c)
{
    tokenizerWarning("8Bit character '", c, "'");
}

void warnPrematureQuotedString()
{
    tokenizerWarning("Premature end of GenericQuotedString");
}

// Text being put together from raw header bytes, encoded words and text
// read elsewhere, in that order. Raw bytes are turned into text together,
// so that a UTF-8 sequence reads whole, and so are the bytes of adjacent
// encoded words (VelinCodecs::EncodedWordText). Whatever was collected
// reaches `out` when the collector goes away.
class HeaderText
{
public:
    explicit HeaderText(QString &out)
        : m_out(out)
    {
    }
    ~HeaderText() { flush(); }
    HeaderText(const HeaderText &) = delete;
    HeaderText &operator=(const HeaderText &) = delete;

    void appendBytes(const char *begin, const char *end)
    {
        if (begin == end)
            return;
        m_words.flush(m_out);
        m_bytes.append(begin, int(end - begin));
    }
    void appendByte(char c)
    {
        m_words.flush(m_out);
        m_bytes.append(c);
    }
    void appendWord(const EncodedWordBytes &word)
    {
        flushBytes();
        m_words.bytesFor(word.codec, m_out) += word.bytes;
    }
    // `out`, with everything collected so far in it, to append text to.
    QString &text()
    {
        flush();
        return m_out;
    }

private:
    void flushBytes()
    {
        if (m_bytes.isEmpty())
            return;
        appendHeaderText(m_out, m_bytes.cbegin(), m_bytes.cend());
        m_bytes.clear();
    }
    void flush()
    {
        flushBytes();
        m_words.flush(m_out);
    }

    QString &m_out;
    QByteArray m_bytes;
    VelinCodecs::EncodedWordText m_words;
};

// After an LF inside delimited text: an LF and a blank unfold to the blank
// (only when line breaks are bare LFs); any other LF is kept.
bool readAfterLF(const char *&cursor, const char *const end, HeaderText &text, bool crlf)
{
    if (cursor == end) {
        warnPrematureQuotedString();
        return false;
    }
    const char next = *cursor;
    if (!crlf && Ascii::isBlank(next)) {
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
bool readAfterCR(const char *&cursor, const char *const end, HeaderText &text)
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
    if (Ascii::isBlank(next)) {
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
void readAfterEquals(const char *&cursor, const char *const end, HeaderText &text)
{
    if (*cursor == '?') {
        const char *wordEnd = cursor;
        EncodedWordBytes word;
        if (readEncodedWord(wordEnd, end, word, QByteArray(), false)) {
            text.appendWord(word);
            cursor = wordEnd;
            // Adjacent encoded words are joined without the blank between.
            if (end - cursor >= 3 && cursor[0] == ' ' && cursor[1] == '=' && cursor[2] == '?')
                ++cursor;
            return;
        }
    }
    text.appendByte('=');
}

} // namespace

namespace {

// Skips the comments and white space from the comment at `cursor` on; an
// unclosed comment is left where it opens.
void eatComments(const char *&cursor, const char *const end, bool crlf)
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

} // namespace

void eatCFWS(const char *&cursor, const char *const end, bool crlf)
{
    // Most calls find nothing or a few blanks to skip.
    while (cursor != end && isWhiteSpace(*cursor))
        ++cursor;
    if (cursor != end && *cursor == '(')
        eatComments(cursor, end, crlf);
}

bool parseGenericQuotedString(const char *&cursor, const char *const end, QString &result,
                              bool crlf, char openChar, char closeChar)
{
    HeaderText text(result);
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

namespace {

// The byte-array forms of the range readers: a copy of the range read.
bool copyFound(bool found, const QPair<const char *, int> &range, QByteArray &result)
{
    if (found)
        result = QByteArray(range.first, range.second);
    return found;
}

} // namespace

bool parseAtom(const char *&cursor, const char *const end, QByteArray &result, bool allowEightBit)
{
    QPair<const char *, int> range;
    return copyFound(parseAtom(cursor, end, range, allowEightBit), range, result);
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
    return copyFound(parseToken(cursor, end, range, flags), range, result);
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
        if (phraseUnsafeChars.contains(*p))
            return true;
    }
    return false;
}

// An encoded word inside a phrase, `cursor` on its "=". A word whose text
// holds white space or address syntax is not taken: others would read that
// text as addresses, so it is read as plain words here as well.
bool parsePhraseEncodedWord(const char *&cursor, const char *const end, EncodedWordBytes &word)
{
    const char *wordEnd = cursor + 1;
    if (!readEncodedWord(wordEnd, end, word, QByteArray(), false))
        return false;
    // wordEnd - 2 is the "?" of the closing "?=", cursor + 2 the byte after "=?".
    if (holdsPhraseUnsafeChar(cursor + 2, wordEnd - 2))
        return false;
    cursor = wordEnd;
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
    // Encoded words separated only by white space are joined; anything else
    // added goes through text(), which converts the words before it.
    HeaderText phrase(result);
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
                phrase.text() += QLatin1Char(' ');
                phrase.text() += quoted;
                return true;
            }
            if (found)
                phrase.text() += QLatin1Char(' ');
            phrase.text() += quoted;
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
            if (cursor != end && Ascii::isBlank(*cursor))
                phrase.text() += QLatin1String(". ");
            else
                phrase.text() += QLatin1Char('.');
            afterLastElement = cursor;
            break;
        default: {
            EncodedWordBytes word;
            if (*cursor == '=' && parsePhraseEncodedWord(cursor, end, word)) {
                if (found && !afterEncodedWord)
                    phrase.text() += QLatin1Char(' ');
                phrase.appendWord(word);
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
                phrase.text() += QLatin1Char(' ');
            appendHeaderText(phrase.text(), atom.first, atom.first + atom.second);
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

} // namespace HeaderParsing
} // namespace Velin
