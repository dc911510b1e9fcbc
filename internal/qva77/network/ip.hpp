#pragma once
// Client and local addresses for logs and links.

#include <string>
#include <string_view>
#include <vector>

#include "internal/qva77/util/error.hpp"

namespace qva77::network {

// "[::1]:4711" -> "::1", "10.1.2.3:80" -> "10.1.2.3"; text without a colon is
// returned as is.
std::string ExtractClientIP(std::string_view remote_addr);

// One interface address as the operating system reports it. A mapped IPv6
// address (::ffff:a.b.c.d) counts as IPv4.
struct InterfaceAddress {
  std::vector<unsigned char> ip;  // 4 or 16 bytes
  bool loopback = false;
};

// The non-loopback IPv4 addresses in dotted form, in the order given.
std::vector<std::string> FilterIPv4(const std::vector<InterfaceAddress>& addrs);

// The machine's interface addresses.
util::Result<std::vector<InterfaceAddress>> ListInterfaceAddresses();

// Non-loopback IPv4 addresses of this machine; "127.0.0.1" alone when the
// interfaces cannot be listed.
std::vector<std::string> getLocalIPs();

// The first non-loopback IPv4 address, or "127.0.0.1" when there is none.
util::Result<std::string> getLocalIP();

}  // namespace qva77::network
