// What the grammar's units share: header bytes turned into text, and codec
// runs over a range.
#include "header_parsing_p.h"

#include <textcodec_p.h>
#include <velincodecs.h>

#include <memory>

namespace Velin {
namespace HeaderParsing {

// Splits the range into alternating ASCII and 8-bit runs and picks a charset for each 8-bit run by
// itself, so one stray Latin-1 byte does not spoil UTF-8 elsewhere: the bytes C3 A9 20 E9 give "é
// é".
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
        const int length = int(p - eightBitStart);
        if (length == 0)
            continue;
        // A multi-byte UTF-8 character has only 8-bit bytes, so the split never cuts one.
        if (VelinCodecs::isValidUtf8(eightBitStart, length))
            out.append(QString::fromUtf8(eightBitStart, length));
        else
            out.append(QLatin1String(eightBitStart, length));
    }
}

bool runDecoder(const VelinCodecs::Codec &codec, const char *begin, const char *end,
                QByteArray &out)
{
    const int length = int(end - begin);
    std::unique_ptr<VelinCodecs::Decoder> decoder(codec.makeDecoder(VelinCodecs::NewlineLF));
    // Sized before data() is taken, since resizing may move the buffer that `written` points into.
    out.resize(qMax(0, codec.maxDecodedSizeFor(length, VelinCodecs::NewlineLF)));
    char *written = out.data();
    const char *in = begin;
    const bool complete = decoder->decode(in, end, written, out.constData() + out.size());
    // Also done when decoding fails, so `out` then holds just what was written until that point.
    out.truncate(int(written - out.constData()));
    return complete;
}

} // namespace HeaderParsing
} // namespace Velin
