#pragma once

#include "base/http/http_client.h"

namespace brevo::model {

// Model downloads go through the shared HTTP client of the ground floor.
using http::DownloadClient;
using http::DownloadClientConfig;
using http::HttpOutcome;
using http::HttpReceiver;

}  // namespace brevo::model
