#ifndef VELIN_TOOL_MBOX_H
#define VELIN_TOOL_MBOX_H

#include <QByteArray>
#include <QPair>
#include <QVector>

// The mbox format: messages one after another, each introduced by a line
// that begins with "From ". A "From " line separates messages when it starts
// the file or follows an empty line; that empty line belongs to the
// separator, not to the message before it.
namespace VelinTool {
namespace Mbox {

// What a line that may separate messages begins with.
inline constexpr char fromLine[] = "From ";
constexpr int fromLineSize = sizeof fromLine - 1;

// Whether `content` is an mbox: its first line begins with "From ".
bool isMbox(const QByteArray &content);

// The messages of an mbox as (start, end) offsets into `content`, each
// without its "From " line. Lines may end in LF or CR LF.
QVector<QPair<int, int>> messageRanges(const QByteArray &content);

// Where the line that starts at `s` ends, after its LF; null when no LF
// comes before `end`.
const char *lineEnd(const char *s, const char *end);

// The line from `begin` to `end` without its line end.
QByteArray withoutLineEnd(const char *begin, const char *end);

// The separating "From " line that ends the message starting at
// `messageStart`: its first byte, or null when none comes before `end`.
// `messageEnd` receives where the message ends (where the empty line before
// the "From " line begins). Only separators from `searchFrom` on are looked
// for, so that a search over bytes that arrive a piece at a time can go on
// where it stopped: at resumeSearchAt() of the bytes it had.
const char *findSeparator(const char *messageStart, const char *searchFrom, const char *end,
                          const char *&messageEnd);
const char *resumeSearchAt(const char *searchFrom, const char *end);

// `message` without one ">" at the start of each line that is a run of ">"
// followed by "From " (the mboxrd quoting); the same array when there is
// none.
QByteArray unquoteFromLines(const QByteArray &message);

// `message` without a first line that begins with "From ".
QByteArray withoutFromLine(const QByteArray &message);

} // namespace Mbox
} // namespace VelinTool

#endif
