// The fuzz entry point of the numeral normaliser, shared by the libFuzzer
// build (scripts/fuzz_chnum.sh) and the corpus replay test.
//
// Each input is tried three ways: as raw bytes (ill-formed UTF-8 included), as
// a text spelled from characters the rules care about (so the fuzzer reaches
// deep into the rules instead of stopping at the UTF-8 check), and through a
// normaliser with a blacklist and non-default settings. Every output must be
// well-formed UTF-8, and normalising is deterministic.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "chnum/normalizer.h"

namespace {

// Checked independently of the library's own validator.
bool well_formed(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned b0 = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (b0 < 0x80) {
      ++i;
      continue;
    } else if ((b0 & 0xE0) == 0xC0) {
      n = 2;
      cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
      n = 3;
      cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
      n = 4;
      cp = b0 & 0x07;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const unsigned b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    const std::uint32_t min_for_length[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_length[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

void check(bool ok, const char* what, std::string_view input) {
  if (ok) return;
  std::fprintf(stderr, "chnum fuzz: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

// Characters and words that steer the rules: numerals, units, markers, time
// and date words, code characters, separators and a little plain text.
constexpr std::array<std::string_view, 64> kPalette = {
    "零", "〇", "一", "二", "两",   "三",   "四", "五", "六", "七", "八",   "九",   "幺",   "十",   "百",   "千",
    "万", "亿", "负", "点", "几",   "分",   "之", "年", "月", "日", "号",   "时",   "秒",   "钟",   "半",   "整",
    "块", "米", "度", "元", "公斤", "小时", "个", "克", "滴", "周", "星期", "礼拜", "下午", "今天", "凌晨", "天",
    ".",  "-",  "_",  "*",  "A",    "b",    "7",  "0",  " ",  "，", "。",   "的",   "人",   "是",   "😀",    "\xC3\xA9",
};

std::string palette_text(const std::uint8_t* data, std::size_t size) {
  std::string text;
  text.reserve(size * 3);
  for (std::size_t i = 0; i < size; ++i) text += kPalette[data[i] % kPalette.size()];
  return text;
}

const brevo::chnum::Normalizer& configured_normalizer() {
  static const brevo::chnum::Normalizer normalizer = [] {
    brevo::chnum::NormalizerConfig config;
    config.blacklist = {"", "三点", "一二", "A"};
    config.min_digit_sequence_len = 0;
    config.digit_sequence_allows_liang = true;
    config.mixed_code_allows_liang = true;
    return brevo::chnum::NormalizerBuilder(config).with_default_rules().build();
  }();
  return normalizer;
}

void run(const brevo::chnum::Normalizer& normalizer, std::string_view input) {
  const std::string out = normalizer.normalize(input);
  check(well_formed(out), "output is not well-formed UTF-8", input);
  check(normalizer.normalize(input) == out, "normalising twice differs", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  run(brevo::chnum::default_normalizer(), raw);
  const std::string text = palette_text(data, size);
  run(brevo::chnum::default_normalizer(), text);
  run(configured_normalizer(), text);
  return 0;
}
