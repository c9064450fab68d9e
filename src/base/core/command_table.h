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

// What a command does besides answering. A queued call of a row that only reads is dropped once
// its caller has gone (nobody waits for the answer); any other call whose request arrived whole
// is run all the same (a save the page sent as its window closed is still stored). Rows change
// things unless they say otherwise.
enum class Effect { Changes, ReadsOnly };

// A body reads its arguments in the row's order (BREVO_READ) and answers the outcome.
using CommandBody = std::function<CommandOutcome(const CommandArgs&)>;

struct CommandSpec {
  std::string name;
  RunMode mode;
  CommandBody body;
  std::string lane;  // Serial rows only
  Effect effect = Effect::Changes;
};

// The fixed table of the program's commands, matched byte for byte.
class CommandTable {
 public:
  void add(std::string name, RunMode mode, CommandBody body, Effect effect = Effect::Changes);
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
