// A program that dies in a chosen way after installing the crash hooks, for the crash record
// tests: a fault inside the allocator, or a stack overflow on a thread other than the main one.
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/diagnostics/crash_log.h"
#include "base/core/runtime.h"
#include "shell/bridge/bridge_server.h"
#include "shell/plugins/plugin_router.h"
#include "tests/support/fake_app_handle.h"

#if !defined(__SANITIZE_ADDRESS__)
// The allocator replaced by one that holds a lock of its own around glibc's, as every allocator
// does; once armed it faults while holding it. A crash handler that allocates then waits on that
// lock for ever.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace {
pthread_mutex_t allocator_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<bool> fault_in_allocator{false};

struct AllocatorLock {
  AllocatorLock() {
    pthread_mutex_lock(&allocator_lock);
    if (fault_in_allocator.load()) ::raise(SIGSEGV);
  }
  ~AllocatorLock() { pthread_mutex_unlock(&allocator_lock); }
};
}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  AllocatorLock lock;
  return __libc_malloc(size);
}
void free(void* block) {
  AllocatorLock lock;
  __libc_free(block);
}
void* calloc(std::size_t count, std::size_t size) {
  AllocatorLock lock;
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  AllocatorLock lock;
  return __libc_realloc(block, size);
}
}
#endif

namespace {

volatile bool keep_recursing = true;

[[gnu::noinline]] int overflow_stack(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (!keep_recursing) return frame[0];
  return overflow_stack(depth + 1) + frame[0];
}

void overflow_as(const char* thread_name) {
  pthread_setname_np(pthread_self(), thread_name);
  overflow_stack(0);
}

[[noreturn]] void wait_for_the_end() {
  while (true) ::pause();
}

int overflow_on_bridge_thread() {
  auto app = std::make_shared<brevo::testing_support::FakeAppHandle>();
  auto events = std::make_shared<brevo::shell::EventHub>();
  auto services = brevo::shell::PluginServices::headless(events);
  brevo::shell::BridgeConfig config;
  config.token = std::string(40, 'a');
  config.app = app;
  config.invoke = [](brevo::CommandCall) {
    overflow_as("bridge-call");
    return true;
  };
  config.plugins = std::make_shared<const brevo::shell::PluginRouter>(services);
  config.events = events;
  config.assets = services.asset_scope;
  auto server = brevo::shell::BridgeServer::start(std::move(config));
  if (!server) return 3;
  unsigned short port = (*server)->port();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 4;
  std::string request = "POST /ipc/overflow HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nAuthorization: Bearer " + std::string(40, 'a') +
                        "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return 5;
  char answer[256];
  ssize_t got = ::read(fd, answer, sizeof answer);  // the call ends the process before it answers
  std::fprintf(stderr, "the bridge answered without crashing: %.*s\n", static_cast<int>(got > 0 ? got : 0), answer);
  return 6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  brevo::diagnostics::init_crash_log("com.brevoscribe");
  std::string mode = argv[1];
#if !defined(__SANITIZE_ADDRESS__)
  if (mode == "allocator") {
    fault_in_allocator = true;
    void* block = std::malloc(64);
    std::free(block);
    return 7;
  }
#endif
  if (mode == "pool") {
    brevo::Runtime runtime(1, 1);
    runtime.spawn([] { overflow_as("pool-task"); });
    wait_for_the_end();
  }
  if (mode == "blocking-pool") {
    brevo::Runtime runtime(1, 1);
    (void)runtime.run_blocking([] { overflow_as("blocking-task"); });
    wait_for_the_end();
  }
  if (mode == "bridge") return overflow_on_bridge_thread();
  return 2;
}
