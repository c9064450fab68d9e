#pragma once

#include <memory>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "shell/bridge/bridge_shared.h"

namespace brevo::shell::detail {

using Request = boost::beast::http::request<boost::beast::http::string_body>;

// Checks the request (Host, Origin, token) and answers it through `slot`: the session page,
// commands, the event stream, media assets and the embedded front end.
void route_request(const std::shared_ptr<const BridgeShared>& shared, Request request,
                   std::shared_ptr<ResponseSlot> slot);

}  // namespace brevo::shell::detail
