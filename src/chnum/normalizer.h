#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chnum/normalizer_config.h"
#include "chnum/parser/number_parser.h"
#include "chnum/protector/guard.h"
#include "chnum/rule.h"

namespace brevo::chnum {

// Rewrites Chinese numerals, dates, times, ratios, measures and codes in a text
// into digits. Immutable once built, so one instance serves any number of
// threads at once; every call works only on its own lists.
class Normalizer {
 public:
  Normalizer(Normalizer&&) noexcept = default;
  Normalizer& operator=(Normalizer&&) noexcept = default;

  // Never fails. Ill-formed UTF-8 is first repaired (each bad byte becomes
  // U+FFFD), so the result is always well-formed.
  std::string normalize(std::string_view text) const;

  const NormalizerConfig& config() const { return config_; }
  const std::vector<std::unique_ptr<Guard>>& guards() const { return guards_; }
  // In running order: by priority, highest first, ties in registration order.
  const std::vector<std::unique_ptr<Rule>>& rules() const { return rules_; }

 private:
  friend class NormalizerBuilder;
  Normalizer(NormalizerConfig config, std::vector<std::unique_ptr<Guard>> guards,
             std::vector<std::unique_ptr<Rule>> rules);

  std::string normalize_valid(std::string_view text) const;

  NormalizerConfig config_;
  std::vector<std::unique_ptr<Guard>> guards_;
  std::vector<std::unique_ptr<Rule>> rules_;
  NumberParser parser_;
};

class NormalizerBuilder {
 public:
  NormalizerBuilder() = default;
  explicit NormalizerBuilder(NormalizerConfig config) : config_(std::move(config)) {}

  NormalizerBuilder& config(NormalizerConfig config) &;
  NormalizerBuilder&& config(NormalizerConfig config) &&;
  NormalizerBuilder& add_guard(std::unique_ptr<Guard> guard) &;
  NormalizerBuilder&& add_guard(std::unique_ptr<Guard> guard) &&;
  NormalizerBuilder& add_rule(std::unique_ptr<Rule> rule) &;
  NormalizerBuilder&& add_rule(std::unique_ptr<Rule> rule) &&;
  // Appends the twelve default rules after any already added, and turns on
  // the blacklist guard.
  NormalizerBuilder& with_default_rules() &;
  NormalizerBuilder&& with_default_rules() &&;

  Normalizer build() &&;

 private:
  NormalizerConfig config_;
  std::vector<std::unique_ptr<Guard>> guards_;
  std::vector<std::unique_ptr<Rule>> rules_;
  bool defaults_enabled_ = false;
};

// Builds the process-wide normaliser: default settings and rules.
Normalizer default_normalizer_init();

// The process-wide normaliser, built once on first use (concurrent first
// callers wait for it) and kept for the life of the process.
const Normalizer& default_normalizer();

// `default_normalizer().normalize(text)`.
std::string normalize(std::string_view text);

}  // namespace brevo::chnum
