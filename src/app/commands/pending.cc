/*
 * Gives a command its argument and state checks without any work behind them. add_pending stores
 * the list of reads in a handler; on each call the handler runs read_one over them in order,
 * returns the first error as a dispatch failure, and answers module_not_built once all have
 * passed.
 */
#include "app/commands/pending.h"
#include "base/json/json_messages.h"

namespace brevo {

namespace {

std::expected<void, std::string> read_one(const CommandArgs& args, const PendingRead& read) {
  // Keeps only success or the error text; the value read is thrown away.
  auto drop = [](auto&& result) -> std::expected<void, std::string> {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  switch (read.kind) {
    case PendingRead::Kind::String:
      return drop(args.arg<std::string>(read.key));
    case PendingRead::Kind::Bool:
      return drop(args.arg<bool>(read.key));
    case PendingRead::Kind::U64:
      return drop(args.arg<std::uint64_t>(read.key));
    case PendingRead::Kind::StringArray:
      return drop(args.arg<std::vector<std::string>>(read.key));
    case PendingRead::Kind::Any:
      return drop(args.arg<nlohmann::json>(read.key));
    // An array sent for `input` is refused with its JSON type name and the record name held in
    // state_name.
    case PendingRead::Kind::Record: {
      auto value = args.arg<nlohmann::json>(read.key);
      if (!value) return std::unexpected(value.error());
      if (value->is_object()) return {};
      return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", read.key, args.command(),
                                         invalid_type_text(value->type_name(), read.state_name)));
    }
    case PendingRead::Kind::State:
      return args.require_state(read.state_name, read.key);
    case PendingRead::Kind::App:
      return {};
  }
  return {};
}

}  // namespace

void add_pending(CommandTable& table, std::string_view name, RunMode mode, std::initializer_list<PendingRead> reads) {
  // Copied because the initializer list's array ends with the call. The string_views inside are
  // not deep copies, so keys and names must outlive the table, as literals do.
  std::vector<PendingRead> order(reads);
  table.add(std::string(name), mode, [order](const CommandArgs& args) -> CommandOutcome {
    for (const auto& read : order) {
      if (auto ok = read_one(args, read); !ok) return dispatch_failure(ok.error());
    }
    return module_not_built(args.command());
  });
}

}  // namespace brevo
