#ifndef VELIN_TOOL_JSONWRITER_H
#define VELIN_TOOL_JSONWRITER_H

#include <QByteArray>
#include <QString>
#include <QVector>

// A streaming writer of compact JSON into one byte array: members come out
// in the order they are written, so a record has a fixed key order, and
// nothing depends on the locale. Strings are written as UTF-8 with the
// characters JSON requires escaped, and U+2028 and U+2029 too (a JSON line
// stays one line for any reader); text that is not valid Unicode (a lone
// surrogate, bytes that are not UTF-8) is written with U+FFFD in its place.
namespace VelinTool {

class JsonWriter
{
public:
    JsonWriter() = default;
    // Writes on after the bytes of `start`, whose storage it takes over
    // (take() gives it back), so that records go one after another into
    // one array.
    explicit JsonWriter(QByteArray &&start);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The name of the next member of the current object; `name` is ASCII
    // that needs no escape.
    void key(const char *name);
    // A member name given as text (a header field name, a part id).
    void key(const QString &name);

    void value(const QString &text);
    void value(const char *ascii);
    void value(qint64 number);
    void value(int number) { value(qint64(number)); }
    void value(bool flag);
    void null();
    // A string from bytes meant to be UTF-8; false when some were not and
    // were written as U+FFFD.
    bool utf8Value(const char *data, int size);
    bool utf8Value(const QByteArray &bytes) { return utf8Value(bytes.constData(), bytes.size()); }
    // A string or null for a null QString.
    void valueOrNull(const QString &text);

    // key() and value() in one.
    template<typename T>
    void member(const char *name, const T &v)
    {
        key(name);
        value(v);
    }

    // JSON text made by another writer: a whole value, or members of the
    // current object ("a":1,"b":2) without braces.
    void rawValue(const QByteArray &json);
    void rawMembers(const QByteArray &members);

    // A line end after a complete value, as in JSON Lines.
    void endLine();

    // Bytes written so far; complete JSON once every container is closed.
    QByteArray take();
    void clear();

private:
    void separate();
    void appendString(const QString &text);
    // Room for `n` more bytes.
    void reserve(int n)
    {
        if (m_capacity - m_size < n)
            grow(n);
    }
    void grow(int n);
    void put(char c)
    {
        reserve(1);
        m_data[m_size++] = c;
    }
    void put(const char *data, int size);
    void putEscape(unsigned c);

    QByteArray m_out; // m_capacity bytes, the first m_size of them written
    char *m_data = nullptr; // those of m_out
    int m_size = 0;
    int m_capacity = 0;
    // For each open container: whether it has an element yet.
    QVector<bool> m_hasElement;
    bool m_afterKey = false;
};

namespace Utf8 {

// Whether `bytes` are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValid(const char *data, int size);
// The bytes with each ill-formed sequence replaced by U+FFFD (as UTF-8), one
// per maximal ill-formed subpart; `replaced` tells whether any was.
QByteArray sanitized(const char *data, int size, bool &replaced);

} // namespace Utf8

} // namespace VelinTool

#endif
