#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "chnum/candidate.h"
#include "chnum/char_index.h"
#include "chnum/normalizer_config.h"

namespace brevo::chnum {

// What every guard sees of one normalisation.
struct GuardContext {
  std::string_view text;
  std::span<const CharInfo> chars;
  const NormalizerConfig& config;
};

// Marks byte ranges that no rewrite may touch. Stateless and thread-safe.
class Guard {
 public:
  virtual ~Guard() = default;
  virtual std::string_view name() const = 0;
  virtual void apply(const GuardContext& context, std::vector<ProtectedSpan>& spans) const = 0;
};

}  // namespace brevo::chnum
