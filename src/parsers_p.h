#ifndef VELIN_PARSERS_P_H
#define VELIN_PARSERS_P_H

#include <QByteArray>
#include <QVector>

namespace Velin {
namespace Parser {

// `length` bytes of a source, from `offset`.
struct Span {
    int offset = 0;
    int length = 0;
};

// Cuts a multipart body into its parts at the lines that begin with "--"
// and the boundary, and collects the preamble and the epilogue. Only LF
// counts as a line end. The body is searched in place: the pieces are spans
// of it, copied only when asked for as bytes. The splitter keeps a shared
// copy of the body while it lives.
class BoundarySplitter
{
public:
    BoundarySplitter(const QByteArray &source, const QByteArray &boundary);

    // Returns true when at least one part was found.
    bool parse();

    // Where the parts lie in the body, in body order.
    const QVector<Span> &partSpans() const { return m_parts; }
    // Copies of the parts, which share nothing with each other.
    QVector<QByteArray> parts() const;
    QByteArray preamble() const;
    QByteArray epilogue() const;

private:
    int findLineStartDelimiter(int from) const;
    bool isClosingAt(int position) const;
    QByteArray bytesOf(Span span) const;

    QByteArray m_source;
    QByteArray m_delimiter;
    Span m_preamble;
    Span m_epilogue;
    QVector<Span> m_parts;
};

} // namespace Parser
} // namespace Velin

#endif
