#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/core/command_args.h"
#include "base/json/json_cursor.h"

namespace brevo::settings {

// The longest input device name a command stores. The system's source names (an ALSA card's
// long name with its profile, e.g. "alsa_input.usb-Vendor_Product_Serial-00.analog-stereo") are
// a few hundred bytes at most.
inline constexpr std::size_t kMaxDeviceNameBytes = 1024;

// Where a recording takes its sound from.
struct RecordingSource {
  enum class Kind : std::uint8_t { Microphone, SystemAudio, MicrophoneAndSystemAudio };
  Kind kind = Kind::Microphone;
  // Only for the microphone: the input device name, or none for the default input.
  std::optional<std::string> device;

  bool includes_system_audio() const { return kind != Kind::Microphone; }
  // The system sound alone, without a microphone.
  bool is_system_audio() const { return kind == Kind::SystemAudio; }
  friend bool operator==(const RecordingSource&, const RecordingSource&) = default;
};
inline constexpr std::array<std::string_view, 3> kRecordingSourceKinds = {"microphone", "systemAudio",
                                                                          "microphoneAndSystemAudio"};
std::string_view to_text(RecordingSource::Kind kind);

// The one decoder of a recording source: an object tagged by "kind" (anywhere among its
// members); "device" counts only for the microphone, where it must be a string or null. Other
// members are passed over. Fails by throwing JsonFault, position included.
RecordingSource read_recording_source(JsonCursor& cursor);

// A command argument, read by the same decoder; the failure has no position.
std::expected<RecordingSource, std::string> decode_recording_source(const nlohmann::json& value);

// {"kind": ...} with "device" (null when unset) for the microphone only.
nlohmann::ordered_json recording_source_to_json(const RecordingSource& source);

}  // namespace brevo::settings

namespace brevo {

template <>
struct ArgReader<settings::RecordingSource> {
  static std::expected<settings::RecordingSource, std::string> read(const nlohmann::json& value) {
    auto source = settings::decode_recording_source(value);
    if (source && source->device && source->device->size() > settings::kMaxDeviceNameBytes) {
      return std::unexpected(fmt::format("device name is {} bytes long, at most {} are allowed", source->device->size(),
                                         settings::kMaxDeviceNameBytes));
    }
    return source;
  }
};

}  // namespace brevo
