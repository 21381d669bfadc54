// Documents shaped like real files, for tests that hold a faster path to the
// outputs of the plain one: pages of running text of varying length in two
// fonts, colour in ICC-based spaces, shared and page-own images, links
// between pages and an information dictionary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zv::testing {

using Bytes = std::vector<std::uint8_t>;

// A small but valid ICC display profile: sRGB primaries with a 2.2 gamma for
// three components, a 2.2 grey curve for one.
Bytes icc_profile(int components);

struct ReportShape {
  int pages = 12;
  // Text and fills in ICC-based spaces, and the shared image in one.
  bool icc = true;
  // Every third page draws a photograph-like image of its own.
  bool page_images = true;
  // Each page links to the next.
  bool links = true;
  // Makes the page texts and lengths differ between documents.
  std::uint32_t seed = 1;
};

// Letter pages with 20 to 50 lines of text each (so pages differ in size);
// the shared resources dictionary is indirect, as writers usually make it.
Bytes report_pdf(const ReportShape& shape = {});

// The text lines drawn on page (1-based) of report_pdf(shape).
std::vector<std::string> report_lines(const ReportShape& shape, int page);

}  // namespace zv::testing
