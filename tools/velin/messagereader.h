#ifndef VELIN_TOOL_MESSAGEREADER_H
#define VELIN_TOOL_MESSAGEREADER_H

#include "inputs.h"

#include <deque>

namespace VelinTool {

// The messages of one input, read a piece at a time: a message is handed
// over as soon as its bytes are in, so that work on it can start while the
// rest is read, and what is held is the pieces still in use, not the whole
// input (an mbox may be larger than one array can hold). The messages come
// out as splitMessages() gives them for the whole input: an mbox gives its
// messages, a Maildir file and anything else one message, read whole. A
// regular file is read up to the size it had when it was opened.
//
// The bytes of a message from an mbox lie in a piece shared with the others
// read with it (Message::piece): ownBytes() copies them out, on the thread
// that works on the message.
class MessageReader
{
public:
    explicit MessageReader(const InputFile &file);
    // Reads `file` from `fd`, as openInput() opened it (with its `size`),
    // and closes it when done.
    MessageReader(const InputFile &file, int fd, qint64 size);
    ~MessageReader();
    MessageReader(const MessageReader &) = delete;
    MessageReader &operator=(const MessageReader &) = delete;

    // The next message, and in `consumed` the bytes of the input read up
    // to its end (up to the next "From " line, or the whole input for the
    // last). False when there is none left or reading failed; error() then
    // tells why, and the messages handed over before stand.
    bool next(Message &message, qint64 &consumed);
    const QString &error() const { return m_error; }
    // The bytes of the input read so far.
    qint64 bytesRead() const { return m_offset + m_filled; }

private:
    struct Found {
        Message message;
        qint64 consumed;
    };

    void step();
    void start();
    void readWhole();
    bool readMore();
    void newPiece(int capacity);
    void found(const char *fromLine, const char *start, const char *end, const char *next);
    void fail(const QString &error);

    const InputFile m_file;
    int m_fd = -1;
    qint64 m_left = -1; // bytes of a regular file still to read; -1: to the end
    bool m_started = false;
    bool m_atEnd = false; // all bytes are read
    bool m_done = false; // no message is left to find
    QString m_error;
    // The piece being filled: its bytes, written through `m_data` only
    // (messages handed over share the array), from `m_offset` of the input.
    QByteArray m_piece;
    char *m_data = nullptr;
    int m_capacity = 0;
    int m_filled = 0;
    qint64 m_offset = 0;
    // The "From " line of the message being looked for, where the message
    // starts after it (-1 while that line is not whole), and where the
    // search for that line's end, then for the separator after the message,
    // goes on, so that no byte is looked at again as more are read.
    int m_fromLine = 0;
    int m_start = -1;
    int m_searchFrom = 0;
    int m_number = 0; // messages found
    // The last pieces of the usual size: one that no message holds any
    // more is filled again, its memory already in place.
    QVector<QByteArray> m_pieces;
    std::deque<Found> m_found;
};

} // namespace VelinTool

#endif
