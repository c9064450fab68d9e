/*
 * Turns an error's kind into its diagnostic name by using the enum value as an array index, and
 * prints that name with any field limit for test output.
 */
#include "ai_content/byok/byok_error.h"

#include <array>
#include <ostream>

namespace brevo::byok {

namespace {

// Must keep the order of ByokErrorKind, as name() indexes it unchecked: MissingKey has value 2 and
// reads the third entry.
constexpr std::array<std::string_view, 16> kNames = {
    "InvalidConfig", "NotFound",        "MissingKey",         "Credentials",
    "Settings",      "Authentication",  "Permission",         "RateLimit",
    "Network",       "Timeout",         "Protocol",           "OutputTruncated",
    "InvalidOutput", "BuiltinProvider", "DeletionIncomplete", "KeyUpdateIncomplete"};

}  // namespace

std::string_view ByokError::name() const { return kNames[static_cast<std::size_t>(kind())]; }

void PrintTo(const ByokError& error, std::ostream* out) {
  *out << error.name();
  // The limit is printed only when present, and a field without an index gets no brackets.
  if (const auto& limit = error.detail()) {
    *out << "(" << limit->field;
    if (limit->index) *out << "[" << *limit->index << "]";
    *out << " " << limit->rule << " " << limit->bound << ")";
  }
}

}  // namespace brevo::byok
