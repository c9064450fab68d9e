#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/core/command_args.h"

namespace brevo {

// Inline rows answer on the bridge's thread; Task rows run on the async pool; Blocking rows, whose
// bodies wait on outside services (the keyring, a provider over the network) or hash large files,
// run on the blocking pool so they never hold up the quick commands that share the async pool.
// Serial rows are long blocking work that must not overlap: the rows of one lane run on the
// blocking pool one after the other in the order they were called, and a call waiting for its
// turn holds no thread.
enum class RunMode { Inline, Task, Blocking, Serial };

// A body reads its arguments in the row's order (BREVO_READ) and answers the outcome.
using CommandBody = std::function<CommandOutcome(const CommandArgs&)>;

struct CommandSpec {
  std::string name;
  RunMode mode;
  CommandBody body;
  std::string lane;  // Serial rows only
};

// The fixed table of the program's commands, matched byte for byte.
class CommandTable {
 public:
  void add(std::string name, RunMode mode, CommandBody body);
  // A Serial row in `lane`.
  void add_serial(std::string name, std::string lane, CommandBody body);
  const CommandSpec* find(std::string_view name) const;
  std::size_t size() const { return specs_.size(); }
  std::vector<std::string> names() const;

 private:
  void insert(CommandSpec spec);

  std::unordered_map<std::string, CommandSpec> specs_;
  std::vector<std::string> order_;
};

}  // namespace brevo
