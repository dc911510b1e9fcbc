#pragma once
// Reveals a mnemonic three words at a time on the alternate screen, so the
// words never reach the scrollback. Each batch waits for Enter; a batch left
// alone for the timeout ends the display.

#include <chrono>
#include <string_view>

namespace qva77::terminal {

inline constexpr std::chrono::milliseconds kBatchTimeout{18000};

struct MnemonicDisplayOptions {
  // Idle time per batch, measured from the prompt. The countdown always shows
  // 18 steps; each step lasts a eighteenth of this.
  std::chrono::milliseconds batch_timeout = kBatchTimeout;
  // Where the Enter presses come from.
  int input_fd = 0;
};

// Returns once every batch was confirmed or a batch timed out; the screen is
// cleaned up and the terminal reset in both cases.
void DisplayMnemonicInteractive(std::string_view mnemonic, std::string_view mode);
void DisplayMnemonicInteractive(std::string_view mnemonic, std::string_view mode,
                                const MnemonicDisplayOptions& options);

}  // namespace qva77::terminal
