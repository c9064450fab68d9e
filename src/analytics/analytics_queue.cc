/*
 * Holds the records waiting to be sent and builds the JSON body of a batch. Records enter at the
 * back and leave from the front; a batch that could not be sent returns to the front, and both
 * ways in end with the same cut to the limit.
 */
#include "analytics/analytics_queue.h"

#include <algorithm>

namespace brevo::analytics {

void AnalyticsQueue::push(AnalyticsEventRecord record) {
  records_.push_back(std::move(record));
  cut();
}

std::vector<AnalyticsEventRecord> AnalyticsQueue::take_front(std::size_t n) {
  // Clamping keeps the iterators in range: asking for 50 of 20 takes 20, and an empty queue gives
  // an empty vector.
  n = std::min(n, records_.size());
  std::vector<AnalyticsEventRecord> taken(std::make_move_iterator(records_.begin()),
                                          std::make_move_iterator(records_.begin() + static_cast<std::ptrdiff_t>(n)));
  records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(n));
  return taken;
}

void AnalyticsQueue::requeue_front(std::vector<AnalyticsEventRecord> batch) {
  records_.insert(records_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
  // With 130 records queued, a returned batch of 50 makes 180, and the cut drops the 30 oldest,
  // all from that batch.
  cut();
}

void AnalyticsQueue::cut() {
  while (records_.size() > kQueueLimit) records_.pop_front();
}

nlohmann::ordered_json batch_json(const AnalyticsContext& context, const std::vector<AnalyticsEventRecord>& records) {
  nlohmann::ordered_json batch;
  batch["installId"] = context.install_id;
  batch["channel"] = context.channel;
  batch["platform"] = context.platform;
  batch["appVersion"] = context.app_version;
  nlohmann::ordered_json events = nlohmann::ordered_json::array();
  for (const auto& record : records) {
    nlohmann::ordered_json event;
    event["name"] = record.name;
    event["occurredAt"] = record.occurred_at;
    event["props"] = record.props;
    events.push_back(std::move(event));
  }
  batch["events"] = std::move(events);
  return batch;
}

}  // namespace brevo::analytics
