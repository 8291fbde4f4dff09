// velin: show, read, extract and list Internet messages with the Velin
// library. This file reads the options that come before the command name
// and hands the rest to the command.
#include "commandline.h"
#include "diagnostics.h"
#include "tool.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

#include <sys/resource.h>

namespace {

using namespace VelinTool;

// A row of the command table. The function gets the options read before the command name and the
// arguments after it, and its result becomes the exit status.
struct Command {
    const char *name;
    int (*run)(const GlobalOptions &, const QStringList &);
    const char *summary;
};

// Both the lookup and the help text go through this table, so a new command needs one row here,
// and the order of the rows is the order in the help.
const Command commands[] = {
    {"show", runShow, "header fields, parts and text of messages"},
    {"text", runText, "the main text of messages, as UTF-8"},
    {"extract", runExtract, "write attachments or chosen parts into a directory"},
    {"scan", runScan, "one line per message: date, sender, subject"},
    {"json", runJson, "one JSON line per message: JMAP Email objects"},
    {"check", runCheck, "findings per message: code, severity, category"},
};

// The match is exact and minds case. The result points into the static table, so it stays valid;
// null means there is no such command.
const Command *commandNamed(const QString &name)
{
    for (const Command &command : commands) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

QString globalHelp(const QCommandLineParser &parser)
{
    QString text = QStringLiteral(
        "Usage: velin [-q|-v] [-j N] COMMAND [OPTIONS] [INPUT...]\n"
        "Shows, reads, extracts and lists Internet messages (mail, MIME, news).\n\n"
        "Commands:\n");
    // The name is padded on the right to 8 columns, one more than "extract" needs, so that the
    // summaries line up.
    for (const Command &command : commands)
        text += QStringLiteral("  %1  %2\n").arg(QLatin1String(command.name), -8).arg(QLatin1String(command.summary));
    text += QStringLiteral(
        "\nINPUT is a message file (a leading mbox \"From \" line is skipped), an mbox\n"
        "(FILE#N picks its N-th message), a Maildir (cur/ and new/), a directory\n"
        "(walked in byte order, symlinks not followed) or - for standard input.\n"
        "Parts are addressed as \"1.1.2\"; \"0\" is the whole message.\n\n"
        "'velin COMMAND --help' tells more about each command.\n");
    // Qt's list of the options, without its usage line.
    const QString options = parser.helpText();
    // Without this heading in Qt's text the index is -1 and the help goes out without the option
    // list.
    const int optionsStart = options.indexOf(QLatin1String("Options:"));
    if (optionsStart >= 0)
        text += QLatin1Char('\n') + options.mid(optionsStart);
    text += QStringLiteral("\nExit status: 0 done, 1 something asked for could not be done (named on\n"
                           "stderr), 2 usage error.\n\n");
    text += howMessagesAreRead();
    return text;
}

// Files found in a walk are read relative to their directory, which stays
// open until they are read; with many threads many directories may be open
// at once, so the soft limit on descriptors goes up to the hard one.
void raiseDescriptorLimit()
{
    // Only the soft limit changes, which a process may raise up to the hard one without
    // privileges. A failure of either call is passed over, and the process goes on with the limit
    // it had.
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Returns the status instead of exiting, so that main() can return it directly and the application
// object is destroyed as usual.
int usageError(const QString &message)
{
    Diagnostics::error(message);
    std::fputs("Try 'velin --help'.\n", stderr);
    return ExitUsage;
}

} // namespace

int main(int argc, char **argv)
{
    // Comes first because QCoreApplication::arguments(), read below, needs the application object.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELIN_TOOL_VERSION));
    rememberRawArguments(argc, argv);
    raiseDescriptorLimit();

    QCommandLineParser parser;
    // Short options may be run together and take their value without a blank: "-qj4" is -q with -j
    // 4. With the mode set next, "velin -q scan -j 2" gives this parser only -q; "scan", "-j" and
    // "2" are left as positional arguments for the command.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Everything from the command name on belongs to the command.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help."));
    const QCommandLineOption versionOption(QStringLiteral("version"), QStringLiteral("Show the version."));
    const QCommandLineOption quietOption({QStringLiteral("q"), QStringLiteral("quiet")},
        QStringLiteral("Report errors only: no warnings, no progress."));
    const QCommandLineOption verboseOption({QStringLiteral("v"), QStringLiteral("verbose")},
        QStringLiteral("Also report what was skipped and the library's own diagnostics."));
    const QCommandLineOption jobsOption({QStringLiteral("j"), QStringLiteral("jobs")},
        QStringLiteral("Threads for commands that work in parallel (default: the CPUs the "
                       "process may use)."),
        QStringLiteral("N"));
    for (const QCommandLineOption *option : {&helpOption, &versionOption, &quietOption, &verboseOption, &jobsOption})
        parser.addOption(*option);

    // parse() only reports an error, whereas process() would end the program itself with its own
    // status and act on --version alone.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(quietOption) && parser.isSet(verboseOption))
        return usageError(QStringLiteral("-q and -v exclude each other"));
    // The check above leaves at most one of the two options set, so the order of this choice does
    // not matter. The level is set before the log handler is installed and before a command runs.
    Diagnostics::setLevel(parser.isSet(quietOption) ? Diagnostics::Level::Quiet
                          : parser.isSet(verboseOption) ? Diagnostics::Level::Verbose
                                                        : Diagnostics::Level::Normal);
    Diagnostics::installLogHandler();
    GlobalOptions global;
    // Without -j the jobs field keeps the default that GlobalOptions gives it.
    if (parser.isSet(jobsOption) && !parseJobCount(parser.value(jobsOption), global.jobs))
        return usageError(QStringLiteral("-j takes a number from 1 to 1024"));

    QStringList rest = parser.positionalArguments();
    // Help and version are answered before a missing command is an error, so "velin --version"
    // works alone; with both options given, help wins. A lone "help" ends here too, which is why
    // the rewrite further down can count on a second word: "help scan" becomes "scan --help", and
    // words after "scan" are dropped.
    if (parser.isSet(helpOption) || (!rest.isEmpty() && rest.first() == QLatin1String("help") && rest.size() == 1)) {
        Output::write(globalHelp(parser));
        // The status depends on finish(), so help that could not be written out is not reported as
        // done.
        return Output::finish() ? ExitDone : ExitFailed;
    }
    if (parser.isSet(versionOption)) {
        Output::write(QStringLiteral("velin %1\n").arg(QCoreApplication::applicationVersion()));
        return Output::finish() ? ExitDone : ExitFailed;
    }
    if (rest.isEmpty())
        return usageError(QStringLiteral("no command given"));
    // "velin help COMMAND" is "velin COMMAND --help".
    if (rest.first() == QLatin1String("help"))
        rest = QStringList{rest.at(1), QStringLiteral("--help")};
    // Looked up after the rewrite, so "help nosuch" is reported as the unknown command "nosuch".
    const Command *command = commandNamed(rest.first());
    if (!command)
        return usageError(QStringLiteral("unknown command \"%1\"").arg(rest.first()));
    // The command's own name is taken off; the command sees just what follows it.
    int status = command->run(global, rest.mid(1));
    // A failure to finish the output overrides whatever the command returned, so a command that
    // did its work still ends with ExitFailed when its output could not be completed.
    if (!Output::finish())
        status = ExitFailed;
    return status;
}
