/*
 * Checks when a transcriber slot loads, shares, keeps and drops its engines, and which parts a
 * transcriber builder insists on. The slot tests drive it through a fake loader that counts loads
 * and can hold one at a gate, so a test can act while a load is under way. Readiness and the load
 * counts then show whether engines were reused or loaded anew. The builder test works apart from
 * this, with fake factories whose futures are already fulfilled.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "model/transcriber_slot.h"

namespace brevo::model {
namespace {

using namespace transcribe;

class FakeAsr final : public AsrEngine {
 public:
  AsrEngineType engine_type() const override { return AsrEngineKind::SenseVoice; }
  AudioSpec expected_audio_spec() const override { return AudioSpec{16000, 1}; }
  std::optional<std::size_t> max_input_samples() const override { return std::nullopt; }
  bool needs_reload() const override { return broken; }
  // The returned future has no shared state, so a test must not wait on it or call get().
  std::future<RecognitionResult> recognize(const AudioBuffer&, std::string_view) const override { return {}; }
  // Makes needs_reload() answer true; a test sets it through the loader's last_asr, on the very
  // engine the slot handed out.
  std::atomic<bool> broken{false};
};

class FakeSpeaker final : public SpeakerDiarizationEngine {
 public:
  AudioSpec expected_audio_spec() const override { return AudioSpec{16000, 1}; }
  std::future<DiarizationResult> diarize_with_progress(const AudioBuffer&, std::span<const SpeechRange>,
                                                       ProgressCallback) const override {
    return {};
  }
};

// Counts loads; a load can be held at a gate until the test opens it.
class FakeLoader final : public TranscriberLoader {
 public:
  // The load is counted before the wait at the gate, so wait_for_loads() can return while the load
  // is still held. Waiting gives up the mutex, which lets set_open() in.
  std::expected<Transcriber, ModelError> build_transcriber() override {
    std::unique_lock lock(mutex);
    ++loads;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
    // Fails one load only, and that load still counts in `loads`.
    if (fail_next) {
      fail_next = false;
      return std::unexpected(ModelError(ModelError::Kind::DefaultNotReady));
    }
    last_asr = std::make_shared<FakeAsr>();
    return Transcriber{nullptr, last_asr, std::make_shared<PassthroughPunctuationEngine>(), nullptr};
  }
  std::expected<SharedSpeakerDiarizationEngine, ModelError> load_speaker_engine() override {
    std::lock_guard lock(mutex);
    ++speaker_loads;
    return std::make_shared<FakeSpeaker>();
  }
  void wait_for_loads(int count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return loads >= count; });
  }
  void set_open(bool value) {
    std::lock_guard lock(mutex);
    open = value;
    changed.notify_all();
  }

  // Guards the fields below while threads run. Tests read the counters without it only once no
  // load is running.
  std::mutex mutex;
  std::condition_variable changed;
  int loads = 0;
  int speaker_loads = 0;
  bool open = true;
  bool fail_next = false;
  std::shared_ptr<FakeAsr> last_asr;
};

// The gate holds the first load while a second acquire, a readiness query and a release arrive.
// The second thread may reach the slot before or after the gate opens; one load is expected either
// way.
TEST(TranscriberSlot, ConcurrentAcquiresShareOneLoad) {
  auto loader = std::make_shared<FakeLoader>();
  TranscriberSlot slot(loader);
  loader->set_open(false);
  // Both start as errors, so the later assertion proves that each thread stored a lease.
  std::expected<TranscriberLease, ModelError> first = std::unexpected(ModelError(ModelError::Kind::OperationFailed));
  std::expected<TranscriberLease, ModelError> second = first;
  std::thread a([&] { first = slot.acquire(true); });
  loader->wait_for_loads(1);
  std::thread b([&] { second = slot.acquire(true); });
  EXPECT_FALSE(slot.is_ready(false));  // busy loading
  slot.release("queue_empty");         // lost while the load runs
  loader->set_open(true);
  a.join();
  b.join();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(loader->loads, 1);
  EXPECT_EQ(loader->speaker_loads, 1);
  EXPECT_EQ(first->asr_engine, second->asr_engine);
  EXPECT_EQ(first->speaker_engine, second->speaker_engine);
  EXPECT_NE(first->speaker_engine, nullptr);
  EXPECT_TRUE(slot.is_ready(true));
}

TEST(TranscriberSlot, LeasesKeepTheEnginesLoadedUntilTheLastIsDropped) {
  auto loader = std::make_shared<FakeLoader>();
  TranscriberSlot slot(loader);
  auto with = slot.acquire(true);
  auto without = slot.acquire(false);
  ASSERT_TRUE(with && without);
  EXPECT_EQ(without->speaker_engine, nullptr);
  EXPECT_TRUE(slot.is_ready(true));  // the slot keeps its speaker engine

  slot.release("queue_empty");
  EXPECT_TRUE(slot.is_ready(false));
  // Overwriting a lease with an error destroys it. Once both are gone, the same release that had
  // no effect before empties the slot, and the next acquire makes load 2.
  with = std::unexpected(ModelError(ModelError::Kind::OperationFailed));
  without = with;
  slot.release("queue_empty");
  EXPECT_FALSE(slot.is_ready(false));
  ASSERT_TRUE(slot.acquire(false));
  EXPECT_EQ(loader->loads, 2);
}

TEST(TranscriberSlot, FailedLoadLeavesItEmptyAndABrokenEngineIsReloaded) {
  auto loader = std::make_shared<FakeLoader>();
  TranscriberSlot slot(loader);
  loader->fail_next = true;
  auto failed = slot.acquire(false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), "411002");
  EXPECT_FALSE(slot.is_ready(false));

  auto lease = slot.acquire(false);
  ASSERT_TRUE(lease);
  loader->last_asr->broken = true;
  EXPECT_FALSE(slot.is_ready(false));
  auto fresh = slot.acquire(false);
  ASSERT_TRUE(fresh);
  // `lease` still holds the broken engine, so the new one cannot reuse its address. Loads add up
  // to 3: the failed one, the good one and the reload.
  EXPECT_NE(fresh->asr_engine, lease->asr_engine);
  EXPECT_EQ(loader->loads, 3);
}

// Callers name Engine explicitly: nullptr gives nothing to deduce from, and a FakeAsr pointer
// would yield a future of the wrong type.
template <class Engine>
std::future<std::expected<std::shared_ptr<Engine>, SpeechError>> ready(std::shared_ptr<Engine> engine) {
  std::promise<std::expected<std::shared_ptr<Engine>, SpeechError>> promise;
  promise.set_value(std::move(engine));
  return promise.get_future();
}

struct FakeVadFactory final : VadEngineFactory {
  std::future<std::expected<SharedVadEngine, SpeechError>> create(VadModelPaths) override {
    return ready<VadEngine>(nullptr);
  }
};
struct FakeAsrFactory final : AsrEngineFactory {
  std::future<std::expected<SharedAsrEngine, SpeechError>> create(AsrEngineType, ModelResources, bool) override {
    return ready<const AsrEngine>(std::make_shared<FakeAsr>());
  }
};

// Parts are supplied one at a time, so each error names the first one still missing.
TEST(TranscriberBuilder, MissingPartsAndThePassthroughPunctuation) {
  TranscriberResources resources;
  resources.vad_dir = "/nowhere/vad";
  resources.asr = SingleFile{"/nowhere/model.gguf"};
  TranscriberBuilder builder;
  EXPECT_EQ(builder.build().error(), "model_resolver is required");
  builder.model_resolver = std::make_shared<DefaultModelResolver>(resources);
  EXPECT_EQ(builder.build().error(), "vad_engine_factory is required");
  builder.vad_engine_factory = std::make_shared<FakeVadFactory>();
  EXPECT_EQ(builder.build().error(), "asr_engine_factory is required");
  builder.asr_engine_factory = std::make_shared<FakeAsrFactory>();
  auto built = builder.build();
  ASSERT_TRUE(built) << built.error();
  auto text = built->punctuation_engine->punctuate("原样").get();
  EXPECT_EQ(*text, "原样");

  // Once the resources name punctuation files, a factory is demanded; without them the build above
  // succeeded and returned text unchanged.
  resources.punctuation = PunctuationFiles{"/p/config.yaml", "/p/tokens.json", "/p/model_quant.onnx"};
  builder.model_resolver = std::make_shared<DefaultModelResolver>(resources);
  EXPECT_EQ(builder.build().error(), "punctuation_engine_factory is required");
}

}  // namespace
}  // namespace brevo::model
