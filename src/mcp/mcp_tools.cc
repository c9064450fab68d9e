/*
 * Carries out the agents' tool calls and describes the tools to them. call_tool picks the handler
 * by name; the handler reads its arguments through an ArgumentReader, asks failure() once, and
 * only then uses the values. Work in progress comes from the task gateway and finished transcripts
 * from the history, with the gateway asked first. Whatever happens, the handler returns a tool
 * result built by tool_text_result. call_tool does not apply the list limit itself, so
 * oversized_arguments has to be asked before it.
 */
#include "mcp/mcp_tools.h"

#include <sys/stat.h>

#include <filesystem>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "base/json/json_messages.h"
#include "base/text/utf8.h"
#include "mcp/log_channels.h"
#include "mcp/result_file.h"
#include "mcp/transcript_text.h"

namespace brevo::mcp {

namespace {

using json = nlohmann::json;

// Compact JSON inside a tool answer; bytes that are not UTF-8 (a path, say) are replaced.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Reading of the argument records: a missing required member, or one of the wrong type, fails
// with the reader's description; other members are ignored.
class ArgumentReader {
 public:
  // Arguments that are not an object set the error at once, so every later read gives up before
  // looking for a member.
  ArgumentReader(const json& arguments, std::string_view record) : arguments_(arguments) {
    if (!arguments.is_object())
      error_ = invalid_type_text(describe_json_value(arguments), fmt::format("struct {}", record));
  }

  // Returns nullopt on failure and leaves the reason in error_. Callers can therefore read several
  // members in a row and check failure() once.
  std::optional<std::string> string(std::string_view key) {
    const json* member = required(key);
    if (!member) return std::nullopt;
    if (!member->is_string()) return fail(invalid_type_text(describe_json_value(*member), "a string"));
    return member->get<std::string>();
  }

  // One wrong item fails the whole list: ["a", 3] yields an error about the 3, not a list of one.
  // An empty array is accepted here; the tools decide whether they allow it.
  std::optional<std::vector<std::string>> strings(std::string_view key) {
    const json* member = required(key);
    if (!member) return std::nullopt;
    if (!member->is_array()) return fail(invalid_type_text(describe_json_value(*member), "a sequence"));
    std::vector<std::string> items;
    for (const auto& item : *member) {
      if (!item.is_string()) return fail(invalid_type_text(describe_json_value(item), "a string"));
      items.push_back(item.get<std::string>());
    }
    return items;
  }

  // Absent is false; null is a type error.
  std::optional<bool> optional_bool(std::string_view key) {
    // Keeps the first error: without this check a wrong type here would overwrite the reason an
    // earlier read left.
    if (error_) return std::nullopt;
    auto found = arguments_.find(key);
    if (found == arguments_.end()) return false;
    if (!found->is_boolean()) return fail(invalid_type_text(describe_json_value(*found), "a boolean"));
    return found->get<bool>();
  }

  // "Invalid arguments: {reason}" once a read failed.
  std::optional<std::string> failure() const {
    if (!error_) return std::nullopt;
    return "Invalid arguments: " + *error_;
  }

 private:
  // Returns a pointer into the arguments, not a copy. A member that is present but null is
  // returned too, and then fails the caller's type check instead of counting as missing.
  const json* required(std::string_view key) {
    if (error_) return nullptr;
    auto found = arguments_.find(key);
    if (found == arguments_.end()) {
      error_ = fmt::format("missing field `{}`", key);
      return nullptr;
    }
    return &*found;
  }

  // Returns nullopt so that a reader of any optional type can record the reason and leave in one
  // statement.
  std::nullopt_t fail(std::string reason) {
    error_ = std::move(reason);
    return std::nullopt;
  }

  // Held by reference, so the arguments must outlive the reader.
  const json& arguments_;
  std::optional<std::string> error_;
};

// The two ways a tool ends: failure sets isError, answer does not. A task that is merely
// unfinished is an answer.
json failure(std::string text) { return tool_text_result(std::move(text), true); }
json answer(std::string text) { return tool_text_result(std::move(text), false); }

// A missing error or stage is written as null, so the object has the same five keys for every
// listed task.
json task_json(const TaskView& task) {
  json object = json::object();
  object["error"] = task.error ? json{{"code", task.error->code}, {"message", task.error->message}} : json(nullptr);
  object["progress"] = task.progress;
  object["stage"] = task.stage ? json(*task.stage) : json(nullptr);
  object["status"] = task.status;
  object["task_id"] = task.id;
  return object;
}

// The pointer is into the given vector and is valid only while that vector lives unchanged.
// Nullptr means no task has the id.
const TaskView* find_task(const std::vector<TaskView>& tasks, std::string_view id) {
  for (const auto& task : tasks) {
    if (task.id == id) return &task;
  }
  return nullptr;
}

// Validates the whole request, then hands all files to the gateway in one call and pairs the
// returned ids with the paths.
json submit_task(const McpState& state, const json& arguments) {
  ArgumentReader reader(arguments, "SubmitTaskRequest");
  auto paths = reader.strings("file_paths");
  auto diarize = reader.optional_bool("speaker_diarization_enabled");
  // Once this passes, both optionals hold values, which is why they are dereferenced below without
  // a check.
  if (auto failed = reader.failure()) return failure(*failed);

  // Blank entries are dropped: [" /a.wav ", "  "] submits one file, "/a.wav". The reply can thus
  // be shorter than the request, and each entry names its path so the caller can match them.
  std::vector<std::string> trimmed;
  for (const auto& path : *paths) {
    std::string_view kept = text::trim_white_space(path);
    if (!kept.empty()) trimmed.emplace_back(kept);
  }
  if (trimmed.empty()) return failure("file_paths must contain at least one path");

  // Every path is checked before any task exists: one bad path submits nothing.
  std::vector<SubmitFile> files;
  for (const auto& path : trimmed) {
    // A NUL would cut the path short where the system reads it: another file than the one named.
    if (path.find('\0') != std::string::npos) return failure("file path must not contain a NUL character");
    if (!std::filesystem::path(path).is_absolute()) return failure(fmt::format("file path must be absolute: {}", path));
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file passes, while a directory or a pipe
    // is refused.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return failure(fmt::format("file not found or not accessible: {}", path));
    }
    files.push_back({path, static_cast<std::uint64_t>(info.st_size), *diarize});
  }

  auto ids = state.tasks->submit_tasks(files);
  if (!ids) return failure(ids.error());
  json list = json::array();
  // Ids belong to files by position; the double bound keeps the loop inside both lists if their
  // lengths differ.
  for (std::size_t i = 0; i < files.size() && i < ids->size(); ++i) {
    list.push_back({{"file_path", files[i].path}, {"task_id", (*ids)[i]}});
  }
  return answer(compact(list));
}

// Answers each id from the live tasks first and from the history otherwise.
json query_tasks(const McpState& state, const json& arguments) {
  ArgumentReader reader(arguments, "QueryTasksRequest");
  auto ids = reader.strings("task_ids");
  if (auto failed = reader.failure()) return failure(*failed);
  if (ids->empty()) return failure("task_ids is required");

  // The map below holds views and pointers into this vector, so it must stay unchanged until the
  // list is built.
  std::vector<TaskView> tasks = state.tasks->list_tasks();
  // One pass over the snapshot, one look-up per id: the first task of an id answers for it.
  std::unordered_map<std::string_view, const TaskView*> by_id;
  by_id.reserve(tasks.size());
  for (const auto& task : tasks) by_id.emplace(task.id, &task);
  // An id asked twice is looked up in the store once.
  std::unordered_map<std::string_view, bool> stored_ids;
  json list = json::array();
  // The reply follows the order of the request with one entry per requested id; an id given twice
  // appears twice.
  for (const auto& id : *ids) {
    if (auto found = by_id.find(id); found != by_id.end()) {
      list.push_back(task_json(*found->second));
      continue;
    }
    // The keys view the strings in ids, which stay in place for the whole loop.
    auto known = stored_ids.find(id);
    if (known == stored_ids.end()) {
      auto stored = state.history->load_transcription(id);
      // A history that cannot be read fails the whole call, rather than reporting the id as
      // not_found.
      if (!stored) return failure(std::string(history::history_error_message(stored.error())));
      known = stored_ids.emplace(id, stored->has_value()).first;
    }
    // A stored transcript is the proof of completion. These entries are built by hand because no
    // TaskView exists any more, so they carry no stage or error.
    if (known->second) {
      list.push_back({{"progress", 100}, {"status", "completed"}, {"task_id", id}});
    } else {
      list.push_back({{"status", "not_found"}, {"task_id", id}});
    }
  }
  return answer(compact(list));
}

// The tool result that answers for a task still in the task store (not finished, or failed);
// nullopt when the task store no longer holds the id.
std::optional<json> unfinished_task_result(const McpState& state, const std::string& id) {
  std::vector<TaskView> tasks = state.tasks->list_tasks();
  const TaskView* task = find_task(tasks, id);
  if (task == nullptr) return std::nullopt;
  // Only "failed" becomes an error result. Any other status of a listed task gives a normal answer
  // with the task's JSON, so the agent can see the progress and ask again later.
  if (task->status == "failed") return failure("Task failed: " + (task->error ? task->error->message : ""));
  return answer("Task is not completed yet: " + compact(task_json(*task)));
}

// The transcript text of a finished task, or the tool result that answers instead.
std::variant<std::string, json> read_task_result(const McpState& state, std::string_view raw_id) {
  // Trims the id itself, since callers pass it as it was sent.
  std::string id(text::trim_white_space(raw_id));
  if (id.empty()) return failure("task_id is required");
  // Asked before the history: in the reverse order, a task that moved from the task store to the
  // history between the two look-ups would be reported as not found.
  if (auto unfinished = unfinished_task_result(state, id)) return std::move(*unfinished);
  auto stored = state.history->load_transcription(id);
  if (!stored) return failure(std::string(history::history_error_message(stored.error())));
  // Two layers: the outer one says whether the history could be read, the inner one whether it has
  // this id.
  if (!*stored) return failure(fmt::format("task {} not found", id));
  return transcript_text(**stored);
}

// A normal answer, not an error: the task is fine and the text tells the agent which tool to call
// next.
json too_long_result(std::size_t chars) {
  return answer(fmt::format(
      "Transcript has {} characters, too long to return inline. Call save_result with this task_id and an absolute "
      "output_path ending in .txt or .md, then read that file.",
      chars));
}

// Works in two passes: the first only adds up the length, the second loads the text and returns
// it.
json get_result(const McpState& state, const json& arguments) {
  ArgumentReader reader(arguments, "GetResultRequest");
  auto task_id = reader.string("task_id");
  if (auto failed = reader.failure()) return failure(*failed);
  // A blank id skips the first pass; read_task_result below then answers "task_id is required".
  std::string id(text::trim_white_space(*task_id));
  if (!id.empty()) {
    if (auto unfinished = unfinished_task_result(state, id)) return std::move(*unfinished);
    // Measured a segment at a time first: a transcript too long to return is answered so
    // without ever being held whole.
    TranscriptLength length;
    auto stored = state.history->for_each_segment(id, [&length](const auto& segment) { length.add(segment); });
    if (!stored) return failure(std::string(history::history_error_message(stored.error())));
    if (!*stored) return failure(fmt::format("task {} not found", id));
    // The limit is inclusive: 20000 characters are returned inline, 20001 are not.
    if (length.chars() > kInlineTranscriptChars) return too_long_result(length.chars());
  }
  // Repeats the look-up from the start, so a task or transcript that changed since the first pass
  // gets the matching answer.
  auto result = read_task_result(state, *task_id);
  if (auto* ready = std::get_if<json>(&result)) return std::move(*ready);
  std::string& transcript = std::get<std::string>(result);
  // Measured again: the transcript may have changed since.
  std::size_t chars = text::count_chars(transcript);
  if (chars > kInlineTranscriptChars) return too_long_result(chars);
  return answer(std::move(transcript));
}

// Has no length limit, which makes it the way out for transcripts that get_result refuses to
// return inline.
json save_result(const McpState& state, const json& arguments) {
  ArgumentReader reader(arguments, "SaveResultRequest");
  // Both members are read before the check. If both are missing, the message names task_id,
  // because the first error is kept.
  auto task_id = reader.string("task_id");
  auto output_path = reader.string("output_path");
  if (auto failed = reader.failure()) return failure(*failed);
  std::string path(text::trim_white_space(*output_path));

  // The task is looked up before the path is examined.
  auto result = read_task_result(state, *task_id);
  if (auto* ready = std::get_if<json>(&result)) return std::move(*ready);
  const std::string& transcript = std::get<std::string>(result);
  // The writer's errors already name output_path or the file, so they are passed on unchanged.
  if (auto written = write_result_file(path, transcript); !written) return failure(written.error());

  std::size_t chars = text::count_chars(transcript);
  log::info(logs::kProtocol, "[mcp][protocol] result saved task_id={} chars={}", text::trim_white_space(*task_id),
            chars);
  // Both counts are of the transcript itself, without the newline the writer adds at the end of
  // the file.
  return answer(fmt::format("Saved {} characters ({} lines) to {}", chars, count_lines(transcript), path));
}

json tool(std::string_view name, std::string_view description, json schema) {
  return {{"description", description}, {"inputSchema", std::move(schema)}, {"name", name}};
}

json string_property(std::string_view description) { return {{"description", description}, {"type", "string"}}; }

json string_list_property(std::string_view description) {
  return {{"description", description}, {"items", {{"type", "string"}}}, {"type", "array"}};
}

// Every name in required has to be a key of properties as well; nothing here checks that.
json object_schema(json properties, std::vector<std::string> required) {
  return {{"properties", std::move(properties)}, {"required", std::move(required)}, {"type", "object"}};
}

}  // namespace

// The content is an array even though it holds a single text item.
json tool_text_result(std::string text, bool is_error) {
  return {{"content", json::array({{{"text", std::move(text)}, {"type", "text"}}})}, {"isError", is_error}};
}

// The names and members listed here must match the branches of call_tool and the keys its handlers
// read, since agents build their calls from this list.
json tools_list() {
  json tools = json::array();
  // The default of false shown for speaker_diarization_enabled is what optional_bool yields when
  // the member is absent.
  tools.push_back(tool(
      "submit_task",
      "Submit one or more local audio/video files for transcription. Returns one task_id per file. Transcription runs "
      "in the background and takes from seconds to several minutes depending on file length; track it with "
      "query_tasks, then read the text with get_result.",
      object_schema({{"file_paths", string_list_property("Absolute local file paths to transcribe")},
                     {"speaker_diarization_enabled",
                      {{"default", false},
                       {"description",
                        "Identify speakers when the user needs speaker labels. Defaults to false, independent of the "
                        "desktop preference."},
                       {"type", "boolean"}}}},
                    {"file_paths"})));
  // The completed and not_found states are also produced by query_tasks itself, for ids that are
  // no longer listed as tasks.
  tools.push_back(tool(
      "query_tasks",
      "Query status and progress (0-100) for transcription tasks. status is one of: queued, processing, completed "
      "(call get_result), failed (will not finish; see error), not_found (unknown task or deleted result). Do not poll "
      "continuously: first check after about 15 seconds; while still queued or processing, double the wait each "
      "time, up to about 2 minutes. Longer files take longer.",
      object_schema({{"task_ids", string_list_property("Task ID list")}}, {"task_ids"})));
  // The 20000 in this text is written out by hand; a change of kInlineTranscriptChars needs the
  // same change here.
  tools.push_back(tool(
      "get_result",
      "Get the text of one completed transcription task, one segment per line, prefixed with the speaker name when "
      "speakers were identified. If the task is not completed yet, returns its current status instead. Transcripts "
      "longer than 20000 characters are not returned inline; use save_result for them.",
      object_schema({{"task_id", string_property("Task ID")}}, {"task_id"})));
  tools.push_back(tool(
      "save_result",
      "Save the full text of one completed transcription task to a new local file, in the same format as get_result, "
      "so you can read, search or edit it as a file. Use it for long transcripts. The file is a snapshot; later edits "
      "in the app are not reflected.",
      object_schema({{"output_path", string_property("Absolute path of a new .txt or .md file. The parent directory "
                                                     "must exist; existing files are never overwritten.")},
                     {"task_id", string_property("Task ID")}},
                    {"task_id", "output_path"})));
  return {{"tools", std::move(tools)}};
}

// Counts the entries as sent, before blank paths are dropped: 1000 pass, 1001 are refused.
// Arguments of the wrong shape give nullopt, so that the tool's own reader reports them.
std::optional<std::string> oversized_arguments(std::string_view name, const json& arguments) {
  std::string_view list;
  if (name == "query_tasks") list = "task_ids";
  if (name == "submit_task") list = "file_paths";
  // Tools without a list argument leave the name empty and are never oversized.
  if (list.empty() || !arguments.is_object()) return std::nullopt;
  auto found = arguments.find(list);
  if (found == arguments.end() || !found->is_array() || found->size() <= kMaxIdsPerCall) return std::nullopt;
  return fmt::format("{} holds {} entries; at most {} per call", list, found->size(), kMaxIdsPerCall);
}

// Nullopt means only that the name is unknown; a tool that ran and failed still returns a result.
std::optional<json> call_tool(const McpState& state, std::string_view name, const json& arguments) {
  if (name == "submit_task") return submit_task(state, arguments);
  if (name == "query_tasks") return query_tasks(state, arguments);
  if (name == "get_result") return get_result(state, arguments);
  if (name == "save_result") return save_result(state, arguments);
  return std::nullopt;
}

}  // namespace brevo::mcp
