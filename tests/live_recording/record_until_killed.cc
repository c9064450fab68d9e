// Records the default microphone into the WAV file named by its argument until it is killed; it
// never finishes the file itself, so what a reader finds is what the periodic flushes left.
#include <cstdio>
#include <memory>

#include "live_recording/recorder.h"
#include "recording/capture.h"
#include "tests/live_recording/stand_ins.h"

int main(int argc, char** argv) {
  using namespace brevo;
  if (argc != 2) return 2;
  auto wav = live_recording::LiveWavWriter::create(argv[1]);
  if (!wav) return 3;
  auto capture = recording::start_capture(recording::Source{});
  if (!capture) return 4;
  auto board = std::make_shared<live_recording::LiveRecordingBoard>(std::weak_ptr<AppHandle>());
  board->open_session();
  auto [segment_tx, segment_rx] = recording::make_channel<live_recording::SpeechSegmentAudio>();
  live_recording::Recorder recorder(board, std::make_shared<live_recording::testing::LoudnessVad>(), std::move(*wav),
                                    std::move(segment_tx), 300);
  auto [command_tx, command_rx] = recording::make_channel<live_recording::RecorderCommand>();
  std::puts("recording");
  std::fflush(stdout);
  recorder.run({std::move(capture->chunks), true}, std::move(command_rx));
  return 0;
}
