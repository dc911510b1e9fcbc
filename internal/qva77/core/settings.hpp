#pragma once
// Process-wide settings. main writes them once during start-up, before any
// command or server work begins; everything else only reads them. The one
// exception is StartupMasterSecret, which the interrupt handler wipes.

#include <string>

#include "internal/qva77/util/secret.hpp"

namespace qva77::core {

inline std::string GenerationMode = "qva77";
inline bool DebugEnabled = false;
inline int StretchFactor = 0;  // kept for the option, never consulted
inline int SelectedUserIndex = 1;
inline int SelectedDeviceID = 1000;
inline std::string PresetIdentityType;
inline int PresetIdentityValue = 0;
inline int WalletWordCount = 0;
inline util::SecretString CLIPassphrase;  // kept for the option, never consulted
inline util::SecretString StartupMasterSecret;

}  // namespace qva77::core
