#pragma once

// How the program's processes end. A thread that is stuck on a server that
// never answers (a session bus that accepts and then says nothing) cannot be
// ended or waited for, and Qt's own clean-up at exit would wait for it
// forever: a process that has left such a thread behind ends without it.
namespace ProcessExit {

// Says that a thread was left running, stuck, for the process to end
// without waiting for it. Safe from any thread.
void leaveThread();

// Ends the process with `status`, once what it printed is flushed: the
// ordinary exit, or, when a thread was left behind, one that runs no
// clean-up (nothing of the program waits for one).
[[noreturn]] void now(int status);

} // namespace ProcessExit
