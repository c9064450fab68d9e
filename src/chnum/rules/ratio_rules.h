/*
 * Four rules for ratios and decimals, run through a const apply() that reads the context and takes
 * the shared candidate vector to add to. Percent and per-mille differ in marker unit and suffix,
 * so one free function serves both and takes the calling rule as an argument.
 */
#pragma once

#include "chnum/rule.h"

namespace brevo::chnum {

// 百分之X → X%.
class PercentRule final : public Rule {
 public:
  std::string_view name() const override { return "percent"; }
  std::uint16_t priority() const override { return 850; }
  void apply(const RuleContext& context, std::vector<Candidate>& candidates) const override;
};

// 千分之X → X‰.
class PermilleRule final : public Rule {
 public:
  std::string_view name() const override { return "permille"; }
  std::uint16_t priority() const override { return 850; }
  void apply(const RuleContext& context, std::vector<Candidate>& candidates) const override;
};

// X分之Y → Y/X.
class FractionRule final : public Rule {
 public:
  std::string_view name() const override { return "fraction"; }
  // Below the 850 of the percent and per-mille rules, whose texts also fit this form: 百分之五 reads
  // as X分之Y with X = 百.
  std::uint16_t priority() const override { return 830; }
  void apply(const RuleContext& context, std::vector<Candidate>& candidates) const override;
};

// X点Y → X.Y, leaving clock times to the time rule.
class DecimalRule final : public Rule {
 public:
  std::string_view name() const override { return "decimal"; }
  std::uint16_t priority() const override { return 780; }
  void apply(const RuleContext& context, std::vector<Candidate>& candidates) const override;
};

// The shared body of the percent and per-mille rules.
void apply_ratio_rule(const RuleContext& context, std::vector<Candidate>& candidates, char32_t marker_unit,
                      std::string_view suffix, const Rule& rule);

}  // namespace brevo::chnum
