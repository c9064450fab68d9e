// Input → output tables per rule family, through the process-wide normaliser,
// plus the proposals of single rules where the final text hides them.
#include <gtest/gtest.h>

#include "chnum/rules/code_rules.h"
#include "chnum/rules/date_time_rules.h"
#include "chnum/rules/quantity_rules.h"
#include "chnum/rules/ratio_rules.h"
#include "tests/chnum/rule_test_support.h"

namespace brevo::chnum {
namespace {

using testing::expect_normalized;
using testing::proposals;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// With default settings a digit run needs three digits, so 一二 stays while 负一二三 gives 负123, and 两
// does not count as a digit. An address has four groups, and one may be spelled as a number: 两百五十五
// gives 255. A group of 256 or a fifth group leaves the whole text unchanged.
TEST(ChnumCodeAndSequenceRules, Normalize) {
  expect_normalized({
      {"车牌A三B", "车牌A3B"},
      {"K-九", "K-9"},
      {"B二二", "B22"},
      {"一A", "1A"},
      {"GPT一下", "GPT一下"},
      {"一GPT", "一GPT"},
      {"A两B", "A两B"},
      {"三五", "三五"},
      {"一九二点一六八点零点一", "192.168.0.1"},
      {"地址是幺九二点幺六八点一点一。", "地址是192.168.1.1。"},
      {"一九二点一六八点两百五十五点一", "192.168.255.1"},
      {"一九二点零零一点一点一", "192.001.1.1"},
      {"一九二.一六八.一.一", "192.168.1.1"},
      {"一九二点一六八点一点一点一", "一九二点一六八点一点一点一"},
      {"二五六点一点一点一", "二五六点一点一点一"},
      {"一点二点三点四", "一点二点三点四"},
      {"一百九十二点一百六十八点一点一", "一百九十二点一百六十八点一点一"},
      {"电话七六五四三二一", "电话7654321"},
      {"负一二三", "负123"},
      {"一二", "一二"},
      {"两三四", "两三四"},
      {"一二三两", "一二三两"},
  });
}

// Both flags are off by default, so the same texts give no proposal without them. With them on, 两
// reads as 2 and 两三四 becomes 234.
TEST(ChnumCodeAndSequenceRules, LiangFlagsChangeCodesAndDigitStrings) {
  NormalizerConfig config;
  config.mixed_code_allows_liang = true;
  config.digit_sequence_allows_liang = true;
  EXPECT_EQ(proposals(MixedCodeRule{}, "A两B", config), (Pairs{{"A两B", "A2B"}}));
  EXPECT_EQ(proposals(DigitSequenceRule{}, "两三四", config), (Pairs{{"两三四", "234"}}));
  EXPECT_TRUE(proposals(MixedCodeRule{}, "A两B").empty());
  EXPECT_TRUE(proposals(DigitSequenceRule{}, "两三四").empty());

  NormalizerConfig shorter;
  shorter.min_digit_sequence_len = 2;
  EXPECT_EQ(proposals(DigitSequenceRule{}, "一二", shorter), (Pairs{{"一二", "12"}}));
  // A minimum of zero must not stall the scan on characters that are no digits.
  NormalizerConfig zero;
  zero.min_digit_sequence_len = 0;
  EXPECT_EQ(proposals(DigitSequenceRule{}, "号码一二", zero), (Pairs{{"一二", "12"}}));
}

// The text has five groups. The one proposal ends at the last group; the four groups from the
// first start are followed by a further 点 and yield nothing.
TEST(ChnumCodeAndSequenceRules, IpProposesFromEveryAllowedStart) {
  // The start after the first separator proposes 168.1.1.1; the token check removes it later.
  EXPECT_EQ(proposals(IpRule{}, "一九二点一六八点一点一点一"), (Pairs{{"一六八点一点一点一", "168.1.1.1"}}));
  EXPECT_TRUE(proposals(IpRule{}, "一九二点一六八点一").empty());  // only two separators
}

// A short tail after 百 counts in the next lower unit, so 百分之一百二 is 100 + 2 × 10 = 120%. A
// multiplier after a decimal stays in words, as in 3.5万. 三分之一点五 and 三万五点二 stay whole rather than
// being converted in part.
TEST(ChnumRatioAndDecimalRules, Normalize) {
  expect_normalized({
      {"增长了百分之五十", "增长了50%"},
      {"百分之三点五", "3.5%"},
      {"负百分之三", "-3%"},
      {"百分之点五", "0.5%"},
      {"百分之一百二", "120%"},
      {"百分之二十五的人", "25%的人"},
      {"百分之三万五千", "35000%"},
      {"千分之五", "5‰"},
      {"百分之", "百分之"},
      {"三分之一", "1/3"},
      {"十分之三", "3/10"},
      {"二十分之三", "3/20"},
      {"三分之一点五", "三分之一点五"},
      {"三点五", "3.5"},
      {"负三点五", "-3.5"},
      {"十二点五", "12.5"},
      {"三点五万", "3.5万"},
      {"一点五亿", "1.5亿"},
      {"三点五分", "3.5分"},
      {"二十三点四", "23.4"},
      {"三点零五", "3.05"},
      {"三万五点二", "三万五点二"},
      {"一点一滴", "一点一滴"},
      {"他一点一滴地积累", "他一点一滴地积累"},
  });
}

// These rules may propose from overlapping starts without choosing between them: 二十分之三 yields both
// 3/20 and 3/10. The table above shows that the longer match ends up in the final text.
TEST(ChnumRatioAndDecimalRules, Proposals) {
  EXPECT_EQ(proposals(PercentRule{}, "负百分之三"), (Pairs{{"负百分之三", "-3%"}, {"百分之三", "3%"}}));
  EXPECT_TRUE(proposals(FractionRule{}, "百分之五").empty());
  EXPECT_EQ(proposals(FractionRule{}, "二十分之三"), (Pairs{{"二十分之三", "3/20"}, {"十分之三", "3/10"}}));
  EXPECT_TRUE(proposals(DecimalRule{}, "下午三点五分").empty());
  EXPECT_TRUE(proposals(DecimalRule{}, "二十三点四十").empty());
  EXPECT_TRUE(proposals(DecimalRule{}, "下午三点零五").empty());
  EXPECT_EQ(proposals(DecimalRule{}, "三万五点二"), (Pairs{{"五点二", "5.2"}}));
  EXPECT_TRUE(proposals(PermilleRule{}, "百分之五").empty());
}

// A lone 三月 stays, but a year before it or a day number after it turns it into digits. An
// impossible day leaves the month alone too, so 五月三十二日 is unchanged.
TEST(ChnumDateAndTimeRules, Dates) {
  expect_normalized({
      {"二〇二四年三月五日", "2024年3月5日"},
      {"二〇二四年", "2024年"},
      {"两千零二十四年", "2024年"},
      {"二〇二四年三月", "2024年3月"},
      {"二〇二四年月", "2024年月"},  // no date, but still a digit string
      {"三年级", "3年级"},
      {"三月五日", "3月5日"},
      {"三月五号开会", "3月5号开会"},
      {"三月五", "3月5"},
      {"三月", "三月"},
      {"五月三十二日", "五月三十二日"},
      {"十二月三十一日", "12月31日"},
  });
}

// Minutes are padded to two digits, so 晚上八点五分 becomes 8:05, and 半 counts as 30. A bare hour needs
// help from its surroundings, such as 下午, 今天, 整 or 钟. 下午三点五 has no valid minute form and comes out
// as the decimal 3.5.
TEST(ChnumDateAndTimeRules, ClockTimes) {
  expect_normalized({
      {"三点半", "3:30"},
      {"下午三点十五分", "下午3:15"},
      {"三点十五", "3:15"},
      {"晚上八点五分", "晚上8:05"},
      {"三点零五分", "3:05"},
      {"下午三点零五", "下午3:05"},
      {"十三时二十分", "13:20"},
      {"二十三点四十", "23:40"},
      {"三点整", "3点整"},
      {"三点钟", "3点钟"},
      {"下午三点", "下午3点"},
      {"周一三点", "周一3点"},
      {"星期五下午三点开会", "星期五下午3点开会"},
      {"今天三点", "今天3点"},
      {"凌晨零点", "凌晨0点"},
      {"下午三点五", "下午3.5"},
  });
}

TEST(ChnumDateAndTimeRules, TextsThatStay) {
  expect_normalized({
      {"三点", "三点"},
      {"今天一点", "今天一点"},
      {"二十五点", "二十五点"},
      {"三点十秒", "三点十秒"},
      {"三月", "三月"},
      {"星期三", "星期三"},
      {"等五分钟", "等5分钟"},
  });
}

// Seconds stay outside the match, which ends at 分. A minute such as 五分 or 零五 needs a part of the
// day before the hour, because 三点五分 alone reads as a decimal with a unit, 3.5分 in the ratio table.
TEST(ChnumDateAndTimeRules, Proposals) {
  EXPECT_EQ(proposals(TimeRule{}, "三点十五分二十秒"), (Pairs{{"三点十五分", "3:15"}}));
  EXPECT_TRUE(proposals(TimeRule{}, "三点五分").empty());
  EXPECT_TRUE(proposals(TimeRule{}, "三点零五").empty());
  EXPECT_TRUE(proposals(TimeRule{}, "今天一点").empty());
  EXPECT_TRUE(proposals(TimeRule{}, "下午三点五").empty());
  EXPECT_TRUE(proposals(DateRule{}, "二〇二四年月").empty());
}

TEST(ChnumDateAndTimeRules, HourContext) {
  // hour_index counts characters, not bytes: in 下午三点 the hour is character 2, although six UTF-8
  // bytes come before it.
  const auto verdict = [](const std::string& text, std::size_t hour_index) {
    const auto chars = build_char_index(text);
    const NormalizerConfig config;
    const NumberParser parser;
    return hour_context(RuleContext{text, chars, {}, config, parser}, hour_index);
  };
  EXPECT_EQ(verdict("下午三点", 2), HourContext::PartOfDay);
  EXPECT_EQ(verdict("明天三点", 2), HourContext::DayReference);
  EXPECT_EQ(verdict("礼拜天三点", 3), HourContext::DayReference);
  EXPECT_EQ(verdict("三点", 0), HourContext::Unmarked);
  EXPECT_EQ(verdict("xx三点", 2), HourContext::Unmarked);  // fewer than six bytes before the hour
}

// The last digit of a shortened number counts in the next lower unit: 三万五 is 30000 + 5 × 1000 =
// 35000. A round multiple keeps its unit, 35万, while 三十五万六千 is written out as 356000. 一块 stays,
// yet 一块五 converts.
TEST(ChnumQuantityRules, Normalize) {
  expect_normalized({
      {"三万五", "35000"},
      {"两千三", "2300"},
      {"负三万五", "-35000"},
      {"三万五千", "35000"},
      {"三十五", "35"},
      {"三公斤", "3公斤"},
      {"三公里", "3公里"},
      {"五分钟", "5分钟"},
      {"两小时", "2小时"},
      {"三秒钟", "3秒钟"},
      {"十倍", "10倍"},
      {"三楼", "3楼"},
      {"一楼", "1楼"},
      {"一块", "一块"},
      {"一度", "一度"},
      {"一元", "一元"},
      {"三元", "3元"},
      {"三块五", "3块5"},
      {"一块五", "1块5"},
      {"三米二", "3米2"},
      {"三度五", "3.5度"},
      {"三米高", "3米高"},
      {"三米零五", "三米零五"},
      {"三分二十秒", "3分20秒"},
      {"九十分三十秒", "90分30秒"},
      {"二十公斤", "20公斤"},
      {"三百二十五", "325"},
      {"十五", "15"},
      {"三", "三"},
      {"十", "十"},
      {"三十五万", "35万"},
      {"两千万", "2000万"},
      {"一亿", "1亿"},
      {"三万亿", "3万亿"},
      {"三十五万六千", "356000"},
      {"负三十五", "-35"},
      {"二十千克", "20千克"},
      {"两千克", "2000克"},
      {"一二三", "123"},
      {"零万", "零万"},
  });
}

TEST(ChnumQuantityRules, Proposals) {
  EXPECT_TRUE(proposals(MeasureRule{}, "三分六十秒").empty());
  EXPECT_TRUE(proposals(MeasureRule{}, "二十公斤").empty());
  EXPECT_TRUE(proposals(AbbrNumberRule{}, "三十五").empty());
  // The rule reads 三万五 as a shortened 35000 even though 千 follows. The table expects 35000 for the
  // whole text, so the longer full-number reading has to win, or 千 would be left over.
  EXPECT_EQ(proposals(AbbrNumberRule{}, "三万五千"), (Pairs{{"三万五", "35000"}}));
  EXPECT_EQ(proposals(FullNumberRule{}, "二十千克"), (Pairs{{"二十千", "20千"}}));
  EXPECT_TRUE(proposals(FullNumberRule{}, "一二三").empty());
}

// Neighbouring matches must not disturb each other: the date and the time that directly follows it
// convert separately, and the punctuation between results is kept.
TEST(ChnumMixedText, SentencesWithSeveralRules) {
  expect_normalized({
      {"", ""},
      {"今天下雨", "今天下雨"},
      {"会议定在二〇二四年三月五日下午三点半，预计有三百二十五人参加，占百分之五十。",
       "会议定在2024年3月5日下午3:30，预计有325人参加，占50%。"},
      {"他跑了三公里，用了十五分钟，速度提升了三点五倍。", "他跑了3公里，用了15分钟，速度提升了3.5倍。"},
      {"价格是三块五，比昨天贵了两千三。", "价格是3块5，比昨天贵了2300。"},
  });
}

}  // namespace
}  // namespace brevo::chnum
