/*
 * Runs the program under test as a child process with its own home folder and talks to it over
 * HTTP on 127.0.0.1. The constructor spawns the child and starts a thread that reads its output,
 * which announces the port and token later requests need. It then waits until the program is
 * ready, has ended or is out of time. An event stream holds a second connection on its own thread,
 * which queues parsed events under a mutex for the waiting test. Shutdown goes in order: stop the
 * child, join the reader, delete the home.
 */
#include "tests/blackbox/black_box_app.h"

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <regex>

extern char** environ;

namespace brevo::blackbox {

namespace fs = std::filesystem;

namespace {

// Curl aborts a transfer when the returned count differs from the bytes it handed over.
size_t append_bytes(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// The random number keeps homes apart when one test process starts several apps.
fs::path fresh_home() {
  std::random_device random;
  fs::path home =
      fs::temp_directory_path() / ("brevo-bb-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  fs::create_directories(home);
  return home;
}

}  // namespace

BlackBoxApp::BlackBoxApp(Options options) {
  home_ = options.home.empty() ? fresh_home() : options.home;
  // Only a home made here is deleted at the end; one passed in stays with the caller, who may have
  // put files in it.
  own_home_ = options.home.empty();
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c".
    auto eq = text.find('=');
    if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  // Keeps a run without a display of its own from opening windows on the screen of whoever runs
  // the tests.
  env.erase("DISPLAY");
  env.erase("WAYLAND_DISPLAY");
  env["HOME"] = home_.string();
  env["XDG_DATA_HOME"] = (home_ / "data").string();
  env["XDG_STATE_HOME"] = (home_ / "state").string();
  env["XDG_CONFIG_HOME"] = (home_ / "config").string();
  env["XDG_RUNTIME_DIR"] = (home_ / "runtime").string();
  fs::create_directories(home_ / "runtime");
  desktop_ = !options.display.empty();
  if (desktop_) {
    env["DISPLAY"] = options.display;
    env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1";
    env["GDK_BACKEND"] = "x11";
  }
  // Applied last, so a test can override any variable set above, even HOME.
  for (const auto& [key, value] : options.extra_env) env[key] = value;
  std::vector<std::string> env_texts;
  for (const auto& [key, value] : env) env_texts.push_back(key + "=" + value);
  // Holds pointers into env_texts, which must be complete by now: growing it later could move the
  // strings and leave the pointers dangling.
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  int pipe_fds[2];
  // Returns before the reader thread exists, which is why the destructor asks whether it can be
  // joined.
  if (::pipe(pipe_fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::string exe = options.executable.string();
  char* argv[] = {exe.data(), nullptr};
  // posix_spawn returns an error number and may leave the pid undefined on failure. A pid of -1
  // means that there is no child to wait for or signal.
  if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // The reader sees the end of the output only when no write end is open, so the parent's copy is
  // closed first. After a failed spawn it ends at once, which also ends the wait below.
  reader_ = std::thread([this, fd = pipe_fds[0]] { read_output(fd); });

  std::unique_lock lock(mutex_);
  line_seen_.wait_for(lock, options.start_timeout, [&] { return started() || exited_; });
}

void BlackBoxApp::read_output(int fd) {
  // The newline is part of the pattern so that a token split between two reads is not taken half:
  // "token=ab" does not match until its line is complete.
  static const std::regex url_line(R"(Brevoscribe UI: http://127\.0\.0\.1:(\d+)/\?token=([0-9a-fA-F]+)\n)");
  char buffer[4096];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    std::lock_guard lock(mutex_);
    output_.append(buffer, static_cast<size_t>(got));
    std::smatch match;
    // Searches all output so far, because the line may arrive in pieces. A port of 0 means that it
    // has not been found yet.
    if (port_ == 0 && std::regex_search(output_, match, url_line)) {
      port_ = static_cast<unsigned short>(std::stoi(match[1]));
      token_ = match[2];
      line_seen_.notify_all();
    }
    if (desktop_ && !desktop_ready_ && output_.find("stage=setup_completed") != std::string::npos) {
      desktop_ready_ = true;
      line_seen_.notify_all();
    }
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  exited_ = true;
  line_seen_.notify_all();
}

// Returns a copy made under the lock, since the reader thread may be appending.
std::string BlackBoxApp::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

// If the transfer fails, the status keeps its initial value and the body may hold a part of the
// answer.
HttpAnswer send_request(const std::string& url, const std::string& method, const std::string& body,
                        const std::vector<std::string>& headers, std::chrono::seconds timeout) {
  HttpAnswer answer;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& header : headers) list = curl_slist_append(list, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "POST") {
    // Curl keeps only the pointer, so the body has to live until the transfer is done.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_bytes);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return answer;
}

HttpAnswer BlackBoxApp::request(const std::string& method, const std::string& path, const std::string& body,
                                const std::vector<std::string>& headers, bool with_token) {
  std::vector<std::string> all = headers;
  if (with_token) all.push_back("Authorization: Bearer " + token_);
  return send_request("http://127.0.0.1:" + std::to_string(port_) + path, method, body, all, std::chrono::seconds(60));
}

HttpAnswer BlackBoxApp::call(const std::string& command, const nlohmann::json& args) {
  // Escaping keeps the command a single path segment: "a/b" becomes "a%2Fb".
  char* escaped = curl_easy_escape(nullptr, command.c_str(), static_cast<int>(command.size()));
  std::string path = std::string("/ipc/") + escaped;
  curl_free(escaped);
  return request("POST", path, args.dump(), {"Content-Type: application/json"});
}

// Polls every 20 ms and gives nothing on timeout or when no child is left. A timeout of zero
// returns without looking at the child.
std::optional<int> BlackBoxApp::wait_exit(std::chrono::milliseconds timeout) {
  if (pid_ < 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // The child is reaped now and the system may reuse its id, so it must not be signalled
      // again.
      pid_ = -1;
      // A signal is stored as a negative number: exit code 3 gives 3, while SIGKILL gives -9.
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      return exit_status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// Asks with SIGTERM and kills only after the timeout. Later calls return the recorded status, so a
// test may stop the app before the destructor does.
int BlackBoxApp::stop(std::chrono::seconds timeout) {
  if (pid_ < 0) return exit_status_;
  ::kill(pid_, SIGTERM);
  if (auto code = wait_exit(timeout)) return *code;
  kill_hard();
  return exit_status_;
}

void BlackBoxApp::kill_hard() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  wait_exit(std::chrono::seconds(10));
}

BlackBoxApp::~BlackBoxApp() {
  // The child has to end first: that closes its side of the pipe and lets the reader finish, so
  // the join cannot hang.
  stop();
  if (reader_.joinable()) reader_.join();
  if (own_home_) {
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
}

size_t on_event_bytes(char* data, size_t size, size_t count, void* target) {
  auto* stream = static_cast<EventStream*>(target);
  std::lock_guard lock(stream->mutex_);
  // Returning 0 for received bytes makes curl end the transfer.
  if (stream->stop_) return 0;
  stream->buffer_.append(data, size * count);
  size_t end;
  // A blank line ends each event. One chunk may hold several events or only part of one, so the
  // unfinished rest stays in the buffer.
  while ((end = stream->buffer_.find("\n\n")) != std::string::npos) {
    std::string block = stream->buffer_.substr(0, end);
    stream->buffer_.erase(0, end + 2);
    if (!block.starts_with("data:")) continue;
    // Parses without exceptions, which must not pass through curl's C code; a block that is not
    // JSON is dropped. The 5 skips "data:".
    auto json = nlohmann::ordered_json::parse(block.substr(5), nullptr, false);
    if (!json.is_discarded()) stream->events_.push_back(std::move(json));
  }
  stream->arrived_.notify_all();
  return size * count;
}

EventStream::EventStream(BlackBoxApp& app) {
  std::string url = "http://127.0.0.1:" + std::to_string(app.port()) + "/ipc/events";
  std::string auth = "Authorization: Bearer " + app.token();
  worker_ = std::thread([this, url, auth] {
    CURL* curl = curl_easy_init();
    curl_slist* list = curl_slist_append(nullptr, auth.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_event_bytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    // Curl calls the progress function only when this is switched off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(
        curl, CURLOPT_XFERINFOFUNCTION, +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
          auto* stream = static_cast<EventStream*>(self);
          std::lock_guard lock(stream->mutex_);
          return stream->stop_ ? 1 : 0;
        });
    curl_easy_perform(curl);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
  });
  // Give the stream a moment to be registered before the caller triggers events.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

std::optional<nlohmann::json> EventStream::wait_for(const std::string& name, std::chrono::milliseconds timeout) {
  auto event = wait_for_ordered(name, timeout);
  if (!event) return std::nullopt;
  return nlohmann::json(*event);
}

// Events with other names are skipped for good, because all waits share one position. If A and
// then B arrived, waiting for B uses up both, and a later wait for A needs a new one.
std::optional<nlohmann::ordered_json> EventStream::wait_for_ordered(const std::string& name,
                                                                    std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // One fixed deadline, so a run of other events cannot stretch the wait.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    for (; consumed_ < events_.size(); ++consumed_) {
      if (events_[consumed_].value("event", "") == name) return events_[consumed_++];
    }
    if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

EventStream::~EventStream() {
  {
    // The lock must be released before the join, because the worker's callbacks take the same
    // mutex and would block forever.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // The progress callback sees the flag within a second and ends the transfer.
  worker_.join();
}

}  // namespace brevo::blackbox
