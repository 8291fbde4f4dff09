// velin json: one JSON line per message, the message as a JMAP Email
// object, in input order; a line filter for GNU parallel, Spark, Hadoop
// streaming and Dask.
#include "commandline.h"
#include "diagnostics.h"
#include "display.h"
#include "jmapemail.h"
#include "jsonschema.h"
#include "jsonwriter.h"
#include "lineoutput.h"
#include "mbox.h"
#include "messageinfo.h"
#include "parallel.h"
#include "tool.h"

#include <Velin/message.h>

#include <QFile>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VelinTool {

namespace {

// Messages larger than this give an error record unless --max-size says
// otherwise.
constexpr qint64 defaultMaxSize = 64 << 20;
// A record line of standard input holds at most this much.
constexpr qint64 maxRecordLine = INT_MAX / 2;

// One object shared by reference with the workers. It is filled before they start and only read
// afterwards, except for the counter, which is atomic for the threads and mutable because the
// record writers get the options as const.
struct JsonOptions {
    Jmap::EmailOptions email;
    qint64 maxSize = defaultMaxSize;
    bool records = false;
    // Error records written so far, on any thread.
    mutable std::atomic<qint64> errorRecords{0};
};

// Where a record came from: a file (with the message's place in an mbox) or
// a keyed record of standard input.
void writeSource(JsonWriter &json, const QString &path, int position, qint64 offset, const QByteArray *key)
{
    // The four keys are written for each record, with null where one does not apply, so every line
    // has the same shape.
    json.key("source");
    json.beginObject();
    json.key("path");
    json.valueOrNull(path);
    json.key("index");
    // Places count from 1, so 0 stands for "no place".
    if (position > 0)
        json.value(position);
    else
        json.null();
    json.key("offset");
    // Unlike the index, 0 is a real value here, the first message of a file. Callers pass -1 when
    // there is no offset.
    if (offset >= 0)
        json.value(offset);
    else
        json.null();
    json.key("key");
    // A pointer, so that no key and an empty key stay apart: a record that starts with the tab has
    // the key "" and gets a string, not null.
    if (key)
        json.utf8Value(*key);
    else
        json.null();
    json.endObject();
}

// Writes both "email" and "error", so a caller must not write either itself. It goes after
// writeSource and before endRecord. The count it raises decides the exit code in runJson.
void writeError(JsonWriter &json, const char *code, const QString &message, const JsonOptions &options)
{
    ++options.errorRecords;
    json.key("email");
    json.null();
    json.key("error");
    json.beginObject();
    json.member("code", code);
    json.member("message", message);
    json.endObject();
}

// Opens a record. What follows must be writeSource, then either the email with a null error or
// writeError, then endRecord; that gives each line the key order v, source, email, error.
void beginRecord(JsonWriter &json)
{
    json.beginObject();
    json.member("v", 1);
}

// Hands the buffer back to `out`, from which it was moved when the writer was made. Each path that
// makes a writer must end here, or the records already in the buffer are lost with it.
void endRecord(JsonWriter &json, QByteArray &out)
{
    json.endObject();
    json.endLine();
    out = json.take();
}

// Each of these appends one record to `out`.
void emailRecord(const Message &message, const QByteArray *key, const QByteArray &bytes, const JsonOptions &options,
                 QByteArray &out)
{
    // Moved in, so the record is appended to what the buffer already holds without copying that.
    JsonWriter json(std::move(out));
    beginRecord(json);
    writeSource(json, key ? QString() : message.fileLabel, message.position, message.offset, key);
    // Tested before parsing, so a message over the limit costs no parse. One of exactly maxSize
    // bytes still passes. For a keyed record this is the decoded size without its From line, not
    // the length of the base64.
    if (bytes.size() > options.maxSize) {
        writeError(json, "too-large",
                   QStringLiteral("%1 bytes, more than the %2 of --max-size").arg(bytes.size()).arg(options.maxSize),
                   options);
        endRecord(json, out);
        return;
    }
    Velin::Message content;
    MessageInfo::parse(content, bytes);
    json.key("email");
    Jmap::StoredMessage stored{&content, bytes, message.fromLine};
    Jmap::writeEmail(json, stored, options.email);
    // writeError puts the same two keys in the same order, so good and failed records differ only
    // in their values.
    json.key("error");
    json.null();
    endRecord(json, out);
}

// A line "KEY<TAB>BASE64" of standard input.
void recordLine(const Message &message, const JsonOptions &options, QByteArray &out)
{
    const QByteArray &line = message.bytes;
    // The first tab divides the line: "k1<TAB>SGk=" has the key "k1" and the message "Hi". A
    // further tab inside the base64 makes the decoding fail.
    const int tab = line.indexOf('\t');
    const QByteArray key = tab < 0 ? QByteArray() : line.left(tab);
    if (tab < 0) {
        // With no tab nothing can be told to be the key, so the source of this record is all null.
        JsonWriter json(std::move(out));
        beginRecord(json);
        writeSource(json, QString(), 0, -1, nullptr);
        writeError(json, "bad-record", QStringLiteral("no tab between key and message"), options);
        endRecord(json, out);
        return;
    }
    // Trimming takes off the carriage return of a line ended by CR LF. Without the abort flag Qt
    // skips characters that are not base64, and a damaged record would come out as a wrong message
    // instead of an error.
    const auto decoded = QByteArray::fromBase64Encoding(line.mid(tab + 1).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        JsonWriter json(std::move(out));
        beginRecord(json);
        writeSource(json, QString(), 0, -1, &key);
        writeError(json, "bad-record", QStringLiteral("the message is not valid base64"), options);
        endRecord(json, out);
        return;
    }
    // A record may hold a message as an mbox stores it.
    const QByteArray bytes = Mbox::withoutFromLine(*decoded);
    Message inner;
    inner.label = message.label;
    // The From line is whatever was cut off the front, so its length is the difference in size:
    // 1000 bytes decoded and 950 left make it the first 50, less the line end. With nothing cut
    // off it is empty.
    inner.fromLine = (*decoded).left((*decoded).size() - bytes.size()).trimmed();
    emailRecord(inner, &key, bytes, options, out);
}

// Stands in the output where the message would have been, so a reader can match lines to inputs.
// The index is the N of FILE#N when one message was picked, else null.
void unreadableRecord(const InputFile &file, const QString &error, const JsonOptions &options, QByteArray &out)
{
    JsonWriter json(std::move(out));
    beginRecord(json);
    writeSource(json, file.label, file.pick, -1, nullptr);
    writeError(json, "unreadable", error, options);
    endRecord(json, out);
}

// Reads the lines of `fd` (up to `separator`) and hands each to `take`;
// false with `error` set when reading fails or a line is too long.
bool readLines(int fd, char separator, const std::function<void(QByteArray &&)> &take, QString &error)
{
    // Holds the start of a line whose end has not been read yet, across as many reads as it takes.
    QByteArray pending;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal that arrived during the read is no failure; the read is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = Diagnostics::systemError(errno);
            return false;
        }
        if (n == 0)
            break;
        const char *p = buffer;
        const char *const end = buffer + n;
        while (p < end) {
            const char *const stop = static_cast<const char *>(std::memchr(p, separator, size_t(end - p)));
            if (!stop) {
                // No separator in the rest of this block: keep it and let the next read go on from
                // there.
                pending.append(p, int(end - p));
                break;
            }
            // The separator itself is left out. Two in a row hand over an empty line; addListed
            // ignores it, while as a record it becomes a "bad-record".
            pending.append(p, int(stop - p));
            take(std::move(pending));
            // A moved-from object should not be relied on to be empty, so the next line starts
            // from a new one.
            pending = QByteArray();
            p = stop + 1;
        }
        // Looked at once per block, after the whole lines in it were handed on, so `pending` can
        // pass the limit by at most one block of 64 KiB. As the limit is half of INT_MAX, its size
        // still fits an int.
        if (pending.size() > maxRecordLine) {
            error = QStringLiteral("a line longer than %1 bytes").arg(maxRecordLine);
            return false;
        }
    }
    // A last line without a separator counts too. Input that ends with one leaves nothing here, so
    // no empty line is added.
    if (!pending.isEmpty())
        take(std::move(pending));
    return true;
}

// Opens a list argument: "-" is standard input.
int openList(const QString &argument, QString &error)
{
    if (argument == QLatin1String("-"))
        return STDIN_FILENO;
    // Closed on exec, so a program started from here would not inherit it.
    const int fd = open(pathBytes(argument).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        error = QStringLiteral("%1: %2").arg(argument, Diagnostics::systemError(errno));
    return fd;
}

// Entries handed to `take` before a read error stay taken. Both kinds of failure are reported
// here, so the callers in runJson need not look at the result.
bool readList(const QString &argument, char separator, const std::function<void(QByteArray &&)> &take)
{
    QString error;
    const int fd = openList(argument, error);
    if (fd < 0) {
        Diagnostics::error(error);
        return false;
    }
    const bool ok = readLines(fd, separator, take, error);
    // Standard input was not opened by openList, so it is not closed here.
    if (fd != STDIN_FILENO)
        close(fd);
    if (!ok)
        Diagnostics::error(QStringLiteral("%1: %2").arg(argument, error));
    return ok;
}

// Whether FILE#N names a message of an existing FILE.
bool isPick(const QByteArray &path)
{
    // The last "#" counts, since a file name may hold one itself: "a#b#3" asks for the file "a#b".
    // A "#" at the very start leaves no file name and is refused. What follows it is not checked
    // here.
    const int hash = path.lastIndexOf('#');
    struct stat st;
    return hash > 0 && stat(path.left(hash).constData(), &st) == 0;
}

} // namespace

// Runs in four steps: check the options, start the workers, feed them inputs in order from this
// thread, then wait and work out the exit code. Usage errors are all found before any thread
// exists.
int runJson(const GlobalOptions &global, const QStringList &arguments)
{
    CommandParser command(QStringLiteral("json"), QStringLiteral("[OPTIONS] INPUT..."),
        QStringLiteral("One line of JSON per message, in input order: {\"v\":1,\"source\":{...},\n"
                       "\"email\":{...},\"error\":null}, the message as a JMAP Email object (RFC 8621).\n"
                       "An input that cannot be read gives a line with \"email\":null and an error.\n"
                       "Lines are written whole; the output is the same on every machine."),
        QStringLiteral("Properties (default: %1);\n"
                       "also blobId, headers, id, threadId, mailboxIds, keywords (null) and\n"
                       "header:NAME[:asRaw|asText|asAddresses|asGroupedAddresses|asMessageIds|asDate|asURLs][:all].\n"
                       "Body properties (default: %2);\n"
                       "also blobId (sha256- and the hex SHA-256 of the decoded part, as extract --blob\n"
                       "takes it), headers, subParts, header:...\n")
            .arg(Jmap::defaultProperties().join(QLatin1Char(',')), Jmap::defaultBodyProperties().join(QLatin1Char(','))));
    const QCommandLineOption propertiesOption(QStringLiteral("properties"),
        QStringLiteral("The Email properties to write, separated by commas."), QStringLiteral("LIST"));
    const QCommandLineOption bodyPropertiesOption(QStringLiteral("body-properties"),
        QStringLiteral("The properties of each body part, separated by commas."), QStringLiteral("LIST"));
    const QCommandLineOption textValuesOption(QStringLiteral("fetch-text-body-values"),
        QStringLiteral("Put the text of the textBody parts into bodyValues."));
    const QCommandLineOption htmlValuesOption(QStringLiteral("fetch-html-body-values"),
        QStringLiteral("Put the text of the htmlBody parts into bodyValues."));
    const QCommandLineOption allValuesOption(QStringLiteral("fetch-all-body-values"),
        QStringLiteral("Put the text of every text part into bodyValues."));
    const QCommandLineOption maxValueOption(QStringLiteral("max-body-value-bytes"),
        QStringLiteral("Cut each body value to at most N bytes of UTF-8 (default: no limit)."), QStringLiteral("N"));
    const QCommandLineOption filesFromOption(QStringLiteral("files-from"),
        QStringLiteral("Read INPUT paths from FILE (- for standard input), one per line."), QStringLiteral("FILE"));
    const QCommandLineOption files0FromOption(QStringLiteral("files0-from"),
        QStringLiteral("Read INPUT paths from FILE (- for standard input), each ended by NUL."), QStringLiteral("FILE"));
    const QCommandLineOption recordsOption(QStringLiteral("records"),
        QStringLiteral("Read each INPUT (- for standard input) as lines KEY<TAB>BASE64(message); FORMAT is b64."),
        QStringLiteral("FORMAT"));
    const QCommandLineOption allowErrorsOption(QStringLiteral("allow-errors"),
        QStringLiteral("Exit with 0 when the only errors are those given as error records."));
    const QCommandLineOption maxSizeOption(QStringLiteral("max-size"),
        QStringLiteral("Give an error record for messages larger than BYTES (default: 64 MiB)."), QStringLiteral("BYTES"));
    const QCommandLineOption schemaOption(QStringLiteral("schema"),
        QStringLiteral("Print the JSON Schema of a line and exit."));
    const QCommandLineOption jobsOption({QStringLiteral("j"), QStringLiteral("jobs")},
        QStringLiteral("Threads to work with (default: the CPUs the process may use)."), QStringLiteral("N"));
    for (const QCommandLineOption *option :
         {&propertiesOption, &bodyPropertiesOption, &textValuesOption, &htmlValuesOption, &allValuesOption,
          &maxValueOption, &filesFromOption, &files0FromOption, &recordsOption, &allowErrorsOption, &maxSizeOption,
          &schemaOption, &jobsOption})
        command.addOption(*option);
    int status = ExitDone;
    if (!command.parse(arguments, status))
        return status;
    // Comes before the check for inputs, so --schema needs none.
    if (command.isSet(schemaOption)) {
        Output::write(jsonSchema());
        return ExitDone;
    }

    JsonOptions options;
    QString error;
    // The defaults go in first and stand wherever an option is not given.
    options.email.properties = Jmap::defaultProperties();
    options.email.bodyProperties = Jmap::defaultBodyProperties();
    if (command.isSet(propertiesOption) && !Jmap::setProperties(options.email, command.value(propertiesOption), error))
        return command.usageError(error);
    if (command.isSet(bodyPropertiesOption)
        && !Jmap::setBodyProperties(options.email, command.value(bodyPropertiesOption), error))
        return command.usageError(error);
    options.email.fetchTextBodyValues = command.isSet(textValuesOption);
    options.email.fetchHtmlBodyValues = command.isSet(htmlValuesOption);
    options.email.fetchAllBodyValues = command.isSet(allValuesOption);
    if (command.isSet(maxValueOption)) {
        bool ok = false;
        // `ok` turns false for text that is no number and for one too large for an int; the test
        // below also refuses 0 and negative values.
        options.email.maxBodyValueBytes = command.value(maxValueOption).toInt(&ok);
        if (!ok || options.email.maxBodyValueBytes < 1)
            return command.usageError(QStringLiteral("--max-body-value-bytes takes a positive number"));
    }
    if (command.isSet(maxSizeOption)) {
        bool ok = false;
        options.maxSize = command.value(maxSizeOption).toLongLong(&ok);
        if (!ok || options.maxSize < 1)
            return command.usageError(QStringLiteral("--max-size takes a positive number of bytes"));
    }
    if (command.isSet(recordsOption)) {
        if (command.value(recordsOption) != QLatin1String("b64"))
            return command.usageError(QStringLiteral("--records takes b64"));
        // In this mode an INPUT is a stream of records, while a listed path names messages.
        // addListed uses addPath, so a listed file would reach recordLine as if its content were a
        // record.
        if (command.isSet(filesFromOption) || command.isSet(files0FromOption))
            return command.usageError(QStringLiteral("--records and --files-from exclude each other"));
        options.records = true;
    }
    // The program's global setting holds unless this command has its own -j. A value of 0 or less
    // leaves the choice to the code below.
    int jobs = global.jobs;
    if (command.isSet(jobsOption) && !parseJobCount(command.value(jobsOption), jobs))
        return command.usageError(QStringLiteral("-j takes a number from 1 to 1024"));
    // A list may turn out empty, and that is no usage error: the run then writes no lines.
    const bool listed = command.isSet(filesFromOption) || command.isSet(files0FromOption);
    if (command.inputs().isEmpty() && !listed)
        return command.usageError(QStringLiteral("no INPUT given"));

    // The callbacks below hold references to this and to `options`, so both are declared before
    // the runner and destroyed after it.
    LineOutput output;
    ParallelWork work;
    // Paths or records on standard input may be many.
    work.threads = listed || options.records ? (jobs > 0 ? jobs : availableCpus())
                                             : threadsFor(jobs, command.inputs());
    work.flavour = command.mboxFlavour();
    if (options.records) {
        // Both kinds of work only read the options and append to the buffer they are given; the
        // error counter is the one thing they change in common.
        work.work = [&options](const Message &message, QByteArray &out) { recordLine(message, options, out); };
    } else {
        work.work = [&options](const Message &message, QByteArray &out) {
            emailRecord(message, nullptr, message.bytes, options, out);
        };
    }
    // An input that cannot be read becomes a record, not a reported error, so it keeps its place
    // in the output and --allow-errors can cover it.
    work.failed = [&options](const InputFile &file, const QString &error, QByteArray &out) {
        unreadableRecord(file, error, options, out);
    };
    work.deliver = [&](const Outcomes &outcomes, qint64, qint64) {
        // Every entry is whole lines, error records in their places.
        output.append(outcomes.output);
        for (const auto &error : outcomes.errors)
            Diagnostics::warning(error.second);
    };
    work.idle = [] {};

    // A pointer, so that the runner can be made inside the block below and live on after it.
    // Threads inherit the signal mask of the thread that makes them, so the signals need holding
    // only while it is built.
    std::unique_ptr<ParallelRunner> runner;
    {
        // The workers never take the signals that cancel a job.
        const CancelSignalsHeld held;
        runner.reset(new ParallelRunner(work));
    }
    InputCollector collector([&runner](const InputFile &file) { runner->add(file); });
    // A regular file goes to the workers as it is, with one look at it (a
    // long list of paths is mostly that); anything else is collected, and a
    // path that names nothing is read (and fails) in its turn, so that it
    // gets its error record.
    const auto addPath = [&](const QString &argument, const QByteArray &path) {
        struct stat st;
        // Follows symbolic links, so a link to a regular file is treated as that file.
        const bool found = stat(path.constData(), &st) == 0;
        if (found && S_ISREG(st.st_mode)) {
            InputFile file;
            file.label = Display::fromBytes(path);
            file.path = path;
            // Taken from the same look at the file, so the path needs no second one here for its
            // size.
            file.size = qint64(st.st_size);
            runner->add(file);
        } else if (found || argument == QLatin1String("-") || isPick(path)) {
            // Gets directories and other things that are not regular files, standard input, and
            // FILE#N. A regular file really named "box#3" was already taken above under its full
            // name; only when no such file exists is "box" looked for.
            collector.add(argument);
        } else {
            InputFile missing;
            missing.label = Display::fromBytes(path);
            missing.path = path;
            runner->add(missing);
        }
    };
    // Shared by all inputs and never set back: two lines from "a" and one from "b" are labelled
    // a:1, a:2 and b:3.
    qint64 recordNumber = 0;
    const auto addRecords = [&](const QString &argument) {
        readList(argument, '\n', [&](QByteArray &&line) {
            Message message;
            message.label = QStringLiteral("%1:%2").arg(argument).arg(++recordNumber);
            // Moved, not copied, since one line may hold a very large message.
            message.bytes = std::move(line);
            runner->addMessage(std::move(message));
        });
    };
    // The order of adding is the order of the output: inputs of the command line first, then
    // --files-from, then --files0-from.
    for (const QString &input : command.inputs()) {
        if (options.records)
            addRecords(input);
        else
            addPath(input, pathBytes(input));
    }
    // A blank line in a list is no path; passed on, it would give an error record for a file
    // without a name. The raw bytes go along as the path, and the decoded form is used only as the
    // argument text.
    const auto addListed = [&](QByteArray &&path) {
        if (!path.isEmpty())
            addPath(QFile::decodeName(path), path);
    };
    if (command.isSet(filesFromOption))
        readList(command.value(filesFromOption), '\n', addListed);
    // A NUL cannot occur in a path, so this form can also carry names that contain a line break.
    if (command.isSet(files0FromOption))
        readList(command.value(files0FromOption), '\0', addListed);
    // The workers must be done before the flush, or late records would miss it, and before
    // errorRecords is read below, as they may still raise it.
    runner->finish();
    output.flush();
    // Comes first, so --allow-errors does not excuse trouble outside the records, such as a list
    // that cannot be opened.
    if (Diagnostics::failed())
        return ExitFailed;
    // Error records alone make the run fail unless --allow-errors was given; the lines themselves
    // are written either way.
    return options.errorRecords > 0 && !command.isSet(allowErrorsOption) ? ExitFailed : ExitDone;
}

} // namespace VelinTool
