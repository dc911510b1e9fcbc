#pragma once
// The operating system's cryptographic random source.

#include <cstddef>
#include <string>

#include "internal/qva77/util/error.hpp"
#include "internal/qva77/util/secret.hpp"

namespace qva77::crypto {

// n bytes from getrandom(2); fails only when the kernel refuses.
util::Result<util::SecretBytes> RandomBytes(std::size_t n);

// n random bytes as 2n lower-case hexadecimal digits (tokens, codes).
util::Result<std::string> RandomHex(std::size_t n);

}  // namespace qva77::crypto
