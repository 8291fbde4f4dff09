// velin text: the main text of a message as UTF-8.
#include "commandline.h"
#include "diagnostics.h"
#include "display.h"
#include "messageinfo.h"
#include "parts.h"
#include "tool.h"

#include <Velin/content.h>
#include <Velin/message.h>

namespace VelinTool {

namespace {

using Velin::Content;

// Writes the one text part that mainTextPart picks by the order in `preferred`. Without such a
// part it reports an error and writes no text, though the caller's heading may already be out.
void printMainText(const Message &message, const QByteArrayList &preferred)
{
    Velin::Message content;
    MessageInfo::parse(content, message.bytes);
    Content *text = MessageInfo::mainTextPart(&content, preferred);
    if (!text) {
        Diagnostics::error(QStringLiteral("%1: no text part").arg(message.label));
        return;
    }
    QString problem;
    const QString decoded = Parts::decodedText(text, problem);
    // The warning names the part by its index; the message itself, when it is the text part, is
    // "0", the same number that show gives it. The decoded text is still printed.
    if (!problem.isEmpty()) {
        const QString index = text == &content ? QStringLiteral("0") : content.indexForContent(text).toString();
        Diagnostics::warning(QStringLiteral("%1: part %2: %3").arg(message.label, index, problem));
    }
    // On a terminal the text is made safe to show; on a pipe it is as decoded.
    const QString shown = Terminal::stdoutIsTerminal() ? Display::lines(decoded) : decoded;
    Output::write(shown);
    // Empty text does not end with a newline either, so it comes out as one empty line.
    if (!shown.endsWith(QLatin1Char('\n')))
        Output::write(QByteArrayLiteral("\n"));
}

} // namespace

int runText(const GlobalOptions &, const QStringList &arguments)
{
    CommandParser command(QStringLiteral("text"), QStringLiteral("[OPTIONS] INPUT..."),
        QStringLiteral("The main text of each message, as UTF-8: the first text part that is\n"
                       "not an attachment, plain text first inside multipart/alternative.\n"
                       "HTML is printed as its source, never rendered. An unknown charset and\n"
                       "bytes the charset cannot decode are reported on stderr."),
        howMessagesAreRead());
    const QCommandLineOption htmlOption(QStringLiteral("html"),
        QStringLiteral("Prefer the HTML source inside multipart/alternative."));
    command.addOption(htmlOption);
    int status = ExitDone;
    if (!command.parse(arguments, status))
        return status;
    // Tested after parse(), so that --help works without an INPUT.
    if (command.inputs().isEmpty())
        return command.usageError(QStringLiteral("no INPUT given"));
    // The order is the preference. Both types stay in the list whichever comes first: --html only
    // swaps them, which makes plain text the second choice instead of removing it.
    QByteArrayList preferred{QByteArrayLiteral("text/plain"), QByteArrayLiteral("text/html")};
    if (command.isSet(htmlOption))
        std::swap(preferred[0], preferred[1]);

    // Must live across all messages: before() puts a blank line ahead of every heading but the
    // first.
    MessageHeadings headings(command.inputs());
    forEachMessage(command.inputs(), command.mboxFlavour(), [&](const Message &message) {
        headings.before(message);
        printMainText(message, preferred);
    });
    // A message without a text part was reported as an error, and this turns it into the exit
    // status once all the input has been gone through.
    return Diagnostics::failed() ? ExitFailed : ExitDone;
}

} // namespace VelinTool
