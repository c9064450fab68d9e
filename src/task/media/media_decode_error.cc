/*
 * Turns a decode error into text, with the detail in parentheses only for the two kinds that carry
 * one.
 */
#include "task/media/media_decode.h"

namespace brevo::task {

std::string MediaDecodeError::debug_text() const {
  switch (kind) {
    case MediaDecodeErrorKind::FfmpegMissing:
      return "FfmpegMissing(" + detail + ")";
    case MediaDecodeErrorKind::NoAudioTrack:
      return "NoAudioTrack";
    case MediaDecodeErrorKind::DecodeFailed:
      return "DecodeFailed(" + detail + ")";
    case MediaDecodeErrorKind::EmptyAudio:
      return "EmptyAudio";
    case MediaDecodeErrorKind::Cancelled:
      return "Cancelled";
  }
  // Reached only by a kind that matches no enumerator.
  return "DecodeFailed(" + detail + ")";
}

}  // namespace brevo::task
