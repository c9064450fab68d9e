/*
 * Loads and stores the single AI result kept for a transcript. Both statements go through the
 * transcript's own row, which lets a missing transcript be told apart from one that has no result
 * yet. Each call takes its own connection from the pool and runs one statement.
 */
#include "ai_content/result_repository.h"

#include "db/statement.h"

namespace brevo::ai_content {

namespace {

// The left join has three outcomes: no row when the transcript is missing, a row of nulls when it
// has no result, and a full row otherwise. read_row takes the columns by position, so their order
// here must match its indexes 0 to 6.
constexpr std::string_view kLoadSql =
    "SELECT a.task_id, a.markdown, a.provider, a.model, a.byok_provider_id, a.byok_provider_name, "
    "a.generated_at_ms FROM transcription_results t LEFT JOIN ai_results a ON a.task_id = t.task_id "
    "WHERE t.task_id = ?";

// Inserting through the transcript's row stores nothing once the transcript is gone.
constexpr std::string_view kStoreSql =
    "INSERT INTO ai_results (task_id, markdown, provider, model, byok_provider_id, byok_provider_name, "
    "generated_at_ms) SELECT task_id, ?, ?, ?, ?, ?, ? FROM transcription_results WHERE task_id = ? "
    "ON CONFLICT(task_id) DO UPDATE SET markdown = excluded.markdown, provider = excluded.provider, "
    "model = excluded.model, byok_provider_id = excluded.byok_provider_id, "
    "byok_provider_name = excluded.byok_provider_name, generated_at_ms = excluded.generated_at_ms";

using enum AiContentError::Kind;

// Reads the columns first and checks them together, so one bad column fails the whole row. The two
// optional columns have two layers: the outer tells whether the read worked, the inner may be
// empty for a null.
std::expected<AiResult, AiContentError> read_row(const db::Statement& row) {
  auto task_id = row.text(0);
  auto markdown = row.text(1);
  auto provider = row.text(2);
  auto model = row.text(3);
  auto provider_id = row.optional_text(4);
  auto provider_name = row.optional_text(5);
  auto generated = row.integer(6);
  if (!task_id || !markdown || !provider || !model || !provider_id || !provider_name || !generated) {
    return std::unexpected(ReadFailed);
  }
  AiResult result;
  if (*provider == "official") {
    result.provider = ResultProvider::Official;
  } else if (*provider == "byok") {
    result.provider = ResultProvider::Byok;
  } else {
    // An unknown provider word is an error rather than a default, so a result is not credited to
    // the wrong source.
    return std::unexpected(ReadFailed);
  }
  // A negative time would wrap to a huge value in the unsigned field.
  if (*generated < 0) return std::unexpected(ReadFailed);
  result.task_id = std::move(*task_id);
  result.markdown = std::move(*markdown);
  result.model = std::move(*model);
  result.byok_provider_id = std::move(*provider_id);
  result.byok_provider_name = std::move(*provider_name);
  result.generated_at_ms = static_cast<std::uint64_t>(*generated);
  return result;
}

}  // namespace

std::expected<std::optional<AiResult>, AiContentError> load_ai_result(db::Pool& pool, std::string_view task_id) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(ReadFailed);
  auto statement = (*connection)->prepare(kLoadSql);
  if (!statement) return std::unexpected(ReadFailed);
  statement->bind(1, task_id);
  // The outer value reports failure, the inner one whether a row came back.
  auto has_row = statement->step();
  if (!has_row) return std::unexpected(ReadFailed);
  if (!*has_row) return std::unexpected(RecordNotFound);
  // A null task_id from the joined table means the transcript has no result, which is a normal
  // answer. This must be settled before read_row, which expects a filled row.
  if (statement->is_null(0)) return std::optional<AiResult>();
  auto result = read_row(*statement);
  if (!result) return std::unexpected(result.error());
  return std::optional<AiResult>(std::move(*result));
}

std::expected<void, AiContentError> store_ai_result(db::Pool& pool, const AiResult& result) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(SaveFailed);
  auto statement = (*connection)->prepare(kStoreSql);
  if (!statement) return std::unexpected(SaveFailed);
  // The numbers follow the question marks in kStoreSql: six values for the SELECT list, then the
  // task id for its WHERE clause.
  statement->bind(1, result.markdown)
      .bind(2, provider_text(result.provider))
      .bind(3, result.model)
      .bind_optional(4, result.byok_provider_id)
      .bind_optional(5, result.byok_provider_name)
      .bind(6, static_cast<std::int64_t>(result.generated_at_ms))
      .bind(7, result.task_id);
  auto changed = statement->execute();
  if (!changed) return std::unexpected(SaveFailed);
  // No row changed means the SELECT found no transcript. Check and write are one statement, so the
  // transcript cannot vanish between them.
  if (*changed == 0) return std::unexpected(RecordNotFound);
  return {};
}

}  // namespace brevo::ai_content
