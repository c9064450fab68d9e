#pragma once

#include <cmath>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/core/command.h"
#include "base/core/text_args.h"
#include "base/error/app_error.h"
#include "base/json/json_messages.h"

namespace brevo {

// Converts one JSON member into an argument type; the error is the JSON reader's description.
// Specialise it (or give the type an ADL from_json that throws) for named records and enums.
template <class T>
struct ArgReader {
  static std::expected<T, std::string> read(const nlohmann::json& value) {
    try {
      return value.get<T>();
    } catch (const std::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
  }
};

template <>
struct ArgReader<std::string> {
  static std::expected<std::string, std::string> read(const nlohmann::json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type_text(value.type_name(), "a string"));
    return value.get<std::string>();
  }
};

template <>
struct ArgReader<bool> {
  static std::expected<bool, std::string> read(const nlohmann::json& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type_text(value.type_name(), "a boolean"));
    return value.get<bool>();
  }
};

// Only whole numbers from 0 to 2^64-1: -1, 1.5 and "12" are refused.
template <>
struct ArgReader<std::uint64_t> {
  static std::expected<std::uint64_t, std::string> read(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
      auto signed_value = value.get<std::int64_t>();
      if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected u64", signed_value));
    }
    if (value.is_number_float()) {
      return std::unexpected(invalid_type_text(fmt::format("floating point `{}`", value.get<double>()), "u64"));
    }
    return std::unexpected(invalid_type_text(value.type_name(), "u64"));
  }
};

template <>
struct ArgReader<std::vector<std::string>> {
  static std::expected<std::vector<std::string>, std::string> read(const nlohmann::json& value) {
    if (!value.is_array()) return std::unexpected(invalid_type_text(value.type_name(), "a sequence"));
    std::vector<std::string> items;
    items.reserve(value.size());
    for (const auto& item : value) {
      if (!item.is_string()) return std::unexpected(invalid_type_text(item.type_name(), "a string"));
      items.push_back(item.get<std::string>());
    }
    return items;
  }
};

// Any JSON value, null included.
template <>
struct ArgReader<nlohmann::json> {
  static std::expected<nlohmann::json, std::string> read(const nlohmann::json& value) { return value; }
};

// Reads a call's arguments, managed states and application handle; every failure is the
// dispatcher's bare-string text.
class CommandArgs {
 public:
  explicit CommandArgs(const CommandCall& call) : call_(call) {}

  const std::string& command() const { return call_.name; }
  AppHandle& app() const { return *call_.app; }
  std::shared_ptr<AppHandle> app_ptr() const { return call_.app; }

  template <class T>
  std::expected<T, std::string> arg(std::string_view key) const {
    auto member = find(key);
    if (!member) return std::unexpected(invalid(key, member.error()));
    auto value = ArgReader<T>::read(**member);
    if (!value) return std::unexpected(invalid(key, value.error()));
    return std::move(*value);
  }

  // A text that names a file: refused, like a value of the wrong type, when it holds a NUL or is
  // longer than a path can be.
  std::expected<std::string, std::string> path(std::string_view key) const {
    auto value = arg<std::string>(key);
    if (!value) return value;
    if (auto checked = check_path_text(*value); !checked) return std::unexpected(invalid(key, checked.error()));
    return value;
  }

  // A list of such texts; one bad item refuses the whole list.
  std::expected<std::vector<std::string>, std::string> paths(std::string_view key) const {
    auto values = arg<std::vector<std::string>>(key);
    if (!values) return values;
    for (const std::string& value : *values) {
      if (auto checked = check_path_text(value); !checked) return std::unexpected(invalid(key, checked.error()));
    }
    return values;
  }

  // A text kept by the program, refused beyond the longest value it can mean.
  std::expected<std::string, std::string> text(std::string_view key, std::size_t max_bytes) const {
    auto value = arg<std::string>(key);
    if (!value) return value;
    if (auto checked = check_text_length(*value, max_bytes); !checked)
      return std::unexpected(invalid(key, checked.error()));
    return value;
  }

  template <class S>
  std::expected<std::shared_ptr<S>, std::string> state(std::string_view key) const {
    auto value = call_.app->states().get<S>();
    if (!value) return std::unexpected(not_managed(key));
    return value;
  }

  // For a state whose module is not part of this build yet: always the not-managed text.
  std::expected<void, std::string> require_state(std::string_view state_name, std::string_view key) const {
    if (!call_.app->states().has(state_name)) return std::unexpected(not_managed(key));
    return {};
  }

 private:
  std::expected<const nlohmann::json*, std::string> find(std::string_view key) const {
    if (std::holds_alternative<RawBytes>(call_.payload)) {
      return std::unexpected(
          fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", call_.name, key));
    }
    const auto& json = std::get<nlohmann::json>(call_.payload);
    if (json.is_object()) {
      auto found = json.find(key);
      if (found != json.end()) return &*found;
    }
    return std::unexpected(fmt::format("command {} missing required key {}", call_.name, key));
  }

  std::string invalid(std::string_view key, std::string_view detail) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, call_.name, detail);
  }

  std::string not_managed(std::string_view key) const {
    return fmt::format(
        "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", key,
        call_.name);
  }

  const CommandCall& call_;
};

// Turns a read failure into the bare-string rejection, and a body's result into the outcome.
inline CommandOutcome dispatch_failure(std::string text) {
  return CommandOutcome(std::unexpect, nlohmann::ordered_json(std::move(text)));
}

inline CommandOutcome app_failure(const AppError& error) { return CommandOutcome(std::unexpect, error.to_json()); }

// `BREVO_READ(name, expr)`: reads an argument or state, returning the dispatch failure at once.
#define BREVO_READ(name, expr)                                             \
  auto name##_read = (expr);                                               \
  if (!name##_read) return ::brevo::dispatch_failure(name##_read.error()); \
  auto& name = *name##_read

}  // namespace brevo
