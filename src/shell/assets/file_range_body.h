/*
 * Streams part of an open file through Beast's serializer in pieces of at most 64 KiB. Beast calls
 * init once to seek to the start of the range, then get repeatedly until it reports that nothing
 * more follows. Each piece points into the writer's one buffer, so it must be sent before the next
 * get overwrites it.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/file.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

namespace brevo::shell {

// A response body that streams one byte range of an open file, so large media never sits in
// memory. Only writing is supported.
struct FileRangeBody {
  struct value_type {
    boost::beast::file file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };

  static std::uint64_t size(const value_type& body) { return body.length; }

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(boost::beast::error_code& ec) {
      body_.file.seek(body_.offset, ec);
      remain_ = body_.length;
    }

    // The flag in the pair says whether another call is needed. A length of 150000 gives pieces of
    // 65536, 65536 and 18928 bytes, the last with false, provided each read fills its request.
    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      std::size_t amount = static_cast<std::size_t>(std::min<std::uint64_t>(remain_, sizeof buffer_));
      if (amount == 0) {
        ec = {};
        return boost::none;
      }
      std::size_t read = body_.file.read(buffer_, amount, ec);
      if (ec) return boost::none;
      // The file ended before the promised length, for instance because it was truncated after
      // opening; an error stops the message here instead of passing it off as complete.
      if (read == 0) {
        ec = boost::beast::http::error::short_read;
        return boost::none;
      }
      remain_ -= read;
      return {{const_buffers_type(buffer_, read), remain_ > 0}};
    }

   private:
    value_type& body_;
    std::uint64_t remain_ = 0;
    char buffer_[64 * 1024];
  };
};

}  // namespace brevo::shell
