// Throughput of the numeral normaliser over a large mixed Chinese text, on
// one core. Prints a headline figure in MB/s (10^6 bytes per second) after
// the Google Benchmark table.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "chnum/normalizer.h"

namespace {

// Sentences the way recognition writes them: mostly prose, with numerals of
// every family the rules handle, and some with none at all.
const std::vector<std::string>& sentences() {
  // Built on the first call and then shared by reference. Position matters:
  // BM_NormalizeProseWithoutNumerals picks entries 9, 10 and 16 by index, so a sentence inserted
  // before them changes what that benchmark measures.
  static const std::vector<std::string> kSentences = {
      "会议定在二〇二四年三月五日下午三点半，预计有三百二十五人参加。",
      "今年的销售额增长了百分之十二点五，利润率达到千分之八。",
      "请拨打幺三八零零一三八零零零，或者访问一九二点一六八点一点一。",
      "这辆车卖三万五，油耗每百公里七点五升，最高时速一百八十公里。",
      "我们大概晚上八点五分出发，预计二十三点四十到达。",
      "三分之一的同学选择了第一个方案，另外三分之二选择了第二个。",
      "他跑了三公里，用了十五分钟，心率一百二十五。",
      "苹果三块五一斤，今天买了两公斤，一共花了十四块。",
      "这个问题我们需要一点一滴地解决，不能三心二意。",
      "今天天气不错，我们去公园散步吧，顺便看看花。",
      "大家好，欢迎收听本期节目，今天我们聊一聊最近的新闻。",
      "温度是零下三度五，湿度百分之六十，风力四级。",
      "星期三下午三点，我们在三楼的会议室开会，请准时参加。",
      "项目总投资两千万，其中一期工程投入三十五万六千元。",
      "这个型号是A三B，编号K-九，请记录下来。",
      "第一季度收入一亿零五百万，同比增长百分之三十。",
      "我觉得这个方案还是比较合理的，大家可以再讨论一下细节。",
      "比赛最后三分二十秒的时候，他投进了一个三分球。",
      "二〇二三年十二月三十一日晚上十一点五十九分，倒计时开始。",
      "他说话的速度很快，但是内容很清楚，逻辑也很严密。",
  };
  return kSentences;
}

// Segments of one to three sentences, shuffled deterministically.
std::vector<std::string> make_segments(std::size_t total_bytes) {
  // A fixed seed, with plain % instead of a standard distribution whose results differ between
  // libraries, gives the same segments on every run, so figures can be compared.
  std::mt19937 rng(2024);
  std::vector<std::string> segments;
  std::size_t bytes = 0;
  // Whole segments are added until the total is reached, so the result overshoots by less than one
  // segment; a total of 0 gives no segments.
  while (bytes < total_bytes) {
    std::string segment;
    const int count = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < count; ++i) segment += sentences()[rng() % sentences().size()];
    bytes += segment.size();
    segments.push_back(std::move(segment));
  }
  return segments;
}

const std::vector<std::string>& corpus() {
  // At least 8,388,608 bytes, about 8.4 MB in the headline's unit. The first call pays for the
  // building, so callers reach it before their timed loop starts.
  static const std::vector<std::string> kCorpus = make_segments(8u << 20);
  return kCorpus;
}

std::size_t corpus_bytes() {
  std::size_t bytes = 0;
  for (const auto& s : corpus()) bytes += s.size();
  return bytes;
}

void BM_NormalizeSegments(benchmark::State& state) {
  const auto& normalizer = brevo::chnum::default_normalizer();
  const std::size_t bytes = corpus_bytes();
  for (auto _ : state) {
    // DoNotOptimize keeps each result alive for the compiler, which could otherwise drop the work
    // being timed.
    for (const auto& segment : corpus()) benchmark::DoNotOptimize(normalizer.normalize(segment));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_NormalizeSegments)->Unit(benchmark::kMillisecond);

void BM_NormalizeOneLargeText(benchmark::State& state) {
  const auto& normalizer = brevo::chnum::default_normalizer();
  std::string text;
  // Joins the first eighth of the segments, roughly 1 MiB, so the normaliser gets one long string
  // instead of many short ones. The joining stays outside the timed loop.
  for (std::size_t i = 0; i < corpus().size() / 8; ++i) text += corpus()[i];
  for (auto _ : state) benchmark::DoNotOptimize(normalizer.normalize(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NormalizeOneLargeText)->Unit(benchmark::kMillisecond);

void BM_NormalizeProseWithoutNumerals(benchmark::State& state) {
  const auto& normalizer = brevo::chnum::default_normalizer();
  // Entries 10 and 16 still hold the character 一 inside everyday phrases (聊一聊, 一下), so this
  // measures prose where a numeral character can appear without a number being meant.
  const std::string segment = sentences()[9] + sentences()[10] + sentences()[16];
  for (auto _ : state) benchmark::DoNotOptimize(normalizer.normalize(segment));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * segment.size()));
}
BENCHMARK(BM_NormalizeProseWithoutNumerals);

// The headline figure: the whole corpus, segment by segment, best of three.
void print_headline() {
  const auto& normalizer = brevo::chnum::default_normalizer();
  const double megabytes = static_cast<double>(corpus_bytes()) / 1e6;
  // Larger than any real round, so the first measurement replaces it.
  double best_seconds = 1e9;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& segment : corpus()) benchmark::DoNotOptimize(normalizer.normalize(segment));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best_seconds = std::min(best_seconds, elapsed.count());
  }
  std::printf("chnum throughput: %.1f MB/s on one core (%.1f MB of mixed Chinese text in %zu segments)\n",
              megabytes / best_seconds, megabytes, corpus().size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs after the registered benchmarks and outside them, so a benchmark filter on the command
  // line does not drop the headline.
  print_headline();
  return 0;
}
