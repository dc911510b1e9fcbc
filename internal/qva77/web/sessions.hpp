#pragma once
// Base mnemonics kept between the proof request that derives one and the
// identity requests that use it, keyed by the request's "token" query value.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "internal/qva77/util/secret.hpp"
#include "internal/qva77/web/http/asio.hpp"

namespace qva77::web {

inline constexpr std::chrono::minutes kMnemonicSessionLifetime{30};

class MnemonicSessions {
 public:
  MnemonicSessions(asio::any_io_executor executor,
                   std::chrono::steady_clock::duration lifetime = kMnemonicSessionLifetime)
      : executor_(std::move(executor)), lifetime_(lifetime) {}

  // Replaces the entry and starts a timer for the key. An earlier timer for
  // the same key is left running: it removes whatever the key then holds.
  void Store(const std::string& key, util::SecretString mnemonic);
  std::optional<util::SecretString> Load(std::string_view key) const;
  std::size_t Size() const;

 private:
  void expire(const std::string& key);

  asio::any_io_executor executor_;
  std::chrono::steady_clock::duration lifetime_;
  mutable std::mutex mu_;
  std::map<std::string, util::SecretString, std::less<>> entries_;
};

}  // namespace qva77::web
