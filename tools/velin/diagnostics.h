#ifndef VELIN_TOOL_DIAGNOSTICS_H
#define VELIN_TOOL_DIAGNOSTICS_H

#include <QByteArray>
#include <QString>

// What the tool says on stderr, and its own writes to stdout. Every message
// is "velin: " and one line of text made safe for a terminal; errors are
// always written, warnings unless -q, notes only with -v.
namespace VelinTool {
namespace Diagnostics {

enum class Level { Quiet, Normal, Verbose };

void setLevel(Level level);
Level level();

// Something asked for could not be done; the command exits with status 1.
void error(const QString &text);
// Something was done, but not quite as asked (an unknown charset, say).
void warning(const QString &text);
// What was skipped and why; shown with -v.
void note(const QString &text);
// Whether error() was called.
bool failed();

// The system's text for an errno code.
QString systemError(int code);

// Routes Qt's and the library's log messages through the same filter:
// hidden unless -v, and made safe for a terminal.
void installLogHandler();

// A line that stays at the bottom of the terminal (the progress of scan).
// It is cleared before anything else is written to the same terminal.
class StatusLine
{
public:
    virtual ~StatusLine() = default;
    virtual void clearForOutput() = 0;
};
// The status line in use, or null.
void setStatusLine(StatusLine *line);

} // namespace Diagnostics

namespace Terminal {

bool stdoutIsTerminal();
bool stderrIsTerminal();
// The width of the terminal on `fd`, or 80 when it does not say.
int columns(int fd);

} // namespace Terminal

namespace Output {

// Writes to stdout (buffered).
void write(const QByteArray &bytes);
void write(const QString &text); // as UTF-8
// Flushes stdout; false (and reported) when writing failed.
bool finish();

} // namespace Output
} // namespace VelinTool

#endif
