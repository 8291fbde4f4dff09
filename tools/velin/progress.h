#ifndef VELIN_TOOL_PROGRESS_H
#define VELIN_TOOL_PROGRESS_H

#include "diagnostics.h"

#include <QElapsedTimer>
#include <QString>

namespace VelinTool {

// The progress line of a long run on stderr: messages, megabytes, speed,
// time left and errors, redrawn a few times a second and cleared at the
// end, followed by a summary line. It is only drawn when stderr is a
// terminal (and not with -q); otherwise every call does nothing.
class Progress : public Diagnostics::StatusLine
{
public:
    // `totalBytes` is what all inputs hold, -1 when not known (no time left
    // is shown then).
    Progress(const QString &what, qint64 totalBytes);
    ~Progress() override;

    void add(qint64 messages, qint64 bytes, qint64 errors);
    // Redraws when the last drawing is old enough.
    void tick();
    // Clears the line and writes the summary.
    void finish();

    void clearForOutput() override;

private:
    void draw();
    QString summary() const;

    QString m_what;
    qint64 m_totalBytes;
    qint64 m_messages = 0;
    qint64 m_bytes = 0;
    qint64 m_errors = 0;
    bool m_enabled;
    bool m_drawn = false;
    qint64 m_lastDraw = -1;
    QElapsedTimer m_clock;
};

} // namespace VelinTool

#endif
