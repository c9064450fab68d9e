#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/core/command_args.h"

namespace brevo {

// Inline rows answer on the bridge's thread; Task rows run on the async pool; Blocking rows, whose
// bodies wait on outside services (the keyring, a provider over the network), run on the blocking
// pool so they never hold up the quick commands that share the async pool.
enum class RunMode { Inline, Task, Blocking };

// A body reads its arguments in the row's order (BREVO_READ) and answers the outcome.
using CommandBody = std::function<CommandOutcome(const CommandArgs&)>;

struct CommandSpec {
  std::string name;
  RunMode mode;
  CommandBody body;
};

// The fixed table of the program's commands, matched byte for byte.
class CommandTable {
 public:
  void add(std::string name, RunMode mode, CommandBody body);
  const CommandSpec* find(std::string_view name) const;
  std::size_t size() const { return specs_.size(); }
  std::vector<std::string> names() const;

 private:
  std::unordered_map<std::string, CommandSpec> specs_;
  std::vector<std::string> order_;
};

}  // namespace brevo
