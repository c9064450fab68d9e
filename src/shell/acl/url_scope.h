#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brevo::shell {

// The URL opener's allow and deny lists of glob patterns ('*' any rest of the URL).
class UrlScope {
 public:
  UrlScope(std::vector<std::string> allow, std::vector<std::string> deny = {})
      : allow_(std::move(allow)), deny_(std::move(deny)) {}

  // "mailto:*", "tel:*", "http://*", "https://*".
  static UrlScope desktop();

  // Empty when allowed; otherwise "Not allowed to open url {url}".
  std::expected<void, std::string> check(std::string_view url) const;

 private:
  std::vector<std::string> allow_;
  std::vector<std::string> deny_;
};

}  // namespace brevo::shell
