#pragma once
// The terminal commands: generate, identity, device, wallet, verify, validate
// and help. Each command prints through the terminal layer and reads the
// master secret again with hidden input; the start-up secret is never used.

#include <span>
#include <string>
#include <string_view>

namespace qva77::cli {

// Runs one command. Returns after a successful command (the caller resets the
// terminal and ends with status 0). A failed command has already printed its
// red line; it ends the process with status 1 without returning.
void RunWithCommand(std::string_view command, std::span<const std::string> args);

// The same dispatch, returning the exit status instead of ending the process:
// 0 on success, 1 after a reported failure. RunWithCommand is built on it.
int RunCommand(std::string_view command, std::span<const std::string> args);

}  // namespace qva77::cli
