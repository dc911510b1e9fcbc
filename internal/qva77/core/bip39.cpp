/*
 * Turns entropy into standard 12- or 24-word BIP-39 mnemonics and checks them. DeriveBIP39Mnemonic
 * NFKD-normalises the secret and passphrase and runs the BIP-39 seed function with the secret as
 * the sentence. It keeps the first 16 or 32 bytes, appends a SHA-256 checksum byte with
 * WithChecksum, and cuts the result into 11-bit list positions with convertToBIP39Words. It then
 * re-checks the words with VerifyBIP39Checksum before joining them. DeriveBIP39MnemonicFromEntropy
 * skips the key derivation and the hourly re-verification. Every word lookup goes through
 * getBIP39Wordlist, which needs the engine's first load to have succeeded.
 */
#include "internal/qva77/core/bip39.hpp"

#include <cstdio>

#include "internal/qva77/core/derive_util.hpp"
#include "internal/qva77/core/global.hpp"
#include "internal/qva77/core/settings.hpp"
#include "internal/qva77/crypto/hash.hpp"
#include "internal/qva77/crypto/kdf.hpp"
#include "internal/qva77/crypto/unicode.hpp"

namespace qva77::core {

namespace {

constexpr std::string_view kSeedSaltPrefix = "mnemonic";  // fixed by BIP-39
constexpr std::uint32_t kSeedIterations = 2048;
// Eleven bits address positions 0 to 2047; a position past the end of the list is rejected in
// convertToBIP39Words rather than wrapped.
constexpr int kBitsPerWord = 11;

constexpr auto kInvalidCount = "invalid BIP39 word count: {} (must be 12 or 24)";
constexpr std::string_view kCriticalIntegrity = "❌ CRITICAL: Wordlist integrity check failed";
constexpr std::string_view kPeriodicFailed = "❌ Periodic wordlist verification failed";
constexpr std::string_view kIntegrityFailed = "wordlist integrity check failed";
constexpr std::string_view kSelfCheckFailed = "generated mnemonic failed checksum validation";
constexpr std::string_view kGetListFailed = "failed to get BIP39 wordlist";
constexpr auto kBufferTooShort = "entropy buffer too short: need {} bits, have {}";
constexpr auto kIndexOutOfRange = "word index out of range: {} (max: {}) - possible entropy corruption";

constexpr auto kDebugHeader = "\n=== BIP39 DERIVATION DEBUG ===\n";
constexpr auto kDebugWordCount = "Word count: {}\n";
constexpr auto kDebugEntropyBytes = "Entropy bytes: {}\n";
constexpr auto kDebugChecksumBits = "Checksum bits: {}\n";
constexpr auto kDebugHashByte = "Hash first byte: {:02x}\n";
constexpr auto kDebugChecksumValue = "Checksum value: {:02x}\n";
constexpr auto kDebugFinalByte = "Final checksum byte: {:02x}\n";
constexpr auto kDebugNoList = "[DEBUG] Failed to get wordlist for checksum verification: {}\n";
constexpr auto kDebugBadCount = "[DEBUG] Invalid word count for BIP39 checksum: {}\n";
constexpr auto kDebugUnknownWord = "[DEBUG] Word not in wordlist at position {}: {}\n";
constexpr auto kDebugChecksum = "[DEBUG] Checksum verification: expected={:02x}, actual={:02x}\n";

bool ValidCount(long long count) { return count == 12 || count == 24; }
// 12 words carry 128 bits of entropy and 24 words carry 256. Any other count maps to 32 bytes, so
// callers check ValidCount first.
std::size_t EntropyBytes(int count) { return count == 12 ? 16 : 32; }
// 12 words give 4 checksum bits and 24 give 8, so entropy plus checksum fills the words exactly:
// 128+4 = 132 = 12×11 and 256+8 = 264 = 24×11.
int ChecksumBits(int count) { return count / 3; }

template <class... Args>
void Debug(fmt::format_string<Args...> f, Args&&... args) {
  // Returns before any formatting when debugging is off; the flush keeps debug lines in order with
  // other stdout output.
  if (!DebugEnabled) return;
  fmt::print(stdout, f, std::forward<Args>(args)...);
  std::fflush(stdout);
}

// Entropy followed by its checksum byte; for 12 words only the high nibble of
// that byte carries checksum bits, the low nibble stays zero.
util::SecretBytes WithChecksum(ByteSpan entropy, int count) {
  auto digest = crypto::Sha256(entropy);
  util::SecretBytes buffer(entropy.size() + 1);
  std::copy(entropy.begin(), entropy.end(), buffer.begin());
  // For 12 words only bits 128..131 of the 136-bit buffer are read as words. Masking the low
  // nibble keeps the unread bits zero, which VerifyBIP39Checksum's shifted comparison does not
  // depend on either way.
  buffer[entropy.size()] = count == 12 ? static_cast<std::uint8_t>(digest[0] & 0xF0) : digest[0];
  return buffer;
}

}  // namespace

util::Result<util::SecretString> DeriveBIP39Mnemonic(std::string_view secret,
                                                     std::string_view passphrase, int word_count) {
  Debug(kDebugHeader);
  if (!ValidCount(word_count)) {
    return util::Failf(kInvalidCount, word_count);
  }
  // The load must come first, because the integrity check compares against CoreWordlist, which the
  // first load fills.
  if (auto st = EnsureWordlistLoaded(); !st) return util::Wrapf(st.error(), kCriticalIntegrity);
  if (auto st = VerifyWordlistIntegrity(); !st) return util::Wrapf(st.error(), kPeriodicFailed);

  const std::size_t ent = EntropyBytes(word_count);
  Debug(kDebugWordCount, word_count);
  Debug(kDebugEntropyBytes, ent);
  Debug(kDebugChecksumBits, ChecksumBits(word_count));

  // The BIP-39 seed function, with the secret standing in for the sentence.
  auto s = detail::NfkdSecret(secret);
  // The salt is "mnemonic" followed by the NFKD form of the passphrase, so an empty passphrase
  // gives the salt "mnemonic" alone.
  auto salt = detail::Concat(kSeedSaltPrefix, detail::NfkdSecret(passphrase).view());
  // Asks for ent+1 bytes, at most 33, which is within one HMAC-SHA512 block. The first ent bytes
  // therefore equal the start of the full 64-byte seed, and the extra byte is replaced by the
  // checksum.
  auto seed = crypto::Pbkdf2HmacSha512(util::Bytes(s.view()), util::Bytes(salt.view()),
                                       kSeedIterations, ent + 1);
  auto buffer = WithChecksum(ByteSpan(seed.data(), ent), word_count);

  if (DebugEnabled) {
    auto digest = crypto::Sha256(ByteSpan(buffer.data(), ent));
    Debug(kDebugHashByte, digest[0]);
    // Shifts away the non-checksum bits: for 12 words 8-4 = 4, keeping the high nibble; for 24
    // words the shift is 0 and the whole byte counts.
    Debug(kDebugChecksumValue, digest[0] >> (8 - ChecksumBits(word_count)));
    Debug(kDebugFinalByte, buffer[ent]);
  }

  auto words = convertToBIP39Words(buffer, word_count);
  if (!words) return std::unexpected(words.error());
  // A self-check that the words decode back to a matching checksum; on failure the words are wiped
  // before the error is returned.
  if (!VerifyBIP39Checksum(*words)) {
    for (auto& w : *words) util::WipeString(w);
    return util::Fail(std::string(kSelfCheckFailed));
  }
  return JoinWords(*words);
}

util::Result<util::SecretString> DeriveBIP39MnemonicFromEntropy(ByteSpan entropy, int word_count) {
  if (!ValidCount(word_count)) {
    return util::Failf(kInvalidCount, word_count);
  }
  if (auto st = EnsureWordlistLoaded(); !st) return util::Wrapf(st.error(), kIntegrityFailed);
  const std::size_t ent = EntropyBytes(word_count);
  // Entropy at least ent bytes long is cut to its first ent bytes. Anything shorter, empty
  // included, is stretched with SHAKE256, so a 20-byte proof asked for 24 words becomes 32 derived
  // bytes.
  util::SecretBytes e = entropy.size() >= ent ? util::SecretBytes(entropy.first(ent))
                                              : crypto::Shake256(entropy, ent);
  auto words = convertToBIP39Words(WithChecksum(e, word_count), word_count);
  if (!words) return std::unexpected(words.error());
  return JoinWords(*words);
}

util::Result<std::vector<std::string>> convertToBIP39Words(ByteSpan buffer, int word_count) {
  auto list = getBIP39Wordlist();
  if (!list) return util::Wrapf(list.error(), kGetListFailed);
  const auto& words = list->words;
  std::vector<std::string> out;
  // A zero or negative count yields an empty list and no error.
  if (word_count <= 0) return out;
  // Never read past the buffer, whatever count a caller passes.
  const std::size_t bits = buffer.size() * 8;
  // 12 words need 132 bits: a 17-byte buffer (136 bits) passes, while a bare 16-byte entropy (128
  // bits) fails here.
  if (static_cast<std::size_t>(word_count) * kBitsPerWord > bits) {
    return util::Failf(kBufferTooShort,
                       static_cast<std::size_t>(word_count) * kBitsPerWord, bits);
  }
  out.reserve(static_cast<std::size_t>(word_count));
  for (int i = 0; i < word_count; ++i) {
    std::size_t index = 0;
    for (int b = 0; b < kBitsPerWord; ++b) {
      std::size_t bit = static_cast<std::size_t>(i) * kBitsPerWord + static_cast<std::size_t>(b);
      // Reads bits most-significant first across byte boundaries. Word 1 starts at bit 11, which
      // is byte 1, shift 7-3 = 4.
      index = (index << 1) | ((buffer[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    // On a bad position every word collected so far is wiped before failing.
    if (index >= words.size()) {
      for (auto& w : out) util::WipeString(w);
      return util::Failf(kIndexOutOfRange, index, static_cast<int>(words.size()) - 1);
    }
    out.push_back(words[index]);
  }
  return out;
}

bool VerifyBIP39Checksum(std::span<const std::string> words) {
  auto list = getBIP39Wordlist();
  if (!list) {
    Debug(kDebugNoList, list.error());
    return false;
  }
  const std::size_t count = words.size();
  if (!ValidCount(static_cast<long long>(count))) {
    Debug(kDebugBadCount, count);
    return false;
  }
  // 12 words pack into (132+7)/8 = 17 bytes and 24 words into 33, the same layout WithChecksum
  // produces.
  const std::size_t nbytes = (count * kBitsPerWord + 7) / 8;
  util::SecretBytes packed(nbytes);
  std::size_t bit = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Lower-casing before lookup is what lets words in any letter case pass.
    auto found = list->index.find(crypto::ToLower(words[i]));
    if (found == list->index.end()) {
      Debug(kDebugUnknownWord, i + 1, words[i]);
      return false;
    }
    auto index = static_cast<unsigned>(found->second);
    // Writes each 11-bit position most-significant bit first, mirroring the reading order in
    // convertToBIP39Words.
    for (int b = kBitsPerWord - 1; b >= 0; --b, ++bit) {
      if ((index >> b) & 1u) packed[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
    }
  }
  const std::size_t ent = EntropyBytes(static_cast<int>(count));
  // For 12 words only the high nibble of the byte after the entropy holds checksum bits, so both
  // sides drop their low 4 bits before comparing.
  const int shift = count == 12 ? 4 : 0;
  auto digest = crypto::Sha256(ByteSpan(packed.data(), ent));
  const unsigned expected = digest[0] >> shift;
  const unsigned actual = packed[ent] >> shift;
  Debug(kDebugChecksum, expected, actual);
  return expected == actual;
}

}  // namespace qva77::core
