#include "inputs.h"

#include "commandline.h"
#include "diagnostics.h"
#include "display.h"
#include "mbox.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VelinTool {

namespace {

// Directories nest no deeper than this in a walk; each level holds one
// descriptor open.
constexpr int maxWalkDepth = 64;
// One QByteArray holds a file.
constexpr qint64 maxInputSize = INT_MAX - (1 << 20);

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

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

// The entries of the directory open on `fd` other than "." and "..", in
// byte order.
QVector<QByteArray> sortedEntries(int fd)
{
    QVector<QByteArray> names;
    const int listing = dup(fd);
    DIR *const dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            close(listing);
        return names;
    }
    while (const dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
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

const char *kindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return "symlink";
    if (S_ISFIFO(mode))
        return "FIFO";
    if (S_ISSOCK(mode))
        return "socket";
    return "device";
}

} // namespace

bool InputCollector::add(const QString &argument)
{
    if (argument == QLatin1String("-")) {
        InputFile input;
        input.label = argument;
        input.standardInput = true;
        m_files.append(input);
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
        Diagnostics::error(QStringLiteral("%1: %2").arg(labelOf(path), systemError(errno)));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        if (pick != 0) {
            Diagnostics::error(QStringLiteral("%1: a directory, not an mbox").arg(argument));
            return false;
        }
        const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            Diagnostics::error(QStringLiteral("%1: %2").arg(labelOf(path), systemError(errno)));
            return false;
        }
        const bool ok = addDirectory(fd, path, 0);
        close(fd);
        return ok;
    }
    InputFile input;
    input.label = labelOf(path);
    input.path = path;
    input.size = S_ISREG(st.st_mode) ? qint64(st.st_size) : -1;
    input.pick = pick;
    m_files.append(input);
    return true;
}

bool InputCollector::addMaildir(int fd, const QByteArray &path)
{
    for (const char *sub : {"cur", "new"}) {
        const int subFd = openDirectoryAt(fd, sub);
        if (subFd < 0) {
            Diagnostics::error(QStringLiteral("%1: %2").arg(labelOf(joined(path, sub)), systemError(errno)));
            return false;
        }
        const QByteArray subPath = joined(path, sub);
        for (const QByteArray &name : sortedEntries(subFd)) {
            // Maildir readers ignore names that begin with a dot.
            if (name.startsWith('.'))
                continue;
            struct stat st;
            if (fstatat(subFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
                Diagnostics::note(QStringLiteral("%1: skipped, not a regular file").arg(labelOf(joined(subPath, name))));
                continue;
            }
            InputFile input;
            input.path = joined(subPath, name);
            input.label = labelOf(input.path);
            input.size = qint64(st.st_size);
            input.maildirMessage = true;
            input.walked = true;
            m_files.append(input);
        }
        close(subFd);
    }
    return true;
}

bool InputCollector::addDirectory(int fd, const QByteArray &path, int depth)
{
    if (isDirectoryAt(fd, "cur") && isDirectoryAt(fd, "new"))
        return addMaildir(fd, path);
    if (depth >= maxWalkDepth) {
        Diagnostics::error(QStringLiteral("%1: directories nested deeper than %2 levels")
                               .arg(labelOf(path))
                               .arg(maxWalkDepth));
        return false;
    }
    bool ok = true;
    for (const QByteArray &name : sortedEntries(fd)) {
        const QByteArray childPath = joined(path, name);
        struct stat st;
        if (fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            Diagnostics::error(QStringLiteral("%1: %2").arg(labelOf(childPath), systemError(errno)));
            ok = false;
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            InputFile input;
            input.path = childPath;
            input.label = labelOf(childPath);
            input.size = qint64(st.st_size);
            input.walked = true;
            m_files.append(input);
        } else if (S_ISDIR(st.st_mode)) {
            const int childFd = openDirectoryAt(fd, name.constData());
            if (childFd < 0) {
                Diagnostics::error(QStringLiteral("%1: %2").arg(labelOf(childPath), systemError(errno)));
                ok = false;
                continue;
            }
            ok = addDirectory(childFd, childPath, depth + 1) && ok;
            close(childFd);
        } else {
            Diagnostics::note(QStringLiteral("%1: skipped, a %2")
                                  .arg(labelOf(childPath), QLatin1String(kindOf(st.st_mode))));
        }
    }
    return ok;
}

bool readInput(const InputFile &file, QByteArray &content, QString &error)
{
    content.clear();
    int fd = STDIN_FILENO;
    if (!file.standardInput) {
        // A walked file is opened without following a symlink and without
        // blocking, in case it was replaced by a FIFO since the walk.
        const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (file.walked ? O_NOFOLLOW | O_NONBLOCK : 0);
        fd = open(file.path.constData(), flags);
        if (fd < 0) {
            error = systemError(errno);
            return false;
        }
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok && S_ISDIR(st.st_mode)) {
        error = QStringLiteral("a directory");
        ok = false;
    } else if (ok && file.walked && !S_ISREG(st.st_mode)) {
        error = QStringLiteral("no longer a regular file");
        ok = false;
    } else if (!ok) {
        error = systemError(errno);
    }
    qint64 expected = ok && S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    if (ok && expected > maxInputSize) {
        error = QStringLiteral("larger than 2 GiB");
        ok = false;
    }
    if (ok) {
        // The size only sizes the first read; reading goes on to the end.
        content.resize(int(std::max<qint64>(expected + 1, 64 * 1024)));
        qint64 got = 0;
        for (;;) {
            if (got == content.size()) {
                if (got >= maxInputSize) {
                    error = QStringLiteral("larger than 2 GiB");
                    ok = false;
                    break;
                }
                content.resize(int(std::min<qint64>(maxInputSize, got * 2)));
            }
            const ssize_t n = read(fd, content.data() + got, size_t(content.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = systemError(errno);
                ok = false;
                break;
            }
            if (n == 0)
                break;
            got += n;
        }
        content.resize(ok ? int(got) : 0);
    }
    if (!file.standardInput)
        close(fd);
    return ok;
}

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
        messages.append({file.label, Mbox::withoutFromLine(content), 0});
        return true;
    }
    const QVector<QPair<int, int>> ranges = Mbox::messageRanges(content);
    if (file.pick > ranges.size()) {
        error = QStringLiteral("holds %1 message(s), not %2").arg(ranges.size()).arg(file.pick);
        return false;
    }
    const bool numbered = ranges.size() > 1 || file.pick != 0;
    for (int i = 0; i < ranges.size(); ++i) {
        if (file.pick != 0 && file.pick != i + 1)
            continue;
        QByteArray bytes = content.mid(ranges[i].first, ranges[i].second - ranges[i].first);
        if (flavour == MboxFlavour::Mboxrd)
            bytes = Mbox::unquoteFromLines(bytes);
        const QString label = numbered ? file.label + QLatin1Char('#') + QString::number(i + 1) : file.label;
        // A picked message stands alone; the others are counted.
        messages.append({label, bytes, file.pick == 0 && numbered ? i + 1 : 0});
    }
    return true;
}

bool forEachMessage(const QVector<InputFile> &files, MboxFlavour flavour,
                    const std::function<void(Message &)> &visit)
{
    bool ok = true;
    QByteArray content;
    QVector<Message> messages;
    QString error;
    for (const InputFile &file : files) {
        if (!readInput(file, content, error) || !splitMessages(file, content, flavour, messages, error)) {
            Diagnostics::error(QStringLiteral("%1: %2").arg(file.label, error));
            ok = false;
            continue;
        }
        content.clear();
        for (Message &message : messages)
            visit(message);
    }
    return ok;
}

} // namespace VelinTool
