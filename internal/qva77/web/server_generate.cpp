// The generation API: wallet mnemonics, base mnemonics kept per token, and
// user identities, from a browser-made proof or from the secret itself.

#include "internal/qva77/web/server.hpp"

#include <sstream>

#include <fmt/format.h>

#include "internal/qva77/core/bip39.hpp"
#include "internal/qva77/core/identity.hpp"
#include "internal/qva77/core/qva77.hpp"
#include "internal/qva77/core/secret.hpp"
#include "internal/qva77/util/secret.hpp"
#include "internal/qva77/util/text.hpp"

namespace qva77::web {
namespace {

// Messages sent to clients. A route sends them either as an API error with a status code or inside
// a success=false result object, depending on which reply style it uses.
constexpr std::string_view kMethodNotAllowed = "Method not allowed";
constexpr std::string_view kInvalidRequest = "Invalid request";
constexpr std::string_view kProofRequired = "Proof required";
constexpr std::string_view kInvalidProofLength = "Invalid proof length";
constexpr std::string_view kInvalidProofFormat = "Invalid proof format";
constexpr std::string_view kInvalidMode = "Invalid mode";
constexpr std::string_view kSessionExpired = "Session expired - please regenerate identity";
constexpr std::string_view kStoredMnemonicInvalid = "Stored mnemonic is invalid";
constexpr std::string_view kIndexRange = "Index must be between 1 and 9999999";
constexpr std::string_view kIdentityIndexRange = "Identity index must be between 1 and 9999999";
constexpr std::string_view kSecretTooShort = "Secret must be at least 8 characters";
constexpr std::string_view kBusy = "Server busy - too many derivations in progress, try again later";
constexpr std::string_view kInternalError = "internal error";
constexpr std::string_view kTokenQuery = "token";
constexpr std::string_view kPost = "POST";

// A proof is 64 hex characters, which is 32 bytes once decoded. kMinSecretBytes counts bytes of
// the secret, not characters. The index limits are inclusive at both ends.
constexpr std::size_t kProofHexLength = 64;
constexpr std::int64_t kMinIndex = 1;
constexpr std::int64_t kMaxIndex = 9999999;
constexpr std::size_t kMinSecretBytes = 8;

using Mnemonic = util::Result<util::SecretString>;
using http::Field;

// Request records. Secrets wipe themselves when the record goes away.
struct SecretFields {
  // Both strings wipe themselves when the record is destroyed. deriveGated also clears them as
  // soon as the derivation finishes.
  util::SecretString secret;
  util::SecretString passphrase;
};

// Each non-null pointer adds its JSON member ("mode", "wordCount" or "identityIndex"), and a
// nullptr leaves that member unread. The secret and passphrase are moved into f and the locals
// wiped whether or not decoding succeeded; the decode status is returned last.
util::Status decodeSecretRequest(const http::Request& req, SecretFields& f, std::int64_t* mode,
                                 std::int64_t* count, std::int64_t* index) {
  std::string secret, passphrase;
  // Only the members this record names; others are ignored whatever their type.
  std::vector<Field> fields{Field{"secret", &secret}, Field{"passphrase", &passphrase}};
  if (mode) fields.push_back(Field{"mode", mode});
  if (count) fields.push_back(Field{"wordCount", count});
  if (index) fields.push_back(Field{"identityIndex", index});
  auto r = http::DecodeJSON(req.body, fields);
  // Wiping the locals after the move covers whatever content remains in them, including when
  // DecodeJSON failed partway through.
  f.secret = util::SecretString(std::move(secret));
  f.passphrase = util::SecretString(std::move(passphrase));
  util::WipeString(secret);
  util::WipeString(passphrase);
  return r;
}

// Steps shared by both proof routes: empty, length, then hex.
std::optional<std::string_view> checkProof(const std::string& proof, util::SecretBytes& out) {
  // Returns a refusal message, or nothing with the decoded bytes in out. The order sets the
  // message: "" gives "Proof required", 63 characters give "Invalid proof length", and 64
  // characters containing a 'z' give "Invalid proof format".
  if (proof.empty()) return kProofRequired;
  if (proof.size() != kProofHexLength) return kInvalidProofLength;
  auto bytes = util::HexDecode(proof);
  if (!bytes) return kInvalidProofFormat;
  // The bytes are copied into SecretBytes, and then the plain decoded buffer is wiped so that only
  // the self-wiping copy remains.
  out = util::SecretBytes(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
  util::Wipe(bytes->data(), bytes->size());
  return std::nullopt;
}

// Splits on runs of whitespace, as operator>> does, so leading, trailing or repeated spaces and
// newlines yield no empty words. For example, "a  b\n" gives {"a", "b"}.
std::vector<std::string> splitFields(std::string_view s) {
  std::vector<std::string> words;
  std::istringstream in{std::string(s)};
  for (std::string w; in >> w;) words.push_back(std::move(w));
  return words;
}

// Wipes the contents of each word in place. The vector keeps its size and still has to be
// destroyed.
void wipeWords(std::vector<std::string>& words) {
  for (auto& w : words) util::WipeString(w);
}

// Result-style refusal of a wrong method: plain text, like other servers' errors.
void resultMethodNotAllowed(http::Response& res) { http::PlainError(res, kMethodNotAllowed, 405); }

// Result-style replies: no content type of their own.
void sendResult(http::Response& res, const nlohmann::ordered_json& body) {
  // Always uses status 200, also when the body reports success=false. The body comes from
  // EncodeJSON, and no Content-Type is set here.
  res.status = 200;
  res.body = http::EncodeJSON(body);
}

// Members appear in insertion order (success, result, error), and an empty result or error is left
// out. For example, webResponse(false, {}, "Invalid mode") gives {"success":false,"error":"Invalid
// mode"}.
nlohmann::ordered_json webResponse(bool success, std::string_view result, std::string_view error) {
  nlohmann::ordered_json j;
  j["success"] = success;
  if (!result.empty()) j["result"] = std::string(result);
  if (!error.empty()) j["error"] = std::string(error);
  return j;
}

// "identity" is written only when id is non-null, so failure replies carry just success and error.
nlohmann::ordered_json identityResponse(bool success, const core::KIVOIdentity* id, std::string_view error) {
  nlohmann::ordered_json j;
  j["success"] = success;
  if (id) j["identity"] = core::ToJson(*id);
  if (!error.empty()) j["error"] = std::string(error);
  return j;
}

// Turns any std::exception thrown by f into a failed result with "internal error", so such an
// exception does not propagate into the worker pool. Exceptions not derived from std::exception
// pass through unchanged.
template <class R>
std::function<R()> guarded(std::function<R()> f) {
  return [f = std::move(f)]() -> R {
    try {
      return f();
    } catch (const std::exception&) {
      return util::Fail(std::string(kInternalError));
    }
  };
}

// Runs a derivation from the request's secret behind the memory gate, then
// wipes secret and passphrase whatever the outcome. Nothing when the gate's
// queue is full.
template <class R>
asio::awaitable<std::optional<R>> deriveGated(WorkerPool& workers, SecretFields& f,
                                              std::function<R(const SecretFields&)> derive) {
  // Named locals only: g++ 12 may destroy temporaries in a co_await twice.
  std::function<R()> job = guarded<R>([&f, derive = std::move(derive)] { return derive(f); });
  // RunGated yields an empty optional when the gate's queue is full. The job reads f by reference,
  // so f must stay alive until this await resumes; it does, as a local of the calling coroutine.
  auto pending = workers.RunGated<R>(std::move(job));
  std::optional<R> result = co_await std::move(pending);
  // Cleared only after the job has finished or been refused, so the worker never reads a cleared
  // secret.
  f.secret.clear();
  f.passphrase.clear();
  co_return result;
}

// The JSON count is 64-bit; the derivations count in int and refuse what is out of range.
int clampCount(std::int64_t count) { return static_cast<int>(std::clamp<std::int64_t>(count, INT32_MIN, INT32_MAX)); }

// Wallet from the secret itself: mode 0 the native scheme (never stretched here), 1 BIP-39.
Mnemonic deriveWallet(const SecretFields& f, std::int64_t mode, int words) {
  // Any mode other than 0 selects BIP-39; every caller rejects modes other than 0 and 1 before
  // calling this.
  return mode == 0 ? core::DeriveWalletMnemonic(f.secret.view(), f.passphrase.view(), words, 0)
                   : core::DeriveBIP39Mnemonic(f.secret.view(), f.passphrase.view(), words);
}

}  // namespace

// Checks run in order: method, JSON, proof (empty, length, hex), then mode. The proof text is
// wiped before any refusal goes out. The derivation runs inline, outside the worker gate, so this
// route has no 503 case. The word count passes through clampCount, and its range is left to the
// derivation, whose error becomes a 500.
asio::awaitable<void> Server::handleGenerateWithProof(const http::Request& req, http::Response& res) {
  if (req.method != kPost) {
    http::sendAPIError(res, kMethodNotAllowed, 405);
    co_return;
  }
  std::string proof;
  std::int64_t mode = 0, count = 0;
  if (!http::DecodeJSON(req.body, {Field{"proof", &proof}, Field{"mode", &mode}, Field{"wordCount", &count}})) {
    http::sendAPIError(res, kInvalidRequest, 400);
    co_return;
  }
  util::SecretBytes entropy;
  auto refused = checkProof(proof, entropy);
  util::WipeString(proof);
  if (refused) {
    http::sendAPIError(res, *refused, 400);
    co_return;
  }
  if (mode != 0 && mode != 1) {
    http::sendAPIError(res, kInvalidMode, 400);
    co_return;
  }
  // One SHAKE256 or SHA-256 run: cheaper than handing it to another thread.
  int words = clampCount(count);
  // Mode 0 is the native scheme and mode 1 is BIP-39, both built from the 32 decoded bytes.
  Mnemonic m = mode == 0 ? core::DeriveMnemonicFromEntropy(entropy, words)
                         : core::DeriveBIP39MnemonicFromEntropy(entropy, words);
  if (!m) {
    http::sendAPIError(res, m.error().Message(), 500);
    co_return;
  }
  // nlohmann::json keeps keys sorted, so "result" comes before "success" in the reply whatever
  // order they are set in.
  nlohmann::json body;
  body["result"] = m->str();
  body["success"] = true;
  http::sendAPIResponse(res, body, 200);
  // Wipes the body's copy of the mnemonic once the reply has been built from it.
  util::WipeString(body["result"].get_ref<std::string&>());
  auditAPI(req, "/api/generate-with-proof", "POST", 200);
}

// Derives a base mnemonic of BaseMnemonicWords words and stores it in the session table instead of
// returning it; the reply is only success. handleIdentityFromMnemonic later loads it with the same
// key.
asio::awaitable<void> Server::handleGetBaseMnemonicWithProof(const http::Request& req, http::Response& res) {
  if (req.method != kPost) {
    http::sendAPIError(res, kMethodNotAllowed, 405);
    co_return;
  }
  std::string proof;
  if (!http::DecodeJSON(req.body, {Field{"proof", &proof}})) {
    http::sendAPIError(res, kInvalidRequest, 400);
    co_return;
  }
  util::SecretBytes entropy;
  auto refused = checkProof(proof, entropy);
  util::WipeString(proof);
  if (refused) {
    http::sendAPIError(res, *refused, 400);
    co_return;
  }
  Mnemonic m = core::DeriveMnemonicFromEntropy(entropy, core::BaseMnemonicWords);
  if (!m) {
    http::sendAPIError(res, m.error().Message(), 500);
    co_return;
  }
  // The key is the ?token= query value, the same key handleIdentityFromMnemonic uses to load it.
  mnemonicSessions_->Store(req.Query(kTokenQuery), std::move(*m));
  nlohmann::json body;
  body["success"] = true;
  http::sendAPIResponse(res, body, 200);
  auditAPI(req, "/api/get-base-mnemonic-with-proof", "POST", 200);
}

// Checks run in order: method, JSON, session lookup (401 when nothing is stored for the token),
// stored word count (500), then index range (400). After splitting, the words are wiped on every
// path.
asio::awaitable<void> Server::handleIdentityFromMnemonic(const http::Request& req, http::Response& res) {
  if (req.method != kPost) {
    http::sendAPIError(res, kMethodNotAllowed, 405);
    co_return;
  }
  std::int64_t index = 0;
  if (!http::DecodeJSON(req.body, {Field{"index", &index}})) {
    http::sendAPIError(res, kInvalidRequest, 400);
    co_return;
  }
  auto stored = mnemonicSessions_->Load(req.Query(kTokenQuery));
  if (!stored) {
    http::sendAPIError(res, kSessionExpired, 401);
    co_return;
  }
  auto words = splitFields(stored->view());
  if (words.size() != static_cast<std::size_t>(core::BaseMnemonicWords)) {
    wipeWords(words);
    http::sendAPIError(res, kStoredMnemonicInvalid, 500);
    co_return;
  }
  // The range is inclusive, so 1 and 9999999 pass while 0 and 10000000 are refused.
  if (index < kMinIndex || index > kMaxIndex) {
    wipeWords(words);
    http::sendAPIError(res, kIndexRange, 400);
    co_return;
  }
  auto id = core::DeriveIdentityFromMnemonic(words, index);
  wipeWords(words);
  if (!id) {
    http::sendAPIError(res, id.error().Message(), 500);
    co_return;
  }
  // Ad hoc object: members in name order.
  nlohmann::ordered_json body;
  body["identity"] = core::ToJson(*id);
  body["success"] = true;
  http::sendAPIResponse(res, body, 200);
  auditAPI(req, "/api/identity/from-mnemonic", "POST", 200);
}

// The secret-based form of the base mnemonic. It needs at least 8 bytes of secret and runs the
// derivation through the worker gate. A full gate gives 503 and a derivation error gives 500;
// otherwise the mnemonic is stored under the query token and only success is returned.
asio::awaitable<void> Server::handleGetBaseMnemonic(const http::Request& req, http::Response& res) {
  if (req.method != kPost) {
    http::sendAPIError(res, kMethodNotAllowed, 405);
    co_return;
  }
  SecretFields f;
  if (!decodeSecretRequest(req, f, nullptr, nullptr, nullptr)) {
    http::sendAPIError(res, kInvalidRequest, 400);
    co_return;
  }
  if (f.secret.size() < kMinSecretBytes) {
    http::sendAPIError(res, kSecretTooShort, 400);
    co_return;
  }
  auto pending = deriveGated<Mnemonic>(*workers_, f, [](const SecretFields& s) {
    return core::DeriveBaseIdentityMnemonic(s.secret.view(), s.passphrase.view());
  });
  // m is an optional Mnemonic. Empty means the gate refused the job; a contained error means the
  // derivation itself failed.
  auto m = co_await std::move(pending);
  if (!m) {
    http::sendAPIError(res, kBusy, 503);
    co_return;
  }
  if (!*m) {
    http::sendAPIError(res, m->error().Message(), 500);
    co_return;
  }
  mnemonicSessions_->Store(req.Query(kTokenQuery), std::move(**m));
  nlohmann::ordered_json body;
  body["success"] = true;
  http::sendAPIResponse(res, body, 200);
  auditAPI(req, "/api/get-base-mnemonic", "POST", 200);
}

// Returns the wallet mnemonic directly, using API error replies with real status codes. The secret
// check is the minimum length here, not ValidateSecret.
asio::awaitable<void> Server::handleServerGenerate(const http::Request& req, http::Response& res) {
  if (req.method != kPost) {
    http::sendAPIError(res, kMethodNotAllowed, 405);
    co_return;
  }
  SecretFields f;
  std::int64_t mode = 0, count = 0;
  if (!decodeSecretRequest(req, f, &mode, &count, nullptr)) {
    http::sendAPIError(res, kInvalidRequest, 400);
    co_return;
  }
  if (f.secret.size() < kMinSecretBytes) {
    http::sendAPIError(res, kSecretTooShort, 400);
    co_return;
  }
  if (mode != 0 && mode != 1) {
    http::sendAPIError(res, kInvalidMode, 400);
    co_return;
  }
  // clampCount keeps the 64-bit count inside int. A count above INT32_MAX becomes INT32_MAX, and
  // the derivation then refuses it.
  int words = clampCount(count);
  auto pending = deriveGated<Mnemonic>(*workers_, f, [mode, words](const SecretFields& s) {
    return deriveWallet(s, mode, words);
  });
  auto m = co_await std::move(pending);
  if (!m) {
    http::sendAPIError(res, kBusy, 503);
    co_return;
  }
  if (!*m) {
    http::sendAPIError(res, m->error().Message(), 500);
    co_return;
  }
  // The reply is {"success":true,"result":...}, in that order.
  http::sendAPIResponse(res, webResponse(true, (*m)->view(), {}), 200);
  auditAPI(req, "/api/server/generate", "POST", 200);
}

// This route uses the result style. After the method check, refusals come back as 200 with
// success=false and the error text. A full gate is the one case that answers with an API error and
// 503.
asio::awaitable<void> Server::handleGenerate(const http::Request& req, http::Response& res) {
  if (req.method != kPost) {
    resultMethodNotAllowed(res);
    co_return;
  }
  SecretFields f;
  std::int64_t mode = 0, count = 0;
  if (!decodeSecretRequest(req, f, &mode, &count, nullptr)) {
    sendResult(res, webResponse(false, {}, kInvalidRequest));
    co_return;
  }
  if (auto valid = core::ValidateSecret(f.secret.view()); !valid) {
    sendResult(res, webResponse(false, {}, valid.error().Message()));
    co_return;
  }
  if (mode != 0 && mode != 1) {
    sendResult(res, webResponse(false, {}, kInvalidMode));
    co_return;
  }
  int words = clampCount(count);
  auto pending = deriveGated<Mnemonic>(*workers_, f, [mode, words](const SecretFields& s) {
    return deriveWallet(s, mode, words);
  });
  auto m = co_await std::move(pending);
  if (!m) {
    http::sendAPIError(res, kBusy, 503);
    co_return;
  }
  if (!*m) {
    sendResult(res, webResponse(false, {}, m->error().Message()));
    co_return;
  }
  sendResult(res, webResponse(true, (*m)->view(), {}));
  auditAPI(req, "/api/generate", "POST", 200);
}

// The index comes from "identityIndex" and is range-checked before any work is queued. A derived
// identity is returned under "identity" via core::ToJson.
asio::awaitable<void> Server::handleIdentity(const http::Request& req, http::Response& res) {
  if (req.method != kPost) {
    resultMethodNotAllowed(res);
    co_return;
  }
  SecretFields f;
  std::int64_t index = 0;
  if (!decodeSecretRequest(req, f, nullptr, nullptr, &index)) {
    sendResult(res, identityResponse(false, nullptr, kInvalidRequest));
    co_return;
  }
  if (auto valid = core::ValidateSecret(f.secret.view()); !valid) {
    sendResult(res, identityResponse(false, nullptr, valid.error().Message()));
    co_return;
  }
  if (index < kMinIndex || index > kMaxIndex) {
    sendResult(res, identityResponse(false, nullptr, kIdentityIndexRange));
    co_return;
  }
  using IdResult = util::Result<core::KIVOIdentity>;
  auto pending = deriveGated<IdResult>(*workers_, f, [index](const SecretFields& s) {
    return core::DeriveKIVOIdentity(s.secret.view(), s.passphrase.view(), index);
  });
  auto id = co_await std::move(pending);
  if (!id) {
    http::sendAPIError(res, kBusy, 503);
    co_return;
  }
  if (!*id) {
    sendResult(res, identityResponse(false, nullptr, id->error().Message()));
    co_return;
  }
  // id is an optional Result, so ** reaches the identity and & gives the pointer that
  // identityResponse expects.
  sendResult(res, identityResponse(true, &**id, {}));
  auditAPI(req, "/api/identity", "POST", 200);
}

// Same reply style as handleGenerate. The secret goes through ValidateSecret, and the request has
// no index field.
asio::awaitable<void> Server::handleIdentityMnemonic(const http::Request& req, http::Response& res) {
  if (req.method != kPost) {
    resultMethodNotAllowed(res);
    co_return;
  }
  SecretFields f;
  if (!decodeSecretRequest(req, f, nullptr, nullptr, nullptr)) {
    sendResult(res, webResponse(false, {}, kInvalidRequest));
    co_return;
  }
  if (auto valid = core::ValidateSecret(f.secret.view()); !valid) {
    sendResult(res, webResponse(false, {}, valid.error().Message()));
    co_return;
  }
  auto pending = deriveGated<Mnemonic>(*workers_, f, [](const SecretFields& s) {
    // Always derives index 1; the caller cannot choose another index on this route.
    return core::DeriveIdentityMnemonic(s.secret.view(), s.passphrase.view(), 1);
  });
  auto m = co_await std::move(pending);
  if (!m) {
    http::sendAPIError(res, kBusy, 503);
    co_return;
  }
  if (!*m) {
    sendResult(res, webResponse(false, {}, m->error().Message()));
    co_return;
  }
  sendResult(res, webResponse(true, (*m)->view(), {}));
  auditAPI(req, "/api/identity/mnemonic", "POST", 200);
}

}  // namespace qva77::web
