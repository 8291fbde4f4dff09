#include "encoding_p.h"

#include "ascii_p.h"

#include "codecs/textcodec_p.h"

#include <QSet>
#include <QTextCodec>
#include <QVector>

#include <cstring>
#include <vector>
#include <mutex>

namespace Velin {

namespace {

// RFC 2047 allows no encoded word longer than this.
constexpr int MaxEncodedWordLength = 75;
// "=?" charset "?X?" payload "?=" without charset and payload.
constexpr int EncodedWordOverhead = 7;

constexpr int MibUsAscii = 3;
constexpr int MibLatin1 = 4;
constexpr int MibUtf8 = 106;

// 8-bit bytes and control bytes other than TAB (ESC among them): they cannot
// stand in a header line as they are.
constexpr Ascii::ByteSet wordEncodedChars =
    (Ascii::eightBitChars | Ascii::controlChars).without("\t");
// In an address header the specials of an address need encoding too.
constexpr Ascii::ByteSet addressWordEncodedChars = wordEncodedChars | Ascii::phraseSpecialChars;
// Bytes written as "%XX" in an extended parameter value: those outside
// RFC 2231 attribute-char (the RFC 2045 tspecials, blank, controls, "*",
// "'", "%" and 8-bit bytes), and the full stop.
constexpr Ascii::ByteSet percentEscapedChars = Ascii::eightBitChars | Ascii::controlChars
    | Ascii::ByteSet::of("()<>@,;:\\\"/[]?.= %'*");
// What separates the runs that encodeHeaderPhrase encodes: the specials the
// address grammar must see. "=" is an atom character there and stays in
// its run, so that a run that looks like an encoded word is encoded.
constexpr Ascii::ByteSet phraseRunSeparators = Ascii::ByteSet::of(Ascii::rfc2822Specials);

static_assert(wordEncodedChars.count() == 160, "128 8-bit bytes, 32 controls and DEL, no TAB");
static_assert(percentEscapedChars.count() == 181, "161 bytes and 20 characters");

const char hexDigits[] = "0123456789ABCDEF";

void appendHexEscape(QByteArray &out, char escape, char c)
{
    const unsigned char byte = static_cast<unsigned char>(c);
    out += escape;
    out += hexDigits[byte >> 4];
    out += hexDigits[byte & 0x0f];
}

QByteArray toAsciiUpper(const QByteArray &name)
{
    QByteArray upper(name);
    for (char &c : upper) {
        c = Ascii::toUpper(c);
    }
    return upper;
}

bool isStatelessCodec(QTextCodec *codec)
{
    const int mib = codec->mibEnum();
    return mib == MibUsAscii || mib == MibLatin1 || mib == MibUtf8;
}

// Qt's converters keep a stateful charset (ISO-2022-JP, -KR) in whatever
// state the text left it, and may hold back its last bits: an ASCII letter
// converted after the text brings it back to the initial state, and is cut
// off again.
QByteArray convertWithoutBom(QTextCodec *codec, const QString &text, int *invalidChars = nullptr)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QByteArray bytes;
    if (isStatelessCodec(codec)) {
        bytes = codec->fromUnicode(text.constData(), text.size(), &state);
    } else {
        const QString closed = text + QLatin1Char('A');
        bytes = codec->fromUnicode(closed.constData(), closed.size(), &state);
        if (bytes.endsWith('A')) {
            bytes.chop(1);
        }
    }
    if (invalidChars) {
        *invalidChars = state.invalidChars;
    }
    return bytes;
}

// Whether `codec` writes TAB and printable ASCII one byte each, unchanged.
// UTF-16, UTF-32, UTF-7, HZ or EBCDIC text would not read back as the
// ASCII that header lines and parameter values are made of.
bool writesAsciiAsAscii(QTextCodec *codec)
{
    switch (codec->mibEnum()) {
    case MibUsAscii:
    case MibLatin1:
    case MibUtf8:
        return true;
    default:
        break;
    }
    static const QByteArray probe = [] {
        QByteArray bytes(1, '\t');
        for (char c = 0x20; c < 0x7f; ++c) {
            bytes += c;
        }
        return bytes;
    }();
    static const QString probeText = QString::fromLatin1(probe);
    return convertWithoutBom(codec, probeText) == probe;
}

QTextCodec *utf8Codec()
{
    // Qt's codec lookup takes a global lock; the UTF-8 codec never goes away.
    static QTextCodec *const codec = QTextCodec::codecForMib(MibUtf8);
    return codec;
}

// Header text converted to the bytes of the charset named in its encoded
// words.
struct HeaderBytes {
    QByteArray charset;
    QByteArray bytes;
    QTextCodec *codec;
};

HeaderBytes utf8HeaderBytes(const QString &text)
{
    return {QByteArrayLiteral("utf-8"), text.toUtf8(), utf8Codec()};
}

// The converted text in `charset`, in the locale's charset when Qt does not
// know `charset`, and in UTF-8 when that charset cannot represent the text
// faithfully.
HeaderBytes convertHeaderText(const QString &text, const QByteArray &charset)
{
    QTextCodec *codec = VelinCodecs::textCodecForName(charset);
    QByteArray name = charset;
    if (!codec) {
        codec = QTextCodec::codecForLocale();
        name = codec->name();
    }
    if (!writesAsciiAsAscii(codec)) {
        return utf8HeaderBytes(text);
    }
    int invalidChars = 0;
    const QByteArray bytes = convertWithoutBom(codec, text, &invalidChars);
    // A codec that turns other characters into blanks loses them silently;
    // the blanks must also match one to one for long stretches to be split.
    if (invalidChars > 0 || bytes.count(' ') != text.count(QLatin1Char(' '))) {
        return utf8HeaderBytes(text);
    }
    return {name, bytes, codec};
}

// Whether the byte at `i` needs encoding: one of `mustEncode`, or the "="
// of "=?", which readers take for the start of an encoded word, so that
// text which only looks like one would not read back as itself.
bool needsEncodingAt(const char *data, int size, int i, const Ascii::ByteSet &mustEncode)
{
    return mustEncode.contains(data[i]) || (data[i] == '=' && i + 1 < size && data[i + 1] == '?');
}

// A range [start, end) of the converted bytes.
struct Stretch {
    int start = -1;
    int end = -1;
    bool isEmpty() const { return start < 0; }
};

// From the start of the first word with a byte that needs encoding to the
// blank after the last such word (or the end).
Stretch findEncodedStretch(const QByteArray &bytes, const Ascii::ByteSet &mustEncode)
{
    const char *data = bytes.constData();
    const int size = bytes.size();
    Stretch stretch;
    int wordStart = 0;
    int first = -1;
    for (int i = 0; i < size; ++i) {
        if (data[i] == ' ') {
            wordStart = i + 1;
        } else if (needsEncodingAt(data, size, i, mustEncode)) {
            first = i;
            break;
        }
    }
    if (first < 0) {
        return stretch;
    }
    int last = first;
    for (int i = size - 1; i > first; --i) {
        if (needsEncodingAt(data, size, i, mustEncode)) {
            last = i;
            break;
        }
    }
    const int end = bytes.indexOf(' ', last);
    stretch.start = wordStart;
    stretch.end = end < 0 ? size : end;
    return stretch;
}

int qEncodedLength(const char *data, int size)
{
    int length = 0;
    for (int i = 0; i < size; ++i) {
        length += (data[i] == ' ' || Ascii::letterOrDigitChars.contains(data[i])) ? 1 : 3;
    }
    return length;
}

int bEncodedLength(int size)
{
    return (size + 2) / 3 * 4;
}

// Q encoding of header words: blanks become "_", letters and digits stay,
// every other byte becomes "=XX".
void appendQEncoded(QByteArray &out, const char *data, int size)
{
    for (int i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == ' ') {
            out += '_';
        } else if (Ascii::letterOrDigitChars.contains(c)) {
            out += c;
        } else {
            appendHexEscape(out, '=', c);
        }
    }
}

// The ends of the characters after `pos`, never inside a surrogate pair,
// at most `limit` of them.
void collectCharacterBoundaries(const QString &text, int pos, int limit, QVector<int> &boundaries)
{
    boundaries.clear();
    const int size = text.size();
    while (pos < size && boundaries.size() < limit) {
        const bool pair = text.at(pos).isHighSurrogate() && pos + 1 < size && text.at(pos + 1).isLowSurrogate();
        pos += pair ? 2 : 1;
        boundaries.append(pos);
    }
}

// Cuts `text` into runs of whole characters of at most `maxCharacters`
// each, converted one by one with `convert`, so that a stateful charset
// starts every run anew. Each run is the longest whose bytes `fits(bytes,
// index of the run)` accepts, and at least one character.
template <typename Convert, typename Fits>
QVector<QByteArray> splitIntoFittingRuns(const QString &text, int maxCharacters, const Convert &convert,
                                         const Fits &fits)
{
    QVector<QByteArray> runs;
    QVector<int> boundaries;
    int pos = 0;
    while (pos < text.size()) {
        collectCharacterBoundaries(text, pos, maxCharacters, boundaries);
        const int index = runs.size();
        int low = 0;
        int high = boundaries.size() - 1;
        QByteArray best = convert(text.mid(pos, boundaries.at(0) - pos));
        while (low < high) {
            const int middle = (low + high + 1) / 2;
            QByteArray bytes = convert(text.mid(pos, boundaries.at(middle) - pos));
            if (fits(bytes, index)) {
                low = middle;
                best = std::move(bytes);
            } else {
                high = middle - 1;
            }
        }
        pos = boundaries.at(low);
        runs.append(std::move(best));
    }
    return runs;
}

// Writes encoded words of one charset and one encoding.
class EncodedWordWriter
{
public:
    explicit EncodedWordWriter(const HeaderBytes &header)
        : m_header(header)
        , m_useQ(header.charset.contains("8859-"))
    {
    }

    int wordLength(const char *data, int size) const
    {
        const int payload = m_useQ ? qEncodedLength(data, size) : bEncodedLength(size);
        return EncodedWordOverhead + m_header.charset.size() + payload;
    }

    void appendWord(QByteArray &out, const char *data, int size) const
    {
        out += "=?";
        out += m_header.charset;
        if (m_useQ) {
            out += "?Q?";
            appendQEncoded(out, data, size);
        } else {
            out += "?B?";
            out += QByteArray::fromRawData(data, size).toBase64();
        }
        out += "?=";
    }

    // The stretch as one encoded word when it fits, else as several words
    // separated by one blank, each holding whole characters of `text`.
    void appendStretch(QByteArray &out, const QString &text, Stretch stretch) const
    {
        const char *data = m_header.bytes.constData() + stretch.start;
        const int size = stretch.end - stretch.start;
        if (wordLength(data, size) <= MaxEncodedWordLength) {
            appendWord(out, data, size);
            return;
        }
        appendSplitText(out, textOfStretch(text, stretch));
    }

private:
    // The characters of `text` that became the bytes of `stretch`. Both ends
    // of a stretch sit at blanks (or the ends), and the blanks of the bytes
    // and of the text correspond one to one.
    QString textOfStretch(const QString &text, Stretch stretch) const
    {
        const QByteArray &bytes = m_header.bytes;
        const int blanksBefore = QByteArray::fromRawData(bytes.constData(), stretch.start).count(' ');
        const int blanksInside =
            QByteArray::fromRawData(bytes.constData() + stretch.start, stretch.end - stretch.start).count(' ');
        int start = 0;
        for (int i = 0; i < blanksBefore; ++i) {
            start = text.indexOf(QLatin1Char(' '), start) + 1;
        }
        int end = start;
        for (int i = 0; i < blanksInside; ++i) {
            end = text.indexOf(QLatin1Char(' '), end) + 1;
        }
        end = text.indexOf(QLatin1Char(' '), end);
        return text.mid(start, end < 0 ? -1 : end - start);
    }

    void appendSplitText(QByteArray &out, const QString &text) const
    {
        const QVector<QByteArray> runs = splitIntoFittingRuns(
            text, MaxEncodedWordLength,
            [this](const QString &run) { return convertWithoutBom(m_header.codec, run); },
            [this](const QByteArray &bytes, int) {
                return wordLength(bytes.constData(), bytes.size()) <= MaxEncodedWordLength;
            });
        for (int i = 0; i < runs.size(); ++i) {
            if (i > 0) {
                out += ' ';
            }
            appendWord(out, runs.at(i).constData(), runs.at(i).size());
        }
    }

    const HeaderBytes &m_header;
    const bool m_useQ;
};

// The charset a parameter value is written in, and the conversion into it.
struct ParameterCharset {
    QByteArray name;
    QTextCodec *codec; // null: US-ASCII, whose bytes are the Latin-1 ones

    QByteArray convert(const QString &text) const
    {
        return codec ? convertWithoutBom(codec, text) : text.toLatin1();
    }
};

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

// `charset` when its bytes read back as `value`, else UTF-8.
ParameterCharset parameterCharsetFor(const QString &value, const QByteArray &charset)
{
    if (charset == "us-ascii") {
        if (isAscii(value)) {
            return {charset, nullptr};
        }
    } else if (QTextCodec *codec = VelinCodecs::textCodecForName(charset); codec && writesAsciiAsAscii(codec)) {
        int invalidChars = 0;
        convertWithoutBom(codec, value, &invalidChars);
        if (invalidChars == 0) {
            return {charset, codec};
        }
    }
    return {QByteArrayLiteral("utf-8"), utf8Codec()};
}

// Nothing after a NUL can be written in any form.
QString textBeforeNul(const QString &value)
{
    const int nul = value.indexOf(QChar(0));
    return nul < 0 ? value : value.left(nul);
}

void appendPercentEncoded(QByteArray &out, const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (percentEscapedChars.contains(c)) {
            appendHexEscape(out, '%', c);
        } else {
            out += c;
        }
    }
}

int percentEncodedLength(const QByteArray &bytes)
{
    int length = 0;
    for (const char c : bytes) {
        length += percentEscapedChars.contains(c) ? 3 : 1;
    }
    return length;
}

// The process-wide table of charset names, upper-cased.
struct CharsetNameTable {
    std::mutex mutex;
    QSet<QByteArray> names;
};

Q_GLOBAL_STATIC(CharsetNameTable, charsetNameTable)

// Whether `upperName` is the name or an alias of `codec` itself. Qt also
// accepts endless variants ("utf-0008", "u.t.f.8"); those are not stored,
// so the table stays bounded by the codecs Qt has.
bool isCodecNameOrAlias(QTextCodec *codec, const QByteArray &upperName)
{
    if (toAsciiUpper(codec->name()) == upperName) {
        return true;
    }
    const QList<QByteArray> aliases = codec->aliases();
    for (const QByteArray &alias : aliases) {
        if (toAsciiUpper(alias) == upperName) {
            return true;
        }
    }
    return false;
}

} // namespace

QByteArray encodeHeaderWords(const QString &text, const QByteArray &charset, bool addressHeader)
{
    const HeaderBytes header = convertHeaderText(text, charset);
    const Stretch stretch =
        findEncodedStretch(header.bytes, addressHeader ? addressWordEncodedChars : wordEncodedChars);
    if (stretch.isEmpty()) {
        return header.bytes;
    }
    QByteArray out;
    out.reserve(header.bytes.size() * 2 + 16);
    out.append(header.bytes.constData(), stretch.start);
    EncodedWordWriter(header).appendStretch(out, text, stretch);
    out.append(header.bytes.constData() + stretch.end, header.bytes.size() - stretch.end);
    return out;
}

QByteArray encodeHeaderPhrase(const QString &text, const QByteArray &charset)
{
    QByteArray out;
    int runStart = 0;
    for (int i = 0; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        if (!phraseRunSeparators.containsUnit(c)) {
            continue;
        }
        if (i > runStart) {
            out += encodeHeaderWords(text.mid(runStart, i - runStart), charset, false);
        }
        out += static_cast<char>(c);
        runStart = i + 1;
    }
    if (runStart < text.size()) {
        out += encodeHeaderWords(text.mid(runStart), charset, false);
    }
    return out;
}

bool parameterValueNeedsEncoding(const QString &value)
{
    const int size = value.size();
    for (int i = 0; i < size; ++i) {
        const ushort c = value.at(i).unicode();
        if (c >= 0x80 || Ascii::controlChars.containsUnit(c)
            || (c == '=' && i + 1 < size && value.at(i + 1) == QLatin1Char('?'))) {
            return true;
        }
    }
    return false;
}

QByteArray encodeExtendedValue(const QString &value, const QByteArray &charset)
{
    const QString text = textBeforeNul(value);
    if (!parameterValueNeedsEncoding(text)) {
        return text.toLatin1();
    }
    const ParameterCharset target = parameterCharsetFor(text, charset);
    QByteArray out = target.name;
    out += "''";
    appendPercentEncoded(out, target.convert(text));
    return out;
}

QVector<QByteArray> encodeExtendedSegments(const QString &value, const QByteArray &charset, int maxLength)
{
    const QString text = textBeforeNul(value);
    const ParameterCharset target = parameterCharsetFor(text, charset);
    const QByteArray prefix = target.name + "''";
    QVector<QByteArray> segments = splitIntoFittingRuns(
        text, maxLength, [&target](const QString &run) { return target.convert(run); },
        [&prefix, maxLength](const QByteArray &bytes, int index) {
            return (index == 0 ? prefix.size() : 0) + percentEncodedLength(bytes) <= maxLength;
        });
    for (int i = 0; i < segments.size(); ++i) {
        QByteArray segment = i == 0 ? prefix : QByteArray();
        appendPercentEncoded(segment, segments.at(i));
        segments[i] = segment;
    }
    if (segments.isEmpty()) {
        segments.append(prefix);
    }
    return segments;
}

namespace {

// The shared name of `name`; `stored` tells whether it is in the table.
QByteArray lookUpCharsetName(const QByteArray &name, bool &stored)
{
    stored = false;
    const QByteArray upper = toAsciiUpper(name);
    CharsetNameTable *table = charsetNameTable();
    if (!table) {
        return upper;
    }
    {
        std::lock_guard<std::mutex> lock(table->mutex);
        const auto it = table->names.constFind(upper);
        if (it != table->names.constEnd()) {
            stored = true;
            return *it;
        }
    }
    QTextCodec *codec = VelinCodecs::textCodecForName(name);
    if (!codec || !isCodecNameOrAlias(codec, upper)) {
        return upper;
    }
    std::lock_guard<std::mutex> lock(table->mutex);
    auto it = table->names.constFind(upper);
    if (it == table->names.constEnd()) {
        it = table->names.insert(upper);
    }
    stored = true;
    return *it;
}

struct InternedName {
    QByteArray name; // as asked for
    QByteArray interned;
};

// Every header asks for its charset name; the answer for a given spelling
// never changes, so each thread remembers the first ones it meets and skips the
// upper-casing and the shared table's lock.
constexpr size_t maxRememberedNames = 64;

} // namespace

QByteArray internCharsetName(const QByteArray &name)
{
    // Only names the table keeps are remembered: any other comes back in a
    // new array each time and stays out of long-lived memory.
    const int size = name.size();
    thread_local std::vector<InternedName> remembered;
    for (const InternedName &entry : remembered) {
        if (entry.name.size() == size
            && std::memcmp(entry.name.constData(), name.constData(), size_t(size)) == 0)
            return entry.interned;
    }
    bool stored = false;
    const QByteArray interned = lookUpCharsetName(name, stored);
    if (!stored || remembered.size() >= maxRememberedNames)
        return interned;
    // The thread keeps its own copy of each canonical name, one for all its
    // spellings: every header of a message holds its charset name, and a
    // copy shared with other threads would have them all write one reference
    // count, which costs parsing on several threads its speed.
    QByteArray own;
    for (const InternedName &entry : remembered) {
        if (entry.interned == interned) {
            own = entry.interned;
            break;
        }
    }
    if (own.isNull())
        own = QByteArray(interned.constData(), interned.size());
    remembered.push_back({QByteArray(name.constData(), size), own});
    return own;
}

QByteArray libraryDefaultCharset()
{
    thread_local const QByteArray charset = internCharsetName(QByteArrayLiteral("ISO-8859-1"));
    return charset;
}

const QByteArray &defaultCharsetForReading()
{
    thread_local const QByteArray name = [] {
        const QByteArray shared = libraryDefaultCharset();
        return QByteArray(shared.constData(), shared.size());
    }();
    return name;
}

} // namespace Velin
