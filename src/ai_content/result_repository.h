#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "ai_content/ai_content_error.h"
#include "ai_content/records.h"
#include "db/pool.h"

namespace brevo::ai_content {

// The stored result of a transcript: RecordNotFound when the transcript itself does not exist,
// nothing when it exists without a result.
std::expected<std::optional<AiResult>, AiContentError> load_ai_result(db::Pool& pool, std::string_view task_id);

// Inserts or replaces the transcript's result; RecordNotFound when the transcript is gone.
std::expected<void, AiContentError> store_ai_result(db::Pool& pool, const AiResult& result);

}  // namespace brevo::ai_content
