#ifndef VELIN_TOOL_COMMANDLINE_H
#define VELIN_TOOL_COMMANDLINE_H

#include "inputs.h"

#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace VelinTool {

// The bytes of the program arguments as they were given. Qt decodes argv in
// the locale's encoding, which loses bytes that are not valid in it; paths
// are taken from the bytes themselves.
void rememberRawArguments(int argc, char **argv);
QByteArray pathBytes(const QString &argument);

// The options of one command, parsed with QCommandLineParser. Every command
// has -h/--help and the input options (--mbox).
class CommandParser
{
public:
    // `synopsis` follows "velin COMMAND" in the usage line; `description`
    // and `notes` frame the list of options in --help.
    CommandParser(const QString &command, const QString &synopsis, const QString &description,
                  const QString &notes = QString());

    QCommandLineParser &parser() { return m_parser; }
    void addOption(const QCommandLineOption &option);

    // Parses the arguments after the command name. False when the command
    // should not run: `status` is then ExitDone after --help, ExitUsage
    // after an error (both printed).
    bool parse(const QStringList &arguments, int &status);
    bool isSet(const QCommandLineOption &option) const { return m_parser.isSet(option); }
    QString value(const QCommandLineOption &option) const { return m_parser.value(option); }
    QStringList values(const QCommandLineOption &option) const { return m_parser.values(option); }
    QStringList inputs() const { return m_parser.positionalArguments(); }
    MboxFlavour mboxFlavour() const { return m_flavour; }

    // Prints "velin COMMAND: message" and the hint to --help; ExitUsage.
    int usageError(const QString &message) const;
    QString helpText() const;

private:
    QString m_command;
    QString m_synopsis;
    QString m_notes;
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_mbox;
    MboxFlavour m_flavour = MboxFlavour::Mboxo;
};

// Whether INPUT arguments may give more than one file: several of them, or
// a directory among them.
bool manyFiles(const QStringList &inputs);

// The line "==> LABEL <==" before each message when a command prints more
// than one, with an empty line between messages.
class MessageHeadings
{
public:
    explicit MessageHeadings(const QStringList &inputs);
    void before(const Message &message);

private:
    bool m_severalFiles;
    bool m_first = true;
};

// "-j N": a count of threads from 1 to 1024.
bool parseJobCount(const QString &text, int &jobs);
// The CPUs this process may run on.
int availableCpus();

// What --help of each command says about the pieces the library does not
// offer yet.
QString howMessagesAreRead();

} // namespace VelinTool

#endif
