// Header blocks: an entity split into head and body, and a head read field
// by field into header objects.
#include "headerblock_p.h"

#include "Velin/header_parsing.h"
#include "Velin/headers.h"
#include "Velin/util.h"
#include "ascii_p.h"
#include "headerfactory_p.h"
#include "headers_p.h"
#include "util_p.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace Velin {
namespace HeaderParsing {

namespace {

// The position of the first "\n\n" in `bytes`, or -1.
int indexOfEmptyLine(const QByteArray &bytes)
{
    const char *const begin = bytes.constData();
    const char *const second = Ascii::findLineStartingWith<'\n'>(begin, begin + bytes.size());
    return second ? int(second - 1 - begin) : -1;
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
    // Further empty lines after the separator belong to the body, which then
    // keeps one more LF in front of them: the separator's second one.
    const int bodyStart = separator + 2;
    const bool moreEmptyLines = bodyStart < source.size() && source.at(bodyStart) == '\n';
    body = source.mid(moreEmptyLines ? bodyStart - 1 : bodyStart);
}

namespace {

// Whether the `length` bytes at `name` hold a NUL byte.
bool holdsNul(const char *name, int length)
{
    return std::memchr(name, '\0', size_t(length)) != nullptr;
}

// A Generic header named by the `length` bytes at `name`, exactly as written;
// `nulInName` tells whether they hold a NUL byte. Its name is a C string, so
// a NUL byte in it is written as "?": cut off there, "To\0x" would come back
// out as a "To" field.
Headers::Base *genericHeader(const char *name, int length, bool nulInName)
{
    if (!nulInName)
        return new Headers::Generic(name, length);
    QByteArray visible(name, length);
    visible.replace('\0', '?');
    return new Headers::Generic(visible.constData(), visible.size());
}

// Gives the header that has read its value the bytes of its field, the
// `length` bytes at `start` of `head`, so that the field is written back as
// it stood while the header is unchanged: as a span of `*copy`, the copy of
// `head` from keepableCopy() that the headers of one block share, or, when
// there is no `copy`, in a copy of its own. A name with a NUL byte is kept
// only in its rewritten form.
void keepRawField(Headers::Base *header, const QByteArray &head, int start, int length,
                  bool nulInName, const QByteArray *copy)
{
    const char *const field = head.constData() + start;
    if (nulInName)
        return;
    Headers::BasePrivate *const d = Headers::BasePrivate::get(header);
    if (!copy)
        d->keepRawField(QByteArray(field, length), 0, length);
    else
        d->keepRawField(*copy, start, length);
}

// Whether keepRawField() keeps the field as a span of `*copy`.
bool keptInCopy(const QByteArray *copy, bool nulInName)
{
    return copy && !nulInName;
}

// A copy of `head` that headers may keep their fields' bytes in, shared by
// all fields of the block rather than one copy per field. A byte array that
// holds its own storage is shared: the storage is freed only with its last
// holder and detached before anyone writes to it. One that reads bytes it
// does not own (QByteArray::fromRawData, which reports no capacity) is
// copied, as those bytes may go once the block has been read.
QByteArray keepableCopy(const QByteArray &head)
{
    return head.capacity() >= head.size() ? head : QByteArray(head.constData(), head.size());
}

// readHeaderAt(), the header keeping its field as keepRawField() says.
Headers::Base *readField(const QByteArray &head, int start, int &end, const QByteArray *copy)
{
    const char *const data = head.constData();
    const int size = head.size();
    if (start < 0 || start >= size)
        return nullptr;
    const char *const colonAt = Ascii::findByte(data + start, data + size, ':');
    if (!colonAt)
        return nullptr;
    const int colon = int(colonAt - data);

    // Whatever stands before the colon is the name, a line without a colon
    // before it included. A registered name holds no NUL byte, so only a
    // name without a class of its own is searched for one.
    const int nameLength = colon - start;
    Headers::Base *header =
        nameLength > 0 ? Headers::headerForName(data + start, size_t(nameLength)) : nullptr;
    const bool nulInName = !header && holdsNul(data + start, nameLength);
    if (!header)
        header = genericHeader(data + start, nameLength, nulInName);

    // One blank after the colon is dropped; further white space is the
    // value parsers' to skip.
    int valueStart = colon + 1;
    if (valueStart < size - 1 && data[valueStart] == ' ')
        ++valueStart;
    bool folded = false;
    end = findValueEnd(head, valueStart, &folded);
    const int valueLength = qMax(end - valueStart, 0);
    // A header that keeps its field in the block's shared copy may read its
    // value from there later.
    if (!keptInCopy(copy, nulInName)
        || !Headers::BasePrivate::get(header)->deferValue(data + valueStart, valueStart, valueLength,
                                                        folded)) {
        if (folded)
            header->from7BitString(unfoldHeader(data + valueStart, size_t(valueLength)));
        else
            header->from7BitString(data + valueStart, size_t(valueLength));
    }
    keepRawField(header, head, start, end - start, nulInName, copy);
    return header;
}

} // namespace

Headers::Base *readHeaderAt(const QByteArray &head, int start, int &end)
{
    return readField(head, start, end, nullptr);
}

QVector<Headers::Base *> readHeaderList(const QByteArray &head)
{
    if (head.isEmpty())
        return {};
    // Collected on the stack first, so that the list is allocated once, at
    // its size, instead of growing field by field.
    QVarLengthArray<Headers::Base *, 64> read;
    const QByteArray copy = keepableCopy(head);
    int position = 0;
    while (position < copy.size()) {
        int end = 0;
        Headers::Base *header = readField(copy, position, end, &copy);
        // A trailing stretch without a colon holds no field.
        if (!header)
            break;
        read.append(header);
        position = end + 1;
    }
    QVector<Headers::Base *> headers(read.size());
    std::copy(read.cbegin(), read.cend(), headers.begin());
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
