/*
 * Derives mnemonics either from a secret and passphrase or from raw entropy. On the secret path, a
 * 32-byte HKDF salt is built from a bar-joined message of label, secret, count, context,
 * passphrase and stretch. Argon2id then hashes secret plus passphrase under that salt, the key is
 * optionally re-hashed, and HKDF expands 4 bytes per word, each chunk mapping to one word. Base,
 * identity and wallet mnemonics differ only in context, word count and stretch, so each gives an
 * unrelated sequence. The entropy path replaces Argon2id and HKDF with SHAKE256, and both paths
 * join the words into a SecretString while wiping the plaintext copies.
 */
#include "internal/qva77/core/qva77.hpp"

#include "internal/qva77/core/derive_util.hpp"
#include "internal/qva77/core/global.hpp"
#include "internal/qva77/core/labels.hpp"
#include "internal/qva77/core/secret.hpp"
#include "internal/qva77/crypto/hash.hpp"
#include "internal/qva77/crypto/kdf.hpp"
#include "pkg/shared/wordlists/wordlists.hpp"

namespace qva77::core {

namespace {

// The index is zero-padded to at least three digits: index 7 gives "QVA77-IDENTITY-007".
constexpr auto kIdentityContext = "QVA77-IDENTITY-{:03}";
constexpr auto kWalletContext = "QVA77-WALLET-{:03}";
// Fixed, so every wallet uses the context "QVA77-WALLET-001"; only word count and stretch vary the
// wallet salt.
constexpr int kWalletNumber = 1;
constexpr auto kDerivationMessage = "{}|{}|{}|{}|{}|{}";

constexpr auto kInvalidIdentityIndex = "invalid identity index: {} (must be {}-{})";
constexpr std::string_view kIntegrityFailed = "wordlist integrity check failed";
constexpr std::string_view kListNotLoadedIntegrity = "wordlist not loaded - integrity check required";
constexpr std::string_view kSaltFailed = "salt derivation failed";
constexpr std::string_view kExpansionFailed = "entropy expansion failed";
constexpr std::string_view kWordGenerationFailed = "word generation failed";
constexpr std::string_view kHkdfExpansionFailed = "hkdf expansion failed";
constexpr auto kInsufficientEntropy = "insufficient entropy: need {} bytes, have {}";
constexpr std::string_view kListNotLoaded = "wordlist not loaded";
constexpr std::string_view kEntropyTooShort = "entropy too short: need at least 32 bytes";
constexpr auto kNegativeCount = "invalid word count: {} (must not be negative)";
// The secret-based path stops at HKDF's limit (8160 bytes = 2040 words); the
// entropy path has no such limit of its own, and without one a mistyped count
// would make it try to allocate gigabytes.
constexpr int kMaxEntropyWordCount = 2040;
constexpr auto kCountTooLarge = "word count too large: {} (at most {})";

util::Status EnsureLoaded() {
  if (auto st = EnsureWordlistLoaded(); !st) return util::Wrapf(st.error(), kIntegrityFailed);
  return {};
}

// A negative count would size buffers from a wrapped-around length.
util::Status CheckCount(int count) {
  if (count < 0) return util::Failf(kNegativeCount, count);
  return {};
}

// Four bytes per word, so 24 words need 96 bytes. Callers run CheckCount first, because a negative
// count would wrap in the cast.
std::size_t StreamLength(int count) { return 4 * static_cast<std::size_t>(count); }

}  // namespace

// Takes the words by non-const reference because it wipes each source string after copying it,
// leaving the caller's vector full of wiped strings. The reserve counts one extra byte per word,
// which covers the separators.
util::SecretString JoinWords(std::vector<std::string>& words) {
  util::SecretString out;
  auto& s = out.mutable_str();
  std::size_t total = 0;
  for (const auto& w : words) total += w.size() + 1;
  s.reserve(total);
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Words are separated by single spaces with none leading or trailing; an empty vector gives an
    // empty string.
    if (i) s.push_back(' ');
    s.append(words[i]);
    util::WipeString(words[i]);
  }
  return out;
}

util::Result<util::SecretString> DeriveBaseIdentityMnemonic(std::string_view secret,
                                                            std::string_view passphrase) {
  // The secret is validated here, before the wordlist load, so an invalid secret is reported
  // rather than a load error.
  if (auto st = ValidateSecret(secret); !st) return std::unexpected(st.error());
  if (auto st = EnsureLoaded(); !st) return std::unexpected(st.error());
  // A stretch of 0 means no SHA-256 rounds are applied to the Argon2id key.
  return deriveMnemonicWithContext(secret, passphrase, BaseMnemonicWords, 0, BaseIdentityContext);
}

util::Result<util::SecretString> DeriveIdentityMnemonic(std::string_view secret,
                                                        std::string_view passphrase, int index) {
  // The range is checked first, so an out-of-range index fails without loading the wordlist or
  // hashing.
  if (index < MinIdentityIndex || index > MaxIdentityIndex) {
    return util::Failf(kInvalidIdentityIndex, index, MinIdentityIndex, MaxIdentityIndex);
  }
  if (auto st = EnsureLoaded(); !st) return std::unexpected(st.error());
  return deriveMnemonicWithContext(secret, passphrase, BaseMnemonicWords, 0,
                                   fmt::format(kIdentityContext, index));
}

util::Result<util::SecretString> DeriveWalletMnemonic(std::string_view secret,
                                                      std::string_view passphrase, int word_count,
                                                      int stretch) {
  if (auto st = EnsureLoaded(); !st) return std::unexpected(st.error());
  return deriveMnemonicWithContext(secret, passphrase, word_count, stretch,
                                   fmt::format(kWalletContext, kWalletNumber));
}

util::Result<util::SecretString> deriveMnemonicWithContext(std::string_view secret,
                                                           std::string_view passphrase,
                                                           int word_count, int stretch,
                                                           std::string_view context) {
  if (auto st = ValidateSecret(secret); !st) return std::unexpected(st.error());
  // This checks FingerprintWords directly, since that is the list generateWordsFromEntropy indexes
  // into.
  if (wordlists::FingerprintWords.empty()) return util::Fail(std::string(kListNotLoadedIntegrity));
  if (auto st = CheckCount(word_count); !st) return std::unexpected(st.error());
  // The order is fixed: the salt feeds both Argon2id and HKDF in expandEntropy, and the stream
  // length must cover word_count chunks for the word step.
  auto salt = deriveDerivationSalt(secret, passphrase, word_count, stretch, context);
  if (!salt) return util::Wrapf(salt.error(), kSaltFailed);
  auto entropy = expandEntropy(secret, passphrase, *salt, word_count, stretch);
  if (!entropy) return util::Wrapf(entropy.error(), kExpansionFailed);
  auto words = generateWordsFromEntropy(*entropy, word_count);
  if (!words) return util::Wrapf(words.error(), kWordGenerationFailed);
  return JoinWords(*words);
}

util::Result<util::SecretBytes> deriveDerivationSalt(std::string_view secret,
                                                     std::string_view passphrase, int word_count,
                                                     int stretch, std::string_view context) {
  auto s = detail::NfkdSecret(secret);
  auto p = detail::NfkdSecret(passphrase);
  // No escaping: a bar inside the secret is indistinguishable from a separator,
  // and changing that now would change every mnemonic ever derived.
  util::SecretString message(fmt::format(kDerivationMessage, DeterministicSaltLabel, s.view(),
                                         word_count, context, p.view(), stretch));
  // The salt is empty and the message is the input keying material; the output is 32 bytes.
  return crypto::HkdfSha256(util::Bytes(message.view()), {}, util::Bytes(SaltDerivationInfo), 32);
}

util::Result<util::SecretBytes> expandEntropy(std::string_view secret, std::string_view passphrase,
                                              ByteSpan salt, int word_count, int stretch) {
  if (auto st = CheckCount(word_count); !st) return std::unexpected(st.error());
  auto s = detail::NfkdSecret(secret);
  auto p = detail::NfkdSecret(passphrase);
  auto password = detail::Concat(s.view(), p.view());
  auto key = crypto::Argon2id(util::Bytes(password.view()), salt,
                              {NativeArgonPasses, NativeArgonMemoryKiB, NativeArgonLanes,
                               NativeArgonKeyLength});
  if (!key) return std::unexpected(key.error());
  // Stretching runs only for a positive factor and replaces the Argon2id key with at most 32
  // bytes.
  if (stretch > 0) *key = stretchEntropy(*key, stretch);
  // The derivation salt is reused as the HKDF salt, with the stretched or plain key as input.
  auto stream = crypto::HkdfSha256(*key, salt, util::Bytes(WordDerivationInfo),
                                   StreamLength(word_count));
  if (!stream) return util::Wrapf(stream.error(), kHkdfExpansionFailed);
  return stream;
}

// Each round hashes the current value followed by the round number as 4 big-endian bytes, then
// keeps the first min(input size, 32) digest bytes. Factor 2 computes SHA256(key‖00000000), then
// SHA256(that‖00000001). A factor of zero or less returns an unchanged copy.
util::SecretBytes stretchEntropy(ByteSpan input, int factor) {
  util::SecretBytes current(input);
  if (factor <= 0) return current;
  const std::size_t keep = std::min<std::size_t>(input.size(), 32);
  util::SecretBytes block;
  for (int r = 0; r < factor; ++r) {
    block = current;
    auto round = static_cast<std::uint32_t>(r);
    block.resize(block.size() + 4);
    std::uint8_t* tail = block.data() + block.size() - 4;
    tail[0] = static_cast<std::uint8_t>(round >> 24);
    tail[1] = static_cast<std::uint8_t>(round >> 16);
    tail[2] = static_cast<std::uint8_t>(round >> 8);
    tail[3] = static_cast<std::uint8_t>(round);
    auto digest = crypto::Sha256(block);
    current = util::SecretBytes(std::span<const std::uint8_t>(digest.data(), keep));
    util::Wipe(digest.data(), digest.size());
  }
  return current;
}

util::Result<std::vector<std::string>> generateWordsFromEntropy(ByteSpan entropy, int word_count) {
  if (auto st = CheckCount(word_count); !st) return std::unexpected(st.error());
  const std::size_t need = StreamLength(word_count);
  // Longer entropy is accepted; only the first need bytes are read.
  if (entropy.size() < need) return util::Failf(kInsufficientEntropy, need, entropy.size());
  const auto& list = wordlists::FingerprintWords;
  if (list.empty()) return util::Fail(std::string(kListNotLoaded));
  const auto n = static_cast<std::uint32_t>(list.size());
  std::vector<std::string> words;
  words.reserve(static_cast<std::size_t>(word_count));
  for (int i = 0; i < word_count; ++i) {
    std::uint32_t v = detail::BigEndian32(entropy.data() + 4 * static_cast<std::size_t>(i));
    // A per-position value is XORed into the chunk, so equal chunks at different positions can
    // pick different words; position 0 leaves the chunk as is.
    std::uint32_t m = static_cast<std::uint32_t>(i) * WordIndexMultiplier;  // mod 2^32
    // If v^m is 5000 and the list has 2048 entries, index 904 is chosen.
    words.push_back(list[(v ^ m) % n]);
  }
  return words;
}

util::Result<util::SecretString> DeriveMnemonicFromEntropy(ByteSpan entropy, int word_count) {
  // The entropy length is checked first, so short entropy fails before the wordlist load.
  if (entropy.size() < MinEntropyLength) return util::Fail(std::string(kEntropyTooShort));
  if (auto st = EnsureLoaded(); !st) return std::unexpected(st.error());
  if (auto st = CheckCount(word_count); !st) return std::unexpected(st.error());
  // This cap matches the 2040-word limit that HKDF imposes on the secret path.
  if (word_count > kMaxEntropyWordCount) return util::Failf(kCountTooLarge, word_count, kMaxEntropyWordCount);
  // The output is exactly 4 bytes per word, and a count of 0 gives an empty stream and an empty
  // mnemonic.
  auto stream = crypto::Shake256(entropy, StreamLength(word_count));
  auto words = generateWordsFromEntropy(stream, word_count);
  if (!words) return util::Wrapf(words.error(), kWordGenerationFailed);
  return JoinWords(*words);
}

}  // namespace qva77::core
