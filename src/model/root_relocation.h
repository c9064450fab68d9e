#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/core/app_handle.h"
#include "base/error/system_error.h"
#include "model/model_service.h"

namespace brevo::model {

struct ModelRootChange {
  std::filesystem::path model_root;
  std::vector<std::string> moved_repositories;
};

nlohmann::ordered_json to_json(const ModelRootChange& change);

// Copies every file that verifies under `old_root` into `new_root` (through a temporary name,
// checked again after the copy) and lists the repositories whose folders existed. Two paths to
// one folder, at the root or at a repository, are recognised by device and inode: nothing is
// copied onto itself.
std::expected<std::vector<std::string>, ModelError> migrate_model_root(const std::filesystem::path& old_root,
                                                                       const std::filesystem::path& new_root);

// Moves the model folder: migrate, save the new root, then delete the old repository folders
// (never one that is the same folder as its copy), and announce the change.
std::expected<ModelRootChange, ModelError> change_model_root(ModelService& service, AppHandle& app,
                                                             const std::string& new_root);

// Shows a folder in the desktop's file manager.
using FolderOpener = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;
// "xdg-open <folder>", not waited for.
std::expected<void, std::string> open_folder_with_desktop(const std::filesystem::path& folder);

// Creates the model folder when missing and opens it; failures are the internal system error.
std::expected<void, SystemError> open_model_root(const std::filesystem::path& model_root, const FolderOpener& opener);

}  // namespace brevo::model
