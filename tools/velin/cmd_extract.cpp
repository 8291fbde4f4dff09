// velin extract: the decoded attachments, or chosen parts, written into a
// directory under names made safe, or listed.
#include "commandline.h"
#include "diagnostics.h"
#include "display.h"
#include "filewriter.h"
#include "jmapbody.h"
#include "jmapemail.h"
#include "messageinfo.h"
#include "parts.h"
#include "safename.h"
#include "tool.h"

#include <Velin/content.h>
#include <Velin/message.h>

#include <QSet>

#include <algorithm>
#include <csignal>

namespace VelinTool {

namespace {

using Velin::Content;

// One run has one mode, and runExtract refuses a command line that names two. Blobs is worked off
// by takeBlobs, the other four by chosenParts. Indexes follows the order the user typed, while
// Attachments, Types and All follow the order of the parts in the message.
enum class Selection { Attachments, Indexes, Types, All, Blobs };

// Filled by runExtract before the Sink is built. Of the three lists only the one that belongs to
// `selection` gets entries; the other two stay empty.
struct ExtractOptions {
    Selection selection = Selection::Attachments;
    QStringList indexes;
    QByteArrayList types;
    QByteArrayList blobs;
    bool toStdout = false;
    bool windowsSafe = true;
    OutputDirectory::Collision collision = OutputDirectory::Collision::Rename;
};

// Where the chosen parts go: a directory, standard output, or nowhere
// (listed only).
class Sink
{
public:
    Sink(const ExtractOptions &options, bool severalFiles)
        : m_options(options)
        , m_severalFiles(severalFiles)
    {
    }

    // m_directory is set before open() is tried and stays set when that fails, so after false the
    // sink must not be used; runExtract ends there.
    bool openDirectory(const QString &path)
    {
        m_directoryLabel = path;
        QString error;
        m_directory.reset(new OutputDirectory);
        if (!m_directory->open(pathBytes(path), error)) {
            Diagnostics::error(QStringLiteral("%1: %2").arg(path, error));
            return false;
        }
        return true;
    }

    // The file name wanted is the one from the disposition, else the one from the type. When both
    // are empty, SafeName::forPart still has the index and the type to build a name from.
    void take(const Message &message, const Parts::Part &part)
    {
        Content *node = part.node;
        QString given = MessageInfo::dispositionFileName(node);
        if (given.isEmpty())
            given = MessageInfo::typeName(node);
        write(message, part.index, MessageInfo::mimeType(node), given, MessageInfo::payload(node));
    }

    // The message as stored.
    void takeMessage(const Message &message)
    {
        // Index "0" is the whole message, as for --part. The bytes go out as they were stored, not
        // written anew from the parsed tree, so their blob id still fits them. With no given name
        // the line never gets a "named" note.
        write(message, QStringLiteral("0"), QByteArrayLiteral("message/rfc822"), QString(), message.bytes);
    }

private:
    // One of three things happens: with --stdout the data is held back for finishStdout, with a
    // directory it is written and a line printed, and with neither only the line is printed, as a
    // listing.
    void write(const Message &message, const QString &index, const QByteArray &type, const QString &given,
               const QByteArray &data)
    {
        const QByteArray name = SafeName::forPart(given, index, type, m_options.windowsSafe);
        if (m_options.toStdout) {
            // Only the first part's data is kept, but each one is counted. Three chosen parts
            // leave m_chosen at 3, and finishStdout can refuse before a single byte has gone out.
            if (m_chosen++ == 0)
                m_stdoutData = data;
            return;
        }
        // Starts as the safe name, so that a listing without a directory has something to show.
        // The directory's write() gets it by reference, and the line below shows what it holds
        // afterwards.
        QByteArray written = name;
        if (m_directory) {
            QString error;
            if (!m_directory->write(name, data, m_options.collision, written, error)) {
                Diagnostics::error(QStringLiteral("%1: part %2: cannot write %3: %4")
                                       .arg(message.label, index, shownPath(name), error));
                // A part that could not be written gets an error and no line, since a line stands
                // for a file written. The caller goes on with the next part.
                return;
            }
        }
        QString line = shownPath(written) + QLatin1String("  (");
        // With a single input and ordinal 0 the part index alone tells the parts apart, so the
        // label is left out.
        if (m_severalFiles || message.ordinal > 0)
            line += Display::oneLine(message.label) + QLatin1Char(' ');
        line += QStringLiteral("part %1, %2, %3 bytes")
                    .arg(index, Display::oneLine(QString::fromLatin1(type)))
                    .arg(data.size());
        // Compared with the safe name, not with the one finally written. If "a.txt" becomes
        // "a-2.txt" only because the name was taken, no note appears; if making it safe changed
        // the given name, the line also quotes the original.
        if (!given.isEmpty() && given.toUtf8() != name)
            line += QLatin1String(", named ") + Display::quoted(given);
        Output::write(line + QLatin1String(")\n"));
    }

public:
    // For --stdout: writes the one part chosen; false when not exactly one was.
    bool finishStdout()
    {
        // The count runs over all messages of all inputs, so this must be called once, after the
        // last of them. One part from each of two messages makes 2 and is refused.
        if (m_chosen != 1) {
            Diagnostics::error(m_chosen == 0 ? QStringLiteral("--stdout: no part chosen")
                                             : QStringLiteral("--stdout: %1 parts chosen, not one").arg(m_chosen));
            return false;
        }
        Output::write(m_stdoutData);
        return true;
    }

private:
    QString shownPath(const QByteArray &name) const
    {
        // For display only: the bytes are decoded and put on one line, so the result must not be
        // used to open a file. With directory "out", "a.txt" shows as "out/a.txt".
        const QString file = Display::fromBytes(name);
        return Display::oneLine(m_directory ? m_directoryLabel + QLatin1Char('/') + file : file);
    }

    // A reference, so the options must outlive the sink.
    const ExtractOptions &m_options;
    bool m_severalFiles;
    QString m_directoryLabel;
    // Null unless -o was given; write() takes that as "list only".
    QScopedPointer<OutputDirectory> m_directory;
    // Counts under --stdout only; otherwise it stays 0.
    int m_chosen = 0;
    QByteArray m_stdoutData;
};

// The parts returned point into `message`, so they must be used while that parsed message still
// lives.
QVector<Parts::Part> chosenParts(Content *message, const Message &input, const ExtractOptions &options)
{
    QVector<Parts::Part> chosen;
    if (options.selection == Selection::Indexes) {
        // partAt gives only a node; this list is searched to get back the Part entry that belongs
        // to it.
        const QVector<Parts::Part> all = Parts::allParts(message);
        for (const QString &index : options.indexes) {
            bool valid = false;
            Content *node = Parts::partAt(message, index, valid);
            auto found = std::find_if(all.begin(), all.end(), [node](const Parts::Part &p) { return p.node == node; });
            // An index that fits no part is an error for this message, but the other indexes still
            // get their turn. With several messages each index is looked up in each of them.
            if (!node || found == all.end()) {
                Diagnostics::error(QStringLiteral("%1: no part %2").arg(input.label, index));
                continue;
            }
            // Repeats are kept: "--part 1,1" chooses the part twice, which --stdout counts as two.
            chosen.append(*found);
        }
        return chosen;
    }
    for (const Parts::Part &part : Parts::allParts(message)) {
        // Neither --type nor --all takes a container. The Indexes branch above has no such test.
        if (MessageInfo::isContainer(part.node))
            continue;
        switch (options.selection) {
        case Selection::Attachments:
            if (MessageInfo::isAttachment(part.node))
                chosen.append(part);
            break;
        case Selection::Types: {
            const QByteArray type = MessageInfo::mimeType(part.node);
            if (std::any_of(options.types.begin(), options.types.end(),
                            [&type](const QByteArray &pattern) { return MessageInfo::typeMatches(type, pattern); }))
                chosen.append(part);
            break;
        }
        case Selection::All:
            chosen.append(part);
            break;
        // Neither gets here: Indexes returned above and Blobs goes to takeBlobs. Naming them keeps
        // the switch complete, so a compiler can warn when a new selection is added.
        case Selection::Indexes:
        case Selection::Blobs:
            break;
        }
    }
    return chosen;
}

// Writes the parts (or the message) that the chosen blob ids stand for and
// adds the ids met to `found`.
void takeBlobs(Sink &sink, Content *content, const Message &message, const ExtractOptions &options,
               QSet<QByteArray> &found)
{
    // `ids` runs parallel to structure.parts(). A multipart gets an empty entry instead of being
    // skipped, because the position found in one list is used in the other: for a multipart, a
    // text and an image, the image's id is at 2 in both.
    const Jmap::BodyStructure structure(content);
    QVector<QByteArray> ids;
    for (const Jmap::BodyPart &part : structure.parts())
        ids.append(part.multipart ? QByteArray() : Jmap::blobIdOf(MessageInfo::payload(part.node)));
    // Compared first, so an id that fits the stored message writes the message and no part is
    // looked up.
    const QByteArray messageId = Jmap::blobIdOf(message.bytes);
    for (const QByteArray &blob : options.blobs) {
        if (blob == messageId) {
            sink.takeMessage(message);
            found.insert(blob);
            continue;
        }
        // Finds the first match only. Parts with equal content have equal ids, and one of them is
        // enough.
        const int at = int(ids.indexOf(blob));
        // Not an error yet, as another message may have it; runExtract reports the ids that none
        // had.
        if (at < 0)
            continue;
        const Jmap::BodyPart &part = structure.parts().at(at);
        // The JMAP partId takes the place of the part index in the name and the line.
        sink.take(message, {part.node, part.partId, 0});
        found.insert(blob);
    }
}

} // namespace

// The whole command line is checked before the output directory is opened, so a usage error
// creates nothing. The directory is opened before any input is read, so a failure there comes at
// once.
int runExtract(const GlobalOptions &, const QStringList &arguments)
{
    CommandParser command(QStringLiteral("extract"),
        QStringLiteral("[OPTIONS] INPUT... [-o DIR] [--part P... | --type MIME | --all | --blob ID]"),
        QStringLiteral("Writes the decoded attachments (or the chosen parts) into DIR and prints\n"
                       "one line per file written. Without -o (or --stdout) it lists what it\n"
                       "would write. Names from the message are made safe: only their last path\n"
                       "component is kept, control, direction and invisible characters go, a\n"
                       "leading \"-\" or \".\" becomes \"_\", at most 255 bytes; files are created new\n"
                       "inside DIR (never through an existing file or symlink), without exec bits."),
        howMessagesAreRead());
    const QCommandLineOption outputOption({QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Write into DIR (created when missing)."), QStringLiteral("DIR"));
    const QCommandLineOption partOption({QStringLiteral("p"), QStringLiteral("part")},
        QStringLiteral("Write part P (\"1.1.2\"; \"0\" is the whole message); may be repeated."),
        QStringLiteral("P"));
    const QCommandLineOption typeOption(QStringLiteral("type"),
        QStringLiteral("Write the parts of this type (\"image/png\", \"image/*\"); may be repeated."),
        QStringLiteral("MIME"));
    const QCommandLineOption allOption(QStringLiteral("all"), QStringLiteral("Write every single part."));
    const QCommandLineOption blobOption(QStringLiteral("blob"),
        QStringLiteral("Write the part (or message) with this blob id, as velin json gives it; may be repeated."),
        QStringLiteral("ID"));
    const QCommandLineOption stdoutOption(QStringLiteral("stdout"),
        QStringLiteral("Write the one chosen part to standard output."));
    const QCommandLineOption collisionOption(QStringLiteral("collision"),
        QStringLiteral("When a name is taken: rename (default; name-2.ext) or overwrite "
                       "(a temporary file renamed over it)."),
        QStringLiteral("MODE"), QStringLiteral("rename"));
    const QCommandLineOption unixNamesOption(QStringLiteral("unix-names"),
        QStringLiteral("Keep the characters and device names that only Windows reserves."));
    for (const QCommandLineOption *option : {&outputOption, &partOption, &typeOption, &allOption, &blobOption,
                                             &stdoutOption, &collisionOption, &unixNamesOption})
        command.addOption(*option);
    int status = ExitDone;
    if (!command.parse(arguments, status))
        return status;

    ExtractOptions options;
    // Counts kinds of options, not uses: "--part 1 --part 2" is one, "--part 1 --all" is two.
    const int selections = int(command.isSet(partOption)) + int(command.isSet(typeOption))
        + int(command.isSet(allOption)) + int(command.isSet(blobOption));
    if (selections > 1)
        return command.usageError(QStringLiteral("--part, --type, --all and --blob exclude each other"));
    if (command.isSet(partOption)) {
        options.selection = Selection::Indexes;
        for (const QString &value : command.values(partOption)) {
            // Each value may be a list of its own: "1,,2" gives "1" and "2", the empty piece being
            // dropped.
            for (const QString &index : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                if (!Parts::isIndex(index))
                    return command.usageError(QStringLiteral("\"%1\" is no part index").arg(index));
                options.indexes.append(index.trimmed());
            }
        }
    } else if (command.isSet(typeOption)) {
        options.selection = Selection::Types;
        for (const QString &type : command.values(typeOption))
            options.types.append(type.trimmed().toLatin1());
    } else if (command.isSet(allOption)) {
        options.selection = Selection::All;
    } else if (command.isSet(blobOption)) {
        options.selection = Selection::Blobs;
        for (const QString &blob : command.values(blobOption))
            options.blobs.append(blob.trimmed().toLatin1());
    }
    // Without the option this is its default, "rename", so any value that is neither of the two
    // was typed by the user.
    const QString collision = command.value(collisionOption);
    if (collision == QLatin1String("overwrite"))
        options.collision = OutputDirectory::Collision::Overwrite;
    else if (collision != QLatin1String("rename"))
        return command.usageError(QStringLiteral("--collision takes rename or overwrite"));
    options.toStdout = command.isSet(stdoutOption);
    options.windowsSafe = !command.isSet(unixNamesOption);
    // write() looks at toStdout first, so with both the directory would be made and stay empty.
    if (options.toStdout && command.isSet(outputOption))
        return command.usageError(QStringLiteral("-o and --stdout exclude each other"));
    if (command.inputs().isEmpty())
        return command.usageError(QStringLiteral("no INPUT given"));

    // A file too large for the file system's limit is an error to report,
    // not a signal that ends the program half way.
    std::signal(SIGXFSZ, SIG_IGN);

    Sink sink(options, manyFiles(command.inputs()));
    if (command.isSet(outputOption) && !sink.openDirectory(command.value(outputOption)))
        return ExitFailed;
    // Filled across all messages, because an id counts as missing only when no message had it.
    QSet<QByteArray> blobsFound;
    // The parsed message lives for one call, so its parts are written before the call ends.
    forEachMessage(command.inputs(), command.mboxFlavour(), [&](const Message &message) {
        Velin::Message content;
        MessageInfo::parse(content, message.bytes);
        if (options.selection == Selection::Blobs) {
            takeBlobs(sink, &content, message, options, blobsFound);
            return;
        }
        for (const Parts::Part &part : chosenParts(&content, message, options))
            sink.take(message, part);
    });
    // The list is empty in the other modes, and then nothing is reported.
    for (const QByteArray &blob : options.blobs) {
        if (!blobsFound.contains(blob))
            Diagnostics::error(QStringLiteral("no part has the blob id %1").arg(QString::fromLatin1(blob)));
    }
    // An id not found was reported just above, and finishStdout would add a second error about the
    // same thing. After a failure in blob mode nothing is written to standard output. The result
    // is not needed, as finishStdout reports its own errors.
    if (options.toStdout && !(options.selection == Selection::Blobs && Diagnostics::failed()))
        sink.finishStdout();
    return Diagnostics::failed() ? ExitFailed : ExitDone;
}

} // namespace VelinTool
