#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ai_content/generation_types.h"

namespace brevo::ai_content::testing {

// One scripted round: pieces handed to the sink in order, then the reply or the failure.
struct ScriptedRound {
  std::vector<StreamPiece> pieces;
  std::expected<ChatCompletionOutput, RoundError> result;
  bool hold = false;  // waits after its pieces until released
  bool throw_instead = false;
};

// The rounds every generator made by one factory plays, shared across runs, and what they were asked.
class Script {
 public:
  void add(ScriptedRound round) {
    std::lock_guard guard(lock_);
    rounds_.push_back(std::move(round));
  }

  std::expected<ChatCompletionOutput, RoundError> play(const std::vector<ChatMessage>& messages, RoundEffort effort,
                                                       const StreamSink& sink) {
    ScriptedRound round;
    {
      std::unique_lock guard(lock_);
      asked_.push_back({messages, effort});
      if (rounds_.empty()) throw std::logic_error("no scripted round left");
      round = std::move(rounds_.front());
      rounds_.pop_front();
    }
    for (const auto& piece : round.pieces) sink(piece);
    if (round.hold) {
      std::unique_lock guard(lock_);
      ++holds_;
      changed_.notify_all();
      changed_.wait(guard, [&] { return released_; });
      released_ = false;
    }
    if (round.throw_instead) throw std::runtime_error("scripted fault");
    return round.result;
  }

  // Waits until the next held round has streamed its pieces; false after the deadline.
  bool wait_holding() {
    std::unique_lock guard(lock_);
    if (!changed_.wait_for(guard, std::chrono::seconds(30), [&] { return holds_ > seen_; })) return false;
    ++seen_;
    return true;
  }
  void release() {
    std::lock_guard guard(lock_);
    released_ = true;
    changed_.notify_all();
  }

  struct Asked {
    std::vector<ChatMessage> messages;
    RoundEffort effort;
  };
  std::vector<Asked> asked() {
    std::lock_guard guard(lock_);
    return asked_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<ScriptedRound> rounds_;
  std::vector<Asked> asked_;
  int holds_ = 0;  // held rounds begun
  int seen_ = 0;   // of them, those a test has waited for
  bool released_ = false;
};

class ScriptedGenerator final : public ContentGenerator {
 public:
  ScriptedGenerator(Script& script, std::string description) : script_(script), description_(std::move(description)) {}
  std::string describe() const override { return description_; }
  std::expected<ChatCompletionOutput, RoundError> stream(const std::vector<ChatMessage>& messages, RoundEffort effort,
                                                         const StreamSink& sink) override {
    return script_.play(messages, effort, sink);
  }

 private:
  Script& script_;
  std::string description_;
};

inline ScriptedRound reply(std::string content, std::string model = "m", std::vector<StreamPiece> pieces = {}) {
  return {std::move(pieces), ChatCompletionOutput{std::move(content), std::move(model), "prov", "Prov"}};
}

}  // namespace brevo::ai_content::testing
