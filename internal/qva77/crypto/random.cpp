/*
 * Fills buffers from the kernel's getrandom, looping until the full request is met, and offers the
 * same bytes as lower-case hex.
 */
#include "internal/qva77/crypto/random.hpp"

#include <cerrno>
#include <cstring>

#include <sys/random.h>

#include "internal/qva77/util/text.hpp"

namespace qva77::crypto {

util::Result<util::SecretBytes> RandomBytes(std::size_t n) {
  util::SecretBytes out(n);
  std::size_t filled = 0;
  while (filled < n) {
    // getrandom may deliver fewer bytes than asked, so the loop resumes at filled until n bytes
    // are present. With n == 0 the loop never runs and an empty buffer is returned.
    ssize_t got = getrandom(out.data() + filled, n - filled, 0);
    if (got < 0) {
      // An interrupted call is retried; any other error ends the request with the system's error
      // text.
      if (errno == EINTR) continue;
      return util::Failf("random source failed: {}", std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return out;
}

util::Result<std::string> RandomHex(std::size_t n) {
  auto bytes = RandomBytes(n);
  if (!bytes) return std::unexpected(bytes.error());
  // n bytes become 2n hex digits in a plain std::string rather than a wiping buffer.
  return util::HexEncode(*bytes);
}

}  // namespace qva77::crypto
