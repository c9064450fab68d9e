#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "chnum/candidate.h"
#include "chnum/char_index.h"
#include "chnum/normalizer_config.h"
#include "chnum/parser/number_parser.h"

namespace brevo::chnum {

// What every rule sees of one normalisation.
struct RuleContext {
  std::string_view text;
  std::span<const CharInfo> chars;
  std::span<const ProtectedSpan> protected_spans;
  const NormalizerConfig& config;
  const NumberParser& parser;
};

// A detector that proposes rewrites. Rules keep no mutable state, never look
// at other rules' proposals and may run on several threads at once.
class Rule {
 public:
  virtual ~Rule() = default;
  virtual std::string_view name() const = 0;
  virtual std::uint16_t priority() const = 0;
  // Appends zero or more candidates; never touches those already there.
  virtual void apply(const RuleContext& context, std::vector<Candidate>& candidates) const = 0;
};

}  // namespace brevo::chnum
