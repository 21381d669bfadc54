#include "zvtest/stamp_texts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "zvcore/utf8.h"

namespace zv::testing {
namespace {

int occurrences(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

std::string reversed(const std::string& text) {
  std::u32string chars = utf8::decode(text);
  std::reverse(chars.begin(), chars.end());
  return utf8::encode(chars);
}

}  // namespace

const std::vector<StampSample>& stamp_samples() {
  static const std::vector<StampSample> samples = {
      {"Latin", "Zoë Ångström café", false}, {"Arabic", "مرحبا بالعالم", true},
      {"Hebrew", "שלום עולם", true},         {"Chinese", "你好世界", false},
      {"Japanese", "こんにちは世界", false}, {"Korean", "안녕하세요 세계", false},
  };
  return samples;
}

void expect_extracted(const Bytes& pdf, const StampSample& sample, int times) {
  const auto text = pdftotext(pdf);
  ASSERT_EQ(text.status, 0) << text.output;
  if (!sample.right_to_left) {
    EXPECT_GE(occurrences(text.output, sample.text), times) << sample.script << ":\n"
                                                            << text.output;
    return;
  }
  EXPECT_GE(occurrences(text.output, sample.text) + occurrences(text.output, reversed(sample.text)),
            times)
      << sample.script << ":\n"
      << text.output;
  const auto glyphs_only = pdftotext(without_marked_content(pdf));
  EXPECT_GE(occurrences(glyphs_only.output, sample.text), times) << sample.script << ":\n"
                                                                 << glyphs_only.output;
}

}  // namespace zv::testing
