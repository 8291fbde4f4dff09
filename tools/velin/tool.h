#ifndef VELIN_TOOL_TOOL_H
#define VELIN_TOOL_TOOL_H

#include <QStringList>

// The velin command-line tool: one entry point per command, each in its own
// cmd_<name>.cpp. Every command takes the arguments that follow its name and
// returns the process exit status.
namespace VelinTool {

enum ExitStatus {
    ExitDone = 0, // everything asked for was done
    ExitFailed = 1, // something asked for could not be done; named on stderr
    ExitUsage = 2, // the command line was wrong
};

// Options given before the command name.
struct GlobalOptions {
    // Threads for the commands that work in parallel; 0 chooses the CPUs
    // the process may run on.
    int jobs = 0;
};

int runShow(const GlobalOptions &global, const QStringList &arguments);
int runText(const GlobalOptions &global, const QStringList &arguments);
int runExtract(const GlobalOptions &global, const QStringList &arguments);
int runScan(const GlobalOptions &global, const QStringList &arguments);
int runJson(const GlobalOptions &global, const QStringList &arguments);
int runCheck(const GlobalOptions &global, const QStringList &arguments);

} // namespace VelinTool

#endif
