/*
 * Answers path questions with std::filesystem::path, mostly by splitting or joining the text.
 * Results that may end in a slash go through one helper before they are returned or split further.
 * A part that does not exist, such as a parent or an extension, is answered as a failure, not as
 * an empty string.
 */
#include "shell/plugins/facilities/facilities.h"
#include "shell/plugins/plugin_args.h"

namespace brevo::shell {

namespace {

namespace fs = std::filesystem;

// Keeps a lone "/" so that the root survives: "/a/b//" becomes "/a/b". Normalising can itself
// leave a slash, as "a/b/.." becomes "a/".
std::string without_trailing_slash(fs::path path) {
  std::string text = path.string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

}  // namespace

// Pure path arithmetic on POSIX paths; nothing touches the disk.
void register_path_facility(PluginRegistry& registry) {
  registry.add("path", "join", [](const CommandCall& call) {
    BREVO_PLUGIN_READ(paths, CommandArgs(call).arg<std::vector<std::string>>("paths"));
    fs::path joined;
    for (const auto& part : paths) joined /= part;
    return plugin_ok(without_trailing_slash(joined.lexically_normal()));
  });
  registry.add("path", "resolve", [](const CommandCall& call) {
    BREVO_PLUGIN_READ(paths, CommandArgs(call).arg<std::vector<std::string>>("paths"));
    std::error_code ec;
    // Relative parts build on the working directory; an absolute part replaces all before it, so
    // ["/a", "b", "/c"] gives "/c".
    fs::path resolved = fs::current_path(ec);
    for (const auto& part : paths) resolved /= part;
    return plugin_ok(without_trailing_slash(resolved.lexically_normal()));
  });
  registry.add("path", "normalize", [](const CommandCall& call) {
    BREVO_PLUGIN_READ(path, CommandArgs(call).arg<std::string>("path"));
    // Normalising an empty path leaves it empty, so "." is answered here.
    if (path.empty()) return plugin_ok(".");
    return plugin_ok(without_trailing_slash(fs::path(path).lexically_normal()));
  });
  registry.add("path", "dirname", [](const CommandCall& call) {
    BREVO_PLUGIN_READ(path, CommandArgs(call).arg<std::string>("path"));
    // parent_path() of "/a/b/" is "/a/b", hence the slash goes first to get "/a". "file.txt"
    // fails, while "/" is its own parent.
    fs::path parent = fs::path(without_trailing_slash(path)).parent_path();
    if (parent.empty()) return plugin_failure("Path does not have a parent");
    return plugin_ok(parent.string());
  });
  registry.add("path", "extname", [](const CommandCall& call) {
    BREVO_PLUGIN_READ(path, CommandArgs(call).arg<std::string>("path"));
    std::string ext = fs::path(path).extension().string();
    if (ext.empty()) return plugin_failure("Path does not have an extension");
    // Drops the dot: "a.tar.gz" gives "gz". ".profile" has no extension and fails above.
    return plugin_ok(ext.substr(1));
  });
  registry.add("path", "basename", [](const CommandCall& call) {
    BREVO_PLUGIN_READ(path, CommandArgs(call).arg<std::string>("path"));
    BREVO_PLUGIN_READ(ext, optional_arg<std::string>(call, "ext"));
    std::string name = fs::path(without_trailing_slash(path)).filename().string();
    if (name.empty()) return plugin_failure("Could not get file name");
    // Cuts the suffix only if some name is left: "a.txt" without ".txt" is "a", but ".txt" stays
    // whole.
    if (ext && name.ends_with(*ext) && name.size() > ext->size()) name.resize(name.size() - ext->size());
    return plugin_ok(name);
  });
  registry.add("path", "is_absolute", [](const CommandCall& call) {
    BREVO_PLUGIN_READ(path, CommandArgs(call).arg<std::string>("path"));
    return plugin_ok(fs::path(path).is_absolute());
  });
}

}  // namespace brevo::shell
