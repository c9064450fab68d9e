/*
 * Turns a path's native bytes into text, either refusing or repairing ill-formed UTF-8;
 * well-formed paths keep their exact bytes.
 */
#include "base/text/path_text.h"

#include "base/text/utf8.h"

namespace brevo::text {

std::optional<std::string> path_to_utf8(const std::filesystem::path& path) {
  if (!is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
}

std::string path_to_utf8_lossy(const std::filesystem::path& path) {
  return to_valid_utf8(path.native(), Repair::MaximalSubpart);
}

}  // namespace brevo::text
