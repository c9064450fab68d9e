#pragma once

#include <string>
#include <utility>

namespace brevo::transcribe {

// The error value of the speech pipeline. Its display form is the message alone.
// Not a CodedError on purpose: the message carries the detail (a path, the runtime's text),
// and no command answers with it directly. The modules above turn it into their own coded
// error (model, task) with a fixed user message and log this text.
struct SpeechError {
  enum class Kind { General, NoSpeech };

  Kind kind = Kind::General;
  std::string message;

  static SpeechError general(std::string message) { return {Kind::General, std::move(message)}; }
  const std::string& display() const { return message; }
  bool operator==(const SpeechError&) const = default;
};

}  // namespace brevo::transcribe
