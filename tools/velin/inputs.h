#ifndef VELIN_TOOL_INPUTS_H
#define VELIN_TOOL_INPUTS_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// Where messages come from: the INPUT arguments of every command, expanded
// into files in a fixed order, and the messages read out of those files.
namespace VelinTool {

enum class MboxFlavour {
    Mboxo, // ">From " lines stay as stored
    Mboxrd, // one ">" goes from each ">From ", ">>From ", ... line
};

// One file to read.
struct InputFile {
    QString label; // the path as shown to the user
    QByteArray path; // the path as the system takes it
    qint64 size = -1; // bytes, or -1 when not known before reading (a pipe)
    int pick = 0; // read only the pick-th message (counted from 1); 0: all
    bool standardInput = false;
    bool maildirMessage = false; // a Maildir file: one message, never split
    bool walked = false; // found in a directory: opened without following symlinks
};

// One message as stored: without its mbox "From " line, line ends as read.
struct Message {
    QString label; // the file's label, with "#N" when the file holds several
    QByteArray bytes;
    int ordinal = 0; // N of "#N"; 0 when the file holds one message or one was picked
};

// Expands INPUT arguments in order: a file is taken as it is; a Maildir
// gives the files of cur/ and new/ (never tmp/); any other directory gives
// its regular files and those of its subdirectories, walked in byte order of
// the names, without following symlinks and skipping FIFOs, devices and
// sockets; "-" is standard input; "PATH#N" picks the N-th message of PATH
// (when no file is called "PATH#N" itself).
class InputCollector
{
public:
    // False, with the reason reported, when the input cannot be read.
    bool add(const QString &argument);
    const QVector<InputFile> &files() const { return m_files; }

private:
    bool addDirectory(int fd, const QByteArray &path, int depth);
    bool addMaildir(int fd, const QByteArray &path);

    QVector<InputFile> m_files;
};

// Reads the whole file; false with `error` set when it cannot.
bool readInput(const InputFile &file, QByteArray &content, QString &error);

// The messages in `content`: an mbox (content that begins with a "From "
// line) is split at its "From " lines, anything else is one message. With
// a pick only that message is given; false with `error` set when the file
// has no such message.
bool splitMessages(const InputFile &file, const QByteArray &content, MboxFlavour flavour,
                   QVector<Message> &messages, QString &error);

// Reads every file in order and calls `visit` with each of its messages.
// Files that cannot be read are reported as errors and skipped; the result
// is false when that happened.
bool forEachMessage(const QVector<InputFile> &files, MboxFlavour flavour,
                    const std::function<void(Message &)> &visit);

} // namespace VelinTool

#endif
