/*
 * Links the provider command records to the generic argument reading: the ArgReader
 * specializations below forward to the strict readers, so that a command handler can ask for a
 * whole record by type. The two writers produce the matching replies.
 */
#pragma once

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai_content/byok/byok_service.h"
#include "ai_content/byok/provider_input.h"
#include "base/core/command_args.h"

namespace brevo::byok {

// Strict readers of the command arguments: keys outside a record are refused, except in a
// model selection, which ignores them. The error is the reader's description of the first
// mismatch.
std::expected<SaveByokProviderInput, std::string> read_save_provider_input(const nlohmann::json& value);
// Leaves provider_id empty when the form describes a provider that is not saved yet.
std::expected<TestByokConnectionInput, std::string> read_test_connection_input(const nlohmann::json& value);
std::expected<ListByokModelsInput, std::string> read_list_models_input(const nlohmann::json& value);
std::expected<ModelSelection, std::string> read_model_selection_arg(const nlohmann::json& value);

// An absent provider id is written as null, not left out.
nlohmann::ordered_json connection_test_result_to_json(const ConnectionTestResult& result);
nlohmann::ordered_json model_list_to_json(const std::vector<settings::byok::ModelConfig>& models);

}  // namespace brevo::byok

namespace brevo {

// The specializations live in brevo, the namespace of the primary template. Code that reads one of
// these types as an argument must include this header first, since a specialization has to be
// declared before its first use.
template <>
struct ArgReader<byok::SaveByokProviderInput> {
  static std::expected<byok::SaveByokProviderInput, std::string> read(const nlohmann::json& value) {
    return byok::read_save_provider_input(value);
  }
};
template <>
struct ArgReader<byok::TestByokConnectionInput> {
  static std::expected<byok::TestByokConnectionInput, std::string> read(const nlohmann::json& value) {
    return byok::read_test_connection_input(value);
  }
};
template <>
struct ArgReader<byok::ListByokModelsInput> {
  static std::expected<byok::ListByokModelsInput, std::string> read(const nlohmann::json& value) {
    return byok::read_list_models_input(value);
  }
};
template <>
struct ArgReader<settings::ModelSelection> {
  static std::expected<settings::ModelSelection, std::string> read(const nlohmann::json& value) {
    return byok::read_model_selection_arg(value);
  }
};

}  // namespace brevo
