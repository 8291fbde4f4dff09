// Header blocks: an entity split into head and body, and a head read field
// by field into header objects.
#include "headerblock_p.h"

#include "Velin/header_parsing.h"
#include "Velin/headers.h"
#include "Velin/util.h"
#include "ascii_p.h"
#include "headerfactory_p.h"
#include "util_p.h"

#include <cstring>

namespace Velin {
namespace HeaderParsing {

namespace {

// The position of the first "\n\n" in `bytes`, or -1: one memchr per line
// rather than a general substring search.
int indexOfEmptyLine(const QByteArray &bytes)
{
    const char *const begin = bytes.constData();
    const char *const end = begin + bytes.size();
    const char *p = begin;
    while (p != end) {
        const char *const lf = Ascii::findByte(p, end, '\n');
        if (!lf || lf + 1 == end)
            return -1;
        if (lf[1] == '\n')
            return int(lf - begin);
        p = lf + 1;
    }
    return -1;
}

} // namespace

void extractHeaderAndBody(const QByteArray &content, QByteArray &header, QByteArray &body)
{
    // A shared copy, so that `content` may also be passed as `header` or `body`.
    const QByteArray source = content;
    header.clear();
    body.clear();
    // An entity that starts with an empty line has no header block.
    if (source.startsWith('\n')) {
        body = source.mid(1);
        return;
    }
    const int separator = indexOfEmptyLine(source);
    if (separator < 0) {
        header = source;
        return;
    }
    header = source.left(separator + 1);
    body = source.mid(separator + 2);
    // Further empty lines after the separator belong to the body, which then
    // keeps one more LF in front of them.
    if (body.startsWith('\n'))
        body.prepend('\n');
}

namespace {

// A Generic header named by the `length` bytes at `name`, exactly as written.
// Its name is a C string, so a NUL byte in it is written as "?": cut off
// there, "To\0x" would come back out as a "To" field.
Headers::Base *genericHeader(const char *name, int length)
{
    if (!std::memchr(name, '\0', size_t(length)))
        return new Headers::Generic(name, length);
    QByteArray visible(name, length);
    visible.replace('\0', '?');
    return new Headers::Generic(visible.constData(), visible.size());
}

} // namespace

Headers::Base *readHeaderAt(const QByteArray &head, int start, int &end)
{
    // (A negative start would make indexOf count from the end.)
    const int colon = start < 0 ? -1 : head.indexOf(':', start);
    if (colon < 0)
        return nullptr;
    const char *const data = head.constData();
    const int size = head.size();

    // Whatever stands before the colon is the name, a line without a colon
    // before it included.
    const int nameLength = colon - start;
    Headers::Base *header =
        nameLength > 0 ? Headers::headerForName(data + start, size_t(nameLength)) : nullptr;
    if (!header)
        header = genericHeader(data + start, nameLength);

    // One blank after the colon is dropped; further white space is the
    // value parsers' to skip.
    int valueStart = colon + 1;
    if (valueStart < size - 1 && data[valueStart] == ' ')
        ++valueStart;
    bool folded = false;
    end = findValueEnd(head, valueStart, &folded);
    const int valueLength = qMax(end - valueStart, 0);
    if (folded)
        header->from7BitString(unfoldHeader(data + valueStart, size_t(valueLength)));
    else
        header->from7BitString(data + valueStart, size_t(valueLength));
    return header;
}

QVector<Headers::Base *> readHeaderList(const QByteArray &head)
{
    QVector<Headers::Base *> headers;
    int position = 0;
    while (position < head.size()) {
        int end = 0;
        Headers::Base *header = readHeaderAt(head, position, end);
        // A trailing stretch without a colon holds no field.
        if (!header)
            break;
        headers.append(header);
        position = end + 1;
    }
    return headers;
}

Headers::Base *extractFirstHeader(QByteArray &head)
{
    int end = 0;
    Headers::Base *header = readHeaderAt(head, 0, end);
    if (header)
        head.remove(0, end + 1);
    else
        head.clear();
    return header;
}

} // namespace HeaderParsing
} // namespace Velin
