#ifndef VELIN_PARSERS_P_H
#define VELIN_PARSERS_P_H

#include <QByteArray>
#include <QVector>

namespace Velin {
namespace Parser {

// Cuts a multipart body into its parts at the lines that begin with "--"
// and the boundary, and collects the preamble and the epilogue. Only LF
// counts as a line end. The parts share nothing with each other; the body is
// searched in place and only the returned pieces are copied. The splitter
// keeps a shared copy of the body while it lives.
class BoundarySplitter
{
public:
    BoundarySplitter(const QByteArray &source, const QByteArray &boundary);

    // Returns true when at least one part was found.
    bool parse();

    const QVector<QByteArray> &parts() const { return m_parts; }
    // Hands the parts over, leaving none behind.
    QVector<QByteArray> takeParts();
    const QByteArray &preamble() const { return m_preamble; }
    const QByteArray &epilogue() const { return m_epilogue; }

private:
    int findLineStartDelimiter(int from) const;
    bool isClosingAt(int position) const;

    QByteArray m_source;
    QByteArray m_delimiter;
    QByteArray m_preamble;
    QByteArray m_epilogue;
    QVector<QByteArray> m_parts;
};

} // namespace Parser
} // namespace Velin

#endif
