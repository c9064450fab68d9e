/*
 * Builds the default rule set, handing the caller a vector that owns a new object for each rule.
 * Rules for dates (800), times (700), measures (550), short forms (500) and full numerals (400)
 * stand in falling priority, so the order here runs from specific readings to general ones.
 */
#include "chnum/rules/default_rules.h"

#include "chnum/rules/code_rules.h"
#include "chnum/rules/date_time_rules.h"
#include "chnum/rules/quantity_rules.h"
#include "chnum/rules/ratio_rules.h"

namespace brevo::chnum {

std::vector<std::unique_ptr<Rule>> make_default_rules() {
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(std::make_unique<MixedCodeRule>());
  rules.push_back(std::make_unique<PercentRule>());
  rules.push_back(std::make_unique<PermilleRule>());
  rules.push_back(std::make_unique<FractionRule>());
  rules.push_back(std::make_unique<DateRule>());
  rules.push_back(std::make_unique<IpRule>());
  rules.push_back(std::make_unique<DecimalRule>());
  rules.push_back(std::make_unique<TimeRule>());
  rules.push_back(std::make_unique<DigitSequenceRule>());
  rules.push_back(std::make_unique<MeasureRule>());
  rules.push_back(std::make_unique<AbbrNumberRule>());
  rules.push_back(std::make_unique<FullNumberRule>());
  return rules;
}

}  // namespace brevo::chnum
