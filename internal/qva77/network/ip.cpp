#include "internal/qva77/network/ip.hpp"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <fmt/format.h>

namespace qva77::network {
namespace {

constexpr std::string_view kLoopbackIPv4 = "127.0.0.1";

// The 4 IPv4 bytes of a plain or mapped address, or nothing.
const unsigned char* ipv4Bytes(const std::vector<unsigned char>& ip) {
  if (ip.size() == 4) return ip.data();
  if (ip.size() != 16) return nullptr;
  for (int i = 0; i < 10; ++i)
    if (ip[i] != 0) return nullptr;
  if (ip[10] != 0xff || ip[11] != 0xff) return nullptr;
  return ip.data() + 12;
}

}  // namespace

std::string ExtractClientIP(std::string_view remote_addr) {
  if (!remote_addr.empty() && remote_addr.front() == '[') {
    auto close = remote_addr.find(']');
    // A bracketed form returns the text between the brackets. A '[' without a matching ']' falls
    // through to the colon rule below.
    if (close != std::string_view::npos) return std::string(remote_addr.substr(1, close - 1));
  }
  auto colon = remote_addr.rfind(':');
  if (colon != std::string_view::npos) return std::string(remote_addr.substr(0, colon));
  return std::string(remote_addr);
}

std::vector<std::string> FilterIPv4(const std::vector<InterfaceAddress>& addrs) {
  std::vector<std::string> out;
  for (const auto& a : addrs) {
    const unsigned char* v4 = ipv4Bytes(a.ip);
    if (!v4 || a.loopback || v4[0] == 127) continue;
    out.push_back(fmt::format("{}.{}.{}.{}", v4[0], v4[1], v4[2], v4[3]));
  }
  return out;
}

util::Result<std::vector<InterfaceAddress>> ListInterfaceAddresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    return util::Failf("route ip+net: {}", std::strerror(errno));
  }
  std::vector<InterfaceAddress> out;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    // Only addresses with a network mask are interface network addresses.
    if (!it->ifa_addr || !it->ifa_netmask) continue;
    InterfaceAddress a;
    if (it->ifa_addr->sa_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
      const auto* b = reinterpret_cast<const unsigned char*>(&sin->sin_addr);
      a.ip.assign(b, b + 4);
      a.loopback = b[0] == 127;
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
      const auto* b = reinterpret_cast<const unsigned char*>(&sin6->sin6_addr);
      a.ip.assign(b, b + 16);
      a.loopback = IN6_IS_ADDR_LOOPBACK(&sin6->sin6_addr);
    } else {
      continue;
    }
    out.push_back(std::move(a));
  }
  ::freeifaddrs(list);
  return out;
}

std::vector<std::string> getLocalIPs() {
  auto addrs = ListInterfaceAddresses();
  // A listing failure collapses to the single loopback entry. A successful listing with no usable
  // address gives an empty list instead.
  if (!addrs) return {std::string(kLoopbackIPv4)};
  return FilterIPv4(*addrs);
}

util::Result<std::string> getLocalIP() {
  auto addrs = ListInterfaceAddresses();
  if (!addrs) return std::unexpected(addrs.error());
  auto v4 = FilterIPv4(*addrs);
  // Unlike getLocalIPs, an empty filter result gives the loopback address, while a listing failure
  // is passed on as an error.
  if (v4.empty()) return std::string(kLoopbackIPv4);
  return v4.front();
}

}  // namespace qva77::network
