#include "parsers_nonmime_p.h"

#include "Velin/content.h"
#include "Velin/headers.h"
#include "Velin/util.h"
#include "ascii_p.h"
#include "content_p.h"

#include <QCryptographicHash>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <utility>

namespace Velin {
namespace Parser {

namespace {

// ---------------------------------------------------------------------------
// Lines and numbers
// ---------------------------------------------------------------------------

// The bytes being scanned: positions are offsets from `data`, and nothing
// at or past `size` is read.
struct Text {
    const char *data;
    int size;

    // The LF that ends the line holding `from`, or `size` when none does.
    int lineEnd(int from) const
    {
        const char *const lf = Ascii::findByte(data + from, data + size, '\n');
        return lf ? int(lf - data) : size;
    }
    bool startsWith(int at, const char *prefix, int length) const
    {
        return size - at >= length && std::memcmp(data + at, prefix, size_t(length)) == 0;
    }
    // The first line start at or after `from` where `matches(text, start)`
    // holds, or -1.
    template <typename Match>
    int findLineStart(int from, Match &&matches) const
    {
        int start = from;
        if (start > 0 && data[start - 1] != '\n') {
            start = lineEnd(start) + 1;
        }
        for (; start < size; start = lineEnd(start) + 1) {
            if (matches(*this, start)) {
                return start;
            }
        }
        return -1;
    }
    // findLineStart() for a `matches` that holds only where `first` stands:
    // the search steps from one `first` to the next instead of from line to
    // line, which is quicker for a byte that is rare in text.
    template <typename Match>
    int findLineStartAt(int from, char first, Match &&matches) const
    {
        int start = from;
        if (start > 0 && data[start - 1] != '\n') {
            start = lineEnd(start) + 1;
        }
        // `start` is a line start; a later byte starts a line after an LF.
        for (int at = start; at < size;) {
            if ((at == start || data[at - 1] == '\n') && matches(*this, at)) {
                return at;
            }
            const char *const next = Ascii::findByte(data + at + 1, data + size, first);
            if (!next) {
                return -1;
            }
            at = int(next - data);
        }
        return -1;
    }
};

inline constexpr Ascii::ByteSet digitChars = Ascii::ByteSet::range('0', '9');
// The characters of uuencoded data: 0x20 (or the backquote) for zero, up to
// 0x5F.
inline constexpr Ascii::ByteSet uuencodeChars = Ascii::ByteSet::range(0x20, 0x60);

bool isDigit(char c)
{
    return digitChars.contains(static_cast<unsigned char>(c));
}

constexpr qint64 largestNumber = std::numeric_limits<qint64>::max();

// The decimal number the digits [begin, end) spell; a number too large for
// 64 bits saturates.
qint64 decimalValue(const char *begin, const char *end)
{
    qint64 value = 0;
    for (const char *p = begin; p != end; ++p) {
        const int digit = *p - '0';
        value = value > (largestNumber - digit) / 10 ? largestNumber : value * 10 + digit;
    }
    return value;
}

int saturatedInt(qint64 value)
{
    return int(std::min<qint64>(value, INT_MAX));
}

// ---------------------------------------------------------------------------
// File names
// ---------------------------------------------------------------------------

// The file name a message gives in [begin, end): cut at the first CR, LF or
// NUL, only the text after the last "/" or "\", without blanks around it.
// "", "." and ".." name no file. The name is the message's own: whoever
// shows it or saves under it still makes it safe for that.
QByteArray fileName(const char *begin, const char *end)
{
    const char *cut = begin;
    while (cut != end && *cut != '\r' && *cut != '\n' && *cut != '\0') {
        ++cut;
    }
    const char *start = cut;
    while (start != begin && start[-1] != '/' && start[-1] != '\\') {
        --start;
    }
    while (start != cut && Ascii::isBlank(*start)) {
        ++start;
    }
    while (cut != start && Ascii::isBlank(cut[-1])) {
        --cut;
    }
    const QByteArray name(start, int(cut - start));
    return name == "." || name == ".." ? QByteArray() : name;
}

} // namespace

// ---------------------------------------------------------------------------
// The base
// ---------------------------------------------------------------------------

NonMimeParser::NonMimeParser(const QByteArray &input)
    : m_input(input)
{
}

NonMimeParser::~NonMimeParser() = default;

QByteArray NonMimeParser::takePlainText()
{
    return std::exchange(m_plainText, QByteArray());
}

QByteArray NonMimeParser::takePayload(int index)
{
    return std::exchange(m_payloads[index], QByteArray());
}

void NonMimeParser::addFile(const QByteArray &name, const QByteArray &payload)
{
    m_fileNames.append(name);
    m_payloads.append(payload);
    m_contentTypes.append(guessMimeTypeFromFileName(name));
}

// Without a file the text is the input as it stands, not copied.
bool NonMimeParser::finishPlainText(int rest)
{
    if (m_payloads.isEmpty()) {
        m_plainText = m_input;
        return false;
    }
    m_plainText.append(m_input.constData() + rest, m_input.size() - rest);
    return true;
}

void NonMimeParser::setPart(qint64 number, qint64 total)
{
    m_partNumber = saturatedInt(number);
    m_partTotal = saturatedInt(total);
}

QByteArray guessMimeTypeFromFileName(const QByteArray &name)
{
    static const struct {
        const char *extension;
        const char *mimeType;
    } types[] = {
        {"JPG", "image/jpeg"},  {"JPEG", "image/jpeg"},     {"GIF", "image/gif"},
        {"PNG", "image/png"},   {"TIFF", "image/tiff"},     {"TIF", "image/tiff"},
        {"XPM", "image/x-xpixmap"}, {"XBM", "image/x-xbitmap"}, {"BMP", "image/bmp"},
        {"TXT", "text/plain"},  {"ASC", "text/plain"},      {"H", "text/plain"},
        {"C", "text/plain"},    {"CC", "text/plain"},       {"CPP", "text/plain"},
        {"HTML", "text/html"},  {"HTM", "text/html"},
    };
    const int dot = name.lastIndexOf('.');
    if (dot >= 0) {
        const char *const extension = name.constData() + dot + 1;
        const size_t length = size_t(name.size() - dot - 1);
        for (const auto &type : types) {
            if (std::strlen(type.extension) == length
                && Ascii::equalIgnoringCase(extension, type.extension, length)) {
                return QByteArray(type.mimeType);
            }
        }
    }
    return QByteArrayLiteral("application/octet-stream");
}

// ---------------------------------------------------------------------------
// Uuencode
// ---------------------------------------------------------------------------

namespace {

// "begin", a blank and three mode digits.
bool isUuBeginLine(const Text &text, int at)
{
    return text.startsWith(at, "begin ", 6) && text.size - at >= 9 && isDigit(text.data[at + 6])
        && isDigit(text.data[at + 7]) && isDigit(text.data[at + 8]);
}

bool isUuEndLine(const Text &text, int at)
{
    return text.startsWith(at, "end", 3);
}

// The name on a begin line [begin, end): after "begin", blanks, all the
// mode digits and blanks ("begin 0644 a.jpg" names "a.jpg").
QByteArray uuFileName(const char *begin, const char *end)
{
    const char *p = begin + 5;
    while (p != end && Ascii::isBlank(*p)) {
        ++p;
    }
    while (p != end && isDigit(*p)) {
        ++p;
    }
    return fileName(p, end);
}

// A line of uuencoded data, [begin, end) without its LF: "M" (a full line
// of 45 bytes) and uuencode characters only, a CR at the end aside. Text
// lines that merely begin with "M" ("Mar 12 ...") hold lower-case letters.
bool isUuDataLine(const char *begin, const char *end)
{
    if (end != begin && end[-1] == '\r') {
        --end;
    }
    if (begin == end || *begin != 'M') {
        return false;
    }
    return std::all_of(begin, end, [](char c) {
        return uuencodeChars.contains(static_cast<unsigned char>(c));
    });
}

struct LineCounts {
    int lines = 0;
    int dataLines = 0;
};

LineCounts countLines(const Text &text, int begin, int end)
{
    LineCounts counts;
    for (int start = begin; start < end;) {
        const int lineEnd = std::min(text.lineEnd(start), end);
        ++counts.lines;
        counts.dataLines += isUuDataLine(text.data + start, text.data + lineEnd) ? 1 : 0;
        start = lineEnd + 1;
    }
    return counts;
}

// A block needs data lines, and at most this many other lines.
constexpr int uuMaxOtherLines = 10;
// A block without its begin or end line needs this many data lines.
constexpr int uuMinSplitDataLines = 15;

} // namespace

UUEncoded::UUEncoded(const QByteArray &input, const QByteArray &subject)
    : NonMimeParser(input)
    , m_subject(subject)
{
}

// "3/7" in the Subject (the first digits, "/", digits) numbers this piece
// of a split file.
bool UUEncoded::partInSubject(qint64 &number, qint64 &total) const
{
    const char *const begin = m_subject.constData();
    const char *const end = begin + m_subject.size();
    for (const char *p = begin; p != end;) {
        if (!isDigit(*p)) {
            ++p;
            continue;
        }
        const char *const numberEnd = std::find_if_not(p, end, isDigit);
        const bool slashAndDigit =
            numberEnd != end && *numberEnd == '/' && numberEnd + 1 != end && isDigit(numberEnd[1]);
        if (slashAndDigit) {
            const char *const totalEnd = std::find_if_not(numberEnd + 1, end, isDigit);
            number = decimalValue(p, numberEnd);
            total = decimalValue(numberEnd + 1, totalEnd);
            return true;
        }
        p = numberEnd;
    }
    return false;
}

bool UUEncoded::readPartFromSubject()
{
    qint64 number = 0;
    qint64 total = 0;
    if (!partInSubject(number, total)) {
        return false;
    }
    setPart(number, total);
    return true;
}

bool UUEncoded::scan()
{
    const Text text{m_input.constData(), int(m_input.size())};
    int pos = 0; // the start of what no block has taken yet
    bool first = true;
    while (pos < text.size) {
        const int beginLine = text.findLineStart(pos, isUuBeginLine);
        const bool hasBegin = beginLine >= 0;
        // Only the first block may lack either line.
        if (!hasBegin && !first) {
            break;
        }
        // A block without its begin line is a piece of a split file, which
        // the Subject must number: without that, no block is taken, and the
        // body need not be read further.
        qint64 number = 0;
        qint64 total = 0;
        if (!hasBegin && !partInSubject(number, total)) {
            break;
        }
        const int blockStart = hasBegin ? beginLine : pos;
        int dataStart = pos;
        if (hasBegin) {
            dataStart = text.lineEnd(beginLine) + 1;
            if (dataStart > text.size) {
                break; // the begin line is the last
            }
        }
        const int endLine = text.findLineStart(dataStart, isUuEndLine);
        const bool hasEnd = endLine >= 0;
        if (!hasEnd && !first) {
            break;
        }
        // The data runs to the LF before the end line.
        const int dataEnd = hasEnd ? endLine - 1 : text.size;
        if (dataStart >= dataEnd) {
            break;
        }
        const LineCounts counts = countLines(text, dataStart, dataEnd);
        if (counts.dataLines == 0 || counts.lines - counts.dataLines > uuMaxOtherLines) {
            break;
        }
        if ((!hasBegin || !hasEnd)
            && (counts.dataLines < uuMinSplitDataLines || !readPartFromSubject())) {
            break;
        }
        const int blockEnd = hasEnd ? std::min(text.lineEnd(endLine) + 1, text.size) : text.size;
        m_plainText.append(text.data + pos, blockStart - pos);
        const QByteArray name = hasBegin
            ? uuFileName(text.data + beginLine, text.data + dataStart - 1)
            : QByteArray();
        addFile(name, QByteArray(text.data + blockStart, blockEnd - blockStart));
        first = false;
        pos = blockEnd;
    }
    return finishPlainText(pos);
}

// ---------------------------------------------------------------------------
// yEnc
// ---------------------------------------------------------------------------

namespace {

// The first `key` followed by "=" in [begin, end), or null.
const char *findYencKey(const char *begin, const char *end, const char *key)
{
    const size_t length = std::strlen(key);
    for (const char *p = begin; end - p > ptrdiff_t(length); ++p) {
        // Only where "=" still fits after the key.
        p = static_cast<const char *>(std::memchr(p, key[0], size_t(end - p) - length));
        if (!p) {
            return nullptr;
        }
        if (std::memcmp(p, key, length) == 0 && p[length] == '=') {
            return p;
        }
    }
    return nullptr;
}

} // namespace

bool readYencParameter(const char *begin, const char *end, const char *key, qint64 &value)
{
    const char *const at = findYencKey(begin, end, key);
    if (!at) {
        return false;
    }
    const char *valueEnd = at;
    while (valueEnd != end && !Ascii::isWhiteSpace(*valueEnd)) {
        ++valueEnd;
    }
    const char *valueStart = valueEnd;
    while (valueStart[-1] != '=') {
        --valueStart;
    }
    if (valueStart == valueEnd || !isDigit(*valueStart)) {
        return false;
    }
    value = std::all_of(valueStart, valueEnd, isDigit) ? decimalValue(valueStart, valueEnd) : 0;
    return true;
}

namespace {

bool isYbeginLine(const Text &text, int at)
{
    return text.startsWith(at, "=ybegin ", 8);
}

// What the header lines of a yEnc block declare.
struct YencHeader {
    QByteArray name;
    qint64 lineLength = 0;
    qint64 size = 0; // the bytes of this block: the file, or this part
    bool isPart = false;
    qint64 part = 0;
    qint64 total = 0;
    int dataStart = 0; // after the header lines
};

// The part fields: "part" and "total" on the "=ybegin" line, "begin" and
// "end" (1-based, inclusive) on the "=ypart" line. The part must lie within
// the file; "total" defaults to one more than "part", and a part that is the
// whole file makes the file complete.
bool readPartFields(const char *begin, const char *end, const char *partLine, const char *partEnd,
                    YencHeader &header)
{
    qint64 first = 0;
    qint64 last = 0;
    if (!readYencParameter(begin, end, "part", header.part)
        || !readYencParameter(partLine, partEnd, "begin", first)
        || !readYencParameter(partLine, partEnd, "end", last)) {
        return false;
    }
    if (first < 1 || last < first || last > header.size) {
        return false;
    }
    if (!readYencParameter(begin, end, "total", header.total)) {
        header.total = header.part == largestNumber ? largestNumber : header.part + 1;
    }
    const qint64 partSize = last - first + 1;
    if (partSize == header.size) {
        header.total = 1;
    }
    header.size = partSize;
    return true;
}

// Reads the header lines of the block whose "=ybegin " line starts at
// `start`. The numbers are read from the "=ybegin" line before its name,
// which runs to the line end and may hold anything.
bool readYencHeader(const Text &text, int start, YencHeader &header)
{
    const int beginEnd = text.lineEnd(start);
    if (beginEnd == text.size) {
        return false;
    }
    header.dataStart = beginEnd + 1;
    int partLine = -1;
    int partEnd = -1;
    if (text.startsWith(header.dataStart, "=ypart", 6)) {
        partLine = header.dataStart;
        partEnd = text.lineEnd(partLine);
        if (partEnd == text.size) {
            return false;
        }
        header.dataStart = partEnd + 1;
        header.isPart = true;
    }
    const char *const line = text.data + start;
    const char *const lineEnd = text.data + beginEnd;
    static constexpr char nameKey[] = "name=";
    constexpr int nameKeyLength = sizeof(nameKey) - 1;
    const char *const name = std::search(line, lineEnd, nameKey, nameKey + nameKeyLength);
    if (name == lineEnd) {
        return false;
    }
    header.name = fileName(name + nameKeyLength, lineEnd);
    if (!readYencParameter(line, name, "line", header.lineLength)
        || !readYencParameter(line, name, "size", header.size)) {
        return false;
    }
    if (header.isPart
        && !readPartFields(line, name, text.data + partLine, text.data + partEnd, header)) {
        return false;
    }
    // Every byte of the data takes at least one byte of input.
    return header.size <= text.size - header.dataStart;
}

// Decodes the data of a block into exactly `header.size` bytes, up to its
// trailer line; `after` becomes the start of the line after the trailer.
// False for data that does not fill the declared size exactly, a trailer
// without LF or one whose "size" differs.
bool decodeYencData(const Text &text, const YencHeader &header, QByteArray &decoded, int &after)
{
    decoded = QByteArray(int(header.size), Qt::Uninitialized);
    char *const out = decoded.data();
    qint64 written = 0;
    qint64 lineLength = 0;
    bool atLineStart = true;
    const char *p = text.data + header.dataStart;
    const char *const end = text.data + text.size;
    const char *trailer = nullptr;
    while (p != end) {
        const char c = *p++;
        if (c == '\r') {
            // A CR may only end a full line, or the last one.
            if (lineLength != header.lineLength && written != header.size) {
                return false;
            }
            continue;
        }
        if (c == '\n') {
            atLineStart = true;
            lineLength = 0;
            continue;
        }
        char byte;
        if (c == '=') {
            if (p == end) {
                return false;
            }
            if (atLineStart && *p == 'y') {
                trailer = p - 1;
                break;
            }
            byte = char(static_cast<unsigned char>(*p++) - 106);
        } else {
            byte = char(static_cast<unsigned char>(c) - 42);
        }
        if (written == header.size) {
            return false;
        }
        out[written++] = byte;
        atLineStart = false;
        ++lineLength;
    }
    if (!trailer || written != header.size) {
        return false;
    }
    const int trailerStart = int(trailer - text.data);
    const int trailerEnd = text.lineEnd(trailerStart);
    qint64 trailerSize = 0;
    if (trailerEnd == text.size
        || !readYencParameter(trailer, text.data + trailerEnd, "size", trailerSize)
        || trailerSize != header.size) {
        return false;
    }
    after = trailerEnd + 1;
    return true;
}

} // namespace

YENCEncoded::YENCEncoded(const QByteArray &input)
    : NonMimeParser(input)
{
}

bool YENCEncoded::scan()
{
    const Text text{m_input.constData(), int(m_input.size())};
    int textStart = 0; // the start of the text not copied yet
    for (;;) {
        const int start = text.findLineStartAt(textStart, '=', isYbeginLine);
        YencHeader header;
        QByteArray decoded;
        int after = 0;
        if (start < 0 || !readYencHeader(text, start, header)
            || !decodeYencData(text, header, decoded, after)) {
            break;
        }
        m_plainText.append(text.data + textStart, start - textStart);
        addFile(header.name, decoded);
        if (header.isPart) {
            setPart(header.part, header.total);
        }
        textStart = after;
    }
    return finishPlainText(textStart);
}

namespace {

// Whether the line of `text` at `start`, which ends at `end` (its LF or the
// end of the text), is one of those that holdsFileLineStart() looks for.
bool isFileLineStart(const Text &text, int start, int end)
{
    switch (text.data[start]) {
    case 'b':
        return isUuBeginLine(text, start);
    case 'M':
        return isUuDataLine(text.data + start, text.data + end);
    case '=':
        return isYbeginLine(text, start);
    default:
        return false;
    }
}

// Whether a line of `text` is a uuencode begin line, a uuencoded data line
// or a yEnc begin line: only lines that start with one of their first bytes
// are read further.
bool holdsFileLineStart(const Text &text)
{
    const char *const end = text.data + text.size;
    const auto isFileLineAt = [&text, end](const char *line) {
        const char *const lf = Ascii::findByte(line, end, '\n');
        return isFileLineStart(text, int(line - text.data), int((lf ? lf : end) - text.data));
    };
    if (text.size > 0 && isFileLineAt(text.data)) {
        return true;
    }
    // The later lines that start with a byte isFileLineStart() reads further.
    for (const char *line = text.data; (line = Ascii::findLineStartingWith<'b', 'M', '='>(line, end));) {
        if (isFileLineAt(line))
            return true;
    }
    return false;
}

} // namespace

bool mayHoldEncodedFiles(const QByteArray &body)
{
    return holdsFileLineStart(Text{body.constData(), int(body.size())});
}

// ---------------------------------------------------------------------------
// The conversion of a text node
// ---------------------------------------------------------------------------

namespace {

bool holdsEightBit(const QByteArray &bytes)
{
    return std::any_of(bytes.cbegin(), bytes.cend(), Ascii::isEightBit);
}

// 7bit or 8bit, as `bytes` need.
Headers::contentEncoding plainEncodingFor(const QByteArray &bytes)
{
    return holdsEightBit(bytes) ? Headers::Encoding8Bit : Headers::Encoding7Bit;
}

void setPlainEncoding(Content *node, const QByteArray &bytes)
{
    Headers::ContentTransferEncoding *const cte = node->contentTransferEncoding(true);
    cte->setEncoding(plainEncodingFor(bytes));
    cte->setDecoded(true);
}

// The body of `node` without the LF that the head/body split may have put in
// front of it, read in place: valid while the body stays as it is.
QByteArray payloadView(Content *node)
{
    const ContentPrivate *const d = ContentPrivate::get(node);
    const int skip = d->bodyHasSplitLF ? 1 : 0;
    return QByteArray::fromRawData(d->body.constData() + skip, d->body.size() - skip);
}

// The file names handed to the child nodes read as Latin-1, as the header
// fields they go into hold them.
QString fileNameText(const QByteArray &name)
{
    return QString::fromLatin1(name);
}

// Turns a node into the "message/partial" node of one piece of a split
// file, numbered as `parser` read it.
void makePartial(Content *node, const NonMimeParser &parser)
{
    Headers::ContentType *const ct = node->contentType(true);
    ct->clear();
    ct->setMimeType("message/partial");
    ct->setPartialParams(parser.partTotal(), parser.partNumber());
}

// The text around the files: "text/plain" in the charset of the node it
// came from. It is read back from its own head and parsed as a text part of
// a message is, so that files that only show once the others are out of the
// text (a yEnc block inside a uuencoded one) are found as the written tree
// will find them when it is read again.
Content *textChild(Content *node, QByteArray text, const QByteArray &charset)
{
    Content *const child = new Content(node);
    child->contentType(true)->setMimeType("text/plain");
    if (!charset.isNull()) {
        child->contentType()->setCharset(charset);
    }
    setPlainEncoding(child, text);
    ContentPrivate *const d = ContentPrivate::get(child);
    d->assembleHead(child);
    d->setPayloadBody(std::move(text));
    child->setFrozen(node->isFrozen());
    child->parse();
    return child;
}

// A file: its guessed type, its name as "name" and "filename", an
// attachment, its bytes in `encoding` as they came, then Base64 (decoded
// in place for a text type, which is then encoded on output).
Content *fileChild(Content *node, NonMimeParser &parser, int index,
                   Headers::contentEncoding encoding)
{
    Content *const child = new Content(node);
    const QString name = fileNameText(parser.fileNames().at(index));
    Headers::ContentType *const ct = child->contentType(true);
    ct->setMimeType(parser.contentTypes().at(index));
    Headers::ContentDisposition *const disposition = child->contentDisposition(true);
    disposition->setDisposition(Headers::DispositionAttachment);
    if (!name.isEmpty()) {
        ct->setName(name, QByteArray());
        disposition->setFilename(name);
    }
    Headers::ContentTransferEncoding *const cte = child->contentTransferEncoding(true);
    cte->setEncoding(encoding);
    cte->setDecoded(encoding != Headers::EncodingUuencode);
    ContentPrivate *const d = ContentPrivate::get(child);
    d->setPayloadBody(parser.takePayload(index));
    child->changeEncoding(Headers::EncodingBase64);
    ct->setCategory(Headers::CategoryMixedChild);
    child->setFrozen(node->isFrozen());
    d->assembleHead(child);
    return child;
}

// The boundary of a container made from `body`: taken from the body's
// digest, so that the same message reads as the same tree (and is written as
// the same bytes) every time; a body that holds its delimiter gets another.
QByteArray boundaryFor(const QByteArray &body)
{
    for (int round = 0;; ++round) {
        QCryptographicHash digest(QCryptographicHash::Sha1);
        digest.addData(body);
        digest.addData(QByteArray::number(round));
        const QByteArray boundary = QByteArrayLiteral("nextPart") + digest.result().toHex().left(24);
        if (!body.contains(QByteArrayLiteral("--") + boundary))
            return boundary;
    }
}

// Turns a node into a "multipart/mixed" container of the text around the
// files and one child per file, whose bytes come in `encoding`.
void makeContainer(Content *node, NonMimeParser &parser, Headers::contentEncoding encoding)
{
    ContentPrivate *const d = ContentPrivate::get(node);
    Headers::ContentType *const ct = node->contentType(true);
    const QByteArray charset =
        ct->hasParameter(QStringLiteral("charset")) ? ct->charset() : QByteArray();
    ct->clear();
    ct->setMimeType("multipart/mixed");
    ct->setBoundary(boundaryFor(d->payloadBody()));
    ct->setCategory(Headers::CategoryMultipart);
    // The parser read the body in place and is done with it; what it found
    // are copies. Emptied first, the body is not held twice while the text
    // is parsed.
    d->setPayloadBody(QByteArray());
    Content *const textPart = textChild(node, parser.takePlainText(), charset);
    textPart->contentType(true)->setCategory(Headers::CategoryMixedChild);
    d->childContents.append(textPart);
    // The files go in Base64: the text decides whether the container holds
    // 8-bit bytes.
    Headers::ContentTransferEncoding *const cte = node->contentTransferEncoding(true);
    cte->setEncoding(textPart->contentTransferEncoding(true)->encoding());
    cte->setDecoded(true);
    for (int i = 0; i < parser.payloads().size(); ++i) {
        d->childContents.append(fileChild(node, parser, i, encoding));
    }
}

// The Subject as its header object reads it: the text it stands for, which
// stays the same when the field is rewritten (encoded words, a NUL that
// cannot stand in a head), unlike the field's bytes.
QByteArray subjectOf(Content *node)
{
    const Headers::Base *const subject = node->headerByType(Headers::Subject::staticType());
    return subject ? subject->asUnicodeString().toUtf8() : QByteArray();
}

} // namespace

bool mayHoldEncodedFiles(Content *node)
{
    // Read in place, without a QByteArray around the bytes.
    const ContentPrivate *const d = ContentPrivate::get(node);
    const int skip = d->bodyHasSplitLF ? 1 : 0;
    return holdsFileLineStart(Text{d->body.constData() + skip, int(d->body.size()) - skip});
}

bool hasUntransformedBody(Content *node)
{
    const Headers::ContentTransferEncoding *const cte = node->contentTransferEncoding(false);
    if (!cte || cte->isEmpty()) {
        return true;
    }
    const QByteArray token = cte->token();
    const auto is = [&token](const char *name) {
        return size_t(token.size()) == std::strlen(name)
            && Ascii::equalIgnoringCase(token.constData(), name, size_t(token.size()));
    };
    return is("7bit") || is("8bit") || is("binary");
}

bool convertUuencodedBody(Content *node)
{
    UUEncoded parser(payloadView(node), subjectOf(node));
    if (!parser.scan()) {
        return false;
    }
    if (parser.isPartOfSplitFile()) {
        // The pieces are joined before they are decoded: the body stays.
        makePartial(node, parser);
        setPlainEncoding(node, ContentPrivate::get(node)->body);
        return true;
    }
    makeContainer(node, parser, Headers::EncodingUuencode);
    return true;
}

bool convertYencBody(Content *node)
{
    YENCEncoded parser(payloadView(node));
    if (!parser.scan()) {
        return false;
    }
    if (parser.isPartOfSplitFile()) {
        // The body as it stands, Base64-encoded: yEnc bytes are no text.
        makePartial(node, parser);
        Headers::ContentTransferEncoding *const cte = node->contentTransferEncoding(true);
        cte->setEncoding(Headers::EncodingBinary);
        cte->setDecoded(true);
        node->changeEncoding(Headers::EncodingBase64);
        return true;
    }
    makeContainer(node, parser, Headers::EncodingBinary);
    return true;
}

} // namespace Parser
} // namespace Velin
