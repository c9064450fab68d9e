#include <fstream>
#include <sstream>

#include "base/log/log.h"
#include "tests/shell/bridge_fixture.h"

namespace brevo::shell::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(BridgeTest, PageLogRecordsReachTheApplicationLog) {
  auto dir = fresh_dir("plugin-log");
  // Installed before any record is sent, or the records would miss the file. The name "app"
  // becomes app.log, which is read back below.
  ASSERT_TRUE(log::install_file_sink({dir, "app", 10 * 1024 * 1024, 5}));
  start();
  // Levels are numbers here: 4 is written as WARN and 3 as INFO, while 2 is dropped and 9 is
  // refused.
  EXPECT_EQ(call("plugin:log|log", nlohmann::json{{"level", 4},
                                                  {"message", "[app][ui] window_show_failed error=x"},
                                                  {"location", "http://127.0.0.1/main.js"},
                                                  {"file", "main.js"},
                                                  {"line", 3},
                                                  {"keyValues", nlohmann::json::object()}})
                .result(),
            http::status::ok);
  EXPECT_EQ(call("plugin:log|log", nlohmann::json{{"level", 3}, {"message", "[task][ui] plain"}}).result(),
            http::status::ok);
  // A filtered record is still a success for the page. Only its absence from the file, checked at
  // the end, shows that it was dropped.
  EXPECT_EQ(call("plugin:log|log", nlohmann::json{{"level", 2}, {"message", "debug is filtered"}}).result(),
            http::status::ok);
  auto bad = call("plugin:log|log", nlohmann::json{{"level", 9}, {"message", "m"}});
  EXPECT_EQ(bad.result(), http::status::bad_request);
  EXPECT_TRUE(body_json(bad).get<std::string>().starts_with("invalid args `level` for command `log`")) << bad.body();
  auto missing = call("plugin:log|log", nlohmann::json{{"level", 3}});
  EXPECT_EQ(body_json(missing), "invalid args `message` for command `log`: command log missing required key message");

  // Pushes out records still on their way, so that the file is complete when it is read.
  log::flush();
  std::stringstream text;
  text << std::ifstream(dir / "app.log").rdbuf();
  // The location, when given, becomes part of the tag after "webview:". The record sent without
  // one carries the plain "[webview]".
  EXPECT_NE(text.str().find("[WARN][webview:http://127.0.0.1/main.js] [app][ui] window_show_failed error=x\n"),
            std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("[INFO][webview] [task][ui] plain\n"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("debug is filtered"), std::string::npos);
}

TEST_F(BridgeTest, AppProcessAndWindowFacilities) {
  start();
  EXPECT_EQ(body_json(call("plugin:app|version")), "0.4.4");
  EXPECT_EQ(body_json(call("plugin:app|name")), "Brevoscribe");
  EXPECT_EQ(body_json(call("plugin:app|identifier")), "com.brevoscribe");

  // From here the calls form a chain, each query seeing the state left by the command before it:
  // hidden at first, visible after show, hidden again after hide.
  EXPECT_EQ(body_json(call("plugin:window|is_visible")), false);
  EXPECT_EQ(call("plugin:window|show").result(), http::status::ok);
  EXPECT_EQ(call("plugin:window|set_focus", nlohmann::json{{"label", "main"}}).result(), http::status::ok);
  EXPECT_EQ(body_json(call("plugin:window|is_visible")), true);
  EXPECT_EQ(body_json(call("plugin:window|is_focused")), true);
  EXPECT_EQ(body_json(call("plugin:window|is_maximized")), false);
  EXPECT_EQ(call("plugin:window|toggle_maximize").result(), http::status::ok);
  EXPECT_EQ(body_json(call("plugin:window|is_maximized")), true);
  // Both toggle commands act on the same state, so the second one undoes the first.
  EXPECT_EQ(call("plugin:window|internal_toggle_maximize").result(), http::status::ok);
  EXPECT_EQ(body_json(call("plugin:window|is_maximized")), false);
  EXPECT_EQ(call("plugin:window|set_theme", nlohmann::json{{"value", "dark"}}).result(), http::status::ok);
  EXPECT_EQ(body_json(call("plugin:window|theme")), "dark");
  EXPECT_EQ(call("plugin:window|set_background_color", nlohmann::json{{"value", "#1e1e1eff"}}).result(),
            http::status::ok);
  EXPECT_EQ(call("plugin:window|set_background_color", nlohmann::json{{"value", "blue"}}).result(),
            http::status::bad_request);
  EXPECT_EQ(body_json(call("plugin:window|inner_size")), (nlohmann::json{{"width", 1000}, {"height", 700}}));
  // Without a label, or with "main", a command acts on the main window. Another label is an error
  // and does not fall back to it.
  EXPECT_EQ(body_json(call("plugin:window|hide", nlohmann::json{{"label", "other"}})), "window not found: other");
  EXPECT_EQ(call("plugin:window|hide").result(), http::status::ok);
  EXPECT_EQ(body_json(call("plugin:window|is_visible")), false);

  // The application only records these two requests, so the test process goes on and can check the
  // code that was passed.
  EXPECT_EQ(call("plugin:process|exit", nlohmann::json{{"code", 3}}).result(), http::status::ok);
  EXPECT_EQ(call("plugin:process|restart").result(), http::status::ok);
  std::lock_guard lock(app->mutex_);
  EXPECT_EQ(app->exit_codes, std::vector<int>{3});
  EXPECT_EQ(app->restarts, 1);
}

TEST_F(BridgeTest, OpenerFollowsTheUrlAllowList) {
  start();
  for (const char* url : {"https://example.com/a?b=c", "http://localhost:1/", "mailto:a@b.c", "tel:+100"}) {
    EXPECT_EQ(call("plugin:opener|open_url", nlohmann::json{{"url", url}}).result(), http::status::ok) << url;
  }
  // The last address has an allowed scheme in capitals and is still refused: the comparison
  // respects case.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "HTTPS://upper"}) {
    auto res = call("plugin:opener|open_url", nlohmann::json{{"url", url}});
    EXPECT_EQ(body_json(res), std::string("Not allowed to open url ") + url);
  }
  std::lock_guard lock(opener->mutex);
  // Four is the number of allowed addresses above, so no refused one reached the opener.
  EXPECT_EQ(opener->opened.size(), 4u);
}

TEST_F(BridgeTest, FileAccessOnlyInsideWhatTheUserPicked) {
  auto dir = fresh_dir("fs");
  fs::create_directories(dir / "picked" / "sub");
  start();
  std::string outside = (dir / "other.txt").string();
  std::string inside = (dir / "picked" / "export.srt").string();
  // The folder exists already, but that grants nothing: until the user picks it, its files are as
  // closed as those outside.
  EXPECT_EQ(body_json(call("plugin:fs|write_file", nlohmann::json{{"path", inside}, {"data", "x"}})),
            "forbidden path: " + inside);
  // Even asking whether a file exists is refused, so a page cannot probe the disk.
  EXPECT_EQ(body_json(call("plugin:fs|exists", nlohmann::json{{"path", outside}})), "forbidden path: " + outside);

  // The user picks the folder in the open dialog: its files become writable and playable.
  dialogs->pick = {dir / "picked"};
  EXPECT_EQ(body_json(call("plugin:dialog|open", nlohmann::json{{"directory", true}})), (dir / "picked").string());
  EXPECT_EQ(call("plugin:fs|write_file", nlohmann::json{{"path", inside}, {"data", "1\n00:00"}}).result(),
            http::status::ok);
  EXPECT_EQ(body_json(call("plugin:fs|exists", nlohmann::json{{"path", inside}})), true);
  // Replaces the text just written, so writing over an existing file is the default. "AAEC"
  // decodes to the bytes 0, 1, 2 and "/w==" to 255.
  EXPECT_EQ(call("plugin:fs|write_file", nlohmann::json{{"path", inside}, {"data", "AAEC/w=="}, {"encoding", "base64"}})
                .result(),
            http::status::ok);
  std::stringstream written;
  written << std::ifstream(inside, std::ios::binary).rdbuf();
  // The length is given because the data starts with a zero byte, where a plain C string would
  // end.
  EXPECT_EQ(written.str(), std::string("\x00\x01\x02\xff", 4));
  // The file exists from the writes above, and createNew refuses to replace it.
  EXPECT_EQ(call("plugin:fs|write_file", nlohmann::json{{"path", inside}, {"data", "x"}, {"createNew", true}}).result(),
            http::status::bad_request);
  // Direct children only (the dialog was not recursive), and no way out through "..".
  std::string nested = (dir / "picked" / "sub" / "a.txt").string();
  std::string escape = (dir / "picked" / ".." / "other.txt").string();
  EXPECT_EQ(body_json(call("plugin:fs|write_file", nlohmann::json{{"path", nested}, {"data", "x"}})),
            "forbidden path: " + nested);
  EXPECT_EQ(body_json(call("plugin:fs|write_file", nlohmann::json{{"path", escape}, {"data", "x"}})),
            "forbidden path: " + escape);
  // This is the file that the ".." path leads to. Its absence shows that the refusal came before
  // anything was written.
  EXPECT_FALSE(fs::exists(dir / "other.txt"));

  // A saved file joins both scopes.
  dialogs->pick = {dir / "saved.docx"};
  // The chosen path comes from the dialog and not from the suggested name. Picking it grants that
  // file although its folder was never picked.
  EXPECT_EQ(body_json(call("plugin:dialog|save", nlohmann::json{{"defaultPath", "x.docx"}})),
            (dir / "saved.docx").string());
  EXPECT_EQ(
      call("plugin:fs|write_file", nlohmann::json{{"path", (dir / "saved.docx").string()}, {"data", "d"}}).result(),
      http::status::ok);
  EXPECT_TRUE(services.asset_scope->contains(dir / "saved.docx"));
}

TEST_F(BridgeTest, HeadlessDialogsAndClipboardAnswerClearErrors) {
  start();
  // The router receives the services when it is built, so the new dialogs take effect through a
  // new router and server, set up by hand below.
  services.dialogs = std::make_shared<HeadlessDialogProvider>();
  server.reset();
  BridgeConfig config;
  config.token = token;
  config.app = app;
  config.invoke = [](CommandCall) { return false; };
  config.plugins = std::make_shared<PluginRouter>(services);
  config.events = events;
  config.assets = services.asset_scope;
  config.frontend = frontend->span();
  server = std::move(*BridgeServer::start(std::move(config)));
  // The new server has a port of its own, and the calls below have to go to it.
  port = server->port();
  EXPECT_EQ(body_json(call("plugin:dialog|message", nlohmann::json{{"message", "sure?"}, {"okLabel", "Yes"}})),
            kNoDialogs);
  EXPECT_EQ(body_json(call("plugin:dialog|open")), kNoDialogs);
  // The clipboard was not replaced in this test, so this error comes from the fixture's services
  // as they are.
  EXPECT_EQ(body_json(call("plugin:clipboard-manager|write_text", nlohmann::json{{"text", "t"}})), kNoClipboard);
}

}  // namespace
}  // namespace brevo::shell::testing
