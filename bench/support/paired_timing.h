#pragma once

// Timing for the benchmarks that set commands against each other on a shared, busy machine.
// The commands alternate (A B, then B A, ...) over several rounds, so that a change in the
// machine's speed touches each alike, and every round gives its own ratio: the figures are the
// min, median and max of those, never the best of a few unpaired runs.
//
//   auto t = brevo::bench::alternate(5, {[&] { return wall_seconds(ours); },
//                                        [&] { return wall_seconds(tool); }});
//   std::printf("%s\n", spread_text(ratios(t[0], t[1])).c_str());   // ours / tool per round

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace brevo::bench {

// The fewest rounds that a printed ratio may rest on.
inline constexpr int kMinRounds = 5;

struct Spread {
  double min = 0;
  double median = 0;
  double max = 0;
};

inline Spread spread_of(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median, values.back()};
}

// "1.02 / 1.04 / 1.09" (min / median / max), with `decimals` places.
inline std::string spread_text(const Spread& s, int decimals = 2) {
  char text[96];
  std::snprintf(text, sizeof text, "%.*f / %.*f / %.*f", decimals, s.min, decimals, s.median, decimals, s.max);
  return text;
}
inline std::string spread_text(const std::vector<double>& values, int decimals = 2) {
  return spread_text(spread_of(values), decimals);
}

template <class F>
double wall_seconds(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs every command once per round, in the given order in even rounds and in reverse in odd
// ones, and answers what each returned (a time, or any other measure), per command, by round.
inline std::vector<std::vector<double>> alternate(int rounds, const std::vector<std::function<double()>>& commands) {
  rounds = std::max(rounds, kMinRounds);
  std::vector<std::vector<double>> results(commands.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < commands.size(); ++k) {
      const std::size_t i = round % 2 == 0 ? k : commands.size() - 1 - k;
      results[i].push_back(commands[i]());
    }
  }
  return results;
}

// a[i] / b[i] for every round i.
inline std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) out.push_back(b[i] > 0 ? a[i] / b[i] : 0.0);
  return out;
}

}  // namespace brevo::bench
