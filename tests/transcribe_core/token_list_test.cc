/*
 * Checks that read_token_list turns a JSON array of strings into a vector in the same order, and
 * that two inputs of the wrong type come back as errors with exact text.
 */
#include "transcribe_core/tokens/token_list.h"

#include <gtest/gtest.h>

namespace brevo::transcribe {
namespace {

TEST(TokenList, TextsKeepTheirPositions) {
  auto tokens = read_token_list(R"(["<blank>","a","\u00e9"])");
  ASSERT_TRUE(tokens);
  EXPECT_EQ(*tokens, (std::vector<std::string>{"<blank>", "a", "é"}));
  EXPECT_TRUE(read_token_list("[]")->empty());
}

TEST(TokenList, AnythingButAnArrayOfTextsFails) {
  EXPECT_EQ(read_token_list("{}").error(), "invalid type: map, expected a sequence at line 1 column 1");
  EXPECT_EQ(read_token_list(R"(["a", null])").error(), "invalid type: null, expected a string at line 1 column 10");
}

}  // namespace
}  // namespace brevo::transcribe
