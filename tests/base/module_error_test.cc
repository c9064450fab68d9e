/*
 * Exercises errors whose code and message come from a constexpr table keyed by kind, using two
 * small classes: one with a row for each of its kinds, and one that can hold the first. The tests
 * follow a kind to its row or to the held error, and check that equality sees the detail.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/error/app_error.h"
#include "base/error/module_error.h"

namespace brevo {
namespace {

// A leaf error whose codes do not follow its variants' order.
enum class LeafKind { Missing, Broken, Failed };
class LeafError final : public ModuleError<LeafError, LeafKind> {
 public:
  static constexpr auto kCases = make_error_table<Kind::Failed>({
      {Kind::Missing, "499002", "missing"},
      {Kind::Broken, "499001", "broken"},
      {Kind::Failed, "499900", "failed"},
  });
  explicit LeafError(Kind kind, std::string detail = {}) : ModuleError(kind, std::move(detail)) {}
};

// An error that carries a leaf error unchanged as its last variant.
enum class OuterKind { Refused, Leaf };
class OuterError final : public ModuleError<OuterError, OuterKind, void> {
 public:
  // Leaf gets no row here, so cases() has size 1 although OuterKind has two values; a carried leaf
  // answers with its own code, such as 499001.
  static constexpr auto kCases = make_error_table<Kind::Refused>({{Kind::Refused, "498001", "refused"}});
  explicit OuterError(Kind kind) : ModuleError(kind) {}
  // Sets the kind Leaf and fills leaf_ in one step; the constructor above leaves leaf_ empty.
  OuterError(LeafError leaf) : ModuleError(Kind::Leaf), leaf_(std::move(leaf)) {}  // NOLINT: a conversion
  // Null when no leaf is held; otherwise it points into this object and must not outlive it.
  const CodedError* carried() const { return leaf_ ? &*leaf_ : nullptr; }
  friend bool operator==(const OuterError&, const OuterError&) = default;

 private:
  std::optional<LeafError> leaf_;
};

TEST(ModuleError, LooksUpEachVariantsRowAndNeverShowsTheDetail) {
  for (const auto& row : LeafError::cases()) {
    const LeafError error(row.kind, "disk said no");
    EXPECT_EQ(error.code(), row.code);
    EXPECT_EQ(error.message(), row.message);
    EXPECT_EQ(error.detail(), "disk said no");
  }
  EXPECT_EQ(LeafError(LeafKind::Missing).code(), "499002");
  // The detail "x" stays out of the JSON, which holds code and message alone.
  EXPECT_EQ(AppError(LeafError(LeafKind::Broken, "x")).to_json().dump(), R"({"code":"499001","message":"broken"})");
}

TEST(ModuleError, CarriedErrorAnswersWithItsOwnCodeAndMessage) {
  ASSERT_EQ(OuterError::cases().size(), 1u);
  const OuterError refused(OuterKind::Refused);
  EXPECT_EQ(refused.code(), "498001");
  EXPECT_EQ(refused.message(), "refused");
  const OuterError carried(LeafError(LeafKind::Broken, "io"));
  EXPECT_EQ(carried.kind(), OuterKind::Leaf);
  EXPECT_EQ(carried.code(), "499001");
  EXPECT_EQ(carried.message(), "broken");
}

TEST(ModuleError, EqualityCountsTheDetailAndTheCarriedError) {
  EXPECT_EQ(LeafError(LeafKind::Failed, "a"), LeafError(LeafKind::Failed, "a"));
  EXPECT_NE(LeafError(LeafKind::Failed, "a"), LeafError(LeafKind::Failed, "b"));
  EXPECT_NE(LeafError(LeafKind::Failed), LeafError(LeafKind::Missing));
  EXPECT_EQ(OuterError(LeafError(LeafKind::Broken, "a")), OuterError(LeafError(LeafKind::Broken, "a")));
  // Both sides have kind Leaf and code 499001, so only the detail inside leaf_ tells them apart.
  EXPECT_NE(OuterError(LeafError(LeafKind::Broken, "a")), OuterError(LeafError(LeafKind::Broken, "b")));
  EXPECT_NE(OuterError(LeafError(LeafKind::Broken)), OuterError(OuterKind::Refused));
}

}  // namespace
}  // namespace brevo
