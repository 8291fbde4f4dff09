/*
 * Turns the command line into settings, file names and message headings for the subcommands. The
 * raw arguments are stored once in a table shared by the whole process, which pathBytes reads
 * later, so they must be remembered before the first path is looked up. A subcommand builds a
 * CommandParser, adds its own options and then calls parse(); when that returns false, it ends
 * with the status it was handed. The remaining functions work out job and CPU counts and the help
 * text that the commands share.
 */
#include "commandline.h"

#include "diagnostics.h"
#include "display.h"
#include "tool.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cstdio>

#include <sched.h>
#include <unistd.h>

namespace VelinTool {

namespace {

// The program's arguments as the system gave them, by their text as
// QCommandLineParser hands it out: one look-up for each argument, however
// many there are. When two arguments read as the same text, the first is
// kept.
QHash<QString, QByteArray> &rawArguments()
{
    static QHash<QString, QByteArray> arguments;
    return arguments;
}

} // namespace

// Skips argv[0]. The bytes are copied, so the table does not depend on argv afterwards.
void rememberRawArguments(int argc, char **argv)
{
    QHash<QString, QByteArray> &arguments = rawArguments();
    arguments.reserve(argc);
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        // Decoding can lose bytes: in a UTF-8 locale a lone byte E9 becomes a replacement
        // character, and encoding that again would name another file. The table leads from the
        // text back to the bytes.
        const QString text = QString::fromLocal8Bit(raw);
        if (!arguments.contains(text))
            arguments.insert(text, raw);
    }
}

QByteArray pathBytes(const QString &argument)
{
    const QHash<QString, QByteArray> &arguments = rawArguments();
    const auto raw = arguments.constFind(argument);
    // Only a whole argument is found. A piece of one, such as "box" out of "box#3", is encoded
    // from its text instead.
    return raw != arguments.constEnd() ? *raw : QFile::encodeName(argument);
}

CommandParser::CommandParser(const QString &command, const QString &synopsis,
                             const QString &description, const QString &notes)
    : m_command(command)
    , m_synopsis(synopsis)
    , m_notes(notes)
    , m_help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."))
    , m_mbox(QStringLiteral("mbox"),
             QStringLiteral("How \">From \" lines of an mbox are read: mboxo (default, kept as "
                            "they are) or mboxrd (one \">\" removed)."),
             QStringLiteral("FLAVOUR"), QStringLiteral("mboxo"))
{
    m_parser.setApplicationDescription(description);
    // Letters after a single dash are separate options: -tL means -t and -L.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    m_parser.addOption(m_help);
    m_parser.addOption(m_mbox);
    m_parser.addPositionalArgument(QStringLiteral("INPUT"),
        QStringLiteral("A message file, an mbox (FILE#N: its N-th message), a Maildir, a "
                       "directory, or - for standard input."),
        QStringLiteral("INPUT..."));
}

// Must come before parse(). The names h, help and mbox are already taken by the constructor.
void CommandParser::addOption(const QCommandLineOption &option)
{
    m_parser.addOption(option);
}

// False means the command has to stop, for help as well as for an error; `status` tells the two
// apart and is left alone on success.
bool CommandParser::parse(const QStringList &arguments, int &status)
{
    // Qt takes the first entry for the program name, so without "velin" in front the first real
    // argument would be lost.
    if (!m_parser.parse(QStringList(QStringLiteral("velin")) + arguments)) {
        status = usageError(m_parser.errorText());
        return false;
    }
    // Comes before the flavour check, so --help works beside a wrong --mbox value. An unknown
    // option has already failed above.
    if (m_parser.isSet(m_help)) {
        Output::write(helpText());
        status = ExitDone;
        return false;
    }
    const QString flavour = m_parser.value(m_mbox);
    if (flavour == QLatin1String("mboxo")) {
        m_flavour = MboxFlavour::Mboxo;
    } else if (flavour == QLatin1String("mboxrd")) {
        m_flavour = MboxFlavour::Mboxrd;
    } else {
        status = usageError(QStringLiteral("unknown mbox flavour \"%1\" (mboxo or mboxrd)").arg(flavour));
        return false;
    }
    return true;
}

// Returns the exit status, so a caller can report and leave in one statement.
int CommandParser::usageError(const QString &message) const
{
    Diagnostics::error(QStringLiteral("%1: %2").arg(m_command, message));
    std::fprintf(stderr, "Try 'velin %s --help'.\n", m_command.toUtf8().constData());
    return ExitUsage;
}

QString CommandParser::helpText() const
{
    // Qt's text begins with a usage line naming the program file; the
    // command's own line replaces it.
    QString text = m_parser.helpText();
    const int firstLineEnd = text.indexOf(QLatin1Char('\n'));
    text.replace(0, firstLineEnd,
                 QStringLiteral("Usage: velin [-q|-v] [-j N] %1 %2").arg(m_command, m_synopsis));
    if (!m_notes.isEmpty())
        text += QLatin1Char('\n') + m_notes;
    return text;
}

// A directory counts as many even when it is the only input, whatever it holds.
bool manyFiles(const QStringList &inputs)
{
    return inputs.size() > 1 || std::any_of(inputs.begin(), inputs.end(), InputCollector::isDirectory);
}

MessageHeadings::MessageHeadings(const QStringList &inputs)
    : m_severalFiles(manyFiles(inputs))
{
}

void MessageHeadings::before(const Message &message)
{
    // A single file gets no heading for a message with ordinal 0; any other ordinal gets one even
    // then.
    if (!m_severalFiles && message.ordinal == 0)
        return;
    if (!m_first)
        Output::write(QByteArrayLiteral("\n"));
    m_first = false;
    Output::write(QLatin1String("==> ") + Display::oneLine(message.label) + QLatin1String(" <==\n"));
}

// On failure `jobs` keeps its value. "0", "1025" and "4x" are all refused.
bool parseJobCount(const QString &text, int &jobs)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1 || n > 1024)
        return false;
    jobs = n;
    return true;
}

int availableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts the CPUs this process may run on: 2 when it is bound to two of
    // sixteen. If the call fails, the number of CPUs online is used, and at least 1 is returned.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}

QString howMessagesAreRead()
{
    return QStringLiteral(
        "How messages are read:\n"
        "  From, To and Cc are the library's parsed addresses, written out again (the\n"
        "  sender in scan is the whole From field); Date and Message-ID are read with\n"
        "  the library's grammars (a Message-ID that does not read is shown as\n"
        "  written); a message/rfc822 part holds its own message, whose parts are\n"
        "  listed below it; uuencoded and yEnc files in a text body are parts of their\n"
        "  own; a part is an attachment (extract, %a) when it is a leaf or an attached\n"
        "  message with a file name, a name or an \"attachment\" disposition.\n");
}

} // namespace VelinTool
