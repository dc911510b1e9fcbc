/*
 * Keeps mnemonics in a map guarded by mu_ and removes each one after lifetime_. Store writes the
 * entry under the lock, then arms a timer on executor_ that calls expire when it fires. Load
 * returns a copy of the entry, or nothing for an unknown key.
 */
#include "internal/qva77/web/sessions.hpp"

#include <memory>

namespace qva77::web {

void MnemonicSessions::Store(const std::string& key, util::SecretString mnemonic) {
  {
    std::lock_guard lock(mu_);
    entries_[key] = std::move(mnemonic);
  }
  auto timer = std::make_shared<asio::steady_timer>(executor_, lifetime_);
  // The lambda holds the shared_ptr, so the timer lives until it fires or is cancelled. Because it
  // also captures this, the sessions object must outlive every pending timer.
  timer->async_wait([this, key, timer](const boost::system::error_code& ec) {
    if (!ec) expire(key);
  });
}

std::optional<util::SecretString> MnemonicSessions::Load(std::string_view key) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::size_t MnemonicSessions::Size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

void MnemonicSessions::expire(const std::string& key) {
  std::lock_guard lock(mu_);
  entries_.erase(key);
}

}  // namespace qva77::web
