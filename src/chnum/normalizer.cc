/*
 * Runs the rewriting pipeline and assembles its parts. A call indexes the text, lets the guards
 * collect protected spans, lets the rules propose candidates, then filters and resolves these
 * before applying them. NormalizerBuilder gathers settings, guards and rules, and build fixes
 * their order and moves them into the Normalizer. default_normalizer holds the shared instance.
 */
#include "chnum/normalizer.h"

#include <algorithm>

#include "chnum/char_index.h"
#include "chnum/protector/blacklist.h"
#include "chnum/replace.h"
#include "chnum/resolver.h"
#include "chnum/rules/default_rules.h"
#include "chnum/token_guard.h"
#include "chnum/utf8.h"

namespace brevo::chnum {

Normalizer::Normalizer(NormalizerConfig config, std::vector<std::unique_ptr<Guard>> guards,
                       std::vector<std::unique_ptr<Rule>> rules)
    : config_(std::move(config)), guards_(std::move(guards)), rules_(std::move(rules)) {}

std::string Normalizer::normalize(std::string_view text) const {
  if (is_valid_utf8(text)) return normalize_valid(text);
  // The repaired string is a temporary that lives until the full expression ends, so the view
  // passed on stays valid throughout the call.
  return normalize_valid(to_valid_utf8(text));
}

std::string Normalizer::normalize_valid(std::string_view text) const {
  if (rules_.empty()) return std::string(text);
  const std::vector<CharInfo> chars = build_char_index(text);

  std::vector<ProtectedSpan> spans;
  const GuardContext guard_context{text, chars, config_};
  // Guards append to one list and must finish before the rules run, since the rule context carries
  // their spans.
  for (const auto& guard : guards_) guard->apply(guard_context, spans);

  std::vector<Candidate> candidates;
  const RuleContext rule_context{text, chars, spans, config_, parser_};
  for (const auto& rule : rules_) rule->apply(rule_context, candidates);
  if (candidates.empty()) return std::string(text);

  const std::vector<NumericToken> tokens = numeric_token_spans(chars);
  // The candidates are handled here before resolve_conflicts takes the list over by move.
  drop_token_splitting(candidates, tokens);
  return apply_matches(text, resolve_conflicts(std::move(candidates), spans));
}

NormalizerBuilder& NormalizerBuilder::config(NormalizerConfig config) & {
  config_ = std::move(config);
  return *this;
}
NormalizerBuilder&& NormalizerBuilder::config(NormalizerConfig config) && {
  // Inside this overload *this is an lvalue, so the call picks the & version and does not recurse.
  // Moving the result keeps the chain an rvalue, as build requires.
  return std::move(this->config(std::move(config)));
}

NormalizerBuilder& NormalizerBuilder::add_guard(std::unique_ptr<Guard> guard) & {
  guards_.push_back(std::move(guard));
  return *this;
}
NormalizerBuilder&& NormalizerBuilder::add_guard(std::unique_ptr<Guard> guard) && {
  return std::move(add_guard(std::move(guard)));
}

NormalizerBuilder& NormalizerBuilder::add_rule(std::unique_ptr<Rule> rule) & {
  rules_.push_back(std::move(rule));
  return *this;
}
NormalizerBuilder&& NormalizerBuilder::add_rule(std::unique_ptr<Rule> rule) && {
  return std::move(add_rule(std::move(rule)));
}

NormalizerBuilder& NormalizerBuilder::with_default_rules() & {
  // Only a flag is set for the guard, because the blacklist may still change through a later
  // config call; build reads the final one.
  defaults_enabled_ = true;
  for (auto& rule : make_default_rules()) rules_.push_back(std::move(rule));
  return *this;
}
NormalizerBuilder&& NormalizerBuilder::with_default_rules() && { return std::move(with_default_rules()); }

Normalizer NormalizerBuilder::build() && {
  // The sort must be stable to keep ties in the order they were added: priorities 10, 30, 10
  // become 30, then the first 10, then the second.
  std::stable_sort(rules_.begin(), rules_.end(),
                   [](const auto& a, const auto& b) { return a->priority() > b->priority(); });
  if (defaults_enabled_) {
    // Placed in front so it runs before any added guard, and made before config_ is moved away
    // below.
    guards_.insert(guards_.begin(), std::make_unique<BlacklistGuard>(config_.blacklist));
  }
  return Normalizer(std::move(config_), std::move(guards_), std::move(rules_));
}

Normalizer default_normalizer_init() { return NormalizerBuilder().with_default_rules().build(); }

const Normalizer& default_normalizer() {
  // A function-local static is initialised once even when several threads arrive together.
  static const Normalizer instance = default_normalizer_init();
  return instance;
}

std::string normalize(std::string_view text) { return default_normalizer().normalize(text); }

}  // namespace brevo::chnum
