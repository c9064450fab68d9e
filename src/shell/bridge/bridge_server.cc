#include "shell/bridge/bridge_server.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "base/log/log.h"
#include "base/log/thread_signal_stack.h"
#include "shell/bridge/bridge_shared.h"
#include "shell/bridge/http_session.h"
#include "shell/bridge/repeat_throttle.h"
#include "shell/log_channels.h"

namespace brevo::shell {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// How long the accept loop waits after running out of descriptors before it tries again: the
// first pause is short, each further one doubles up to the last. Accepting again at once would
// only fail again, at full speed, for as long as the descriptors stay taken.
constexpr std::chrono::milliseconds kFirstAcceptPause{50};
constexpr std::chrono::milliseconds kLongestAcceptPause{1000};
constexpr std::chrono::seconds kAcceptFailureLogInterval{10};

// Errors that say the process or the system is out of something a new connection needs.
bool out_of_resources(const boost::system::error_code& ec) {
  return ec == net::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system ||
         ec == net::error::no_buffer_space || ec == net::error::no_memory;
}

// Tells the client it came when the bridge was full, without waiting for it to read.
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

}  // namespace

struct BridgeServer::Impl {
  // Optional so stop() can tear them down (closing every connection) before the destructor.
  std::optional<net::io_context> io{std::in_place};
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work{io->get_executor()};
  std::optional<tcp::acceptor> acceptor{std::in_place, net::make_strand(*io)};
  // On the acceptor's strand, as is all the state of the accept loop.
  std::optional<net::steady_timer> accept_pause{std::in_place, acceptor->get_executor()};
  std::chrono::milliseconds next_pause = kFirstAcceptPause;
  RepeatThrottle accept_failures{kAcceptFailureLogInterval};
  std::shared_ptr<detail::BridgeShared> shared;
  std::vector<std::thread> threads;
  bool stopped = false;

  void accept() {
    acceptor->async_accept(net::make_strand(*io), [this](boost::system::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
      if (ec) {
        on_accept_failed(ec);
        return;
      }
      next_pause = kFirstAcceptPause;
      if (shared->open_connections->load() >= shared->config.max_connections) {
        refuse_when_full(std::move(socket));
      } else {
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<detail::HttpSession>(std::move(socket), shared)->start();
      }
      accept();
    });
  }

  void on_accept_failed(const boost::system::error_code& ec) {
    if (auto count = accept_failures.record(std::chrono::steady_clock::now())) {
      log::warn(logs::kBridge, "[shell][bridge] accept_failed error={} count={}", ec.message(), *count);
    }
    if (!out_of_resources(ec)) {
      accept();
      return;
    }
    accept_pause->expires_after(next_pause);
    next_pause = std::min(next_pause * 2, kLongestAcceptPause);
    accept_pause->async_wait([this](boost::system::error_code wait_ec) {
      if (wait_ec || !acceptor->is_open()) return;
      accept();
    });
  }
};

std::expected<std::unique_ptr<BridgeServer>, std::string> BridgeServer::start(BridgeConfig config) {
  if (auto valid = config.validate(); !valid) return std::unexpected(valid.error());
  auto impl = std::make_unique<Impl>();
  std::size_t threads = config.io_threads;

  boost::system::error_code ec;
  auto address = net::ip::make_address(config.bind_address, ec);
  if (ec) return std::unexpected(fmt::format("invalid bind address {}: {}", config.bind_address, ec.message()));
  tcp::endpoint endpoint(address, config.port);
  impl->acceptor->open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor->set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor->bind(endpoint, ec);
  if (!ec) impl->acceptor->listen(net::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(fmt::format("bridge cannot listen on {}: {}", config.bind_address, ec.message()));
  unsigned short port = impl->acceptor->local_endpoint().port();

  impl->shared = std::make_shared<detail::BridgeShared>(std::move(config));
  impl->shared->port = port;
  impl->accept();
  for (std::size_t i = 0; i < threads; ++i) {
    impl->threads.emplace_back([io = &*impl->io] {
      log::ThreadSignalStack signal_stack;
      io->run();
    });
  }
  log::info(logs::kBridge, "[shell][bridge] listening port={} frontend_files={}", port, impl->shared->frontend.size());
  return std::unique_ptr<BridgeServer>(new BridgeServer(std::move(impl)));
}

BridgeServer::BridgeServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BridgeServer::~BridgeServer() { stop(); }

unsigned short BridgeServer::port() const { return impl_->shared->port; }

std::string BridgeServer::start_url() const {
  return fmt::format("http://127.0.0.1:{}/?token={}", impl_->shared->port, impl_->shared->config.token);
}

void BridgeServer::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  {
    std::lock_guard lock(impl_->shared->liveness->mutex);
    impl_->shared->liveness->alive = false;
  }
  impl_->work.reset();
  impl_->io->stop();
  for (auto& thread : impl_->threads) {
    if (thread.joinable()) thread.join();
  }
  // Destroying the context destroys its pending handlers and with them every connection.
  impl_->accept_pause.reset();
  impl_->acceptor.reset();
  impl_->io.reset();
  log::info(logs::kBridge, "[shell][bridge] stopped port={}", impl_->shared->port);
}

}  // namespace brevo::shell
