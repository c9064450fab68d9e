#pragma once

#include "base/log/log.h"

// The log channels of media reading, declared once: every line it writes goes through one.
namespace brevo::task::media_logs {

// Finding ffmpeg, starting it, probing and scanning.
inline constexpr log::Channel kFfmpeg{"velmorante_lib::task::media_decoder::ffmpeg"};
// Decoding and its progress.
inline constexpr log::Channel kDecoder{"velmorante_lib::task::media_decoder"};

}  // namespace brevo::task::media_logs
