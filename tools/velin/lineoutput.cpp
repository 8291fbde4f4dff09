/*
 * Gathers whole lines in memory and writes them to standard output once 64 KiB have come together,
 * on flush(), or at destruction. Each run is written with the cancel signals blocked, and the
 * first failure is reported once and remembered.
 */
#include "lineoutput.h"

#include "diagnostics.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <pthread.h>
#include <unistd.h>

namespace VelinTool {

namespace {

// Gathered lines are written once they reach this size.
constexpr int writeSize = 64 * 1024;

bool writeAll(const char *data, qint64 size, int &code)
{
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            code = errno;
            return false;
        }
        // write(2) may take fewer bytes than offered; the rest goes round again.
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

CancelSignalsHeld::CancelSignalsHeld()
{
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &m_previous);
}

CancelSignalsHeld::~CancelSignalsHeld()
{
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

LineOutput::~LineOutput()
{
    flush();
}

void LineOutput::append(const QByteArray &lines)
{
    m_pending.append(lines);
    if (m_pending.size() >= writeSize)
        flush();
}

bool LineOutput::flush()
{
    if (m_failed)
        return false;
    if (m_pending.isEmpty())
        return true;
    int code = 0;
    bool written;
    {
        // The block ends the hold before an error is reported; a signal that came meanwhile is
        // delivered then.
        const CancelSignalsHeld held;
        written = writeAll(m_pending.constData(), m_pending.size(), code);
    }
    // Emptied after a failure too: part of the run may be out already.
    m_pending.clear();
    if (!written) {
        m_failed = true;
        Diagnostics::error(QStringLiteral("cannot write to standard output: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(code))));
    }
    return written;
}

} // namespace VelinTool
