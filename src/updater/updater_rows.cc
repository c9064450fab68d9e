/*
 * Turns the page's update commands into calls on the updater and answers them through the call's
 * reply. A check stores the release it finds in UpdaterState and sends its handle as `rid`;
 * install and close pass that number back. The release is looked up by it, so the page never
 * supplies a package address or signature itself. An install runs on the blocking pool and emits
 * progress events before its final reply.
 */
#include "updater/updater_rows.h"

#include "base/error/app_error.h"
#include "updater/log_channels.h"
#include "updater/updater_state.h"

namespace brevo::updater {

namespace {

// Null means that the rejection has already been sent, so the caller returns without replying
// again. The pointer keeps the state alive while the handler runs.
std::shared_ptr<UpdaterState> state_of(const CommandCall& call) {
  auto state = call.app->states().get<UpdaterState>();
  if (!state) call.reply.reject(nlohmann::ordered_json("state not managed for field `updater`"));
  return state;
}

// The result points into the call and is valid only as long as the call is. A payload that is not
// a JSON object reads as an empty one, so lookups need no test of their own.
const nlohmann::json* args_of(const CommandCall& call) {
  static const nlohmann::json kEmpty = nlohmann::json::object();
  const auto* json = std::get_if<nlohmann::json>(&call.payload);
  return json && json->is_object() ? json : &kEmpty;
}

// Accepts 3 in the signed or unsigned form of the JSON library and refuses -1, 3.0, "3" and a
// missing rid. The sign is tested before the conversion, which would turn -1 into a huge handle.
std::optional<std::uint64_t> read_rid(const CommandCall& call) {
  const auto& args = *args_of(call);
  auto found = args.find("rid");
  bool non_negative = found != args.end() &&
                      (found->is_number_unsigned() || (found->is_number_integer() && found->get<std::int64_t>() >= 0));
  if (!non_negative) {
    call.reply.reject(
        nlohmann::ordered_json("invalid args `rid` for command `" + call.name + "`: expected an unsigned number"));
    return std::nullopt;
  }
  return found->get<std::uint64_t>();
}

void fail(const CommandCall& call, const UpdaterError& error) { call.reply.reject(AppError(error).to_json()); }

nlohmann::ordered_json update_record(std::uint64_t rid, const Release& release, const std::string& current) {
  nlohmann::ordered_json record;
  record["rid"] = rid;
  record["currentVersion"] = current;
  record["version"] = release.version;
  // A missing date or missing notes become null, so the record has the same keys for every
  // release.
  record["date"] = release.date ? nlohmann::ordered_json(*release.date) : nlohmann::ordered_json(nullptr);
  record["body"] = release.notes ? nlohmann::ordered_json(*release.notes) : nlohmann::ordered_json(nullptr);
  record["rawJson"] = release.raw;
  return record;
}

void install(CommandCall call);

}  // namespace

void run_check(CommandCall call) {
  auto state = state_of(call);
  if (!state) return;
  auto offered = state->updater().check();
  if (!offered) return fail(call, offered.error());
  if (!*offered) return call.reply.respond(nullptr);
  // Built with rid 0 because hold() moves the release away: the record has to read it first. The
  // real handle then replaces the 0.
  auto record = update_record(0, **offered, state->updater().config().current_version);
  record["rid"] = state->hold(std::move(**offered));
  call.reply.respond(std::move(record));
}

void run_download_and_install(CommandCall call) {
  // A package download may take long: it runs on the blocking pool, not the command threads.
  auto app = call.app;
  app->runtime().run_blocking([call = std::move(call)]() mutable {
    // Copied before the call is moved into install(), so the catch below still has a reply to
    // reject with.
    auto reply = call.reply;
    try {
      install(std::move(call));
    } catch (const std::exception& e) {
      reply.reject(nlohmann::ordered_json(std::string(e.what())));
    }
  });
}

namespace {

void install(CommandCall call) {
  auto state = state_of(call);
  if (!state) return;
  auto rid = read_rid(call);
  if (!rid) return;
  const auto& args = *args_of(call);
  // Anything but a JSON true, such as 1 or "true", counts as false and is not rejected.
  bool restart_when_idle =
      args.contains("restartWhenIdle") && args["restartWhenIdle"].is_boolean() && args["restartWhenIdle"].get<bool>();
  // held() returns a copy, so closing the same rid during the download does not affect this
  // install.
  auto release = state->held(*rid);
  if (!release) return fail(call, UpdaterError(UpdaterError::Kind::UnknownUpdate, "rid=" + std::to_string(*rid)));
  auto app = call.app;
  auto send = [&](nlohmann::json payload) {
    payload["rid"] = *rid;
    // A progress event that cannot be sent is logged, and the install goes on.
    if (auto sent = app->emit(kProgressEvent, payload); !sent) {
      log::warn(logs::kUpdater, "[updater][install] progress_emit_failed error={}", sent.error());
    }
  };
  // Received pieces are reported in batches: a large package would otherwise send thousands
  // of events for the page to render.
  constexpr std::uint64_t kBatch = 256 * 1024;
  // Bytes received but not yet reported. With pieces of 100 KiB, two leave it at 200 KiB, and the
  // third sends one event of 300 KiB and sets it back to 0.
  std::uint64_t pending = 0;
  auto flush = [&] {
    if (pending > 0) send({{"event", "Progress"}, {"chunkLength", pending}});
    pending = 0;
  };
  auto report = [&](const InstallProgress& p) {
    switch (p.kind) {
      case InstallProgress::Kind::Started:
        send({{"event", "Started"},
              {"contentLength", p.content_length ? nlohmann::json(*p.content_length) : nlohmann::json(nullptr)}});
        break;
      case InstallProgress::Kind::Chunk:
        pending += p.chunk_length;
        if (pending >= kBatch) flush();
        break;
      case InstallProgress::Kind::Finished:
        // The remainder below one batch goes out ahead of Finished, so the chunk lengths add up to
        // the bytes received.
        flush();
        send({{"event", "Finished"}});
        break;
    }
  };
  auto installed = state->updater().download_and_install(*release, report);
  if (!installed) return fail(call, installed.error());
  // Reached only after a successful swap. The waiting happens on a thread of its own, so the reply
  // is not held up.
  if (restart_when_idle) state->restart_when_idle(app);
  call.reply.respond(nullptr);
}

}  // namespace

void run_close(CommandCall call) {
  auto state = state_of(call);
  if (!state) return;
  auto rid = read_rid(call);
  if (!rid) return;
  // An unknown or already closed rid is answered with null as well, since dropping it does
  // nothing.
  state->drop(*rid);
  call.reply.respond(nullptr);
}

}  // namespace brevo::updater
