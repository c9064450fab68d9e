/*
 * Drives the diarizer from audio to speaker turns with small stub models and synthetic two-voice
 * signals whose change points are known. Full runs pass through window preparation, embedding,
 * clustering and turn building, and are checked for turns, progress records and error messages.
 * Window preparation, boundary grouping, alignment and refinement are also called directly, with
 * positions worked out by hand. Times are in milliseconds and the usual rate is 16 kHz, so one
 * millisecond is 16 samples. Tests that need a model use the fixture, which makes sure of the ONNX
 * runtime before the test body runs.
 */
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "tests/transcribe_core/test_support.h"
#include "tests/transcribe_core/two_voice_signal.h"
#include "transcribe_core/engines/engine_factory.h"
#include "transcribe_core/speaker_diarization/boundary_refinement.h"
#include "transcribe_core/speaker_diarization/campplus_diarizer.h"
#include "transcribe_core/speaker_diarization/speaker_embeddings.h"

namespace brevo::transcribe {
namespace {

using testing::two_voice_signal;
using testing::VoiceTurn;

std::filesystem::path stub(const char* name) { return std::filesystem::path(BREVO_CAMPPLUS_STUB_DIR) / name; }

AudioBuffer mono(std::vector<float> samples, std::uint32_t rate = 16000) { return {std::move(samples), rate, 1}; }

// A failed creation is recorded here and comes back as a null pointer, so callers must check the
// pointer before they use it. The executor and session options let one test choose its own
// threads.
std::shared_ptr<CampplusDiarizer> diarizer(const char* model = "campplus_cn.onnx", SpeakerDiarizationConfig config = {},
                                           onnx::BlockingExecutor executor = {},
                                           std::optional<onnx::SessionOptions> session = std::nullopt) {
  auto d = CampplusDiarizer::create(stub(model), std::move(config), std::move(executor), session);
  EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().message);
  return d ? *d : nullptr;
}

// One run to its end; the audio and ranges outlive it.
DiarizationResult run(const SpeakerDiarizationEngine& engine, const AudioBuffer& audio,
                      std::span<const SpeechRange> ranges, ProgressCallback progress = {}) {
  // Without a callback the plain entry point is used, so the tests cover both. Waiting for the
  // result here keeps the caller's audio and ranges alive for the whole run.
  if (!progress) return engine.diarize(audio, ranges).get();
  return engine.diarize_with_progress(audio, ranges, std::move(progress)).get();
}

class DiarizationEngine : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so no model is loaded without the runtime.
  void SetUp() override { ASSERT_TRUE(testing::ensure_onnx_runtime()); }
};

// Voice 0, 1, 0, 1 over 52 s: 51 windows, so the spectral path decides.
const std::vector<VoiceTurn> kTruth{{0, 12000, 0}, {12000, 27000, 1}, {27000, 40000, 0}, {40000, 52000, 1}};

TEST_F(DiarizationEngine, ConstructionAndFormat) {
  auto d = diarizer();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->expected_audio_spec(), (AudioSpec{16000, 1}));

  auto missing = CampplusDiarizer::create(stub("absent.onnx"));
  ASSERT_FALSE(missing);
  // Only the prefix is compared, because the rest of the message depends on the underlying
  // failure.
  EXPECT_TRUE(missing.error().message.starts_with("load speaker ONNX model failed: ")) << missing.error().message;
  SpeakerDiarizationConfig no_hop;
  no_hop.hop_ms = 0;
  // The file is absent here too, yet the message is about the window settings: the configuration
  // is checked before the model is opened.
  EXPECT_EQ(CampplusDiarizer::create(stub("absent.onnx"), no_hop).error().message,
            "speaker diarization window_ms and hop_ms must be greater than 0");

  int reports = 0;
  const ProgressCallback count = [&](const ProgressUpdate&) -> std::expected<void, SpeechError> {
    ++reports;
    return {};
  };
  const std::vector<SpeechRange> ranges{{0, 2000}};
  auto wrong_rate = run(*d, mono(std::vector<float>(44100, 0.1f), 44100), ranges, count);
  EXPECT_EQ(wrong_rate.error().message,
            "speaker diarization expects AudioSpec { sample_rate: 16000, channels: 1 }, got AudioSpec { sample_rate: "
            "44100, channels: 1 }");
  auto stereo = run(*d, AudioBuffer{std::vector<float>(64000, 0.1f), 16000, 2}, ranges, count);
  EXPECT_FALSE(stereo);
  // Both format errors are found before any progress is reported, so a caller sees no started run
  // that then fails on its format.
  EXPECT_EQ(reports, 0);
  // No audio or no ranges is a success with no turns, not an error.
  EXPECT_TRUE(run(*d, mono({}), ranges)->empty());
  EXPECT_TRUE(run(*d, mono(std::vector<float>(32000, 0.1f)), {})->empty());
}

TEST_F(DiarizationEngine, WindowPreparation) {
  const SpeakerDiarizationConfig config;
  const std::size_t common = embedding_window_samples(config);
  // 1500 ms at 16 samples per millisecond.
  ASSERT_EQ(common, 24000u);
  std::vector<float> ramp(48000);
  // The values run from 0.01 to 0.109 and repeat every 100 samples: never zero, so not taken for
  // silence, and distinct enough to show which samples were copied.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.01f + 0.001f * static_cast<float>(i % 100);
  const AudioBuffer audio = mono(ramp);

  // 1000 to 2500 ms is exactly 24000 samples, so nothing has to be filled in.
  const auto full = prepare_window_samples(audio, {1000, 2500}, config, common);
  ASSERT_TRUE(full);
  EXPECT_FALSE(full->padded);
  EXPECT_EQ(full->samples.size(), 24000u);

  const auto short_window = prepare_window_samples(audio, {0, 1200}, config, common);
  ASSERT_TRUE(short_window);
  EXPECT_TRUE(short_window->padded);
  ASSERT_EQ(short_window->samples.size(), 24000u);
  // 1200 ms gives 19200 samples. The missing 4800 are filled by starting over from the window's
  // first sample, not with zeros.
  EXPECT_TRUE(std::equal(short_window->samples.begin() + 19200, short_window->samples.end(), ramp.begin()));

  // 16 samples (1 ms at 16 kHz) are kept and repeated; 15 are dropped.
  const AudioBuffer tiny = mono(std::vector<float>(ramp.begin(), ramp.begin() + 16));
  const auto sixteen = prepare_window_samples(tiny, {0, 1}, config, common);
  ASSERT_TRUE(sixteen);
  // Sample 1603 lies in the 101st copy of the 16 samples, at position 3 within it.
  EXPECT_EQ(sixteen->samples[16 * 100 + 3], ramp[3]);
  EXPECT_FALSE(
      prepare_window_samples(mono(std::vector<float>(ramp.begin(), ramp.begin() + 15)), {0, 1}, config, common));

  EXPECT_FALSE(prepare_window_samples(mono(std::vector<float>(48000, 0.0f)), {0, 1500}, config, common));  // silence
  // The audio holds 48000 samples, or 3000 ms, so this window starts right where it ends.
  EXPECT_FALSE(prepare_window_samples(audio, {3000, 4000}, config, common));  // beyond the audio
  auto with_nan = ramp;
  // Sample 100 is 6.25 ms into the audio; a single bad value is enough to reject the whole window.
  with_nan[100] = NAN;
  EXPECT_FALSE(prepare_window_samples(mono(with_nan), {0, 1500}, config, common));
}

TEST_F(DiarizationEngine, TwoVoicesGiveTwoSpeakersNearTheTruth) {
  auto d = diarizer();
  ASSERT_TRUE(d);
  const AudioBuffer audio = mono(two_voice_signal(kTruth, 52000));
  const std::vector<SpeechRange> ranges{{0, 52000}};
  auto turns = run(*d, audio, ranges);
  ASSERT_TRUE(turns) << turns.error().message;
  ASSERT_EQ(turns->size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // Expects 0, 1, 0, 1: a voice that returns must get its earlier number back, not a new one.
    EXPECT_EQ((*turns)[i].speaker, i % 2);
    // Windows are much coarser than the truth, so an end may be off by up to 400 ms.
    EXPECT_NEAR(static_cast<double>((*turns)[i].end_ms), static_cast<double>(kTruth[i].end_ms), 400.0) << i;
  }
  auto with_sink = run(*d, audio, ranges, [](const ProgressUpdate&) { return std::expected<void, SpeechError>{}; });
  // Reporting progress must not change the result.
  EXPECT_EQ(*with_sink, *turns);
}

TEST_F(DiarizationEngine, SameTurnsAtEveryThreadCount) {
  const AudioBuffer audio = mono(two_voice_signal(kTruth, 52000));
  const std::vector<SpeechRange> ranges{{0, 52000}};
  std::vector<std::vector<SpeakerTurn>> results;
  for (int threads : {1, 4}) {
    boost::asio::thread_pool pool(static_cast<std::size_t>(threads));
    // The job captures the pool by reference. The pool is declared before the engine and so is
    // destroyed after it, which keeps the reference valid for as long as the engine can post work.
    auto d = diarizer(
        "campplus_cn.onnx", {}, [&pool](std::function<void()> job) { boost::asio::post(pool, std::move(job)); },
        onnx::SessionOptions{threads});
    ASSERT_TRUE(d);
    // Two runs at once on one engine share only its serialised session.
    std::vector<SpeakerTurn> a;
    std::vector<SpeakerTurn> b;
    std::thread other([&] { b = *run(*d, audio, ranges); });
    a = *run(*d, audio, ranges);
    // The other thread writes b, so it must have finished before the comparison reads it.
    other.join();
    EXPECT_EQ(a, b);
    results.push_back(a);
    // Waits for the posted jobs to finish before the pool goes out of scope.
    pool.join();
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST_F(DiarizationEngine, ProgressRecordsAndSinkFailure) {
  auto d = diarizer();
  ASSERT_TRUE(d);
  // One region of 40.5 s gives 40 windows.
  const std::vector<VoiceTurn> voices{{0, 20000, 0}, {20000, 40500, 1}};
  const AudioBuffer audio = mono(two_voice_signal(voices, 40500));
  const std::vector<SpeechRange> ranges{{0, 40500}};
  std::vector<ProgressUpdate> seen;
  auto turns = run(*d, audio, ranges, [&](const ProgressUpdate& u) -> std::expected<void, SpeechError> {
    seen.push_back(u);
    return {};
  });
  ASSERT_TRUE(turns);
  // Guards the indexing below. More records may follow the first five, so the total is not fixed.
  ASSERT_GE(seen.size(), 5u);
  constexpr auto kEmbedding = ProgressStage::SpeakerEmbedding;
  constexpr auto kOrganising = ProgressStage::SpeakerClustering;
  // The embedding count moves in steps of 16: 0 before the first batch, then 16 and 32. The last
  // batch holds the remaining 8 windows and gives no record of 40; the next records already belong
  // to clustering.
  const std::vector<std::tuple<std::uint64_t, std::uint64_t, ProgressStage>> head{
      {0, 40, kEmbedding}, {16, 40, kEmbedding}, {32, 40, kEmbedding}, {0, 1, kOrganising}, {0, 1, kOrganising}};
  for (std::size_t i = 0; i < head.size(); ++i) {
    EXPECT_EQ(std::tie(seen[i].completed, seen[i].total, seen[i].stage), head[i]) << i;
  }

  int calls = 0;
  auto failed = run(*d, audio, ranges, [&](const ProgressUpdate&) -> std::expected<void, SpeechError> {
    if (++calls == 2) return std::unexpected(SpeechError::general("cancelled by the caller"));
    return {};
  });
  EXPECT_EQ(failed.error().message, "cancelled by the caller");
  // The second call returns the error, and the count shows that the callback is not called again
  // after that. Its own message reaches the caller unchanged.
  EXPECT_EQ(calls, 2);
}

TEST_F(DiarizationEngine, SilenceAndNonFiniteWindows) {
  auto d = diarizer();
  ASSERT_TRUE(d);
  std::vector<ProgressUpdate> seen;
  const ProgressCallback record = [&](const ProgressUpdate& u) -> std::expected<void, SpeechError> {
    seen.push_back(u);
    return {};
  };
  auto silent = run(*d, mono(std::vector<float>(160000, 0.0f)), std::vector<SpeechRange>{{0, 10000}}, record);
  ASSERT_TRUE(silent);
  EXPECT_TRUE(silent->empty());
  // With no window kept, the run ends before clustering, so no record of that stage may appear.
  for (const auto& u : seen) EXPECT_EQ(u.stage, ProgressStage::SpeakerEmbedding);

  // Ranges shorter than min_window_ms give no window at all.
  EXPECT_TRUE(
      run(*d, mono(std::vector<float>(160000, 0.1f)), std::vector<SpeechRange>{{0, 700}, {2000, 2600}})->empty());

  // A damaged stretch of samples loses its windows but not the run.
  auto samples = two_voice_signal(kTruth, 52000);
  // Damages the samples from 20.0 to 20.5 s, inside the second voice's first turn, which is long
  // enough to be recognised from its other windows.
  for (std::size_t i = 20000 * 16; i < 20500 * 16; ++i) samples[i] = NAN;
  auto turns = run(*d, mono(samples), std::vector<SpeechRange>{{0, 52000}});
  ASSERT_TRUE(turns) << turns.error().message;
  std::set<std::uint64_t> speakers;
  for (const auto& t : *turns) speakers.insert(t.speaker);
  EXPECT_EQ(speakers.size(), 2u);

  // A single kept window: one turn equal to it, speaker 0.
  auto one = run(*d, mono(two_voice_signal({{0, 1400, 0}}, 3000)), std::vector<SpeechRange>{{100, 1300}});
  // The range of 1200 ms is shorter than a full window, but the turn keeps the range's own bounds
  // and not those of the filled-up samples.
  EXPECT_EQ(*one, (std::vector<SpeakerTurn>{{100, 1300, 0}}));
}

TEST_F(DiarizationEngine, ModelOutputFaults) {
  const AudioBuffer audio = mono(two_voice_signal(kTruth, 4000));
  const std::vector<SpeechRange> ranges{{0, 4000}};
  // Each stub loads without complaint, and its fault shows only once the model is run: a zero
  // embedding, too few rows for the batch, or an output under another name.
  const std::vector<std::pair<const char*, std::string>> cases{
      {"campplus_zero.onnx", "speaker embedding norm is zero or non-finite"},
      {"campplus_one_row.onnx", "speaker embedding batch shape mismatch"},
      {"campplus_misnamed.onnx", "speaker ONNX task failed: the model has no output named embedding"},
  };
  for (const auto& [model, message] : cases) {
    auto d = diarizer(model);
    ASSERT_TRUE(d);
    auto result = run(*d, audio, ranges);
    ASSERT_FALSE(result) << model;
    EXPECT_EQ(result.error().message, message) << model;
  }
}

TEST_F(DiarizationEngine, FactoryBuildsTheDefaultDiarizer) {
  DefaultSpeakerDiarizationEngineFactory factory;
  // The factory delivers its engine or its error through a result that has to be waited for. A
  // load error passes through with the same prefix as from the diarizer itself.
  auto engine = factory.create(stub("campplus_cn.onnx")).get();
  ASSERT_TRUE(engine);
  EXPECT_EQ((*engine)->expected_audio_spec(), (AudioSpec{16000, 1}));
  auto missing = factory.create(stub("absent.onnx")).get();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("load speaker ONNX model failed: "));
}

TEST(DiarizationRefinement, BoundaryGroups) {
  // No change, or a change across a gap: nothing to refine.
  EXPECT_TRUE(collect_boundary_groups(std::vector<SpeakerTurn>{{0, 3000, 0}, {3000, 6000, 0}}, 1000).empty());
  // The pause of 100 ms between the turns is enough to leave the change alone, although the
  // speakers differ.
  EXPECT_TRUE(collect_boundary_groups(std::vector<SpeakerTurn>{{0, 3000, 0}, {3100, 6000, 1}}, 1000).empty());
  // Changes 1500 ms apart share a group; 5 s apart they do not.
  EXPECT_EQ(collect_boundary_groups(std::vector<SpeakerTurn>{{0, 3000, 0}, {3000, 4500, 1}, {4500, 9000, 0}}, 1000),
            (std::vector<BoundaryGroup>{{0, 2, 2000, 5500}}));
  // The last argument is the reach on each side of a change. 3000 and 8000 give 2000-4000 and
  // 7000-9000, which stay apart, while 3000 and 4500 above give 2000-4000 and 3500-5500, which
  // overlap and become one group.
  EXPECT_EQ(collect_boundary_groups(std::vector<SpeakerTurn>{{0, 3000, 0}, {3000, 8000, 1}, {8000, 12000, 0}}, 1000),
            (std::vector<BoundaryGroup>{{0, 1, 2000, 4000}, {1, 1, 7000, 9000}}));
  // The bounds are not rounded to whole seconds: 3250 less and plus 1000.
  EXPECT_EQ(collect_boundary_groups(std::vector<SpeakerTurn>{{0, 3250, 0}, {3250, 8000, 1}}, 1000),
            (std::vector<BoundaryGroup>{{0, 1, 2250, 4250}}));
}

TEST(DiarizationRefinement, AlignmentByDynamicProgramming) {
  // Probes 0-2 like turn 0, 3-5 like turn 1, 6-7 like turn 2.
  std::vector<std::vector<float>> scores;
  // One row per probe and one column per turn, with 1 for the turn whose voice the probe matches.
  for (int p = 0; p < 8; ++p) {
    const int best = p < 3 ? 0 : (p < 6 ? 1 : 2);
    scores.push_back({best == 0 ? 1.0f : 0.0f, best == 1 ? 1.0f : 0.0f, best == 2 ? 1.0f : 0.0f});
  }
  // The result names the first probe of each later turn: turn 1 begins at probe 3 and turn 2 at
  // probe 6.
  EXPECT_EQ(align_boundaries_dp(scores), (std::vector<std::size_t>{3, 6}));
  // On a tie the walk prefers staying on the later turn it already reached: it moves at once.
  EXPECT_EQ(align_boundaries_dp(std::vector<std::vector<float>>(4, {0.5f, 0.5f})), (std::vector<std::size_t>{1}));
  // Each turn needs at least one probe, so one probe cannot serve two turns and there is no
  // alignment.
  EXPECT_FALSE(align_boundaries_dp(std::vector<std::vector<float>>(1, {1.0f, 0.0f})));  // fewer probes than turns
  EXPECT_FALSE(align_boundaries_dp({}));
}

TEST_F(DiarizationEngine, RefinementMovesAChangeToTheVoiceChange) {
  auto d = diarizer();
  ASSERT_TRUE(d);
  // The voice changes at 3000 ms; the coarse turns put it at 3250.
  const AudioBuffer audio = mono(two_voice_signal({{0, 3000, 0}, {3000, 8000, 1}}, 8000));
  // Refinement takes a model and a feature extractor directly, so both are set up here with the
  // settings of the engine above.
  auto model = CampplusModel::load(stub("campplus_cn.onnx"), d->config(), {}, {});
  ASSERT_TRUE(model);
  const auto extractor = *FbankExtractor::create(d->config().fbank_options());
  std::vector<WindowEmbedding> items;
  std::vector<std::uint64_t> labels;
  // Two windows per voice, all clear of the stretch around the change, so that the embeddings they
  // supply are of one voice each.
  for (const auto& [start, end, voice] :
       std::vector<VoiceTurn>{{0, 1500, 0}, {1000, 2500, 0}, {4000, 5500, 1}, {5500, 7000, 1}}) {
    // Milliseconds times 16 give sample positions; start and end are cut straight from the signal
    // without padding.
    std::vector<float> cut(audio.samples.begin() + static_cast<std::ptrdiff_t>(start * 16),
                           audio.samples.begin() + static_cast<std::ptrdiff_t>(end * 16));
    auto features = compute_window_features({cut}, extractor);
    auto embedded = model->embed_batch(*features);
    items.push_back({embedded->embeddings[0], start, end});
    labels.push_back(static_cast<std::uint64_t>(voice));
  }
  std::vector<SpeakerTurn> turns{{0, 3250, 0}, {3250, 8000, 1}};
  // Changes the turns in place and returns only counts, so the checks below read both.
  auto counts = refine_boundaries(turns, items, labels, audio, extractor, *model, 1000, {});
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->groups, 1u);
  // The reach of 1000 ms around 3250 spans 2000 ms: 2000 / 200 + 1 = 11 probes, both ends
  // included.
  EXPECT_EQ(counts->probes, 11u);          // 2250 … 4250 every 200 ms
  // Probes sit at 2250, 2450 and so on, which leave 50 when divided by 200; 100 ms later leaves
  // 150. The coarse 3250 leaves 50, so it could not pass by staying where it was.
  EXPECT_EQ(turns[0].end_ms % 200, 150u);  // 100 ms after a probe position
  EXPECT_NEAR(static_cast<double>(turns[0].end_ms), 3000.0, 250.0);
  // Both turns must share the moved boundary, or the change would leave a gap or an overlap.
  EXPECT_EQ(turns[1].start_ms, turns[0].end_ms);
  EXPECT_EQ(counts->moved, 1u);
}

}  // namespace
}  // namespace brevo::transcribe
