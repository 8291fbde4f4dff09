#include "inputs.h"

#include "commandline.h"
#include "diagnostics.h"
#include "display.h"
#include "mbox.h"
#include "messagereader.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VelinTool {

namespace {

// Directories nest no deeper than this in a walk; each level holds one
// descriptor open.
constexpr int maxWalkDepth = 64;

QString labelOf(const QByteArray &path)
{
    return Display::fromBytes(path);
}

QByteArray joined(const QByteArray &directory, const QByteArray &name)
{
    return directory.endsWith('/') ? directory + name : directory + '/' + name;
}

// "PATH#N" when no file of that name exists and PATH does: PATH and N.
bool splitPick(const QByteArray &argument, QByteArray &path, int &pick)
{
    const int hash = argument.lastIndexOf('#');
    if (hash <= 0 || hash + 1 == argument.size())
        return false;
    struct stat st;
    if (lstat(argument.constData(), &st) == 0)
        return false;
    const QByteArray digits = argument.mid(hash + 1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    bool ok = false;
    const int n = digits.toInt(&ok);
    path = argument.left(hash);
    pick = ok ? n : INT_MAX;
    return true;
}

// One entry of a directory: its name and its type (S_IFREG, S_IFDIR, ...)
// as the listing gives it, 0 when the listing does not tell.
struct Entry {
    const char *name; // ends with a NUL byte
    int length;
    mode_t type;
    // The first eight bytes of the name, the first one highest, NULs after
    // a shorter name: names that differ there sort by it alone.
    quint64 prefix;

    QByteArray bytes() const { return QByteArray(name, length); }
};

mode_t typeFromListing(unsigned char type)
{
    switch (type) {
    case DT_REG:
        return S_IFREG;
    case DT_DIR:
        return S_IFDIR;
    case DT_LNK:
        return S_IFLNK;
    case DT_FIFO:
        return S_IFIFO;
    case DT_SOCK:
        return S_IFSOCK;
    case DT_CHR:
        return S_IFCHR;
    case DT_BLK:
        return S_IFBLK;
    default:
        return 0;
    }
}

// The entries of the directory open on `fd` other than "." and "..", in
// byte order of their names. The types come from the listing, so that a
// walk over many files asks nothing of each; sizes are learnt on reading.
// The names lie one after another in one buffer: a large directory is
// listed and sorted without an allocation for each entry.
class Listing
{
public:
    explicit Listing(int fd)
    {
        const int listing = dup(fd);
        DIR *const dir = listing >= 0 ? fdopendir(listing) : nullptr;
        if (!dir) {
            if (listing >= 0)
                close(listing);
            return;
        }
        std::vector<size_t> offsets;
        while (const dirent *entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            const size_t length = std::strlen(entry->d_name);
            offsets.push_back(m_names.size());
            m_names.insert(m_names.end(), entry->d_name, entry->d_name + length + 1);
            m_entries.push_back({nullptr, int(length), typeFromListing(entry->d_type), prefixOf(entry->d_name, length)});
        }
        closedir(dir);
        // The buffer is complete: the names can be pointed at.
        for (size_t i = 0; i < m_entries.size(); ++i)
            m_entries[i].name = m_names.data() + offsets[i];
        // strcmp compares as unsigned bytes, and a name holds no NUL byte.
        std::sort(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
            return a.prefix != b.prefix ? a.prefix < b.prefix : std::strcmp(a.name, b.name) < 0;
        });
    }

    const std::vector<Entry> &entries() const { return m_entries; }

private:
    static quint64 prefixOf(const char *name, size_t length)
    {
        quint64 prefix = 0;
        for (size_t i = 0; i < 8; ++i)
            prefix = prefix << 8 | (i < length ? static_cast<unsigned char>(name[i]) : 0u);
        return prefix;
    }

    std::vector<char> m_names;
    std::vector<Entry> m_entries;
};

// The type of an entry, from the file system when the listing did not
// tell; false when it cannot be found out.
bool typeOf(int fd, const Entry &entry, mode_t &type)
{
    type = entry.type;
    if (type != 0)
        return true;
    struct stat st;
    if (fstatat(fd, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    type = st.st_mode & S_IFMT;
    return true;
}

InputFile walkedFile(const std::shared_ptr<const OpenDirectory> &directory, const QByteArray &name,
                     bool maildirMessage)
{
    InputFile input;
    input.directory = directory;
    input.name = name;
    input.maildirMessage = maildirMessage;
    input.walked = true;
    return input;
}

std::shared_ptr<const OpenDirectory> openedDirectory(int fd, const QByteArray &path)
{
    return fd < 0 ? nullptr : std::make_shared<const OpenDirectory>(fd, path);
}

int openDirectoryAt(int fd, const char *name)
{
    return openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool isDirectoryAt(int fd, const char *name)
{
    struct stat st;
    return fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

const char *kindOf(mode_t type)
{
    if (S_ISLNK(type))
        return "symlink";
    if (S_ISFIFO(type))
        return "FIFO";
    if (S_ISSOCK(type))
        return "socket";
    return "device";
}

} // namespace

InputFile named(const InputFile &file)
{
    if (!file.walked || !file.path.isEmpty())
        return file;
    InputFile input = file;
    input.path = joined(file.directory->path, file.name);
    input.label = labelOf(input.path);
    return input;
}

OpenDirectory::~OpenDirectory()
{
    close(fd);
}

InputCollector::InputCollector(std::function<void(const InputFile &)> found)
    : m_found(std::move(found))
{
}

void InputCollector::take(const InputFile &file)
{
    ++m_count;
    m_bytes = m_bytes < 0 || file.size < 0 ? -1 : m_bytes + file.size;
    m_found(file);
}

bool InputCollector::isDirectory(const QString &argument)
{
    struct stat st;
    return stat(pathBytes(argument).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool InputCollector::add(const QString &argument)
{
    if (argument == QLatin1String("-")) {
        InputFile input;
        input.label = argument;
        input.standardInput = true;
        take(input);
        return true;
    }
    QByteArray path = pathBytes(argument);
    int pick = 0;
    splitPick(path, path, pick);
    if (pick == 0 && path != pathBytes(argument)) {
        Diagnostics::error(QStringLiteral("%1: messages are counted from 1").arg(argument));
        return false;
    }
    // A path named on the command line is followed when it is a symlink.
    struct stat st;
    if (stat(path.constData(), &st) != 0) {
        Diagnostics::error(QStringLiteral("%1: %2").arg(labelOf(path), Diagnostics::systemError(errno)));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        if (pick != 0) {
            Diagnostics::error(QStringLiteral("%1: a directory, not an mbox").arg(argument));
            return false;
        }
        const auto directory = openedDirectory(open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path);
        if (!directory) {
            Diagnostics::error(QStringLiteral("%1: %2").arg(labelOf(path), Diagnostics::systemError(errno)));
            return false;
        }
        return addDirectory(directory, path, 0);
    }
    InputFile input;
    input.label = labelOf(path);
    input.path = path;
    input.size = S_ISREG(st.st_mode) ? qint64(st.st_size) : -1;
    input.pick = pick;
    take(input);
    return true;
}

bool InputCollector::addMaildir(int fd, const QByteArray &path)
{
    for (const char *sub : {"cur", "new"}) {
        const QByteArray subPath = joined(path, sub);
        const auto directory = openedDirectory(openDirectoryAt(fd, sub), subPath);
        if (!directory) {
            Diagnostics::error(QStringLiteral("%1: %2").arg(labelOf(subPath), Diagnostics::systemError(errno)));
            return false;
        }
        const Listing listing(directory->fd);
        for (const Entry &entry : listing.entries()) {
            // Maildir readers ignore names that begin with a dot.
            if (entry.name[0] == '.')
                continue;
            mode_t type;
            if (!typeOf(directory->fd, entry, type) || type != S_IFREG) {
                Diagnostics::note(QStringLiteral("%1: skipped, not a regular file").arg(labelOf(joined(subPath, entry.bytes()))));
                continue;
            }
            take(walkedFile(directory, entry.bytes(), true));
        }
    }
    return true;
}

bool InputCollector::addDirectory(const std::shared_ptr<const OpenDirectory> &directory, const QByteArray &path,
                                  int depth)
{
    const int fd = directory->fd;
    if (isDirectoryAt(fd, "cur") && isDirectoryAt(fd, "new"))
        return addMaildir(fd, path);
    if (depth >= maxWalkDepth) {
        Diagnostics::error(QStringLiteral("%1: directories nested deeper than %2 levels")
                               .arg(labelOf(path))
                               .arg(maxWalkDepth));
        return false;
    }
    bool ok = true;
    const Listing listing(fd);
    for (const Entry &entry : listing.entries()) {
        mode_t type;
        if (!typeOf(fd, entry, type)) {
            Diagnostics::error(QStringLiteral("%1: %2").arg(labelOf(joined(path, entry.bytes())), Diagnostics::systemError(errno)));
            ok = false;
        } else if (type == S_IFREG) {
            take(walkedFile(directory, entry.bytes(), false));
        } else if (type == S_IFDIR) {
            const QByteArray childPath = joined(path, entry.bytes());
            const auto child = openedDirectory(openDirectoryAt(fd, entry.name), childPath);
            if (!child) {
                Diagnostics::error(QStringLiteral("%1: %2").arg(labelOf(childPath), Diagnostics::systemError(errno)));
                ok = false;
                continue;
            }
            ok = addDirectory(child, childPath, depth + 1) && ok;
        } else {
            Diagnostics::note(QStringLiteral("%1: skipped, a %2").arg(labelOf(joined(path, entry.bytes())), QLatin1String(kindOf(type))));
        }
    }
    return ok;
}

namespace {

// Reads the `size` bytes of a regular file from `fd` into `content` (its
// size when it was opened; what it grows by later is not read).
bool readFrom(int fd, qint64 size, QByteArray &content, QString &error)
{
    content.resize(int(size));
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = read(fd, content.data() + got, size_t(size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = Diagnostics::systemError(errno);
            return false;
        }
        if (n == 0)
            break;
        got += n;
    }
    content.resize(int(got));
    return true;
}

} // namespace

int openInput(const InputFile &file, qint64 &size, QString &error)
{
    int fd = STDIN_FILENO;
    if (!file.standardInput) {
        // A walked file is opened without following a symlink and without
        // blocking, in case it was replaced by a FIFO since the walk.
        const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (file.walked ? O_NOFOLLOW | O_NONBLOCK : 0);
        fd = file.directory ? openat(file.directory->fd, file.name.constData(), flags)
                            : open(file.path.constData(), flags);
        if (fd < 0) {
            error = Diagnostics::systemError(errno);
            return -1;
        }
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        error = Diagnostics::systemError(errno);
    } else if (S_ISDIR(st.st_mode)) {
        error = QStringLiteral("a directory");
        ok = false;
    } else if (file.walked && !S_ISREG(st.st_mode)) {
        error = QStringLiteral("no longer a regular file");
        ok = false;
    }
    if (!ok) {
        closeInput(file, fd);
        return -1;
    }
    size = S_ISREG(st.st_mode) ? qint64(st.st_size) : -1;
    return fd;
}

void closeInput(const InputFile &file, int fd)
{
    if (!file.standardInput)
        close(fd);
}

bool readMessages(const InputFile &file, MboxFlavour flavour, QByteArray &content, QString &error,
                  qint64 &bytes, const std::function<void(Message &)> &visit)
{
    bytes = 0;
    qint64 size;
    const int fd = openInput(file, size, error);
    if (fd < 0)
        return false;
    if (size < 0 || size >= largeInput) {
        MessageReader reader(file, fd, size);
        Message message;
        qint64 consumed;
        while (reader.next(message, consumed)) {
            ownBytes(message, flavour);
            visit(message);
        }
        bytes = reader.bytesRead();
        error = reader.error();
        return error.isEmpty();
    }
    // A small regular file, read whole into a buffer kept from file to file.
    const bool read = readFrom(fd, size, content, error);
    closeInput(file, fd);
    bytes = content.size();
    QVector<Message> messages;
    if (!read || !splitMessages(file, content, flavour, messages, error))
        return false;
    for (Message &message : messages)
        visit(message);
    return true;
}

namespace {

// The "From " line that runs from `start` to `end` in `content`, without its
// line end.
QByteArray fromLineAt(const QByteArray &content, int start, int end)
{
    return Mbox::withoutLineEnd(content.constData() + start, content.constData() + end);
}

} // namespace

bool splitMessages(const InputFile &file, const QByteArray &content, MboxFlavour flavour,
                   QVector<Message> &messages, QString &error)
{
    messages.clear();
    if (file.maildirMessage || !Mbox::isMbox(content)) {
        if (file.pick > 1 || (content.isEmpty() && !file.maildirMessage)) {
            error = content.isEmpty() ? QStringLiteral("no message in it")
                                      : QStringLiteral("holds one message, not %1").arg(file.pick);
            return false;
        }
        Message message;
        message.label = file.label;
        message.bytes = Mbox::withoutFromLine(content);
        message.fileLabel = file.label;
        message.fromLine = fromLineAt(content, 0, content.size() - message.bytes.size());
        messages.append(message);
        return true;
    }
    const QVector<QPair<int, int>> ranges = Mbox::messageRanges(content);
    if (file.pick > ranges.size()) {
        error = noSuchMessage(ranges.size(), file.pick);
        return false;
    }
    const bool numbered = ranges.size() > 1 || file.pick != 0;
    for (int i = 0; i < ranges.size(); ++i) {
        if (file.pick != 0 && file.pick != i + 1)
            continue;
        QByteArray bytes = content.mid(ranges[i].first, ranges[i].second - ranges[i].first);
        if (flavour == MboxFlavour::Mboxrd)
            bytes = Mbox::unquoteFromLines(bytes);
        const int offset = ranges[i].first < 2 ? 0 : content.lastIndexOf('\n', ranges[i].first - 2) + 1;
        messages.append(mboxMessage(file, i + 1, numbered, bytes, offset, fromLineAt(content, offset, ranges[i].first)));
    }
    return true;
}

Message mboxMessage(const InputFile &file, int number, bool numbered, const QByteArray &bytes, qint64 offset,
                    const QByteArray &fromLine)
{
    Message message;
    message.label = numbered ? file.label + QLatin1Char('#') + QString::number(number) : file.label;
    message.bytes = bytes;
    // A picked message stands alone; the others are counted.
    message.ordinal = file.pick == 0 && numbered ? number : 0;
    message.fileLabel = file.label;
    message.position = number;
    message.offset = offset;
    message.fromLine = fromLine;
    return message;
}

QString noSuchMessage(int count, int pick)
{
    return QStringLiteral("holds %1 message(s), not %2").arg(count).arg(pick);
}

void ownBytes(Message &message, MboxFlavour flavour)
{
    if (message.piece.isNull())
        return;
    if (flavour == MboxFlavour::Mboxrd)
        message.bytes = Mbox::unquoteFromLines(message.bytes);
    // Bytes that still lie in the piece are copied out.
    message.bytes.detach();
    message.piece = QByteArray();
}

bool forEachMessage(const QStringList &arguments, MboxFlavour flavour,
                    const std::function<void(Message &)> &visit)
{
    bool ok = true;
    QByteArray content;
    QString error;
    InputCollector collector([&](const InputFile &found) {
        const InputFile file = named(found);
        qint64 bytes;
        if (!readMessages(file, flavour, content, error, bytes, visit)) {
            Diagnostics::error(QStringLiteral("%1: %2").arg(file.label, error));
            ok = false;
        }
    });
    for (const QString &argument : arguments)
        ok = collector.add(argument) && ok;
    return ok;
}

} // namespace VelinTool
