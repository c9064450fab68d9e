/*
 * Opens an ONNX model as a shared session and turns session failures into message text. Callers
 * get their default thread count from `asr_thread_count()`, pass it in the session options to
 * `load_shared_session`, and later word a failed run with `describe_run_error`. Failures come back
 * as strings built from a prefix the caller chose plus the runtime's own text.
 */
#include "transcribe_core/engines/onnx_support/asr_session.h"

#include <fstream>
#include <set>
#include <utility>

namespace brevo::transcribe {

// Zero counts as unknown, the same as no value: both give 4. Otherwise 2 cores give 2 threads and
// 16 give 4.
int asr_thread_count(std::optional<unsigned> physical_cores) {
  if (!physical_cores || *physical_cores == 0) return 4;
  return static_cast<int>(std::min(*physical_cores, 4u));
}

// Gathers one (package, core) pair per processor block. The set folds hardware threads of one core
// together: two blocks that both say package 0, core 1 count once, while core 1 of package 1
// counts separately.
std::optional<unsigned> physical_core_count() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  if (!cpuinfo) return std::nullopt;
  std::set<std::pair<std::string, std::string>> cores;
  std::string line, package, core;
  // Keeps the blank after the colon; the values are only compared with each other, so it does no
  // harm.
  auto value = [](const std::string& l) {
    auto colon = l.find(':');
    return colon == std::string::npos ? std::string() : l.substr(colon + 1);
  };
  while (std::getline(cpuinfo, line)) {
    if (line.starts_with("physical id")) package = value(line);
    if (line.starts_with("core id")) core = value(line);
    // A blank line ends a processor block. Blocks without a core id add nothing, so a file with
    // none of them ends as unknown rather than as zero cores.
    if (line.empty() && !core.empty()) {
      cores.emplace(package, core);
      package.clear();
      core.clear();
    }
  }
  // The last block may end at the end of the file without a blank line.
  if (!core.empty()) cores.emplace(package, core);
  if (cores.empty()) return std::nullopt;
  return static_cast<unsigned>(cores.size());
}

int asr_thread_count() {
  // Read once per process, on the first call; later calls reuse the number.
  static const int count = asr_thread_count(physical_core_count());
  return count;
}

std::string quoted_path(const std::filesystem::path& path) {
  std::string out = "\"";
  for (char c : path.string()) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::expected<std::shared_ptr<onnx::SharedSession>, std::string> load_shared_session(
    const std::filesystem::path& model_path, const onnx::SessionOptions& options, const SessionMessages& messages) {
  std::error_code ec;
  // A path that cannot be examined is reported as missing, too.
  if (!std::filesystem::exists(model_path, ec) || ec) {
    return std::unexpected(std::string(messages.missing) +
                           (messages.quote_missing_path ? quoted_path(model_path) : model_path.string()));
  }
  auto session = onnx::OnnxSession::load(model_path, options);
  if (!session) {
    const auto& e = session.error();
    switch (e.stage) {
      case onnx::SessionError::Stage::Builder:
        return std::unexpected(std::string(messages.builder) + e.text);
      case onnx::SessionError::Stage::Threads:
        return std::unexpected(std::string(messages.threads) + e.text);
      case onnx::SessionError::Stage::Load:
        return std::unexpected(std::string(messages.load) + e.text);
    }
  }
  return std::make_shared<onnx::SharedSession>(std::move(*session));
}

std::string describe_run_error(const onnx::RunError& error, std::span<const std::string_view> input_messages,
                               std::string_view run_prefix) {
  // An index past the caller's list falls back to the run prefix, so a short list is never read
  // out of bounds.
  if (error.stage == onnx::RunError::Stage::Input && error.input_index < input_messages.size()) {
    return std::string(input_messages[error.input_index]) + error.text;
  }
  return std::string(run_prefix) + error.text;
}

}  // namespace brevo::transcribe
