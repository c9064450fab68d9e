#pragma once

#include "chnum/rule.h"

namespace brevo::chnum {

// A numeral with a measure word (三公斤 → 3公斤), X分Y秒, and the spoken forms
// 三块五, 三米二 and 三度五.
class MeasureRule final : public Rule {
 public:
  std::string_view name() const override { return "measure"; }
  std::uint16_t priority() const override { return 550; }
  void apply(const RuleContext& context, std::vector<Candidate>& candidates) const override;
};

// Abbreviated numerals: 三万五 → 35000.
class AbbrNumberRule final : public Rule {
 public:
  std::string_view name() const override { return "abbr_number"; }
  std::uint16_t priority() const override { return 500; }
  void apply(const RuleContext& context, std::vector<Candidate>& candidates) const override;
};

// Any other numeral with units: 三百二十五 → 325, 三十五万 → 35万.
class FullNumberRule final : public Rule {
 public:
  std::string_view name() const override { return "full_number"; }
  std::uint16_t priority() const override { return 400; }
  void apply(const RuleContext& context, std::vector<Candidate>& candidates) const override;
};

}  // namespace brevo::chnum
