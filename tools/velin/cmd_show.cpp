// velin show: the main header fields and every part of a message, with the
// text of its text parts.
#include "commandline.h"
#include "diagnostics.h"
#include "display.h"
#include "messageinfo.h"
#include "parts.h"
#include "tool.h"

#include <Velin/content.h>
#include <Velin/message.h>
#include <Velin/headers.h>

namespace VelinTool {

namespace {

using Velin::Content;

// Which form of the header block printHeaders writes. runShow picks one for the whole run, and -L
// and -H cannot be given together.
enum class HeaderMode { Main, All, Raw };

// Filled once in runShow before the first message is read; after that the printing code only reads
// it.
struct ShowOptions {
    HeaderMode headers = HeaderMode::Main;
    bool treeOnly = false;
    // Types in order of preference for chosenAlternative. A given -A replaces this list instead of
    // adding to it.
    QByteArrayList alternatives{QByteArrayLiteral("text/plain")};
};

// Fields are printed in this order, whatever order the message has them in.
const char *const mainFields[] = {"From", "To", "Cc", "Date", "Subject"};

// Name and value both go through Display::oneLine, on a pipe as well as on a terminal, unlike the
// text that printText writes.
void printField(const QString &name, const QString &value)
{
    Output::write(Display::oneLine(name) + QLatin1String(": ") + Display::oneLine(value) + QLatin1Char('\n'));
}

// Text for stdout: as it is on a pipe, made safe on a terminal.
void printText(const QString &text)
{
    const QString shown = Terminal::stdoutIsTerminal() ? Display::lines(text) : text;
    Output::write(shown);
    // Ends an unfinished last line so that what follows starts on a line of its own. Empty text
    // writes nothing at all.
    if (!shown.isEmpty() && !shown.endsWith(QLatin1Char('\n')))
        Output::write(QByteArrayLiteral("\n"));
}

// Whether a line of `head` begins with the field name `lowerName` and a
// colon (blanks allowed between them).
bool headHasField(const QByteArray &head, const QByteArray &lowerName)
{
    for (int start = 0; start < head.size();) {
        int end = head.indexOf('\n', start);
        // A last line without a newline runs to the end of the block; start then becomes size + 1,
        // which ends the loop.
        if (end < 0)
            end = head.size();
        const QByteArray line = head.mid(start, end - start);
        // Only the line is lowered, so lowerName must be passed in lower case. For "content-type",
        // the line "Content-Type : text/html" leaves " : text/html", which trims to a leading
        // colon and matches; "Content-Type-X: a" leaves "-X: a" and does not.
        if (line.size() > lowerName.size() && line.left(lowerName.size()).toLower() == lowerName
            && line.mid(lowerName.size()).trimmed().startsWith(':'))
            return true;
        start = end + 1;
    }
    return false;
}

void printHeaders(Content *message, HeaderMode mode)
{
    switch (mode) {
    case HeaderMode::Raw:
        // A terminal gets the block decoded and passed through Display::lines by printText; a pipe
        // gets the very bytes of the message.
        if (Terminal::stdoutIsTerminal())
            printText(Display::fromBytes(message->head()));
        else
            Output::write(message->head());
        break;
    case HeaderMode::All: {
        const QVector<Velin::Headers::Base *> fields = message->headers();
        // Looked up in the raw block, because the parsed list cannot tell a written Content-Type
        // from one that parsing supplied.
        const bool typeWritten = headHasField(message->head(), "content-type");
        for (Velin::Headers::Base *field : fields) {
            // Parsing gives a message without a Content-Type field one
            // (text/plain); it is not among the fields as written.
            if (field->isEmpty() || (!typeWritten && field->is("Content-Type")))
                continue;
            printField(QString::fromLatin1(field->type()), field->asUnicodeString());
        }
        break;
    }
    case HeaderMode::Main:
        // fieldTexts returns a list, so one name can give several lines, or none when the list is
        // empty.
        for (const char *name : mainFields) {
            for (const QString &value : MessageInfo::fieldTexts(message, name))
                printField(QLatin1String(name), value);
        }
        break;
    }
}

// Walks the part tree of one message depth first, writing each part before its children. It keeps
// a reference to the options, which must outlive it; the label is used only in warnings.
class PartPrinter
{
public:
    PartPrinter(const QString &label, const ShowOptions &options)
        : m_label(label)
        , m_options(options)
    {
    }

    // A part's marker line and, for inline text that is shown, its text;
    // then its parts. `shown` is false inside an alternative not chosen.
    void print(const Parts::Part &part, bool shown)
    {
        // Two blanks for each level, in tree mode only: a part at depth 2 is indented by four.
        const QString indent(m_options.treeOnly ? 2 * part.depth : 0, QLatin1Char(' '));
        const QString description = Parts::describe(part);
        Output::write(m_options.treeOnly ? indent + description + QLatin1Char('\n')
                                         : QLatin1String("[-- ") + description + QLatin1String(" --]\n"));
        Content *node = part.node;
        if (!MessageInfo::isContainer(node)) {
            if (shown && !m_options.treeOnly && MessageInfo::isInlineText(node))
                printPartText(part);
            return;
        }
        // Stays null for a container that is not an alternative, and then every child inherits
        // `shown` unchanged. With a choice made, the other children still get their marker lines
        // but not their text.
        Content *chosen = MessageInfo::isAlternative(node)
            ? MessageInfo::chosenAlternative(node, m_options.alternatives)
            : nullptr;
        const QVector<Content *> children = node->contents();
        // The root is called "0" but lends no prefix: its children are "1" and "2", and the
        // children of "2" are "2.1" and "2.2".
        const QString prefix = part.depth == 0 ? QString() : part.index + QLatin1Char('.');
        for (int i = 0; i < children.size(); ++i) {
            const Parts::Part child{children.at(i), prefix + QString::number(i + 1), part.depth + 1};
            // Once false, `shown` stays false for the whole subtree, so a text nested deep in a
            // rejected alternative is not printed either.
            print(child, shown && (!chosen || children.at(i) == chosen));
        }
    }

private:
    void printPartText(const Parts::Part &part)
    {
        QString problem;
        const QString text = Parts::decodedText(part.node, problem);
        // A decoding problem does not hold the text back: the warning goes first, then whatever
        // was decoded is printed.
        if (!problem.isEmpty())
            Diagnostics::warning(QStringLiteral("%1: part %2: %3").arg(m_label, part.index, problem));
        printText(text);
        // A blank line sets the text off from the next marker line; printText has already ended
        // the text's own last line.
        Output::write(QByteArrayLiteral("\n"));
    }

    QString m_label;
    const ShowOptions &m_options;
};

// The parsed tree lives on this stack frame, and the printer holds plain pointers into it only
// while print() runs.
void showMessage(const Message &message, const ShowOptions &options)
{
    Velin::Message content;
    MessageInfo::parse(content, message.bytes);
    PartPrinter printer(message.label, options);
    // Tree mode leaves out the header fields together with the blank line that divides them from
    // the first marker.
    if (!options.treeOnly) {
        printHeaders(&content, options.headers);
        Output::write(QByteArrayLiteral("\n"));
    }
    printer.print({&content, QStringLiteral("0"), 0}, true);
}

} // namespace

int runShow(const GlobalOptions &, const QStringList &arguments)
{
    CommandParser command(QStringLiteral("show"), QStringLiteral("[OPTIONS] INPUT..."),
        QStringLiteral("The main header fields (From, To, Cc, Date, Subject) decoded, then a\n"
                       "marker line for every part (index, type, charset, transfer encoding,\n"
                       "decoded size, file names) and the text of its text parts."),
        howMessagesAreRead());
    const QCommandLineOption treeOption({QStringLiteral("t"), QStringLiteral("tree")},
        QStringLiteral("Print the structure only: one line per part, indented."));
    const QCommandLineOption allOption({QStringLiteral("L"), QStringLiteral("all-headers")},
        QStringLiteral("Print every header field, decoded."));
    const QCommandLineOption rawOption({QStringLiteral("H"), QStringLiteral("raw-headers")},
        QStringLiteral("Print the header block as it is."));
    const QCommandLineOption alternativeOption({QStringLiteral("A"), QStringLiteral("alternative")},
        QStringLiteral("Which part of a multipart/alternative to show: types in order of "
                       "preference, such as text/html,text/plain (default text/plain)."),
        QStringLiteral("TYPES"));
    command.addOption(treeOption);
    command.addOption(allOption);
    command.addOption(rawOption);
    command.addOption(alternativeOption);
    int status = ExitDone;
    if (!command.parse(arguments, status))
        return status;
    ShowOptions options;
    options.treeOnly = command.isSet(treeOption);
    // Checked before either mode is stored; otherwise the later assignment would let -H win
    // silently.
    if (command.isSet(allOption) && command.isSet(rawOption))
        return command.usageError(QStringLiteral("-L and -H exclude each other"));
    if (command.isSet(allOption))
        options.headers = HeaderMode::All;
    if (command.isSet(rawOption))
        options.headers = HeaderMode::Raw;
    if (command.isSet(alternativeOption)) {
        options.alternatives.clear();
        // Empty pieces are dropped and blanks around a type are trimmed: "text/html,, text/plain"
        // gives two types, while "," gives none and ends in the usage error below.
        for (const QString &type : command.value(alternativeOption).split(QLatin1Char(','), Qt::SkipEmptyParts))
            options.alternatives.append(type.trimmed().toLatin1());
        if (options.alternatives.isEmpty())
            return command.usageError(QStringLiteral("-A needs a type"));
    }
    if (command.inputs().isEmpty())
        return command.usageError(QStringLiteral("no INPUT given"));

    // One object for the whole run, since it remembers whether a heading has been written yet.
    MessageHeadings headings(command.inputs());
    forEachMessage(command.inputs(), command.mboxFlavour(), [&](const Message &message) {
        headings.before(message);
        showMessage(message, options);
    });
    // Asked after the last message, so an error reported for any one of them decides the exit
    // status.
    return Diagnostics::failed() ? ExitFailed : ExitDone;
}

} // namespace VelinTool
