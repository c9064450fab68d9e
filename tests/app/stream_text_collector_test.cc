/*
 * Checks how streamed text pieces are gathered into shared buffers and how often a listener is
 * told about them. Time comes from a field the tests move by hand, so the spacing of notifications
 * is exact and nothing sleeps.
 */
#include "app/stream/stream_text_collector.h"

#include <gtest/gtest.h>

namespace brevo {
namespace {

using namespace std::chrono_literals;

// The two lambdas hold this, so a Round must not be copied or moved. The buffers and the clock
// value are declared before the collector because its initialiser uses them.
struct Round {
  std::shared_ptr<StreamTextBuffers> buffers = std::make_shared<StreamTextBuffers>();
  int notifications = 0;
  StreamTextCollector::Clock::time_point now{};
  StreamTextCollector collector{buffers,
                                std::make_shared<const StreamTextCollector::Notifier>([this](const std::string& ref) {
                                  EXPECT_EQ(ref, "task-1");
                                  ++notifications;
                                }),
                                "task-1", [this] { return now; }};
};

TEST(StreamTextCollector, FirstAnswerIsToldAtOnceEvenAfterReasoning) {
  Round round;
  round.collector(StreamPieceKind::Reasoning, "think");
  round.now += 100ms;
  round.collector(StreamPieceKind::Answer, "");  // an empty first answer still counts
  EXPECT_EQ(round.notifications, 2);
  EXPECT_EQ(round.buffers->reasoning, "think");
  EXPECT_TRUE(round.buffers->answer_seen);
}

TEST(StreamTextCollector, PiecesEveryFiftyMsNotifyAboutEveryFifth) {
  Round round;
  // Piece i arrives at i x 50 ms, so the three notifications fall at 0, 250 and 500 ms.
  for (int i = 0; i < 11; ++i) {
    round.collector(StreamPieceKind::Answer, "x");
    round.now += 50ms;
  }
  EXPECT_EQ(round.notifications, 3);  // pieces 0, 5 and 10
  EXPECT_EQ(round.buffers->answer, std::string(11, 'x'));
}

TEST(StreamTextCollector, ClosedAnswerDropsAnswerPiecesButKeepsReasoning) {
  Round round;
  round.collector(StreamPieceKind::Answer, "a");
  round.buffers->answer_closed = true;
  // A full second rules out the rate limit as the reason for the silence that follows.
  round.now += 1s;
  round.collector(StreamPieceKind::Answer, "b");
  EXPECT_EQ(round.notifications, 1);
  round.collector(StreamPieceKind::Reasoning, "r");
  EXPECT_EQ(round.notifications, 2);
  EXPECT_EQ(round.buffers->answer, "a");
}

}  // namespace
}  // namespace brevo
