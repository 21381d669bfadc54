// Sample texts in the six scripts of the built-in fonts, and the check that
// a text extractor reads them back from a stamped document.
#pragma once

#include <string>
#include <vector>

#include "zvtest/pdf_fixtures.h"

namespace zv::testing {

struct StampSample {
  std::string script;
  std::string text;
  bool right_to_left = false;
};

// Latin (with accents), Arabic, Hebrew, Chinese, Japanese, Korean.
const std::vector<StampSample>& stamp_samples();

// pdftotext, MuPDF (`mutool draw -F txt`) and our own text extraction each
// find the sample's text, in reading order, at least `times` times in the
// document (the extractors' direction marks aside).
void expect_extracted(const Bytes& pdf, const StampSample& sample, int times = 1);

// The same for a line that mixes directions, letter for letter: where an
// extractor breaks the line or puts its spaces differently, the characters
// still come in reading order.
void expect_extracted_in_order(const Bytes& pdf, const std::string& text);

}  // namespace zv::testing
