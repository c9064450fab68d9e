#pragma once

#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brevo::shell {

// Who is calling: the window's label and whether the page comes from the bridge's own origin.
struct CallerContext {
  std::string window_label = "main";
  bool local_page = true;
};

// One grant of a facility command: window label globs ('*' any run, '?' one character) and
// the pages it admits (every grant of this program is for local pages only).
struct Grant {
  std::vector<std::string> windows;
  bool local_only = true;
};

// The capability check in front of the shell's facility commands ("plugin:<facility>|<cmd>").
// The application's own commands never come here.
class GrantTable {
 public:
  void grant(std::string key, Grant grant);
  void deny(std::string key);

  // The desktop program's grants: every granted facility command, window "main", local pages.
  static GrantTable desktop();

  // Empty when allowed; otherwise "Command {key} not allowed by ACL".
  std::expected<void, std::string> check(std::string_view key, const CallerContext& caller) const;

  bool granted(std::string_view key) const { return grants_.contains(std::string(key)); }

 private:
  std::map<std::string, std::vector<Grant>, std::less<>> grants_;
  std::set<std::string, std::less<>> denied_;
};

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace brevo::shell
