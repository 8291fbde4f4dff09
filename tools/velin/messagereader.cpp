#include "messagereader.h"

#include "diagnostics.h"
#include "mbox.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace VelinTool {

namespace {

// A piece holds this many bytes, or twice the message that did not fit in
// the one before.
constexpr qint64 pieceSize = 1 << 20;
// Pieces kept for filling again.
constexpr int keptPieces = 4;

} // namespace

MessageReader::MessageReader(const InputFile &file)
    : m_file(file)
{
}

MessageReader::MessageReader(const InputFile &file, int fd, qint64 size)
    : m_file(file)
    , m_fd(fd)
    , m_left(size)
{
}

MessageReader::~MessageReader()
{
    if (m_fd >= 0)
        closeInput(m_file, m_fd);
}

bool MessageReader::next(Message &message, qint64 &consumed)
{
    while (m_found.empty() && !m_done)
        step();
    if (m_found.empty())
        return false;
    message = std::move(m_found.front().message);
    consumed = m_found.front().consumed;
    m_found.pop_front();
    return true;
}

void MessageReader::fail(const QString &error)
{
    m_error = error;
    m_done = true;
}

void MessageReader::start()
{
    m_started = true;
    if (m_fd < 0) {
        m_fd = openInput(m_file, m_left, m_error);
        if (m_fd < 0) {
            m_done = true;
            return;
        }
    }
    // Enough of the input to tell an mbox from anything else.
    while (m_filled < Mbox::fromLineSize && !m_atEnd) {
        if (!readMore())
            return;
    }
    // A Maildir file is one message, whatever its lines.
    if (m_file.maildirMessage || !Mbox::isMbox(QByteArray::fromRawData(m_data, m_filled)))
        readWhole();
}

void MessageReader::readWhole()
{
    m_done = true;
    if (m_left > maxInputSize - m_filled) {
        m_error = QStringLiteral("larger than 2 GiB");
        return;
    }
    while (!m_atEnd) {
        if (!readMore())
            return;
    }
    // The piece becomes the message: nothing else may hold it.
    m_pieces.clear();
    m_piece.resize(m_filled);
    QVector<Message> messages;
    if (splitMessages(m_file, m_piece, MboxFlavour::Mboxo, messages, m_error))
        m_found.push_back({messages.first(), m_offset + m_filled});
    m_piece = QByteArray();
    m_data = nullptr;
}

bool MessageReader::readMore()
{
    if (m_filled == m_capacity) {
        // A new piece, which begins with the message being read (from its
        // "From " line on): the old one may be shared with messages handed
        // over, which keep it.
        const int carried = m_filled - m_fromLine;
        if (carried >= maxInputSize) {
            fail(QStringLiteral("a message larger than 2 GiB"));
            return false;
        }
        const char *const from = m_data + m_fromLine;
        const QByteArray last = m_piece; // kept until its bytes are carried
        newPiece(int(std::min(maxInputSize, std::max(pieceSize, 2 * qint64(carried)))));
        if (carried > 0)
            std::memcpy(m_data, from, size_t(carried));
        m_offset += m_fromLine;
        m_searchFrom -= m_fromLine;
        if (m_start >= 0)
            m_start -= m_fromLine;
        m_fromLine = 0;
        m_filled = carried;
    }
    qint64 wanted = m_capacity - m_filled;
    if (m_left >= 0)
        wanted = std::min(wanted, m_left);
    ssize_t got = 0;
    if (wanted > 0) {
        do
            got = read(m_fd, m_data + m_filled, size_t(wanted));
        while (got < 0 && errno == EINTR);
    }
    if (got < 0) {
        fail(Diagnostics::systemError(errno));
        return false;
    }
    m_filled += int(got);
    if (m_left >= 0)
        m_left -= got;
    m_atEnd = got == 0 || m_left == 0;
    return true;
}

void MessageReader::newPiece(int capacity)
{
    for (QByteArray &kept : m_pieces) {
        // Held by nothing else: no message lies in it any more.
        if (kept.isDetached() && kept.size() >= capacity) {
            m_data = kept.data();
            m_piece = kept;
            m_capacity = kept.size();
            return;
        }
    }
    QByteArray piece(capacity, Qt::Uninitialized);
    m_data = piece.data();
    m_capacity = capacity;
    m_piece = piece;
    if (capacity == pieceSize && m_pieces.size() < keptPieces)
        m_pieces.append(piece);
}

void MessageReader::step()
{
    if (!m_started) {
        start();
        return;
    }
    const char *const end = m_data + m_filled;
    const char *const fromLine = m_data + m_fromLine;
    if (m_start < 0) {
        // The message begins after its "From " line, once that is whole.
        const char *const lineEnd = Mbox::lineEnd(m_data + m_searchFrom, end);
        if (!lineEnd && !m_atEnd) {
            m_searchFrom = m_filled;
            readMore();
            return;
        }
        m_start = int((lineEnd ? lineEnd : end) - m_data);
        m_searchFrom = m_start;
    }
    const char *const start = m_data + m_start;
    const char *const searchFrom = m_data + m_searchFrom;
    const char *messageEnd = end;
    const char *const next = start < end ? Mbox::findSeparator(start, searchFrom, end, messageEnd) : nullptr;
    if (!next && !m_atEnd) {
        m_searchFrom = int(Mbox::resumeSearchAt(searchFrom, end) - m_data);
        readMore();
        return;
    }
    found(fromLine, start, next ? messageEnd : end, next);
}

void MessageReader::found(const char *fromLine, const char *start, const char *end, const char *next)
{
    ++m_number;
    const int pick = m_file.pick;
    if (pick == 0 || pick == m_number) {
        // A message alone in its mbox keeps the file's label; one picked
        // always has its number.
        const bool numbered = next || m_number > 1 || pick != 0;
        Message message = mboxMessage(m_file, m_number, numbered, QByteArray::fromRawData(start, int(end - start)),
                                      m_offset + (fromLine - m_data), Mbox::withoutLineEnd(fromLine, start));
        message.piece = m_piece;
        m_found.push_back({message, m_offset + ((next ? next : m_data + m_filled) - m_data)});
    }
    if (!next || pick == m_number) {
        m_done = true;
        if (pick > m_number)
            m_error = noSuchMessage(m_number, pick);
        return;
    }
    m_fromLine = int(next - m_data);
    m_start = -1;
    m_searchFrom = m_fromLine;
}

} // namespace VelinTool
