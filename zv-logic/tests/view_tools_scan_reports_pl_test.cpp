// The inspection reports in Polish, whose counts take one, few and many
// forms (this binary runs in Polish alone: the language is chosen once per
// process).
#include <gtest/gtest.h>

#include <string>

#include "zvcore/tools/scale_pages.h"
#include "zvlogic/i18n.h"
#include "zvlogic/view/tools/report.h"
#include "zvlogic/view/tools/scan_reports.h"
#include "zvtest/pdf_fixtures.h"

namespace zv::tools_panel {
namespace {

class ScanReportsPolish : public ::testing::Test {
 protected:
  // init_language returns the language it settled on. A fatal failure here keeps the test body
  // from running, so a missing Polish choice shows as one clear error and not as a mismatch in
  // each text.
  void SetUp() override { ASSERT_EQ(i18n::init_language("pl"), "pl"); }
};

TEST_F(ScanReportsPolish, PageSizes) {
  struct Case {
    int pages;
    testing::Box box;
    // Points added to the right edge of the second page alone; a one-page case has no use for it.
    double second_wider;
    ReportRow line;
  };
  const double mm100 = 100 * 72 / 25.4;
  // The wording follows the count: 3 takes "strony", 5 takes "stron". A second page 0.8 pt wider
  // still passes as the same size, while 1.5 pt wider gives the danger line, which names no paper
  // size.
  const Case cases[] = {
      {1, {0, 0, 595.28, 841.89}, 0, {RowKind::Caption, "A4 · tylko jedna strona.", {}}},
      {3,
       {0, 0, 595.28, 841.89},
       0.8,
       {RowKind::Caption, "A4 · 3 strony, wszystkie już tego samego rozmiaru.", {}}},
      {5,
       {0, 0, 792, 612},
       0,
       {RowKind::Caption, "Letter · poziomo · 5 stron, wszystkie już tego samego rozmiaru.", {}}},
      {2,
       {0, 0, mm100, 2 * mm100},
       0,
       {RowKind::Caption, "100 × 200 mm · 2 strony, wszystkie już tego samego rozmiaru.", {}}},
      {2,
       {0, 0, 595.28, 841.89},
       1.5,
       {RowKind::Danger, "Nie wszystkie strony (2) mają ten sam rozmiar.", {}}},
  };
  for (const Case& c : cases) {
    testing::PdfBuilder builder;
    for (int i = 0; i < c.pages; ++i) {
      testing::Box box = c.box;
      if (i == 1) box[2] += c.second_wider;
      builder.page(testing::PageShape().media(box));
    }
    auto summary = scale_pages::summarize_page_sizes(builder.build());
    // The summary is dereferenced below, so a failed result has to stop the test here.
    ASSERT_TRUE(summary);
    const ReportRows expected{{RowKind::Legend, "Obecne rozmiary stron", {}}, c.line};
    EXPECT_EQ(page_size_report(*summary), expected) << c.line.text;
  }
}

TEST_F(ScanReportsPolish, CountedTexts) {
  struct Case {
    std::uint32_t n;
    const char* widgets;
    const char* links_kept;
    const char* files;
  };
  // Polish picks the "few" form by a last digit of 2 to 4, except for 12 to 14, so 22 reads like
  // 3. 4294967295 ends in 5 and takes the "many" form; as the largest 32-bit count it would also
  // turn negative if it passed through a signed int on its way to the text.
  const Case cases[] = {
      {1, "1 pole formularza, które nigdy nie jest zmieniane.", "Zachowano 1 łącze bez zmian.",
       "1 osadzony plik"},
      {3, "3 pola formularza, które nigdy nie są zmieniane.", "Zachowano 3 łącza bez zmian.",
       "3 osadzone pliki"},
      {5, "5 pól formularza, które nigdy nie są zmieniane.", "Zachowano 5 łączy bez zmian.",
       "5 osadzonych plików"},
      {22, "22 pola formularza, które nigdy nie są zmieniane.", "Zachowano 22 łącza bez zmian.",
       "22 osadzone pliki"},
      {4294967295U, "4294967295 pól formularza, które nigdy nie są zmieniane.",
       "Zachowano 4294967295 łączy bez zmian.", "4294967295 osadzonych plików"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(untouched_annotation_rows(c.n, 0), (ReportRows{{RowKind::Muted, c.widgets, {}}}));
    EXPECT_EQ(flatten_result_rows({.links_kept = c.n}),
              (ReportRows{{RowKind::Muted, c.links_kept, {}}}));
    const ReportLayout l = sanitize_report({.embedded_files = c.n, .total = c.n});
    // The first piece is the box listing what the PDF can run, and embedded files are its last
    // row.
    EXPECT_EQ(l.front().rows.back(), (ReportRow{RowKind::Warning, c.files, {}}));
  }
  // Keys without plural forms are found under the key itself.
  const AnnotationReport r = annotation_report({.marks = 3, .links = 5, .total = 8});
  EXPECT_EQ(r.checks[kMarksCheck].label, "Oznaczenia i rysunki (3)");
  EXPECT_EQ(r.checks[kLinksCheck].label, "Łącza (5)");
  EXPECT_EQ(flatten_scan_report({.form_fields = 2}).checks[kFormsCheck].label,
            "Pola formularza (2)");
}

}  // namespace
}  // namespace zv::tools_panel
