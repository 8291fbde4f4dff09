// Running the built velin binary from the tool's end-to-end tests.
#ifndef VELIN_TESTS_TOOLRUN_H
#define VELIN_TESTS_TOOLRUN_H

#include <QtTest>

namespace ToolRun {

#ifdef VELIN_TOOL_BINARY
inline const char toolBinary[] = VELIN_TOOL_BINARY;
inline const char toolSourceDir[] = VELIN_TOOL_SOURCE_DIR;
#else
inline const char toolBinary[] = "";
inline const char toolSourceDir[] = "";
#endif

struct Run {
    int exitCode = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;
};

// Runs the tool with `arguments`, feeding it `input` on stdin, in
// `environment`. With a `shellSetup` ("ulimit -f 8; umask 0") it runs
// through sh, which applies the setup and then becomes the tool.
inline Run run(const QStringList &arguments, const QByteArray &input, const QString &shellSetup,
               const QProcessEnvironment &environment, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (shellSetup.isEmpty()) {
        process.start(QString::fromLocal8Bit(toolBinary), arguments);
    } else {
        process.start(QStringLiteral("/bin/sh"),
                      QStringList{QStringLiteral("-c"), shellSetup + QStringLiteral("; exec \"$0\" \"$@\""),
                                  QString::fromLocal8Bit(toolBinary)}
                          + arguments);
    }
    Run result;
    if (!process.waitForStarted(30000))
        return result;
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(timeoutMs);
    result.crashed = process.exitStatus() != QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

} // namespace ToolRun

#endif
