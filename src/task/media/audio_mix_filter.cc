#include <fmt/format.h>

#include "task/media/media_decode.h"

namespace brevo::task {

std::optional<std::string> build_audio_mix_filter(const std::vector<AudioStreamInfo>& streams) {
  if (streams.size() == 1 && streams.front().start_offset == 0.0) return std::nullopt;
  std::string chains;
  std::string inputs;
  for (const auto& s : streams) {
    if (s.start_offset > 0) {
      chains += fmt::format("[0:{0}]adelay={1:.3f}:all=1[a{0}];", s.index, s.start_offset * 1000.0);
      inputs += fmt::format("[a{}]", s.index);
    } else if (streams.size() > 1) {
      // amix lines its inputs up sample by sample, ignoring timestamps, and not every ffmpeg
      // lists a stream's start in its probe: a stream seen at offset 0 is placed by its own
      // timestamps (padded with silence up to its first one), or a late track would be mixed
      // in from the start.
      chains += fmt::format("[0:{0}]aresample=async=1:first_pts=0[a{0}];", s.index);
      inputs += fmt::format("[a{}]", s.index);
    } else {
      inputs += fmt::format("[0:{}]", s.index);
    }
  }
  return fmt::format("{}{}amix=inputs={}:normalize=0:duration=longest", chains, inputs, streams.size());
}

}  // namespace brevo::task
