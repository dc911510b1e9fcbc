#pragma once
// Ctrl+C and SIGTERM: wipe the typed master secret, leave the interactive
// display, give the terminal back its mode, and end with status 1.

namespace qva77::cli {

// Blocks SIGINT and SIGTERM in the calling thread (and so in every thread it
// starts afterwards) and starts the task that waits for the first of them.
// Call it before any other thread exists.
void SetupSignalHandler();

// The steps run on the first signal. Never returns: the process exits with 1.
[[noreturn]] void handleInterrupt();

}  // namespace qva77::cli
