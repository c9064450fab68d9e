/*
 * Turns interleaved device samples into mono floats. The typed entry points differ only in the
 * scaling they pass to one shared averaging loop.
 */
#include "recording/sample_format.h"

namespace brevo::recording {

namespace {

template <class T, class Convert>
std::vector<float> to_mono(std::span<const T> block, std::uint16_t channels, Convert convert) {
  std::vector<float> out;
  if (channels == 0) return out;
  // Whole frames only: 5 samples on 2 channels give 2 frames.
  const std::size_t frames = block.size() / channels;
  out.reserve(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < channels; ++c) sum += convert(block[f * channels + c]);
    out.push_back(sum / static_cast<float>(channels));
  }
  return out;
}

}  // namespace

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return "i8";
    case SampleFormat::I16:
      return "i16";
    case SampleFormat::I24:
      return "i24";
    case SampleFormat::I32:
      return "i32";
    case SampleFormat::I64:
      return "i64";
    case SampleFormat::U8:
      return "u8";
    case SampleFormat::U16:
      return "u16";
    case SampleFormat::U32:
      return "u32";
    case SampleFormat::U64:
      return "u64";
    case SampleFormat::F32:
      return "f32";
    case SampleFormat::F64:
      return "f64";
  }
  // Reached only by a value outside the enum.
  return "f32";
}

// Matches the mono_from_ functions below; a format added here needs one too.
bool capture_supports(SampleFormat format) {
  return format == SampleFormat::I16 || format == SampleFormat::I32 || format == SampleFormat::U16 ||
         format == SampleFormat::F32;
}

std::vector<float> mono_from_i16(std::span<const std::int16_t> block, std::uint16_t channels) {
  return to_mono(block, channels, [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
}

std::vector<float> mono_from_i32(std::span<const std::int32_t> block, std::uint16_t channels) {
  // Floats cannot hold every 32-bit value, so 2147483647 rounds up and gives exactly 1.0.
  return to_mono(block, channels, [](std::int32_t s) { return static_cast<float>(s) / 2147483648.0f; });
}

std::vector<float> mono_from_u16(std::span<const std::uint16_t> block, std::uint16_t channels) {
  // Silence sits at 32768: 0 gives -1, 32768 gives 0.
  return to_mono(block, channels, [](std::uint16_t s) { return (static_cast<float>(s) - 32768.0f) / 32768.0f; });
}

std::vector<float> mono_from_f32(std::span<const float> block, std::uint16_t channels) {
  // Passed on unscaled and unclamped.
  return to_mono(block, channels, [](float s) { return s; });
}

}  // namespace brevo::recording
