/*
 * Fixes the label constants and label builders. Each constant has an exact length and contains
 * only printable ASCII with no space. The four label prefixes are distinct. Each builder's output
 * has an exact text, including its zero padding.
 */
#include <gtest/gtest.h>

#include <set>

#include "internal/qva77/core/labels.hpp"

namespace qva77::core {
namespace {

// The lengths are part of the contract with the browser pages and with every
// mnemonic already handed out.
TEST(LabelsTest, FixedLengthsAndAscii) {
  struct Case {
    const char* name;
    std::string_view value;
    std::size_t length;
  };
  const Case cases[] = {
      {"ProofSaltPrefix", ProofSaltPrefix, 6},
      {"ProofSaltSuffix", ProofSaltSuffix, 3},
      {"DeterministicSaltLabel", DeterministicSaltLabel, 25},
      {"SaltDerivationInfo", SaltDerivationInfo, 21},
      {"WordDerivationInfo", WordDerivationInfo, 21},
      {"PepperSaltInfo", PepperSaltInfo, 31},
      {"KnockSaltSuffix", KnockSaltSuffix, 14},
      {"KnockDerivationInfo", KnockDerivationInfo, 16},
      {"UserLabelPrefix", UserLabelPrefix, 5},
      {"FingerprintLabelPrefix", FingerprintLabelPrefix, 12},
      {"DeviceNameLabelPrefix", DeviceNameLabelPrefix, 12},
      {"DeviceFingerprintLabelPrefix", DeviceFingerprintLabelPrefix, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.size(), c.length) << c.name;
    // Any byte outside 0x21-0x7e fails this check, whether char is signed or unsigned, so spaces,
    // control bytes and non-ASCII bytes are all rejected.
    for (char ch : c.value) EXPECT_TRUE(ch > 0x20 && ch < 0x7f) << c.name;
  }
  std::set<std::string_view> prefixes = {UserLabelPrefix, FingerprintLabelPrefix,
                                         DeviceNameLabelPrefix, DeviceFingerprintLabelPrefix};
  // A set drops duplicates, so a size of 4 proves no two prefixes are equal.
  EXPECT_EQ(prefixes.size(), 4u);
}

// Numbers are zero-padded to a minimum width, 3 for user and fingerprint labels and 7 for device
// labels. Wider numbers are kept whole, so 1234 stays "1234". For -5 the sign counts toward the
// width, giving "-05".
TEST(LabelsTest, LabelForms) {
  EXPECT_EQ(ProofSalt("base"), "qva77-base-v1");
  EXPECT_EQ(UserLabel(7, 1), "user-007-1");
  EXPECT_EQ(UserLabel(1234, 12), "user-1234-12");
  EXPECT_EQ(UserLabel(-5, 1), "user--05-1");
  EXPECT_EQ(FingerprintLabel(42, 2), "fingerprint-042-2");
  EXPECT_EQ(DeviceNameLabel(1000, 1), "device-name-0001000-1");
  EXPECT_EQ(DeviceFingerprintLabel(12345678, 3), "device-fp-12345678-3");
}

}  // namespace
}  // namespace qva77::core
