/*
 * Looks up compiled-in front-end files by request path and decides whether they can be sent still
 * compressed. The constructor indexes the entries that decompress, and resolve tries several
 * spellings of a path against that index. The index holds pointers into the table it was given, so
 * the table must outlive it.
 */
#include "shell/assets/frontend_files.h"

#include <brotli/decode.h>

#include <charconv>

#include "shell/bridge/http_text.h"
#include "shell/bridge/percent_encoding.h"

namespace brevo::shell {

namespace {

std::string as_key(std::string_view path) {
  return path.starts_with('/') ? std::string(path) : "/" + std::string(path);
}

}  // namespace

std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t size) {
  std::string out(size, '\0');
  // Goes in as the room available and comes back as the bytes written. A stream longer than the
  // declared size fails for lack of room, and a shorter one is caught by comparing the two.
  std::size_t decoded = size;
  auto result = BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()),
                                        &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != size) return std::nullopt;
  return out;
}

FrontendFiles::FrontendFiles(std::span<const EmbeddedFile> files) {
  for (const auto& file : files) {
    // The decompressed bytes are only a check and are dropped at once. If two entries share a
    // path, the first one stays.
    if (brotli_decompress(file.brotli, file.size)) files_.emplace(std::string(file.path), &file);
  }
}

const EmbeddedFile* FrontendFiles::find(const std::string& key) const {
  auto found = files_.find(key);
  return found == files_.end() ? nullptr : found->second;
}

const EmbeddedFile* FrontendFiles::resolve(std::string_view request_path) const {
  // Dropping one trailing slash lets "/docs/" try "/docs", "/docs.html" and "/docs/index.html" in
  // turn, and leaves "/" empty, which becomes "index.html".
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  auto decoded = percent_decode(request_path);
  // A path that cannot be decoded is looked up as it was sent.
  std::string path = decoded ? *decoded : std::string(request_path);
  if (path.empty()) path = "index.html";
  for (const std::string& candidate : {as_key(path), as_key(path + ".html"), as_key(path + "/index.html")}) {
    if (const auto* file = find(candidate)) return file;
  }
  return find("/index.html");
}

bool accepts_brotli(std::string_view accept_encoding) {
  // Kept apart from the star so that an explicit "br" wins wherever it stands: "br;q=0, *" gives
  // false, while "*;q=0, br" gives true. An empty header gives false.
  std::optional<bool> br;
  bool star = false;
  while (!accept_encoding.empty()) {
    auto comma = accept_encoding.find(',');
    std::string_view item = trim_http_whitespace(accept_encoding.substr(0, comma));
    accept_encoding = comma == std::string_view::npos ? std::string_view{} : accept_encoding.substr(comma + 1);
    auto semicolon = item.find(';');
    std::string_view coding = trim_http_whitespace(item.substr(0, semicolon));
    bool allowed = true;
    if (semicolon != std::string_view::npos) {
      std::string_view param = trim_http_whitespace(item.substr(semicolon + 1));
      if (param.starts_with("q=")) {
        std::string_view q = trim_http_whitespace(param.substr(2));
        // q=0, q=0.0, q=0.000 refuse; anything else admits.
        allowed = !(q.starts_with('0') && q.find_first_not_of("0.") == std::string_view::npos);
      }
    }
    if (coding == "br") br = allowed;
    if (coding == "*") star = allowed;
  }
  return br.value_or(star);
}

}  // namespace brevo::shell
