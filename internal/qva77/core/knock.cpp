/*
 * Turns a secret and passphrase, or an already derived pepper, into an even number of words picked
 * from the core wordlist. The pepper is the input key of an HKDF-SHA256 expansion whose salt is
 * the user name plus a fixed suffix, giving 4 bytes per word. Each 4-byte big-endian chunk,
 * reduced modulo the list size, picks one word. DeriveKnockWords only derives the pepper and hands
 * off, so both entry points give identical words for the same pepper, name and count.
 */
#include "internal/qva77/core/knock.hpp"

#include "internal/qva77/core/derive_util.hpp"
#include "internal/qva77/core/global.hpp"
#include "internal/qva77/core/labels.hpp"
#include "internal/qva77/core/pepper.hpp"
#include "internal/qva77/crypto/kdf.hpp"

namespace qva77::core {

namespace {
constexpr std::string_view kPepperFailed = "failed to derive pepper";
constexpr std::string_view kPepperEmpty = "pepper is empty";
constexpr auto kPepperLength = "pepper must be 32 bytes for HMAC-SHA256, got {}";
constexpr std::string_view kBadCount = "word count must be even between 6 and 24";
constexpr std::string_view kEntropyFailed = "failed to generate entropy";
constexpr std::string_view kLoadFailed = "failed to load wordlist";
constexpr std::string_view kListEmpty = "wordlist is empty";
}  // namespace

util::Result<std::vector<std::string>> DeriveKnockWords(std::string_view secret,
                                                        std::string_view passphrase,
                                                        std::string_view username, int count) {
  auto pepper = DerivePepper(secret, passphrase);
  // Any pepper failure, such as an invalid secret or an Argon2id error, comes back wrapped and no
  // words are produced.
  if (!pepper) return util::Wrapf(pepper.error(), kPepperFailed);
  // The pepper wipes itself when it leaves scope, on every way out.
  return DeriveKnockWordsFromPepper(*pepper, username, count);
}

util::Result<std::vector<std::string>> DeriveKnockWordsFromPepper(ByteSpan pepper,
                                                                  std::string_view username,
                                                                  int count) {
  // Empty is checked before length so an empty span gets its own message rather than "got 0".
  if (pepper.empty()) return util::Fail(std::string(kPepperEmpty));
  if (pepper.size() != PepperLength) return util::Failf(kPepperLength, pepper.size());
  // Only 6, 8, …, 24 pass; 7 or 26 fail here before any hashing.
  if (count < MinKnockWords || count > MaxKnockWords || count % 2 != 0) {
    return util::Fail(std::string(kBadCount));
  }
  // The user name is used as given, so "alice" and "Alice" give different words; an empty name
  // leaves a salt of just the suffix.
  auto salt = detail::Concat(username, KnockSaltSuffix);
  // Exactly 4 bytes per word: a count of 12 asks for 48 bytes.
  auto stream = crypto::HkdfSha256(pepper, util::Bytes(salt.view()),
                                   util::Bytes(KnockDerivationInfo),
                                   4 * static_cast<std::size_t>(count));
  if (!stream) return util::Wrapf(stream.error(), kEntropyFailed);
  // The wordlist is loaded only after the stream succeeds, so a bad pepper or count never touches
  // it.
  if (auto st = EnsureWordlistLoaded(); !st) return util::Wrapf(st.error(), kLoadFailed);
  const auto& list = CoreWordlist;
  if (list.empty()) return util::Fail(std::string(kListEmpty));
  const auto n = static_cast<std::uint32_t>(list.size());
  std::vector<std::string> words;
  words.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Chunk i covers bytes 4i to 4i+3; draws are independent, so a word may repeat. With a
    // 2048-entry list, a chunk of 2053 selects index 5.
    words.push_back(list[detail::BigEndian32(stream->data() + 4 * i) % n]);
  }
  return words;
}

}  // namespace qva77::core
