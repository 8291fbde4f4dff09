#ifndef VELIN_TOOL_FILEWRITER_H
#define VELIN_TOOL_FILEWRITER_H

#include <QByteArray>
#include <QSet>
#include <QString>

// Writing extracted parts into one directory. The directory is opened once
// and every file is made relative to it with O_CREAT|O_EXCL|O_NOFOLLOW, so
// an existing file or a planted symlink is never written through, whatever
// the name. Files get no exec bit; a write that fails leaves no file behind.
namespace VelinTool {

class OutputDirectory
{
public:
    enum class Collision {
        Rename, // an existing name gets "-2", "-3", ... before its extension
        Overwrite, // a temporary file is renamed over the existing one
    };

    OutputDirectory() = default;
    ~OutputDirectory();
    OutputDirectory(const OutputDirectory &) = delete;
    OutputDirectory &operator=(const OutputDirectory &) = delete;

    // Opens `path`, creating it (one level) when it does not exist.
    bool open(const QByteArray &path, QString &error);

    // Writes `data` under `name` (a name of one component, from
    // SafeName::forPart) or a numbered variant of it; `written` receives the
    // name used. Two parts of one run never get the same name, even when
    // overwriting.
    bool write(const QByteArray &name, const QByteArray &data, Collision collision,
               QByteArray &written, QString &error);

private:
    bool writeNew(const QByteArray &name, const QByteArray &data, QByteArray &written, QString &error);
    bool writeOver(const QByteArray &name, const QByteArray &data, QString &error);

    int m_fd = -1;
    QSet<QByteArray> m_written;
};

} // namespace VelinTool

#endif
