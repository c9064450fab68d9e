#pragma once

// Hostile local clients of the program's listeners, and the measures the tests take of the
// program while they run.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/blackbox/black_box_app.h"

namespace brevo::blackbox {

// A TCP connection to 127.0.0.1:port, or -1. `receive_buffer` > 0 makes the socket's receive
// buffer that small, so a peer that does not read stalls the writer soon.
inline int connect_loopback(unsigned short port, int receive_buffer = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  // A full backlog makes connect wait; it gives up after this and the caller tries again.
  timeval limit{0, 500'000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// `size` connections that each send the start of a request's headers and never finish them;
// whenever the listener drops or turns one away, it connects again at once.
class SlowHeaderCrowd {
 public:
  SlowHeaderCrowd(unsigned short port, int size, std::string partial_head)
      : port_(port), head_(std::move(partial_head)), fds_(static_cast<std::size_t>(size), -1) {
    worker_ = std::thread([this] { run(); });
  }
  ~SlowHeaderCrowd() {
    stop_ = true;
    worker_.join();
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  SlowHeaderCrowd(const SlowHeaderCrowd&) = delete;
  SlowHeaderCrowd& operator=(const SlowHeaderCrowd&) = delete;

  // Connections made so far, the first ones included.
  int connections() const { return connections_.load(); }

 private:
  void run() {
    std::vector<pollfd> watched;
    while (!stop_) {
      for (int& fd : fds_) {
        if (fd >= 0 || stop_) continue;
        fd = connect_loopback(port_);
        if (fd < 0) continue;
        ++connections_;
        if (::send(fd, head_.data(), head_.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
          ::close(fd);
          fd = -1;
        }
      }
      watched.clear();
      for (int fd : fds_) {
        if (fd >= 0) watched.push_back({fd, POLLIN, 0});
      }
      if (::poll(watched.data(), watched.size(), 20) <= 0) continue;
      for (const auto& w : watched) {
        if (w.revents == 0) continue;
        for (int& fd : fds_) {
          if (fd == w.fd) {
            ::close(fd);  // answered (503) or dropped: come back
            fd = -1;
          }
        }
      }
    }
  }

  unsigned short port_;
  std::string head_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread worker_;
};

// `size` connections that each send `greeting` as soon as they connect, then one byte of `drip`
// every `drip_every` (none when it is empty), read and discard whatever they are answered, and
// connect again at once whenever the listener drops or turns one away: clients that hold a place
// (an idle keep-alive connection, a body trickled a byte at a time) for as long as they may.
class HoldingCrowd {
 public:
  HoldingCrowd(unsigned short port, int size, std::string greeting, std::string drip = {},
               std::chrono::milliseconds drip_every = std::chrono::seconds(1))
      : port_(port),
        greeting_(std::move(greeting)),
        drip_(std::move(drip)),
        drip_every_(drip_every),
        held_(static_cast<std::size_t>(size)) {
    worker_ = std::thread([this] { run(); });
  }
  ~HoldingCrowd() {
    stop_ = true;
    worker_.join();
    for (const auto& h : held_) {
      if (h.fd >= 0) ::close(h.fd);
    }
  }
  HoldingCrowd(const HoldingCrowd&) = delete;
  HoldingCrowd& operator=(const HoldingCrowd&) = delete;

  // Connections made so far, the first ones included.
  int connections() const { return connections_.load(); }

 private:
  struct Held {
    int fd = -1;
    std::size_t dripped = 0;
    std::chrono::steady_clock::time_point next_drip;
  };

  void drop(Held& h) {
    ::close(h.fd);
    h.fd = -1;
  }

  void run() {
    std::vector<pollfd> watched;
    char sink[4096];
    while (!stop_) {
      auto now = std::chrono::steady_clock::now();
      for (auto& h : held_) {
        if (stop_) break;
        if (h.fd < 0) {
          h.fd = connect_loopback(port_);
          if (h.fd < 0) continue;
          ++connections_;
          h.dripped = 0;
          h.next_drip = now + drip_every_;
          if (::send(h.fd, greeting_.data(), greeting_.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) drop(h);
          continue;
        }
        if (!drip_.empty() && now >= h.next_drip) {
          char byte = drip_[h.dripped++ % drip_.size()];
          h.next_drip = now + drip_every_;
          if (::send(h.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) drop(h);
        }
      }
      watched.clear();
      for (const auto& h : held_) {
        if (h.fd >= 0) watched.push_back({h.fd, POLLIN, 0});
      }
      if (::poll(watched.data(), watched.size(), 20) <= 0) continue;
      for (const auto& w : watched) {
        if (w.revents == 0) continue;
        for (auto& h : held_) {
          if (h.fd != w.fd) continue;
          // An answer is read and forgotten; the end of the connection means come back.
          if (::recv(h.fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) drop(h);
        }
      }
    }
  }

  unsigned short port_;
  std::string greeting_;
  std::string drip_;
  std::chrono::milliseconds drip_every_;
  std::vector<Held> held_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread worker_;
};

// A client that keeps its connection between calls, as agents' HTTP clients do: before each
// request it looks whether the server has closed the connection meanwhile and, if so, opens a
// new one; it also opens a new one after an answer that said "Connection: close". A request
// whose answer does not come whole is a lost call.
class KeepAliveClient {
 public:
  struct Answer {
    int status = 0;  // 0: the call was lost
    bool close = false;
    std::string body;
  };

  explicit KeepAliveClient(unsigned short port) : port_(port) {}
  ~KeepAliveClient() { drop(); }
  KeepAliveClient(const KeepAliveClient&) = delete;
  KeepAliveClient& operator=(const KeepAliveClient&) = delete;

  // Connections opened so far.
  int connections() const { return connections_; }

  Answer call(const std::string& request, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    if (fd_ >= 0 && closed_meanwhile()) drop();
    if (fd_ < 0) {
      fd_ = connect_loopback(port_);
      if (fd_ < 0) return {};
      ++connections_;
    }
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      drop();
      return {};
    }
    Answer answer = read_answer(std::chrono::steady_clock::now() + limit);
    if (answer.status == 0 || answer.close) drop();
    return answer;
  }

 private:
  // Readable while no answer is owed: the server's end (or a reset), never an answer.
  bool closed_meanwhile() {
    pollfd ready{fd_, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
  }

  Answer read_answer(std::chrono::steady_clock::time_point deadline) {
    std::string in;
    char chunk[64 * 1024];
    while (true) {
      auto end = in.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::string head = in.substr(0, end + 2);
        std::string lower = head;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto at = lower.find("content-length:");
        std::size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 15, 20));
        if (in.size() >= end + 4 + length) {
          Answer answer;
          answer.status = std::stoi(head.substr(9, 3));
          answer.close = lower.find("connection: close\r\n") != std::string::npos;
          answer.body = in.substr(end + 4, length);
          return answer;
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0) return {};
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return {};
      in.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  unsigned short port_;
  int fd_ = -1;
  int connections_ = 0;
};

// `size` clients that each send `request` on a keep-alive connection again as soon as it is
// answered, until destroyed.
class LoopingCallers {
 public:
  LoopingCallers(unsigned short port, int size, std::string request) : request_(std::move(request)) {
    for (int i = 0; i < size; ++i) {
      threads_.emplace_back([this, port] {
        KeepAliveClient client(port);
        while (!stop_) {
          if (client.call(request_, std::chrono::seconds(60)).status != 0) ++answered_;
        }
      });
    }
  }
  ~LoopingCallers() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }
  LoopingCallers(const LoopingCallers&) = delete;
  LoopingCallers& operator=(const LoopingCallers&) = delete;

  int answered() const { return answered_.load(); }

 private:
  std::string request_;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::vector<std::thread> threads_;
};

// A page command on a fresh connection, as the page sends it.
inline HttpAnswer fresh_page_call(const BlackBoxApp& app, const std::string& command,
                                  std::chrono::seconds timeout = std::chrono::seconds(5)) {
  return send_request("http://127.0.0.1:" + std::to_string(app.port()) + "/ipc/" + command, "POST", "{}",
                      {"Authorization: Bearer " + app.token(), "Content-Type: application/json"}, timeout);
}

// Asks `tries` times, `pause` apart: how many were answered 200 within `bound`.
inline int answered_within(const std::function<HttpAnswer()>& ask, std::chrono::milliseconds bound, int tries = 10,
                           std::chrono::milliseconds pause = std::chrono::milliseconds(200)) {
  int in_time = 0;
  std::string seen;
  for (int i = 0; i < tries; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto answer = ask();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (answer.status == 200 && took <= bound) ++in_time;
    seen += " " + std::to_string(answer.status) + "/" + std::to_string(took.count()) + "ms";
    std::this_thread::sleep_for(pause);
  }
  std::printf("answers (status/time):%s\n", seen.c_str());
  return in_time;
}

// The program's resident memory in bytes (0 when it cannot be read).
inline std::size_t resident_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

inline std::size_t open_descriptors(pid_t pid) {
  std::size_t count = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++count;
  }
  return count;
}

}  // namespace brevo::blackbox
