#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/error/coded_error.h"

namespace brevo {

// The error a command answers with: owns any module error behind CodedError. Module errors
// convert implicitly, so a body can return its module error where AppError is expected.
class AppError {
 public:
  template <class E>
  requires std::derived_from<std::remove_cvref_t<E>, CodedError> &&(!std::same_as<std::remove_cvref_t<E>, AppError>)
      AppError(E&& error)  // NOLINT(google-explicit-constructor): implicit by design
      : inner_(std::make_shared<std::remove_cvref_t<E>>(std::forward<E>(error))) {}

  std::string_view code() const { return inner_->code(); }
  std::string message() const { return inner_->message(); }
  const CodedError& inner() const { return *inner_; }

  // The reply record {"code","message"}, code first; a refusal of one field adds "details":
  // {"field","rule","bound"} and, for a row of a list, "index".
  nlohmann::ordered_json to_json() const;

 private:
  std::shared_ptr<const CodedError> inner_;
};

}  // namespace brevo
