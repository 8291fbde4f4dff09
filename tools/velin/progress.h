#ifndef VELIN_TOOL_PROGRESS_H
#define VELIN_TOOL_PROGRESS_H

#include "diagnostics.h"

#include <QElapsedTimer>
#include <QString>

#include <atomic>

namespace VelinTool {

// The progress line of a long run on stderr: messages, megabytes, speed,
// time left and errors, redrawn a few times a second and cleared at the
// end, followed by a summary line. It is only drawn when stderr is a
// terminal (and not with -q); otherwise every call does nothing.
class Progress : public Diagnostics::StatusLine
{
public:
    explicit Progress(const QString &what);
    ~Progress() override;

    // What all inputs hold, once known. The time left is reckoned from the
    // bytes when their total is known (not -1), else from the files.
    void setTotals(qint64 files, qint64 bytes);

    void add(qint64 messages, qint64 files, qint64 bytes, qint64 errors);
    // Redraws when the last drawing is old enough.
    void tick();
    // Clears the line and writes the summary.
    void finish();

    void clearForOutput() override;

private:
    void draw();
    QString summary() const;

    // The share of the work done, from 0 to 1; -1 when not known.
    double doneShare() const;

    QString m_what;
    qint64 m_totalFiles = -1;
    qint64 m_totalBytes = -1;
    qint64 m_messages = 0;
    qint64 m_files = 0;
    qint64 m_bytes = 0;
    qint64 m_errors = 0;
    bool m_enabled;
    // Cleared from any thread that reports something (the library's log
    // messages come from the workers).
    std::atomic<bool> m_drawn{false};
    qint64 m_lastDraw = -1;
    QElapsedTimer m_clock;
};

} // namespace VelinTool

#endif
