#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brevo {

// The typed registry that set-up fills and commands read. A state type names itself with
// `static constexpr std::string_view kStateName`; the first value managed under a name wins.
class ManagedStates {
 public:
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    return states_.try_emplace(std::string(T::kStateName), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> get() const {
    std::shared_lock lock(mutex_);
    auto found = states_.find(std::string(T::kStateName));
    if (found == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

  bool has(std::string_view name) const {
    std::shared_lock lock(mutex_);
    return states_.contains(std::string(name));
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<void>> states_;
};

}  // namespace brevo
