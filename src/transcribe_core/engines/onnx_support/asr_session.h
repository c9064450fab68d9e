#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "transcribe_core/onnx/onnx_session.h"
#include "transcribe_core/onnx/session_options.h"

namespace brevo::transcribe {

// Intra-operation threads of a recogniser session: the physical cores, at most 4; 4 when the
// count is unknown.
int asr_thread_count(std::optional<unsigned> physical_cores);
int asr_thread_count();
// Distinct (package, core) pairs of /proc/cpuinfo; nothing when it cannot be read.
std::optional<unsigned> physical_core_count();

// A path between double quotes with backslashes and quotes escaped, as messages show it.
std::string quoted_path(const std::filesystem::path& path);

// The message prefixes a model's session creation reports failures with.
struct SessionMessages {
  std::string_view missing = "模型文件不存在: ";
  std::string_view builder = "创建 Session Builder 失败: ";
  std::string_view threads = "设置线程数失败: ";
  std::string_view load = "加载 ONNX 模型失败: ";
  bool quote_missing_path = true;
};

// Checks the model file exists, then loads it with `options` into a shared session.
std::expected<std::shared_ptr<onnx::SharedSession>, std::string> load_shared_session(
    const std::filesystem::path& model_path, const onnx::SessionOptions& options, const SessionMessages& messages = {});

// The run error as the engines word it: "创建 <input> tensor 失败: …" for an input, else
// `run_prefix` and the runtime's text.
std::string describe_run_error(const onnx::RunError& error, std::span<const std::string_view> input_messages,
                               std::string_view run_prefix);

}  // namespace brevo::transcribe
