#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace brevo::http {

// The settings of every model download: no total limit (a large file takes what it takes),
// a connect limit, and a read limit that ends an attempt when no byte arrives for that long
// (while waiting for the reply or while reading its body).
struct DownloadClientConfig {
  std::string user_agent = "VelMorante model-downloader";
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds read_timeout{30'000};
  long max_redirects = 10;
  // The unit of the pause between retries (2 × failures of it).
  std::chrono::milliseconds retry_pause_unit{1'000};
};

// The most bytes of one reply's body a GET hands to its receiver. The default suits anything read
// into memory (a description, an error text); a caller whose receiver bounds the body itself (a
// download checked against its pinned size) says so with kReceiverBoundsBody.
struct BodyCap {
  std::uint64_t bytes = 1u << 20;
};
inline constexpr BodyCap kReceiverBoundsBody{UINT64_MAX};

// How one GET ended: the reply's status when a head arrived, and the transport's failure text
// when the transfer broke (connection, time-out, TLS, a body cut short). A body that would cross
// its cap ends the transfer before the crossing piece is handed over: `body_over_cap`, with no
// transport error.
struct HttpOutcome {
  std::optional<long> status;
  std::optional<std::string> transport_error;
  bool stopped_by_receiver = false;
  bool body_over_cap = false;
};

// What receives one reply: the final head's status (false stops the transfer), then each
// piece of the body (false stops the transfer).
struct HttpReceiver {
  std::function<bool(long status)> on_head;
  std::function<bool(std::span<const char> piece)> on_body;
};

// The HTTP client of downloads (models, program updates), one GET at a time per call. Uses the system's CA bundle and
// the proxies of the environment (libcurl's defaults).
class DownloadClient {
 public:
  explicit DownloadClient(DownloadClientConfig config = {});
  const DownloadClientConfig& config() const { return config_; }

  // One GET of `url`, with "Range: bytes=<from>-" when `range_from` is set. The head of a reply
  // is bounded by the transfer library (100 KiB a header line).
  HttpOutcome get(const std::string& url, std::optional<std::uint64_t> range_from, const HttpReceiver& receiver,
                  BodyCap cap = {}) const;

 private:
  DownloadClientConfig config_;
};

}  // namespace brevo::http
