/*
 * Checks the shell's small decision functions by calling them directly, with no server running:
 * locale names, command grants, path scopes, byte ranges and token lookups. Each test builds its
 * own inputs and shares no objects with the others. Two reach outside the code: the locale test
 * changes the environment of the process, and the path test creates real folders and symlinks,
 * because the scope's answers depend on where links lead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/acl/grant_table.h"
#include "shell/assets/byte_range.h"
#include "shell/assets/path_scope.h"
#include "shell/bridge/request_guard.h"
#include "shell/plugins/os_locale.h"

namespace brevo::shell {
namespace {

namespace fs = std::filesystem;

TEST(OsLocale, PosixNamesBecomeBcp47Tags) {
  EXPECT_EQ(posix_locale_to_bcp47("zh_CN.UTF-8"), "zh-CN");
  EXPECT_EQ(posix_locale_to_bcp47("en_US@euro"), "en-US");
  EXPECT_EQ(posix_locale_to_bcp47("ja"), "ja");
  // "C" and "POSIX" name no language, so there is no tag to give.
  EXPECT_EQ(posix_locale_to_bcp47("C.UTF-8"), std::nullopt);
  EXPECT_EQ(posix_locale_to_bcp47("POSIX"), std::nullopt);

  ::setenv("LC_ALL", "", 1);
  ::setenv("LC_MESSAGES", "ko_KR.UTF-8", 1);
  ::setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(system_locale(), "ko-KR");  // an empty LC_ALL does not count
  ::setenv("LC_ALL", "zh_TW.UTF-8", 1);
  // A filled LC_ALL wins over LC_MESSAGES, which is still set to Korean here.
  EXPECT_EQ(system_locale(), "zh-TW");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
}

TEST(GrantTable, DesktopGrantsMainWindowLocalPagesOnly) {
  auto table = GrantTable::desktop();
  // The empty braces stand for the default caller, which passes as the main window showing a local
  // page. The two callers spelled out below each break one of those conditions.
  EXPECT_TRUE(table.check("plugin:window|show", {}));
  EXPECT_TRUE(table.check("plugin:fs|write_file", {}));
  EXPECT_EQ(table.check("plugin:window|set_size", {}).error(), "Command plugin:window|set_size not allowed by ACL");
  EXPECT_FALSE(table.check("plugin:fs|read_file", {}));
  EXPECT_FALSE(table.check("plugin:clipboard-manager|read_text", {}));
  EXPECT_FALSE(table.check("plugin:window|show", {"settings", true}));
  EXPECT_FALSE(table.check("plugin:window|show", {"main", false}));
  table.deny("plugin:window|show");
  // A denial beats the grant that let the same call through above.
  EXPECT_FALSE(table.check("plugin:window|show", {}));
}

TEST(PathScope, CanonicalChecksStopEveryEscape) {
  fs::path dir = fs::temp_directory_path() / ("brevo-scope-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "granted" / "sub");
  std::ofstream(dir / "outside.txt") << "x";
  fs::create_symlink(dir / "outside.txt", dir / "granted" / "link.txt");
  fs::create_symlink(dir / "granted", dir / "alias");

  PathScope direct;
  direct.allow_directory(dir / "granted", PathScope::Depth::Direct);
  // The file does not exist yet. It must still be accepted, or nothing new could be saved in a
  // granted folder.
  EXPECT_TRUE(direct.contains(dir / "granted" / "new.txt"));
  EXPECT_TRUE(direct.contains(dir / "alias" / "new.txt"));  // same folder, other spelling
  EXPECT_FALSE(direct.contains(dir / "granted" / "sub" / "new.txt"));
  // The link sits directly in the granted folder, but its target does not, and the target counts.
  EXPECT_FALSE(direct.contains(dir / "granted" / "link.txt"));
  EXPECT_FALSE(direct.contains(dir / "granted" / ".." / "outside.txt"));
  // The grant covers what is in the folder, not the folder itself. The relative path below is
  // refused as well.
  EXPECT_FALSE(direct.contains(dir / "granted"));
  EXPECT_FALSE(direct.contains("granted/new.txt"));

  PathScope recursive;
  recursive.allow_directory(dir / "granted");
  EXPECT_TRUE(recursive.contains(dir / "granted" / "sub" / "deeper" / "new.txt"));
  // Shares the leading characters of "granted" but is another folder, so a plain text prefix
  // comparison would wrongly accept it.
  EXPECT_FALSE(recursive.contains(dir / "grantedx" / "a.txt"));

  PathScope one;
  one.allow_file(dir / "granted" / "link.txt");  // a granted symlink grants its target
  EXPECT_TRUE(one.contains(dir / "outside.txt"));
  EXPECT_FALSE(one.contains(dir / "granted" / "other.txt"));
}

TEST(ByteRange, ParsesSingleRanges) {
  // Turns the three possible results into text, so each expectation fits on one line. Both ends
  // are inclusive: a file of 10 bytes ends at 9.
  auto range = [](std::string_view h, std::uint64_t size) -> std::string {
    auto r = parse_range(h, size);
    if (std::holds_alternative<WholeFile>(r)) return "whole";
    if (std::holds_alternative<Unsatisfiable>(r)) return "416";
    auto b = std::get<ByteRange>(r);
    return std::to_string(b.first) + "-" + std::to_string(b.last);
  };
  EXPECT_EQ(range("bytes=0-0", 10), "0-0");
  EXPECT_EQ(range("bytes=0-", 10), "0-9");
  // Asks for the last 20 bytes of 10, which is cut down to the whole file as a range. A suffix of
  // zero bytes selects nothing and gives 416.
  EXPECT_EQ(range("bytes=-20", 10), "0-9");
  EXPECT_EQ(range("bytes=-0", 10), "416");
  EXPECT_EQ(range("bytes=0-", 0), "416");
  // A range that is reversed or unreadable is ignored, not refused, so the whole file is served.
  EXPECT_EQ(range("bytes=5-2", 10), "whole");
  EXPECT_EQ(range("bytes=a-b", 10), "whole");
  EXPECT_EQ(range("", 10), "whole");
}

TEST(RequestGuard, CookiesAndQueries) {
  EXPECT_EQ(cookie_value("a=1; brevoscribe_session=xyz; b=2", "brevoscribe_session"), "xyz");
  // Names must match in full: neither a longer cookie name ending in the right one nor "tokens"
  // for "token" will do.
  EXPECT_EQ(cookie_value("xbrevoscribe_session=xyz", "brevoscribe_session"), std::nullopt);
  EXPECT_EQ(query_param("/?a=1&token=abc", "token"), "abc");
  EXPECT_EQ(query_param("/?tokens=abc", "token"), std::nullopt);
  EXPECT_FALSE(carries_token("", "Bearer ", "secret"));
  // The right secret behind the wrong scheme does not count.
  EXPECT_FALSE(carries_token("", "Basic secret", "secret"));
  EXPECT_TRUE(carries_token("", "Bearer secret", "secret"));
}

}  // namespace
}  // namespace brevo::shell
