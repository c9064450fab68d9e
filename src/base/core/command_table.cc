#include "base/core/command_table.h"

#include <stdexcept>

namespace brevo {

void CommandTable::add(std::string name, RunMode mode, CommandBody body) {
  if (specs_.contains(name)) throw std::logic_error("command registered twice: " + name);
  order_.push_back(name);
  specs_.emplace(name, CommandSpec{name, mode, std::move(body)});
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  auto found = specs_.find(std::string(name));
  return found == specs_.end() ? nullptr : &found->second;
}

std::vector<std::string> CommandTable::names() const { return order_; }

}  // namespace brevo
