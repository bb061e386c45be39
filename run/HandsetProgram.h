#pragma once

#include <QByteArrayList>

#include <sys/types.h>

// Starts one of the handset's own programs (the alert player, the notice
// tool) and waits until it has ended, for half a minute at most. No shell
// takes part: the arguments reach the program exactly as given (a script
// without a "#!" line runs with /bin/sh, as a shell would run it). It reads
// nothing; what it says goes to our standard error, so that a notice it can
// only print is not lost, and our standard output carries nothing of its. A program that is missing
// or fails is ignored.
namespace HandsetProgram {

// How long a run waits for one of these programs before it ends it: longer
// than any alert sound or notice takes (a few seconds), short enough that a
// player stuck on a sound server that never answers does not stall a run.
inline constexpr int limitMs = 30000;

// `program` is a path, or with `searchPath` a name looked up on PATH. It
// gets this process's environment, with the NAME=VALUE entries of
// `environment` in place of (or beside) those of the same names.
// Returns the exit status, or -1 when the program could not be started or
// did not end in time.
int run(const QByteArray &program, const QByteArrayList &arguments, bool searchPath,
        const QByteArrayList &environment = {});

// The two halves of run(): start() gives the process id (-1 when the program
// could not be started), wait() its exit status (-1 when it did not exit, or
// not within `ms`: then it is ended, with whatever it started).
pid_t start(const QByteArray &program, const QByteArrayList &arguments, bool searchPath,
            const QByteArrayList &environment = {});
int wait(pid_t pid, int ms = limitMs);

} // namespace HandsetProgram
