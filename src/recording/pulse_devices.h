#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recording/sample_format.h"

// The sound server as capture sees it (PulseAudio's API, which PipeWire serves too): input
// devices are sources, system audio is the default sink's monitor source. The server is the one
// named by PULSE_SERVER, else the user's own. Errors come back as the server's texts.
namespace brevo::recording::pulse {

struct DeviceConfig {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
};

struct Device {
  std::string id;    // the server's source name, unique
  std::string name;  // what the user sees (the source's description)
  DeviceConfig config;
  bool monitor = false;  // the monitor of a sink (what it plays)
};

// Input devices (sources that are not monitors), in the server's order.
std::expected<std::vector<Device>, std::string> list_input_devices();
// The server's default source; none when the server names none or it does not exist.
std::expected<std::optional<Device>, std::string> default_input_device();
// The monitor source of the server's default sink; none without a default sink.
std::expected<std::optional<Device>, std::string> default_output_monitor();

// A started recording stream on one source. Blocks are handed to `on_data` on the stream's own
// thread, in order; a failure of the stream or of the server connection (a device unplugged,
// the server gone) is handed to `on_error` once and ends the blocks. Destroying the stream stops
// it; no callback runs afterwards.
class InputStream {
 public:
  using DataCallback = std::function<void(std::span<const std::byte>)>;
  using ErrorCallback = std::function<void(std::string)>;

  static std::expected<std::unique_ptr<InputStream>, std::string> start(const Device& device, DataCallback on_data,
                                                                        ErrorCallback on_error);
  ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

 private:
  struct Connection;
  InputStream() = default;

  DataCallback on_data_;
  ErrorCallback on_error_;
  std::unique_ptr<Connection> connection_;  // last: stopped before the callbacks go
};

}  // namespace brevo::recording::pulse
