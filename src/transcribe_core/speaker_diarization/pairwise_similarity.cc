#include "transcribe_core/speaker_diarization/pairwise_similarity.h"
#include "transcribe_core/speaker_diarization/avx2_clones.h"

#include <algorithm>
#include <vector>

#include "transcribe_core/speaker_diarization/agglomerative_clustering.h"

namespace brevo::transcribe {

namespace {

constexpr std::size_t kDotLanes = 16;  // partners per block
constexpr std::size_t kTileRows = 4;   // windows per tile

// Half a block: eight partners, one AVX register.
using DotLanes = float __attribute__((vector_size(kDotLanes / 2 * sizeof(float))));
constexpr std::size_t kHalf = kDotLanes / 2;

// dots[r][j] for rows first … first + rows − 1 and partners j in whole blocks from first_block
// on, from a transposed copy (blocks[b]: dim rows of 16 partners). Each lane is one dot
// product summed in index order; the tile only interleaves independent sums. Built for AVX2
// where the processor has it (never with fused multiply-add, which would round differently)
// and for the baseline.
BREVO_AVX2_CLONES void tile_dots(const float* const* rows, std::size_t row_count, const float* blocks, std::size_t dim,
                                 std::size_t first_block, std::size_t block_count, float* const* out) {
  for (std::size_t b = first_block; b < block_count; ++b) {
    const float* block = blocks + b * dim * kDotLanes;
    if (row_count == kTileRows) {
      const float* r0 = rows[0];
      const float* r1 = rows[1];
      const float* r2 = rows[2];
      const float* r3 = rows[3];
      DotLanes a0 = {}, b0 = {}, a1 = {}, b1 = {}, a2 = {}, b2 = {}, a3 = {}, b3 = {};
      for (std::size_t d = 0; d < dim; ++d) {
        DotLanes lo;
        DotLanes hi;
        __builtin_memcpy(&lo, block + d * kDotLanes, sizeof lo);
        __builtin_memcpy(&hi, block + d * kDotLanes + kHalf, sizeof hi);
        a0 += r0[d] * lo;
        b0 += r0[d] * hi;
        a1 += r1[d] * lo;
        b1 += r1[d] * hi;
        a2 += r2[d] * lo;
        b2 += r2[d] * hi;
        a3 += r3[d] * lo;
        b3 += r3[d] * hi;
      }
      const DotLanes parts[kTileRows][2] = {{a0, b0}, {a1, b1}, {a2, b2}, {a3, b3}};
      for (std::size_t r = 0; r < kTileRows; ++r)
        __builtin_memcpy(out[r] + b * kDotLanes, parts[r], 2 * sizeof(DotLanes));
    } else {
      for (std::size_t r = 0; r < row_count; ++r) {
        DotLanes lo_acc = {};
        DotLanes hi_acc = {};
        for (std::size_t d = 0; d < dim; ++d) {
          DotLanes lo;
          DotLanes hi;
          __builtin_memcpy(&lo, block + d * kDotLanes, sizeof lo);
          __builtin_memcpy(&hi, block + d * kDotLanes + kHalf, sizeof hi);
          lo_acc += rows[r][d] * lo;
          hi_acc += rows[r][d] * hi;
        }
        __builtin_memcpy(out[r] + b * kDotLanes, &lo_acc, sizeof lo_acc);
        __builtin_memcpy(out[r] + b * kDotLanes + kHalf, &hi_acc, sizeof hi_acc);
      }
    }
  }
}

}  // namespace

namespace {

bool uniform_dimension(std::span<const WindowEmbedding> items) {
  const std::size_t dim = items.empty() ? 0 : items[0].embedding.size();
  return std::all_of(items.begin(), items.end(), [dim](const WindowEmbedding& w) { return w.embedding.size() == dim; });
}

// The embeddings transposed into blocks of 16 partners (blocks[b]: dim rows of 16), zero-padded.
std::vector<float> partner_blocks(std::span<const WindowEmbedding> items, std::size_t dim) {
  const std::size_t n = items.size();
  const std::size_t block_count = (n + kDotLanes - 1) / kDotLanes;
  std::vector<float> blocks(block_count * dim * kDotLanes, 0.0f);
  for (std::size_t w = 0; w < n; ++w) {
    float* block = blocks.data() + (w / kDotLanes) * dim * kDotLanes;
    for (std::size_t d = 0; d < dim; ++d) block[d * kDotLanes + w % kDotLanes] = items[w].embedding[d];
  }
  return blocks;
}

}  // namespace

namespace {

// Windows whose rows are computed together: their tiles share each chunk of partner blocks
// while it is in the processor's cache.
constexpr std::size_t kPartWindows = 64;
// Partner blocks per chunk: 16 blocks of 192-dimensional embeddings are 192 KiB, which stay in
// a core's second-level cache with the part's outputs for them beside.
constexpr std::size_t kChunkBytes = 192 * 1024;

// The dots of windows first … last − 1 (at most kPartWindows) with their partners (every window
// for RowSpan::Whole, the windows after each for AfterDiagonal, in whole blocks from the one
// holding window i + 1) into out[r] (row r of the part, block_count × 16 values). Chunk by chunk
// of partner blocks, every tile of four windows in turn: each lane still sums its one product
// in index order, so the values are those of a tile over all blocks at once.
void part_dots(std::span<const WindowEmbedding> items, const std::vector<float>& blocks, std::size_t dim,
               std::size_t block_count, std::size_t first_window, std::size_t last_window, RowSpan span,
               std::vector<float>& out) {
  const std::size_t stride = block_count * kDotLanes;
  out.resize((last_window - first_window) * stride);
  const std::size_t chunk = std::max<std::size_t>(1, kChunkBytes / (dim * kDotLanes * sizeof(float)));
  float* targets[kTileRows];
  const float* rows[kTileRows];
  for (std::size_t chunk_first = 0; chunk_first < block_count; chunk_first += chunk) {
    const std::size_t chunk_end = std::min(block_count, chunk_first + chunk);
    for (std::size_t first = first_window; first < last_window; first += kTileRows) {
      const std::size_t row_count = std::min(kTileRows, last_window - first);
      const std::size_t from = span == RowSpan::Whole ? chunk_first : std::max(chunk_first, (first + 1) / kDotLanes);
      if (from >= chunk_end) continue;
      for (std::size_t r = 0; r < row_count; ++r) {
        rows[r] = items[first + r].embedding.data();
        targets[r] = out.data() + (first - first_window + r) * stride;
      }
      tile_dots(rows, row_count, blocks.data(), dim, from, chunk_end, targets);
    }
  }
}

}  // namespace

bool for_each_similarity_row(std::span<const WindowEmbedding> items, ClusterWorkers& workers, RowSpan span,
                             const std::function<void(std::size_t, std::span<const float>)>& row) {
  const std::size_t n = items.size();
  if (n == 0) return true;
  if (!uniform_dimension(items)) return false;
  const std::size_t dim = items[0].embedding.size();
  const std::size_t block_count = (n + kDotLanes - 1) / kDotLanes;
  const std::vector<float> blocks = partner_blocks(items, dim);
  // Parts of 64 windows, taken by whichever thread is free: each window's row is computed and
  // handed over by one thread.
  workers.run((n + kPartWindows - 1) / kPartWindows, [&](std::size_t part) {
    std::vector<float> out;
    const std::size_t first = part * kPartWindows;
    const std::size_t last = std::min(n, first + kPartWindows);
    part_dots(items, blocks, dim, block_count, first, last, span, out);
    const std::size_t stride = block_count * kDotLanes;
    for (std::size_t i = first; i < last; ++i) {
      const float* dots = out.data() + (i - first) * stride;
      if (span == RowSpan::Whole) {
        row(i, std::span<const float>(dots, n));
      } else {
        row(i, std::span<const float>(dots + i + 1, n - 1 - i));
      }
    }
  });
  return true;
}

void for_each_similarity_row(std::span<const WindowEmbedding> items,
                             const std::function<void(std::size_t, std::span<const float>)>& row) {
  const std::size_t n = items.size();
  if (n == 0) return;
  const std::size_t dim = items[0].embedding.size();
  if (!uniform_dimension(items)) {
    std::vector<float> dots(n);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) dots[j - i - 1] = embedding_dot(items[i].embedding, items[j].embedding);
      row(i, std::span<const float>(dots.data(), n - 1 - i));
    }
    return;
  }
  const std::size_t block_count = (n + kDotLanes - 1) / kDotLanes;
  const std::vector<float> blocks = partner_blocks(items, dim);
  const std::size_t stride = block_count * kDotLanes;
  std::vector<float> out;
  for (std::size_t first = 0; first < n; first += kPartWindows) {
    const std::size_t last = std::min(n, first + kPartWindows);
    part_dots(items, blocks, dim, block_count, first, last, RowSpan::AfterDiagonal, out);
    for (std::size_t i = first; i < last; ++i)
      row(i, std::span<const float>(out.data() + (i - first) * stride + i + 1, n - 1 - i));
  }
}

}  // namespace brevo::transcribe
