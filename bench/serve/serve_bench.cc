// The local listeners, one build against another: requests per second and p99 latency with 16
// keep-alive clients, the two builds alternating (A B, then B A, ...) over several rounds; each
// round gives its ratio B / A, printed as min / median / max.
//
//   serve_bench bridge PROGRAM_A PROGRAM_B [rounds] [requests_per_client]
//       get_ui_theme over the bridge of each program, started headless anew for each round
//   serve_bench mcp MCP_BENCH_A MCP_BENCH_B [rounds] [requests_per_client]
//       the 16-client lines of two mcp_bench builds (tools/call query_tasks)
//   serve_bench endpoint PROGRAM_A PROGRAM_B ping|tools/list|query_tasks [rounds] [requests_per_client]
//       one JSON-RPC request over the real MCP endpoint of each program, started headless with
//       the endpoint turned on, anew for each round
//   serve_bench transcript PROGRAM_A PROGRAM_B [rounds] [requests_per_client]
//       get_transcription_result of a 3,000-segment transcript over the bridge of each program,
//       with 4 and then 16 keep-alive callers at once
//   serve_bench idle PROGRAM_A PROGRAM_B [rounds]
//       resident memory of each program 10 s after it was started headless, both started
//       together in each round (which first alternates)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/support/paired_timing.h"
#include "db/database.h"
#include "history/records.h"
#include "history/sqlite_history_repository.h"
#include "tests/blackbox/black_box_app.h"
#include "tests/blackbox/crowds.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace brevo;

struct Figures {
  double requests_per_second = 0;
  double p99_us = 0;
  double cpu_us_per_request = 0;  // the program's CPU time (every thread, user and system)
};

// CPU time a process has used so far, in microseconds (0 when it cannot be read).
double cpu_us_of(pid_t pid) {
  std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (file == nullptr) return 0;
  char text[1024] = {};
  std::size_t got = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  // Fields after the command name, which ends with the last ')': utime and stime are the 12th
  // and 13th of them.
  std::string_view line(text, got);
  auto close = line.rfind(')');
  if (close == std::string_view::npos) return 0;
  unsigned long long utime = 0, stime = 0;
  if (std::sscanf(text + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
    return 0;
  return static_cast<double>(utime + stime) * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// `figures` of a run by `pid` with its CPU time per request.
template <class Run>
Figures with_cpu(pid_t pid, Run run) {
  const double before = cpu_us_of(pid);
  const auto started = Clock::now();
  Figures figures = run();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const double requests = figures.requests_per_second * seconds;
  if (requests > 0) figures.cpu_us_per_request = (cpu_us_of(pid) - before) / requests;
  return figures;
}

// One keep-alive connection that sends a request and reads its whole answer.
class KeepAlive {
 public:
  explicit KeepAlive(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~KeepAlive() { ::close(fd_); }
  KeepAlive(const KeepAlive&) = delete;
  KeepAlive& operator=(const KeepAlive&) = delete;

  // The answer's status, 0 when the connection failed.
  int exchange(const std::string& request) {
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 0;
    std::string& in = buffer_;
    for (;;) {
      auto end = in.find("\r\n\r\n");
      if (end != std::string::npos) {
        auto at = in.find("Content-Length: ");
        std::size_t length = at < end ? std::stoul(in.substr(at + 16)) : 0;
        if (in.size() >= end + 4 + length) {
          int status = std::stoi(in.substr(9, 3));
          in.erase(0, end + 4 + length);
          return status;
        }
      }
      char chunk[16384];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return 0;
      in.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// `clients` keep-alive connections to `port`, each sending `request` `requests_per_client` times
// and reading every answer: the requests per second of them all and the p99 latency.
Figures run_clients(unsigned short port, const std::string& request, int clients, int requests_per_client) {
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
  std::vector<std::thread> threads;
  auto started = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      KeepAlive client(port);
      auto& mine = latencies[static_cast<std::size_t>(c)];
      for (int i = 0; i < requests_per_client; ++i) {
        auto sent = Clock::now();
        int status = client.exchange(request);
        mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        if (status != 200) std::fprintf(stderr, "unexpected status %d\n", status);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::vector<double> all;
  for (auto& each : latencies) all.insert(all.end(), each.begin(), each.end());
  std::sort(all.begin(), all.end());
  return {static_cast<double>(all.size()) / seconds, all[std::min(all.size() - 1, all.size() * 99 / 100)]};
}

Figures run_bridge(const blackbox::BlackBoxApp& app, int clients, int requests_per_client) {
  const std::string request = "POST /ipc/get_ui_theme HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
                              "\r\nAuthorization: Bearer " + app.token() +
                              "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  return run_clients(app.port(), request, clients, requests_per_client);
}

// A home whose store holds one finished 3,000-segment transcript ("task-1"), sentence-long
// segments as the page shows them.
std::filesystem::path transcript_home(const std::string& name) {
  namespace fs = std::filesystem;
  fs::path home = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  std::vector<history::TranscriptSegment> segments;
  for (std::uint64_t i = 0; i < 3000; ++i) {
    segments.push_back(history::transcript_segment_new(i * 3000, i * 3000 + 2500, 1 + i % 3,
                                                       "We went over the plan for the next quarter once more."));
  }
  history::HistoryRecord record;
  record.task_id = "task-1";
  record.file_path = (home / "meeting.wav").string();
  record.file_name = "meeting.wav";
  record.created_at_ms = 1000;
  record.completed_at_ms = 2000;
  record.segments = std::move(segments);
  auto pool = db::init_database(home / "data" / "com.brevoscribe");
  if (!pool || !history::sqlite_history_repository_new(*pool)->save_transcription(std::move(record))) {
    std::fprintf(stderr, "cannot store the transcript in %s\n", home.c_str());
  }
  return home;
}

Figures run_transcript_reads(const blackbox::BlackBoxApp& app, int clients, int requests_per_client) {
  const std::string body = R"({"taskId":"task-1"})";
  const std::string request =
      "POST /ipc/get_transcription_result HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
      "\r\nAuthorization: Bearer " + app.token() +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return run_clients(app.port(), request, clients, requests_per_client);
}

// The MCP endpoint's port of a started program once it is turned on; 0 when it did not start.
unsigned short enable_endpoint(blackbox::BlackBoxApp& app) {
  if (app.call("set_mcp_enabled", {{"enabled", true}}).status != 200) return 0;
  auto info = app.call("get_mcp_server_info").json();
  if (info["running"] != true) return 0;
  const std::string url = info["url"].get<std::string>();  // http://127.0.0.1:PORT/mcp
  auto colon = url.rfind(':');
  return static_cast<unsigned short>(std::stoi(url.substr(colon + 1)));
}

// The JSON-RPC body of one of the measured requests.
std::string endpoint_body(const std::string& method) {
  if (method == "query_tasks") {
    return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"query_tasks","arguments":{"task_ids":["nope"]}}})";
  }
  return R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"("})";
}

Figures run_endpoint(unsigned short port, const std::string& body, int clients, int requests_per_client) {
  const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream"
                              "\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  return run_clients(port, request, clients, requests_per_client);
}

// The two 16-client lines of one mcp_bench run (with the transcript store, then without).
std::array<Figures, 2> run_mcp_bench(const std::string& executable, int requests_per_client) {
  std::array<Figures, 2> figures{};
  std::string command = executable + " " + std::to_string(requests_per_client);
  std::unique_ptr<FILE, int (*)(FILE*)> out(::popen(command.c_str(), "r"), ::pclose);
  if (!out) return figures;
  static const std::regex line(R"(16 clients:\s+(\d+) requests/s\s+p50\s+[\d.]+ us\s+p99\s+([\d.]+) us)");
  char text[512];
  std::size_t seen = 0;
  while (std::fgets(text, sizeof text, out.get())) {
    std::cmatch match;
    if (seen < 2 && std::regex_search(text, match, line)) {
      figures[seen++] = {std::stod(match[1]), std::stod(match[2])};
    }
  }
  return figures;
}

void print_pair(const char* what, const std::vector<double>& a_rps, const std::vector<double>& b_rps,
                const std::vector<double>& a_p99, const std::vector<double>& b_p99,
                const std::vector<double>& a_cpu = {}, const std::vector<double>& b_cpu = {}) {
  std::printf("%s\n", what);
  std::printf("  A requests/s (min / median / max): %s\n", bench::spread_text(a_rps, 0).c_str());
  std::printf("  B requests/s (min / median / max): %s\n", bench::spread_text(b_rps, 0).c_str());
  std::printf("  B / A requests/s per round:        %s\n", bench::spread_text(bench::ratios(b_rps, a_rps)).c_str());
  std::printf("  A p99 us (min / median / max):     %s\n", bench::spread_text(a_p99, 0).c_str());
  std::printf("  B p99 us (min / median / max):     %s\n", bench::spread_text(b_p99, 0).c_str());
  std::printf("  B / A p99 per round:               %s\n", bench::spread_text(bench::ratios(b_p99, a_p99)).c_str());
  if (a_cpu.empty() || b_cpu.empty()) return;
  std::printf("  A CPU us per request:              %s\n", bench::spread_text(a_cpu, 1).c_str());
  std::printf("  B CPU us per request:              %s\n", bench::spread_text(b_cpu, 1).c_str());
  std::printf("  B / A CPU per request per round:   %s\n", bench::spread_text(bench::ratios(b_cpu, a_cpu)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(
        stderr, "usage: serve_bench bridge|mcp|endpoint|transcript|idle A B [method] [rounds] [requests_per_client]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 7;
  if (mode == "bridge") {
    const int requests = argc > 5 ? std::atoi(argv[5]) : 5000;
    // Each round starts its own pair of programs: how fast one started program serves can stay
    // off by a tenth for its whole life (where its threads landed), which must not decide a median.
    std::vector<double> rps[2], p99[2], cpu[2];
    auto measure = [&](int which) {
      blackbox::BlackBoxApp::Options options;
      options.executable = argv[2 + which];
      blackbox::BlackBoxApp app(options);
      if (!app.started()) {
        std::fprintf(stderr, "%s did not start\n", argv[2 + which]);
        std::exit(1);
      }
      run_bridge(app, 16, 500);  // warm-up
      Figures f = with_cpu(app.pid(), [&] { return run_bridge(app, 16, requests); });
      app.stop();
      rps[which].push_back(f.requests_per_second);
      p99[which].push_back(f.p99_us);
      cpu[which].push_back(f.cpu_us_per_request);
      return f.requests_per_second;
    };
    bench::alternate(rounds, {[&] { return measure(0); }, [&] { return measure(1); }});
    std::printf(
        "bridge POST /ipc/get_ui_theme, 16 keep-alive clients x %d requests, %zu rounds, a fresh program each\n",
        requests, rps[0].size());
    print_pair("", rps[0], rps[1], p99[0], p99[1], cpu[0], cpu[1]);
    return 0;
  }
  if (mode == "transcript") {
    const int requests = argc > 5 ? std::atoi(argv[5]) : 50;
    std::vector<std::unique_ptr<blackbox::BlackBoxApp>> apps;
    std::vector<std::filesystem::path> homes;
    for (int which = 0; which < 2; ++which) {
      homes.push_back(transcript_home("brevo-bench-transcript-" + std::to_string(which)));
      blackbox::BlackBoxApp::Options options;
      options.executable = argv[2 + which];
      options.home = homes.back();
      apps.push_back(std::make_unique<blackbox::BlackBoxApp>(options));
      if (!apps.back()->started()) {
        std::fprintf(stderr, "%s did not start\n", argv[2 + which]);
        return 1;
      }
      run_transcript_reads(*apps.back(), 4, 5);  // warm-up
    }
    for (int callers : {4, 16}) {
      std::vector<double> rps[2], p99[2], cpu[2];
      auto measure = [&](int which) {
        auto& app = *apps[static_cast<std::size_t>(which)];
        Figures f = with_cpu(app.pid(), [&] { return run_transcript_reads(app, callers, requests); });
        rps[which].push_back(f.requests_per_second);
        p99[which].push_back(f.p99_us);
        cpu[which].push_back(f.cpu_us_per_request);
        return f.requests_per_second;
      };
      bench::alternate(rounds, {[&] { return measure(0); }, [&] { return measure(1); }});
      std::printf("bridge get_transcription_result (3,000 segments), %d keep-alive callers x %d requests, %zu rounds\n",
                  callers, requests, rps[0].size());
      print_pair("", rps[0], rps[1], p99[0], p99[1], cpu[0], cpu[1]);
    }
    for (auto& app : apps) app->stop();
    for (auto& home : homes) std::filesystem::remove_all(home);
    return 0;
  }
  if (mode == "mcp") {
    const int requests = argc > 5 ? std::atoi(argv[5]) : 2000;
    std::vector<double> rps[2][2], p99[2][2];  // [table][build]
    auto measure = [&](int which) {
      auto figures = run_mcp_bench(argv[2 + which], requests);
      for (int table = 0; table < 2; ++table) {
        rps[table][which].push_back(figures[table].requests_per_second);
        p99[table][which].push_back(figures[table].p99_us);
      }
      return figures[0].requests_per_second;
    };
    bench::alternate(rounds, {[&] { return measure(0); }, [&] { return measure(1); }});
    std::printf("mcp_bench tools/call query_tasks, 16 clients x %d requests, %zu rounds\n", requests, rps[0][0].size());
    print_pair("a queued task and a finished transcript:", rps[0][0], rps[0][1], p99[0][0], p99[0][1]);
    print_pair("a queued task only:", rps[1][0], rps[1][1], p99[1][0], p99[1][1]);
    return 0;
  }
  if (mode == "endpoint" && argc > 4) {
    const std::string body = endpoint_body(argv[4]);
    const int endpoint_rounds = argc > 5 ? std::atoi(argv[5]) : 10;
    const int requests = argc > 6 ? std::atoi(argv[6]) : 2000;
    // A fresh pair of programs each round, as for the bridge.
    std::vector<double> rps[2], p99[2], cpu[2];
    auto measure = [&](int which) {
      blackbox::BlackBoxApp::Options options;
      options.executable = argv[2 + which];
      blackbox::BlackBoxApp app(options);
      const unsigned short port = app.started() ? enable_endpoint(app) : 0;
      if (port == 0) {
        std::fprintf(stderr, "%s: no MCP endpoint\n", argv[2 + which]);
        std::exit(1);
      }
      run_endpoint(port, body, 16, 200);  // warm-up
      Figures f = with_cpu(app.pid(), [&] { return run_endpoint(port, body, 16, requests); });
      app.stop();
      rps[which].push_back(f.requests_per_second);
      p99[which].push_back(f.p99_us);
      cpu[which].push_back(f.cpu_us_per_request);
      return f.requests_per_second;
    };
    bench::alternate(endpoint_rounds, {[&] { return measure(0); }, [&] { return measure(1); }});
    std::printf("MCP endpoint %s, 16 keep-alive clients x %d requests, %zu rounds, a fresh program each\n", argv[4],
                requests, rps[0].size());
    print_pair("", rps[0], rps[1], p99[0], p99[1], cpu[0], cpu[1]);
    return 0;
  }
  if (mode == "idle") {
    std::vector<double> mib[2];
    auto round = [&](int first) {
      std::unique_ptr<blackbox::BlackBoxApp> apps[2];
      for (int k = 0; k < 2; ++k) {
        const int which = (first + k) % 2;
        blackbox::BlackBoxApp::Options options;
        options.executable = argv[2 + which];
        apps[which] = std::make_unique<blackbox::BlackBoxApp>(options);
      }
      std::this_thread::sleep_for(std::chrono::seconds(10));
      for (int which = 0; which < 2; ++which) {
        mib[which].push_back(static_cast<double>(blackbox::resident_bytes(apps[which]->pid())) / (1 << 20));
        apps[which]->stop();
      }
      return 0.0;
    };
    bench::alternate(rounds, {[&] { return round(0); }, [&] { return round(1); }});
    std::printf("idle resident memory 10 s after start, MiB, %zu rounds\n", mib[0].size());
    std::printf("  A (min / median / max): %s\n", bench::spread_text(mib[0], 1).c_str());
    std::printf("  B (min / median / max): %s\n", bench::spread_text(mib[1], 1).c_str());
    std::printf("  B / A per round:        %s\n", bench::spread_text(bench::ratios(mib[1], mib[0])).c_str());
    return 0;
  }
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
