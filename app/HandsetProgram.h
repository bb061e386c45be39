#pragma once

#include <QByteArrayList>

#include <sys/types.h>

// Starts one of the handset's own programs (the alert player, the notice
// tool) and waits until it has ended. No shell takes part: the arguments reach
// the program exactly as given. Its output goes nowhere, so it never mixes
// with ours. A program that is missing or fails is ignored.
namespace HandsetProgram {

// `program` is a path, or with `searchPath` a name looked up on PATH.
// Returns the exit status, or -1 when the program could not be started.
int run(const QByteArray &program, const QByteArrayList &arguments, bool searchPath);

// The two halves of run(): start() gives the process id (-1 when the program
// could not be started), wait() its exit status (-1 when it did not exit).
pid_t start(const QByteArray &program, const QByteArrayList &arguments, bool searchPath);
int wait(pid_t pid);

} // namespace HandsetProgram
