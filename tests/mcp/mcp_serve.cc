// Serves the MCP endpoint for outside clients (the official SDK client, the conformance suite)
// in tests: 127.0.0.1 on a port the system picks, real tools over a transcript store in a
// temporary folder with one finished transcript ("done-1"), and an in-memory task store.
// Prints "MCP_URL http://127.0.0.1:PORT/mcp" and serves until its standard input closes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <iostream>

#include "mcp/http_server.h"
#include "tests/mcp/mcp_test_support.h"

int main() {
  using namespace brevo;
  mcp::testing::ToolWorld world;
  if (!world.history) return 1;
  world.store("done-1", {{1, std::nullopt, "Hello from the stored transcript."}, {2, "Bo", "And a reply."}});
  world.tasks->tasks.push_back({"queued-1", "queued", 0, std::nullopt, std::nullopt});

  io::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 1;
  if (::listen(fd.get(), SOMAXCONN) != 0) return 1;
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);

  mcp::McpHttpServer server(std::move(fd), world.state);
  std::cout << "MCP_URL http://127.0.0.1:" << ntohs(address.sin_port) << "/mcp" << std::endl;
  std::cout << "WORK_DIR " << world.temp.path().string() << std::endl;
  while (std::cin.get() != EOF) {
  }
  server.shutdown();
  return 0;
}
