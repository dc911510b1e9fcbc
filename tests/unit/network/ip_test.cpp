/*
 * Checks address handling. ExtractClientIP strips the port and the IPv6 brackets from host:port
 * text, and FilterIPv4 reduces interface addresses to dotted IPv4 strings.
 */
#include "internal/qva77/network/ip.hpp"

#include <gtest/gtest.h>

namespace qva77::network {
namespace {

// A zone suffix inside the brackets is kept with the address. Text with no colon at all, including
// the empty string, comes back unchanged.
TEST(ExtractClientIP, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"[::1]:4711", "::1"},
      {"10.1.2.3:80", "10.1.2.3"},
      {"[fe80::1", "[fe80:"},   // no closing bracket: everything before the last colon
      {"localhost", "localhost"},
      {"", ""},
      {"[fe80::1%eth0]:443", "fe80::1%eth0"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractClientIP(c.in), c.want) << c.in;
}

TEST(FilterIPv4, KeepsNonLoopbackIPv4AndMappedInOrder) {
  auto v4 = [](unsigned char a, unsigned char b, unsigned char c, unsigned char d, bool loop = false) {
    return InterfaceAddress{{a, b, c, d}, loop};
  };
  auto v6 = [](std::vector<unsigned char> bytes, bool loop = false) { return InterfaceAddress{bytes, loop}; };
  // This is an IPv4-mapped IPv6 address: ten zero bytes, two 0xff bytes, then 172.16.0.9. The
  // expected output lists it as plain IPv4.
  std::vector<unsigned char> mapped(16, 0);
  mapped[10] = mapped[11] = 0xff;
  mapped[12] = 172; mapped[13] = 16; mapped[14] = 0; mapped[15] = 9;
  std::vector<unsigned char> global6(16, 0);
  global6[0] = 0x20; global6[1] = 0x01; global6[15] = 1;
  std::vector<unsigned char> loop6(16, 0);
  loop6[15] = 1;

  // The loopback entries and the global IPv6 address are dropped. The three survivors keep their
  // input order.
  std::vector<InterfaceAddress> addrs{v4(127, 0, 0, 1, true), v4(192, 168, 1, 20), v6(global6),
                                      v6(loop6, true), v6(mapped), v4(10, 0, 0, 5)};
  EXPECT_EQ(FilterIPv4(addrs), (std::vector<std::string>{"192.168.1.20", "172.16.0.9", "10.0.0.5"}));
  // A list holding only loopback gives an empty vector.
  EXPECT_TRUE(FilterIPv4({v4(127, 0, 0, 1, true)}).empty());
}

}  // namespace
}  // namespace qva77::network
