// uudecode: the first block of a "begin" line, data lines and an "end" line.
// Decoding is tolerant: CR before LF, blank lines, trailing blanks that a
// transport stripped (read as zero sextets) and a missing "end" line pass.
#include "codecs_p.h"

#include <cstring>

namespace VelinCodecs {
namespace Internal {
namespace {

// One line of the input without its line end (LF, or CR LF).
struct Line {
    const char *begin;
    const char *end;
    const char *next;
};

Line lineAt(const char *s, const char *send)
{
    const char *const lf = findByte(s, send, '\n');
    Line line{s, lf ? lf : send, lf ? lf + 1 : send};
    if (line.end != line.begin && line.end[-1] == '\r') {
        --line.end;
    }
    return line;
}

bool startsWith(const Line &line, const char *prefix, int length)
{
    return line.end - line.begin >= length && std::memcmp(line.begin, prefix, static_cast<size_t>(length)) == 0;
}

// "begin", a blank and the file mode.
bool isBeginLine(const Line &line)
{
    return startsWith(line, "begin ", 6) && line.end - line.begin > 6 && line.begin[6] >= '0'
        && line.begin[6] <= '9';
}

bool isEndLine(const Line &line)
{
    return startsWith(line, "end", 3)
        && (line.end - line.begin == 3 || isBlank(line.begin[3]));
}

int sextet(char c)
{
    return (static_cast<unsigned char>(c) - 0x20) & 0x3f;
}

// Bytes that a data line declares in its first character.
int declaredLength(const Line &line)
{
    return sextet(*line.begin);
}

// A line that is certainly data: every character in the uuencode range and
// enough of them for the length it declares.
bool isStrictDataLine(const Line &line, int length)
{
    for (const char *p = line.begin; p != line.end; ++p) {
        if (*p < 0x20 || *p > 0x60) {
            return false;
        }
    }
    return length > 0 && line.end - line.begin - 1 >= (length + 2) / 3 * 4;
}

// Calls `dataLine(line, length)` for each data line of the first block.
// Without a "begin" line the data is taken to start at the first line that
// is certainly data (a file split over several messages) and to end at the
// first line that is not.
template<typename Visitor>
void forEachDataLine(const char *s, const char *send, Visitor &&dataLine)
{
    const char *p = s;
    bool framed = false;
    while (p != send && !framed) {
        const Line line = lineAt(p, send);
        framed = isBeginLine(line);
        p = line.next;
    }
    if (!framed) {
        p = s;
    }
    bool inData = framed;
    while (p != send) {
        const Line line = lineAt(p, send);
        p = line.next;
        if (line.begin == line.end) {
            continue;
        }
        if (isEndLine(line)) {
            return;
        }
        const int length = declaredLength(line);
        if (framed) {
            if (length == 0) {
                return; // the zero-length line that precedes "end"
            }
            dataLine(line, length);
        } else if (isStrictDataLine(line, length)) {
            inData = true;
            dataLine(line, length);
        } else if (inData) {
            return;
        }
    }
}

// Writes the `length` bytes of a data line; missing characters count as zero.
char *decodeLine(const Line &line, int length, char *d)
{
    const char *c = line.begin + 1;
    for (int i = 0; i < length; i += 3) {
        int v[4];
        for (int &value : v) {
            value = c < line.end ? sextet(*c++) : 0;
        }
        const unsigned char bytes[3] = {
            static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4)),
            static_cast<unsigned char>((v[1] << 4) | (v[2] >> 2)),
            static_cast<unsigned char>((v[2] << 6) | v[3]),
        };
        const int count = qMin(3, length - i);
        std::memcpy(d, bytes, static_cast<size_t>(count));
        d += count;
    }
    return d;
}

} // namespace
} // namespace Internal

void uudecode(const QByteArray &in, QByteArray &out)
{
    using namespace Internal;
    const char *const s = in.constData();
    const char *const send = s + in.size();
    long long size = 0;
    forEachDataLine(s, send, [&size](const Line &, int length) { size += length; });
    if (size > maxByteArraySize) {
        out.clear(); // cannot be held in a QByteArray
        return;
    }
    QByteArray result(static_cast<int>(size), Qt::Uninitialized);
    char *d = result.data();
    forEachDataLine(s, send, [&d](const Line &line, int length) { d = decodeLine(line, length, d); });
    out = result;
}

QByteArray uudecode(const QByteArray &in)
{
    QByteArray out;
    uudecode(in, out);
    return out;
}

} // namespace VelinCodecs
