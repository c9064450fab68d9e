#pragma once

#include <memory>
#include <span>
#include <string>

namespace brevo::model {

// A streaming SHA-256: feed bytes as they come, read the digest as 64 lower-case hex digits.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void reset();
  void update(std::span<const char> bytes);
  // The digest of everything fed since the last reset; the state is left finished.
  std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brevo::model
