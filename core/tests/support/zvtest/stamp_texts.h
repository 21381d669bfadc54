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

// pdftotext finds the sample's text at least `times` times in the document.
//
// Right-to-left text is drawn inside an /ActualText span holding the text in
// reading order. poppler 22.12 reverses such spans once more when it
// extracts them, so for those the check accepts the reversed text from the
// document as it is, and requires the exact text from the same document
// without its marked content, which poppler reads from the glyphs, their
// visual order and the ToUnicode maps alone.
void expect_extracted(const Bytes& pdf, const StampSample& sample, int times = 1);

}  // namespace zv::testing
