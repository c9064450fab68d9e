/*
 * Repair comes first so that the cut can step over whole characters: 500 two-byte characters keep
 * 1000 bytes, and none is split.
 */
#include "task/media/stderr_detail.h"

#include "base/text/utf8.h"

namespace brevo::task {

std::string stderr_detail(std::string_view raw) {
  const std::string valid = text::to_valid_utf8(raw, text::Repair::MaximalSubpart);
  const std::string_view trimmed = text::trim_white_space(valid);
  std::size_t at = 0;
  for (std::size_t chars = 0; at < trimmed.size() && chars < kStderrDetailChars; ++chars) {
    at += text::decode_utf8(trimmed, at).length;
  }
  return std::string(trimmed.substr(0, at));
}

}  // namespace brevo::task
