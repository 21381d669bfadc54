// The inspection reports in English: page sizes from real documents, the
// annotation, flatten, information and active-content reports, the notes of
// a flatten run and the apply predicates.
#include <glib.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "zvcore/tools/scale_pages.h"
#include "zvlogic/i18n.h"
#include "zvlogic/view/tools/report.h"
#include "zvlogic/view/tools/scan_reports.h"
#include "zvtest/pdf_fixtures.h"

namespace zv::tools_panel {

// gtest finds PrintTo by argument-dependent lookup, which does not look into an anonymous
// namespace, so it has to stand before that one opens. The kind prints as its number.
void PrintTo(const ReportRow& row, std::ostream* os) {
  *os << "{" << static_cast<int>(row.kind) << ", \"" << row.text << "\", \"" << row.value << "\"}";
}

namespace {

using testing::Box;
using testing::PageShape;
using testing::PdfBuilder;
using Kind = ReportPiece::Kind;

constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();
// A4 in points: 210 mm × 72 / 25.4 = 595.28 and 297 mm × 72 / 25.4 = 841.89.
constexpr double kA4W = 595.28;
constexpr double kA4H = 841.89;

class ScanReports : public ::testing::Test {
 protected:
  void SetUp() override { i18n::init_language("en"); }
};

ReportRow legend(std::string text) {
  return {RowKind::Legend, std::move(text), {}};
}
ReportRow muted(std::string text) {
  return {RowKind::Muted, std::move(text), {}};
}
ReportRow warning(std::string text) {
  return {RowKind::Warning, std::move(text), {}};
}
ReportRow info(std::string text) {
  return {RowKind::Information, std::move(text), {}};
}
// The key travels in the row's text and the value in its own field; the other row helpers leave
// that field empty, and a comparison of rows covers both.
ReportRow kv(std::string key, std::string value) {
  return {RowKind::KeyValue, std::move(key), std::move(value)};
}

// The box starts at 0,0, so its right and top edges equal the width and height.
PageShape sized(double w, double h) {
  return PageShape().media(Box{0, 0, w, h});
}

TEST_F(ScanReports, PageSizesOfRealDocuments) {
  struct Case {
    const char* name;
    std::vector<PageShape> pages;
    ReportRow line;
  };
  // 100 mm in points, about 283.46: a size with no paper name, which the caption must turn back
  // into whole millimetres.
  const double mm100 = 100 * 72 / 25.4;
  // Two rules meet here. Small differences are forgiven, 0.8 pt but not 1.5 pt, and so is
  // orientation: an A4 page followed by the same page turned still counts as one size, with no
  // "landscape" in the caption. Pages of 792 × 612 are wider than tall and do get that word.
  const Case cases[] = {
      {"three A4",
       {sized(kA4W, kA4H), sized(kA4W, kA4H), sized(kA4W, kA4H)},
       {RowKind::Caption, "A4 · all 3 pages are already the same size.", {}}},
      {"letter landscape",
       {sized(792, 612), sized(792, 612), sized(792, 612)},
       {RowKind::Caption, "Letter · landscape · all 3 pages are already the same size.", {}}},
      {"100 x 200 mm",
       {sized(mm100, 2 * mm100), sized(mm100, 2 * mm100)},
       {RowKind::Caption, "100 × 200 mm · all 2 pages are already the same size.", {}}},
      {"1.5 pt wider",
       {sized(kA4W, kA4H), sized(kA4W + 1.5, kA4H)},
       {RowKind::Danger, "The 2 pages are not all the same size.", {}}},
      {"0.8 pt wider",
       {sized(kA4W, kA4H), sized(kA4W + 0.8, kA4H)},
       {RowKind::Caption, "A4 · all 2 pages are already the same size.", {}}},
      {"portrait then landscape",
       {sized(kA4W, kA4H), sized(kA4H, kA4W)},
       {RowKind::Caption, "A4 · all 2 pages are already the same size.", {}}},
      {"one page", {sized(kA4W, kA4H)}, {RowKind::Caption, "A4 · a single page.", {}}},
  };
  for (const Case& c : cases) {
    PdfBuilder builder;
    for (const PageShape& p : c.pages) builder.page(p);
    auto summary = scale_pages::summarize_page_sizes(builder.build());
    // Fatal, because the summary is dereferenced two lines down; the case name tells which
    // document failed.
    ASSERT_TRUE(summary) << c.name;
    const ReportRows expected{legend("Current page sizes"), c.line};
    EXPECT_EQ(page_size_report(*summary), expected) << c.name;
  }
  // No pages: the legend alone.
  EXPECT_EQ(page_size_report(PageSizeSummary{}), ReportRows{legend("Current page sizes")});
}

TEST_F(ScanReports, AnnotationGroups) {
  using remove_annotations::AnnotationGroupCounts;
  // Only widgets, popups and other kinds: the "none" box, then the notes.
  AnnotationGroupCounts untouched{.widgets = 2, .popups = 4, .other = 1, .total = 7};
  // The total is 7, yet nothing here can be removed: a total above zero must not be enough to
  // bring up the checks and the button.
  AnnotationReport none = annotation_report(untouched);
  // The 4 popups appear in no row; just the form fields and the annotation of another kind get a
  // note.
  const ReportLayout none_layout{box_piece({muted("This PDF has no annotations to remove.")}),
                                 row_piece(muted("2 form fields, which are never touched.")),
                                 row_piece(muted("1 annotation of another kind, left as it is."))};
  EXPECT_EQ(none.layout, none_layout);

  AnnotationGroupCounts found{.marks = 3, .links = 2, .total = 5};
  AnnotationReport report = annotation_report(found);
  // Groups with a count of zero keep their check in the layout, so the order stays put from one
  // document to the next. No note follows, since there are no widgets or other kinds to report.
  const ReportLayout layout{row_piece(legend("What to remove")),
                            own_piece(kCommentsCheck),
                            own_piece(kMarksCheck),
                            own_piece(kStampsCheck),
                            own_piece(kLinksCheck),
                            own_piece(kLinksWarning),
                            own_piece(kRemoveButton)};
  EXPECT_EQ(report.layout, layout);
  // The flag is true just where the count is above zero: 3 and 2 here, while the two empty groups
  // get false.
  const std::array<CheckState, 4> checks{
      CheckState{"Comments (0)", false}, CheckState{"Markup and drawings (3)", true},
      CheckState{"Stamps (0)", false}, CheckState{"Links (2)", true}};
  EXPECT_EQ(report.checks, checks);

  // The largest counts, shown whole and summed without wrapping.
  AnnotationGroupCounts huge{kMax32, kMax32, kMax32, kMax32, kMax32, 0, kMax32, kMax32};
  AnnotationReport big = annotation_report(huge);
  EXPECT_EQ(big.checks[0].label, "Comments (4294967295)");
  // Index 6 follows the legend, four checks and the links warning. In the layout above the button
  // stands there; with form fields present, their note comes in before it.
  EXPECT_EQ(big.layout[6], row_piece(muted("4294967295 form fields, which are never touched.")));

  // One scan result with one set of ticks, and what both predicates must answer; an empty scan
  // stands for having no result.
  struct Predicate {
    std::optional<AnnotationGroupCounts> scan;
    remove_annotations::RemoveAnnotationsOptions ticked;
    bool can_remove;
    bool warning;
  };
  // A tick counts only if its group has something in it. With 3 marks and 2 links found, ticking
  // comments alone leaves nothing to remove, and adding marks allows it. The links warning
  // likewise needs both the tick and a link in the scan, so ticking links where there is just a
  // comment shows no warning.
  const Predicate predicates[] = {
      {std::nullopt, {true, true, true, true}, false, false},
      {found, {.comments = true}, false, false},
      {found, {.comments = true, .marks = true}, true, false},
      {found, {.links = true}, true, true},
      {AnnotationGroupCounts{.comments = 1}, {.links = true}, false, false},
      {AnnotationGroupCounts{.stamps = 1}, {.comments = true, .marks = true}, false, false},
      {AnnotationGroupCounts{.stamps = 1}, {.stamps = true}, true, false},
      {huge, {true, true, true, true}, true, true},
  };
  for (const Predicate& p : predicates) {
    EXPECT_EQ(can_remove_annotations(p.scan, p.ticked), p.can_remove);
    EXPECT_EQ(links_warning_visible(p.scan, p.ticked.links), p.warning);
  }
}

TEST_F(ScanReports, FlattenScan) {
  // Shared by the expectation below: the XFA warning must appear even when there is nothing to
  // flatten, because that part stays editable either way.
  const ReportPiece xfa = row_piece(
      warning("This document carries an XFA form and that part cannot be flattened: it will "
              "stay editable."));
  FlattenScanReport only_xfa =
      flatten_scan_report({.form_fields = 0, .annotations = 0, .has_xfa = true});
  EXPECT_EQ(
      only_xfa.layout,
      (ReportLayout{box_piece({muted("This PDF has no form or annotations to flatten.")}), xfa}));

  // has_xfa is left out and so false, which is why the layout below has no XFA warning. The
  // missing form fields do not remove their check; it stays with a count of 0 and a false flag.
  FlattenScanReport found = flatten_scan_report({.form_fields = 0, .annotations = 4});
  const ReportLayout layout{
      row_piece(legend("Can be flattened")),
      own_piece(kFormsCheck),
      own_piece(kAnnotationsCheck),
      row_piece(
          muted("Links are kept: they draw nothing, and flattening them would only break them.")),
      row_piece(warning("Flattening cannot be undone. The form can no longer be filled in and "
                        "the annotations can no longer be edited.")),
      own_piece(kFlattenButton)};
  EXPECT_EQ(found.layout, layout);
  EXPECT_EQ(found.checks[kFormsCheck], (CheckState{"Form fields (0)", false}));
  EXPECT_EQ(found.checks[kAnnotationsCheck], (CheckState{"Annotations (4)", true}));

  struct Predicate {
    std::optional<flatten::FlattenScan> scan;
    bool forms, annotations, can;
  };
  const flatten::FlattenScan annots{.form_fields = 0, .annotations = 4};
  // The same rule as for annotations: a ticked group must also hold something. With 0 fields and 4
  // annotations, ticking forms alone gives false, while 2 fields with forms ticked give true.
  // Without a scan the answer is false whatever is ticked.
  const Predicate predicates[] = {
      {std::nullopt, true, true, false},
      {annots, true, true, true},
      {annots, true, false, false},  // annotations unticked: only the empty forms left
      {flatten::FlattenScan{.form_fields = 2}, true, false, true},
      {flatten::FlattenScan{kMax32, kMax32, false}, true, true, true},
  };
  for (const Predicate& p : predicates) {
    EXPECT_EQ(can_flatten(p.scan, p.forms, p.annotations), p.can);
  }
}

TEST_F(ScanReports, FlattenRunNotes) {
  EXPECT_TRUE(flatten_result_rows({}).empty());
  // Two fields left, with text from the document taken as it is.
  tools::FlattenDetails partial{.skipped_fields = {"name", "R&D <b>1</b>"}};
  // Skipped fields give two rows, first the count and then the names joined by commas. The names
  // come from the document, so "&" and "<b>" must arrive unescaped; the row holds plain text, not
  // markup.
  EXPECT_EQ(flatten_result_rows(partial),
            (ReportRows{warning("2 fields were NOT flattened. The PDF is not fully flattened: "
                                "those fields are still editable."),
                        {RowKind::Danger, "Not flattened: name, R&D <b>1</b>", {}}}));
  tools::FlattenDetails kept{.links_kept = 5};
  EXPECT_EQ(flatten_result_rows(kept), ReportRows{muted("5 links were kept as they were.")});
  tools::FlattenDetails removed{.links_kept = 1, .annotations_removed = 2};
  // Removed annotations are told before kept links, and a count of 1 takes the singular wording.
  EXPECT_EQ(flatten_result_rows(removed),
            (ReportRows{muted("2 annotations had no appearance to draw and were removed."),
                        muted("1 link was kept as it was.")}));
  // A name list past the shown length is cut.
  tools::FlattenDetails long_names{.skipped_fields = {std::string(5000, 'x')}};
  // Row 0 is the count warning, so the names are in row 1.
  const std::string shown = flatten_result_rows(long_names)[1].text;
  // The limit of 1000 covers the whole row, prefix included: "Not flattened: " takes 15
  // characters, which leaves 985 of the name. The ellipsis comes on top of the 1000.
  EXPECT_EQ(shown, "Not flattened: " + std::string(1000 - 15, 'x') + "…");
}

TEST_F(ScanReports, DocumentInformation) {
  PdfInfoReport minimal;
  minimal.version = "1.7";
  minimal.file_size = 1234;
  minimal.page_count = 1;
  // Only an empty Title: the legend, no row under it.
  minimal.title = "";
  // Sizes use decimal units with one decimal and a no-break space: 1234 bytes read as 1.2 kB, not
  // as a multiple of 1024.
  const ReportRows head{kv("Version", "1.7"), kv("Pages", "1"), kv("Size", "1.2\u00a0kB")};
  ReportRows expected = head;
  expected.push_back({RowKind::Separator, {}, {}});
  expected.push_back(legend("Metadata stored in the document"));
  EXPECT_EQ(pdf_info_report(minimal), expected);

  // No entry at all, no page sizes: no page-size row, the "no metadata" line.
  minimal.title.reset();
  // A missing title and an empty one differ: the empty one above still brings the legend, while
  // with no entry at all the legend gives way to the muted line.
  expected = head;
  expected.push_back({RowKind::Separator, {}, {}});
  expected.push_back(muted("No metadata stored in this document."));
  EXPECT_EQ(pdf_info_report(minimal), expected);

  PdfInfoReport full;
  full.version = "1.4";
  full.file_size = 2'500'000;
  // Far more than the single entry in pages: the "Pages" row must come from this count and not
  // from the length of the list.
  full.page_count = kMax32;
  // Shown in whole points, so 595.28 × 841.89 reads as 595 × 842, and the paper name is still
  // recognised.
  full.pages = {PdfInfoPage{1, 595.28F, 841.89F, 0}};
  full.encrypted = true;
  full.form_fields = 1;
  full.annotations = kMax32;
  full.attachments = {"a<b.pdf", "notes.txt"};
  full.has_xmp = true;
  full.has_open_action = true;
  full.title = "R&D <b>1</b>";
  full.author = "\u202Eright to left\x01";
  // The value alone is measured here, since the label sits in the row's other field: 1000
  // characters stay and the ellipsis follows. In the flatten notes the prefix is part of the
  // limit.
  full.keywords = std::string(10'000, 'k');
  full.producer = "";
  full.created = "not a date";
  full.modified = "";
  const ReportRows rows = pdf_info_report(full);
  // The order is part of what is checked. The empty producer and modification date give no row, a
  // date that cannot be parsed is shown as it was stored, and the direction override and control
  // character in the author pass through unchanged.
  const ReportRows want{
      kv("Version", "1.4"),
      kv("Pages", "4294967295"),
      kv("Size", "2.5\u00a0MB"),
      kv("First page", "595 × 842 pt (A4)"),
      info("Password protected"),
      info("1 form field"),
      info("4294967295 annotations"),
      kv("2 embedded files", "a<b.pdf, notes.txt"),
      info("XMP metadata"),
      warning("This PDF contains embedded JavaScript or an action that runs when it opens. That "
              "is not proof of anything malicious, but it is worth knowing before you trust the "
              "file."),
      {RowKind::Separator, {}, {}},
      legend("Metadata stored in the document"),
      kv("Title", "R&D <b>1</b>"),
      kv("Author", "\u202Eright to left\x01"),
      kv("Keywords", std::string(1000, 'k') + "…"),
      kv("Created", "not a date"),
  };
  EXPECT_EQ(rows, want);

  // Broken text from a document reaches a label as valid UTF-8, whole.
  PdfInfoReport broken;
  // The explicit length of 4 matters: the bytes are "a", an invalid 0xFF, a NUL and "b", and
  // without it the string would end at the NUL.
  broken.subject = std::string("a\xff\0b", 4);
  const ReportRows b = pdf_info_report(broken);
  EXPECT_TRUE(g_utf8_validate(b.back().value.data(), -1, nullptr));
  EXPECT_EQ(b.back().text, "Subject");
  // Finding the "b" shows that the text was not cut at the NUL in front of it.
  EXPECT_NE(b.back().value.find('b'), std::string::npos);
}

TEST_F(ScanReports, MetadataCodes) {
  struct Case {
    MetadataChecks checks;
    std::vector<std::uint8_t> codes;
    bool can;
  };
  MetadataChecks all{.fields = {true, true, true, true, true, true, true}, .xmp = true};
  MetadataChecks none{};
  MetadataChecks authors{.annotation_authors = true};
  MetadataChecks some{.fields = {false, true, false, false, true, false, true}};
  MetadataChecks xmp{.xmp = true};
  // Each code is the position of a ticked field, in rising order: ticks at positions 1, 4 and 6
  // give {1, 4, 6}. XMP and annotation authors have no code and travel as flags, yet either one
  // alone is enough to allow the run.
  const Case cases[] = {
      {all, {0, 1, 2, 3, 4, 5, 6}, true},
      {none, {}, false},
      {authors, {}, true},
      {some, {1, 4, 6}, true},
      {xmp, {}, true},
  };
  for (const Case& c : cases) {
    const tools::StripMetadataSettings s = strip_metadata_settings(c.checks);
    EXPECT_EQ(s.fields, c.codes);
    EXPECT_EQ(s.strip_xmp, c.checks.xmp);
    EXPECT_EQ(s.strip_annotation_authors, c.checks.annotation_authors);
    EXPECT_EQ(can_strip_metadata(c.checks), c.can);
  }
  // Ties the last code to its label key; a table in another order would strip one field under the
  // name of another.
  EXPECT_EQ(kMetadataFieldKeys[6], "pdfInfo.fieldDates");
}

TEST_F(ScanReports, ActiveContent) {
  EXPECT_EQ(sanitize_report({}),
            ReportLayout{
                box_piece({muted("This PDF has no active content. There is nothing to remove.")})});

  // Only attached files: the notice, the keep check and its warning, the
  // button and the hint.
  SanitizeReport files{.embedded_files = 2, .total = 2};
  // With attachments as the sole content, the keep check sits between the box and the warning
  // about keeping them.
  const ReportLayout files_layout{
      box_piece({legend("What this PDF can run"), warning("2 embedded files")}),
      own_piece(kKeepCheck),
      row_piece({RowKind::Danger,
                 "Embedded files can hide anything. Keep them only if you trust where this PDF "
                 "comes from.",
                 {}}),
      own_piece(kCleanButton),
      row_piece(muted("Cleaning doesn’t turn a dangerous file into a safe one: it removes what a "
                      "reader could execute, not what the document says."))};
  EXPECT_EQ(sanitize_report(files), files_layout);

  // Every kind, in the report's order, embedded files last.
  SanitizeReport every{1, 2, 3, 4, 5, 6, 7, 8, kMax32, 0, 0};
  // Set by hand and not the sum of the counts. Neither 100 nor 107 appears in the rows expected
  // below, which show the individual counts.
  every.total_active = 100;
  every.total = 107;
  const ReportLayout l = sanitize_report(every);
  // Fatal, so that rows are compared only once the first piece is known to be the box.
  ASSERT_EQ(l.front().kind, Kind::Box);
  // The seventh count, 7, moves to the end, after the 8 XFA forms and the other elements.
  const ReportRows want{legend("What this PDF can run"),
                        warning("1 piece of JavaScript"),
                        warning("2 actions that run when the file opens"),
                        warning("3 page actions"),
                        warning("4 actions on annotations or fields"),
                        warning("5 actions that launch programs or files"),
                        warning("6 actions that send form data"),
                        warning("8 XFA forms"),
                        warning("4294967295 other active elements"),
                        warning("7 embedded files")};
  EXPECT_EQ(l.front().rows, want);

  struct Predicate {
    std::optional<SanitizeReport> scan;
    bool keep;
    bool can;
  };
  SanitizeReport script{.javascript = 1, .total_active = 1, .total = 1};
  // Keeping attachments takes them out of what can be cleaned: two files alone give false when
  // kept and true when not, while a script can be cleaned even if files are kept. In the last case
  // the total sits at the 32-bit limit, below the true sum of its parts, and the answer must still
  // be true.
  const Predicate predicates[] = {
      {std::nullopt, false, false},
      {files, true, false},  // nothing a press could remove
      {files, false, true},
      {script, true, true},
      {SanitizeReport{}, false, false},
      {SanitizeReport{.embedded_files = kMax32, .total_active = kMax32, .total = kMax32}, false,
       true},
  };
  for (const Predicate& p : predicates) EXPECT_EQ(can_clean(p.scan, p.keep), p.can);
}

}  // namespace
}  // namespace zv::tools_panel
