#pragma once
// Start-up pieces shared by both program modes: the word-list checks that run
// before anything else, the periodic re-verification of the web mode, and
// the web mode's access token.

#include <chrono>
#include <string>

#include "internal/qva77/util/error.hpp"

namespace qva77::cli {

// Verifies the embedded lists, makes sure the derivation engine's copy is
// loaded and logs the list sizes. A failure ends the process with status 1.
void VerifyWordlistsAtStartup();

// One round of the periodic re-verification: logs its outcome, never fails.
void periodicIntegrityCheck();

// Runs periodicIntegrityCheck every interval (which must be positive) on a
// task of its own for the life of the process.
void startPeriodicIntegrityCheck(std::chrono::nanoseconds interval);

// 32 random bytes as 64 lower-case hexadecimal digits.
util::Result<std::string> generateToken();

}  // namespace qva77::cli
