/*
 * Hands URIs to the desktop's default application through GIO and turns its errors into plain
 * text.
 */
#include "shell/plugins/gio_url_opener.h"

#include <gio/gio.h>

#include <memory>

namespace brevo::shell {

namespace {

std::expected<void, std::string> launch(const char* uri) {
  // GLib needs this to start as null. The caller owns the error it sets, so the message is copied
  // before the error is freed.
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return {};
  std::string text = error != nullptr ? error->message : "no application can open it";
  if (error != nullptr) g_error_free(error);
  return std::unexpected(text);
}

}  // namespace

std::expected<void, std::string> GioUrlOpener::open_url(const std::string& url) { return launch(url.c_str()); }

std::expected<void, std::string> GioUrlOpener::reveal(const std::filesystem::path& path) {
  // Opens the containing folder: "/a/b.txt" opens "/a".
  std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : path;
  GError* error = nullptr;
  // Escapes the path into a file URI and refuses a relative one. The string lives until launch()
  // has returned.
  std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(folder.c_str(), nullptr, &error), g_free);
  if (!uri) {
    std::string text = error != nullptr ? error->message : "invalid path";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(text);
  }
  return launch(uri.get());
}

}  // namespace brevo::shell
