#pragma once

#include <expected>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "recording/channel.h"
#include "recording/mixer.h"
#include "recording/recording_error.h"

// Capture turns a recording source into one ordered stream of 16 kHz mono chunks. Each device
// has its own "audio-capture" worker; for microphone and system audio together the "audio-mix"
// thread joins the two. Capture knows no pause: a pause drops the session, a resume starts anew.
namespace brevo::recording {

struct CaptureData {
  std::vector<float> samples;  // mono, at the device's rate
};
struct CaptureFault {
  std::string text;  // the stream's own description of its failure
};
struct CaptureStop {};
using CaptureMessage = std::variant<CaptureData, CaptureFault, CaptureStop>;

// One worker. Destroying it sends Stop and waits for the thread, which sends its last chunk.
class CaptureHandle {
 public:
  CaptureHandle(Sender<CaptureMessage> control, std::thread thread)
      : control_(std::move(control)), thread_(std::move(thread)) {}
  CaptureHandle(CaptureHandle&&) noexcept = default;
  CaptureHandle& operator=(CaptureHandle&&) noexcept;
  ~CaptureHandle() { stop(); }

 private:
  void stop();
  Sender<CaptureMessage> control_;
  std::thread thread_;
};

// A running capture. Destroying it stops the workers (microphone first), then waits for the
// mixer; afterwards `chunks` holds every chunk that will ever come and is disconnected.
struct CaptureSession {
  std::vector<CaptureHandle> captures;
  std::thread mixer;
  Receiver<ChunkMessage> chunks;

  CaptureSession() = default;
  CaptureSession(CaptureSession&&) noexcept = default;
  CaptureSession& operator=(CaptureSession&&) noexcept;
  ~CaptureSession() { stop(); }

 private:
  void stop();
};

// Blocks until every worker is ready or one failed; after a failure nothing started is left.
std::expected<CaptureSession, RecordingError> start_capture(const Source& source);

// The names of the input devices, in the server's order; empty (with a WARN line) when the
// server cannot be asked.
std::vector<std::string> list_input_devices();

}  // namespace brevo::recording
