// velin check: findings a pipeline can count, per message, each with a
// stable code, a severity and a category.
#include "commandline.h"
#include "diagnostics.h"
#include "display.h"
#include "jmapheaders.h"
#include "jsonwriter.h"
#include "lineoutput.h"
#include "messageinfo.h"
#include "parallel.h"
#include "parts.h"
#include "safename.h"
#include "tool.h"

#include <Velin/content.h>
#include <Velin/headers.h>
#include <Velin/message.h>

#include <QLoggingCategory>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace VelinTool {

namespace {

using Velin::Content;

// The order matters: worst findings are picked with std::max and compared with >=, so a new level
// has to stand at its rank. Never is a threshold for --fail-on only; no entry in kinds carries it.
enum class Severity { Info, Warning, Error, Never };

// These words serve twice, as the severity in the output and as the values --fail-on accepts, so
// renaming one changes both.
const char *severityName(Severity severity)
{
    switch (severity) {
    case Severity::Info:
        return "info";
    case Severity::Warning:
        return "warning";
    case Severity::Error:
        return "error";
    case Severity::Never:
        break;
    }
    return "never";
}

// Compares with the words of severityName, so the match is exact and case-sensitive: "error" is
// taken, "Error" is not. On failure the caller's severity keeps its value.
bool parseSeverity(const QString &text, Severity &severity)
{
    for (const Severity s : {Severity::Info, Severity::Warning, Severity::Error, Severity::Never}) {
        if (text == QLatin1String(severityName(s))) {
            severity = s;
            return true;
        }
    }
    return false;
}

// The kinds of finding: the code, how bad it is, and what it puts at risk.
struct Kind {
    const char *code;
    Severity severity;
    const char *category;
    const char *summary;
};

// One row per kind, and the only place where a code gets its severity and category. The help text
// and the summary table are both built by walking this array, so its order is their order, and a
// new row appears in both without further work.
const Kind kinds[] = {
    {"library-diagnostic", Severity::Info, "interoperability", "the library read something leniently"},
    {"library-warning", Severity::Warning, "interoperability", "the library warned while reading"},
    {"duplicate-field", Severity::Warning, "interoperability", "a field that may occur once occurs more often"},
    {"header-8bit", Severity::Warning, "interoperability", "8-bit bytes in a header block"},
    {"unknown-charset", Severity::Warning, "data-loss", "a text part in a charset that is not known"},
    {"undecodable-text", Severity::Warning, "data-loss", "bytes that the part's charset cannot decode"},
    {"missing-close-boundary", Severity::Warning, "data-loss", "a multipart without its closing boundary"},
    {"nesting-cap", Severity::Error, "data-loss", "parts nested deeper than the library reads"},
    {"filename-mismatch", Severity::Warning, "security", "the Content-Disposition and Content-Type names differ"},
    {"unsafe-filename", Severity::Error, "security", "a file name that is not safe to write as it stands"},
    {"executable-filename", Severity::Warning, "security", "a file name with the extension of a program"},
    {"bidi-control", Severity::Error, "security", "direction controls in a name, subject or file name"},
    {"zero-width-control", Severity::Warning, "security", "zero-width characters in a name, subject or file name"},
};

// Returns a reference into the static array, which is why a Finding can keep a plain pointer to
// it. A code without a row falls back to the first entry, library-diagnostic, so a misspelt code
// is reported as that and not as an error.
const Kind &kindOf(const char *code)
{
    for (const Kind &kind : kinds) {
        if (std::strcmp(kind.code, code) == 0)
            return kind;
    }
    return kinds[0];
}

// One observation in one message. The severity and category are read through kind and not copied.
struct Finding {
    const Kind *kind;
    QString part; // "0" for the message's own header
    QString detail;
};

// The fields a message has at most once (RFC 5322 section 3.6).
const char *const onceOnlyFields[] = {"From", "Sender", "Reply-To", "To", "Cc", "Bcc", "Message-ID",
                                      "In-Reply-To", "References", "Subject", "Date", "Orig-Date"};
// And the MIME fields of each part.
const char *const onceOnlyPartFields[] = {"MIME-Version", "Content-Type", "Content-Transfer-Encoding",
                                          "Content-Disposition", "Content-ID"};
// The fields whose decoded text names people or says what a message is.
const char *const shownFields[] = {"From", "Sender", "Reply-To", "To", "Cc", "Subject"};

// Written in lower case and without the dot, because checkFileNames lowers the extension before it
// compares.
const char *const programExtensions[] = {"exe", "scr", "com", "pif", "bat", "cmd", "vbs", "vbe", "js",
                                         "jse", "wsf", "wsh", "hta", "msi", "msp", "jar", "lnk", "ps1",
                                         "reg", "cpl", "dll", "iso", "img"};

// Takes one UTF-16 unit. The code points tested lie below the surrogate range, so looking at
// single units misses none of them and half of a surrogate pair cannot match. For example U+202E
// falls in the range 0x202A to 0x202E.
bool isDirectionControl(ushort c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isZeroWidth(ushort c)
{
    return (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF;
}

// The library's diagnostics, caught while a worker reads one message.
thread_local QVector<QPair<QtMsgType, QString>> *capturedLog = nullptr;
// Set by runCheck before the workers start and read by whichever thread logs. It may be null,
// which capturingHandler tests for.
QtMessageHandler previousHandler = nullptr;

// Runs on the thread that logged. A library message goes to the log of the message that thread is
// checking, since capturedLog is thread-local and workers therefore append without a lock.
// Messages of other categories are passed on to the handler that was installed before.
void capturingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A prefix comparison over the 21 characters of the name, so categories below it, with a
    // further suffix, count as the library too.
    const bool library = context.category && std::strncmp(context.category, "org.ostra.corra.velin", 21) == 0;
    if (library && capturedLog) {
        capturedLog->append({type, message});
        return;
    }
    // A library message that arrives while this thread has no log open belongs to no finding and
    // is dropped, not printed.
    if (library)
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

// Checks one message. run() parses it and walks its parts; the check functions append to
// m_findings through add(), so findings come in the order of the parts, with the library's own
// diagnostics last. An object is meant for one run, as m_findings is not cleared.
class Checker
{
public:
    explicit Checker(const Message &message)
        : m_message(message)
    {
    }

    QVector<Finding> run()
    {
        // The log has to be in place before parsing, because the library may speak during the
        // parse as well as later, when a check reads a header or decodes text.
        QVector<QPair<QtMsgType, QString>> log;
        capturedLog = &log;
        Velin::Message message;
        MessageInfo::parse(message, m_message.bytes);
        for (const Parts::Part &part : Parts::allParts(&message)) {
            // The message, and each message encapsulated in it.
            if (dynamic_cast<Velin::Message *>(part.node))
                checkMessageHead(part.node, part.depth == 0 ? QStringLiteral("0") : part.index);
            // Messages come through here as well, so the head of a message is tested against both
            // lists: onceOnlyFields in checkMessageHead and onceOnlyPartFields here.
            checkPart(part);
        }
        // log is a local variable, so the thread's pointer to it must be cleared before returning;
        // otherwise the next library message on this thread would be appended to a destroyed
        // vector.
        capturedLog = nullptr;
        // Debug and info messages become library-diagnostic, the more serious types
        // library-warning. Both are filed under part "0", since a log entry does not tell which
        // part it was about.
        for (const auto &entry : log)
            add(entry.first == QtDebugMsg || entry.first == QtInfoMsg ? "library-diagnostic" : "library-warning",
                QStringLiteral("0"), entry.second);
        return m_findings;
    }

private:
    void add(const char *code, const QString &part, const QString &detail)
    {
        m_findings.append({&kindOf(code), part, detail});
    }

    // Works on the raw header block, not on parsed headers, so that repeated fields can be
    // counted. The index is "0" for the outermost message and the part's own index for an
    // encapsulated one.
    void checkMessageHead(Content *message, const QString &index)
    {
        const QByteArray head = message->head();
        const QVector<Jmap::RawField> fields = Jmap::rawFields(head);
        checkOnceOnly(fields, onceOnlyFields, index);
        for (const char *name : shownFields) {
            const Jmap::RawField *field = Jmap::lastField(fields, QByteArray(name));
            if (!field)
                continue;
            // The value is unfolded and decoded first, because a control character may sit inside
            // an encoded word, where the raw bytes show only ASCII.
            Velin::Headers::Generic text("X-Text");
            text.from7BitString(Jmap::unfolded(field->value()));
            checkShownText(text.asUnicodeString(), index, QLatin1String(name));
        }
    }

    // N is deduced from the array, so both lists can be passed without a separate length.
    template<size_t N>
    void checkOnceOnly(const QVector<Jmap::RawField> &fields, const char *const (&names)[N], const QString &part)
    {
        for (const char *name : names) {
            const int length = int(std::strlen(name));
            const auto count = std::count_if(fields.begin(), fields.end(), [&](const Jmap::RawField &field) {
                // The sizes are compared first because qstrnicmp looks at the first length bytes
                // only: without that, "To" would also match a field called "Topic". Case is
                // ignored, so "SUBJECT" and "Subject" count as two of the same field.
                return field.nameSize == length && qstrnicmp(field.name, name, uint(length)) == 0;
            });
            if (count > 1)
                add("duplicate-field", part, QStringLiteral("%1 occurs %2 times").arg(QLatin1String(name)).arg(count));
        }
    }

    // Gives at most one finding of each kind per text, with the number of characters in the
    // detail. Three U+200B in a subject give one zero-width-control finding that says 3. Used for
    // header fields and for file names alike.
    void checkShownText(const QString &text, const QString &part, const QString &where)
    {
        const auto direction = std::count_if(text.begin(), text.end(), [](QChar c) { return isDirectionControl(c.unicode()); });
        const auto zeroWidth = std::count_if(text.begin(), text.end(), [](QChar c) { return isZeroWidth(c.unicode()); });
        if (direction > 0)
            add("bidi-control", part, QStringLiteral("%1: %2 direction control(s)").arg(where).arg(direction));
        if (zeroWidth > 0)
            add("zero-width-control", part, QStringLiteral("%1: %2 zero-width character(s)").arg(where).arg(zeroWidth));
    }

    void checkPart(const Parts::Part &part)
    {
        Content *node = part.node;
        const QByteArray head = node->head();
        // The cast is needed where char is signed: there the byte 0xC3 is negative and would never
        // compare as 0x80 or more.
        if (std::any_of(head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            add("header-8bit", part.index, QStringLiteral("8-bit bytes in the header block"));
        checkOnceOnly(Jmap::rawFields(head), onceOnlyPartFields, part.index);
        Velin::Headers::ContentType *type = node->contentType(false);
        // A part without a Content-Type is treated as text. Containers that are not multiparts get
        // neither check, but their file names are still looked at below.
        if (type && type->isMultipart())
            checkMultipart(part, type);
        else if (!MessageInfo::isContainer(node) && (!type || type->isText()))
            checkText(part);
        checkFileNames(part);
    }

    void checkMultipart(const Parts::Part &part, Velin::Headers::ContentType *type)
    {
        // A multipart that has not been split into children, at or beyond the library's depth
        // limit, was left whole because of that limit. Returning here keeps it from also being
        // reported for its boundary.
        if (!MessageInfo::isContainer(part.node) && part.depth >= Content::maxNestingDepth) {
            add("nesting-cap", part.index,
                QStringLiteral("multipart at depth %1 read as one part").arg(part.depth));
            return;
        }
        const QByteArray boundary = type->boundary();
        // Searches the raw bytes of the whole message, not just this part, for the closing
        // delimiter: with the boundary "abc" that is "--abc--". An empty boundary is skipped, as
        // there would be nothing to look for but dashes.
        if (!boundary.isEmpty() && !m_message.bytes.contains("--" + boundary + "--"))
            add("missing-close-boundary", part.index,
                QStringLiteral("no \"--%1--\"").arg(Display::fromBytes(boundary)));
    }

    // Decodes the part only for the problem it reports; the text itself is thrown away.
    void checkText(const Parts::Part &part)
    {
        QString problem;
        Parts::decodedText(part.node, problem);
        if (problem.isEmpty())
            return;
        // The kind is chosen by how the problem text begins, so this prefix has to stay in step
        // with the wording of Parts::decodedText. Any other problem counts as undecodable-text.
        add(problem.startsWith(QLatin1String("unknown charset")) ? "unknown-charset" : "undecodable-text", part.index,
            problem);
    }

    void checkFileNames(const Parts::Part &part)
    {
        const QString filename = MessageInfo::dispositionFileName(part.node);
        const QString name = MessageInfo::typeName(part.node);
        // Only a part that gives both names can disagree with itself. The two names go into a
        // single arg() call, so a "%2" inside the first name is not taken for a placeholder.
        if (!filename.isEmpty() && !name.isEmpty() && filename != name)
            add("filename-mismatch", part.index,
                QStringLiteral("filename \"%1\", name \"%2\"").arg(Display::oneLine(filename), Display::oneLine(name)));
        // Each distinct name is checked once, so a part that repeats the same name in both headers
        // does not get its findings twice.
        QStringList names;
        for (const QString &given : {filename, name}) {
            if (!given.isEmpty() && !names.contains(given))
                names.append(given);
        }
        for (const QString &given : names) {
            checkShownText(given, part.index, QStringLiteral("file name"));
            // The name counts as unsafe when SafeName would change it in any way, compared as
            // UTF-8 bytes; the detail shows both forms.
            const QByteArray safe = SafeName::forPart(given, part.index, MessageInfo::mimeType(part.node), true);
            if (safe != given.toUtf8())
                add("unsafe-filename", part.index,
                    QStringLiteral("\"%1\" is written as \"%2\"").arg(Display::oneLine(given), Display::fromBytes(safe)));
            // Only what follows the last dot counts: "invoice.pdf.EXE" yields "exe" and is
            // reported. Without a dot, section() returns the whole name, so the contains() test
            // below is what keeps a file called just "com" from matching.
            const QString extension = given.section(QLatin1Char('.'), -1).toLower();
            if (given.contains(QLatin1Char('.'))
                && std::any_of(std::begin(programExtensions), std::end(programExtensions),
                               [&](const char *e) { return extension == QLatin1String(e); }))
                add("executable-filename", part.index, QStringLiteral("\"%1\"").arg(Display::oneLine(given)));
        }
    }

    const Message &m_message;
    QVector<Finding> m_findings;
};

// Shared by the workers of a run, which update it under mutex. worst starts at the lowest level
// and therefore means nothing until findings is above zero.
struct CheckTotals {
    std::mutex mutex;
    std::map<QByteArray, qint64> counts; // by code
    Severity worst = Severity::Info;
    qint64 findings = 0;
    qint64 messages = 0;
};

// Builds the output of one message, each finding ending in a newline; a message without findings
// gives an empty array. It touches no shared state, so workers call it without the lock.
QByteArray findingLines(const Message &message, const QVector<Finding> &findings, bool json)
{
    QByteArray out;
    for (const Finding &finding : findings) {
        if (json) {
            JsonWriter writer;
            writer.beginObject();
            writer.member("v", 1);
            writer.key("source");
            writer.beginObject();
            writer.member("path", message.fileLabel);
            writer.key("index");
            // A position of zero or less is written as null, so the index key is present in every
            // object.
            if (message.position > 0)
                writer.value(message.position);
            else
                writer.null();
            writer.endObject();
            writer.member("part", finding.part);
            writer.member("code", finding.kind->code);
            writer.member("severity", severityName(finding.kind->severity));
            writer.member("category", finding.kind->category);
            writer.member("message", finding.detail);
            writer.endObject();
            out += writer.take() + '\n';
        } else {
            // All six values are filled in by one arg() call, so percent signs in a label or
            // detail stay as they are. The newline is added after Display::oneLine has seen the
            // whole line.
            out += Display::oneLine(QStringLiteral("%1  part %2  %3  %4  %5  %6")
                                        .arg(message.label, finding.part,
                                             QLatin1String(severityName(finding.kind->severity)),
                                             QLatin1String(finding.kind->category), QLatin1String(finding.kind->code),
                                             finding.detail))
                       .toUtf8()
                + '\n';
        }
    }
    return out;
}

// Reads the totals without locking, so it must be called only after runner->finish(). With no
// findings it is just the counting line, without column headings.
QString summaryTable(const CheckTotals &totals)
{
    QString table = QStringLiteral("\n%1 finding(s) in %2 message(s)\n").arg(totals.findings).arg(totals.messages);
    if (totals.counts.empty())
        return table;
    table += QStringLiteral("  %1  %2  %3  %4\n")
                 .arg(QStringLiteral("count"), 7)
                 .arg(QStringLiteral("severity"), -8)
                 .arg(QStringLiteral("category"), -16)
                 .arg(QStringLiteral("code"));
    // Walks kinds and not the map, which would sort by code, and leaves out kinds that did not
    // occur. A negative field width aligns to the left, a positive one to the right.
    for (const Kind &kind : kinds) {
        const auto it = totals.counts.find(QByteArray(kind.code));
        if (it == totals.counts.end())
            continue;
        table += QStringLiteral("  %1  %2  %3  %4\n")
                     .arg(it->second, 7)
                     .arg(QLatin1String(severityName(kind.severity)), -8)
                     .arg(QLatin1String(kind.category), -16)
                     .arg(QLatin1String(kind.code));
    }
    return table;
}

} // namespace

// Parses the options, then lets workers check the messages: work.work runs a Checker, adds to the
// totals and renders the lines, and work.deliver passes them to the output. The table and exit
// status are worked out after finish(), when the totals no longer change.
int runCheck(const GlobalOptions &global, const QStringList &arguments)
{
    QString codes;
    for (const Kind &kind : kinds)
        codes += QStringLiteral("  %1 %2 %3: %4\n")
                     .arg(QLatin1String(kind.code), -22)
                     .arg(QLatin1String(severityName(kind.severity)), -7)
                     .arg(QLatin1String(kind.category), -16)
                     .arg(QLatin1String(kind.summary));
    CommandParser command(QStringLiteral("check"), QStringLiteral("[--fail-on LEVEL] [--json] INPUT..."),
        QStringLiteral("Findings a pipeline can count, one line each (part, severity, category,\n"
                       "code, what was found), then a table of their counts. Exits with 1 when a\n"
                       "finding reaches --fail-on."),
        QStringLiteral("Codes:\n") + codes);
    const QCommandLineOption failOnOption(QStringLiteral("fail-on"),
        QStringLiteral("Exit with 1 when a finding is this severe: info, warning, error (default) or never."),
        QStringLiteral("LEVEL"), QStringLiteral("error"));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
        QStringLiteral("One JSON object per finding, without the table."));
    const QCommandLineOption jobsOption({QStringLiteral("j"), QStringLiteral("jobs")},
        QStringLiteral("Threads to work with (default: the CPUs the process may use)."), QStringLiteral("N"));
    for (const QCommandLineOption *option : {&failOnOption, &jsonOption, &jobsOption})
        command.addOption(*option);
    int status = ExitDone;
    if (!command.parse(arguments, status))
        return status;
    Severity failOn = Severity::Error;
    if (!parseSeverity(command.value(failOnOption), failOn))
        return command.usageError(QStringLiteral("--fail-on takes info, warning, error or never"));
    // The global job count holds unless -j is given to this command.
    int jobs = global.jobs;
    if (command.isSet(jobsOption) && !parseJobCount(command.value(jobsOption), jobs))
        return command.usageError(QStringLiteral("-j takes a number from 1 to 1024"));
    if (command.inputs().isEmpty())
        return command.usageError(QStringLiteral("no INPUT given"));
    const bool json = command.isSet(jsonOption);

    // Every diagnostic of the library is caught for the message it is about.
    QLoggingCategory::setFilterRules(QStringLiteral("org.ostra.corra.velin=true"));
    // Installed before the runner exists, so that previousHandler is already set when the first
    // worker logs; it is put back after finish().
    previousHandler = qInstallMessageHandler(capturingHandler);

    // Declared before runner because the callbacks hold references to totals and output: locals
    // are destroyed in reverse order, so the runner goes first, also on an early exit by
    // exception.
    CheckTotals totals;
    LineOutput output;
    ParallelWork work;
    work.threads = threadsFor(jobs, command.inputs());
    work.flavour = command.mboxFlavour();
    work.work = [&totals, json](const Message &message, QByteArray &out) {
        const QVector<Finding> findings = Checker(message).run();
        {
            // Checking and formatting stay outside the lock; only the counters are updated under
            // it, so workers hold each other up briefly.
            std::lock_guard<std::mutex> lock(totals.mutex);
            ++totals.messages;
            for (const Finding &finding : findings) {
                ++totals.counts[QByteArray(finding.kind->code)];
                ++totals.findings;
                totals.worst = std::max(totals.worst, finding.kind->severity);
            }
        }
        out += findingLines(message, findings, json);
    };
    work.deliver = [&](const Outcomes &outcomes, qint64, qint64) {
        output.append(outcomes.output);
        for (const auto &error : outcomes.errors)
            Diagnostics::error(error.second);
    };
    work.idle = [] {};
    // A pointer, because the runner is constructed inside the block where held lives but is used
    // long after that block ends.
    std::unique_ptr<ParallelRunner> runner;
    {
        const CancelSignalsHeld held;
        runner.reset(new ParallelRunner(work));
    }
    InputCollector collector([&runner](const InputFile &file) { runner->add(file); });
    for (const QString &input : command.inputs())
        collector.add(input);
    runner->finish();
    // With --json the table is left out, so that the findings output stays one object per line.
    if (!json)
        output.append(summaryTable(totals).toUtf8());
    output.flush();
    qInstallMessageHandler(previousHandler);
    // Tested first, so a reported error fails the run whatever --fail-on says, even with never.
    if (Diagnostics::failed())
        return ExitFailed;
    // The test for findings is needed because worst starts as Info: without it, --fail-on info
    // would fail a run that found nothing. With a Warning as the worst, the default threshold of
    // Error gives ExitDone and --fail-on warning gives ExitFailed.
    return totals.findings > 0 && failOn != Severity::Never && totals.worst >= failOn ? ExitFailed : ExitDone;
}

} // namespace VelinTool
