/*
 * Admits a URL when no deny pattern and at least one allow pattern matches it, so a denial
 * outranks an allowance and an empty allow list refuses everything. Patterns must cover the entire
 * URL, case included.
 */
#include "shell/acl/url_scope.h"

#include <algorithm>

#include <fmt/format.h>

#include "shell/acl/grant_table.h"

namespace brevo::shell {

UrlScope UrlScope::desktop() { return UrlScope({"mailto:*", "tel:*", "http://*", "https://*"}); }

std::expected<void, std::string> UrlScope::check(std::string_view url) const {
  auto matches = [&](const std::string& pattern) { return glob_match(pattern, url); };
  if (std::ranges::none_of(deny_, matches) && std::ranges::any_of(allow_, matches)) return {};
  return std::unexpected(fmt::format("Not allowed to open url {}", url));
}

}  // namespace brevo::shell
