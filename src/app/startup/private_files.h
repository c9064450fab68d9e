#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace brevo {

// Counts `folder` among the program's own folders (what is written inside is private), creates
// it with its parents and makes it 0700, also when an older build left it open.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder);

}  // namespace brevo
