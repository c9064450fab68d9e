#pragma once

#include "shell/plugins/desktop_services.h"

namespace brevo::shell {

// Opens with GIO's default handler for the URI (what xdg-open would pick).
class GioUrlOpener : public UrlOpener {
 public:
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> reveal(const std::filesystem::path& path) override;
};

}  // namespace brevo::shell
