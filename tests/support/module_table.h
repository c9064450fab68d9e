#pragma once

#include <memory>

#include "base/core/command_table.h"

namespace brevo::testing_support {

// A command table of only the given modules' rows: a module's command tests go through the
// real dispatcher and its own registrations without building the program's whole table.
template <class... Register>
std::shared_ptr<const CommandTable> table_of(Register... register_rows) {
  auto table = std::make_shared<CommandTable>();
  (register_rows(*table), ...);
  return table;
}

}  // namespace brevo::testing_support
