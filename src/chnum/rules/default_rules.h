#pragma once

#include <memory>
#include <vector>

#include "chnum/rule.h"

namespace brevo::chnum {

// The twelve default rules in registration order.
std::vector<std::unique_ptr<Rule>> make_default_rules();

}  // namespace brevo::chnum
