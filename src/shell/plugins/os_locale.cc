/*
 * Finds the user's locale in the environment and rewrites it as a language tag.
 */
#include "shell/plugins/os_locale.h"

#include <cstdlib>

namespace brevo::shell {

std::optional<std::string> posix_locale_to_bcp47(std::string_view name) {
  // language[_territory][.codeset][@modifier]
  name = name.substr(0, name.find_first_of(".@"));
  // Tested after the cut, so "C.UTF-8" counts as "C" too.
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string tag;
  for (char c : name) tag.push_back(c == '_' ? '-' : c);
  return tag;
}

std::optional<std::string> system_locale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // The first non-empty variable decides, even without a tag: LC_ALL=C gives nullopt although
    // LANG is "de_DE".
    if (value != nullptr && *value != '\0') return posix_locale_to_bcp47(value);
  }
  return std::nullopt;
}

}  // namespace brevo::shell
