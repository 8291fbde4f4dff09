// Parameter lists (RFC 2045 section 5.1) with the RFC 2231 continuations
// and extended values, and RFC 2047 words in quoted values.
#include "header_parsing_p.h"
#include "util_p.h"

#include <textcodec_p.h>
#include <velincodecs.h>

#include <QHash>
#include <QTextCodec>
#include <QVector>

#include <utility>

namespace Velin {
namespace HeaderParsing {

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
        const char *const semicolon = Ascii::findByte(cursor, end, ';');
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
        QByteArray bytes;
        if (!runDecoder(*codec, value.escaped.cbegin(), value.escaped.cend(), bytes)) {
            tokenizerWarning(codec->name(), "codec lies about its maxDecodedSizeFor()", "\n",
                             "result may be truncated");
        }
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
        const char *const firstQuote = Ascii::findByte(text, end, '\'');
        if (!firstQuote) {
            tokenizerWarning("No charset in extended-initial-value.Assuming \"iso-8859-1\".");
            QString plain;
            appendHeaderText(plain, text, end);
            appendPlainText(state, value, plain);
            return;
        }
        flushPercentEncoded(state, value);
        charset = QByteArray(text, int(firstQuote - text));
        const char *const secondQuote = Ascii::findByte(firstQuote + 1, end, '\'');
        if (secondQuote) {
            text = secondQuote + 1; // the language is dropped
        } else {
            tokenizerWarning("No language in extended-initial-value.Trying to recover.");
            text = firstQuote + 1;
        }
        state.textCodec = VelinCodecs::textCodecForName(charset);
        if (!state.textCodec)
            tokenizerWarning("unknown Charset: \"", charset, "\"");
    } else if (VelinCodecs::isStatefulCharset(state.textCodec)) {
        // Each segment of a stateful charset ends in its initial state;
        // joined, the escape sequences around the seam read as an error.
        flushPercentEncoded(state, value);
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

// --- Plain parameter lists --------------------------------------------------

bool isPlainBlank(char c)
{
    return c == ' ' || c == '\t';
}

const char *pastPlainBlanks(const char *p, const char *end)
{
    while (p != end && isPlainBlank(*p))
        ++p;
    return p;
}

// A byte of a plain parameter name: a token byte other than "*", so that the
// name is neither an RFC 2231 segment nor an extended one.
bool isPlainNameByte(char c)
{
    return c != '*' && isTokenChar(c);
}

// A byte of a plain token value: a token byte or "/", US-ASCII.
bool isPlainTokenByte(char c)
{
    return c == '/' || isTokenChar(c);
}

// A byte of a plain quoted value: printable US-ASCII other than the quote,
// the backslash and "=" (which could start an encoded word).
bool isPlainQuotedByte(char c)
{
    return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\' && c != '=';
}

// Parameter names and values that many fields carry, shared instead of
// made for each.
const QString commonParameterNames[] = {
    QStringLiteral("charset"), QStringLiteral("format"),   QStringLiteral("boundary"),
    QStringLiteral("name"),    QStringLiteral("filename"), QStringLiteral("micalg"),
    QStringLiteral("protocol"), QStringLiteral("type"),    QStringLiteral("delsp"),
};
const QString commonParameterValues[] = {
    QStringLiteral("us-ascii"),    QStringLiteral("US-ASCII"),    QStringLiteral("iso-8859-1"),
    QStringLiteral("ISO-8859-1"),  QStringLiteral("iso-8859-15"), QStringLiteral("ISO-8859-15"),
    QStringLiteral("utf-8"),       QStringLiteral("UTF-8"),       QStringLiteral("flowed"),
    QStringLiteral("pgp-sha1"),
};

// Whether `text` is the `length` US-ASCII bytes at `bytes`, lowered first
// when `lowered`.
bool isTextOf(const QString &text, const char *bytes, int length, bool lowered)
{
    if (text.size() != length)
        return false;
    const QChar *const units = text.constData();
    for (int i = 0; i < length; ++i) {
        const char c = lowered ? Ascii::toLower(bytes[i]) : bytes[i];
        if (units[i].unicode() != static_cast<unsigned char>(c))
            return false;
    }
    return true;
}

// US-ASCII bytes as text, lowered when `lowered`: a shared text of `table`
// when it holds them, else made in one pass.
template <size_t Count>
QString asciiText(const QString (&table)[Count], const char *bytes, int length, bool lowered)
{
    return sharedOrMade(
        table, [=](const QString &text) { return isTextOf(text, bytes, length, lowered); },
        [=] {
            QString text(length, Qt::Uninitialized);
            QChar *out = text.data();
            for (int i = 0; i < length; ++i)
                out[i] = QLatin1Char(lowered ? Ascii::toLower(bytes[i]) : bytes[i]);
            return text;
        });
}

struct PlainParameter {
    const char *name;
    int nameLength;
    const char *value;
    int valueLength;
};

// The plain parameter at `p` ("name=token" or "name=\"text\"", a value not
// empty, blanks around the "="): past it, with its parts, or null.
const char *pastPlainParameter(const char *p, const char *end, PlainParameter &parameter)
{
    const char *const name = p;
    while (p != end && isPlainNameByte(*p))
        ++p;
    if (p == name)
        return nullptr;
    parameter.name = name;
    parameter.nameLength = int(p - name);
    p = pastPlainBlanks(p, end);
    if (p == end || *p != '=')
        return nullptr;
    p = pastPlainBlanks(p + 1, end);
    if (p == end)
        return nullptr;
    const bool quoted = *p == '"';
    if (quoted)
        ++p;
    const char *const value = p;
    while (p != end && (quoted ? isPlainQuotedByte(*p) : isPlainTokenByte(*p)))
        ++p;
    if (p == value || (quoted && (p == end || *p != '"')))
        return nullptr;
    parameter.value = value;
    parameter.valueLength = int(p - value);
    return quoted ? p + 1 : p;
}

// The parameters of [cursor, end) when every one is plain, separated by ";"
// with blanks around: each value is its text as it stands, as the full
// reading below gives it for such a list (no diagnostic, no charset), the
// later of two equal names winning. False, with `result` untouched, for any
// other list.
bool readPlainParameters(const char *cursor, const char *const end, QMap<QString, QString> &result)
{
    constexpr int mostPlainParameters = 8;
    PlainParameter parameters[mostPlainParameters];
    int count = 0;
    const char *p = pastPlainBlanks(cursor, end);
    while (p != end) {
        if (*p == ';') {
            p = pastPlainBlanks(p + 1, end);
            continue;
        }
        if (count == mostPlainParameters)
            return false;
        p = pastPlainParameter(p, end, parameters[count]);
        if (!p)
            return false;
        ++count;
        p = pastPlainBlanks(p, end);
        if (p != end && *p != ';')
            return false;
    }
    for (int i = 0; i < count; ++i) {
        const PlainParameter &parameter = parameters[i];
        result.insert(
            asciiText(commonParameterNames, parameter.name, parameter.nameLength, true),
            asciiText(commonParameterValues, parameter.value, parameter.valueLength, false));
    }
    return true;
}

} // namespace

bool parseParameterListWithCharset(const char *&cursor, const char *const end,
                                   QMap<QString, QString> &result, QByteArray &charset, bool crlf)
{
    if (readPlainParameters(cursor, end, result)) {
        cursor = end;
        return true;
    }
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

} // namespace HeaderParsing
} // namespace Velin
