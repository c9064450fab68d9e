#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "task/task_error.h"

// What the import command accepts: dropped or chosen files, folders and file URLs expanded into
// media files (by extension), folders walked in name order, duplicates dropped, at most 512.
namespace brevo::task {

inline constexpr std::array<std::string_view, 30> kSupportedMediaExtensions = {
    "wav", "mp3", "flac", "aac", "m4a", "m4b",  "ogg", "opus", "mka", "wma", "amr", "awb",  "aif", "aiff", "aifc",
    "caf", "mp4", "m4v",  "mov", "mkv", "webm", "avi", "flv",  "3gp", "ts",  "mts", "m2ts", "mpg", "mpeg", "vob"};

inline constexpr std::size_t kMediaCollectionLimit = 512;

// The lower-cased extension of the path's last component when it is a supported one.
std::optional<std::string> supported_media_extension(const std::filesystem::path& path);

// A "file:" URL as a local path (percent-escapes decoded, an empty or "localhost" host dropped);
// nullopt for any other text.
std::optional<std::filesystem::path> file_url_to_path(std::string_view text);

// Whether the first 4096 bytes look like an MPEG transport stream (188-, 192- or 204-byte
// packets, four sync bytes in a row).
bool looks_like_transport_stream(const std::filesystem::path& path);

// The longest an expansion may walk folders: a tree of a few hundred thousand entries on a local
// disk is listed in seconds; past this the import fails (OperationFailed) rather than holding on.
inline constexpr std::chrono::milliseconds kMediaWalkBudget{60'000};

// Blocks on the file system: run it on the blocking pool. QueueFull beyond 512 paths;
// OperationFailed when the folders take longer than `budget` to walk.
std::expected<std::vector<std::string>, TaskServiceError> expand_media_paths(
    const std::vector<std::string>& entries, std::chrono::milliseconds budget = kMediaWalkBudget);

}  // namespace brevo::task
