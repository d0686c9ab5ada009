#pragma once
// Child processes the console talks to over pipes (the remote-control viewer), and
// who this process is.
//
// spawnWithPipes starts a program with posix_spawn, no shell: its standard input reads
// from one new pipe, its standard output and standard error write into another. The
// console's ends are close-on-exec and the child closes every descriptor above 2
// before it runs, so nothing else of the console (sockets, key files, other
// children's pipes) leaks into it. The console's write end is non-blocking: a child
// that stops reading makes a write fail instead of stopping the caller.
//
// The caller owns the returned ends (handles that close themselves) and the child: it
// reaps the child (waitChild / endChild) on one thread, so the child's pid cannot be
// reused while anybody may still signal it.
//
// Thread safety: every function may be called from any thread.

#include "platform/fileHandle.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

struct pipedChild {
  pid_t pid = -1;
  fileHandle input;   // the console's end of the child's standard input (write)
  fileHandle output;  // the console's end of the child's standard output and error (read)
};

// Starts argv[0] (a path) with the arguments and the console's environment. Nullopt,
// with the reason in the diagnostic log and errno, when a pipe or the process cannot
// be made.
std::optional<pipedChild> spawnWithPipes(const std::vector<std::string>& argv);

// Writes all of `bytes` to a pipe without raising SIGPIPE in the process. False when
// the reader has gone, the pipe is full (non-blocking end) or the write fails.
bool writeToPipe(int fd, std::string_view bytes);

// Reaps the child when it has ended within `limit` (0: only looks); its wait status,
// or nullopt while it still runs.
std::optional<int> waitChild(pid_t pid, std::chrono::milliseconds limit);

// Ends the child and reaps it: `grace` to end by itself, then SIGTERM and `grace`
// again, then SIGKILL. The wait status.
int endChild(pid_t pid, std::chrono::milliseconds grace);

// This process's id (getpid), e.g. to name files that only this run may use.
pid_t currentProcessId();
// The effective user id this process acts as (geteuid).
uid_t effectiveUserId();

}  // namespace zv
