#include "parsers_p.h"

#include "content_p.h"

namespace Velin {
namespace Parser {

BoundarySplitter::BoundarySplitter(const QByteArray &source, const QByteArray &boundary)
    : m_source(source)
    , m_delimiter(QByteArrayLiteral("--") + boundary)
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

// The position of the next delimiter at or after `from` that begins a line:
// at position 0 or after an LF. -1 when there is none. (Only the first search
// starts at 0; later ones start after a delimiter line.)
int BoundarySplitter::findLineStartDelimiter(int from) const
{
    int position = m_source.indexOf(m_delimiter, from);
    while (position >= 0) {
        if (position == 0 || m_source.at(position - 1) == '\n')
            return position;
        position = m_source.indexOf(m_delimiter, position + m_delimiter.size());
    }
    return -1;
}

// Whether the two bytes at `position` are "--"; bytes beyond the end never match.
bool BoundarySplitter::isClosingAt(int position) const
{
    return position + 1 < m_source.size() && m_source.at(position) == '-'
        && m_source.at(position + 1) == '-';
}

bool BoundarySplitter::parse()
{
    m_parts.clear();
    m_preamble = Span();
    m_epilogue = Span();
    const int length = m_delimiter.size();

    const int first = findLineStartDelimiter(0);
    if (first < 0)
        return false;
    int after = first + length;
    if (isClosingAt(after))
        return false;
    if (first > 1)
        m_preamble = Span{0, first - 1};

    for (;;) {
        const int lineEnd = m_source.indexOf('\n', after);
        if (lineEnd < 0)
            break;
        const int start = lineEnd + 1;
        const int next = findLineStartDelimiter(start);
        if (next < 0) {
            m_parts.append(Span{start, m_source.size() - start});
            break;
        }
        // The LF before a delimiter belongs to the delimiter, not to the part.
        m_parts.append(Span{start, next > start ? next - 1 - start : 0});
        after = next + length;
        if (isClosingAt(after)) {
            const int closingEnd = m_source.indexOf('\n', after + 2);
            if (closingEnd >= 0)
                m_epilogue = Span{closingEnd + 1, m_source.size() - closingEnd - 1};
            break;
        }
    }
    return !m_parts.isEmpty();
}

} // namespace Parser

bool ContentPrivate::convertNonMimeBody(Content *node)
{
    // Turning uuencoded or yEnc files in a text body into a multipart tree
    // (or a "message/partial" node) comes with the uuencode and yEnc
    // detectors; until then a text body stays a leaf.
    Q_UNUSED(node)
    return false;
}

} // namespace Velin
