#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "base/error/coded_error.h"
#include "base/error/error_table.h"

namespace brevo::byok {

// The one error of the user-key providers. It carries nothing but its variant: the cause (a
// transport, parser or key-store message) is dropped where the variant is chosen, so neither a
// key nor a provider's reply can leak into a message.
class ByokError final : public CodedError {
 public:
  enum class Kind {
    InvalidConfig,
    NotFound,
    MissingKey,
    Credentials,
    Settings,
    Authentication,
    Permission,
    RateLimit,
    Network,
    Timeout,
    Protocol,
    OutputTruncated,
    InvalidOutput,
    BuiltinProvider,
    DeletionIncomplete,
    KeyUpdateIncomplete,
  };

  constexpr ByokError(Kind kind) : kind_(kind) {}  // NOLINT: a variant is its error

  static std::span<const ErrorCase<Kind>> cases();

  Kind kind() const { return kind_; }
  // The variant's name, as diagnostics show it.
  std::string_view name() const;
  std::string_view code() const override;
  std::string message() const override;

  friend bool operator==(const ByokError& a, const ByokError& b) { return a.kind_ == b.kind_; }
  // Test output names the variant.
  friend void PrintTo(const ByokError& error, std::ostream* out);

 private:
  Kind kind_;
};

}  // namespace brevo::byok
