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
// Bytes written as "%XX" in an extended parameter value: RFC 2231 tspecials,
// "%", blank, control bytes and 8-bit bytes.
constexpr Ascii::ByteSet percentEscapedChars =
    Ascii::eightBitChars | Ascii::controlChars | Ascii::ByteSet::of("()<>@,;:\"/[]?.= %");

static_assert(wordEncodedChars.count() == 160, "128 8-bit bytes, 32 controls and DEL, no TAB");
static_assert(percentEscapedChars.count() == 178, "161 bytes and 17 characters");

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

QByteArray convertWithoutBom(QTextCodec *codec, const QString &text, int *invalidChars = nullptr)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QByteArray bytes = codec->fromUnicode(text.constData(), text.size(), &state);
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
    return QTextCodec::codecForMib(MibUtf8);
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
        } else if (mustEncode.contains(data[i])) {
            first = i;
            break;
        }
    }
    if (first < 0) {
        return stretch;
    }
    int last = first;
    for (int i = size - 1; i > first; --i) {
        if (mustEncode.contains(data[i])) {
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
        QVector<int> boundaries;
        int pos = 0;
        bool firstWord = true;
        while (pos < text.size()) {
            collectCharacterBoundaries(text, pos, boundaries);
            const QByteArray bytes = longestFittingChunk(text, pos, boundaries);
            if (!firstWord) {
                out += ' ';
            }
            appendWord(out, bytes.constData(), bytes.size());
            firstWord = false;
        }
    }

    // The ends of the next characters after `pos`, never inside a surrogate
    // pair, as many as could possibly fit into one encoded word.
    static void collectCharacterBoundaries(const QString &text, int pos, QVector<int> &boundaries)
    {
        boundaries.clear();
        const int size = text.size();
        while (pos < size && boundaries.size() < MaxEncodedWordLength) {
            const bool pair = text.at(pos).isHighSurrogate() && pos + 1 < size && text.at(pos + 1).isLowSurrogate();
            pos += pair ? 2 : 1;
            boundaries.append(pos);
        }
    }

    // Converts the longest run of whole characters from `pos` whose encoded
    // word fits (at least one character), advancing `pos` past it. Each run
    // is converted on its own, so a stateful charset starts every word anew.
    QByteArray longestFittingChunk(const QString &text, int &pos, const QVector<int> &boundaries) const
    {
        int low = 0;
        int high = boundaries.size() - 1;
        QByteArray best = convertChunk(text, pos, boundaries.at(0));
        int bestEnd = boundaries.at(0);
        while (low < high) {
            const int middle = (low + high + 1) / 2;
            const QByteArray bytes = convertChunk(text, pos, boundaries.at(middle));
            if (wordLength(bytes.constData(), bytes.size()) <= MaxEncodedWordLength) {
                low = middle;
                best = bytes;
                bestEnd = boundaries.at(middle);
            } else {
                high = middle - 1;
            }
        }
        pos = bestEnd;
        return best;
    }

    QByteArray convertChunk(const QString &text, int start, int end) const
    {
        return convertWithoutBom(m_header.codec, text.mid(start, end - start));
    }

    const HeaderBytes &m_header;
    const bool m_useQ;
};

// Converts a parameter value into `charset` when that gives bytes which
// read back as the same value.
bool convertParameterValue(const QString &value, const QByteArray &charset, QByteArray &bytes)
{
    if (charset == "us-ascii") {
        for (const QChar c : value) {
            if (c.unicode() >= 0x80) {
                return false;
            }
        }
        bytes = value.toLatin1();
        return true;
    }
    QTextCodec *codec = VelinCodecs::textCodecForName(charset);
    if (!codec || !writesAsciiAsAscii(codec)) {
        return false;
    }
    int invalidChars = 0;
    bytes = convertWithoutBom(codec, value, &invalidChars);
    return invalidChars == 0;
}

bool needsExtendedForm(const QByteArray &bytes)
{
    for (const char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80) {
            return true;
        }
    }
    return false;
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
        if (!Ascii::phraseSpecialChars.containsUnit(c)) {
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

QByteArray encodeExtendedValue(const QString &value, const QByteArray &charset)
{
    if (value.isEmpty()) {
        return QByteArray();
    }
    QByteArray bytes;
    QByteArray name = charset;
    if (!convertParameterValue(value, charset, bytes)) {
        name = QByteArrayLiteral("utf-8");
        bytes = value.toUtf8();
    }
    const int nul = bytes.indexOf('\0');
    if (nul >= 0) {
        bytes.truncate(nul);
    }
    if (!needsExtendedForm(bytes)) {
        return bytes;
    }
    QByteArray out = name;
    out += "''";
    for (const char c : qAsConst(bytes)) {
        if (percentEscapedChars.contains(c)) {
            appendHexEscape(out, '%', c);
        } else {
            out += c;
        }
    }
    return out;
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
    QByteArray interned = lookUpCharsetName(name, stored);
    if (stored && remembered.size() < maxRememberedNames)
        remembered.push_back({QByteArray(name.constData(), size), interned});
    return interned;
}

QByteArray libraryDefaultCharset()
{
    static const QByteArray charset = internCharsetName(QByteArrayLiteral("ISO-8859-1"));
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
