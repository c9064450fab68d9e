/*
 * Talks to the sound server in two ways. Short queries (device lists, default names, a sink's
 * monitor) run on the calling thread: connect() pumps a private loop until the server answers, the
 * reply callbacks copy what they need into locals, and the connection closes when the Query goes.
 * A recording stream instead gets its own loop thread, whose lock guards the Connection shared by
 * start(), the callbacks and the destructor. start() holds that lock while it brings up first the
 * context and then the stream, sleeping until a state callback signals it.
 */
#include "recording/pulse_devices.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <cstring>

namespace brevo::recording::pulse {

namespace {

// The formats capture reads natively; any other is converted to f32 by the server, since it
// converts for every client anyway.
SampleFormat capture_format(pa_sample_format_t format) {
  // The choice goes into DeviceConfig, and start() later asks the server for just that format. A
  // 24-bit or big-endian source matches neither case, so it is recorded as F32.
  switch (format) {
    case PA_SAMPLE_S16LE:
      return SampleFormat::I16;
    case PA_SAMPLE_S32LE:
      return SampleFormat::I32;
    default:
      return SampleFormat::F32;
  }
}

// The way back from capture_format for the three formats it yields. Both must change together, or
// a stream would be opened in another format than the one its config announces.
pa_sample_format_t to_pulse(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16:
      return PA_SAMPLE_S16LE;
    case SampleFormat::I32:
      return PA_SAMPLE_S32LE;
    default:
      return PA_SAMPLE_FLOAT32LE;
  }
}

// Sizes one sample for the fragment computed in start(). The formats capture_format yields, I16,
// I32 and F32, take 2, 4 and 4 bytes.
std::size_t bytes_per_sample(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16:
    case SampleFormat::U16:
      return 2;
    default:
      return 4;
  }
}

Device device_of(const pa_source_info& info) {
  Device device;
  // The strings in `info` live only as long as the server's callback, so they are copied here. A
  // source without a description is shown under its id.
  device.id = info.name ? info.name : "";
  device.name = info.description ? info.description : device.id;
  device.config.sample_rate = info.sample_spec.rate;
  device.config.channels = info.sample_spec.channels;
  device.config.format = capture_format(info.sample_spec.format);
  // A source that belongs to no sink carries PA_INVALID_INDEX here; any other value means it
  // replays what that sink plays.
  device.monitor = info.monitor_of_sink != PA_INVALID_INDEX;
  return device;
}

// One short connection for queries, driven by its own main loop on the calling thread.
class Query {
 public:
  // Returns only a connection that is ready for queries. On an early return the half-built Query
  // is destroyed, and its destructor copes with whichever of loop and context is still null.
  static std::expected<std::unique_ptr<Query>, std::string> connect() {
    auto query = std::unique_ptr<Query>(new Query());
    query->loop_ = pa_mainloop_new();
    if (!query->loop_) return std::unexpected(std::string("cannot create a sound server loop"));
    query->context_ = pa_context_new(pa_mainloop_get_api(query->loop_), "brevoscribe");
    if (!query->context_) return std::unexpected(std::string("cannot create a sound server context"));
    // PA_CONTEXT_NOAUTOSPAWN keeps the library from launching a server when none runs, so that
    // case comes back as an error text.
    if (pa_context_connect(query->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return std::unexpected(query->error_text());
    }
    while (true) {
      pa_context_state_t state = pa_context_get_state(query->context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) return std::unexpected(query->error_text());
      // Nothing else drives this loop, so the state can change only inside this call. The 1 makes
      // it block until there is an event, which spares a busy wait.
      if (pa_mainloop_iterate(query->loop_, 1, nullptr) < 0) return std::unexpected(query->error_text());
    }
    return query;
  }

  // The context uses the loop's API, so it is disconnected and released before the loop is freed.
  ~Query() {
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }

  // Runs one operation to its end.
  std::expected<void, std::string> wait(pa_operation* operation) {
    if (!operation) return std::unexpected(error_text());
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
      if (pa_mainloop_iterate(loop_, 1, nullptr) < 0) {
        pa_operation_unref(operation);
        return std::unexpected(error_text());
      }
    }
    pa_operation_unref(operation);
    return {};
  }

  std::expected<std::vector<Device>, std::string> sources(const char* by_name) {
    std::vector<Device> devices;
    // The callback runs once per source with eol 0, then once more with a non-zero eol and no
    // info, for the end of the list or an error. The lambda captures nothing because the C API
    // takes a plain function pointer; the vector travels through `out`.
    auto collect = [](pa_context*, const pa_source_info* info, int eol, void* out) {
      if (eol == 0 && info) static_cast<std::vector<Device>*>(out)->push_back(device_of(*info));
    };
    pa_operation* op = by_name ? pa_context_get_source_info_by_name(context_, by_name, collect, &devices)
                               : pa_context_get_source_info_list(context_, collect, &devices);
    if (auto done = wait(op); !done) return std::unexpected(done.error());
    return devices;
  }

  // Default source and sink names; empty when the server names none.
  std::expected<std::pair<std::string, std::string>, std::string> defaults() {
    std::pair<std::string, std::string> names;
    // A name the server leaves null keeps its empty string, which callers read as "none".
    auto read = [](pa_context*, const pa_server_info* info, void* out) {
      auto* pair = static_cast<std::pair<std::string, std::string>*>(out);
      if (info && info->default_source_name) pair->first = info->default_source_name;
      if (info && info->default_sink_name) pair->second = info->default_sink_name;
    };
    if (auto done = wait(pa_context_get_server_info(context_, read, &names)); !done) {
      return std::unexpected(done.error());
    }
    return names;
  }

  // Looks a sink up by name and gives the name of its monitor source. An unknown sink leaves the
  // string empty, and source_named then turns that into no device.
  std::expected<std::string, std::string> monitor_of_sink(const std::string& sink) {
    std::string monitor;
    auto read = [](pa_context*, const pa_sink_info* info, int eol, void* out) {
      if (eol == 0 && info && info->monitor_source_name) *static_cast<std::string*>(out) = info->monitor_source_name;
    };
    if (auto done = wait(pa_context_get_sink_info_by_name(context_, sink.c_str(), read, &monitor)); !done) {
      return std::unexpected(done.error());
    }
    return monitor;
  }

  std::string error_text() const {
    return context_ ? pa_strerror(pa_context_errno(context_)) : "no sound server connection";
  }

 private:
  Query() = default;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

std::expected<std::optional<Device>, std::string> source_named(Query& query, const std::string& name) {
  if (name.empty()) return std::optional<Device>();
  auto found = query.sources(name.c_str());
  // An unknown name answers an error from the server: that is "no such device", not a failure.
  if (!found || found->empty()) return std::optional<Device>();
  return std::optional<Device>(found->front());
}

}  // namespace

std::expected<std::vector<Device>, std::string> list_input_devices() {
  auto query = Query::connect();
  if (!query) return std::unexpected(query.error());
  auto sources = (*query)->sources(nullptr);
  if (!sources) return std::unexpected(sources.error());
  // Monitors carry what a sink plays rather than what a microphone hears, so they are taken out of
  // the list.
  std::erase_if(*sources, [](const Device& device) { return device.monitor; });
  return sources;
}

std::expected<std::optional<Device>, std::string> default_input_device() {
  auto query = Query::connect();
  if (!query) return std::unexpected(query.error());
  auto names = (*query)->defaults();
  if (!names) return std::unexpected(names.error());
  return source_named(**query, names->first);
}

// Goes in three steps on one connection: default sink name, that sink's monitor source name, then
// the full Device for it. The last step is needed because the stream wants the monitor's own rate,
// channels and format.
std::expected<std::optional<Device>, std::string> default_output_monitor() {
  auto query = Query::connect();
  if (!query) return std::unexpected(query.error());
  auto names = (*query)->defaults();
  if (!names) return std::unexpected(names.error());
  if (names->second.empty()) return std::optional<Device>();
  auto monitor = (*query)->monitor_of_sink(names->second);
  if (!monitor) return std::unexpected(monitor.error());
  return source_named(**query, *monitor);
}

// The stream lives on its own main-loop thread; its callbacks run there with the loop's lock
// held, so holding that lock keeps them out.
struct InputStream::Connection {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  // Not owned: the InputStream owns this Connection and destroys it before its callbacks, so the
  // pointer holds for as long as a callback can run.
  InputStream* owner = nullptr;
  // Set under the loop's lock by the destructor; from then on neither blocks nor errors are handed
  // out.
  bool stopping = false;
  bool failed = false;  // the error callback has run

  std::string error_text() const { return context ? pa_strerror(pa_context_errno(context)) : "no sound server"; }

  // Once the stream runs, a failure of the stream or of the connection ends its blocks.
  void fail_once() {
    if (stopping || failed) return;
    // Set before the callback is called, so a second state change, such as the context failing
    // after its stream, reports nothing and on_read hands out no more blocks.
    failed = true;
    owner->on_error_(error_text());
  }

  static void on_context_state(pa_context* context, void* self) {
    auto* connection = static_cast<Connection*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
      // Without a stream, start() is still waiting for the context and returns the failure itself.
      if (connection->stream) connection->fail_once();
    }
    // Wakes start() if it sleeps in pa_threaded_mainloop_wait; it then reads the state again.
    pa_threaded_mainloop_signal(connection->loop, 0);
  }

  static void on_stream_state(pa_stream* stream, void* self) {
    auto* connection = static_cast<Connection*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) connection->fail_once();
    pa_threaded_mainloop_signal(connection->loop, 0);
  }

  static void on_read(pa_stream* stream, std::size_t, void* self) {
    auto* connection = static_cast<Connection*>(self);
    const void* data = nullptr;
    std::size_t bytes = 0;
    // One wake-up can find several fragments queued, so the loop runs until the buffer is empty.
    while (pa_stream_readable_size(stream) > 0) {
      // A length of zero means there is nothing to read, and pa_stream_drop must not be called
      // then.
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      // Null data with a non-zero length is a hole in the recording. Nothing is handed out for it,
      // yet it must still be dropped below or the read position would stay on it.
      if (data && !connection->stopping && !connection->failed) {
        connection->owner->on_data_(std::span<const std::byte>(static_cast<const std::byte*>(data), bytes));
      }
      pa_stream_drop(stream);
    }
  }

  // Must not run on the loop's own thread, which means an InputStream must not be destroyed from
  // inside its data or error callback: taking the lock and stopping the loop are both barred
  // there.
  ~Connection() {
    if (loop) {
      pa_threaded_mainloop_lock(loop);
      stopping = true;
      if (stream) {
        // The callbacks go before the disconnect, since disconnecting changes the state and would
        // otherwise call back into an object being destroyed.
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
      }
      if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
      }
      // The stop waits for the loop thread to finish, and that thread needs the lock to do so;
      // stopping with the lock held would hang.
      pa_threaded_mainloop_unlock(loop);
      pa_threaded_mainloop_stop(loop);
      pa_threaded_mainloop_free(loop);
    }
  }
};

std::expected<std::unique_ptr<InputStream>, std::string> InputStream::start(const Device& device, DataCallback on_data,
                                                                            ErrorCallback on_error) {
  pa_sample_spec spec{};
  spec.format = to_pulse(device.config.format);
  spec.rate = device.config.sample_rate;
  spec.channels = static_cast<std::uint8_t>(device.config.channels);
  // Refuses values no stream can have, such as the zero rate and zero channels of a Device left at
  // its defaults, before anything is created.
  if (!pa_sample_spec_valid(&spec)) return std::unexpected(std::string("invalid sample specification"));

  auto stream = std::unique_ptr<InputStream>(new InputStream());
  stream->on_data_ = std::move(on_data);
  stream->on_error_ = std::move(on_error);
  stream->connection_ = std::make_unique<Connection>();
  Connection& c = *stream->connection_;
  c.owner = stream.get();
  c.loop = pa_threaded_mainloop_new();
  if (!c.loop) return std::unexpected(std::string("cannot create a sound server loop"));
  c.context = pa_context_new(pa_threaded_mainloop_get_api(c.loop), "brevoscribe");
  if (!c.context) return std::unexpected(std::string("cannot create a sound server context"));
  pa_context_set_state_callback(c.context, &Connection::on_context_state, &c);
  if (pa_context_connect(c.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return std::unexpected(c.error_text());
  }
  // Taken before the thread starts, so no state change can slip in between reading the state and
  // going to sleep, and no signal is missed.
  pa_threaded_mainloop_lock(c.loop);
  // Failures from here on leave through this helper, because destroying `stream` on return stops
  // the loop thread and needs the lock released. The error text is built by the caller of the
  // helper, while the lock is still held.
  auto unlock_with = [&](std::string text) {
    pa_threaded_mainloop_unlock(c.loop);
    return std::unexpected(std::move(text));
  };
  if (pa_threaded_mainloop_start(c.loop) < 0) return unlock_with("cannot start the sound server loop");
  while (pa_context_get_state(c.context) != PA_CONTEXT_READY) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c.context))) return unlock_with(c.error_text());
    // Gives up the lock while asleep and holds it again on return. Steps such as connecting and
    // authorizing signal too, hence the loop around it.
    pa_threaded_mainloop_wait(c.loop);
  }

  c.stream = pa_stream_new(c.context, "recording", &spec, nullptr);
  if (!c.stream) return unlock_with(c.error_text());
  pa_stream_set_state_callback(c.stream, &Connection::on_stream_state, &c);
  pa_stream_set_read_callback(c.stream, &Connection::on_read, &c);
  // Blocks of about 10 ms; a vanished device ends the stream instead of moving it elsewhere.
  const std::size_t frame_bytes = bytes_per_sample(device.config.format) * device.config.channels;
  // The fields left at zero concern playback only. A maxlength of all ones lets the server choose
  // its largest buffer.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // A hundredth of a second in whole frames: 48000 Hz stereo I16 gives 480 frames of 4 bytes, 1920
  // bytes. The max keeps one frame for rates below 100, where the division gives 0.
  attr.fragsize = static_cast<std::uint32_t>(frame_bytes * std::max<std::uint32_t>(1, device.config.sample_rate / 100));
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(c.stream, device.id.c_str(), &attr, flags) < 0) return unlock_with(c.error_text());
  while (pa_stream_get_state(c.stream) != PA_STREAM_READY) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(c.stream))) {
      c.failed = true;  // reported to the caller, not to the error callback
      return unlock_with(c.error_text());
    }
    pa_threaded_mainloop_wait(c.loop);
  }
  // Blocks can reach `on_data` before the caller holds the returned stream, so the callback must
  // not count on having it.
  pa_threaded_mainloop_unlock(c.loop);
  return stream;
}

// Defined here because destroying the unique_ptr needs the complete Connection, which the header
// only declares.
InputStream::~InputStream() { connection_.reset(); }

}  // namespace brevo::recording::pulse
