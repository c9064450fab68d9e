#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brevo::shell {

// One event's bytes on the wire, shared by every stream that still has to write it: a large
// event is held once however many streams lag behind.
using EventFrame = std::shared_ptr<const std::string>;

// One open event stream. Delivery must not block: a stream queues the frame and writes it later.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void deliver(const EventFrame& frame) = 0;
};

// Fans back-end events out to every open event stream of the page. Each event gets the next id,
// and every stream sees events in id order. Streams are held weakly: a closed stream simply
// disappears at the next emit.
class EventHub {
 public:
  // "area://name" style names: alphanumerics and '-', '/', ':', '_' only, not empty.
  static bool valid_event_name(std::string_view event);

  // Sends `data: {"event","id","payload"}` to every stream; an invalid name is an error value.
  std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload);

  void subscribe(std::weak_ptr<EventSink> sink);

  // Ids the page's listen calls answer with.
  std::uint64_t next_listener_id() { return ++listener_ids_; }

  std::size_t open_streams();

 private:
  std::mutex mutex_;
  std::uint64_t next_event_id_ = 0;
  std::vector<std::weak_ptr<EventSink>> sinks_;
  std::atomic<std::uint64_t> listener_ids_{0};
};

}  // namespace brevo::shell
