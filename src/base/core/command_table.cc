/*
 * Stores command rows in a map for lookup by name and a vector that keeps registration order; both
 * ways of adding end in insert(), and a wrong registration throws std::logic_error.
 */
#include "base/core/command_table.h"

#include <stdexcept>

namespace brevo {

void CommandTable::add(std::string name, RunMode mode, CommandBody body, Effect effect) {
  if (mode == RunMode::Serial) throw std::logic_error("serial command without a lane: " + name);
  insert(CommandSpec{std::move(name), mode, std::move(body), {}, effect});
}

void CommandTable::add_serial(std::string name, std::string lane, CommandBody body) {
  if (lane.empty()) throw std::logic_error("serial command without a lane: " + name);
  insert(CommandSpec{std::move(name), RunMode::Serial, std::move(body), std::move(lane)});
}

void CommandTable::insert(CommandSpec spec) {
  if (specs_.contains(spec.name)) throw std::logic_error("command registered twice: " + spec.name);
  order_.push_back(spec.name);
  // The key is its own copy, since the spec is moved, name included, into the same entry.
  std::string key = spec.name;
  specs_.emplace(std::move(key), std::move(spec));
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  auto found = specs_.find(std::string(name));
  // The pointer survives later additions: a rehash does not move the map's elements.
  return found == specs_.end() ? nullptr : &found->second;
}

std::vector<std::string> CommandTable::names() const { return order_; }

}  // namespace brevo
