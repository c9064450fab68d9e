#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/mcp_state.h"

// The four tools agents call: submit files, query tasks, read and save finished transcripts.
// Every answer is a tool result {"content":[{"text":...,"type":"text"}],"isError":...}; a
// failing tool is a tool result with isError true, never a protocol error.
namespace brevo::mcp {

// Longest transcript, in characters, that get_result returns inline.
inline constexpr std::size_t kInlineTranscriptChars = 20000;

// The most ids "query_tasks" and paths "submit_task" take in one call. An agent follows the
// tasks it submitted, a handful to a few hundred at a time; a longer list is split over calls.
inline constexpr std::size_t kMaxIdsPerCall = 1000;

// The "tools/list" result: {"tools":[...]} with the four tools, their descriptions and schemas.
nlohmann::json tools_list();

// Runs the tool of that name with its arguments; nullopt when no tool has that name.
std::optional<nlohmann::json> call_tool(const McpState& state, std::string_view name, const nlohmann::json& arguments);

// Why a call of that tool asks too much to be run at all (a list over kMaxIdsPerCall), for the
// JSON-RPC error that answers it; nullopt for a call to run.
std::optional<std::string> oversized_arguments(std::string_view name, const nlohmann::json& arguments);

nlohmann::json tool_text_result(std::string text, bool is_error);

}  // namespace brevo::mcp
