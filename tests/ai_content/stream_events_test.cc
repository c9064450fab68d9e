/*
 * Checks that the readers of streamed JSON messages take the fields they need, in whatever order,
 * ignore unknown ones and name a missing one.
 */
#include "ai_content/stream_events.h"

#include <gtest/gtest.h>

#include "tests/support/record_description.h"

namespace brevo::ai_content {
namespace {

using testing_support::description;

TEST(StreamEvents, DoneNeedsBothFieldsAndSkipsOthers) {
  // The usage object is unknown to the reader and must be skipped, nested content included,
  // without failing the read.
  EXPECT_EQ(description(read_stream_done(R"({"recordId":"r","model":"m","usage":{"a":1}})")), "<read>");
  EXPECT_EQ(description(read_stream_done(R"({"recordId":"r"})")), "missing field `model`");
  auto done = read_stream_done(R"({"model":"m","recordId":"r"})");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->record_id, "r");
  EXPECT_EQ(done->model, "m");
}

TEST(StreamEvents, DeltaKeepsItsText) {
  auto delta = read_stream_delta(R"({"text":"片段"})");
  ASSERT_TRUE(delta);
  EXPECT_EQ(delta->text, "片段");
}

}  // namespace
}  // namespace brevo::ai_content
