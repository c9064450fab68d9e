/*
 * Runs an HTTP listener on a pool of io threads. `start` checks the limits, takes over a socket
 * that is already listening, arms the accept loop and only then starts the threads. The loop
 * rearms itself: an accepted socket becomes a connection on a strand of its own or is refused with
 * a 503, and a failed accept is retried at once, retried after a pause, or ends the loop. Loop and
 * connections share one core with the limits, the handler and the open connections. `shutdown`
 * stops the loop, gives connections the grace time, joins the threads and destroys the context
 * last.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/http/string_body.hpp>

#include "base/http_serve/connection.h"
#include "base/http_serve/http_serve.h"
#include "base/log/repeat_fold.h"
#include "base/log/thread_signal_stack.h"

namespace brevo::http_serve {

namespace http = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// How long the accept loop waits after running out of descriptors before it tries again: the
// first pause is short, each further one doubles up to the last. Accepting again at once would
// only fail again, at full speed, for as long as the descriptors stay taken.
constexpr std::chrono::milliseconds kFirstAcceptPause{50};
constexpr std::chrono::milliseconds kLongestAcceptPause{1000};
constexpr std::chrono::seconds kAcceptFailureReportInterval{10};

// Errors that say the process or the system is out of something a new connection needs.
bool out_of_resources(const boost::system::error_code& ec) {
  return ec == net::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system ||
         ec == net::error::no_buffer_space || ec == net::error::no_memory;
}

// Tells the client it came when the listener was full, without waiting for it to read.
void refuse_when_full(tcp::socket socket) {
  static constexpr std::string_view kFull =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: 20\r\nConnection: close\r\n\r\ntoo many connections";
  boost::system::error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(net::buffer(kFull), ignored);
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

std::string os_error_text() { return fmt::format("{} (os error {})", std::strerror(errno), errno); }

}  // namespace

// Stays at one heap address however the owning pointer is moved, because handlers and threads hold
// raw pointers into it; shutdown() joins the threads before it goes.
struct Server::Impl {
  // Optional so shutdown() can tear them down (closing every connection) before the destructor.
  std::optional<net::io_context> io{std::in_place};
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work{io->get_executor()};
  std::optional<tcp::acceptor> acceptor{std::in_place, net::make_strand(*io)};
  // On the acceptor's strand, as is all the state of the accept loop.
  std::optional<net::steady_timer> accept_pause{std::in_place, acceptor->get_executor()};
  std::chrono::milliseconds next_pause = kFirstAcceptPause;
  log::RepeatThrottle accept_failures{kAcceptFailureReportInterval};
  AcceptFailureReport report;
  std::shared_ptr<detail::Core> core = std::make_shared<detail::Core>();
  std::vector<std::thread> threads;
  // Atomic because the accept loop clears it on an io thread while serving() may be called on
  // another.
  std::atomic<bool> serving{true};
  unsigned short port = 0;
  bool shut = false;

  // Arms one accept, whose handler arms the next; a path that returns without doing so ends the
  // loop.
  void accept() {
    acceptor->async_accept(net::make_strand(*io), [this](boost::system::error_code ec, tcp::socket socket) {
      // Nothing is rearmed once closing has begun, and a socket accepted in the meantime closes as
      // it goes out of scope.
      if (ec == net::error::operation_aborted || !acceptor->is_open() || core->stopping) return;
      if (ec) {
        on_accept_failed(ec);
        return;
      }
      next_pause = kFirstAcceptPause;
      // make_room() is asked only at the limit: with max_connections 100, a newcomer that finds
      // 100 open is served only if it returns true.
      if (core->open.load() >= core->limits.max_connections && !core->make_room()) {
        refuse_when_full(std::move(socket));
      } else {
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<detail::Connection>(std::move(socket), core)->start();
      }
      accept();
    });
  }

  void on_accept_failed(const boost::system::error_code& ec) {
    // Running out of resources can pass, so it never ends the loop, whatever
    // stop_on_listener_error says.
    bool fatal = !out_of_resources(ec) && core->limits.stop_on_listener_error;
    // Each failure is counted, but reported only when a line is due. A fatal one is reported
    // regardless, with a count of 1 if no line was due, since no later failure would bring it up.
    if (auto count = accept_failures.record(std::chrono::steady_clock::now()); (count || fatal) && report) {
      report(ec, count.value_or(1), fatal);
    }
    if (fatal) {
      // Only accepting ends here; the io threads and the open connections go on until shutdown().
      serving = false;
      return;
    }
    if (!out_of_resources(ec)) {
      accept();
      return;
    }
    accept_pause->expires_after(next_pause);
    // Failures in a row wait 50, 100, 200, 400, 800 and then 1000 ms; a successful accept goes
    // back to 50.
    next_pause = std::min(next_pause * 2, kLongestAcceptPause);
    accept_pause->async_wait([this](boost::system::error_code wait_ec) {
      // Cancelling does not reach a wait that has already expired and is queued, so the acceptor
      // is checked as well.
      if (wait_ec || !acceptor->is_open()) return;
      accept();
    });
  }
};

std::expected<std::unique_ptr<Server>, std::string> Server::start(io::UniqueFd listener, ServeLimits limits,
                                                                  std::shared_ptr<Handler> handler,
                                                                  AcceptFailureReport report) {
  if (!listener) return std::unexpected(std::string("no listening socket"));
  if (!handler) return std::unexpected(std::string("no handler"));
  if (limits.io_threads == 0 || limits.max_connections == 0 || limits.max_pending_answers == 0 ||
      limits.max_unwritten_bytes == 0 || limits.max_body_bytes == 0 || limits.request_timeout.count() <= 0 ||
      limits.header_timeout.count() <= 0 || limits.body_timeout.count() <= 0 || limits.max_unwritten_bytes_total == 0 ||
      limits.stream_backlog_bytes == 0 || limits.stream_backlog_frames == 0) {
    return std::unexpected(std::string("every serving limit must be positive"));
  }
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(os_error_text());
  }
  auto impl = std::make_unique<Impl>();
  boost::system::error_code ec;
  impl->acceptor->assign(address.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), listener.get(), ec);
  if (ec) return std::unexpected(ec.message());
  // The acceptor owns the descriptor from here. Released earlier, it would leak when assign()
  // fails; not released, it would be closed twice.
  listener.release();
  // Read back from the socket, so a listener bound to port 0 reports the port the kernel picked.
  impl->port = impl->acceptor->local_endpoint(ec).port();
  impl->core->limits = limits;
  impl->core->handler = std::move(handler);
  impl->core->watch_sweep.emplace(net::make_strand(*impl->io));
  impl->report = std::move(report);
  // Armed after the core is filled in and before any thread exists, so no handler sees a
  // half-built core.
  impl->accept();
  for (std::size_t i = 0; i < limits.io_threads; ++i) {
    impl->threads.emplace_back([io = &*impl->io] {
      log::ThreadSignalStack signal_stack;
      io->run();
    });
  }
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { shutdown(); }

unsigned short Server::port() const { return impl_->port; }

bool Server::serving() const { return impl_->serving && !impl_->shut; }

// A second call returns at once, so the destructor may follow an explicit shutdown. It must not
// run on an io thread, which would then have to join itself.
void Server::shutdown(std::chrono::milliseconds grace) {
  if (impl_->shut) return;
  impl_->shut = true;
  auto& core = *impl_->core;
  core.stopping = true;
  // Closing goes through the acceptor's strand so that it cannot overlap a running accept handler.
  net::dispatch(impl_->acceptor->get_executor(), [impl = impl_.get()] {
    boost::system::error_code ignored;
    impl->acceptor->close(ignored);
    impl->accept_pause->cancel();
  });
  std::vector<std::weak_ptr<detail::Connection>> open;
  {
    // Copied so that the lock is not held while connections are told to stop; weak, so that one
    // which ends first is passed over.
    std::lock_guard lock(core.connections_mutex);
    for (const auto& [key, weak] : core.connections) open.push_back(weak);
  }
  for (const auto& weak : open) {
    if (auto connection = weak.lock()) {
      net::dispatch(connection->executor(), [connection] { connection->stop_when_idle(); });
    }
  }
  open.clear();
  if (grace.count() > 0) {
    // Connections owing answers write them first, within the grace time.
    std::unique_lock lock(core.connections_mutex);
    // Returns as soon as the last connection is gone; those still open when the time is up are cut
    // off below.
    core.connections_changed.wait_for(lock, grace, [&] { return core.connections.empty(); });
  }
  {
    std::lock_guard lock(core.liveness_mutex);
    core.alive = false;
  }
  // Dropping the guard lets run() end when idle, and stop() makes it return even with handlers
  // still queued, so the joins do not wait for slow clients.
  impl_->work.reset();
  impl_->io->stop();
  for (auto& thread : impl_->threads) {
    if (thread.joinable()) thread.join();
  }
  // Destroying the context destroys its pending handlers and with them every connection.
  core.watch_sweep.reset();
  // The timer and the acceptor use the context's services, so they must go before it.
  impl_->accept_pause.reset();
  impl_->acceptor.reset();
  impl_->io.reset();
}

std::expected<io::UniqueFd, std::string> listen_tcp(const std::string& address, unsigned short port) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_INET;
  if (address.find(':') != std::string::npos) {
    family = AF_INET6;
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) != 1) {
      return std::unexpected("invalid address " + address);
    }
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) != 1) {
      return std::unexpected("invalid address " + address);
    }
    length = sizeof *v4;
  }
  io::UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(os_error_text());
  // Like any server restarting on its port: connections of an earlier run in TIME_WAIT do not
  // keep the port; a socket still listening there does.
  int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
    return std::unexpected(os_error_text());
  }
  if (::listen(fd.get(), SOMAXCONN) != 0) return std::unexpected(os_error_text());
  return fd;
}

http::message_generator Handler::unreadable_head(const RequestHeader& header, std::string_view) {
  return plain_text(http::status::bad_request, "unreadable request header", header.version(), false);
}

http::message_generator plain_text(http::status status, std::string text, unsigned version, bool keep_alive) {
  http::response<http::string_body> response{status, version};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.keep_alive(keep_alive);
  response.body() = std::move(text);
  // Sets Content-Length from the body, so it must come after the body is in place.
  response.prepare_payload();
  return response;
}

}  // namespace brevo::http_serve
