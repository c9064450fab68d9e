#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevo {

// The field of a form that a refusal is about and the limit it passed, so that the page can say
// so beside the field instead of a generic refusal. `field` and `rule` are literals of the
// refusing module (the page knows their names); `index` is the row for a field of a list.
struct FieldLimit {
  std::string_view field;
  std::string_view rule;
  std::uint64_t bound = 0;
  std::optional<std::size_t> index;

  friend bool operator==(const FieldLimit&, const FieldLimit&) = default;
};

// What every module error offers: a fixed user message per variant and its six-digit code.
// Details carried by a variant go to the log, never into message(); a refusal of one field may
// also name it and its limit for the page (field_limit()).
class CodedError {
 public:
  virtual ~CodedError() = default;
  virtual std::string_view code() const = 0;
  virtual std::string message() const = 0;
  virtual std::optional<FieldLimit> field_limit() const { return std::nullopt; }
};

}  // namespace brevo
