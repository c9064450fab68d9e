#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/message_generator.hpp>
#include <boost/beast/http/string_body.hpp>

#include "shell/bridge/bridge_shared.h"

namespace brevo::shell::detail {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using RequestHeader = boost::beast::http::request_header<>;

// Checks a request on its headers alone, before any of its body is read: Host and Origin must
// name the bridge itself and the token must come with it (the tokened start URL excepted, which
// route_request checks). Nullopt admits the request; otherwise the refusal to send, which keeps
// the connection open only when `keep_alive` (nothing of the request is left unread).
std::optional<boost::beast::http::message_generator> screen_request(const BridgeShared& shared,
                                                                    const RequestHeader& header, bool keep_alive);

// Answers an admitted request through `slot`: the session page, commands, the event stream,
// media assets and the embedded front end.
void route_request(const std::shared_ptr<const BridgeShared>& shared, Request request,
                   std::shared_ptr<ResponseSlot> slot);

// A plain-text answer the connection itself gives (413, 503...).
boost::beast::http::message_generator plain_answer(boost::beast::http::status status, std::string text,
                                                   unsigned version, bool keep_alive);

}  // namespace brevo::shell::detail
