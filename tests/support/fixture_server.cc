/*
 * Runs a Python script as a child process and learns its port through a pipe on the child's
 * stdout. The constructor spawns the script and waits for its first line; a matching line sets
 * port_, from which origin() and send() build their URLs. pid_ is recorded whether or not a port
 * arrives, so the destructor also ends a script that stayed silent.
 */
#include "tests/support/fixture_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <curl/curl.h>

extern char** environ;

namespace brevo::testing_support {

namespace {

using Clock = std::chrono::steady_clock;

// The first line written to `fd`, or "" when the writer ends or the deadline passes first.
std::string first_line(int fd, Clock::time_point deadline) {
  std::string line;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Less than a millisecond left truncates to 0 and counts as expired. Interrupted calls come
    // back through here, so retries cannot stretch the wait.
    if (left <= 0) return {};
    pollfd poll_fd{fd, POLLIN, 0};
    int ready = ::poll(&poll_fd, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return {};
    if (ready <= 0) continue;
    char c = 0;
    ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) return {};
    if (c == '\n') return line;
    line.push_back(c);
  }
}

// libcurl may deliver one body in several pieces, hence the append; returning anything but the
// full byte count would make it abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

FixtureServer::FixtureServer(const std::string& script, const std::vector<std::string>& args,
                             std::chrono::milliseconds startup) {
  const auto deadline = Clock::now() + startup;
  int out[2];
  // Close-on-exec, so that no other child started meanwhile keeps the pipe open.
  if (::pipe2(out, O_CLOEXEC) != 0) return;

  std::vector<std::string> argv = {"python3", script};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> arg_ptrs;
  for (auto& arg : argv) arg_ptrs.push_back(arg.data());
  arg_ptrs.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, "/usr/bin/python3", &actions, nullptr, arg_ptrs.data(), environ);
  // This process's write end has to go before the read below: while it stays open, a script that
  // exits never shows as end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned == 0) pid_ = pid;

  if (pid_ > 0) {
    std::string line = first_line(out[0], deadline);
    // "PORT 4711" leaves "4711" after the five-character prefix; any other line keeps port_ at 0,
    // which started() reports as false.
    if (line.starts_with("PORT ")) port_ = std::stoi(line.substr(5));
  }
  ::close(out[0]);
}

FixtureServer::~FixtureServer() {
  // kill() with -1 or 0 would signal whole groups of processes instead of one child.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::string FixtureServer::send(const std::string& method, const std::string& path, const std::string& body) const {
  std::string answer;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return answer;
  std::string url = origin() + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // libcurl keeps only the pointer to the POST data, so `body` has to stay alive until the
  // transfer is done.
  if (method == "POST") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return answer;
}

}  // namespace brevo::testing_support
