#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "base/core/command.h"

namespace brevo::shell {

// The facility commands by key ("plugin:<facility>|<command>"). A handler receives the call
// renamed to the bare command name, so argument failures read like the dispatcher's.
class PluginRegistry {
 public:
  using Sync = std::function<CommandOutcome(const CommandCall&)>;
  using Async = std::function<void(CommandCall)>;  // answers through call.reply itself

  void add(const std::string& facility, const std::string& command, Sync handler);
  void add_async(const std::string& facility, const std::string& command, Async handler);

  const Async* find(const std::string& key) const;

 private:
  std::unordered_map<std::string, Async> handlers_;
};

}  // namespace brevo::shell
