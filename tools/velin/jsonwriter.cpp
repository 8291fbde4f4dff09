/*
 * Builds JSON text by appending to one growing byte array, with a stack of flags that decides
 * where commas go. Keys, values and opening brackets first go through separate(), then their bytes
 * through put(), which makes room before it writes. Strings come in as UTF-16 or as bytes and
 * leave as UTF-8; the bytes are checked by the same sequence scan that the Utf8 functions use.
 * Calls must nest as JSON does, with a key before each member's value, since the writer does not
 * check their order.
 */
#include "jsonwriter.h"

#include <algorithm>
#include <cstring>

namespace VelinTool {

namespace {

enum ByteClass : unsigned char {
    Plain, // ASCII that stands for itself in a JSON string
    Escaped, // a control, '"' or '\\'
    NonAscii, // the start or the rest of a multi-byte sequence
};

// Filled at compile time, so that the string loops classify a byte with one lookup. 0x7F counts as
// Plain, since JSON asks for escapes only below 0x20 and for the quote and the backslash.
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

// The length of the well-formed UTF-8 sequence at `p` (2 to 4 bytes, the
// lead byte not being ASCII), or 0 with `skip` set to the bytes of the
// ill-formed subpart that one U+FFFD stands for.
int sequenceLength(const unsigned char *p, const unsigned char *end, int &skip)
{
    // Only the second byte has a range that depends on the lead; later ones run from 80 to BF. E0
    // needs at least A0 and F0 at least 90, which rules out overlong forms; ED stops at 9F to keep
    // out surrogates, and F4 at 8F to stay within U+10FFFF.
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
        // C0, C1, F5 and above, or a continuation byte without a lead: no sequence starts here.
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
    // The lead and the bytes that still fitted go as one. In E2 82 41 the scan stops at 41 with i
    // = 2, so one U+FFFD stands for two bytes and 41 is read next as a letter. The skip is at
    // least 1, so the callers' loops advance.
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

JsonWriter::JsonWriter(QByteArray &&start)
    : m_out(std::move(start))
{
    // The room the array has already is written into without growing it.
    m_size = m_out.size();
    // An array that wraps bytes it does not own reports a capacity of 0, so its size is the lower
    // bound.
    m_capacity = std::max(m_size, int(m_out.capacity()));
    m_out.resize(m_capacity);
    m_data = m_out.data();
}

void JsonWriter::endLine()
{
    put('\n');
}

void JsonWriter::grow(int n)
{
    // Doubling keeps reallocations few over many small puts; the other term covers a large piece
    // and the empty start, where one byte gives 0 + 1 + 256 = 257. Resizing may move the storage,
    // so m_data is taken anew.
    m_capacity = std::max(m_capacity * 2, m_size + n + 256);
    m_out.resize(m_capacity);
    m_data = m_out.data();
}

void JsonWriter::put(const char *data, int size)
{
    reserve(size);
    std::memcpy(m_data + m_size, data, size_t(size));
    m_size += size;
}

void JsonWriter::putEscape(unsigned c)
{
    switch (c) {
    case '"':
        put("\\\"", 2);
        return;
    case '\\':
        put("\\\\", 2);
        return;
    case '\n':
        put("\\n", 2);
        return;
    case '\r':
        put("\\r", 2);
        return;
    case '\t':
        put("\\t", 2);
        return;
    case '\b':
        put("\\b", 2);
        return;
    case '\f':
        put("\\f", 2);
        return;
    default:
        break;
    }
    const char escape[6] = {'\\', 'u', hexDigits[(c >> 12) & 0xF], hexDigits[(c >> 8) & 0xF],
                            hexDigits[(c >> 4) & 0xF], hexDigits[c & 0xF]};
    put(escape, 6);
}

void JsonWriter::separate()
{
    // In {"a":1,"b":2} the key a finds the flag false and sets it; the value 1 follows a key and
    // only clears m_afterKey; the key b finds the flag true and writes the comma.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    // Outside every container nothing is separated, so endLine() alone stands between records.
    if (m_hasElement.isEmpty())
        return;
    if (m_hasElement.last())
        put(',');
    m_hasElement.last() = true;
}

void JsonWriter::beginObject()
{
    // Comes before the append below, so that the comma is settled in the surrounding container.
    separate();
    put('{');
    m_hasElement.append(false);
}

void JsonWriter::endObject()
{
    put('}');
    m_hasElement.removeLast();
}

void JsonWriter::beginArray()
{
    separate();
    put('[');
    m_hasElement.append(false);
}

void JsonWriter::endArray()
{
    put(']');
    m_hasElement.removeLast();
}

void JsonWriter::key(const char *name)
{
    separate();
    put('"');
    put(name, int(std::strlen(name)));
    put("\":", 2);
    m_afterKey = true;
}

void JsonWriter::key(const QString &name)
{
    separate();
    appendString(name);
    put(':');
    m_afterKey = true;
}

void JsonWriter::appendString(const QString &text)
{
    put('"');
    const ushort *units = text.utf16();
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        uint c = units[i];
        if (c < 0x80) {
            if (byteClasses.of[c] == Plain)
                put(char(c));
            else
                putEscape(c);
            continue;
        }
        if (c < 0x800) {
            put(char(0xC0 | (c >> 6)));
            put(char(0x80 | (c & 0x3F)));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            // A high surrogate takes the next unit only when that is a low one; otherwise it alone
            // becomes U+FFFD and the next unit is read by itself. In hex, D83D DE00 gives 10000 +
            // F400 + 200 = 1F600, written as F0 9F 98 80.
            const bool paired = c <= 0xDBFF && i + 1 < size && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
            if (!paired) {
                put(replacement, 3);
                continue;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
            put(char(0xF0 | (c >> 18)));
            put(char(0x80 | ((c >> 12) & 0x3F)));
            put(char(0x80 | ((c >> 6) & 0x3F)));
            put(char(0x80 | (c & 0x3F)));
            continue;
        }
        if (c == 0x2028 || c == 0x2029) {
            putEscape(c);
            continue;
        }
        put(char(0xE0 | (c >> 12)));
        put(char(0x80 | ((c >> 6) & 0x3F)));
        put(char(0x80 | (c & 0x3F)));
    }
    put('"');
}

void JsonWriter::value(const QString &text)
{
    separate();
    appendString(text);
}

// Without this overload a string literal would convert to bool and be written as true.
void JsonWriter::value(const char *ascii)
{
    utf8Value(ascii, int(std::strlen(ascii)));
}

bool JsonWriter::utf8Value(const char *data, int size)
{
    separate();
    bool valid = true;
    put('"');
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *const end = p + size;
    while (p < end) {
        const unsigned char *run = p;
        while (p < end && byteClasses.of[*p] == Plain)
            ++p;
        if (p > run)
            put(reinterpret_cast<const char *>(run), int(p - run));
        if (p == end)
            break;
        if (byteClasses.of[*p] == Escaped) {
            putEscape(*p++);
            continue;
        }
        int skip = 0;
        const int length = sequenceLength(p, end, skip);
        if (length == 0) {
            put(replacement, 3);
            valid = false;
            p += skip;
        } else if (length == 3 && p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
            putEscape(p[2] == 0xA8 ? 0x2028 : 0x2029);
            p += 3;
        } else {
            put(reinterpret_cast<const char *>(p), length);
            p += length;
        }
    }
    put('"');
    return valid;
}

// An empty string that is not null is written as "".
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
    const QByteArray digits = QByteArray::number(number);
    put(digits.constData(), digits.size());
}

void JsonWriter::value(bool flag)
{
    separate();
    if (flag)
        put("true", 4);
    else
        put("false", 5);
}

void JsonWriter::null()
{
    separate();
    put("null", 4);
}

void JsonWriter::rawValue(const QByteArray &json)
{
    separate();
    put(json.constData(), json.size());
}

void JsonWriter::rawMembers(const QByteArray &members)
{
    if (members.isEmpty())
        return;
    // One comma is enough, as the text brings its own between its members; for empty text it would
    // be left with nothing after it, hence the return above.
    separate();
    put(members.constData(), members.size());
}

QByteArray JsonWriter::take()
{
    // Cuts off the room not yet written. The clear() below also drops m_data, which points into
    // the array being handed out.
    m_out.resize(m_size);
    QByteArray out;
    out.swap(m_out);
    clear();
    return out;
}

void JsonWriter::clear()
{
    m_out.clear();
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_hasElement.clear();
    m_afterKey = false;
}

} // namespace VelinTool
