#pragma once

#include "chnum/rule.h"

namespace brevo::chnum {

// Codes that mix Latin letters or ASCII digits with spoken digits: A三B → A3B.
class MixedCodeRule final : public Rule {
 public:
  std::string_view name() const override { return "mixed_code"; }
  std::uint16_t priority() const override { return 900; }
  void apply(const RuleContext& context, std::vector<Candidate>& candidates) const override;
};

// Dotted four-group addresses: 一九二点一六八点一点一 → 192.168.1.1.
class IpRule final : public Rule {
 public:
  std::string_view name() const override { return "ip"; }
  std::uint16_t priority() const override { return 790; }
  void apply(const RuleContext& context, std::vector<Candidate>& candidates) const override;
};

// Runs of spoken digits such as telephone numbers: 七六五四三二一 → 7654321.
class DigitSequenceRule final : public Rule {
 public:
  std::string_view name() const override { return "digit_sequence"; }
  std::uint16_t priority() const override { return 600; }
  void apply(const RuleContext& context, std::vector<Candidate>& candidates) const override;
};

}  // namespace brevo::chnum
