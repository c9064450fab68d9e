#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brevo::shell {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "txt", "wav"
};

struct OpenDialogOptions {
  std::optional<std::string> title;
  std::optional<std::filesystem::path> default_path;
  std::vector<DialogFilter> filters;
  bool multiple = false;
  bool directory = false;
  bool recursive = false;  // a picked folder grants everything below it, not only its files
};

struct SaveDialogOptions {
  std::optional<std::string> title;
  std::optional<std::filesystem::path> default_path;
  std::vector<DialogFilter> filters;
};

enum class MessageKind { Info, Warning, Error };

struct MessageDialogOptions {
  std::string message;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::Info;
  std::string ok_label = "Ok";
  std::optional<std::string> cancel_label;  // none: a single button
};

// Native dialogs. They wait for the user, so each answers through its callback (once, from any
// thread). An empty pick or nullopt means the user cancelled.
class DialogProvider {
 public:
  using PickedPaths = std::expected<std::vector<std::filesystem::path>, std::string>;
  using PathsDone = std::function<void(PickedPaths)>;
  using PathDone = std::function<void(std::expected<std::optional<std::filesystem::path>, std::string>)>;
  using LabelDone = std::function<void(std::expected<std::string, std::string>)>;

  virtual ~DialogProvider() = default;
  virtual void open(OpenDialogOptions options, PathsDone done) = 0;
  virtual void save(SaveDialogOptions options, PathDone done) = 0;
  // Answers the label of the button pressed (ok_label or cancel_label).
  virtual void message(MessageDialogOptions options, LabelDone done) = 0;
};

class ClipboardProvider {
 public:
  virtual ~ClipboardProvider() = default;
  virtual std::expected<void, std::string> write_text(const std::string& text) = 0;
};

// Hands URLs and folders to the desktop's default handlers (xdg-open semantics). The allow-list
// check happens before; implementations only open.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  // Opens the folder holding `path` in the file manager.
  virtual std::expected<void, std::string> reveal(const std::filesystem::path& path) = 0;
};

}  // namespace brevo::shell
