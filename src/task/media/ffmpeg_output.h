#pragma once

// Reading what ffmpeg prints: the stream list of a probe (standard error) and the progress
// lines of a scan (standard output). Pure functions, kept apart from running the child.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "task/media/media_decode.h"

namespace brevo::task {

enum class ProbeVerdict { Streams, NoStreamLines, NoAudio };

struct ProbeReading {
  ProbeVerdict verdict = ProbeVerdict::NoStreamLines;
  std::vector<AudioStreamInfo> streams;  // the audio streams of input 0, in line order
  // What the container says it lasts ("Duration: 00:20:00.00, ..."), when it says: only a
  // first guess at the size of the output, until the scan has measured it.
  std::optional<double> claimed_seconds;
};

// `stderr_text` is already valid UTF-8.
ProbeReading read_probe_output(std::string_view stderr_text);

// Collects "-progress" output piece by piece and keeps the last "out_time_us=" value.
class ScanProgressReader {
 public:
  void feed(std::string_view bytes);
  // The duration in seconds, or nothing when the last such line is missing, unreadable or ≤ 0.
  std::optional<double> finish();

 private:
  void take_line(std::string_view line);
  std::string partial_;
  std::optional<std::string> last_out_time_;
};

}  // namespace brevo::task
