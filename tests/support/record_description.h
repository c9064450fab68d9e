#pragma once

#include <expected>
#include <string>

namespace brevo::testing_support {

// A record reader's message without its position, or "<read>" when the text reads.
template <class T>
std::string description(const std::expected<T, std::string>& result) {
  if (result) return "<read>";
  return result.error().substr(0, result.error().rfind(" at line "));
}

}  // namespace brevo::testing_support
