/*
 * Builds one PDF for the chosen kind: raw_pages lays out ordinary pages, then objects are set by
 * number to give the annotations or the page tree their unusual shape. All the kinds end in the
 * same last step, which adds form stream 6 and serializes the document.
 */
#include "zvtest/bulky_pages.h"

#include <string>

#include "zvtest/pdf_fixtures.h"

namespace zv::testing {
namespace {

constexpr const char* kSquare = "0 0 1 rg 20 20 40 40 re f";
constexpr const char* kAnnotation =
    "<< /Type /Annot /Subtype /Square /Rect [100 20 150 80] /AP << /N 6 0 R >> >>";

// Space is reserved in one go: 6 characters times 1,000,000 is 6,000,000 bytes. The cast makes
// that product a size_t, not an int.
std::string repeated(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

Bytes bulky_page_pdf(BulkyPage kind) {
  const Box box{0, 0, 200, 100};
  RawPdf raw;
  switch (kind) {
    case BulkyPage::AnnotationReferences:
      raw = raw_pages({RawPage(kSquare, "/Annots 5 0 R", box)});
      raw.object(4, kAnnotation);
      raw.object(5, "[" + repeated(" 4 0 R", 1'000'000) + "]");
      break;
    case BulkyPage::DirectAnnotations:
      raw = raw_pages({RawPage(
          kSquare, "/Annots [" + repeated(std::string(kAnnotation) + " ", 200'000) + "]", box)});
      break;
    case BulkyPage::TreeLoop:
      raw = raw_pages({RawPage(kSquare, "", box), RawPage(kSquare, "", Box{0, 0, 300, 100})});
      // A walk from root 2 meets page 10, then node 5, whose kid is 2 again, so it comes back to
      // 10 before it ever reaches page 12.
      raw.object(2, "<< /Type /Pages /Kids [10 0 R 5 0 R 12 0 R] /Count 3 >>");
      raw.object(5, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>");
      break;
    case BulkyPage::CountTooHigh:
      raw = raw_pages({RawPage(kSquare, "", box)});
      raw.object(2, "<< /Type /Pages /Kids [10 0 R] /Count 3 >>");
      break;
    case BulkyPage::NotADictionary:
      raw = raw_pages({RawPage(kSquare, "", box)});
      raw.object(10, "42");
      break;
  }
  // The BBox of 50 x 60 equals the annotation Rect (150 - 100 by 80 - 20), so the appearance is
  // drawn without scaling.
  raw.stream(6, "/Type /XObject /Subtype /Form /BBox [0 0 50 60]", "1 0 0 rg 0 0 50 60 re f");
  return raw.build();
}

}  // namespace zv::testing
