#ifndef VELIN_BYTESTATISTICS_P_H
#define VELIN_BYTESTATISTICS_P_H

#include <QByteArray>

#include <cstdint>

namespace Velin {

// What a body is made of, as far as its transfer encoding is concerned.
enum class ByteClass {
    BinaryBytes = 1, // NUL bytes, or 8-bit bytes outside text lines
    SevenBitRaw = 2, // US-ASCII, but not in text lines
    EightBitLines = 3, // text lines with 8-bit bytes
    SevenBitLines = 4, // text lines of US-ASCII
};

// The kinds of bytes and the longest line of some data, counted in one pass
// when constructed. A line is the run of bytes between two LFs (or the start
// or end of the data); its length leaves out a CR right before its LF.
class ByteStatistics
{
public:
    explicit ByteStatistics(const QByteArray &data);

    ByteClass classify() const;
    // The share of printable bytes (TAB and 0x20-0x7E) and of control bytes
    // (below 0x20 apart from TAB, LF and CR, and DEL); 0 for no data. Single
    // precision, as the thresholds they are held against expect.
    float printableRatio() const;
    float controlRatio() const;

    // Every byte is counted in exactly one of these six.
    uint32_t nulCount = 0;
    uint32_t controlCount = 0;
    uint32_t crCount = 0;
    uint32_t lfCount = 0;
    uint32_t printableCount = 0;
    uint32_t eightBitCount = 0;
    // LFs with a CR right before them.
    uint32_t crlfCount = 0;
    uint32_t total = 0;
    uint32_t longestLine = 0;

private:
    bool isTextForm() const;
    void countLine(const char *begin, const char *lf);
};

} // namespace Velin

#endif
