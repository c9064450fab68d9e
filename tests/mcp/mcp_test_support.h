/*
 * Gives the MCP tests a world to run in: a temporary folder, a task store filled by hand, a
 * transcript history in SQLite, and a blocking HTTP client that works on raw bytes. ToolWorld
 * joins the stores into the McpState that tools are called with. The state shares its pointers
 * with the world, so tasks and transcripts added later are seen by the next call. A RawClient
 * holds one connection: send a request, then read its answer, in that order.
 */
#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "db/database.h"
#include "history/sqlite_history_repository.h"
#include "mcp/mcp_state.h"

namespace brevo::mcp::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  // The process id and a random number keep test processes running side by side, and several
  // folders within one process, apart.
  TempDir() {
    std::random_device random;
    path_ = fs::temp_directory_path() / fmt::format("brevo-mcp-{}-{}", ::getpid(), random());
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The overload with an error code does not throw when removal fails, which matters in a
    // destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would name the same folder, and the first of the two destroyed would delete it under
  // the other.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A file that cannot be opened reads as an empty string, so check for existence separately where
// that difference matters.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces earlier content. The stream closes on return, so a read right after sees everything.
inline void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// A task store the tests fill by hand: what the tools read of the task service.
class FakeTasks final : public TaskGateway {
 public:
  std::expected<std::vector<std::string>, std::string> submit_tasks(const std::vector<SubmitFile>& files) override {
    std::lock_guard lock(mutex);
    // A refusal is returned before anything is recorded, so both lists stay as they were.
    if (refusal) return std::unexpected(*refusal);
    std::vector<std::string> ids;
    for (const auto& file : files) {
      submitted.push_back(file);
      // Numbered by the running total: two files in a first call get task-1 and task-2, and the
      // next call starts at task-3.
      ids.push_back(fmt::format("task-{}", submitted.size()));
      // Listed as queued at once, so a later query finds the id just handed out.
      tasks.push_back({ids.back(), "queued", 0, std::nullopt, std::nullopt});
    }
    return ids;
  }
  std::vector<TaskView> list_tasks() override {
    std::lock_guard lock(mutex);
    ++list_calls;
    return tasks;
  }

  // Both gateway methods take this lock; the tests touch the fields directly, between calls.
  std::mutex mutex;
  std::vector<TaskView> tasks;
  std::vector<SubmitFile> submitted;
  std::optional<std::string> refusal;
  std::atomic<int> list_calls{0};
};

// A real transcript store in a temporary folder, with fake tasks beside it.
struct ToolWorld {
  // Declared first and so destroyed last: the folder goes only after the members below have let go
  // of the history stored in it.
  TempDir temp;
  std::shared_ptr<FakeTasks> tasks = std::make_shared<FakeTasks>();
  std::shared_ptr<history::HistoryRepository> history;
  McpState state;

  ToolWorld() {
    // If the database cannot be opened, history stays null, and store() must not be called.
    auto pool = db::init_database(temp.path() / "data");
    if (pool) history = history::sqlite_history_repository_new(*pool);
    // The state has its own pointers: putting another object in the world's history later does not
    // reach the tools, while setting state.history does.
    state = McpState{tasks, history};
  }

  // Stores a transcript whose segments are (speaker, speaker name, text).
  void store(
      const std::string& id,
      const std::vector<std::tuple<std::optional<std::uint8_t>, std::optional<std::string>, std::string>>& segs) {
    history::HistoryRecord record;
    record.task_id = id;
    record.file_path = "/media/" + id + ".wav";
    record.file_name = id + ".wav";
    record.created_at_ms = 1;
    record.completed_at_ms = 2;
    // Segments lie end to end, each 1000 long: 0 to 1000, then 1000 to 2000.
    std::uint64_t at = 0;
    for (const auto& [speaker, name, text] : segs) {
      auto segment = history::transcript_segment_new(at, at + 1000, speaker, text);
      segment.speaker_name = name;
      record.segments.push_back(std::move(segment));
      at += 1000;
    }
    auto saved = history->save_transcription(std::move(record));
    if (!saved) throw std::runtime_error("cannot store transcript");
  }
};

struct RawReply {
  unsigned status = 0;
  std::string content_type;
  std::string body;
  bool keep_alive = false;
};

// Sends bytes as they are to 127.0.0.1:port and reads the answers that follow.
class RawClient {
 public:
  explicit RawClient(unsigned short port) : socket_(io_) {
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  }
  void send(std::string_view bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }
  RawReply read() {
    namespace http = boost::beast::http;
    // Each answer needs a new parser, but buffer_ outlives the call: bytes read past the end of
    // one answer are kept for the next read.
    http::response_parser<http::string_body> parser;
    // Without this, Beast's default limit would turn a very long body into an error.
    parser.body_limit(boost::none);
    http::read(socket_, buffer_, parser);
    auto& response = parser.get();
    return {response.result_int(), std::string(response[http::field::content_type]), response.body(),
            response.keep_alive()};
  }
  // True when the server closed the connection (a read sees the end).
  bool closed_by_server() {
    // Blocks until a byte or the end arrives. A byte that does arrive is consumed, so after a
    // false result the answer can no longer be read in full.
    boost::system::error_code ec;
    char byte;
    socket_.read_some(boost::asio::buffer(&byte, 1), ec);
    return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
  }
  // Drops the connection with a reset, as a peer that gives up does.
  void reset() {
    // Lingering for zero seconds makes close() send a reset instead of the usual orderly end.
    socket_.set_option(boost::asio::socket_base::linger(true, 0));
    socket_.close();
  }
  // True when the server has sent something (or closed) within `limit`.
  bool readable_within(std::chrono::milliseconds limit) {
    // Poll looks only at the socket; bytes already taken into buffer_ do not count. A closed
    // connection counts as readable too.
    pollfd ready{socket_.native_handle(), POLLIN, 0};
    return ::poll(&ready, 1, static_cast<int>(limit.count())) > 0;
  }
  // True when the server closes the connection within `limit`.
  bool closed_within(std::chrono::milliseconds limit) { return readable_within(limit) && closed_by_server(); }

 private:
  // Must stay above socket_, which is constructed from it and has to be destroyed before it.
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

// Extra headers go in as they are, right before Content-Length, so each one must end with its own
// "\r\n".
inline std::string post_mcp(std::string_view body, std::string_view extra_headers = "",
                            std::string_view content_type = "application/json") {
  return fmt::format("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: {}\r\n{}Content-Length: {}\r\n\r\n{}",
                     content_type, extra_headers, body.size(), body);
}

// Opens a connection for this one request and closes it on return.
inline RawReply round_trip(unsigned short port, std::string_view request) {
  RawClient client(port);
  client.send(request);
  return client.read();
}

}  // namespace brevo::mcp::testing
