/*
 * Keeps provider records and their keys in step across two stores: the settings hold the records,
 * the key store holds a key under the record's credential_ref. Operations that touch either store
 * take operation_lock_, and helpers such as save_locked expect it to be held. No transaction spans
 * both stores, so saving and deleting undo the key change when the settings write fails, and
 * report a separate error kind when the undo fails too. Connection tests and model listings copy
 * the address and key out under the lock, then use the network without it.
 */
#include "ai_content/byok/byok_service.h"

#include <algorithm>

#include "ai_content/byok/base_url.h"
#include "ai_content/byok/log_channels.h"
#include "base/id/uuid.h"
#include "base/text/utf8.h"

namespace brevo::byok {

namespace {

using enum ByokError::Kind;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTestSystemPrompt = "请简短回复用户。";
constexpr std::string_view kTestUserMessage = "连接测试：请回复 OK。";

// A key of nothing but white space counts as missing wherever a stored key is read for use.
bool is_blank(std::string_view text) { return text::trim_white_space(text).empty(); }

// An optional id as diagnostics write it: None, or Some("...") with quotes, backslashes and
// control characters escaped.
std::string debug_optional(const std::optional<std::string>& value) {
  if (!value) return "None";
  std::string out = "Some(\"";
  for (char c : *value) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", byte);
    } else {
      // Bytes from 0x80 up pass unchanged, which keeps multi-byte UTF-8 characters whole.
      out.push_back(c);
    }
  }
  return out + "\")";
}

// " field=… index=… rule=… bound=…" for a refusal beyond a bound, else nothing.
std::string describe_limit(const ByokError& error) {
  // The text starts with a space because save_provider puts it directly behind the error code in
  // its log line.
  const auto limit = error.field_limit();
  if (!limit) return {};
  std::string out = fmt::format(" field={}", limit->field);
  if (limit->index) out += fmt::format(" index={}", *limit->index);
  return out + fmt::format(" rule={} bound={}", limit->rule, limit->bound);
}

// The steady clock does not go backwards, so the cast to unsigned is sound. Fractions are cut:
// 1999 microseconds count as 1 ms.
std::uint64_t elapsed_ms_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace

// Sets an idle limit and leaves the total at its default, whereas the connection test and the
// model listing set a total. Generators get these limits in create_generator.
ExchangeLimits ByokService::stream_limits() const {
  ExchangeLimits limits;
  limits.connect = timings_.connect;
  limits.idle = timings_.stream_idle;
  return limits;
}

// Has three outcomes: an error from the key store, success with no key, and success with a key. A
// provider without an account gives the second without a call to the store, so callers must check
// both layers.
std::expected<std::optional<std::string>, ByokError> ByokService::load_api_key(
    const std::optional<std::string>& account) {
  if (!account) return std::nullopt;
  return keys_->read_api_key(*account);
}

// No account means nothing to remove and counts as success, which lets a provider without a key go
// through the same deletion path.
std::expected<void, ByokError> ByokService::remove_api_key(const std::optional<std::string>& account) {
  if (!account) return {};
  return keys_->delete_api_key(*account);
}

AiSettings ByokService::get_ai_settings() const {
  std::lock_guard lock(operation_lock_);
  return settings_->read_ai_settings();
}

std::expected<AiSettings, ByokError> ByokService::set_default_ai_model(const ModelSelection& selection) {
  {
    // This scope must end before the return below, because get_ai_settings takes the same lock.
    // Another operation may run in between, and its change would then show in the returned
    // settings.
    std::lock_guard lock(operation_lock_);
    AiSettings ai = settings_->read_ai_settings();
    // A bare kind is enough here and below: ByokError converts from it implicitly.
    if (!is_valid_selection(ai, selection)) return std::unexpected(NotFound);
    ai.default_model = selection;
    if (!settings_->update_ai_settings(std::move(ai))) return std::unexpected(Settings);
  }
  return get_ai_settings();
}

std::expected<ProviderConfig, ByokError> ByokService::save_provider(const SaveByokProviderInput& input) {
  // The lock covers the whole save but not the log call after it. Successful saves are logged in
  // save_locked.
  std::unique_lock lock(operation_lock_);
  auto saved = save_locked(input);
  lock.unlock();
  if (!saved) {
    log::warn(logs::kService, "[ai][byok] provider_save_failed provider_id={} code={}{}", debug_optional(input.id),
              saved.error().code(), describe_limit(saved.error()));
  }
  return saved;
}

// The caller must hold operation_lock_. The order is check everything, write the key, then write
// the settings, so a refused form changes neither store, and a failed settings write leaves only
// the key to undo.
std::expected<ProviderConfig, ByokError> ByokService::save_locked(const SaveByokProviderInput& input) {
  AiSettings ai = settings_->read_ai_settings();
  const ProviderConfig* existing = nullptr;
  if (input.id) {
    // The pointer refers into ai, so it must not be used once the provider list below has grown.
    existing = find_provider(ai, *input.id);
    if (!existing) return std::unexpected(NotFound);
  }
  auto normalized = normalize_provider_input(input, existing);
  if (!normalized) return std::unexpected(normalized.error());
  ProviderConfig config = std::move(*normalized);
  // Gets the existing record as well as the new one, since an update replaces a provider and does
  // not add one.
  if (auto totals = check_provider_totals(ai.byok.providers, existing, config); !totals) {
    return std::unexpected(totals.error());
  }

  // Remembers what is needed to undo the key write; it stays empty when the form brings no key,
  // and then there is nothing to undo.
  struct KeyChange {
    std::string credential_ref;
    std::optional<std::string> previous_key;
  };
  std::optional<KeyChange> key_change;
  if (input.api_key) {
    // The old key must be read before it is overwritten. If it cannot be read, the save stops
    // here, as a later undo would have nothing to restore.
    auto previous = load_api_key(config.credential_ref);
    if (!previous) return std::unexpected(previous.error());
    const bool fresh = !config.credential_ref;
    // An existing account is reused, so replacing a key leaves the reference unchanged; a provider
    // without one gets a new UUID.
    std::string credential_ref = fresh ? id::uuid_v7() : *config.credential_ref;
    if (auto written = keys_->store_api_key(credential_ref, *input.api_key); !written) {
      // Clears whatever the failed write may have left under the new id, which no settings record
      // refers to. The result is ignored because the write error is the one to report. An existing
      // account is left alone, as it may still hold the old key.
      if (fresh) (void)keys_->delete_api_key(credential_ref);
      return std::unexpected(written.error());
    }
    config.credential_ref = credential_ref;
    key_change = KeyChange{std::move(credential_ref), std::move(*previous)};
  }

  const bool has_key = config.credential_ref.has_value();
  // The first provider saved with a key supplies the default model, but an existing choice is not
  // replaced. front() needs at least one model in the config.
  if (has_key && !ai.default_model) ai.default_model = ModelSelection{config.id, config.models.front().id};
  auto& providers = ai.byok.providers;
  // Matches by id, so an update keeps its place in the list and a new provider goes to the end.
  auto slot = std::ranges::find_if(providers, [&](const ProviderConfig& p) { return p.id == config.id; });
  if (slot != providers.end()) {
    *slot = config;
  } else {
    providers.push_back(config);
  }
  // Runs after the list has changed, so the default is judged against the providers about to be
  // written.
  retain_valid_default_model(ai);

  if (settings_->update_ai_settings(std::move(ai))) {
    log::info(logs::kService, "[ai][byok] provider_saved provider_id={} model_count={} key_replaced={}", config.id,
              config.models.size(), key_change.has_value());
    return config;
  }
  // Without a key change the failed write left both stores as they were. Otherwise the old key is
  // put back, or the new one removed if there was none before.
  if (!key_change) return std::unexpected(Settings);
  auto rolled_back = key_change->previous_key
                         ? keys_->store_api_key(key_change->credential_ref, *key_change->previous_key)
                         : keys_->delete_api_key(key_change->credential_ref);
  // A successful undo reports the plain Settings error. If it failed, the new key may sit beside
  // the old record, so one more removal is tried and KeyUpdateIncomplete asks for the key to be
  // entered again.
  if (rolled_back) return std::unexpected(Settings);
  (void)keys_->delete_api_key(key_change->credential_ref);
  return std::unexpected(KeyUpdateIncomplete);
}

// Expects operation_lock_ to be held and next to be the settings without the provider or its key.
// The key goes first: if reading or removing it fails, the settings are still untouched.
std::expected<void, ByokError> ByokService::delete_provider_or_key(const AiSettings& next,
                                                                   const std::optional<std::string>& account) {
  auto previous = load_api_key(account);
  if (!previous) return std::unexpected(previous.error());
  if (auto removed = remove_api_key(account); !removed) return std::unexpected(removed.error());
  if (settings_->update_ai_settings(next)) return {};
  // The settings write failed after the key was removed, so the key is put back. Settings means
  // the old state is restored or there was no key to restore; DeletionIncomplete means the record
  // remains but its key is lost.
  if (account && *previous) {
    if (keys_->store_api_key(*account, **previous)) return std::unexpected(Settings);
    return std::unexpected(DeletionIncomplete);
  }
  return std::unexpected(Settings);
}

std::expected<void, ByokError> ByokService::delete_provider(const std::string& provider_id) {
  std::lock_guard lock(operation_lock_);
  AiSettings ai = settings_->read_ai_settings();
  const ProviderConfig* provider = find_provider(ai, provider_id);
  if (!provider) return std::unexpected(NotFound);
  if (provider->is_builtin) return std::unexpected(BuiltinProvider);
  // Copied, not referenced, because the erase below invalidates the provider pointer.
  const std::optional<std::string> account = provider->credential_ref;
  std::erase_if(ai.byok.providers, [&](const ProviderConfig& p) { return p.id == provider_id; });
  retain_valid_default_model(ai);
  auto deleted = delete_provider_or_key(ai, account);
  if (deleted) {
    log::info(logs::kService, "[ai][byok] provider_deleted provider_id={}", provider_id);
  } else {
    log::warn(logs::kService, "[ai][byok] provider_delete_failed provider_id={} code={}", provider_id,
              deleted.error().code());
  }
  return deleted;
}

std::expected<std::string, ByokError> ByokService::reveal_api_key(const std::string& provider_id) {
  std::lock_guard lock(operation_lock_);
  AiSettings ai = settings_->read_ai_settings();
  const ProviderConfig* provider = find_provider(ai, provider_id);
  if (!provider) return std::unexpected(NotFound);
  auto key = load_api_key(provider->credential_ref);
  if (!key) return std::unexpected(key.error());
  // An empty optional and a blank key give the same error, so the caller does not receive white
  // space as a key.
  if (!*key || is_blank(**key)) return std::unexpected(MissingKey);
  return std::move(**key);
}

std::expected<ProviderConfig, ByokError> ByokService::delete_api_key(const std::string& provider_id) {
  std::lock_guard lock(operation_lock_);
  AiSettings ai = settings_->read_ai_settings();
  auto slot = std::ranges::find_if(ai.byok.providers, [&](const ProviderConfig& p) { return p.id == provider_id; });
  if (slot == ai.byok.providers.end()) return std::unexpected(NotFound);
  // Takes the account out and clears the reference in one step. A provider that has no key passes
  // through as well: the settings are written again and the call succeeds.
  std::optional<std::string> account = std::exchange(slot->credential_ref, std::nullopt);
  // Copied after the reference is cleared, so the returned record already shows the provider
  // without a key.
  ProviderConfig result = *slot;
  retain_valid_default_model(ai);
  auto deleted = delete_provider_or_key(ai, account);
  if (!deleted) {
    log::warn(logs::kService, "[ai][byok] key_delete_failed provider_id={} code={}", provider_id,
              deleted.error().code());
    return std::unexpected(deleted.error());
  }
  log::info(logs::kService, "[ai][byok] key_deleted provider_id={}", provider_id);
  return result;
}

// Tests the form as typed, without saving it. The work sits in a lambda so that each early return
// ends at the same timing and logging code.
std::expected<ConnectionTestResult, ByokError> ByokService::test_connection(const TestByokConnectionInput& input) {
  // Taken before the lock, so the reported time includes waiting for it and reading the settings
  // and key, not just the exchange.
  const Clock::time_point start = Clock::now();
  auto run = [&]() -> std::expected<void, ByokError> {
    ChatTarget target;
    {
      // The scope ends before the network call. Target owns copies of all it needs, so other
      // operations are not held up by a slow provider.
      std::lock_guard lock(operation_lock_);
      AiSettings ai = settings_->read_ai_settings();
      const ProviderConfig* existing = nullptr;
      if (input.provider_id) {
        existing = find_provider(ai, *input.provider_id);
        if (!existing) return std::unexpected(NotFound);
      }
      // Shapes the input as a save form so that it passes the same normalization as a real save.
      // The form needs a name and the test has none, hence the fixed one.
      SaveByokProviderInput form{input.provider_id, std::nullopt,  "Connection test", input.api_base_url,
                                 input.api_key,     {input.model}, input.config};
      auto normalized = normalize_provider_input(form, existing);
      if (!normalized) return std::unexpected(normalized.error());
      target.provider = std::move(*normalized);
      target.model_id = target.provider.models.front().id;
      // A typed key wins over the stored one, so a new key can be tried before it replaces the
      // old. The stored key is read only when none was typed.
      if (input.api_key) {
        target.api_key = *input.api_key;
      } else {
        auto stored = load_api_key(target.provider.credential_ref);
        if (!stored) return std::unexpected(stored.error());
        if (!*stored || is_blank(**stored)) return std::unexpected(MissingKey);
        target.api_key = std::move(**stored);
      }
    }
    ExchangeLimits limits;
    limits.connect = timings_.connect;
    limits.total = timings_.connection_test;
    std::vector<ChatMessage> messages{{ChatRole::User, std::string(kTestUserMessage)}};
    // The deltas are dropped: the test passes when the exchange ends without an error, whatever
    // the model answered.
    auto reply = stream_chat_completion(
        kTestSystemPrompt, messages, target, [](const StreamDelta&) {}, limits);
    if (!reply) return std::unexpected(reply.error());
    return {};
  };
  auto outcome = run();
  const std::uint64_t elapsed = elapsed_ms_since(start);
  const std::string& model_id = input.model.id;
  if (!outcome) {
    log::warn(logs::kService, "[ai][byok] test_failed provider_id={} model={} elapsed_ms={} code={}",
              debug_optional(input.provider_id), model_id, elapsed, outcome.error().code());
    return std::unexpected(outcome.error());
  }
  log::info(logs::kService, "[ai][byok] test_completed provider_id={} model={} elapsed_ms={}",
            debug_optional(input.provider_id), model_id, elapsed);
  return ConnectionTestResult{input.provider_id, model_id, elapsed};
}

std::expected<std::vector<settings::byok::ModelConfig>, ByokError> ByokService::list_models(
    const ListByokModelsInput& input) {
  std::string base_url;
  std::string key;
  {
    std::lock_guard lock(operation_lock_);
    // A refused address ends the listing before the settings are read, unless only its length
    // is refused: the saved provider's own address is not held to the bound.
    auto normalized = normalize_api_base_url(input.api_base_url);
    // A field limit in the error marks a refusal for length. That case goes on only with a
    // provider id, as only a saved provider can have a longer address already stored.
    const bool only_too_long = !normalized && normalized.error().field_limit().has_value();
    if (!normalized && !(only_too_long && input.provider_id)) return std::unexpected(normalized.error());
    AiSettings ai = settings_->read_ai_settings();
    const ProviderConfig* provider = input.provider_id ? find_provider(ai, *input.provider_id) : nullptr;
    // The second attempt compares against the saved provider. If that provider does not exist, the
    // length error stands and is returned before NotFound.
    if (!normalized && provider) normalized = normalize_form_base_url(input.api_base_url, provider);
    if (!normalized) return std::unexpected(normalized.error());
    if (input.provider_id && !provider) return std::unexpected(NotFound);
    base_url = std::move(*normalized);
    if (input.api_key) {
      // No provider form is normalized here, so a typed key needs its own check.
      if (auto checked = check_api_key(*input.api_key); !checked) return std::unexpected(checked.error());
      key = *input.api_key;
    } else {
      // Without a provider there is no account, so the load gives no key and the listing ends with
      // MissingKey.
      auto stored = load_api_key(provider ? provider->credential_ref : std::nullopt);
      if (!stored) return std::unexpected(stored.error());
      if (!*stored || is_blank(**stored)) return std::unexpected(MissingKey);
      key = std::move(**stored);
    }
  }

  std::optional<ByokError> failure;
  std::string body;
  ExchangeHandler handler;
  // Returning false on a status that maps to an error stops the exchange, so an error reply is not
  // collected as a model list. The handlers capture failure and body by reference; both must
  // outlive run_exchange.
  handler.on_status = [&](long status, std::optional<std::string>) {
    failure = error_for_status(status);
    return !failure;
  };
  handler.on_body = [&](std::string_view bytes) {
    body.append(bytes);
    return true;
  };
  ExchangeLimits limits;
  limits.connect = timings_.connect;
  limits.total = timings_.model_listing;
  auto ended = run_exchange(ExchangeRequest{base_url + "/models", key, std::nullopt}, limits, handler);
  // Checked before ended, because the status names the cause more exactly than the result of an
  // exchange that the handler itself stopped.
  if (failure) return std::unexpected(*failure);
  if (!ended) return std::unexpected(ended.error());
  return parse_models_response(body);
}

// Copies provider, model and key into the generator under the lock, so later changes to the
// settings do not reach a generator already made.
std::expected<ByokGenerator, ByokError> ByokService::create_generator(const ModelSelection& selection) {
  std::lock_guard lock(operation_lock_);
  AiSettings ai = settings_->read_ai_settings();
  const ProviderConfig* provider = find_provider(ai, selection.provider_id);
  if (!provider) return std::unexpected(NotFound);
  // The stored address is checked again before a key is sent to it, with no length bound. Only the
  // verdict is used: the target below carries the provider as stored.
  if (auto checked = normalize_api_base_url(provider->api_base_url, kStoredUrlBytes); !checked) {
    return std::unexpected(checked.error());
  }
  auto model = std::ranges::find_if(provider->models, [&](const auto& m) { return m.id == selection.model_id; });
  // A selection can outlive its model, so a model id no longer in the list gives NotFound, as a
  // missing provider does.
  if (model == provider->models.end()) return std::unexpected(NotFound);
  if (!provider->credential_ref) return std::unexpected(MissingKey);
  auto key = keys_->read_api_key(*provider->credential_ref);
  if (!key) return std::unexpected(key.error());
  if (!*key || is_blank(**key)) return std::unexpected(MissingKey);
  return ByokGenerator(ChatTarget{*provider, model->id, std::move(**key)}, model->name, stream_limits());
}

}  // namespace brevo::byok
