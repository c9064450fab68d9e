#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace brevo::shell {

// One front-end file compiled into the program: its path in the build folder with a leading
// "/", its content type and its bytes compressed with brotli at build time.
struct EmbeddedFile {
  std::string_view path;
  std::string_view content_type;
  std::string_view brotli;
  std::size_t size;  // decompressed
};

// The generated table (target brevo_shell_frontend): every file of frontend/dist, or the
// built-in placeholder page when the front end has not been built.
std::span<const EmbeddedFile> embedded_frontend_files();

}  // namespace brevo::shell
