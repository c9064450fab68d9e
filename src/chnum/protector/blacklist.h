#pragma once

#include <string>
#include <vector>

#include "chnum/protector/guard.h"

namespace brevo::chnum {

// Protects every non-overlapping occurrence, left to right, of each configured
// word (exact, case-sensitive byte match).
class BlacklistGuard final : public Guard {
 public:
  // Empty words are left out: they would match everywhere and protect nothing useful.
  explicit BlacklistGuard(const std::vector<std::string>& words);

  std::string_view name() const override { return "blacklist"; }
  void apply(const GuardContext& context, std::vector<ProtectedSpan>& spans) const override;

  const std::vector<std::string>& words() const { return words_; }

 private:
  std::vector<std::string> words_;
};

}  // namespace brevo::chnum
