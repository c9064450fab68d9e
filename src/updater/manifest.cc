/*
 * Reads an update description from JSON text and picks out the release entry for one platform
 * package. parse_release works from the root object inwards to the package entry and returns at
 * the first field that fails, so a caller never gets a partly filled Release. The signature is
 * only carried along as text here.
 */
#include "updater/manifest.h"

#include "base/json/bounded_json.h"

namespace brevo::updater {

// Fixed when the program is compiled. The fallback key is refused by parse_release unless the
// description has an entry of that name.
std::string_view package_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

namespace {

// An absent key and an explicit null both give an empty optional; another type is an error. So
// "notes": null is accepted, while "notes": 5 fails with "notes is not a string".
std::expected<std::optional<std::string>, std::string> optional_text(const nlohmann::json& object,
                                                                     std::string_view key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return std::unexpected(std::string(key) + " is not a string");
  return std::optional<std::string>(found->get<std::string>());
}

}  // namespace

// An update description is one object with a package entry per platform: a few levels and a few
// dozen members. These bounds leave it room to grow a hundredfold.
constexpr JsonBounds kReleaseBounds{.max_depth = 16, .max_items = 10'000};

std::expected<Release, std::string> parse_release(std::string_view json_text, std::string_view package) {
  auto read = read_bounded_json(json_text, {.bounds = kReleaseBounds});
  if (!read)
    return std::unexpected(read.error().kind == JsonReadFault::Kind::Malformed ? std::string("not a JSON object")
                                                                               : read.error().text);
  nlohmann::json root = std::move(read->value);
  if (!root.is_object()) return std::unexpected(std::string("not a JSON object"));
  Release release;
  // Keeps the whole document, including members that are not read below.
  release.raw = root;
  if (!root.contains("version") || !root["version"].is_string())
    return std::unexpected(std::string("version is missing"));
  release.version = root["version"].get<std::string>();
  auto date = optional_text(root, "date");
  if (!date) return std::unexpected(date.error());
  release.date = *date;
  auto notes = optional_text(root, "notes");
  if (!notes) return std::unexpected(notes.error());
  release.notes = *notes;
  auto packages = root.find("packages");
  if (packages == root.end() || !packages->is_object()) return std::unexpected(std::string("packages is missing"));
  auto entry = packages->find(package);
  if (entry == packages->end() || !entry->is_object()) return std::unexpected("no package for " + std::string(package));
  auto url = optional_text(*entry, "url");
  auto signature = optional_text(*entry, "signature");
  // A value of the wrong type is reported like an absent one: "url": 5 also gives "url is
  // missing".
  if (!url || !*url) return std::unexpected(std::string("url is missing"));
  if (!signature || !*signature) return std::unexpected(std::string("signature is missing"));
  if (!(**url).starts_with("https://") && !(**url).starts_with("http://"))
    return std::unexpected(std::string("url is not http or https"));
  release.url = **url;
  release.signature = **signature;
  if (auto size = entry->find("size"); size != entry->end() && !size->is_null()) {
    // A whole number such as 123456 passes; -1, 1.5 and "123" are refused.
    if (!size->is_number_unsigned()) return std::unexpected(std::string("size is not an unsigned number"));
    release.size = size->get<std::uint64_t>();
  }
  return release;
}

}  // namespace brevo::updater
