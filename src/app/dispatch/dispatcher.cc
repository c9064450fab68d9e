#include "app/dispatch/dispatcher.h"

#include <exception>

#include <boost/asio/post.hpp>

#include "base/core/runtime.h"
#include "base/error/system_error.h"

namespace brevo {

void Dispatcher::run(const CommandSpec& spec, const CommandCall& call) {
  CommandArgs args(call);
  try {
    call.reply.answer(spec.body(args));
  } catch (const std::exception& e) {
    // A body must not take the runtime down with it; the caller still gets one answer.
    call.reply.reject(AppError(SystemError::internal(e.what())).to_json());
  }
}

bool Dispatcher::invoke(CommandCall call) const {
  const CommandSpec* spec = table_->find(call.name);
  if (spec == nullptr) return false;
  if (spec->mode == RunMode::Inline) {
    run(*spec, call);
    return true;
  }
  auto app = call.app;
  // A queued call whose caller has gone (a peer that left, a connection dropped for not reading
  // its answers) is not run: the work would only be thrown away, and others wait behind it.
  auto job = [table = table_, spec, moved = std::move(call)]() {
    if (!moved.reply.abandoned()) run(*spec, moved);
  };
  if (spec->mode == RunMode::Blocking) {
    boost::asio::post(app->runtime().blocking_pool(), std::move(job));
  } else if (spec->mode == RunMode::Serial) {
    app->runtime().post_serial(spec->lane, std::move(job));
  } else {
    app->runtime().spawn(std::move(job));
  }
  return true;
}

}  // namespace brevo
