/*
 * Joins microphone and system audio into one stream by adding samples in pairs. Each round empties
 * both queues into two buffers, mixes what both have, and keeps the unpaired rest for the next
 * round unless it has grown too long. An error from either side is passed on and ends the mixing.
 */
#include "recording/mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace brevo::recording {

namespace {

// The rounds are timed because a blocking recv can wait on only one of the two queues.
constexpr auto kRound = std::chrono::milliseconds(20);

enum class Drain { Open, Disconnected, Failed };

// Takes everything waiting on one side; an error is moved into `error`.
Drain drain(Receiver<ChunkMessage>& side, std::vector<float>& buffer, std::optional<RecordingError>& error) {
  ChunkMessage message;
  while (true) {
    switch (side.try_recv(message)) {
      case TryRecv::Empty:
        return Drain::Open;
      case TryRecv::Disconnected:
        return Drain::Disconnected;
      case TryRecv::Value:
        if (auto* chunk = std::get_if<std::vector<float>>(&message)) {
          buffer.insert(buffer.end(), chunk->begin(), chunk->end());
        } else {
          error = std::get<RecordingError>(std::move(message));
          return Drain::Failed;
        }
    }
  }
}

}  // namespace

// With 500 microphone and 300 system samples, 300 are summed and 200 remain; a threshold of 100
// sends those 200 unmixed, while 250 keeps them waiting for a partner. A sum of 1.3 is cut to 1.0.
std::vector<float> mix_available(std::vector<float>& microphone, std::vector<float>& system, std::size_t threshold) {
  const std::size_t n = std::min(microphone.size(), system.size());
  std::vector<float> out;
  out.reserve(n + std::max(microphone.size(), system.size()) - n);
  for (std::size_t i = 0; i < n; ++i) {
    const float sum = microphone[i] + system[i];
    out.push_back(std::isnan(sum) ? sum : std::clamp(sum, -1.0f, 1.0f));
  }
  microphone.erase(microphone.begin(), microphone.begin() + static_cast<std::ptrdiff_t>(n));
  system.erase(system.begin(), system.begin() + static_cast<std::ptrdiff_t>(n));
  for (std::vector<float>* side : {&microphone, &system}) {
    if (side->size() > threshold) {
      out.insert(out.end(), side->begin(), side->end());
      side->clear();
    }
  }
  return out;
}

void run_mixer(Receiver<ChunkMessage> microphone, Receiver<ChunkMessage> system, Sender<ChunkMessage> output) {
  std::vector<float> mic_buffer;
  std::vector<float> system_buffer;
  while (true) {
    std::this_thread::sleep_for(kRound);
    std::optional<RecordingError> error;
    const Drain mic = drain(microphone, mic_buffer, error);
    if (mic == Drain::Failed) {
      output.send(std::move(*error));
      return;
    }
    const Drain sys = drain(system, system_buffer, error);
    if (sys == Drain::Failed) {
      output.send(std::move(*error));
      return;
    }
    if (mic == Drain::Disconnected && sys == Drain::Disconnected) {
      // Threshold 0 lets out whatever one side still holds, as no partner samples can come any
      // more.
      output.send(mix_available(mic_buffer, system_buffer, 0));
      return;
    }
    std::vector<float> mixed = mix_available(mic_buffer, system_buffer, kMixBacklog);
    if (!mixed.empty() && !output.send(std::move(mixed))) return;
  }
}

}  // namespace brevo::recording
