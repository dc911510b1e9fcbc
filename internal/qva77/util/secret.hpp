/*
 * Zeroing helpers and two owning buffers, SecretBytes over a byte vector and SecretString over
 * std::string. Both send clearing, reassignment and destruction through OPENSSL_cleanse, so their
 * storage is overwritten before the container releases it. Copies are separate buffers that wipe
 * themselves the same way.
 */
#pragma once
// Buffers for key material: they overwrite their bytes with zeros when they
// die, and whenever they are cleared or reassigned.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/crypto.h>

namespace qva77::util {

// Does nothing for a null pointer or zero length; OPENSSL_cleanse is used because its writes are
// not dropped as dead stores.
inline void Wipe(void* p, std::size_t n) {
  if (p && n) OPENSSL_cleanse(p, n);
}

inline void WipeString(std::string& s) {
  // Wipe the whole capacity: earlier, longer contents may linger past size().
  s.resize(s.capacity());
  Wipe(s.data(), s.size());
  s.clear();
}

// Byte buffer that wipes itself.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t n) : bytes_(n) {}
  SecretBytes(std::span<const std::uint8_t> b) : bytes_(b.begin(), b.end()) {}
  SecretBytes(const SecretBytes& o) : bytes_(o.bytes_) {}
  SecretBytes(SecretBytes&& o) noexcept : bytes_(std::move(o.bytes_)) {}
  // The old bytes are wiped before the vector reuses or frees its block.
  SecretBytes& operator=(const SecretBytes& o) {
    if (this != &o) { clear(); bytes_ = o.bytes_; }
    return *this;
  }
  SecretBytes& operator=(SecretBytes&& o) noexcept {
    if (this != &o) { clear(); bytes_ = std::move(o.bytes_); }
    return *this;
  }
  ~SecretBytes() { clear(); }

  void clear() {
    Wipe(bytes_.data(), bytes_.size());
    bytes_.clear();
  }
  void resize(std::size_t n) {
    // Growing may move the data: wipe the old block first by copying through.
    if (n <= bytes_.capacity()) { bytes_.resize(n); return; }
    // The larger block is filled first, then clear() wipes the old one, and the move-assignment
    // frees it already zeroed.
    std::vector<std::uint8_t> grown(n);
    std::copy(bytes_.begin(), bytes_.end(), grown.begin());
    clear();
    bytes_ = std::move(grown);
  }
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }
  auto begin() { return bytes_.begin(); }
  auto end() { return bytes_.end(); }
  auto begin() const { return bytes_.begin(); }
  auto end() const { return bytes_.end(); }
  std::span<const std::uint8_t> span() const { return bytes_; }
  operator std::span<const std::uint8_t>() const { return bytes_; }
  bool operator==(const SecretBytes& o) const { return bytes_ == o.bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Text buffer that wipes itself (typed secrets, passphrases, mnemonics).
class SecretString {
 public:
  SecretString() = default;
  SecretString(std::string s) : s_(std::move(s)) {}
  SecretString(std::string_view s) : s_(s) {}
  SecretString(const char* s) : s_(s) {}
  SecretString(const SecretString& o) : s_(o.s_) {}
  // The source is wiped after the move, because moving a short string can leave its characters in
  // the source's inline buffer.
  SecretString(SecretString&& o) noexcept : s_(std::move(o.s_)) { WipeString(o.s_); }
  SecretString& operator=(const SecretString& o) {
    if (this != &o) { WipeString(s_); s_ = o.s_; }
    return *this;
  }
  SecretString& operator=(SecretString&& o) noexcept {
    // Both the old target contents and whatever the move left in the source are wiped.
    if (this != &o) { WipeString(s_); s_ = std::move(o.s_); WipeString(o.s_); }
    return *this;
  }
  ~SecretString() { WipeString(s_); }

  void clear() { WipeString(s_); }
  const std::string& str() const { return s_; }
  std::string& mutable_str() { return s_; }
  std::string_view view() const { return s_; }
  operator std::string_view() const { return s_; }
  std::size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  const char* data() const { return s_.data(); }
  bool operator==(const SecretString& o) const { return s_ == o.s_; }

 private:
  std::string s_;
};

}  // namespace qva77::util
