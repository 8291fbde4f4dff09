/*
 * Creates files inside one directory that is held open as a descriptor, so that later changes to
 * the path leading there do not matter. open() must succeed before write() is called. write()
 * either creates a fresh name, numbering it on a clash, or fills a temporary file and renames it
 * into place. Both ways go through createAt() and fill(), and names that succeeded are kept in
 * m_written, so that a later part of the same run cannot replace an earlier one.
 */
#include "filewriter.h"

#include "diagnostics.h"
#include "safename.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VelinTool {

namespace {

// How many numbered names are tried before giving up.
constexpr int maxNumberedNames = 10000;
// Read and write for everyone the umask allows; never an exec bit.
constexpr mode_t fileMode = 0666;

int createAt(int dirFd, const QByteArray &name)
{
    int fd;
    do {
        fd = openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *s = data.constData();
    size_t left = size_t(data.size());
    // write may take only part of the data, so the rest is offered again. Empty data skips the
    // loop and counts as written.
    while (left > 0) {
        const ssize_t n = ::write(fd, s, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A result of 0 sets no errno, and fill() reports whatever errno holds.
            if (n == 0)
                errno = EIO;
            return false;
        }
        s += n;
        left -= size_t(n);
    }
    return true;
}

// Writes and closes `fd`; on failure the file `name` goes again.
bool fill(int dirFd, int fd, const QByteArray &name, const QByteArray &data, bool sync, QString &error)
{
    bool ok = writeAll(fd, data) && (!sync || fsync(fd) == 0);
    // Saved before close(), which may change errno. The value only matters when `ok` is false.
    int code = errno;
    // Some file systems report a failed write only on close, so that counts as a failure too.
    if (close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        error = Diagnostics::systemError(code);
        unlinkat(dirFd, name.constData(), 0);
    }
    return ok;
}

QByteArray temporaryName()
{
    return ".velin-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16) + ".tmp";
}

} // namespace

OutputDirectory::~OutputDirectory()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool OutputDirectory::open(const QByteArray &path, QString &error)
{
    // EEXIST also comes back when `path` is a plain file; O_DIRECTORY then makes the open below
    // fail.
    if (mkdir(path.constData(), 0777) != 0 && errno != EEXIST) {
        error = Diagnostics::systemError(errno);
        return false;
    }
    m_fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        error = Diagnostics::systemError(errno);
        return false;
    }
    return true;
}

bool OutputDirectory::write(const QByteArray &name, const QByteArray &data, Collision collision,
                            QByteArray &written, QString &error)
{
    bool ok;
    // When "a.txt" was already written in this run, even Overwrite goes to writeNew(), which gives
    // "a-2.txt", or "a-3.txt" if that exists on disk. `written` is meaningful only when the result
    // is true.
    if (collision == Collision::Overwrite && !m_written.contains(name)) {
        ok = writeOver(name, data, error);
        written = name;
    } else {
        ok = writeNew(name, data, written, error);
    }
    if (ok)
        m_written.insert(written);
    return ok;
}

bool OutputDirectory::writeNew(const QByteArray &name, const QByteArray &data, QByteArray &written,
                               QString &error)
{
    for (int n = 1; n <= maxNumberedNames; ++n) {
        const QByteArray candidate = n == 1 ? name : SafeName::numbered(name, n);
        // The set is asked besides the disk, so a name stays taken even if its file has been moved
        // away since.
        if (m_written.contains(candidate))
            continue;
        const int fd = createAt(m_fd, candidate);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            error = Diagnostics::systemError(errno);
            return false;
        }
        written = candidate;
        return fill(m_fd, fd, candidate, data, false, error);
    }
    error = QStringLiteral("%1 names in use").arg(maxNumberedNames);
    return false;
}

bool OutputDirectory::writeOver(const QByteArray &name, const QByteArray &data, QString &error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temporary = temporaryName();
        const int fd = createAt(m_fd, temporary);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            error = Diagnostics::systemError(errno);
            return false;
        }
        // Synced before the rename, so that after a crash the name should not lead to a file whose
        // data never reached the disk. Until the rename the old file is untouched; afterwards the
        // name has the new file's permissions, not the old ones.
        if (!fill(m_fd, fd, temporary, data, true, error))
            return false;
        // rename replaces a symlink of that name, never what it points to.
        if (renameat(m_fd, temporary.constData(), m_fd, name.constData()) != 0) {
            error = Diagnostics::systemError(errno);
            unlinkat(m_fd, temporary.constData(), 0);
            return false;
        }
        return true;
    }
    error = QStringLiteral("no free temporary name");
    return false;
}

} // namespace VelinTool
