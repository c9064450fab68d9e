/*
 * Talks to the official service over libcurl: it posts the messages of one round and reads the
 * reply. The first body bytes decide how: an event stream is parsed and passed to the sink as it
 * arrives, while another reply is collected whole and turned into an error. Transfer holds the
 * state that the curl callbacks change, and exchange reads it after the transfer to choose the
 * outcome. Errors of the request itself go back to stream, which may drop the token, whereas
 * failures inside an event stream leave the token alone.
 */
#include "ai_content/official_stream.h"

#include <curl/curl.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "ai_content/sse_reader.h"
#include "ai_content/stream_events.h"
#include "auth/api_client.h"
#include "auth/official_ai_errors.h"
#include "auth/token_service.h"
#include "base/text/utf8.h"

namespace brevo::ai_content {

namespace {

using enum AiContentError::Kind;
using Outcome = std::expected<ChatCompletionOutput, RoundError>;

constexpr std::string_view kStreamPath = "/v1/ai/organize/stream";
constexpr std::size_t kMaxModelBytes = 128;

Outcome failed(AiContentError::Kind kind) { return std::unexpected(round_error(AiContentError(kind))); }

// Without a default label the compiler can warn when a new failure has no case; the return after
// the switch serves values outside the enumerators.
AiContentError::Kind kind_of(auth::OfficialAiFailure failure) {
  using F = auth::OfficialAiFailure;
  switch (failure) {
    case F::OfficialUnavailable:
      return OfficialUnavailable;
    case F::CreditsInsufficient:
      return CreditsInsufficient;
    case F::EmptySource:
      return EmptySource;
    case F::InputTooLong:
      return InputTooLong;
    case F::OfficialBusy:
      return OfficialBusy;
    case F::OfficialFailed:
      return OfficialFailed;
    case F::InvalidOutput:
      return InvalidOutput;
    case F::SettlementUnconfirmed:
      return SettlementUnconfirmed;
    case F::OfficialModelUnavailable:
      return OfficialModelUnavailable;
    case F::OutputTruncated:
      return OutputTruncated;
    case F::OfficialConcurrencyLimit:
      return OfficialConcurrencyLimit;
  }
  return OfficialFailed;
}

RoundError mapped(auth::ApiClientError error) {
  // Three results are possible: a failure known for this service, an auth error, or a client
  // error. The last std::get relies on the first two having been ruled out.
  auto official = auth::map_service_error_code(std::move(error));
  if (auto* failure = std::get_if<auth::OfficialAiFailure>(&official)) {
    return round_error(AiContentError(kind_of(*failure)));
  }
  if (auto* auth_error = std::get_if<auth::AuthError>(&official)) return round_error(std::move(*auth_error));
  return round_error(std::get<auth::ApiClientError>(std::move(official)));
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One call's reading: an event stream piece by piece, or any other reply whole.
struct Transfer {
  // The handle and the three references are borrowed, so what they name must outlive
  // curl_easy_perform.
  CURL* curl;
  const std::string& record_id;
  const StreamSink& sink;
  const OfficialStreamLimits& limits;
  bool decided = false;
  bool streaming = false;
  SseReader reader;
  std::string accumulator;
  std::string body;
  bool too_large = false;
  std::optional<Outcome> ended;
  // Starts at construction, so the wait for the connection and the first byte counts as idle time
  // too.
  std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
  bool stalled = false;

  void decide() {
    decided = true;
    // Both values come from the response headers, which libcurl has parsed before it delivers body
    // bytes. The type stays null when the header is missing, and the reply is then read whole.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    streaming = status >= 200 && status < 300 && type != nullptr && is_event_stream(type);
  }

  void take_event(const SseEvent& event) {
    if (event.name == "thinking" || event.name == "delta") {
      auto piece = read_stream_delta(event.data);
      if (!piece) {
        ended = failed(InvalidOutput);
        return;
      }
      if (event.name == "delta") {
        // The limit is inclusive and tested before appending: with a limit of 100 and 90 bytes
        // held, 10 more fit and 11 end the round. Only reply text counts, not thinking text.
        if (accumulator.size() + piece->text.size() > limits.reply_limit) {
          ended = failed(InvalidOutput);
          return;
        }
        accumulator += piece->text;
      }
      if (piece->text.empty()) return;  // the sink gets no empty piece
      sink({event.name == "delta" ? StreamPiece::Kind::Delta : StreamPiece::Kind::Thinking, std::move(piece->text)});
    } else if (event.name == "error") {
      // The service's refusal; the stored token stays as it is on this path.
      auto refusal = auth::parse_error_envelope(event.data);
      ended = refusal ? Outcome(std::unexpected(mapped(std::move(*refusal)))) : failed(OfficialFailed);
    } else if (event.name == "done") {
      auto done = read_stream_done(event.data);
      // A round counts only if the service names this record and a model, and reply text other
      // than white space has arrived. A model name of 128 bytes passes, one of 129 fails.
      if (!done || done->record_id != record_id || text::trim_white_space(accumulator).empty() ||
          text::trim_white_space(done->model).empty() || done->model.size() > kMaxModelBytes) {
        ended = failed(InvalidOutput);
        return;
      }
      ended = ChatCompletionOutput{std::move(accumulator), std::move(done->model), std::nullopt, std::nullopt};
    }
  }

  // False stops the transfer.
  bool take(std::string_view bytes) {
    last_byte = std::chrono::steady_clock::now();
    if (!decided) decide();
    if (!streaming) {
      if (body.size() + bytes.size() > limits.response_limit) {
        too_large = true;
        return false;
      }
      body.append(bytes);
      return true;
    }
    auto events = reader.feed(bytes);
    if (!events) {
      // A line or an event over the reader's cap is no reply this program can use.
      ended = failed(InvalidOutput);
      return false;
    }
    for (const auto& event : *events) {
      take_event(event);
      // Events after the one that ended the round, even in the same chunk, are not looked at.
      if (ended) return false;
    }
    return true;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    // libcurl treats a count other than the one it offered as a write error and stops, which is
    // how a false from take ends the transfer.
    return self->take(std::string_view(data, size * count)) ? size * count : 0;
  }

  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<Transfer*>(user);
    // libcurl calls this about once a second even when nothing arrives, so a stall may be noticed
    // a little after the idle limit. A nonzero return aborts the transfer.
    if (std::chrono::steady_clock::now() - self->last_byte > self->limits.idle) {
      self->stalled = true;
      return 1;
    }
    return 0;
  }
};

// The whole-body reply's error (never a success: the service must stream).
auth::ApiClientError whole_body_error(long status, const std::string& body) {
  if (status == 401) return auth::ApiClientError::unauthorized();
  if (status >= 200 && status < 300) {
    auto envelope = auth::parse_server_envelope(body);
    if (!envelope) return auth::ApiClientError::decode("解析服务端响应失败: " + envelope.error());
    // A success code without an event stream still brings no reply text, so it is reported as a
    // decode error.
    if (auth::is_success_code(envelope->code)) return auth::ApiClientError::decode("Expected an event stream");
    return auth::server_error_from_envelope(envelope->code, envelope->message);
  }
  // The service's own error is preferred; the bare status is used only when the body yields no
  // error envelope.
  if (auto refusal = auth::parse_error_envelope(body)) return std::move(*refusal);
  return auth::ApiClientError::transport(auth::api_error_from_status(status, body));
}

class OfficialStreamClient final : public OfficialClient {
 public:
  OfficialStreamClient(std::string url, std::shared_ptr<auth::AuthModuleState> auth, OfficialStreamLimits limits)
      : url_(std::move(url)), auth_(std::move(auth)), limits_(limits) {}

  Outcome stream(const std::string& record_id, OfficialModel model, RoundEffort effort,
                 const std::vector<ChatMessage>& messages, const StreamSink& sink) override {
    auto token = auth::get_valid_access_token(*auth_);
    if (!token) return std::unexpected(round_error(token.error()));
    // The outer level fails when the request did; the inner one is the round's own success or
    // failure, which is returned without touching the token.
    auto result = exchange(record_id, model, effort, messages, sink,
                           auth::authorization_value({token->token_type, token->token}));
    if (result) return std::move(*result);
    // A failure of the request itself: a refused token is dropped while still stored.
    auth::clear_token_if_current(*auth_, token->token, result.error());
    // Moved only now, because the token check above still had to read the error.
    return std::unexpected(mapped(std::move(result.error())));
  }

 private:
  // The round's outcome, or the client error that the caller maps.
  std::expected<Outcome, auth::ApiClientError> exchange(const std::string& record_id, OfficialModel model,
                                                        RoundEffort effort, const std::vector<ChatMessage>& messages,
                                                        const StreamSink& sink, const std::string& authorization) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected(auth::ApiClientError::transport("AI HTTP initialization failed"));
    std::string body = official_request_body(record_id, model, effort, messages);
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    for (const std::string& header :
         {"Authorization: " + authorization, std::string("Content-Type: application/json")}) {
      // release comes first because appending to a list returns that same list; with get, reset
      // would free the list it has just been given.
      headers.reset(curl_slist_append(headers.release(), header.c_str()));
    }
    const std::string agent(auth::kUserAgent);
    Transfer transfer{curl.get(), record_id, sink, limits_};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so body has to stay alive and unchanged until
    // the transfer is over.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    // Keeps libcurl from using signals for its timeouts, which do not mix with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // The progress callback runs only with this set to 0; otherwise the idle limit would never be
    // checked.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

    CURLcode code = curl_easy_perform(c);
    // Must precede the test of code: stopping in take, even after a good "done", makes
    // curl_easy_perform return a write error.
    if (transfer.ended) return std::move(*transfer.ended);
    if (transfer.streaming) return failed(OfficialFailed);  // ended, broke or stalled before "done"
    if (transfer.too_large) return std::unexpected(auth::ApiClientError::decode("AI response too large"));
    if (code != CURLE_OK) {
      // decided tells a break within the body from a failure before its first byte.
      if (transfer.decided) return std::unexpected(auth::ApiClientError::transport("AI response read failed"));
      return std::unexpected(
          auth::ApiClientError::transport(std::string("请求服务端失败: ") + curl_easy_strerror(code)));
    }
    if (!text::is_valid_utf8(transfer.body)) {
      return std::unexpected(auth::ApiClientError::decode("Invalid AI response encoding"));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return std::unexpected(whole_body_error(status, transfer.body));
  }

  std::string url_;
  std::shared_ptr<auth::AuthModuleState> auth_;
  OfficialStreamLimits limits_;
};

}  // namespace

bool is_event_stream(std::string_view content_type) {
  // A byte outside printable ASCII rejects the whole value. Where char is signed, bytes from 0x80
  // up are negative and fail the first test; where it is unsigned, they fail the second.
  for (char c : content_type) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  std::size_t at = content_type.find_first_not_of(" \t");
  if (at == std::string_view::npos) return false;
  std::string_view rest = content_type.substr(at);
  constexpr std::string_view kType = "text/event-stream";
  if (!rest.starts_with(kType)) return false;
  // The type must end here or be followed by a separator: "text/event-stream; charset=utf-8"
  // passes, "text/event-streaming" does not. Case matters as well.
  return rest.size() == kType.size() || rest[kType.size()] == ';' || rest[kType.size()] == ' ' ||
         rest[kType.size()] == '\t';
}

std::string official_request_body(std::string_view record_id, OfficialModel model, RoundEffort effort,
                                  const std::vector<ChatMessage>& messages) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& message : messages) {
    list.push_back({{"content", message.content}, {"role", message.role == ChatRole::User ? "user" : "assistant"}});
  }
  std::string_view effort_text = effort == RoundEffort::High ? "high" : effort == RoundEffort::Low ? "low" : "none";
  // nlohmann::json keeps its members sorted, as the service expects.
  nlohmann::json body = {{"messages", std::move(list)},
                         {"model", official_model_name(model)},
                         {"reasoningEffort", effort_text},
                         {"recordId", record_id}};
  // Invalid UTF-8 in a message becomes the replacement character, where the default handler would
  // throw.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::shared_ptr<OfficialClient> build_official_client(std::string_view base_url,
                                                      std::shared_ptr<auth::AuthModuleState> auth,
                                                      OfficialStreamLimits limits) {
  auto client = auth::ApiClient::ai(base_url, limits.response_limit);
  // A null client is a valid answer: set on the service, it makes official runs fail with
  // OfficialUnavailable.
  if (!client || !auth) return nullptr;
  return std::make_shared<OfficialStreamClient>(client->url_for(kStreamPath), std::move(auth), limits);
}

}  // namespace brevo::ai_content
