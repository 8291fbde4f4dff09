/*
 * Sends the tool's stderr text through writeLine(), which escapes it to one line and writes it
 * under a mutex, so that lines from several threads do not mix. The level decides whether warnings
 * and notes get that far; errors skip that test and also set a flag for failed(). Call setLevel()
 * before installLogHandler(), which reads the level once to pick the logging rules.
 * Output::write() fills stdout's buffer and ignores failures, so finish() has to follow the last
 * write.
 */
#include "diagnostics.h"

#include "display.h"

#include <QLoggingCategory>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <sys/ioctl.h>
#include <unistd.h>

namespace VelinTool {
namespace Diagnostics {

namespace {

std::atomic<Level> currentLevel{Level::Normal};
std::atomic<bool> errorSeen{false};
std::mutex writeMutex;
StatusLine *statusLine = nullptr;

void writeLine(const QString &text)
{
    const QByteArray line = QByteArrayLiteral("velin: ") + Display::oneLine(text).toUtf8() + '\n';
    std::lock_guard<std::mutex> lock(writeMutex);
    // Output already written to stdout goes first, so that the two streams
    // read in order on one terminal.
    std::fflush(stdout);
    // Runs with writeMutex held, and that mutex is not recursive: an implementation of
    // clearForOutput() that reported anything through this namespace would deadlock.
    if (statusLine)
        statusLine->clearForOutput();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

void logHandler(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // Qt's category "default" tells nothing about the source, so it is left out of the line.
    const bool ours = context.category && std::strcmp(context.category, "default") != 0;
    writeLine(ours ? QString::fromLatin1(context.category) + QLatin1String(": ") + message
                   : message);
}

} // namespace

void setLevel(Level level)
{
    currentLevel = level;
}

Level level()
{
    return currentLevel;
}

void error(const QString &text)
{
    errorSeen = true;
    writeLine(text);
}

void warning(const QString &text)
{
    if (currentLevel != Level::Quiet)
        writeLine(text);
}

void note(const QString &text)
{
    if (currentLevel == Level::Verbose)
        writeLine(text);
}

bool failed()
{
    return errorSeen;
}

void installLogHandler()
{
    // The library's diagnostics (repaired direction controls, lenient
    // readings of broken fields) are for someone looking into a message.
    QLoggingCategory::setFilterRules(currentLevel == Level::Verbose
            ? QStringLiteral("org.ostra.corra.velin=true")
            : QStringLiteral("org.ostra.corra.velin=false"));
    qInstallMessageHandler(logHandler);
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

void setStatusLine(StatusLine *line)
{
    // Waits for a line in progress. Once setStatusLine(nullptr) returns, no writer still uses the
    // old object and its owner may destroy it.
    std::lock_guard<std::mutex> lock(writeMutex);
    statusLine = line;
}

} // namespace Diagnostics

namespace Terminal {

bool stdoutIsTerminal()
{
    static const bool terminal = isatty(STDOUT_FILENO) == 1;
    return terminal;
}

bool stderrIsTerminal()
{
    static const bool terminal = isatty(STDERR_FILENO) == 1;
    return terminal;
}

int columns(int fd)
{
    struct winsize size;
    // A terminal can report a width of 0 when its size was not set; that counts as unknown too.
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace Terminal

namespace Output {

void write(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void write(const QString &text)
{
    write(text.toUtf8());
}

bool finish()
{
    // ferror still remembers a write that failed earlier, even when this last flush succeeds.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    const int code = errno;
    Diagnostics::error(QStringLiteral("cannot write to standard output: %1").arg(Diagnostics::systemError(code)));
    return false;
}

} // namespace Output
} // namespace VelinTool
