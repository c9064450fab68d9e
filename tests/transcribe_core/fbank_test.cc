/*
 * Compares the speech feature code, from mel filter-bank frames through LFR stacking and CMVN
 * scaling to the streaming VAD state, with a numpy script and with values worked out by hand. The
 * reference tests write samples to a file, run the script and read a matrix back; they skip
 * themselves where /usr/bin/python3 is absent. The other tests need no Python and cover frame
 * counts, the energy floor, edge padding and streaming in chunks of different sizes. Input noise
 * comes from fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "tests/transcribe_core/test_support.h"
#include "transcribe_core/fbank_extractor/fbank_extractor.h"
#include "transcribe_core/feature_processor/feature_processor.h"
#include "transcribe_core/feature_processor/vad_feature_state.h"

namespace brevo::transcribe {
namespace {

// Silence leaves each mel bin at this value, since the logarithm of zero energy would not be
// finite.
constexpr float kFloor = -23.02585093f;  // ln(1e-10)

// Fatal gtest assertions need a function that returns void, so this one only expects success.
// Callers therefore have to pass options that create accepts.
FbankExtractor extractor(float rate, std::size_t mels, float dither, FbankWindow window) {
  auto e = FbankExtractor::create({.sample_rate = rate, .n_mels = mels, .dither = dither, .window = window});
  EXPECT_TRUE(e.has_value()) << e.error().message;
  return std::move(*e);
}

FeatureProcessor processor(std::vector<float> shift, std::vector<float> scale, std::size_t m, std::size_t n) {
  auto p = FeatureProcessor::create(std::move(shift), std::move(scale), {.lfr_m = m, .lfr_n = n});
  EXPECT_TRUE(p.has_value()) << p.error().message;
  return std::move(*p);
}

// The same length and seed give the same samples on each run. The distribution may differ between
// standard libraries, so tests should compare with a computed reference and not with stored
// numbers.
std::vector<float> noise(std::size_t n, unsigned seed, float amplitude = 0.3f) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-amplitude, amplitude);
  std::vector<float> x(n);
  for (auto& v : x) v = d(gen);
  return x;
}

// Runs the numpy reference script on `samples`.
FeatureMatrix reference(const std::vector<float>& samples, const std::string& args) {
  testing::TempDir dir;
  const auto in = dir.path() / "in.f32";
  const auto out = dir.path() / "out.f32";
  // The stream is a temporary, so it is closed and flushed at the end of this statement. The
  // script starts later and would miss buffered samples if the file were still open.
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             static_cast<std::streamsize>(samples.size() * sizeof(float)));
  // The paths are quoted for the shell, but args goes in bare so that "--mode vad --window povey"
  // arrives as separate arguments.
  const std::string cmd =
      fmt::format("/usr/bin/python3 '{}' --input '{}' --output '{}' {}",
                  (testing::fixtures_dir() / "fbank_reference.py").string(), in.string(), out.string(), args);
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream f(out, std::ios::binary);
  // The script's output begins with two 32-bit integers, rows and columns, followed by the floats.
  // Starting from zeros matters: if no file was written the read changes nothing, and the
  // resulting 0 by 0 matrix fails the shape check in expect_close.
  std::int32_t shape[2] = {0, 0};
  f.read(reinterpret_cast<char*>(shape), sizeof shape);
  FeatureMatrix m(static_cast<std::size_t>(shape[0]), static_cast<std::size_t>(shape[1]));
  f.read(reinterpret_cast<char*>(m.values.data()), static_cast<std::streamsize>(m.values.size() * sizeof(float)));
  return m;
}

// The shapes are asserted first because the loop indexes both matrices by the size of one. A
// failed assertion leaves only this helper, and the calling test goes on.
void expect_close(const FeatureMatrix& got, const FeatureMatrix& want, float tolerance, const std::string& what) {
  ASSERT_EQ(got.rows, want.rows) << what;
  ASSERT_EQ(got.cols, want.cols) << what;
  float worst = 0.0f;
  for (std::size_t i = 0; i < got.values.size(); ++i) worst = std::max(worst, std::abs(got.values[i] - want.values[i]));
  EXPECT_LT(worst, tolerance) << what;
}

// Writes random shifts and scales as a CMVN text file. The name is fixed, so a processor has to be
// loaded before the next call for the same directory.
std::filesystem::path write_mvn(const testing::TempDir& dir, std::size_t dims, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> shift(-15.0f, -5.0f), scale(0.1f, 0.5f);
  std::string a, b;
  for (std::size_t i = 0; i < dims; ++i) {
    a += fmt::format(" {:.6f}", shift(gen));
    b += fmt::format(" {:.6f}", scale(gen));
  }
  return dir.write("am.mvn", "<AddShift>\n<LearnRateCoef> 0 [" + a + " ]\n<Rescale>\n<LearnRateCoef> 0 [" + b + " ]\n");
}

TEST(Fbank, ConstructionMatchesTheFrameGrid) {
  struct Case {
    float rate;
    std::size_t len, shift, fft;
  };
  // A frame is 25 ms and a step 10 ms, and the FFT size is the next power of two: 48000 Hz gives
  // 1200 and 480 samples and an FFT of 2048.
  for (const Case& c : {Case{8000, 200, 80, 256}, Case{16000, 400, 160, 512}, Case{48000, 1200, 480, 2048}}) {
    auto e = extractor(c.rate, 80, 0.0f, FbankWindow::Hamming);
    EXPECT_EQ(e.frame_len(), c.len);
    EXPECT_EQ(e.frame_shift(), c.shift);
    EXPECT_EQ(e.fft_size(), c.fft);
  }
  EXPECT_EQ(display_name(FbankWindow::Povey), "Povey");
}

TEST(Fbank, MatchesNumpyReference) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  for (FbankWindow window : {FbankWindow::Hamming, FbankWindow::Povey}) {
    const std::string w = window == FbankWindow::Hamming ? "hamming" : "povey";
    auto e = extractor(16000.0f, 80, 0.0f, window);
    // 400 samples are exactly one frame, 559 are one short of two and 560 are exactly two. 4321
    // gives 25 frames and leaves 81 samples unused.
    for (std::size_t n : {400u, 559u, 560u, 4321u}) {
      const auto x = noise(n, static_cast<unsigned>(n));
      auto whole = e.compute(x);
      ASSERT_TRUE(whole.has_value());
      expect_close(*whole, reference(x, "--window " + w), 2e-3f, fmt::format("whole {} {}", w, n));
      expect_close(e.compute_per_frame(x), reference(x, "--mode vad --window " + w), 2e-3f,
                   fmt::format("vad {} {}", w, n));
    }
    const auto short_x = noise(399, 1);
    // Below one frame compute returns an error, while the per-frame form returns a matrix with no
    // rows, so only the row counts are left to compare.
    EXPECT_EQ(e.compute_per_frame(short_x).rows, reference(short_x, "--mode vad").rows);
  }
}

TEST(Fbank, LfrCmvnMatchesNumpyReference) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  testing::TempDir dir;
  struct Case {
    std::size_t m, n, dims;
  };
  // Stacking 7 or 5 frames of 80 bins gives 560 or 400 columns. The last case has only 300 CMVN
  // values for 400 columns, so the remaining 100 stay unscaled.
  for (const Case& c : {Case{7, 6, 560}, Case{5, 1, 400}, Case{5, 1, 300}}) {
    const auto mvn = write_mvn(dir, c.dims, static_cast<unsigned>(c.dims));
    auto processor = FeatureProcessor::load(mvn, {c.m, c.n});
    ASSERT_TRUE(processor.has_value()) << processor.error().message;
    auto e = extractor(16000.0f, 80, 0.0f, FbankWindow::Hamming);
    for (std::size_t len : {400u, 560u, 16000u}) {
      const auto x = noise(len, 7);
      auto out = processor->apply_lfr_cmvn(*e.compute(x));
      expect_close(out, reference(x, fmt::format("--lfr-m {} --lfr-n {} --cmvn '{}'", c.m, c.n, mvn.string())), 2e-3f,
                   fmt::format("lfr {}/{} dims {} len {}", c.m, c.n, c.dims, len));
    }
  }
}

TEST(Fbank, EdgeLengthsAndFloors) {
  auto e = extractor(16000.0f, 80, 0.0f, FbankWindow::Hamming);
  EXPECT_EQ(e.compute(std::vector<float>(399)).error().message, "音频太短，无法提取特征");
  const auto empty = e.compute_per_frame(std::vector<float>(399));
  EXPECT_EQ(empty.rows, 0u);
  EXPECT_EQ(empty.cols, 80u);
  EXPECT_EQ(e.compute(std::vector<float>(400))->rows, 1u);
  EXPECT_EQ(e.compute(std::vector<float>(559))->rows, 1u);
  EXPECT_EQ(e.compute(std::vector<float>(560))->rows, 2u);
  // (24000 - 400) / 160 is 147.5, which rounds down to 147 steps after the first frame.
  EXPECT_EQ(e.compute(std::vector<float>(24000))->rows, 148u);

  // A constant level ends on the same floor as silence, because removing the mean of 0.3 leaves
  // zeros.
  for (const auto& m :
       {*e.compute(std::vector<float>(800)), e.compute_per_frame(std::vector<float>(800)),
        *e.compute(std::vector<float>(800, 0.3f)), e.compute_per_frame(std::vector<float>(800, 0.3f))}) {
    for (float v : m.values) EXPECT_NEAR(v, kFloor, 1e-4f);
  }
  // Mean removal and pre-emphasis cross frame borders only in the whole-signal form.
  const auto x = noise(2000, 3);
  EXPECT_NE(e.compute(x)->values, e.compute_per_frame(x).values);
  // With dither two runs differ.
  auto dithered = extractor(16000.0f, 80, 1.0f, FbankWindow::Hamming);
  EXPECT_NE(dithered.compute(x)->values, dithered.compute(x)->values);
  // More mel bins than a small FFT can fill: empty filters give the floor.
  auto crowded = extractor(8000.0f, 200, 0.0f, FbankWindow::Hamming);
  auto rows = crowded.compute(noise(800, 4));
  ASSERT_TRUE(rows.has_value());
  std::size_t empty_filters = 0;
  for (std::size_t i = 0; i < crowded.n_mels(); ++i) {
    const auto& bank = crowded.mel_banks()[i];
    // An empty filter is stored as a single zero weight at bin 0, not as an empty list.
    if (bank.first_bin == 0 && bank.weights == std::vector<float>{0.0f}) {
      ++empty_filters;
      EXPECT_NEAR(rows->at(0, i), kFloor, 1e-4f);
    }
  }
  // Without this the loop could pass without having met an empty filter.
  EXPECT_GT(empty_filters, 0u);
}

TEST(Fbank, FrameEnergy) {
  // Silence has a finite value of -200 dB. The square wave below has a mean square of 1, which is
  // 0 dB.
  EXPECT_NEAR(frame_energy_db(std::vector<float>(400, 0.0f)), -200.0f, 1e-3f);
  std::vector<float> square(400);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = i % 2 ? 1.0f : -1.0f;
  EXPECT_NEAR(frame_energy_db(square), 0.0f, 1e-4f);
}

TEST(Lfr, StackingPadsBothEdges) {
  FeatureMatrix fbank(13, 2);
  for (std::size_t r = 0; r < 13; ++r) fbank.row(r)[0] = fbank.row(r)[1] = static_cast<float>(r);
  const FeatureProcessor p = processor({0, 0, 0, 0}, {1, 1, 1, 1}, 7, 6);
  auto out = p.apply_lfr_cmvn(fbank);
  ASSERT_EQ(out.rows, 3u);
  ASSERT_EQ(out.cols, 14u);
  // Output row r is centred on input row 6r and takes three rows on each side, with indexes held
  // within 0 to 12. Row 0 covers -3 to 3, so row 0 appears four times; row 2 covers 9 to 15, so
  // row 12 does. 13 rows at a step of 6 round up to 3 output rows.
  const std::vector<int> first{0, 0, 0, 0, 1, 2, 3}, last{9, 10, 11, 12, 12, 12, 12};
  for (std::size_t j = 0; j < 7; ++j) {
    EXPECT_EQ(out.at(0, 2 * j), static_cast<float>(first[j]));
    EXPECT_EQ(out.at(2, 2 * j + 1), static_cast<float>(last[j]));
  }
  // Only the first four values are normalised; the rest stay as stacked.
  const FeatureProcessor partial = processor({1, 1, 1, 1}, {2, 2, 2, 2}, 7, 6);
  auto normalised = partial.apply_lfr_cmvn(fbank);
  // The shift is added before scaling: (0 + 1) * 2 = 2. Column 6 on the next line lies past the
  // four CMVN values and keeps its stacked 12.
  EXPECT_EQ(normalised.at(0, 0), 2.0f);
  EXPECT_EQ(normalised.at(2, 6), 12.0f);
  EXPECT_EQ(p.apply_lfr_cmvn(FeatureMatrix(0, 2)).rows, 0u);
  EXPECT_THROW(p.apply_lfr_cmvn_range(FeatureRowsView(fbank), 13, {0, 4}), std::logic_error);
}

// Streaming must give the same rows and energies for any chunking, in whole blocks of 20.
TEST(VadFeatures, StreamingIsIndependentOfChunking) {
  auto e = extractor(16000.0f, 80, 0.0f, FbankWindow::Hamming);
  testing::TempDir dir;
  auto p = FeatureProcessor::load(write_mvn(dir, 400, 9), {5, 1});
  ASSERT_TRUE(p.has_value());
  const auto x = noise(16000, 11);

  // Feeds the signal in pieces of the given size, then an empty final chunk, and joins what comes
  // out.
  auto run = [&](std::size_t piece) {
    VadFeatureState state(20);
    VadChunkFeatures all;
    all.features = FeatureMatrix(0, 400);
    for (std::size_t i = 0; i < x.size(); i += piece) {
      auto c = state.next_chunk(e, *p, std::span<const float>(x).subspan(i, std::min(piece, x.size() - i)), false);
      // Each chunk has to start where the last one ended, with no row lost or repeated.
      EXPECT_EQ(c.start_frame, all.features.rows);
      EXPECT_EQ((c.end_frame - c.start_frame) % 20, 0u);
      EXPECT_EQ(c.end_frame % 20, 0u);
      all.features.values.insert(all.features.values.end(), c.features.values.begin(), c.features.values.end());
      all.features.rows += c.features.rows;
      all.energies.insert(all.energies.end(), c.energies.begin(), c.energies.end());
    }
    // Only the final call releases rows that do not fill a block. Of the 98 rows at most 80 can
    // leave in blocks of 20, so the last 18 depend on it.
    auto last = state.next_chunk(e, *p, {}, true);
    all.features.values.insert(all.features.values.end(), last.features.values.begin(), last.features.values.end());
    all.features.rows += last.features.rows;
    all.energies.insert(all.energies.end(), last.energies.begin(), last.energies.end());
    all.end_frame = last.end_frame;
    return all;
  };
  const auto whole = run(x.size());
  EXPECT_EQ(whole.features.rows, 98u);  // (16000 − 400) / 160 + 1
  EXPECT_EQ(whole.energies.size(), 98u);
  // Same rows as the whole-signal LFR over per-frame fbank.
  auto expected = p->apply_lfr_cmvn(e.compute_per_frame(x));
  // Compared without a tolerance, so streaming has to reach exactly the same floats as the
  // whole-signal path.
  EXPECT_EQ(whole.features.values, expected.values);
  // The sizes sit around the 160-sample step and just below the 400-sample frame, and include
  // single samples.
  for (std::size_t piece : {1u, 159u, 160u, 399u, 1000u, 3333u}) {
    const auto chunked = run(piece);
    EXPECT_EQ(chunked.features.values, whole.features.values) << piece;
    EXPECT_EQ(chunked.energies, whole.energies) << piece;
  }

  // 399 samples never fill a frame, so even the final call has nothing to release.
  VadFeatureState quiet;
  EXPECT_EQ(quiet.next_chunk(e, *p, std::vector<float>(399), false).end_frame, 0u);
  auto none = quiet.next_chunk(e, *p, {}, true);
  EXPECT_EQ(none.start_frame, 0u);
  EXPECT_EQ(none.end_frame, 0u);
}

}  // namespace
}  // namespace brevo::transcribe
