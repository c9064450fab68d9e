/*
 * Turns each emitted event into one server-sent-events frame and hands it to the live sinks. One
 * mutex guards the sink list and the event counter, so emitting, subscribing and counting exclude
 * each other. Both emitting and counting drop the entries whose sink is gone.
 */
#include "shell/events/event_hub.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace brevo::shell {

bool EventHub::valid_event_name(std::string_view event) {
  if (event.empty()) return false;
  return std::ranges::all_of(event, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

std::expected<void, std::string> EventHub::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  if (!valid_event_name(event)) {
    return std::unexpected(fmt::format(
        "invalid event name `{}`: only alphanumeric characters and '-', '/', ':', '_' are permitted", event));
  }
  std::lock_guard lock(mutex_);
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["event"] = std::string(event);
  // The first id is 1. A rejected name has already returned, so it uses up no id.
  record["id"] = ++next_event_id_;
  record["payload"] = payload;
  // The replace handler turns invalid UTF-8 into U+FFFD where the default would throw. JSON
  // escapes newlines inside strings, so the blank line that ends a frame cannot occur within it.
  auto frame = std::make_shared<const std::string>(
      "data: " + record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n");
  // Delivered under the lock so that concurrent emits reach every stream in id order; sinks
  // only queue the frame.
  std::erase_if(sinks_, [&](const std::weak_ptr<EventSink>& weak) {
    // The strong pointer keeps the sink alive during delivery. deliver must not call back into
    // emit, subscribe or open_streams, because mutex_ is not recursive.
    auto sink = weak.lock();
    if (!sink) return true;
    sink->deliver(frame);
    return false;
  });
  return {};
}

void EventHub::subscribe(std::weak_ptr<EventSink> sink) {
  std::lock_guard lock(mutex_);
  sinks_.push_back(std::move(sink));
}

std::size_t EventHub::open_streams() {
  std::lock_guard lock(mutex_);
  std::erase_if(sinks_, [](const std::weak_ptr<EventSink>& weak) { return weak.expired(); });
  return sinks_.size();
}

}  // namespace brevo::shell
