#include "mbox.h"

#include <algorithm>
#include <cstring>

namespace VelinTool {
namespace Mbox {

namespace {

bool startsWithFrom(const char *s, const char *end)
{
    return end - s >= fromLineSize && std::memcmp(s, fromLine, fromLineSize) == 0;
}

} // namespace

const char *lineEnd(const char *s, const char *end)
{
    const void *lf = std::memchr(s, '\n', size_t(end - s));
    return lf ? static_cast<const char *>(lf) + 1 : nullptr;
}

namespace {

// Where the line that starts at `s` ends (after its LF), or `end`.
const char *nextLine(const char *s, const char *end)
{
    const char *const after = lineEnd(s, end);
    return after ? after : end;
}

} // namespace

QByteArray withoutLineEnd(const char *begin, const char *end)
{
    while (end > begin && (end[-1] == '\n' || end[-1] == '\r'))
        --end;
    return QByteArray(begin, int(end - begin));
}

const char *findSeparator(const char *messageStart, const char *searchFrom, const char *end,
                          const char *&messageEnd)
{
    // The "F" of "\nFrom " is looked for: it is rarer in mail than the LF.
    for (const char *f = searchFrom + 1; end - f >= fromLineSize; ++f) {
        f = static_cast<const char *>(std::memchr(f, 'F', size_t(end - f - (fromLineSize - 1))));
        if (!f)
            return nullptr;
        const char *const lf = f - 1;
        if (*lf != '\n' || std::memcmp(f, fromLine, fromLineSize) != 0)
            continue;
        // The LF ends an empty line when the line it ends starts at `lf`
        // (after an LF or at the message's start) or is a lone CR.
        const bool lfOnly = lf == messageStart || lf[-1] == '\n';
        const bool crlf = !lfOnly && lf[-1] == '\r' && (lf - 1 == messageStart || lf[-2] == '\n');
        if (lfOnly || crlf) {
            messageEnd = lfOnly ? lf : lf - 1;
            return f;
        }
    }
    return nullptr;
}

const char *resumeSearchAt(const char *searchFrom, const char *end)
{
    // A separator's "\nFrom " that began in the last five bytes was not
    // whole yet.
    return std::max(searchFrom, end - fromLineSize);
}

bool isMbox(const QByteArray &content)
{
    return content.startsWith(fromLine);
}

QVector<QPair<int, int>> messageRanges(const QByteArray &content)
{
    QVector<QPair<int, int>> ranges;
    const char *const begin = content.constData();
    const char *const end = begin + content.size();
    const char *separator = begin;
    while (separator) {
        const char *const start = nextLine(separator, end);
        const char *messageEnd = end;
        separator = start < end ? findSeparator(start, start, end, messageEnd) : nullptr;
        if (!separator)
            messageEnd = end;
        ranges.append(qMakePair(int(start - begin), int(messageEnd - begin)));
    }
    return ranges;
}

QByteArray unquoteFromLines(const QByteArray &message)
{
    const char *const begin = message.constData();
    const char *const end = begin + message.size();
    QByteArray result;
    const char *copied = begin; // bytes before this are in `result`
    for (const char *line = begin; line < end; line = nextLine(line, end)) {
        if (*line != '>')
            continue;
        const char *s = line;
        while (s < end && *s == '>')
            ++s;
        if (!startsWithFrom(s, end))
            continue;
        result.append(copied, int(line - copied));
        copied = line + 1; // the first '>' goes
    }
    if (copied == begin)
        return message;
    result.append(copied, int(end - copied));
    return result;
}

QByteArray withoutFromLine(const QByteArray &message)
{
    if (!isMbox(message))
        return message;
    const char *const begin = message.constData();
    const char *const start = nextLine(begin, begin + message.size());
    return message.mid(int(start - begin));
}

} // namespace Mbox
} // namespace VelinTool
