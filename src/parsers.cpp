#include "parsers_p.h"

#include "ascii_p.h"
#include "content_p.h"
#include "parsers_nonmime_p.h"

#include <cstring>

namespace Velin {
namespace Parser {

DelimiterLines::DelimiterLines(const QByteArray &boundary)
    : m_length(boundary.size() + 2)
    , m_delimiter(QByteArrayLiteral("--") + boundary)
    , m_afterLineEnd('\n' + m_delimiter)
{
}

int DelimiterLines::find(const char *text, int size, int from) const
{
    if (from == 0 && size >= m_length
        && std::memcmp(text, m_delimiter.constData(), size_t(m_length)) == 0
        && endsDelimiter(text, size, m_length)) {
        return 0;
    }
    // An LF right before `from` lets a line start there.
    int lineEnd = m_afterLineEnd.indexIn(text, size, qMax(from - 1, 0));
    while (lineEnd >= 0) {
        const int start = lineEnd + 1;
        if (endsDelimiter(text, size, start + m_length)) {
            return start;
        }
        lineEnd = m_afterLineEnd.indexIn(text, size, start);
    }
    return -1;
}

bool DelimiterLines::isClosing(const char *text, int size, int position) const
{
    const int after = position + m_length;
    return after + 1 < size && text[after] == '-' && text[after + 1] == '-';
}

// The byte after the boundary ends a delimiter when it is a line end, a CR
// or a blank (white space and text after it are ignored), or the first of
// "--"; the end of the text ends a line.
bool DelimiterLines::endsDelimiter(const char *text, int size, int after) const
{
    if (after == size) {
        return true;
    }
    const char c = text[after];
    return Ascii::isWhiteSpace(c) || (c == '-' && after + 1 < size && text[after + 1] == '-');
}

BoundarySplitter::BoundarySplitter(const QByteArray &source, const QByteArray &boundary)
    : m_source(source)
    , m_lines(boundary)
{
}

QVector<QByteArray> BoundarySplitter::parts() const
{
    QVector<QByteArray> result;
    result.reserve(m_parts.size());
    for (const Span span : m_parts)
        result.append(bytesOf(span));
    return result;
}

QByteArray BoundarySplitter::preamble() const
{
    return bytesOf(m_preamble);
}

QByteArray BoundarySplitter::epilogue() const
{
    return bytesOf(m_epilogue);
}

QByteArray BoundarySplitter::bytesOf(Span span) const
{
    return span.length > 0 ? m_source.mid(span.offset, span.length) : QByteArray();
}

// The position of the next delimiter line at or after `from`, or -1. (Only
// the first search starts at 0; later ones start after a delimiter line.)
int BoundarySplitter::findDelimiterLine(int from) const
{
    return m_lines.find(m_source.constData(), m_source.size(), from);
}

// Whether the delimiter line at `position` closes the body; bytes beyond the
// end never match.
bool BoundarySplitter::isClosingAt(int position) const
{
    return m_lines.isClosing(m_source.constData(), m_source.size(), position);
}

bool BoundarySplitter::parse()
{
    m_parts.clear();
    m_preamble = Span();
    m_epilogue = Span();
    const int length = m_lines.length();

    const int first = findDelimiterLine(0);
    if (first < 0 || isClosingAt(first))
        return false;
    if (first > 1)
        m_preamble = Span{0, first - 1};

    int after = first + length;
    for (;;) {
        const int lineEnd = m_source.indexOf('\n', after);
        if (lineEnd < 0)
            break;
        const int start = lineEnd + 1;
        const int next = findDelimiterLine(start);
        if (next < 0) {
            m_parts.append(Span{start, int(m_source.size()) - start});
            break;
        }
        // The LF before a delimiter belongs to the delimiter, not to the part.
        m_parts.append(Span{start, next > start ? next - 1 - start : 0});
        after = next + length;
        if (isClosingAt(next)) {
            const int closingEnd = m_source.indexOf('\n', after + 2);
            if (closingEnd >= 0)
                m_epilogue = Span{closingEnd + 1, int(m_source.size()) - closingEnd - 1};
            break;
        }
    }
    return !m_parts.isEmpty();
}

} // namespace Parser

// A text body that carries uuencoded or yEnc files becomes a multipart tree
// (or a "message/partial" node); the detectors are in parsers_nonmime.cpp.
// The head is rebuilt at once, so that the node written as parsed reads
// back as the tree it now is; a frozen node keeps the head it was read with.
bool ContentPrivate::convertNonMimeBody(Content *node)
{
    if (!Parser::hasUntransformedBody(node) || !Parser::mayHoldEncodedFiles(node)
        || !(Parser::convertUuencodedBody(node) || Parser::convertYencBody(node))) {
        return false;
    }
    if (!frozen) {
        // The node's own fields only: a Message adds its required fields
        // when it is assembled, not while it is read.
        head = node->Content::assembleHeaders();
    }
    return true;
}

} // namespace Velin
