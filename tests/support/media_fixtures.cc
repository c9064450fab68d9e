/*
 * Makes small audio and video files by running command-line tools and checking what they leave
 * behind. Each maker builds an output path and an argument list, run_tool() runs it and captures
 * the output, and made() turns the outcome into either the path or an error text. Makers share no
 * state, so one file's path can be passed as the source of the next. The text file is the
 * exception: it is written directly, and only its check goes through made().
 */
#include "tests/support/media_fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace brevo::testing_support {

namespace fs = std::filesystem;

namespace {

// Used in error messages only: arguments are joined by spaces without quoting, so one that
// contains spaces cannot be told from several.
std::string command_line(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& a : argv) out += (out.empty() ? "" : " ") + a;
  return out;
}

// Paths handed to ffmpeg as inputs: "file:" keeps a name from being read as an option or URL.
std::string ffmpeg_input(const fs::path& p) { return "file:" + fs::absolute(p).string(); }

// A tool's own error takes precedence. A zero exit status is not enough by itself: a missing or
// empty output file is also reported as an error.
MediaResult made(const fs::path& path, std::expected<void, std::string> ran) {
  if (!ran) return std::unexpected(ran.error());
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) == 0) {
    return std::unexpected("no output at " + path.string());
  }
  return path;
}

// Fixed to milliseconds, the form both ffmpeg and sox take as a duration: 1.5 becomes "1.500".
std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", s);
  return text;
}

}  // namespace

std::expected<void, std::string> run_tool(const std::vector<std::string>& argv) {
  // The tool's output goes to an unnamed temporary file, read back only on failure.
  FILE* log = std::tmpfile();
  if (log == nullptr) return std::unexpected(std::string("tmpfile: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With stdin at /dev/null a tool that asks a question gets end of file instead of waiting on the
  // terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Both streams are duplicates of one descriptor and share its file offset, so their output lands
  // in order and neither overwrites the other.
  posix_spawn_file_actions_adddup2(&actions, fileno(log), 1);
  posix_spawn_file_actions_adddup2(&actions, fileno(log), 2);
  // posix_spawnp() wants pointers to non-const characters, hence a copy that lives until the call
  // returns.
  std::vector<std::string> owned = argv;
  std::vector<char*> args;
  for (auto& a : owned) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The error number is the return value here, not errno.
  if (spawned != 0) {
    std::fclose(log);
    return std::unexpected(command_line(argv) + ": " + std::strerror(spawned));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal counts as failure too. The message below carries the raw wait status, so on
  // Linux an exit code of 1 shows as 256.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    std::fclose(log);
    return {};
  }
  // The child's writes moved the offset this stream shares with it, so reading has to go back to
  // the start.
  std::rewind(log);
  std::string output;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, log)) > 0;) output.append(buffer, got);
  std::fclose(log);
  return std::unexpected(command_line(argv) + " failed (status " + std::to_string(status) + "): " + output);
}

MediaResult make_speech_wav(const fs::path& dir, const std::string& text, const std::string& name) {
  const fs::path out = dir / name;
  // "--" ends the options, so text beginning with a dash is still spoken.
  return made(out, run_tool({"espeak-ng", "-v", "en", "-w", out.string(), "--", text}));
}

MediaResult make_stereo_flac(const fs::path& dir, const fs::path& source, const std::string& name) {
  const fs::path out = dir / name;
  // sox applies format options to the file that follows them, so the rate and channel count
  // describe the output. The absolute path keeps a name with a leading dash from being read as an
  // option.
  return made(out, run_tool({"sox", "--no-show-progress", fs::absolute(source).string(), "-r", "44100", "-c", "2",
                             fs::absolute(out).string()}));
}

MediaResult make_mp3(const fs::path& dir, const fs::path& source, const std::string& name) {
  const fs::path out = dir / name;
  return made(out, run_tool({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i",
                             ffmpeg_input(source), "-codec:a", "libmp3lame", "-b:a", "64k", ffmpeg_input(out)}));
}

MediaResult make_two_track_video(const fs::path& dir, const TwoTrackVideo& shape, const std::string& name) {
  const fs::path out = dir / name;
  // The inputs are numbered in order: 0 the picture, 1 and 2 the tones. -itsoffset shifts only the
  // input after it, and the explicit maps are needed because ffmpeg would otherwise choose a
  // single audio stream. With the default shape the first tone runs from 0 to 1.0 s, nothing
  // sounds until 1.5 s, and the second ends at 3.0 s with the picture.
  return made(out, run_tool({"ffmpeg",
                             "-hide_banner",
                             "-nostdin",
                             "-loglevel",
                             "error",
                             "-y",
                             "-f",
                             "lavfi",
                             "-i",
                             "testsrc=size=64x48:rate=10:duration=" + seconds(shape.seconds),
                             "-f",
                             "lavfi",
                             "-i",
                             "sine=frequency=440:sample_rate=22050:duration=" + seconds(shape.first_seconds),
                             "-itsoffset",
                             seconds(shape.second_start),
                             "-f",
                             "lavfi",
                             "-i",
                             "sine=frequency=660:sample_rate=22050:duration=" + seconds(shape.second_seconds),
                             "-map",
                             "0:v",
                             "-map",
                             "1:a",
                             "-map",
                             "2:a",
                             "-c:v",
                             "mpeg4",
                             "-c:a",
                             "aac",
                             ffmpeg_input(out)}));
}

MediaResult make_video_without_audio(const fs::path& dir, const std::string& name) {
  const fs::path out = dir / name;
  return made(out, run_tool({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                             "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4", ffmpeg_input(out)}));
}

MediaResult make_text_named_mp3(const fs::path& dir, const std::string& name) {
  const fs::path out = dir / name;
  // The temporary stream closes at the end of this statement, so the text is on disk before made()
  // checks the size.
  std::ofstream(out) << "This is a note, not a recording.\n";
  return made(out, {});
}

MediaResult make_tone(const fs::path& dir, double duration, int rate, int channels, const std::string& name) {
  const fs::path out = dir / name;
  // -n stands for an empty input; the synth effect after the output name generates the sound and
  // sets its length.
  return made(out,
              run_tool({"sox", "--no-show-progress", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels),
                        fs::absolute(out).string(), "synth", seconds(duration), "sine", "440"}));
}

}  // namespace brevo::testing_support
