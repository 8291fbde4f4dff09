// velin scan: one line per message, in input order, worked out on several
// threads.
#include "commandline.h"
#include "diagnostics.h"
#include "messageinfo.h"
#include "parallel.h"
#include "progress.h"
#include "scanformat.h"
#include "tool.h"

#include <Velin/content.h>
#include <Velin/message.h>
#include <cstdio>

namespace VelinTool {

namespace {

void scanLine(const ScanFormat &format, const Message &message, QByteArray &out)
{
    Velin::Message content;
    // The header block alone is enough when no code looks at the parts.
    MessageInfo::parse(content, message.bytes, !format.needsBody());
    format.render(&content, message.label, message.bytes.size(), out);
}

// A message with what most mail has in its header: names and subjects in
// encoded words of the usual charsets, a date, a multipart body with an
// attachment.
const char warmUpMessage[] =
    "From: =?iso-8859-1?q?Andr=E9?= Dupont <andre@example.org>\n"
    "To: \"B. Example\" <b@example.com>, c@example.net\n"
    "Cc: =?utf-8?b?w4lsaXNl?= <elise@example.org>\n"
    "Subject: Re: =?windows-1252?q?caf=E9?= and =?utf-8?q?na=C3=AFve?= plans\n"
    "Date: Tue, 20 Aug 2002 10:36:46 +0100\n"
    "Message-ID: <warm-up@example.org>\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\n"
    "\n"
    "--b\n"
    "Content-Type: text/plain; charset=us-ascii\n"
    "\n"
    "text\n"
    "--b\n"
    "Content-Type: application/octet-stream; name=\"a.bin\"\n"
    "Content-Disposition: attachment; filename=\"a.bin\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "AAEC\n"
    "--b--\n";

// Scans the message above once: what the library and Qt set up on first
// use (codecs, per-thread tables, the thread's memory) is then set up
// while the first files are still being found.
void warmUp(const ScanFormat &format)
{
    Message message;
    message.bytes = QByteArray::fromRawData(warmUpMessage, int(sizeof warmUpMessage - 1));
    QByteArray out;
    scanLine(format, message, out);
}

} // namespace

int runScan(const GlobalOptions &global, const QStringList &arguments)
{
    CommandParser command(QStringLiteral("scan"), QStringLiteral("[OPTIONS] INPUT..."),
        QStringLiteral("One line per message: date, sender, subject (see -f), in input order.\n"
                       "On a terminal a progress line and a summary go to stderr."),
        QStringLiteral("Format codes (a width pads and cuts: %-20f left, %20f right):\n"
                       "  %n number    %d date (yyyy-mm-dd)   %D date and time\n"
                       "  %f From      %t To      %c Cc       %s Subject    %i Message-ID\n"
                       "  %a \"@\" when there is an attachment  %p parts   %z bytes\n"
                       "  %F the input (FILE or FILE#N)        %% a percent sign\n"
                       "Default: \"") + ScanFormat::defaultFormat() + QStringLiteral("\"\n\n")
            + howMessagesAreRead());
    const QCommandLineOption formatOption({QStringLiteral("f"), QStringLiteral("format")},
        QStringLiteral("The line for each message, in format codes."), QStringLiteral("FORMAT"),
        ScanFormat::defaultFormat());
    const QCommandLineOption jobsOption({QStringLiteral("j"), QStringLiteral("jobs")},
        QStringLiteral("Threads to work with (default: the CPUs the process may use)."),
        QStringLiteral("N"));
    command.addOption(formatOption);
    command.addOption(jobsOption);
    int status = ExitDone;
    if (!command.parse(arguments, status))
        return status;
    ScanFormat format;
    QString error;
    if (!format.parse(command.value(formatOption), error))
        return command.usageError(error);
    int jobs = global.jobs;
    if (command.isSet(jobsOption) && !parseJobCount(command.value(jobsOption), jobs))
        return command.usageError(QStringLiteral("-j takes a number from 1 to 1024"));
    if (command.inputs().isEmpty())
        return command.usageError(QStringLiteral("no INPUT given"));

    Progress progress(QStringLiteral("scan"));
    const bool sharedTerminal = Terminal::stdoutIsTerminal();
    qint64 number = 0;
    // The lines of a batch go out together; off a terminal in writes of
    // many batches.
    QByteArray lines;
    lines.reserve(64 * 1024);
    // A buffer of our own: for one it allocates itself the C library takes
    // the file's block size, whatever size is asked for.
    static char outputBuffer[64 * 1024];
    if (!sharedTerminal)
        std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    ParallelWork work;
    work.threads = threadsFor(jobs, command.inputs());
    work.flavour = command.mboxFlavour();
    work.work = [&format](const Message &message, QByteArray &out) { scanLine(format, message, out); };
    work.warmUp = [&format] { warmUp(format); };
    work.deliver = [&](const Outcomes &outcomes, qint64 files, qint64 bytes) {
        if (sharedTerminal)
            progress.clearForOutput();
        const char *const output = outcomes.output.constData();
        int error = 0;
        int from = 0;
        for (int i = 0;; ++i) {
            for (; error < outcomes.errors.size() && outcomes.errors.at(error).first == i; ++error) {
                // What came before the file goes out before its error.
                Output::write(lines);
                lines.resize(0);
                Diagnostics::error(outcomes.errors.at(error).second);
            }
            if (i == outcomes.ends.size())
                break;
            const int end = outcomes.ends.at(i);
            format.appendNumbered(lines, output + from, end - from, ++number);
            from = end;
        }
        Output::write(lines);
        lines.resize(0);
        progress.add(outcomes.ends.size(), files, bytes, outcomes.errors.size());
    };
    work.idle = [&progress] { progress.tick(); };

    // The workers start on the first files while the walk goes on.
    ParallelRunner runner(work);
    InputCollector collector([&runner](const InputFile &file) { runner.add(file); });
    for (const QString &input : command.inputs())
        collector.add(input);
    progress.setTotals(collector.fileCount(), collector.knownBytes());
    runner.finish();
    progress.finish();
    return Diagnostics::failed() ? ExitFailed : ExitDone;
}

} // namespace VelinTool
