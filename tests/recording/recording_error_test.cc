/*
 * Pins the outward forms of recording errors: the numeric code, the message shown to the user and
 * the debug text. It also pins which kind the helper constructors pick for a given audio source.
 * Only the debug text may repeat the technical detail.
 */
#include <gtest/gtest.h>

#include "recording/recording_error.h"

namespace brevo::recording {
namespace {

using Kind = RecordingError::Kind;

TEST(RecordingError, CodesFollowTheVariantOrderAndMessagesNeverCarryTheDetail) {
  auto cases = RecordingError::cases();
  ASSERT_EQ(cases.size(), 14u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Codes are the prefix 4150 and a two-digit position counted from one: index 0 gives 415001
    // and index 9 gives 415010, so inserting a kind in the middle shifts every code after it.
    EXPECT_EQ(cases[i].code, "4150" + std::string(i + 1 < 10 ? "0" : "") + std::to_string(i + 1));
  }
  const RecordingError disconnected(Kind::SystemAudioDisconnected, "device \"hw:1\" gone");
  EXPECT_EQ(disconnected.code(), "415010");
  EXPECT_EQ(disconnected.message(), "播放设备已断开，录音已停止");
  // Quotes inside the detail come out escaped, and a kind without detail prints as its bare name.
  EXPECT_EQ(disconnected.debug_string(), R"(SystemAudioDisconnected { detail: "device \"hw:1\" gone" })");
  EXPECT_EQ(RecordingError(Kind::NoSpeech).debug_string(), "NoSpeech");
  EXPECT_EQ(RecordingError(Kind::TranscriptionFailed).code(), "415014");
}

TEST(RecordingError, ConstructorsChooseTheVariantBySource) {
  const Source mic{Source::Kind::Microphone, std::string("USB")};
  const Source system{Source::Kind::SystemAudio, std::nullopt};
  const Source both{Source::Kind::MicrophoneAndSystemAudio, std::nullopt};
  // A source that records both sides reports a failed opening as a microphone error.
  struct Case {
    RecordingError error;
    Kind kind;
  } cases[] = {
      {open_failure("busy", mic), Kind::MicrophoneUnavailable},
      {open_failure("busy", both), Kind::MicrophoneUnavailable},
      {open_failure("busy", system), Kind::SystemAudioUnavailable},
      {stream_failure("gone", mic), Kind::MicrophoneDisconnected},
      {stream_failure("gone", system), Kind::SystemAudioDisconnected},
      {system_audio_open_failure("no output device"), Kind::SystemAudioUnavailable},
      {wav_write_failure("disk full"), Kind::WriteFailed},
      {file_write_failure(""), Kind::WriteFailed},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.kind(), c.kind) << c.error.debug_string();
  // These indexes count rows of the table above, so a new row belongs at its end.
  EXPECT_EQ(cases[5].error.detail(), "no output device");
  EXPECT_EQ(cases[7].error.detail(), "");
}

}  // namespace
}  // namespace brevo::recording
