#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brevo::updater {

// Where a new release is unpacked and where the replaced one waits: both sit beside the
// program folder, on the same file system, so that the swap is a rename.
std::filesystem::path staging_dir_of(const std::filesystem::path& program_dir, std::string_view version);
std::filesystem::path previous_dir_of(const std::filesystem::path& program_dir);

// Unpacks a release archive (tar, compressed or not) into `destination`, which must not exist.
std::expected<void, std::string> extract_archive(const std::filesystem::path& archive,
                                                 const std::filesystem::path& destination);

// Exchanges `staged` and `program_dir` in one atomic rename, then keeps the replaced contents as
// the previous folder (an older previous folder is removed first). The running program goes on
// from its open files; the next start runs the new contents.
std::expected<void, std::string> swap_in(const std::filesystem::path& staged, const std::filesystem::path& program_dir);

// Removes the folder a finished update left behind; called once the new program has started.
void remove_previous(const std::filesystem::path& program_dir);

}  // namespace brevo::updater
