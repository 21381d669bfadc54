// Page labels through the tools that drop, reorder and combine pages: every
// page that reaches the output shows the label it had, as qpdf and poppler
// read the result.
#include <gtest/gtest.h>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zvcore/tools/delete_pages.h"
#include "zvcore/tools/merge.h"
#include "zvcore/tools/reorder.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::RawPage;
using Labels = std::vector<std::string>;

// Six pages labelled i, ii, 1, 2, 3, 4 (front matter in lower-case roman).
Bytes labelled_pdf(const std::string& tree = "<< /Nums [0 << /S /r >> 2 << /S /D >>] >>") {
  // The keys of /Nums are page indexes from 0, so key 2 starts the decimal range on the third
  // page, and it counts from 1 again. Tests pass another tree to try broken ones.
  return testing::raw_pages(std::vector<RawPage>(6), "/PageLabels " + tree).build();
}

// Takes the largest value that still fits, again and again. The table lists pairs such as iv and
// ix, so 14 becomes x and then iv. Zero and negative numbers give an empty text.
std::string roman(long long n) {
  static const std::pair<int, const char*> digits[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string out;
  for (const auto& [value, text] : digits) {
    for (; n >= value; n -= value) out += text;
  }
  return out;
}

// The label text of the label dictionary qpdf gives a page (decimal and
// roman styles, with a prefix); empty when the page has none.
std::string label_text(const nlohmann::json& label) {
  if (!label.is_object()) return {};
  std::string text;
  if (label.contains("/P")) {
    text = label["/P"].get<std::string>();
    // qpdf's version 2 JSON marks text strings with a leading u:, which is not part of the label.
    if (text.rfind("u:", 0) == 0) text = text.substr(2);
  }
  // A missing /St means counting from 1, and a missing /S means no number at all, so such a label
  // is just its prefix.
  const long long start = label.value("/St", 1LL);
  const std::string style = label.value("/S", "");
  if (style == "/D") text += std::to_string(start);
  if (style == "/r") text += roman(start);
  if (style == "/R") {
    std::string upper = roman(start);
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    text += upper;
  }
  return text;
}

struct Read {
  Labels qpdf;     // from `qpdf --json` page labels, one per page
  Labels poppler;  // what poppler shows as each page's label
  bool tree = false;
};

// Reads the labels twice, through qpdf and through poppler, so that a mistake shared with one
// reader does not hide. On a failure the test is marked as failed and whatever was read so far is
// returned.
Read read_labels(const Bytes& pdf) {
  Read r;
  const auto out = testing::run_command("qpdf --json=2 --json-key=pages --json-key=pagelabels '" +
                                        testing::write_temp(pdf) + "' 2>/dev/null");
  // With false as the last argument a parse error gives a discarded value instead of an exception.
  const auto json = nlohmann::json::parse(out.output, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << out.output;
  if (json.is_discarded()) return r;
  r.tree = !json["pagelabels"].empty();
  for (const auto& page : json["pages"]) r.qpdf.push_back(label_text(page["label"]));
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(
      reinterpret_cast<const char*>(pdf.data()), static_cast<int>(pdf.size())));
  EXPECT_NE(doc, nullptr);
  if (!doc) return r;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    // A page that can't be opened adds an empty label, so the list keeps one entry per page and
    // later labels stay in place.
    const poppler::byte_array utf8 = page ? page->label().to_utf8() : poppler::byte_array{};
    r.poppler.emplace_back(utf8.begin(), utf8.end());
  }
  return r;
}

TEST(PageLabels, KeptPagesKeepTheirOwnLabels) {
  const Bytes labelled = labelled_pdf();
  // Checks the fixture first, so a wrong label further down comes from the tool and not from the
  // input.
  ASSERT_EQ(read_labels(labelled).poppler, (Labels{"i", "ii", "1", "2", "3", "4"}));
  struct Case {
    const char* name;
    std::function<Result<Bytes>()> run;
    Labels labels;
  };
  // Page numbers count from 1. Deleting pages 3 and 4 removes the labels 1 and 2, so the decimal
  // range must now start at 3 instead of counting afresh.
  const Case cases[] = {
      {"delete page 1",
       [&] { return delete_pages::delete_pages(labelled, std::vector<std::uint32_t>{1}); },
       {"ii", "1", "2", "3", "4"}},
      {"delete pages 3 and 4",
       [&] {
         return delete_pages::delete_pages(labelled, std::vector<std::uint32_t>{3, 4});
       },
       {"i", "ii", "3", "4"}},
      {"extract pages 2 and 5",
       [&] {
         // Extracting is done by deleting the rest: without 1, 3, 4 and 6, pages 2 and 5 remain,
         // labelled ii and 3.
         return delete_pages::delete_pages(labelled, std::vector<std::uint32_t>{1, 3, 4, 6});
       },
       {"ii", "3"}},
      {"reorder",
       [&] {
         // Each entry names the old page for that position: old page 6 comes fourth and brings its
         // label 4 along.
         return reorder::reorder_pages(labelled, std::vector<std::uint32_t>{3, 1, 2, 6, 4, 5});
       },
       {"1", "i", "ii", "4", "2", "3"}},
      {"merge, labelled first",
       [&] {
         return merge::merge(std::vector<Bytes>{labelled, testing::simple_pdf(2)});
       },
       {"i", "ii", "1", "2", "3", "4", "1", "2"}},
      {"merge, labelled last",
       [&] {
         // The pages without labels need a decimal range of their own here, because the output has
         // a label tree and they should still show 1 and 2.
         return merge::merge(std::vector<Bytes>{testing::simple_pdf(2), labelled});
       },
       {"1", "2", "i", "ii", "1", "2", "3", "4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = c.run();
    ASSERT_TRUE(out) << error::fmt(out.error());
    EXPECT_TRUE(testing::qpdf_check(*out).status == 0) << testing::qpdf_check(*out).output;
    const Read read = read_labels(*out);
    EXPECT_EQ(read.qpdf, c.labels);
    EXPECT_EQ(read.poppler, c.labels);
  }
}

TEST(PageLabels, UnlabelledDocumentsGetNone) {
  const Bytes plain = testing::simple_pdf(4);
  const Result<Bytes> outputs[] = {
      delete_pages::delete_pages(plain, std::vector<std::uint32_t>{2}),
      reorder::reorder_pages(plain, std::vector<std::uint32_t>{4, 3, 2, 1}),
      merge::merge(std::vector<Bytes>{plain, plain}),
  };
  for (const auto& out : outputs) {
    ASSERT_TRUE(out) << error::fmt(out.error());
    // With no labels in the input the tools must not add a tree, not even one that repeats the
    // plain page numbers.
    EXPECT_FALSE(read_labels(*out).tree);
  }
}

TEST(PageLabels, AnUnreadableTreeNeverStopsTheTool) {
  // Not a tree, and a start number past what a label can count to.
  for (const std::string tree :
       {"5", "<< /Nums [0 << /S /D /St 9223372036854775807 >>] >>", "<< /Nums 3 >>"}) {
    SCOPED_TRACE(tree);
    const Bytes pdf = labelled_pdf(tree);
    // The start number in the second tree is the largest signed 64-bit value, so counting on to
    // the next page would overflow.
    const auto deleted = delete_pages::delete_pages(pdf, std::vector<std::uint32_t>{1});
    ASSERT_TRUE(deleted) << error::fmt(deleted.error());
    testing::expect_valid_pdf(*deleted, 5);
    const auto moved = reorder::reorder_pages(pdf, std::vector<std::uint32_t>{2, 1, 3, 4, 5, 6});
    ASSERT_TRUE(moved) << error::fmt(moved.error());
    const auto merged = merge::merge(std::vector<Bytes>{pdf, testing::simple_pdf(1)});
    ASSERT_TRUE(merged) << error::fmt(merged.error());
    // Six pages from the damaged file and one from the plain one make seven; bad labels must not
    // cost a page.
    testing::expect_valid_pdf(*merged, 7);
  }
}

}  // namespace
}  // namespace zv
