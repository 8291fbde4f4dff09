#include "jsonwriter.h"

#include <cstring>

namespace VelinTool {

namespace {

enum ByteClass : unsigned char {
    Plain, // ASCII that stands for itself in a JSON string
    Escaped, // a control, '"' or '\\'
    NonAscii, // the start or the rest of a multi-byte sequence
};

struct ByteClasses {
    unsigned char of[256];
    constexpr ByteClasses()
        : of()
    {
        for (int c = 0; c < 256; ++c)
            of[c] = c < 0x20 || c == '"' || c == '\\' ? Escaped : c >= 0x80 ? NonAscii : Plain;
    }
};

constexpr ByteClasses byteClasses;

const char hexDigits[] = "0123456789abcdef";
const char replacement[] = "\xEF\xBF\xBD";

void appendEscape(QByteArray &out, unsigned c)
{
    switch (c) {
    case '"':
        out.append("\\\"", 2);
        return;
    case '\\':
        out.append("\\\\", 2);
        return;
    case '\n':
        out.append("\\n", 2);
        return;
    case '\r':
        out.append("\\r", 2);
        return;
    case '\t':
        out.append("\\t", 2);
        return;
    case '\b':
        out.append("\\b", 2);
        return;
    case '\f':
        out.append("\\f", 2);
        return;
    default:
        break;
    }
    const char escape[6] = {'\\', 'u', hexDigits[(c >> 12) & 0xF], hexDigits[(c >> 8) & 0xF],
                            hexDigits[(c >> 4) & 0xF], hexDigits[c & 0xF]};
    out.append(escape, 6);
}

// The length of the well-formed UTF-8 sequence at `p` (2 to 4 bytes, the
// lead byte not being ASCII), or 0 with `skip` set to the bytes of the
// ill-formed subpart that one U+FFFD stands for.
int sequenceLength(const unsigned char *p, const unsigned char *end, int &skip)
{
    const unsigned char lead = p[0];
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        skip = 1;
        return 0;
    }
    int i = 1;
    for (; i < length && p + i < end; ++i) {
        const unsigned char c = p[i];
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF))
            break;
    }
    if (i == length)
        return length;
    skip = i;
    return 0;
}

} // namespace

namespace Utf8 {

bool isValid(const char *data, int size)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *const end = p + size;
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        int skip = 0;
        const int length = sequenceLength(p, end, skip);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

QByteArray sanitized(const char *data, int size, bool &replaced)
{
    replaced = false;
    if (isValid(data, size))
        return QByteArray(data, size);
    QByteArray out;
    out.reserve(size + 8);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *const end = p + size;
    while (p < end) {
        if (*p < 0x80) {
            out.append(char(*p++));
            continue;
        }
        int skip = 0;
        const int length = sequenceLength(p, end, skip);
        if (length > 0) {
            out.append(reinterpret_cast<const char *>(p), length);
            p += length;
        } else {
            out.append(replacement, 3);
            replaced = true;
            p += skip;
        }
    }
    return out;
}

} // namespace Utf8

void JsonWriter::separate()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_hasElement.isEmpty())
        return;
    if (m_hasElement.last())
        m_out.append(',');
    m_hasElement.last() = true;
}

void JsonWriter::beginObject()
{
    separate();
    m_out.append('{');
    m_hasElement.append(false);
}

void JsonWriter::endObject()
{
    m_out.append('}');
    m_hasElement.removeLast();
}

void JsonWriter::beginArray()
{
    separate();
    m_out.append('[');
    m_hasElement.append(false);
}

void JsonWriter::endArray()
{
    m_out.append(']');
    m_hasElement.removeLast();
}

void JsonWriter::key(const char *name)
{
    separate();
    m_out.append('"');
    m_out.append(name);
    m_out.append("\":", 2);
    m_afterKey = true;
}

void JsonWriter::key(const QString &name)
{
    separate();
    appendString(name);
    m_out.append(':');
    m_afterKey = true;
}

void JsonWriter::appendString(const QString &text)
{
    m_out.append('"');
    const ushort *units = text.utf16();
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        uint c = units[i];
        if (c < 0x80) {
            if (byteClasses.of[c] == Plain)
                m_out.append(char(c));
            else
                appendEscape(m_out, c);
            continue;
        }
        if (c < 0x800) {
            m_out.append(char(0xC0 | (c >> 6)));
            m_out.append(char(0x80 | (c & 0x3F)));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            const bool paired = c <= 0xDBFF && i + 1 < size && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
            if (!paired) {
                m_out.append(replacement, 3);
                continue;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
            m_out.append(char(0xF0 | (c >> 18)));
            m_out.append(char(0x80 | ((c >> 12) & 0x3F)));
            m_out.append(char(0x80 | ((c >> 6) & 0x3F)));
            m_out.append(char(0x80 | (c & 0x3F)));
            continue;
        }
        if (c == 0x2028 || c == 0x2029) {
            appendEscape(m_out, c);
            continue;
        }
        m_out.append(char(0xE0 | (c >> 12)));
        m_out.append(char(0x80 | ((c >> 6) & 0x3F)));
        m_out.append(char(0x80 | (c & 0x3F)));
    }
    m_out.append('"');
}

void JsonWriter::value(const QString &text)
{
    separate();
    appendString(text);
}

void JsonWriter::value(const char *ascii)
{
    utf8Value(ascii, int(std::strlen(ascii)));
}

bool JsonWriter::utf8Value(const char *data, int size)
{
    separate();
    bool valid = true;
    m_out.append('"');
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *const end = p + size;
    while (p < end) {
        const unsigned char *run = p;
        while (p < end && byteClasses.of[*p] == Plain)
            ++p;
        if (p > run)
            m_out.append(reinterpret_cast<const char *>(run), int(p - run));
        if (p == end)
            break;
        if (byteClasses.of[*p] == Escaped) {
            appendEscape(m_out, *p++);
            continue;
        }
        int skip = 0;
        const int length = sequenceLength(p, end, skip);
        if (length == 0) {
            m_out.append(replacement, 3);
            valid = false;
            p += skip;
        } else if (length == 3 && p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
            appendEscape(m_out, p[2] == 0xA8 ? 0x2028 : 0x2029);
            p += 3;
        } else {
            m_out.append(reinterpret_cast<const char *>(p), length);
            p += length;
        }
    }
    m_out.append('"');
    return valid;
}

void JsonWriter::valueOrNull(const QString &text)
{
    if (text.isNull())
        null();
    else
        value(text);
}

void JsonWriter::value(qint64 number)
{
    separate();
    m_out.append(QByteArray::number(number));
}

void JsonWriter::value(bool flag)
{
    separate();
    m_out.append(flag ? "true" : "false");
}

void JsonWriter::null()
{
    separate();
    m_out.append("null", 4);
}

QByteArray JsonWriter::take()
{
    QByteArray out;
    out.swap(m_out);
    m_hasElement.clear();
    m_afterKey = false;
    return out;
}

void JsonWriter::clear()
{
    m_out.clear();
    m_hasElement.clear();
    m_afterKey = false;
}

} // namespace VelinTool
