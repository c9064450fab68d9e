#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevo::shell {

// A POSIX locale name ("zh_CN.UTF-8", "en_US@euro", "pt_BR") as a BCP-47 tag ("zh-CN").
// Nullopt for "C", "POSIX" and empty names.
std::optional<std::string> posix_locale_to_bcp47(std::string_view name);

// The user's locale: the first set of LC_ALL, LC_MESSAGES, LANG.
std::optional<std::string> system_locale();

}  // namespace brevo::shell
