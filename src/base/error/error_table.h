#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace brevo {

// One row of a module's error table: the variant, its six-digit code and its fixed user message.
template <class Kind>
struct ErrorCase {
  Kind kind;
  std::string_view code;
  std::string_view message;
};

// A module's error table: every variant once, in the order of its enumeration, so that a
// variant's row is found by its value. `Last` is the last variant the module owns (a variant
// carrying another module's error may follow it). Codes are six digits, each used once.
template <class Kind, Kind Last, std::size_t N>
class ErrorTable {
 public:
  consteval explicit ErrorTable(const std::array<ErrorCase<Kind>, N>& cases) : cases_(cases) {
    static_assert(N == static_cast<std::size_t>(Last) + 1, "every variant needs exactly one row");
    for (std::size_t i = 0; i < N; ++i) {
      // Not a constant expression, so a table out of order does not compile.
      if (cases_[i].kind != static_cast<Kind>(i)) throw "error table rows must follow the enumeration";
      if (cases_[i].code.size() != 6) throw "error codes have six digits";
      for (char c : cases_[i].code) {
        if (c < '0' || c > '9') throw "error codes have six digits";
      }
      for (std::size_t j = 0; j < i; ++j) {
        if (cases_[j].code == cases_[i].code) throw "each variant has its own code";
      }
    }
  }

  constexpr const ErrorCase<Kind>& operator[](Kind kind) const { return cases_[static_cast<std::size_t>(kind)]; }
  constexpr std::span<const ErrorCase<Kind>> cases() const { return cases_; }

 private:
  std::array<ErrorCase<Kind>, N> cases_;
};

// The table of `cases`, checked when it is compiled; `Last` is the enumeration's last variant:
//   constexpr auto kCases = make_error_table<Kind::Failed>({{Kind::Missing, "410001", "..."},
//   ...});
template <auto Last, std::size_t N>
consteval ErrorTable<decltype(Last), Last, N> make_error_table(const ErrorCase<decltype(Last)> (&cases)[N]) {
  std::array<ErrorCase<decltype(Last)>, N> rows{};
  for (std::size_t i = 0; i < N; ++i) rows[i] = cases[i];
  return ErrorTable<decltype(Last), Last, N>(rows);
}

}  // namespace brevo
