#ifndef VELIN_PARSERS_P_H
#define VELIN_PARSERS_P_H

#include <QByteArray>
#include <QByteArrayMatcher>
#include <QVector>

namespace Velin {
namespace Parser {

// `length` bytes of a source, from `offset`.
struct Span {
    int offset = 0;
    int length = 0;
};

// The delimiter lines of one boundary: "--" and the boundary at the start of
// a line (the start of the text or after an LF), followed by the line end
// (LF, or the end of the text), a CR, a blank, or "--" (a close delimiter,
// whatever follows it). After any other byte the line is text, so that a
// boundary is never taken for the prefix of a longer one. The splitter cuts
// a body at these lines, and the writer checks with them that no part holds
// one.
class DelimiterLines
{
public:
    explicit DelimiterLines(const QByteArray &boundary);

    // The length of "--" and the boundary.
    int length() const { return m_length; }
    // Where the first delimiter line at or after `from` starts in the `size`
    // bytes at `text`, or -1. Nothing at or past `text + size` is read.
    int find(const char *text, int size, int from) const;
    // Whether the delimiter line at `position` (found by find()) is a close
    // delimiter.
    bool isClosing(const char *text, int size, int position) const;

private:
    bool endsDelimiter(const char *text, int size, int after) const;

    int m_length;
    // "--" and the boundary, and the same after an LF: every match of the
    // second starts a line.
    QByteArray m_delimiter;
    QByteArrayMatcher m_afterLineEnd;
};

// Cuts a multipart body into its parts at its delimiter lines, and collects
// the preamble and the epilogue. Only LF counts as a line end. The body is
// searched in place: the pieces are spans of it, copied only when asked for
// as bytes. The splitter keeps a shared copy of the body while it lives.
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
    int findDelimiterLine(int from) const;
    bool isClosingAt(int position) const;
    QByteArray bytesOf(Span span) const;

    QByteArray m_source;
    DelimiterLines m_lines;
    Span m_preamble;
    Span m_epilogue;
    QVector<Span> m_parts;
};

} // namespace Parser
} // namespace Velin

#endif
