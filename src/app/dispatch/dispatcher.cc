#include "app/dispatch/dispatcher.h"

#include <exception>

#include <boost/asio/post.hpp>

#include "base/core/runtime.h"
#include "base/error/system_error.h"
#include "base/http_serve/queued_call.h"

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
  // A read whose caller has gone (a peer that left, a connection dropped for not reading its
  // answers) is not run when its turn comes: the work would only be thrown away, and others wait
  // behind it. A change the caller asked for is made all the same.
  auto gone = [reply = call.reply] { return reply.abandoned(); };
  auto if_gone = spec->effect == Effect::ReadsOnly ? http_serve::IfGone::Skip : http_serve::IfGone::Run;
  http_serve::QueuedCall queued(std::move(gone), if_gone,
                                [table = table_, spec, moved = std::move(call)] { run(*spec, moved); });
  auto job = [queued = std::move(queued)] { queued(); };
  if (spec->mode == RunMode::Blocking) {
    boost::asio::post(app->runtime().blocking_pool(), std::move(job));
  } else if (spec->mode == RunMode::Serial) {
    app->runtime().post_serial(spec->lane, std::move(job));
  } else {
    app->runtime().spawn(std::move(job));
  }
  return true;
}

bool Dispatcher::reads_only(std::string_view name) const {
  const CommandSpec* spec = table_->find(name);
  return spec != nullptr && spec->effect == Effect::ReadsOnly;
}

}  // namespace brevo
