/*
 * Keeps running totals of a long job and shows them as one line on stderr, redrawn in place. add()
 * only counts; tick() decides by the clock whether to draw, so it has to be called regularly for
 * the line to move. While enabled, the object is registered with Diagnostics, and clearForOutput()
 * wipes the line if one is showing. finish() replaces it with the summary.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace VelinTool {

namespace {

// Milliseconds between two drawings.
constexpr qint64 redrawInterval = 250;
// The first drawing waits this long, so that quick runs show none.
constexpr qint64 firstDraw = 200;

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1e6, 'f', 1);
}

// Hours appear only when there are any, and minutes are padded only then: 65 gives "1:05", 3725
// gives "1:02:05".
QString duration(qint64 seconds)
{
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    const QString ms = QStringLiteral("%1:%2").arg(m, h ? 2 : 1, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return h ? QString::number(h) + QLatin1Char(':') + ms : ms;
}

void writeToTerminal(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

} // namespace

Progress::Progress(const QString &what)
    : m_what(what)
    , m_enabled(Terminal::stderrIsTerminal() && Diagnostics::level() != Diagnostics::Level::Quiet)
{
    m_clock.start();
    if (m_enabled)
        Diagnostics::setStatusLine(this);
}

Progress::~Progress()
{
    // Unregisters under the same condition as the constructor registered, so that Diagnostics
    // keeps no pointer to a destroyed object.
    if (m_enabled)
        Diagnostics::setStatusLine(nullptr);
}

void Progress::setTotals(qint64 files, qint64 bytes)
{
    m_totalFiles = files;
    m_totalBytes = bytes;
}

void Progress::add(qint64 messages, qint64 files, qint64 bytes, qint64 errors)
{
    // Plain integers without a lock: add() and the drawing methods belong on one thread.
    m_messages += messages;
    m_files += files;
    m_bytes += bytes;
    m_errors += errors;
}

void Progress::tick()
{
    if (!m_enabled)
        return;
    const qint64 now = m_clock.elapsed();
    // A negative m_lastDraw means nothing was drawn yet, so only the initial delay applies.
    if (now < firstDraw || (m_lastDraw >= 0 && now - m_lastDraw < redrawInterval))
        return;
    m_lastDraw = now;
    draw();
}

double Progress::doneShare() const
{
    // Capped at 1, as more may be processed than the totals announced. A byte total of 0 gives -1,
    // not a division by zero.
    if (m_totalBytes > 0)
        return std::min(1.0, double(m_bytes) / double(m_totalBytes));
    if (m_totalBytes < 0 && m_totalFiles > 0)
        return std::min(1.0, double(m_files) / double(m_totalFiles));
    return -1;
}

void Progress::draw()
{
    const double seconds = double(m_clock.elapsed()) / 1000.0;
    const double rate = seconds > 0 ? double(m_bytes) / seconds : 0;
    const double share = doneShare();
    QString line = QStringLiteral("%1: %2 messages, %3 MB, %4 MB/s")
                       .arg(m_what)
                       .arg(m_messages)
                       .arg(megabytes(m_bytes), megabytes(qint64(rate)));
    // Assumes the average speed so far continues: a quarter done after 10 s leaves 10 * 0.75 /
    // 0.25 = 30 s. The test skips both an unknown share (-1) and a zero divisor.
    if (share > 0)
        line += QStringLiteral(", ETA %1").arg(duration(qint64(seconds * (1 - share) / share + 0.5)));
    line += QStringLiteral(", %1 errors").arg(m_errors);
    // One column short of the full width, because a wrapped line could not be overwritten by the
    // next "\r".
    line.truncate(Terminal::columns(STDERR_FILENO) - 1);
    std::fflush(stdout);
    writeToTerminal("\r" + line.toUtf8() + "\033[K");
    m_drawn = true;
}

void Progress::clearForOutput()
{
    // The exchange lets just one of several threads clear a drawn line.
    if (m_drawn.exchange(false))
        writeToTerminal("\r\033[K");
}

QString Progress::summary() const
{
    const double seconds = double(m_clock.elapsed()) / 1000.0;
    const double rate = seconds > 0 ? double(m_bytes) / seconds : 0;
    return QStringLiteral("%1: %2 messages, %3 MB in %4 s (%5 MB/s), %6 errors\n")
        .arg(m_what)
        .arg(m_messages)
        .arg(megabytes(m_bytes))
        .arg(QString::number(seconds, 'f', 2))
        .arg(megabytes(qint64(rate)))
        .arg(m_errors);
}

void Progress::finish()
{
    if (!m_enabled)
        return;
    std::fflush(stdout);
    clearForOutput();
    writeToTerminal(summary().toUtf8());
}

} // namespace VelinTool
