#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/core/app_handle.h"

namespace brevo {

// A raw byte body (sent as application/octet-stream) instead of a JSON argument object.
struct RawBytes {
  std::string bytes;
};
using CommandPayload = std::variant<nlohmann::json, RawBytes>;

// A resolved call answers a JSON value; a rejected one answers the failure value (the AppError
// record, or a bare string for dispatch failures).
using CommandOutcome = std::expected<nlohmann::ordered_json, nlohmann::ordered_json>;

// Answers one front-end call exactly once; later answers are ignored. A call whose caller has
// gone (`abandoned` says so) need not be answered at all.
class CommandReply {
 public:
  using Sink = std::function<void(const CommandOutcome&)>;
  using Abandoned = std::function<bool()>;
  explicit CommandReply(Sink sink, Abandoned abandoned = {})
      : state_(std::make_shared<State>(std::move(sink), std::move(abandoned))) {}

  void answer(const CommandOutcome& outcome) const {
    if (!state_->answered.exchange(true)) state_->sink(outcome);
  }
  void respond(nlohmann::ordered_json value) const { answer(CommandOutcome(std::move(value))); }
  void reject(nlohmann::ordered_json failure) const { answer(CommandOutcome(std::unexpect, std::move(failure))); }
  // True when nobody waits for the answer any more: work not yet started is skipped.
  bool abandoned() const { return state_->abandoned && state_->abandoned(); }

 private:
  struct State {
    State(Sink s, Abandoned a) : sink(std::move(s)), abandoned(std::move(a)) {}
    Sink sink;
    Abandoned abandoned;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

struct CommandCall {
  std::string name;
  CommandPayload payload;
  std::shared_ptr<AppHandle> app;
  CommandReply reply;
};

}  // namespace brevo
