// The page's typed command map and the program's command table must name the same commands.
//
// The TypeScript side is read with a deliberately simple pattern, documented at the top of
// frontend/src/bridge/commands.ts: the block starts at the line `export interface BackendCommands {`
// and ends at the first line holding only `}`; inside it, each line that starts with exactly two
// spaces followed by a name and a colon declares one command. Comments and deeper lines are skipped.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "app/dispatch/dispatcher.h"

namespace brevo {
namespace {

constexpr const char* kCommandMap = BREVO_SOURCE_DIR "/frontend/src/bridge/commands.ts";

std::set<std::string> typescript_command_names(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot open " << path;
  static const std::regex kRow(R"(^  ([A-Za-z_][A-Za-z0-9_]*)\??:)");
  std::set<std::string> names;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!inside) {
      inside = line == "export interface BackendCommands {";
      continue;
    }
    if (line == "}") return names;
    std::smatch match;
    if (std::regex_search(line, match, kRow)) {
      EXPECT_TRUE(names.insert(match[1]).second) << "listed twice in the map: " << match[1];
    }
  }
  ADD_FAILURE() << "no closed BackendCommands block in " << path;
  return names;
}

TEST(CommandMap, PageMapNamesExactlyTheProgramsCommands) {
  auto table = build_command_table();
  const auto names = table->names();
  const std::set<std::string> in_table(names.begin(), names.end());
  const auto in_map = typescript_command_names(kCommandMap);

  for (const auto& name : in_table) EXPECT_TRUE(in_map.contains(name)) << "missing from the page's map: " << name;
  for (const auto& name : in_map) EXPECT_TRUE(in_table.contains(name)) << "not a command of the program: " << name;
  EXPECT_FALSE(in_map.empty());
}

}  // namespace
}  // namespace brevo
