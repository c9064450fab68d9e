#pragma once

#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/error/coded_error.h"
#include "base/error/error_table.h"

namespace brevo {

namespace detail {
struct NoDetail {
  friend bool operator==(NoDetail, NoDetail) = default;
};
}  // namespace detail

// The shape every module error shares: a variant of `KindT`, an optional detail for the log,
// and the variant's fixed code and message looked up in `Derived::kCases`, the module's table
// (made with make_error_table and listing every variant the module owns). `DetailT` is void
// for an error that carries nothing but its variant.
//
// A variant that carries another module's error unchanged (its code and message are that
// error's) stands after the table's last row; Derived then has a public `const CodedError*
// carried() const` that returns the carried error, or nullptr for the module's own variants.
//
// Equality compares the variant and the detail; a Derived with state of its own declares
// `friend bool operator==(const Derived&, const Derived&) = default;` so that state counts too.
template <class Derived, class KindT, class DetailT = std::string>
class ModuleError : public CodedError {
  static constexpr bool kHasDetail = !std::is_void_v<DetailT>;
  using DetailField = std::conditional_t<kHasDetail, DetailT, detail::NoDetail>;

 public:
  using Kind = KindT;

  // The module's own variants with their codes and messages, in the order of Kind.
  static std::span<const ErrorCase<Kind>> cases() { return Derived::kCases.cases(); }

  Kind kind() const { return kind_; }
  const DetailField& detail() const requires kHasDetail { return detail_; }

  std::string_view code() const override {
    if (const CodedError* inner = carried_error()) return inner->code();
    return Derived::kCases[kind_].code;
  }
  std::string message() const override {
    if (const CodedError* inner = carried_error()) return inner->message();
    return std::string(Derived::kCases[kind_].message);
  }

  friend bool operator==(const ModuleError& a, const ModuleError& b) {
    return a.kind_ == b.kind_ && a.detail_ == b.detail_;
  }

 protected:
  constexpr explicit ModuleError(Kind kind) : kind_(kind) {}
  constexpr ModuleError(Kind kind, DetailField detail) requires kHasDetail : kind_(kind), detail_(std::move(detail)) {}

 private:
  const CodedError* carried_error() const {
    if constexpr (requires(const Derived& d) { d.carried(); }) {
      return static_cast<const Derived&>(*this).carried();
    } else {
      return nullptr;
    }
  }

  Kind kind_;
  [[no_unique_address]] DetailField detail_{};
};

}  // namespace brevo
