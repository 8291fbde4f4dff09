#ifndef VELIN_TOOL_LINEOUTPUT_H
#define VELIN_TOOL_LINEOUTPUT_H

#include <QByteArray>

#include <csignal>

// Standard output for a line filter: whole lines only. Lines are gathered
// and handed to write(2) in runs of whole lines, and the signals that end a
// process when a job is cancelled (SIGINT, SIGTERM, SIGHUP) are held back
// while a run is written, so that such a signal ends the process between
// two lines and a reader never sees half a line. Worker threads must be
// started under CancelSignalsHeld. (SIGKILL cannot be held back; a run
// then may end short.)
namespace VelinTool {

// Holds back SIGINT, SIGTERM and SIGHUP on the calling thread while it
// lives. Threads started meanwhile keep them held for good, so that only
// the thread that writes the output ever takes them.
class CancelSignalsHeld
{
public:
    CancelSignalsHeld();
    ~CancelSignalsHeld();
    CancelSignalsHeld(const CancelSignalsHeld &) = delete;
    CancelSignalsHeld &operator=(const CancelSignalsHeld &) = delete;

private:
    sigset_t m_previous;
};

class LineOutput
{
public:
    LineOutput() = default;
    ~LineOutput();
    LineOutput(const LineOutput &) = delete;
    LineOutput &operator=(const LineOutput &) = delete;

    // Appends whole lines (each ending in LF); writes when enough gathered.
    void append(const QByteArray &lines);
    // Writes what is gathered; false (once reported) when writing failed.
    bool flush();

private:
    QByteArray m_pending;
    bool m_failed = false;
};

} // namespace VelinTool

#endif
