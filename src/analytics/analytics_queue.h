#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brevo::analytics {

// One event as it is queued and sent; the generation is never sent.
struct AnalyticsEventRecord {
  std::string name;
  std::string occurred_at;
  nlohmann::ordered_json props;
  std::uint64_t generation = 0;
};

inline constexpr std::size_t kQueueLimit = 150;
inline constexpr std::size_t kBatchLimit = 50;

// Oldest first; never longer than 150 records, dropping the oldest.
class AnalyticsQueue {
 public:
  void push(AnalyticsEventRecord record);
  // The first `n` records (oldest first), taken out.
  std::vector<AnalyticsEventRecord> take_front(std::size_t n);
  // Puts a failed batch back in front, in its order, then cuts the oldest beyond the limit.
  void requeue_front(std::vector<AnalyticsEventRecord> batch);
  void clear() { records_.clear(); }
  bool empty() const { return records_.empty(); }
  std::size_t size() const { return records_.size(); }

 private:
  void cut();
  std::deque<AnalyticsEventRecord> records_;
};

// The fixed part of every batch.
struct AnalyticsContext {
  std::string install_id;
  std::string app_version;
  std::string channel = "website";
  std::string platform = "windows";
};

// {"installId","channel","platform","appVersion","events":[{"name","occurredAt","props"}]}.
nlohmann::ordered_json batch_json(const AnalyticsContext& context, const std::vector<AnalyticsEventRecord>& records);

}  // namespace brevo::analytics
