// Figures of the transcript store on a real file:
//   - saving one transcript of 10,000 segments;
//   - listing and searching 10,000 transcripts of 100 segments each; the list SQL run by the
//     sqlite3 command-line tool on the same file, and search set against a plain LIKE scan of
//     the same rows (same case folding) and against the SQL search had before; the three alternate
//     over nine rounds and the ratios are per round (min / median / max).
// Usage: history_bench [work folder]   (default: a fresh folder under /tmp)
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "bench/support/paired_timing.h"
#include "db/database.h"
#include "db/transaction.h"
#include "history/history_json.h"
#include "history/sqlite_history_repository.h"

namespace {

using Clock = std::chrono::steady_clock;
using brevo::bench::spread_text;
using brevo::history::HistoryRecord;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double thread_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Wall time of `work`; its CPU time on this thread (less sensitive to a busy machine) goes to
// `cpu` when given.
template <class F>
double time_ms(F&& work, std::vector<double>* cpu = nullptr) {
  auto start = Clock::now();
  double cpu_start = thread_cpu_ms();
  work();
  if (cpu != nullptr) cpu->push_back(thread_cpu_ms() - cpu_start);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string sentence(std::mt19937& rng) {
  static const char* words[] = {"the",  "meeting", "budget", "会议",     "我们", "今天",    "讨论", "report",
                                "下周", "项目",    "进度",   "customer", "和",   "release", "测试", "plan"};
  std::uniform_int_distribution<int> pick(0, 15), length(5, 12);
  std::string text;
  for (int i = 0, n = length(rng); i < n; ++i) {
    if (i > 0) text += ' ';
    text += words[pick(rng)];
  }
  return text;
}

HistoryRecord make_record(const std::string& id, int segments, std::mt19937& rng) {
  HistoryRecord record;
  record.task_id = id;
  record.file_path = "/home/user/Documents/" + id + ".m4a";
  record.file_name = "recording " + id;
  record.created_at_ms = 1'700'000'000'000;
  record.completed_at_ms = 1'700'000'000'000;
  for (int i = 0; i < segments; ++i) {
    record.segments.push_back(
        brevo::history::transcript_segment_new(i * 1000, i * 1000 + 900, 1 + i % 3, sentence(rng)));
  }
  return record;
}

// Fills the database in one transaction with the repository's own insert statements.
void populate(brevo::db::Pool& pool, int transcripts, int segments, std::mt19937& rng) {
  auto c = pool.acquire().value();
  auto t = brevo::db::Transaction::begin_immediate(*c).value();
  auto result =
      c->prepare(
           "INSERT INTO transcription_results (task_id, file_path, file_name, file_kind, file_size, created_at_ms, "
           "completed_at_ms, updated_at_ms) VALUES (?, ?, ?, 'audio', NULL, ?, ?, ?)")
          .value();
  auto segment =
      c->prepare(
           "INSERT INTO transcription_segments (id, task_id, segment_index, start_ms, end_ms, speaker, text, "
           "speaker_name) VALUES (?, ?, ?, ?, ?, ?, ?, NULL)")
          .value();
  for (int n = 0; n < transcripts; ++n) {
    auto record = make_record("task-" + std::to_string(n), segments, rng);
    if (n % 1000 == 7) record.segments[50].text += " needle";  // ten transcripts match the search
    result.reset();
    result.bind(1, record.task_id)
        .bind(2, record.file_path)
        .bind(3, record.file_name)
        .bind(4, std::int64_t{n})
        .bind(5, std::int64_t{1'700'000'000'000 + n})
        .bind(6, std::int64_t{n});
    (void)result.execute().value();
    for (int i = 0; i < segments; ++i) {
      const auto& s = record.segments[i];
      segment.reset();
      segment.bind(1, s.id)
          .bind(2, record.task_id)
          .bind(3, std::int64_t{i})
          .bind(4, static_cast<std::int64_t>(s.start_ms))
          .bind(5, static_cast<std::int64_t>(s.end_ms))
          .bind(6, std::int64_t{*s.speaker})
          .bind(7, s.text);
      (void)segment.execute().value();
    }
  }
  (void)t.commit().value();
}

// Runs `sql` `runs` times in one sqlite3 process and answers the median "Run Time: real".
double cli_ms(const std::filesystem::path& db, const std::string& sql, int runs, const std::filesystem::path& work) {
  const auto script = work / "bench.sql";
  const auto out = work / "bench.out";
  if (FILE* f = std::fopen(script.c_str(), "w")) {
    std::fprintf(f, ".output /dev/null\n.timer on\n");
    for (int i = 0; i < runs; ++i) std::fprintf(f, "%s;\n", sql.c_str());
    std::fclose(f);
  }
  std::string command = "sqlite3 '" + db.string() + "' < '" + script.string() + "' > '" + out.string() + "' 2>&1";
  if (std::system(command.c_str()) != 0) return -1;
  std::vector<double> times;
  if (FILE* f = std::fopen(out.c_str(), "r")) {
    char line[256];
    double real = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::sscanf(line, "Run Time: real %lf", &real) == 1) times.push_back(real * 1000);
    }
    std::fclose(f);
  }
  return times.empty() ? -1 : median(times);
}

}  // namespace

int main(int argc, char** argv) {
  brevo::log::set_console(brevo::log::Console::None);
  std::filesystem::path work;
  if (argc > 1) {
    work = argv[1];
    // Each run builds its data anew.
    std::filesystem::remove_all(work / "save");
    std::filesystem::remove_all(work / "list");
  } else {
    std::string pattern = "/tmp/history-bench-XXXXXX";
    work = ::mkdtemp(pattern.data());
  }
  std::mt19937 rng(42);

  // 1. One save of 10,000 segments (one transaction, one commit).
  {
    auto pool = brevo::db::init_database(work / "save").value();
    auto repo = brevo::history::sqlite_history_repository_new(pool);
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
      auto record = make_record("save-" + std::to_string(run), 10'000, rng);
      times.push_back(time_ms([&] { (void)repo->save_transcription(std::move(record)).value(); }));
    }
    std::printf("save_transcription, 10000 segments: median %.1f ms (5 runs)\n", median(times));
  }

  // 2. List and search over 10,000 transcripts of 100 segments.
  const auto data = work / "list";
  auto pool = brevo::db::init_database(data).value();
  auto repo = brevo::history::sqlite_history_repository_new(pool);
  double fill = time_ms([&] { populate(*pool, 10'000, 100, rng); });
  std::printf("populated 10000 transcripts x 100 segments in %.0f ms\n", fill);

  std::vector<double> list_times, list_json_times, search_times, list_cpu, search_cpu;
  std::size_t listed = 0, found = 0, json_bytes = 0;
  (void)repo->list_transcriptions();  // warm the page cache
  for (int run = 0; run < 15; ++run) {
    list_times.push_back(time_ms([&] { listed = repo->list_transcriptions().value().size(); }, &list_cpu));
    list_json_times.push_back(
        time_ms([&] { json_bytes = brevo::history::to_json(repo->list_transcriptions().value()).dump().size(); }));
  }
  // The yardstick for search: one plain scan over the same rows with the same case folding
  // (LIKE folds A-Z only, as lower() does), and the form search had before, both run here
  // through the same connection type and stepped to the last row.
  const std::string plain_scan_sql =
      "SELECT task_id FROM transcription_results WHERE file_name LIKE '%Needle%' "
      "UNION ALL SELECT task_id FROM transcription_segments WHERE text LIKE '%Needle%'";
  const std::string former_search_sql =
      "SELECT r.task_id FROM transcription_results r WHERE instr(lower(r.file_name), lower('Needle')) > 0 "
      "OR EXISTS (SELECT 1 FROM transcription_segments s WHERE s.task_id = r.task_id "
      "AND instr(lower(s.text), lower('Needle')) > 0)";
  auto run_sql = [&](const std::string& sql) {
    auto c = pool->acquire().value();
    auto statement = c->prepare(sql).value();
    std::size_t rows = 0;
    while (statement.step().value()) ++rows;
    return rows;
  };
  std::vector<double> plain_cpu, former_cpu;
  std::size_t plain_rows = 0, former_found = 0;
  // Alternating, so that a change in the machine's speed touches all three alike; each round
  // gives its own ratios.
  const auto rounds = brevo::bench::alternate(
      9, {[&] { return time_ms([&] { found = repo->search_transcriptions("Needle").value().size(); }, &search_cpu); },
          [&] { return time_ms([&] { plain_rows = run_sql(plain_scan_sql); }, &plain_cpu); },
          [&] { return time_ms([&] { former_found = run_sql(former_search_sql); }, &former_cpu); }});
  search_times = rounds[0];
  const auto& plain_times = rounds[1];
  const auto& former_times = rounds[2];

  // A word in most transcripts, where stopping at each transcript's first hit pays.
  std::vector<double> common_times, common_former_times;
  std::size_t common_found = 0, common_former_found = 0;
  const std::string common_former_sql =
      "SELECT r.task_id FROM transcription_results r WHERE instr(lower(r.file_name), lower('The')) > 0 "
      "OR EXISTS (SELECT 1 FROM transcription_segments s WHERE s.task_id = r.task_id "
      "AND instr(lower(s.text), lower('The')) > 0)";
  for (int run = 0; run < 5; ++run) {
    common_times.push_back(time_ms([&] { common_found = repo->search_transcriptions("The").value().size(); }));
    common_former_times.push_back(time_ms([&] { common_former_found = run_sql(common_former_sql); }));
  }

  const std::string list_sql =
      "SELECT task_id, file_path, file_name, file_kind, file_size, created_at_ms, completed_at_ms, "
      "coalesce((SELECT substr(group_concat(text, ' '), 1, 120) FROM (SELECT text FROM transcription_segments s "
      "WHERE s.task_id = r.task_id ORDER BY segment_index LIMIT 10)), '') AS preview "
      "FROM transcription_results r ORDER BY completed_at_ms DESC";
  const auto file = data / "velmorante.db";
  const double cli_list = cli_ms(file, list_sql, 15, work);
  const double cli_plain = cli_ms(file, plain_scan_sql, 9, work);

  std::printf(
      "list_transcriptions (%zu items): median %.1f ms (cpu %.1f ms); with JSON (%zu bytes): median "
      "%.1f ms; sqlite3 CLI same SQL: %.1f ms  [aim: under 50 ms]\n",
      listed, median(list_times), median(list_cpu), json_bytes, median(list_json_times), cli_list);
  std::printf("search_transcriptions (%zu hits over 1000000 segments): median %.1f ms (cpu %.1f ms)\n", found,
              median(search_times), median(search_cpu));
  std::printf("  plain LIKE scan of the same rows (%zu rows): median %.1f ms (cpu %.1f ms); sqlite3 CLI: %.1f ms\n",
              plain_rows, median(plain_times), median(plain_cpu), cli_plain);
  std::printf("  former search SQL (%zu hits): median %.1f ms (cpu %.1f ms)\n", former_found, median(former_times),
              median(former_cpu));
  std::printf(
      "  search / plain scan, per round (min / median / max): %s wall, %s cpu  [aim: within 1.2x]; former / plain "
      "scan: %s cpu\n",
      spread_text(brevo::bench::ratios(search_times, plain_times)).c_str(),
      spread_text(brevo::bench::ratios(search_cpu, plain_cpu)).c_str(),
      spread_text(brevo::bench::ratios(former_cpu, plain_cpu)).c_str());
  std::printf("search for a common word (%zu hits): median %.1f ms; former search SQL (%zu hits): median %.1f ms\n",
              common_found, median(common_times), common_former_found, median(common_former_times));
  if (argc <= 1) std::filesystem::remove_all(work);
  return 0;
}
