/*
 * Chooses a Content-Type from a path's extension alone, without looking at the file's contents.
 * Names with no extension or an unlisted one get the generic binary type.
 */
#include "shell/assets/content_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace brevo::shell {

std::string_view content_type_for(std::string_view path) {
  // Extensions are lower case and without the dot, as the lookup compares them with a lowered
  // copy. The array length must follow the number of entries: too small does not compile, too
  // large leaves empty pairs that a name ending in a dot would match.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 42> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"txt", "text/plain; charset=utf-8"},
      {"md", "text/markdown; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"avif", "image/avif"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"m4a", "audio/mp4"},
      {"aac", "audio/aac"},
      {"flac", "audio/flac"},
      {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},
      {"opus", "audio/opus"},
      {"wma", "audio/x-ms-wma"},
      {"amr", "audio/amr"},
      {"aiff", "audio/aiff"},
      {"aif", "audio/aiff"},
      {"mp4", "video/mp4"},
      {"m4v", "video/mp4"},
      {"webm", "video/webm"},
      {"mov", "video/quicktime"},
      {"mkv", "video/x-matroska"},
      {"avi", "video/x-msvideo"},
      {"wmv", "video/x-ms-wmv"},
      {"ts", "video/mp2t"},
  }};
  auto slash = path.find_last_of('/');
  // The directory part is dropped first, so a dot in it, as in "v1.2/readme", is not taken for an
  // extension.
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // Only the part after the last dot counts: "a.min.JS" gives "js". A copy is needed because the
  // view cannot be changed.
  std::string ext(name.substr(dot + 1));
  // Taking unsigned char keeps bytes above 127 from reaching tolower as negative values, which is
  // undefined.
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : kTypes) {
    if (known == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace brevo::shell
