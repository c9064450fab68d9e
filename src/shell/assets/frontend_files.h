#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/assets/embedded_file.h"

namespace brevo::shell {

// Serves the embedded front end: finds the file for a request path with the page's fallbacks
// and decompresses it when the client cannot take brotli.
class FrontendFiles {
 public:
  // Entries whose bytes do not decompress are left out, so a request falls back past them.
  explicit FrontendFiles(std::span<const EmbeddedFile> files);

  // The request path (no query) to its file: the path itself, then with ".html", then with
  // "/index.html" appended, then "/index.html". Null when not even that exists.
  const EmbeddedFile* resolve(std::string_view request_path) const;

  std::size_t size() const { return files_.size(); }

 private:
  const EmbeddedFile* find(const std::string& key) const;
  std::unordered_map<std::string, const EmbeddedFile*> files_;
};

std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t size);

// Whether an Accept-Encoding header admits "br" (a q of 0 refuses it; "*" admits it).
bool accepts_brotli(std::string_view accept_encoding);

}  // namespace brevo::shell
