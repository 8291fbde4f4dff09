#ifndef VELIN_TOOL_INPUTS_H
#define VELIN_TOOL_INPUTS_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <climits>
#include <functional>
#include <memory>

// Where messages come from: the INPUT arguments of every command, expanded
// into files in a fixed order, and the messages read out of those files.
namespace VelinTool {

enum class MboxFlavour {
    Mboxo, // ">From " lines stay as stored
    Mboxrd, // one ">" goes from each ">From ", ">>From ", ... line
};

// A directory held open while files found in it wait to be read; they are
// opened relative to it, so the walk and the reading see the same directory.
struct OpenDirectory {
    OpenDirectory(int descriptor, const QByteArray &where)
        : fd(descriptor)
        , path(where)
    {
    }
    ~OpenDirectory();
    OpenDirectory(const OpenDirectory &) = delete;
    OpenDirectory &operator=(const OpenDirectory &) = delete;

    const int fd;
    const QByteArray path; // as the walk reached it
};

// One file to read.
struct InputFile {
    // The path as shown to the user, and as the system takes it; a walked
    // file gets them from named(), on the thread that reads it.
    QString label;
    QByteArray path;
    // For a walked file: its directory and its name in it.
    std::shared_ptr<const OpenDirectory> directory;
    QByteArray name;
    qint64 size = -1; // bytes, or -1 when not known before reading (a pipe, a walked file)
    int pick = 0; // read only the pick-th message (counted from 1); 0: all
    bool standardInput = false;
    bool maildirMessage = false; // a Maildir file: one message, never split
    bool walked = false; // found in a directory: opened without following symlinks
};

// `file` with its label and path, which a walked file gets only here: a
// walk over many files makes them on the threads that read the files.
InputFile named(const InputFile &file);

// The most bytes one array holds: of a file read whole, or of one message.
constexpr qint64 maxInputSize = INT_MAX - (1 << 20);

// One message as stored: without its mbox "From " line, line ends as read.
struct Message {
    QString label; // the file's label, with "#N" when the file holds several
    QByteArray bytes;
    int ordinal = 0; // N of "#N"; 0 when the file holds one message or one was picked
    // Where in its file the message stood, for a record of it.
    QString fileLabel; // the file's label, without "#N"
    int position = 0; // its number in an mbox, picked or not (from 1); 0 when not in one
    qint64 offset = -1; // the offset of its "From " line in an mbox; -1 when not in one
    QByteArray fromLine; // that line without its line end; empty when there is none
    // When not null, `bytes` are not the message's own but lie in this piece
    // of its file, read with others: ownBytes() copies them out.
    QByteArray piece;
};

// Makes the bytes of a message read in a piece its own, with the mboxrd
// quoting taken off when that is the flavour.
void ownBytes(Message &message, MboxFlavour flavour);

// Expands INPUT arguments in order: a file is taken as it is; a Maildir
// gives the files of cur/ and new/ (never tmp/); any other directory gives
// its regular files and those of its subdirectories, walked in byte order of
// the names, without following symlinks and skipping FIFOs, devices and
// sockets; "-" is standard input; "PATH#N" picks the N-th message of PATH
// (when no file is called "PATH#N" itself). Each file is handed over as it
// is found, so that work on it can start while the walk goes on and no list
// of a whole tree is kept.
class InputCollector
{
public:
    explicit InputCollector(std::function<void(const InputFile &)> found);

    // False, with the reason reported, when the input cannot be read.
    bool add(const QString &argument);
    // How many files were found, and their bytes; -1 when some size is only
    // known once the file is read (found in a walk, a pipe).
    qint64 fileCount() const { return m_count; }
    qint64 knownBytes() const { return m_bytes; }

    // Whether `argument` names a directory (so that it may give many files).
    static bool isDirectory(const QString &argument);

private:
    bool addDirectory(const std::shared_ptr<const OpenDirectory> &directory, const QByteArray &path, int depth);
    bool addMaildir(int fd, const QByteArray &path);
    void take(const InputFile &file);

    std::function<void(const InputFile &)> m_found;
    qint64 m_count = 0;
    qint64 m_bytes = 0;
};

// Opens `file` (standard input is taken as it is) after checking what it
// is: a descriptor, and in `size` the bytes of a regular file (-1 for
// anything else); -1 with `error` set when it cannot be read.
int openInput(const InputFile &file, qint64 &size, QString &error);
// Closes what openInput() opened.
void closeInput(const InputFile &file, int fd);

// Files of at least this size, and anything that is not a regular file,
// are read a piece at a time (MessageReader), smaller ones whole.
constexpr qint64 largeInput = 1 << 20;

// Hands each message of `file` to `visit`, its bytes its own (mboxrd lines
// unquoted when that is the flavour): a small regular file is read whole
// into `content`, which keeps a capacity reserved in it for the next file;
// anything else a piece at a time, its messages handed over as they are
// read. False with `error` set when the file cannot be read or holds no
// such message; what was read before a failure was handed over. `bytes`
// receives the bytes read.
bool readMessages(const InputFile &file, MboxFlavour flavour, QByteArray &content, QString &error,
                  qint64 &bytes, const std::function<void(Message &)> &visit);

// The messages in `content`: an mbox (content that begins with a "From "
// line) is split at its "From " lines, anything else is one message. With
// a pick only that message is given; false with `error` set when the file
// has no such message.
bool splitMessages(const InputFile &file, const QByteArray &content, MboxFlavour flavour,
                   QVector<Message> &messages, QString &error);

// Message `number` (counted from 1) of an mbox `file`, with its bytes and
// where it stood: its "From " line at `offset`, `fromLine` without its line
// end. Labelled "FILE#N" when `numbered`.
Message mboxMessage(const InputFile &file, int number, bool numbered, const QByteArray &bytes, qint64 offset,
                    const QByteArray &fromLine);
// Why an mbox of `count` messages has no message `pick`.
QString noSuchMessage(int count, int pick);

// Reads the files of the INPUT arguments in order and calls `visit` with
// each of their messages. What cannot be read is reported as an error and
// skipped; the result is false when that happened.
bool forEachMessage(const QStringList &arguments, MboxFlavour flavour,
                    const std::function<void(Message &)> &visit);

} // namespace VelinTool

#endif
