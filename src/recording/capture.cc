/*
 * Opens PulseAudio input streams and runs the threads that turn their blocks into resampled
 * chunks. A stream's callbacks put blocks and faults into a worker's control queue; the worker
 * resamples them and sends chunks, or one final error, to its chunk queue. Stop travels through
 * the same control queue, so it takes its turn behind blocks already waiting. A session holds the
 * worker handles and the receiver the consumer reads, which is the worker's own or, for two
 * sources, the mixer's.
 */
#include "recording/capture.h"

#include <pthread.h>

#include <cstring>
#include <future>
#include <memory>

#include "recording/log_channels.h"
#include "recording/pulse_devices.h"
#include "transcribe_core/audio/streaming_resampler.h"

namespace brevo::recording {

namespace {

// Every worker resamples to this one rate, which lets the mixer add two sources sample by sample.
constexpr std::uint32_t kCaptureRate = 16000;

using ReadyMessage = std::expected<void, RecordingError>;

// Linux allows 15 characters for a thread name; a longer one is refused, and the result is not
// looked at here.
void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

// Converts one block of the stream's format to mono and queues it for the worker.
pulse::InputStream::DataCallback data_callback(Sender<CaptureMessage> control, pulse::DeviceConfig config) {
  return [control = std::move(control), config](std::span<const std::byte> bytes) {
    std::vector<float> mono;
    switch (config.format) {
      case SampleFormat::I16: {
        // Copying into a typed vector avoids reading samples through a byte pointer that may not
        // be aligned for them. The division drops an incomplete last sample: 7 bytes give 3
        // samples.
        std::vector<std::int16_t> block(bytes.size() / 2);
        std::memcpy(block.data(), bytes.data(), block.size() * 2);
        mono = mono_from_i16(block, config.channels);
        break;
      }
      case SampleFormat::I32: {
        std::vector<std::int32_t> block(bytes.size() / 4);
        std::memcpy(block.data(), bytes.data(), block.size() * 4);
        mono = mono_from_i32(block, config.channels);
        break;
      }
      case SampleFormat::U16: {
        std::vector<std::uint16_t> block(bytes.size() / 2);
        std::memcpy(block.data(), bytes.data(), block.size() * 2);
        mono = mono_from_u16(block, config.channels);
        break;
      }
      // Whatever is not listed above is read as 32-bit float, so a new format accepted by
      // capture_supports needs its own case here.
      default: {
        std::vector<float> block(bytes.size() / 4);
        std::memcpy(block.data(), bytes.data(), block.size() * 4);
        mono = mono_from_f32(block, config.channels);
        break;
      }
    }
    // The result is ignored: once the worker has dropped its receiver, late blocks are simply
    // discarded.
    control.send(CaptureData{std::move(mono)});
  };
}

std::expected<std::unique_ptr<pulse::InputStream>, std::string> build_input_stream(const pulse::Device& device,
                                                                                   Sender<CaptureMessage> control) {
  if (!capture_supports(device.config.format)) {
    return std::unexpected("unsupported sample format " + std::string(sample_format_name(device.config.format)));
  }
  // This copy has to be taken before control is moved into the data callback below.
  Sender<CaptureMessage> error_sender = control;
  auto stream = pulse::InputStream::start(
      device, data_callback(std::move(control), device.config),
      [error_sender = std::move(error_sender)](std::string text) { error_sender.send(CaptureFault{std::move(text)}); });
  if (!stream) return std::unexpected(stream.error());
  log::info(logs::kCapture, "[recording][capture] started sample_rate={} channels={} format={}",
            device.config.sample_rate, device.config.channels, sample_format_name(device.config.format));
  return stream;
}

struct OpenedDevice {
  std::unique_ptr<pulse::InputStream> stream;
  transcribe::StreamingResampler resampler;
};

// The device of a microphone source: the named one when a device of that name exists, else
// the default input.
std::expected<pulse::Device, RecordingError> microphone_device(const Source& source) {
  if (source.device) {
    auto devices = pulse::list_input_devices();
    if (devices) {
      for (const pulse::Device& device : *devices) {
        if (device.name == *source.device) return device;
      }
    }
    // Reached both when no device has the wanted name and when the list could not be fetched.
    log::info(logs::kCapture, "[recording][capture] device_missing action=use_default");
  }
  auto device = pulse::default_input_device();
  if (!device) return std::unexpected(open_failure(device.error(), source));
  // Two layers are unwrapped: the outer one fails when the server query fails, the inner one is
  // empty when there is no default input.
  if (!*device) return std::unexpected(RecordingError(RecordingError::Kind::NoMicrophone));
  return **device;
}

// The stream starts before the resampler exists; blocks arriving in between wait in the control
// queue. If the resampler cannot be made, the stream is destroyed on return.
std::expected<OpenedDevice, RecordingError> open_device(const Source& source, Sender<CaptureMessage> control) {
  pulse::Device device;
  if (source.is_system_audio()) {
    auto monitor = pulse::default_output_monitor();
    if (!monitor) return std::unexpected(system_audio_open_failure(monitor.error()));
    if (!*monitor) return std::unexpected(system_audio_open_failure("no output device"));
    device = **monitor;
  } else {
    auto found = microphone_device(source);
    if (!found) return std::unexpected(found.error());
    device = *found;
  }
  auto stream = build_input_stream(device, std::move(control));
  if (!stream) return std::unexpected(open_failure(stream.error(), source));
  // The callbacks have already mixed the channels down but left the rate alone, so the input is
  // mono at the device's rate.
  auto resampler = transcribe::StreamingResampler::create({device.config.sample_rate, kCaptureRate, 1, 0});
  if (!resampler) return std::unexpected(open_failure(resampler.error().message, source));
  return OpenedDevice{std::move(*stream), std::move(*resampler)};
}

// The worker: opens its device, reports ready, then turns blocks into chunks until Stop.
void run_capture(Sender<CaptureMessage> control_for_streams, Receiver<CaptureMessage> control,
                 Sender<ChunkMessage> chunks, Sender<ReadyMessage> ready, Source source) {
  name_this_thread("audio-capture");
  auto opened = open_device(source, std::move(control_for_streams));
  if (!opened) {
    ready.send(std::unexpected(opened.error()));
    return;
  }
  ready.send(ReadyMessage{});
  ready.reset();
  std::unique_ptr<pulse::InputStream> stream = std::move(opened->stream);
  transcribe::StreamingResampler resampler = std::move(opened->resampler);

  // The stream is destroyed before the error is sent, so the consumer does not learn of the
  // failure while this worker still holds the stream.
  auto fail = [&](RecordingError error) {
    stream.reset();
    chunks.send(std::move(error));
  };

  while (true) {
    std::optional<CaptureMessage> message = control.recv();
    // Blocks queued ahead of Stop have been handled by the time it is seen; only those that
    // slipped in behind it are left for the draining below.
    if (!message || std::holds_alternative<CaptureStop>(*message)) break;
    if (auto* fault = std::get_if<CaptureFault>(&*message)) {
      fail(stream_failure(fault->text, source));
      return;
    }
    if (auto pushed = resampler.process(std::get<CaptureData>(*message).samples); !pushed) {
      fail(stream_failure(pushed.error().message, source));
      return;
    }
    std::vector<float> out = resampler.take_output();
    if (!out.empty() && !chunks.send(std::move(out))) return;  // the consumer is gone
  }

  // Draining: no block comes after the stream is gone; what is queued goes into the last chunk.
  stream.reset();
  CaptureMessage queued;
  // Ends on Empty as well as on Disconnected, because the CaptureHandle waiting in join still owns
  // a sender. A fault found at this stage is passed over, and the recording still gets its last
  // chunk.
  while (control.try_recv(queued) == TryRecv::Value) {
    if (auto* data = std::get_if<CaptureData>(&queued)) {
      if (auto pushed = resampler.process(data->samples); !pushed) {
        fail(stream_failure(pushed.error().message, source));
        return;
      }
    }
  }
  auto last = std::move(resampler).flush();
  if (!last) {
    fail(stream_failure(last.error().message, source));
    return;
  }
  // Sent even when it is empty, so the consumer must accept a chunk without samples.
  chunks.send(std::move(*last));
  log::info(logs::kCapture, "[recording][capture] stopped");
}

struct Worker {
  CaptureHandle handle;
  Receiver<ChunkMessage> chunks;
};

// Starts a worker and waits for its single ready report. The control sender is copied into the
// thread for the stream's callbacks, while the original goes into the handle to send Stop.
std::expected<Worker, RecordingError> spawn_capture_worker(const Source& source) {
  auto [control_tx, control_rx] = make_channel<CaptureMessage>();
  auto [chunk_tx, chunk_rx] = make_channel<ChunkMessage>();
  auto [ready_tx, ready_rx] = make_channel<ReadyMessage>();
  std::thread thread;
  try {
    thread =
        std::thread(run_capture, control_tx, std::move(control_rx), std::move(chunk_tx), std::move(ready_tx), source);
  } catch (const std::system_error& error) {
    return std::unexpected(open_failure(error.what(), source));
  }
  // Empty only if the worker let go of its ready sender without reporting.
  std::optional<ReadyMessage> report = ready_rx.recv();
  if (report && *report) return Worker{CaptureHandle(std::move(control_tx), std::move(thread)), std::move(chunk_rx)};
  // Destroying a joinable std::thread ends the program, so the thread is joined before the failure
  // is returned.
  thread.join();
  if (report) return std::unexpected(report->error());
  if (source.is_system_audio()) return std::unexpected(system_audio_open_failure("thread exited"));
  log::error(logs::kError, "[recording][capture] open_failed detail=thread exited");
  return std::unexpected(RecordingError(RecordingError::Kind::MicrophoneUnavailable, "thread exited"));
}

}  // namespace

// The old worker is stopped first, because assigning over a joinable std::thread would terminate
// the program.
CaptureHandle& CaptureHandle::operator=(CaptureHandle&& other) noexcept {
  if (this != &other) {
    stop();
    control_ = std::move(other.control_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

// Stop must be sent before the join, or the worker could wait on its queue forever. On a
// moved-from handle the send fails and the thread is not joinable, so nothing happens.
void CaptureHandle::stop() {
  control_.send(CaptureStop{});
  if (thread_.joinable()) thread_.join();
  control_.reset();
}

CaptureSession& CaptureSession::operator=(CaptureSession&& other) noexcept {
  if (this != &other) {
    stop();
    captures = std::move(other.captures);
    mixer = std::move(other.mixer);
    chunks = std::move(other.chunks);
  }
  return *this;
}

// The workers must end before the mixer is joined, since it finishes normally only when both its
// inputs are disconnected. Assigning an empty handle stops each worker in vector order, an order
// that clear() alone does not promise.
void CaptureSession::stop() {
  for (CaptureHandle& capture : captures) capture = CaptureHandle({}, {});
  captures.clear();
  if (mixer.joinable()) mixer.join();
}

std::expected<CaptureSession, RecordingError> start_capture(const Source& source) {
  CaptureSession session;
  if (source.kind != Source::Kind::MicrophoneAndSystemAudio) {
    auto worker = spawn_capture_worker(source);
    if (!worker) return std::unexpected(worker.error());
    session.captures.push_back(std::move(worker->handle));
    session.chunks = std::move(worker->chunks);
    return session;
  }
  // The combined source uses the default microphone, whatever device the source names.
  auto microphone = spawn_capture_worker(Source{Source::Kind::Microphone, std::nullopt});
  if (!microphone) return std::unexpected(microphone.error());
  const Source system_source{Source::Kind::SystemAudio, std::nullopt};
  auto system = spawn_capture_worker(system_source);
  if (!system) return std::unexpected(system.error());  // the microphone's worker stops as it goes
  auto [mixed_tx, mixed_rx] = make_channel<ChunkMessage>();
  try {
    // The mixer thread owns both chunk receivers, so when it ends early the workers' next sends
    // fail and they end too.
    session.mixer = std::thread(
        [mic = std::move(microphone->chunks), sys = std::move(system->chunks), out = std::move(mixed_tx)]() mutable {
          name_this_thread("audio-mix");
          run_mixer(std::move(mic), std::move(sys), std::move(out));
        });
  } catch (const std::system_error& error) {
    return std::unexpected(open_failure(error.what(), system_source));
  }
  // The microphone goes in first because stop() works through this vector from the front.
  session.captures.push_back(std::move(microphone->handle));
  session.captures.push_back(std::move(system->handle));
  session.chunks = std::move(mixed_rx);
  return session;
}

std::vector<std::string> list_input_devices() {
  auto devices = pulse::list_input_devices();
  if (!devices) {
    log::warn(logs::kCapture, "[recording][capture] list_devices_failed error={}", devices.error());
    return {};
  }
  std::vector<std::string> names;
  names.reserve(devices->size());
  for (pulse::Device& device : *devices) names.push_back(std::move(device.name));
  return names;
}

}  // namespace brevo::recording
