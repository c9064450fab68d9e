/*
 * Registers the dialog and clipboard commands. A dialog command checks its arguments, passes the
 * options to the provider and replies from the provider's callback, which may run after the
 * handler has returned and so holds copies of what it needs. Picked paths enter the asset and file
 * scopes before the reply goes out, so the page can use a path as soon as it learns it. The
 * clipboard command answers directly from its handler.
 */
#include "shell/plugins/facilities/facilities.h"
#include "shell/plugins/plugin_args.h"

namespace brevo::shell {

namespace {

namespace fs = std::filesystem;

// An absent list gives no filters, while one malformed entry rejects the whole argument instead of
// being skipped. For example [{"name":"Audio","extensions":["wav","mp3"]}] gives one filter with
// two extensions, but "extensions":"wav" is an error because it is not an array.
std::expected<std::vector<DialogFilter>, std::string> read_filters(const CommandCall& call) {
  // The result has two layers: the outer one carries a read error, the inner one tells whether the
  // argument was present. Hence the two checks below and the double dereference in the loop.
  auto raw = optional_arg<nlohmann::json>(call, "filters");
  if (!raw) return std::unexpected(raw.error());
  std::vector<DialogFilter> filters;
  if (!*raw) return filters;
  auto bad = [&] { return std::unexpected(invalid_arg(call, "filters", "expected [{name, extensions: [string]}]")); };
  if (!(*raw)->is_array()) return bad();
  for (const auto& item : **raw) {
    // contains comes before each [] because `item` is const, and [] on a const object requires the
    // key to exist.
    if (!item.is_object() || !item.contains("name") || !item["name"].is_string() || !item.contains("extensions") ||
        !item["extensions"].is_array()) {
      return bad();
    }
    DialogFilter filter{item["name"].get<std::string>(), {}};
    for (const auto& ext : item["extensions"]) {
      if (!ext.is_string()) return bad();
      filter.extensions.push_back(ext.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// What the user picks becomes reachable for the page: playable as media and usable by the
// file-access commands.
void grant_file(const PluginServices& s, const fs::path& file) {
  s.asset_scope->allow_file(file);
  s.file_scope->allow_file(file);
}

// Turns a provider's error into a rejection and anything else into a response. to_json runs only
// on success, which lets the save command grant its file inside it.
template <class Done, class Value>
void answer(const CommandCall& call, const std::expected<Value, std::string>& result, Done&& to_json) {
  if (!result) {
    call.reply.reject(nlohmann::ordered_json(result.error()));
    return;
  }
  call.reply.respond(to_json(*result));
}

}  // namespace

void register_dialog_facility(PluginRegistry& registry, const PluginServices& services) {
  registry.add_async("dialog", "open", [services](CommandCall call) {
    OpenDialogOptions options;
    // Every argument is read before `options` is touched, and the first bad one ends the command
    // with its error, so no dialog opens on a half-valid call.
    auto read = [&]() -> std::expected<void, std::string> {
      auto title = optional_arg<std::string>(call, "title");
      if (!title) return std::unexpected(title.error());
      auto path = optional_arg<std::string>(call, "defaultPath");
      if (!path) return std::unexpected(path.error());
      auto filters = read_filters(call);
      if (!filters) return std::unexpected(filters.error());
      auto multiple = optional_arg<bool>(call, "multiple");
      if (!multiple) return std::unexpected(multiple.error());
      auto directory = optional_arg<bool>(call, "directory");
      if (!directory) return std::unexpected(directory.error());
      auto recursive = optional_arg<bool>(call, "recursive");
      if (!recursive) return std::unexpected(recursive.error());
      options.title = *title;
      if (*path) options.default_path = fs::path(**path);
      options.filters = std::move(*filters);
      options.multiple = multiple->value_or(false);
      options.directory = directory->value_or(false);
      options.recursive = recursive->value_or(false);
      return {};
    };
    if (auto ok = read(); !ok) {
      call.reply.reject(nlohmann::ordered_json(ok.error()));
      return;
    }
    // Copied out because `options` is moved into the provider, while the callback still needs
    // these flags when the pick arrives.
    bool multiple = options.multiple;
    bool directory = options.directory;
    bool recursive = options.recursive;
    services.dialogs->open(std::move(options),
                           [services, call, multiple, directory, recursive](DialogProvider::PickedPaths result) {
                             if (!result) {
                               call.reply.reject(nlohmann::ordered_json(result.error()));
                               return;
                             }
                             std::vector<fs::path> picked = std::move(*result);
                             for (const auto& path : picked) {
                               if (directory) {
                                 // The asset scope takes the whole tree whatever `recursive` says;
                                 // only the file scope follows the flag. Picking /music with
                                 // `recursive` false covers /music/a/b.wav as an asset, but the
                                 // file commands gain only what lies directly in /music.
                                 services.asset_scope->allow_directory(path, PathScope::Depth::Recursive);
                                 services.file_scope->allow_directory(
                                     path, recursive ? PathScope::Depth::Recursive : PathScope::Depth::Direct);
                               } else {
                                 grant_file(services, path);
                               }
                             }
                             // The reply's shape follows the request, not the number of picks: a
                             // cancelled dialog gives null, and a single pick of /a.txt gives
                             // "/a.txt", or ["/a.txt"] when `multiple` was set.
                             if (picked.empty()) {
                               call.reply.respond(nullptr);
                             } else if (!multiple) {
                               call.reply.respond(picked.front().string());
                             } else {
                               auto list = nlohmann::ordered_json::array();
                               for (const auto& path : picked) list.push_back(path.string());
                               call.reply.respond(std::move(list));
                             }
                           });
  });

  registry.add_async("dialog", "save", [services](CommandCall call) {
    SaveDialogOptions options;
    auto title = optional_arg<std::string>(call, "title");
    auto path = optional_arg<std::string>(call, "defaultPath");
    auto filters = read_filters(call);
    // A null entry stands for an argument that was read well. The entries keep reading order, so
    // if both title and filters are bad, the title's error is sent. The dereferences after the
    // loop rely on it having returned for any error.
    for (const std::string* error :
         {title ? nullptr : &title.error(), path ? nullptr : &path.error(), filters ? nullptr : &filters.error()}) {
      if (error != nullptr) {
        call.reply.reject(nlohmann::ordered_json(*error));
        return;
      }
    }
    options.title = *title;
    if (*path) options.default_path = fs::path(**path);
    options.filters = std::move(*filters);
    services.dialogs->save(std::move(options), [services, call](auto result) {
      answer(call, result, [&](const std::optional<fs::path>& chosen) -> nlohmann::ordered_json {
        // Cancelling is a success answered with null, and it grants nothing.
        if (!chosen) return nullptr;
        grant_file(services, *chosen);
        return chosen->string();
      });
    });
  });

  registry.add_async("dialog", "message", [services](CommandCall call) {
    auto message = CommandArgs(call).arg<std::string>("message");
    auto title = optional_arg<std::string>(call, "title");
    auto kind = optional_arg<std::string>(call, "kind");
    auto ok_label = optional_arg<std::string>(call, "okLabel");
    auto cancel_label = optional_arg<std::string>(call, "cancelLabel");
    for (const std::string* error :
         {message ? nullptr : &message.error(), title ? nullptr : &title.error(), kind ? nullptr : &kind.error(),
          ok_label ? nullptr : &ok_label.error(), cancel_label ? nullptr : &cancel_label.error()}) {
      if (error != nullptr) {
        call.reply.reject(nlohmann::ordered_json(*error));
        return;
      }
    }
    MessageDialogOptions options;
    options.message = *message;
    options.title = *title;
    // An absent kind counts as info, whereas an unknown one is rejected before the dialog opens.
    std::string kind_text = kind->value_or("info");
    if (kind_text == "info")
      options.kind = MessageKind::Info;
    else if (kind_text == "warning")
      options.kind = MessageKind::Warning;
    else if (kind_text == "error")
      options.kind = MessageKind::Error;
    else {
      call.reply.reject(nlohmann::ordered_json(invalid_arg(call, "kind", "expected info, warning or error")));
      return;
    }
    options.ok_label = ok_label->value_or("Ok");
    options.cancel_label = *cancel_label;
    services.dialogs->message(std::move(options), [call](auto result) {
      // The button's label is itself the answer, so the page tells the buttons apart by the labels
      // it sent, or by "Ok" when it gave no okLabel.
      answer(call, result, [](const std::string& label) { return nlohmann::ordered_json(label); });
    });
  });
}

// Its handler keeps only the clipboard provider, and a failed write becomes the command's failure.
void register_clipboard_facility(PluginRegistry& registry, const PluginServices& services) {
  auto clipboard = services.clipboard;
  registry.add("clipboard-manager", "write_text", [clipboard](const CommandCall& call) {
    BREVO_PLUGIN_READ(text, CommandArgs(call).arg<std::string>("text"));
    auto written = clipboard->write_text(text);
    if (!written) return plugin_failure(written.error());
    return plugin_ok();
  });
}

}  // namespace brevo::shell
