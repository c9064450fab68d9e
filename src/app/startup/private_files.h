#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace brevo {

// Creates `folder` (with its parents) and makes it 0700, also when an older build left it open.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder);

}  // namespace brevo
