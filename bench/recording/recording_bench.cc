// Two figures of a live recording, printed:
//  1. CPU time per minute of recording with recognition idle: a 48 kHz stereo device's blocks
//     converted to mono, resampled to 16 kHz, written to the WAV file, metered and run through
//     the (stand-in) speech detector, as fast as they can go.
//  2. The delay from the end of a speech segment to its line on the board, with the stand-in
//     recogniser, audio fed at its real pace. It includes the stand-in detector's 300 ms of
//     silence before it closes a segment; the figure after the slash leaves that out.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "live_recording/recognizer.h"
#include "live_recording/recorder.h"
#include "recording/sample_format.h"
#include "tests/live_recording/stand_ins.h"
#include "tests/support/fake_app_handle.h"
#include "transcribe_core/audio/streaming_resampler.h"

namespace {

using namespace brevo;
using Clock = std::chrono::steady_clock;

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::filesystem::path temp_wav(const char* name) {
  return std::filesystem::temp_directory_path() / (std::string("brevo-bench-") + name + ".wav");
}

void cpu_per_minute() {
  constexpr int kMinutes = 5;
  auto app = std::make_shared<testing_support::FakeAppHandle>();
  auto board = std::make_shared<live_recording::LiveRecordingBoard>(app);
  board->open_session();
  const auto path = temp_wav("cpu");
  auto wav = live_recording::LiveWavWriter::create(path);
  auto [segment_tx, segment_rx] = recording::make_channel<live_recording::SpeechSegmentAudio>();
  live_recording::Recorder recorder(board, std::make_shared<live_recording::testing::LoudnessVad>(), std::move(*wav),
                                    std::move(segment_tx), 300);
  auto [chunk_tx, chunk_rx] = recording::make_channel<recording::ChunkMessage>();
  auto [command_tx, command_rx] = recording::make_channel<live_recording::RecorderCommand>();

  const double start = cpu_seconds();
  const auto wall = Clock::now();
  std::thread recorder_thread([&, rx = std::move(chunk_rx), commands = std::move(command_rx)]() mutable {
    recorder.run({std::move(rx), true}, std::move(commands));
  });
  // The capture worker's share: 10 ms stereo i16 blocks of quiet room noise.
  auto resampler = transcribe::StreamingResampler::create({48000, 16000, 1, 0});
  std::vector<std::int16_t> block(960);
  std::uint32_t noise = 1;
  for (int b = 0; b < kMinutes * 60 * 100; ++b) {
    for (auto& s : block) {
      noise = noise * 1664525u + 1013904223u;
      s = static_cast<std::int16_t>((noise >> 16) % 200) - 100;
    }
    auto mono = recording::mono_from_i16(block, 2);
    (void)resampler->process(mono);
    auto out = resampler->take_output();
    if (!out.empty()) chunk_tx.send(std::move(out));
  }
  chunk_tx.reset();
  command_tx.send(live_recording::StopCommand{});
  recorder_thread.join();
  const double used = cpu_seconds() - start;
  const double wall_s = std::chrono::duration<double>(Clock::now() - wall).count();
  std::printf("cpu per minute of recording (recognition idle): %.1f ms  (wall %.1f ms per minute)\n",
              used * 1000.0 / kMinutes, wall_s * 1000.0 / kMinutes);
  std::filesystem::remove(path);
}

// Waits for "segment" events and notes when each arrived.
class TimingApp : public testing_support::FakeAppHandle {
 public:
  std::expected<void, std::string> emit(std::string_view, const nlohmann::ordered_json& payload) override {
    if (payload["type"] == "segment") {
      std::lock_guard lock(mutex_);
      arrivals.push_back(Clock::now());
      arrived.notify_all();
    }
    return {};
  }
  std::condition_variable_any arrived;
  std::vector<Clock::time_point> arrivals;
};

void line_latency() {
  constexpr int kSegments = 10;
  auto app = std::make_shared<TimingApp>();
  auto board = std::make_shared<live_recording::LiveRecordingBoard>(app);
  board->open_session();
  auto loader = std::make_shared<live_recording::testing::StandInLoader>();
  auto slot = std::make_shared<model::TranscriberSlot>(loader);
  auto lease = slot->acquire(false);
  const auto path = temp_wav("latency");
  auto wav = live_recording::LiveWavWriter::create(path);
  auto [segment_tx, segment_rx] = recording::make_channel<live_recording::SpeechSegmentAudio>();
  live_recording::Recorder recorder(board, lease->vad_engine, std::move(*wav), std::move(segment_tx), 300);
  std::thread recognizer([&, rx = std::move(segment_rx)]() mutable {
    live_recording::run_live_recognizer({board, slot, std::move(*lease), "auto"}, std::move(rx));
  });
  auto [chunk_tx, chunk_rx] = recording::make_channel<recording::ChunkMessage>();
  auto [command_tx, command_rx] = recording::make_channel<live_recording::RecorderCommand>();
  std::thread recorder_thread([&, rx = std::move(chunk_rx), commands = std::move(command_rx)]() mutable {
    recorder.run({std::move(rx), true}, std::move(commands));
  });

  // 20 ms chunks at their real pace: 600 ms of tone, then 700 ms of silence, per segment.
  std::vector<Clock::time_point> speech_ends;
  auto next = Clock::now();
  std::size_t sample = 0;
  for (int s = 0; s < kSegments; ++s) {
    for (int c = 0; c < 65; ++c) {
      std::vector<float> chunk(320);
      for (float& x : chunk) x = c < 30 ? 0.5f * std::sin(static_cast<float>(sample++) * 0.12f) : 0.0f;
      std::this_thread::sleep_until(next);
      chunk_tx.send(std::move(chunk));
      if (c == 29) speech_ends.push_back(Clock::now());
      next += std::chrono::milliseconds(20);
    }
  }
  {
    std::unique_lock lock(app->mutex_);
    app->arrived.wait_for(lock, std::chrono::seconds(10), [&] { return app->arrivals.size() >= kSegments; });
  }
  chunk_tx.reset();
  command_tx.send(live_recording::StopCommand{});
  recorder_thread.join();
  recognizer.join();

  std::vector<double> delays;
  for (std::size_t i = 0; i < std::min(speech_ends.size(), app->arrivals.size()); ++i) {
    delays.push_back(std::chrono::duration<double, std::milli>(app->arrivals[i] - speech_ends[i]).count());
  }
  std::sort(delays.begin(), delays.end());
  if (delays.empty()) {
    std::printf("end of speech to line event: no line arrived\n");
  } else {
    const double median = delays[delays.size() / 2];
    std::printf(
        "end of speech to line event (stand-in recogniser, %zu segments): median %.1f ms / %.1f ms, max %.1f ms\n",
        delays.size(), median, median - 300.0, delays.back());
  }
  std::filesystem::remove(path);
}

}  // namespace

int main() {
  cpu_per_minute();
  line_latency();
  return 0;
}
