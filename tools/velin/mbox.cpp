#include "mbox.h"

#include <cstring>

namespace VelinTool {
namespace Mbox {

namespace {

const char fromLine[] = "From ";
constexpr int fromLineSize = 5;

bool startsWithFrom(const char *s, const char *end)
{
    return end - s >= fromLineSize && std::memcmp(s, fromLine, fromLineSize) == 0;
}

// Where the line that starts at `s` ends (after its LF), or `end`.
const char *nextLine(const char *s, const char *end)
{
    const void *lf = std::memchr(s, '\n', size_t(end - s));
    return lf ? static_cast<const char *>(lf) + 1 : end;
}

// The next separating "From " line at or after `from`: its first byte, or
// null. `messageEnd` receives where the message before it ends, that is
// where the empty line before the "From " line begins. `from` is the start
// of a line and the empty line must lie at or after it.
const char *nextSeparator(const char *from, const char *end, const char *&messageEnd)
{
    static const char needle[] = "\nFrom ";
    const char *s = from;
    while (end - s > fromLineSize) {
        const void *hit = memmem(s, size_t(end - s), needle, sizeof needle - 1);
        if (!hit)
            return nullptr;
        const char *const lf = static_cast<const char *>(hit);
        // The LF ends an empty line when the line it ends starts at `lf`
        // (after an LF or at `from`) or is a lone CR.
        const bool lfOnly = lf == from || lf[-1] == '\n';
        const bool crlf = !lfOnly && lf[-1] == '\r' && (lf - 1 == from || lf[-2] == '\n');
        if (lfOnly || crlf) {
            messageEnd = lfOnly ? lf : lf - 1;
            return lf + 1;
        }
        s = lf + 1;
    }
    return nullptr;
}

} // namespace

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
        separator = start < end ? nextSeparator(start, end, messageEnd) : nullptr;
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
