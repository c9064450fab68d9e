// tools/call query_tasks over loopback: requests per second and latency percentiles with 1 and
// 16 concurrent clients, each on its own keep-alive connection. The task store holds 100 tasks;
// each query asks for one of them, and in the first table also for one finished transcript, so
// that each request reads the SQLite transcript store once (the second table is the HTTP and
// JSON-RPC path alone). Given a method, ping or tools/list, it measures that request instead.
//
//   mcp_bench [requests_per_client] [ping|tools/list]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "mcp/http_server.h"
#include "tests/mcp/mcp_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace brevo;

struct Figures {
  double requests_per_second;
  double p50_us;
  double p99_us;
};

// The body of request `i`: a query_tasks call, or `method` when one is given.
std::string body_of(int i, bool with_history, const std::string& method) {
  if (!method.empty()) return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"{}"}})", i, method);
  return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"query_tasks",)"
                     R"("arguments":{{"task_ids":["task-{}"{}]}}}}}})",
                     i, 1 + (i % 100), with_history ? R"(,"done-1")" : "");
}

Figures run(unsigned short port, int clients, int requests_per_client, bool with_history,
            const std::string& method = {}) {
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
  std::vector<std::thread> threads;
  auto started = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      mcp::testing::RawClient client(port);
      auto& mine = latencies[static_cast<std::size_t>(c)];
      mine.reserve(static_cast<std::size_t>(requests_per_client));
      for (int i = 0; i < requests_per_client; ++i) {
        std::string body = body_of(i, with_history, method);
        auto sent = Clock::now();
        client.send(mcp::testing::post_mcp(body));
        auto reply = client.read();
        mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        if (reply.status != 200) std::fprintf(stderr, "unexpected status %u\n", reply.status);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::vector<double> all;
  for (auto& each : latencies) all.insert(all.end(), each.begin(), each.end());
  std::sort(all.begin(), all.end());
  auto at = [&](double q) { return all[std::min(all.size() - 1, static_cast<std::size_t>(q * all.size()))]; };
  return {static_cast<double>(all.size()) / seconds, at(0.50), at(0.99)};
}

}  // namespace

int main(int argc, char** argv) {
  int requests = argc > 1 ? std::atoi(argv[1]) : 2000;
  mcp::testing::ToolWorld world;
  world.store("done-1", {{1, std::nullopt, "A finished transcript."}});
  for (int i = 1; i <= 100; ++i) {
    world.tasks->tasks.push_back({fmt::format("task-{}", i), "processing", 40, "transcribing", std::nullopt});
  }

  io::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::listen(fd.get(), SOMAXCONN);
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  unsigned short port = ntohs(address.sin_port);

  // The tools run on the endpoint's own threads, as in the program.
  mcp::McpHttpServer server(std::move(fd), world.state);

  run(port, 1, 200, true);  // warm-up
  if (argc > 2) {
    const std::string method = argv[2];
    std::printf("mcp %s over loopback (%d requests per client)\n", method.c_str(), requests);
    for (int clients : {1, 16}) {
      Figures f = run(port, clients, requests, false, method);
      std::printf("  %2d client%s: %8.0f requests/s  p50 %7.1f us  p99 %7.1f us\n", clients, clients == 1 ? " " : "s",
                  f.requests_per_second, f.p50_us, f.p99_us);
    }
    server.shutdown();
    return 0;
  }
  for (bool with_history : {true, false}) {
    std::printf("mcp tools/call query_tasks over loopback, %s (%d requests per client)\n",
                with_history ? "a queued task and a finished transcript" : "a queued task only", requests);
    for (int clients : {1, 16}) {
      Figures f = run(port, clients, requests, with_history);
      std::printf("  %2d client%s: %8.0f requests/s  p50 %7.1f us  p99 %7.1f us\n", clients, clients == 1 ? " " : "s",
                  f.requests_per_second, f.p50_us, f.p99_us);
    }
  }
  server.shutdown();
  return 0;
}
