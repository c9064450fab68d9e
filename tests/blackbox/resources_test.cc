#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/blackbox/black_box_app.h"
#include "tests/blackbox/crowds.h"

namespace brevo::blackbox {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
constexpr std::size_t MiB = std::size_t{1} << 20;

struct Burst {
  std::size_t peak = 0;  // resident memory at its highest, sampled every 50 ms
  long answered = 0;     // bodies read whole and refused
};

// Sends `count` copies of one command body at once, each on its own connection, and waits for
// every answer. On a busy machine some of the largest bodies may not be read whole within the
// bridge's time for a request and are dropped (no answer); every other one is refused (400).
Burst burst(const BlackBoxApp& app, const std::string& command, const std::string& body, int count) {
  std::atomic<std::size_t> peak = resident_bytes(app.pid());
  std::atomic<bool> done = false;
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), resident_bytes(app.pid()));
      std::this_thread::sleep_for(50ms);
    }
  });
  std::vector<long> statuses(static_cast<std::size_t>(count));
  std::vector<std::thread> senders;
  for (int i = 0; i < count; ++i) {
    senders.emplace_back([&, i] {
      statuses[static_cast<std::size_t>(i)] =
          send_request("http://127.0.0.1:" + std::to_string(app.port()) + "/ipc/" + command, "POST", body,
                       {"Authorization: Bearer " + app.token(), "Content-Type: application/json"}, 120s)
              .status;
    });
  }
  for (auto& sender : senders) sender.join();
  done = true;
  sampler.join();
  const auto answered = std::count_if(statuses.begin(), statuses.end(), [](long status) { return status == 400; });
  std::printf("%s: %td of %d answered\n", command.c_str(), answered, count);
  for (long status : statuses) EXPECT_TRUE(status == 400 || status == 0) << command << " " << status;
  return {peak, answered};
}

// After a burst of large bodies has been answered, the memory it took goes back to the system:
// resident memory returns near its level before the burst, not the burst's peak.
TEST(BlackBoxResources, MemoryABurstTookIsGivenBack) {
  struct Case {
    std::string what;
    std::string command;
    std::string body;
    int count;
  };
  // The largest bodies the bridge takes (16 MiB), as many at once as it holds connections; and
  // provider forms with texts far beyond their bounds, which are refused.
  const std::vector<Case> cases = {
      {"127 bodies of 16 MiB", "set_ui_locale", R"({"uiLocale":")" + std::string(16 * MiB - 64, 'l') + R"("})", 127},
      {"48 provider forms with 15 MB names", "save_byok_provider",
       R"({"input":{"name":")" + std::string(15'000'000, 'p') +
           R"(","api_base_url":"https://x.example/v1","models":[{"id":"m","name":""}]}})",
       48},
  };
  for (const auto& c : cases) {
    BlackBoxApp app;
    ASSERT_TRUE(app.started()) << app.output();
    ASSERT_EQ(app.call("get_ui_theme").status, 200);
    std::this_thread::sleep_for(3s);
    // One such body alone is read whole and refused, not dropped.
    EXPECT_EQ(burst(app, c.command, c.body, 1).answered, 1) << c.what;
    const std::size_t before = resident_bytes(app.pid());
    const Burst sent = burst(app, c.command, c.body, c.count);
    std::this_thread::sleep_for(15s);
    const std::size_t after = resident_bytes(app.pid());
    std::printf("%s: resident %zu MiB before, %zu MiB at the peak, %zu MiB 15 s after the answers\n", c.what.c_str(),
                before / MiB, sent.peak / MiB, after / MiB);
    // The burst was real: reading the bodies took memory, which then went back. How much is read
    // before the bodies' time runs out depends on the machine's load (over a GiB alone, about
    // 100 MiB beside a full parallel test run), so the rise asked for is a few bodies' worth.
    EXPECT_GT(sent.peak, before + 64 * MiB) << c.what;
    EXPECT_LT(after, before + 400 * MiB) << c.what;
    EXPECT_EQ(app.call("get_ui_theme").status, 200);
    EXPECT_EQ(app.stop(), 0);
  }
}

// The threads of the program's blocking pool (inference, decoding, file work), counted by name.
std::size_t blocking_pool_threads(pid_t pid) {
  std::size_t count = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (read_text(it->path() / "comm") == "blocking-pool\n") ++count;
  }
  return count;
}

// Started on fewer processors than the machine has (as `taskset` starts it), the program sizes
// its blocking pool by the processors it may use, not by the machine's.
TEST(BlackBoxResources, TheBlockingPoolFollowsTheAllowedProcessors) {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  ASSERT_EQ(sched_getaffinity(0, sizeof usable, &usable), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &usable)) cpus.push_back(cpu);
  }
  for (std::size_t allowed : {std::size_t{1}, std::size_t{3}}) {
    if (allowed > cpus.size()) continue;
    // The program inherits the affinity of the thread that starts it.
    std::thread([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t i = 0; i < allowed; ++i) CPU_SET(cpus[i], &set);
      ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
      BlackBoxApp app;
      ASSERT_TRUE(app.started()) << app.output();
      EXPECT_EQ(blocking_pool_threads(app.pid()), std::max<std::size_t>(allowed, 2)) << allowed << " processors";
      EXPECT_EQ(app.stop(), 0);
    }).join();
  }
}

}  // namespace
}  // namespace brevo::blackbox
