#pragma once

#include <expected>
#include <memory>
#include <string>

#include "app/dispatch/dispatcher.h"
#include "app/startup/app_instance.h"

namespace brevo {

// The running bridge between the page and the back end; stopping it closes every connection.
class RunningBridge {
 public:
  virtual ~RunningBridge() = default;
  virtual unsigned short port() const = 0;
  virtual const std::string& token() const = 0;
};

// Starts the bridge on 127.0.0.1, connects it to the dispatcher and the application's hooks
// (events, asset scope, window and process control for the page's shell commands).
std::expected<std::unique_ptr<RunningBridge>, std::string> start_bridge(const std::shared_ptr<AppInstance>& app,
                                                                        std::shared_ptr<const Dispatcher> dispatcher,
                                                                        bool desktop);

}  // namespace brevo
