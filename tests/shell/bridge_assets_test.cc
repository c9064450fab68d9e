/*
 * Sends HTTP requests to a running bridge and checks status, headers and body for two kinds of
 * content: local files, which are served only under grants in services.asset_scope, and front-end
 * pages from a small table given to start(). Each fixture prepares its content and starts the
 * bridge in SetUp, before a test adds grants or sends requests. The last two tests skip the bridge
 * and ask FrontendFiles directly.
 */
#include <atomic>
#include <fstream>

#include "shell/assets/frontend_files.h"
#include "tests/shell/bridge_fixture.h"

namespace brevo::shell::testing {
namespace {

namespace fs = std::filesystem;

// The target carries the file's whole path rather than one below a served root, so a request can
// name files outside the grants too.
std::string asset_target(const fs::path& path) { return "/asset/" + percent_encode(path.string()); }

class AssetTest : public BridgeTest {
 protected:
  // Each byte of clip.wav equals its offset, so a range can be read off the body: bytes 2-5 are
  // "2345". secret.txt lies beside media, and link.txt leads to it from inside. The temporary
  // streams close at the end of their statements, so the contents are written before the bridge
  // starts.
  void SetUp() override {
    dir = fresh_dir("assets");
    fs::create_directories(dir / "media" / "deep");
    std::ofstream(dir / "media" / "clip.wav", std::ios::binary) << "0123456789";
    std::ofstream(dir / "media" / "deep" / "song.MP3", std::ios::binary) << "mp3";
    std::ofstream(dir / "secret.txt") << "secret";
    fs::create_symlink(dir / "secret.txt", dir / "media" / "link.txt");
    start();
  }
  fs::path dir;
};

TEST_F(AssetTest, OnlyGrantedFilesAreServed) {
  fs::path clip = dir / "media" / "clip.wav";
  EXPECT_EQ(get(asset_target(clip)).result(), http::status::forbidden);

  // The grant is added while the bridge runs and has to count from the next request on. It covers
  // this one file, so song.MP3 stays forbidden below.
  services.asset_scope->allow_file(clip);
  auto res = get(asset_target(clip));
  EXPECT_EQ(res.result(), http::status::ok);
  EXPECT_EQ(res.body(), "0123456789");
  EXPECT_EQ(res[http::field::content_type], "audio/wav");
  EXPECT_EQ(res[http::field::accept_ranges], "bytes");
  EXPECT_EQ(get(asset_target(dir / "media" / "deep" / "song.MP3")).result(), http::status::forbidden);

  // A folder grants everything below it, but no way out of it.
  services.asset_scope->allow_directory(dir / "media");
  auto deep = get(asset_target(dir / "media" / "deep" / "song.MP3"));
  EXPECT_EQ(deep.result(), http::status::ok);
  EXPECT_EQ(deep[http::field::content_type], "audio/mpeg");
  // Joining paths keeps the "..", so this target begins with the granted folder yet names a file
  // outside it.
  EXPECT_EQ(get(asset_target(dir / "media" / ".." / "secret.txt")).result(), http::status::forbidden);
  EXPECT_EQ(get(asset_target(dir / "media" / "link.txt")).result(), http::status::forbidden);
  // Inside the grants a missing file is reported as not found; outside them the answer is
  // forbidden, whether or not the file exists.
  EXPECT_EQ(get("/asset/" + percent_encode((dir / "media" / "missing.wav").string())).result(),
            http::status::not_found);
  EXPECT_EQ(get(asset_target("relative/clip.wav")).result(), http::status::forbidden);
}

TEST_F(AssetTest, ALinkSwappedInDuringRequestsNeverServesWhatItPointsTo) {
  // The granted file flips between itself and a link to a file outside the grants while it is
  // requested over and over: each answer is the file, or a refusal, never the other file.
  fs::path clip = dir / "media" / "clip.wav";
  fs::path kept = dir / "media" / "clip.keep";
  fs::path link = dir / "media" / "clip.link";
  fs::copy_file(clip, kept);
  fs::create_symlink(dir / "secret.txt", link);
  services.asset_scope->allow_directory(dir / "media");
  std::atomic<bool> stop{false};
  // Each new state is staged under another name and renamed over clip, so a request finds a
  // complete file or a link, never half a copy. Copying straight onto clip would follow the link
  // and overwrite secret.txt.
  std::thread swapper([&] {
    fs::path staged_file = dir / "media" / "staged.file";
    fs::path staged_link = dir / "media" / "staged.link";
    for (bool to_link = true; !stop; to_link = !to_link) {
      std::error_code ec;
      if (to_link) {
        fs::remove(staged_link, ec);
        fs::create_symlink(dir / "secret.txt", staged_link, ec);
        fs::rename(staged_link, clip, ec);
      } else {
        fs::copy_file(kept, staged_file, fs::copy_options::overwrite_existing, ec);
        fs::rename(staged_file, clip, ec);
      }
    }
  });
  net::io_context io;
  tcp::socket socket = connect_to(io, port);
  DeadlineSocket stream(socket);
  // Kept across all the reads on this connection, as it may hold bytes received beyond the end of
  // one response.
  boost::beast::flat_buffer buffer;
  auto req = request(http::verb::get, asset_target(clip));
  req.prepare_payload();
  int served = 0;
  int leaked = 0;
  for (int i = 0; i < 4000; ++i) {
    http::write(stream, req);
    Response res;
    http::read(stream, buffer, res);
    if (res.result() == http::status::ok) ++served;
    if (res.body().find("secret") != std::string::npos) ++leaked;
    ASSERT_TRUE(res.result() == http::status::ok || res.result() == http::status::forbidden ||
                res.result() == http::status::not_found)
        << res.result_int();
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(leaked, 0);
  // Without this, a bridge that refused every request would pass with no leaks.
  EXPECT_GT(served, 0);
  // A link inside the grants to a granted file is still served.
  EXPECT_EQ(get(asset_target(link)).result(), http::status::forbidden);
  fs::create_symlink(kept, dir / "media" / "alias.wav");
  EXPECT_EQ(get(asset_target(dir / "media" / "alias.wav")).body(), "0123456789");
}

TEST_F(AssetTest, HeadAnswersTheLengthWithoutTheBytes) {
  fs::path clip = dir / "media" / "clip.wav";
  services.asset_scope->allow_file(clip);
  net::io_context io;
  tcp::socket socket = connect_to(io, port);
  DeadlineSocket stream(socket);
  auto head = request(http::verb::head, asset_target(clip));
  head.set(http::field::range, "bytes=2-5");
  head.prepare_payload();
  http::write(stream, head);
  http::response_parser<http::string_body> parser;
  // A HEAD answer announces a length of 4 but sends no body; without skip the parser would wait
  // for those bytes. It must be set before the read.
  parser.skip(true);
  boost::beast::flat_buffer buffer;
  http::read(stream, buffer, parser);
  EXPECT_EQ(parser.get().result(), http::status::partial_content);
  EXPECT_EQ(parser.get()[http::field::content_length], "4");
  EXPECT_EQ(parser.get()[http::field::content_range], "bytes 2-5/10");
}

TEST_F(AssetTest, RangesAnswerPartialContent) {
  fs::path clip = dir / "media" / "clip.wav";
  services.asset_scope->allow_file(clip);
  struct Case {
    std::string range;
    http::status status;
    std::string body;
    std::string content_range;
  };
  // Both ends of a range are inclusive and the file has 10 bytes: "-3" means the last three, from
  // 10 - 3 = 7 to 9, and an end of 100 is cut to 9. A start of 10 is already past the end. An
  // empty content_range means the header is absent.
  const std::vector<Case> cases = {
      {"bytes=2-5", http::status::partial_content, "2345", "bytes 2-5/10"},
      {"bytes=7-", http::status::partial_content, "789", "bytes 7-9/10"},
      {"bytes=-3", http::status::partial_content, "789", "bytes 7-9/10"},
      {"bytes=8-100", http::status::partial_content, "89", "bytes 8-9/10"},
      {"bytes=10-", http::status::range_not_satisfiable, "", "bytes */10"},
      {"bytes=0-1,4-5", http::status::ok, "0123456789", ""},  // several ranges: the whole file
      {"items=0-1", http::status::ok, "0123456789", ""},
  };
  for (const auto& c : cases) {
    auto req = request(http::verb::get, asset_target(clip));
    req.set(http::field::range, c.range);
    auto res = send(req);
    EXPECT_EQ(res.result(), c.status) << c.range;
    EXPECT_EQ(res.body(), c.body) << c.range;
    EXPECT_EQ(res[http::field::content_range], c.content_range) << c.range;
  }
}

class FrontendTest : public BridgeTest {
 protected:
  void SetUp() override {
    start(nullptr, {{"/index.html", "text/html; charset=utf-8", "<html>index</html>"},
                    {"/about.html", "text/html; charset=utf-8", "<html>about</html>"},
                    {"/docs/index.html", "text/html; charset=utf-8", "<html>docs</html>"},
                    {"/assets/index-abc123.js", "text/javascript; charset=utf-8", "console.log('hi')"}});
  }
  // Leaving accept out sends no Accept-Encoding header at all, which differs from sending
  // "identity".
  Response fetch(const std::string& target, std::optional<std::string> accept = std::nullopt) {
    auto req = request(http::verb::get, target);
    if (accept) req.set(http::field::accept_encoding, *accept);
    return send(req);
  }
};

TEST_F(FrontendTest, PathsFallBackToThePage) {
  struct Case {
    std::string target;
    std::string body;
  };
  // A path may omit .html or stand for a folder's index.html, and one that matches no file gets
  // the main page with status 200, not an error. Escapes are decoded (%2D is "-") and the query is
  // ignored.
  const std::vector<Case> cases = {
      {"/", "<html>index</html>"},
      {"/history/task-1", "<html>index</html>"},  // a route of the page
      {"/about", "<html>about</html>"},
      {"/about/", "<html>about</html>"},
      {"/docs", "<html>docs</html>"},
      {"/assets/index-abc123.js", "console.log('hi')"},
      {"/assets/index%2Dabc123.js", "console.log('hi')"},
      {"/?theme=dark", "<html>index</html>"},
  };
  for (const auto& c : cases) {
    auto res = fetch(c.target);
    EXPECT_EQ(res.result(), http::status::ok) << c.target;
    EXPECT_EQ(res.body(), c.body) << c.target;
    EXPECT_TRUE(res[http::field::content_encoding].empty()) << c.target;
    EXPECT_EQ(res.find("Content-Security-Policy"), res.end());
  }
  EXPECT_EQ(fetch("/assets/index-abc123.js")[http::field::content_type], "text/javascript; charset=utf-8");
}

TEST_F(FrontendTest, HashedFilesAreImmutablePagesAreRevalidated) {
  struct Case {
    std::string target;
    std::string cache_control;
  };
  // 31536000 seconds are 365 days. That suits a name that changes with its content, whereas a page
  // kept that long would go on naming old scripts.
  const std::vector<Case> cases = {
      {"/assets/index-abc123.js", "public, max-age=31536000, immutable"},
      {"/", "no-cache"},
      {"/about", "no-cache"},
      {"/history/task-1", "no-cache"},  // the page, under another route
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fetch(c.target)[http::field::cache_control], c.cache_control) << c.target;
    EXPECT_EQ(fetch(c.target, "br")[http::field::cache_control], c.cache_control) << c.target;
  }
}

TEST_F(FrontendTest, BrotliWhenAcceptedIdentityOtherwise) {
  struct Case {
    std::string accept;
    bool brotli;
  };
  const std::vector<Case> cases = {
      {"gzip, deflate, br", true}, {"br;q=0.5", true}, {"*", true},
      {"gzip, deflate", false},    {"br;q=0", false},  {"identity", false},
  };
  for (const auto& c : cases) {
    auto res = fetch("/about", c.accept);
    EXPECT_EQ(res.result(), http::status::ok) << c.accept;
    EXPECT_EQ(res[http::field::content_encoding], c.brotli ? "br" : "") << c.accept;
    // Expected on unencoded answers too, since a shared cache must not hand one client's encoding
    // to another.
    EXPECT_EQ(res[http::field::vary], "Accept-Encoding");
    // 18 is the length of the decoded page: 6 + 5 + 7 characters.
    std::string body = c.brotli ? *brotli_decompress(res.body(), 18) : res.body();
    EXPECT_EQ(body, "<html>about</html>") << c.accept;
  }
}

TEST(EmbeddedFrontend, BuiltTableHoldsThePage) {
  FrontendFiles files(embedded_frontend_files());
  const EmbeddedFile* page = files.resolve("/");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->path, "/index.html");
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  auto html = brotli_decompress(page->brotli, page->size);
  ASSERT_TRUE(html);
  // The tag is left open in the search, so attributes on it do not matter.
  EXPECT_NE(html->find("<html"), std::string::npos);
}

TEST(EmbeddedFrontend, UndecodableEntriesCountAsMissing) {
  const EmbeddedFile broken[] = {{"/index.html", "text/html", "not brotli at all", 40}};
  FrontendFiles files(broken);
  // A null result here means the damaged entry is treated like an absent page instead of being
  // handed out.
  EXPECT_EQ(files.resolve("/"), nullptr);
}

}  // namespace
}  // namespace brevo::shell::testing
