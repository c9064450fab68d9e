#pragma once

// Media files made at test time with the real tools (espeak-ng, sox, ffmpeg), for tests that
// need audio and video a user would drop on the program. Each call writes one file into `dir`
// and answers its path, or the failing tool's command and output.
//
//   auto wav = make_speech_wav(dir);                   // espeak-ng speech, 22.05 kHz mono
//   auto flac = make_stereo_flac(dir, *wav);            // the same speech, 44.1 kHz stereo
//   auto mp4 = make_two_track_video(dir);              // video + two audio tracks, one late

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace brevo::testing_support {

using MediaResult = std::expected<std::filesystem::path, std::string>;

// Runs a program found on PATH with its arguments (no shell) and waits for it. The error holds
// the command line and what it printed.
std::expected<void, std::string> run_tool(const std::vector<std::string>& argv);

// Spoken English text as a WAV file (espeak-ng's own format: 22,050 Hz mono 16-bit).
MediaResult make_speech_wav(const std::filesystem::path& dir, const std::string& text = "one two three four five",
                            const std::string& name = "speech.wav");
// `source` converted to 44.1 kHz stereo FLAC with sox.
MediaResult make_stereo_flac(const std::filesystem::path& dir, const std::filesystem::path& source,
                             const std::string& name = "speech.flac");
// `source` as an MP3 (ffmpeg).
MediaResult make_mp3(const std::filesystem::path& dir, const std::filesystem::path& source,
                     const std::string& name = "speech.mp3");

// An MP4 of `seconds` with a small video stream (stream 0) and two AAC tracks: stream 1 a tone
// from the start lasting `first_seconds`, stream 2 another tone starting at `second_start` and
// lasting `second_seconds`.
struct TwoTrackVideo {
  double seconds = 3.0;
  double first_seconds = 1.0;
  double second_start = 1.5;
  double second_seconds = 1.5;
};
MediaResult make_two_track_video(const std::filesystem::path& dir, const TwoTrackVideo& shape = {},
                                 const std::string& name = "two_tracks.mp4");
// An MP4 with a video stream only.
MediaResult make_video_without_audio(const std::filesystem::path& dir, const std::string& name = "silent_video.mp4");
// A plain text file whose name says MP3.
MediaResult make_text_named_mp3(const std::filesystem::path& dir, const std::string& name = "not_audio.mp3");
// A sine tone of `seconds` at `rate` Hz with `channels` channels, in the format the name's
// extension gives (sox: .wav, .flac, ...). Long inputs for benchmarks are made this way.
MediaResult make_tone(const std::filesystem::path& dir, double seconds, int rate, int channels,
                      const std::string& name);

}  // namespace brevo::testing_support
