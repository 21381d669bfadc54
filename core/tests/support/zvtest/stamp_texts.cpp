/*
 * Checks that text in a PDF can be read back by three extractors: pdftotext, mutool and the
 * library's own extract_text. Both expectations run all three on the document, strip direction
 * marks with plain() and count matches, so a failure names the extractor and shows what it read.
 * One compares the text with its spacing, the other without.
 */
#include "zvtest/stamp_texts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "zvcore/tools/extract_text.h"
#include "zvcore/utf8.h"

namespace zv::testing {
namespace {

// Counts matches that do not overlap: "aa" occurs once in "aaa". The needle must not be empty,
// because the search advances by its length.
int occurrences(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

// The extractor's text without the direction marks some of them add, and
// without any white space when asked.
std::string plain(const std::string& text, bool drop_spaces = false) {
  std::u32string out;
  for (char32_t c : utf8::decode(text)) {
    // Directional marks, embeddings and overrides, and isolates.
    const bool mark =
        c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    if (mark || (drop_spaces && utf8::is_white_space(c))) continue;
    out.push_back(c);
  }
  return utf8::encode(out);
}

struct Extracted {
  std::string who;
  std::string text;
};

// The text of the document as each extractor reads it.
std::vector<Extracted> extracted(const Bytes& pdf) {
  std::vector<Extracted> out;
  const auto poppler = pdftotext(pdf);
  EXPECT_EQ(poppler.status, 0) << poppler.output;
  out.push_back({"pdftotext", poppler.output});
  // run_command() returns stdout and stderr together, so mutool's messages are discarded here to
  // keep them out of the compared text.
  const auto mupdf =
      run_command("mutool draw -q -F txt -o - '" + write_temp(pdf) + "' 2>/dev/null");
  EXPECT_EQ(mupdf.status, 0) << mupdf.output;
  out.push_back({"mutool", mupdf.output});
  const auto ours = extract_text::extract_text(pdf);
  EXPECT_TRUE(ours.has_value());
  // A failed extraction goes on as empty text, so the other extractors are still compared.
  out.push_back({"extract_text", ours ? *ours : std::string()});
  return out;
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
  for (const Extracted& e : extracted(pdf)) {
    EXPECT_GE(occurrences(plain(e.text), sample.text), times)
        << sample.script << ", " << e.who << ":\n"
        << e.text;
  }
}

void expect_extracted_in_order(const Bytes& pdf, const std::string& text) {
  for (const Extracted& e : extracted(pdf)) {
    // With white space gone from both sides, line breaks and gaps cannot spoil a match, but the
    // order of the characters still counts.
    EXPECT_GE(occurrences(plain(e.text, true), plain(text, true)), 1) << e.who << ":\n" << e.text;
  }
}

}  // namespace zv::testing
