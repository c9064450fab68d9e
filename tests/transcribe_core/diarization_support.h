#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/transcribe_core/test_support.h"
#include "transcribe_core/speaker_diarization/diarization_types.h"

namespace brevo::transcribe::testing {

// Asks tests/fixtures/diarization_reference.py (numpy, scipy) for its answer to `request`.
// scipy comes from Debian's python3-scipy, installed or unpacked into third_party by the
// bootstrap.
inline nlohmann::json python_reference(const nlohmann::json& request) {
  TempDir dir;
  const auto in = dir.write("request.json", request.dump());
  const auto out = dir.path() / "answer.json";
  const auto unpacked =
      std::filesystem::path(BREVO_SOURCE_DIR) / "third_party/python3-scipy/usr/lib/python3/dist-packages";
  const std::string command = "PYTHONPATH='" + unpacked.string() + "' /usr/bin/python3 '" +
                              (fixtures_dir() / "diarization_reference.py").string() + "' '" + in.string() + "' '" +
                              out.string() + "'";
  if (std::system(command.c_str()) != 0) return nullptr;
  std::ifstream f(out);
  return nlohmann::json::parse(f, nullptr, false);
}

// A unit vector near `centre` (plus noise of the given spread), from a seeded engine.
inline std::vector<float> noisy_unit(const std::vector<float>& centre, float spread, std::mt19937& rng) {
  std::normal_distribution<float> noise(0.0f, spread);
  std::vector<float> v(centre.size());
  float sum = 0.0f;
  for (std::size_t i = 0; i < v.size(); ++i) {
    v[i] = centre[i] + noise(rng);
    sum += v[i] * v[i];
  }
  for (auto& x : v) x /= std::sqrt(sum);
  return v;
}

inline std::vector<float> random_unit(std::size_t dim, std::mt19937& rng) {
  return noisy_unit(std::vector<float>(dim, 0.0f), 1.0f, rng);
}

// Windows 1500 ms long every 1000 ms, one per embedding, touching their neighbours.
inline std::vector<WindowEmbedding> windows_of(const std::vector<std::vector<float>>& embeddings) {
  std::vector<WindowEmbedding> items;
  for (std::size_t i = 0; i < embeddings.size(); ++i) items.push_back({embeddings[i], i * 1000, i * 1000 + 1500});
  return items;
}

// Same grouping, whatever the label values.
inline bool same_partition(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = i + 1; j < a.size(); ++j) {
      if ((a[i] == a[j]) != (b[i] == b[j])) return false;
    }
  }
  return true;
}

}  // namespace brevo::transcribe::testing
