// Every coded error of every module, against each other and against the page's error texts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ai_content/ai_content_error.h"
#include "ai_content/byok/byok_error.h"
#include "auth/api_client_error.h"
#include "auth/auth_error.h"
#include "base/error/system_error.h"
#include "history/history_error.h"
#include "mcp/mcp_error.h"
#include "model/model_error.h"
#include "recording/recording_error.h"
#include "settings/general/autostart_error.h"
#include "settings/settings_error.h"
#include "task/task_error.h"
#include "task/transcription_error.h"
#include "updater/updater_error.h"
#include "user/user_error.h"

namespace brevo {
namespace {

// One row of an error type's table, copied into owned strings, with a module label used in failure
// messages.
struct CodedCase {
  std::string module;
  std::string code;
  std::string message;
};

// Works for any type with a static `cases()` whose rows have a `code` and a `message` that convert
// to `std::string`.
template <class Error>
void add_cases(std::vector<CodedCase>& all, const std::string& module) {
  for (const auto& row : Error::cases()) all.push_back({module, std::string(row.code), std::string(row.message)});
}

// Both tests below see only the types listed here, so a new error type must be added to be
// checked.
std::vector<CodedCase> all_error_cases() {
  std::vector<CodedCase> all;
  add_cases<SystemError>(all, "base");
  add_cases<history::HistoryError>(all, "history");
  add_cases<model::ModelError>(all, "model");
  add_cases<settings::SettingsError>(all, "settings");
  add_cases<settings::general::AutostartError>(all, "settings/general");
  add_cases<recording::RecordingError>(all, "recording");
  add_cases<task::TaskServiceError>(all, "task");
  add_cases<task::TranscriptionError>(all, "task/run");
  add_cases<auth::ApiClientError>(all, "auth/client");
  add_cases<auth::AuthError>(all, "auth");
  add_cases<user::UserError>(all, "user");
  add_cases<mcp::McpError>(all, "mcp");
  add_cases<updater::UpdaterError>(all, "updater");
  add_cases<byok::ByokError>(all, "ai_content/byok");
  add_cases<ai_content::AiContentError>(all, "ai_content");
  return all;
}

// The codes of a locale's "errors" section, each with its text.
std::map<std::string, std::string> page_error_texts(const std::filesystem::path& locale_file) {
  // A file that can't be opened leaves the text empty, so the search below finds nothing and the
  // result is an empty map.
  std::ifstream in(locale_file);
  std::stringstream whole;
  whole << in.rdbuf();
  std::string text = whole.str();
  // The line break and the exact two-space indent pick the top-level section; an `errors` key
  // nested deeper does not match.
  auto begin = text.find("\n  errors: {\n");
  if (begin == std::string::npos) return {};
  // Ends at the first closing brace with the same indent, so deeper blocks don't cut the section
  // short. If there is none, `substr` runs to the end of the text.
  auto end = text.find("\n  },", begin);
  std::string section = text.substr(begin, end - begin);
  // A long text may start on the line after its key.
  static const std::regex kRow(R"re(\n    "(\d{6})":\s*"([^"]*)")re");
  std::map<std::string, std::string> texts;
  // A row such as `"415005": "text"` on a line indented by four spaces gives texts["415005"] =
  // "text". A repeated code keeps its last text.
  for (std::sregex_iterator it(section.begin(), section.end(), kRow), stop; it != stop; ++it) {
    texts[(*it)[1]] = (*it)[2];
  }
  return texts;
}

TEST(ErrorCodes, EveryCodeIsUniqueAcrossModules) {
  std::map<std::string, std::string> owner;
  for (const auto& c : all_error_cases()) {
    // The whole code must match: "400001" passes, while "40001" is one digit short.
    EXPECT_TRUE(std::regex_match(c.code, std::regex(R"(4\d{5})"))) << c.module << " " << c.code;
    EXPECT_FALSE(c.message.empty()) << c.module << " " << c.code;
    // `emplace` leaves an existing entry alone, so on a clash `it` points to the first owner and
    // the message can name both. A code repeated within one module is caught as well.
    auto [it, fresh] = owner.emplace(c.code, c.module);
    EXPECT_TRUE(fresh) << c.code << " is used by " << it->second << " and " << c.module;
  }
}

TEST(ErrorCodes, EveryCodeHasItsTextInEachOfThePagesLanguages) {
  auto locales = std::filesystem::path(BREVO_SOURCE_DIR) / "frontend/src/i18n/locales";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(locales)) {
    // Takes names like "en.ts" and passes over those with a second dot, like "en.test.ts", whose
    // stem "en.test" still contains one.
    if (entry.path().extension() == ".ts" && entry.path().stem().string().find('.') == std::string::npos) {
      files.push_back(entry.path());
    }
  }
  // Without this, a wrong folder layout would leave the loop below with nothing to check and the
  // test would pass.
  ASSERT_GE(files.size(), 2u) << "no locale files under " << locales;
  auto cases = all_error_cases();
  for (const auto& file : files) {
    auto texts = page_error_texts(file);
    // Stops here when the section was not found, instead of reporting every code as missing.
    ASSERT_FALSE(texts.empty()) << "no error texts in " << file;
    for (const auto& c : cases) {
      auto found = texts.find(c.code);
      // A key with an empty text fails like a missing one. The check does not stop the test, so
      // one run lists all the gaps in every language.
      EXPECT_TRUE(found != texts.end() && !found->second.empty())
          << file.filename() << " has no text for " << c.code << " (" << c.module << ")";
    }
  }
}

}  // namespace
}  // namespace brevo
