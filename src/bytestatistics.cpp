#include <Velin/bytestatistics.h>

#include "ascii_p.h"
#include "bytestatistics_p.h"

#include <algorithm>

namespace Velin {

namespace {

// The counter each byte goes to.
enum ByteKind : unsigned char {
    NulByte,
    ControlByte,
    CarriageReturn,
    LineFeed,
    PrintableByte,
    EightBitByte,
    ByteKindCount,
};

// TAB and the bytes from the blank to the tilde.
inline constexpr Ascii::ByteSet printableBytes =
    Ascii::ByteSet::range(0x20, 0x7E) | Ascii::ByteSet::of("\t");

struct ByteKindTable {
    unsigned char kind[256];
};

constexpr ByteKindTable makeByteKindTable()
{
    ByteKindTable table{};
    for (int c = 0; c < 256; ++c) {
        ByteKind kind = ControlByte;
        if (c == 0)
            kind = NulByte;
        else if (c == '\r')
            kind = CarriageReturn;
        else if (c == '\n')
            kind = LineFeed;
        else if (printableBytes.contains(static_cast<unsigned char>(c)))
            kind = PrintableByte;
        else if (Ascii::eightBitChars.contains(static_cast<unsigned char>(c)))
            kind = EightBitByte;
        table.kind[c] = kind;
    }
    return table;
}

inline constexpr ByteKindTable byteKinds = makeByteKindTable();

constexpr int countOf(const ByteKindTable &table, ByteKind kind)
{
    int n = 0;
    for (const unsigned char k : table.kind)
        n += k == kind ? 1 : 0;
    return n;
}

// 1-8, 11, 12, 14-31 and DEL.
static_assert(countOf(byteKinds, ControlByte) == 29, "29 control bytes");
static_assert(countOf(byteKinds, PrintableByte) == 96, "TAB and 95 printable characters");

// The longest line that 7bit and 8bit bodies may hold (RFC 5322 allows 998
// bytes; the margin leaves room for transports that add to a line).
constexpr uint32_t longestTextLine = 988;
// Text holds at most this share of control bytes.
constexpr double textControlShare = 0.2;
// Above this share of printable bytes quoted-printable is the smaller
// encoding.
constexpr double quotedPrintableShare = 5.0 / 6.0;

float ratio(uint32_t count, uint32_t total)
{
    return total == 0 ? 0.0f : static_cast<float>(count) / static_cast<float>(total);
}

} // namespace

ByteStatistics::ByteStatistics(const QByteArray &data)
{
    uint32_t counts[ByteKindCount] = {};
    const char *const begin = data.constData();
    const char *const end = begin + data.size();
    const char *lineStart = begin;
    for (const char *p = begin; p != end; ++p) {
        const unsigned char kind = byteKinds.kind[static_cast<unsigned char>(*p)];
        ++counts[kind];
        if (kind == LineFeed) {
            crlfCount += p != begin && p[-1] == '\r' ? 1 : 0;
            countLine(lineStart, p);
            lineStart = p + 1;
        }
    }
    // The run after the last LF has no line end, so a CR at its end counts.
    longestLine = std::max(longestLine, static_cast<uint32_t>(end - lineStart));
    nulCount = counts[NulByte];
    controlCount = counts[ControlByte];
    crCount = counts[CarriageReturn];
    lfCount = counts[LineFeed];
    printableCount = counts[PrintableByte];
    eightBitCount = counts[EightBitByte];
    total = static_cast<uint32_t>(data.size());
}

// The line [begin, lf), less the CR of a CR LF line end.
void ByteStatistics::countLine(const char *begin, const char *lf)
{
    uint32_t length = static_cast<uint32_t>(lf - begin);
    if (length > 0 && lf[-1] == '\r')
        --length;
    longestLine = std::max(longestLine, length);
}

float ByteStatistics::printableRatio() const
{
    return ratio(printableCount, total);
}

float ByteStatistics::controlRatio() const
{
    return ratio(controlCount, total);
}

// Lines short enough, one kind of line end throughout (bare LFs, or CR LF
// with no CR elsewhere), and few control bytes. The single-precision share
// of exactly one fifth lies above the double 0.2, so it rules text out.
bool ByteStatistics::isTextForm() const
{
    return longestLine <= longestTextLine && (crlfCount == lfCount || crlfCount == 0)
        && crlfCount == crCount && static_cast<double>(controlRatio()) <= textControlShare;
}

ByteClass ByteStatistics::classify() const
{
    if (nulCount > 0)
        return ByteClass::BinaryBytes;
    if (eightBitCount > 0)
        return isTextForm() ? ByteClass::EightBitLines : ByteClass::BinaryBytes;
    return isTextForm() ? ByteClass::SevenBitLines : ByteClass::SevenBitRaw;
}

QVector<Headers::contentEncoding> encodingsForData(const QByteArray &data)
{
    const ByteStatistics statistics(data);
    QVector<Headers::contentEncoding> result;
    switch (statistics.classify()) {
    case ByteClass::BinaryBytes:
        return {Headers::EncodingBase64};
    case ByteClass::SevenBitLines:
        result = {Headers::Encoding7Bit, Headers::Encoding8Bit};
        break;
    case ByteClass::EightBitLines:
        result = {Headers::Encoding8Bit};
        break;
    case ByteClass::SevenBitRaw:
        break;
    }
    if (static_cast<double>(statistics.printableRatio()) > quotedPrintableShare)
        result << Headers::EncodingQuotedPrintable << Headers::EncodingBase64;
    else
        result << Headers::EncodingBase64 << Headers::EncodingQuotedPrintable;
    return result;
}

QString nameForEncoding(Headers::contentEncoding encoding)
{
    switch (encoding) {
    case Headers::Encoding7Bit:
        return QStringLiteral("7bit");
    case Headers::Encoding8Bit:
        return QStringLiteral("8bit");
    case Headers::EncodingQuotedPrintable:
        return QStringLiteral("quoted-printable");
    case Headers::EncodingBase64:
        return QStringLiteral("base64");
    case Headers::EncodingUuencode:
        return QStringLiteral("uuencode");
    case Headers::EncodingBinary:
        return QStringLiteral("binary");
    }
    return QStringLiteral("unknown");
}

} // namespace Velin
