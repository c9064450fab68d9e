#include "shell/bridge/bridge_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <fmt/format.h>

#include "base/log/log.h"
#include "base/log/thread_signal_stack.h"
#include "shell/bridge/bridge_shared.h"
#include "shell/bridge/http_session.h"
#include "shell/log_channels.h"

namespace brevo::shell {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {
}

struct BridgeServer::Impl {
  // Optional so stop() can tear them down (closing every connection) before the destructor.
  std::optional<net::io_context> io{std::in_place};
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work{io->get_executor()};
  std::optional<tcp::acceptor> acceptor{std::in_place, net::make_strand(*io)};
  std::shared_ptr<detail::BridgeShared> shared;
  std::vector<std::thread> threads;
  bool stopped = false;

  void accept() {
    acceptor->async_accept(net::make_strand(*io), [this](boost::system::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
      if (!ec) {
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<detail::HttpSession>(std::move(socket), shared)->start();
      } else {
        log::warn(logs::kBridge, "[shell][bridge] accept_failed error={}", ec.message());
      }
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
  impl_->acceptor.reset();
  impl_->io.reset();
  log::info(logs::kBridge, "[shell][bridge] stopped port={}", impl_->shared->port);
}

}  // namespace brevo::shell
