#pragma once

#include <variant>
#include <vector>

#include "recording/channel.h"
#include "recording/recording_error.h"

// Microphone and system audio joined into one 16 kHz mono stream.
namespace brevo::recording {

// What a chunk channel carries: 16 kHz mono samples, or the error that ended the capture.
using ChunkMessage = std::variant<std::vector<float>, RecordingError>;

inline constexpr std::size_t kMixBacklog = 3200;  // 200 ms: one side waits this long for the other

// Mixes the overlap of the two buffers (sum, clamped to [-1, 1]) and lets the rest of a side
// through alone once more than `threshold` samples of it wait. What it returns leaves the buffers.
std::vector<float> mix_available(std::vector<float>& microphone, std::vector<float>& system, std::size_t threshold);

// Body of the "audio-mix" thread: polls both sides every 20 ms until both are disconnected
// (then sends a last chunk, even empty), an error arrives (forwarded, buffers dropped) or the
// consumer is gone.
void run_mixer(Receiver<ChunkMessage> microphone, Receiver<ChunkMessage> system, Sender<ChunkMessage> output);

}  // namespace brevo::recording
