#include "app/startup/private_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace brevo {

std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("cannot create " + folder.string() + ": " + ec.message());
  if (::chmod(folder.c_str(), 0700) != 0)
    return std::unexpected("cannot restrict " + folder.string() + ": " + std::strerror(errno));
  return {};
}

}  // namespace brevo
