#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Device sample blocks to mono float: every frame becomes the mean of its channels.
namespace brevo::recording {

enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U32, U64, F32, F64 };

// The lower-case name, as in "unsupported sample format u8".
std::string_view sample_format_name(SampleFormat format);
// Capture takes i16, i32, u16 and f32.
bool capture_supports(SampleFormat format);

// One sample per whole frame: the sum of the converted samples (in order, from zero) divided by
// the channel count; a trailing partial frame is dropped. `channels` must be above 0.
std::vector<float> mono_from_i16(std::span<const std::int16_t> block, std::uint16_t channels);
std::vector<float> mono_from_i32(std::span<const std::int32_t> block, std::uint16_t channels);
std::vector<float> mono_from_u16(std::span<const std::uint16_t> block, std::uint16_t channels);
std::vector<float> mono_from_f32(std::span<const float> block, std::uint16_t channels);

}  // namespace brevo::recording
