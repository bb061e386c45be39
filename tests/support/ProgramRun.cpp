/*
 * Runs one command to its end, or kills it at the time limit, and collects its exit code, output
 * and duration.
 */
#include "ProgramRun.h"

#include <QElapsedTimer>
#include <QProcess>

ProgramRun runProgram(const QStringList &command, const QProcessEnvironment &env, int timeoutMs,
                      const QString &workingFolder)
{
    QProcess process;
    process.setProcessEnvironment(env);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    // takeFirst() needs a non-empty command; it leaves just the arguments.
    QStringList arguments = command;
    QElapsedTimer clock;
    clock.start();
    process.start(arguments.takeFirst(), arguments);
    ProgramRun run;
    const bool ended = process.waitForFinished(timeoutMs);
    // The clock is read before the kill, so a run that timed out shows about `timeoutMs`.
    run.ms = clock.elapsed();
    if (!ended) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        // A crash skips this and leaves the -1.
        run.exitCode = process.exitCode();
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QByteArrayList ProgramRun::oursIn(const QByteArray &err)
{
    QByteArrayList lines;
    for (const QByteArray &line : err.split('\n')) {
        if (line.startsWith("vistrel:"))
            lines << line;
    }
    return lines;
}
