#include "zvcore/internal/split_by_size.h"
#include "zvcore/doc.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "zvtest/pdf_fixtures.h"
#include "zvtest/shaped_pdfs.h"

namespace zv {
namespace {

using split_by_size::SplitBySizeResult;
using testing::PageShape;
using testing::PdfBuilder;
using Texts = std::vector<std::string>;
using Calls = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The saved size of the run of pages first..last (1-based) as one part.
std::size_t run_size(const Bytes& pdf, std::size_t first, std::size_t last) {
  auto doc = doc::load_document(pdf);
  auto pages = doc::get_pages_or_err(*doc);
  std::vector<ObjectRef> run(pages->begin() + static_cast<std::ptrdiff_t>(first - 1),
                             pages->begin() + static_cast<std::ptrdiff_t>(last));
  auto bytes = split_by_size::build_part(*doc, run);
  EXPECT_TRUE(bytes);
  return bytes ? bytes->size() : 0;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges(const SplitBySizeResult& r) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const auto& part : r.parts) out.emplace_back(part.first_page, part.last_page);
  return out;
}

// Every part is a sound PDF with its pages, and together they hold the text
// of the input in order.
void expect_parts_cover(const Bytes& input, const SplitBySizeResult& r) {
  Texts joined;
  for (const auto& part : r.parts) {
    SCOPED_TRACE("part " + std::to_string(part.first_page) + "-" + std::to_string(part.last_page));
    testing::expect_valid_pdf(part.bytes, static_cast<int>(part.last_page - part.first_page + 1));
    for (auto& text : testing::page_texts(part.bytes)) joined.push_back(text);
  }
  EXPECT_EQ(joined, testing::page_texts(input));
}

TEST(SplitBySize, RefusesBadInput) {
  auto zero = split_by_size::split_by_size(testing::to_bytes("not a pdf"), 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), CoreError::invalid_argument("max_bytes tiene que ser mayor que 0"));

  auto garbage = split_by_size::split_by_size(testing::to_bytes("not a pdf"), 1000);
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, CoreErrorKind::Parse);

  // Opens without a password, but is still protected.
  const Bytes locked = PdfBuilder().pages(2).encrypt({}).build();
  auto encrypted = split_by_size::split_by_size(locked, 1000000);
  ASSERT_FALSE(encrypted);
  EXPECT_EQ(encrypted.error(), CoreError::encrypted(std::string(kEncryptedInputMessage)));
}

TEST(SplitBySize, EverythingFitsInOnePart) {
  const Bytes pdf = testing::simple_pdf(5);
  Calls calls;
  auto r = split_by_size::split_by_size(
      pdf, 10'000'000, [&](std::uint32_t a, std::uint32_t b) { calls.emplace_back(a, b); });
  ASSERT_TRUE(r) << error::fmt(r.error());
  EXPECT_EQ(ranges(*r), (Calls{{1, 5}}));
  EXPECT_FALSE(r->parts[0].oversized);
  EXPECT_TRUE(r->oversized_pages.empty());
  EXPECT_EQ(r->page_count, 5u);
  EXPECT_EQ(calls, (Calls{{5, 5}}));
  expect_parts_cover(pdf, *r);
}

TEST(SplitBySize, TinyLimitGivesOversizedSinglePages) {
  const Bytes pdf = testing::simple_pdf(3);
  Calls calls;
  auto r = split_by_size::split_by_size(
      pdf, 1, [&](std::uint32_t a, std::uint32_t b) { calls.emplace_back(a, b); });
  ASSERT_TRUE(r) << error::fmt(r.error());
  EXPECT_EQ(ranges(*r), (Calls{{1, 1}, {2, 2}, {3, 3}}));
  for (const auto& part : r->parts) EXPECT_TRUE(part.oversized);
  EXPECT_EQ(r->oversized_pages, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(calls, (Calls{{1, 3}, {2, 3}, {3, 3}}));
  expect_parts_cover(pdf, *r);
}

TEST(SplitBySize, ExactSizeFitsAndTheLongestRunIsFound) {
  const Bytes pdf = testing::simple_pdf(5);
  const std::size_t three = run_size(pdf, 1, 3);
  ASSERT_LT(three, run_size(pdf, 1, 4));

  auto r = split_by_size::split_by_size(pdf, three);
  ASSERT_TRUE(r) << error::fmt(r.error());
  ASSERT_GE(r->parts.size(), 2u);
  EXPECT_EQ(ranges(*r)[0], (std::pair<std::uint32_t, std::uint32_t>{1, 3}));
  EXPECT_EQ(r->parts[0].bytes.size(), three);
  EXPECT_EQ(r->parts[1].first_page, 4u);

  auto smaller = split_by_size::split_by_size(pdf, three - 1);
  ASSERT_TRUE(smaller);
  EXPECT_EQ(ranges(*smaller)[0], (std::pair<std::uint32_t, std::uint32_t>{1, 2}));
  for (const auto& part : smaller->parts) EXPECT_LE(part.bytes.size(), three - 1);
  expect_parts_cover(pdf, *smaller);
}

TEST(SplitBySize, HeavyPageInTheMiddleGoesAlone) {
  // Page 4 carries data that does not compress.
  std::string noise;
  std::uint32_t x = 12345;
  for (int i = 0; i < 40000; ++i) {
    x = x * 1103515245u + 12345u;
    noise += static_cast<char>('!' + (x >> 16) % 90);
  }
  PdfBuilder builder;
  for (int i = 1; i <= 6; ++i) {
    PageShape shape;
    shape.content = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i) + ") Tj ET";
    if (i == 4) *shape.content += "\n%" + noise;
    builder.page(shape);
  }
  const Bytes pdf = builder.build();
  const std::size_t limit = std::max(run_size(pdf, 1, 3), run_size(pdf, 5, 6));
  ASSERT_GT(run_size(pdf, 4, 4), limit);

  Calls calls;
  auto r = split_by_size::split_by_size(
      pdf, limit, [&](std::uint32_t a, std::uint32_t b) { calls.emplace_back(a, b); });
  ASSERT_TRUE(r) << error::fmt(r.error());
  EXPECT_EQ(ranges(*r), (Calls{{1, 3}, {4, 4}, {5, 6}}));
  EXPECT_EQ(r->oversized_pages, (std::vector<std::uint32_t>{4}));
  EXPECT_FALSE(r->parts[0].oversized);
  EXPECT_TRUE(r->parts[1].oversized);
  EXPECT_FALSE(r->parts[2].oversized);
  EXPECT_EQ(calls, (Calls{{3, 6}, {4, 6}, {6, 6}}));
  expect_parts_cover(pdf, *r);
}

TEST(SplitBySize, PartsKeepPagesAndInformationOnly) {
  const Bytes pdf = testing::interactive_pdf();
  auto r = split_by_size::split_by_size(pdf, 1);
  ASSERT_TRUE(r) << error::fmt(r.error());
  ASSERT_EQ(r->parts.size(), 4u);
  expect_parts_cover(pdf, *r);
  for (const auto& part : r->parts) {
    auto q = testing::open_pdf(part.bytes);
    EXPECT_EQ(q->getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), "Interactive");
    auto catalog = q->getRoot();
    EXPECT_EQ(catalog.getKeys(), (std::set<std::string>{"/Pages", "/Type"}));
    auto page = testing::page_at(*q, 1);
    // Inherited attributes are the page's own now.
    EXPECT_EQ(page.getKey("/MediaBox").unparse(), "[ 0 0 300 300 ]");
    EXPECT_TRUE(page.getKey("/Resources").getKey("/Font").hasKey("/F1"));
  }
  // The widget stays on its page although the form dictionary does not.
  auto second = testing::open_pdf(r->parts[1].bytes);
  auto widget = testing::page_at(*second, 1).getKey("/Annots").getArrayItem(0);
  EXPECT_TRUE(widget.getKey("/Subtype").isNameAndEquals("/Widget"));
  EXPECT_EQ(testing::page_number(*second, widget.getKey("/P")), 1);
  // A link to a page of another part leads nowhere.
  auto first = testing::open_pdf(r->parts[0].bytes);
  auto link = testing::page_at(*first, 1).getKey("/Annots").getArrayItem(0);
  EXPECT_EQ(link.getKey("/Dest").unparse(), "[ null /Fit ]");
}

TEST(SplitBySize, LinksInsideAPartStillWork) {
  const Bytes pdf = testing::interactive_pdf();
  auto doc = doc::load_document(pdf);
  auto pages = doc::get_pages_or_err(*doc);
  auto part = split_by_size::build_part(*doc, std::span<const ObjectRef>(*pages).subspan(1, 3));
  ASSERT_TRUE(part) << error::fmt(part.error());
  testing::expect_valid_pdf(*part, 3);
  auto q = testing::open_pdf(*part);
  // Old page 4 (third of the run) links back to old page 2 (first).
  auto link = testing::page_at(*q, 3).getKey("/Annots").getArrayItem(1);
  EXPECT_EQ(testing::page_number(*q, link.getKey("/Dest").getArrayItem(0)), 1);
  // Only old page 1, outside the run, had a link to old page 3.
  EXPECT_EQ(testing::page_texts(*part), (Texts{"Page 2", "Page 3", "Page 4"}));
}

TEST(SplitBySize, EachPartIsItsRunBuiltAlone) {
  // Links between pages make the parts depend on which pages share a part.
  const Bytes pdf = testing::interactive_pdf();
  auto doc = doc::load_document(pdf);
  auto pages = doc::get_pages_or_err(*doc);
  for (std::size_t limit : {run_size(pdf, 1, 2), run_size(pdf, 1, 3), run_size(pdf, 2, 4)}) {
    auto r = split_by_size::split_by_size(pdf, limit);
    ASSERT_TRUE(r) << error::fmt(r.error());
    for (const auto& part : r->parts) {
      auto alone = split_by_size::build_part(
          *doc, std::span<const ObjectRef>(*pages).subspan(part.first_page - 1,
                                                           part.last_page - part.first_page + 1));
      ASSERT_TRUE(alone);
      EXPECT_EQ(part.bytes, *alone) << "limit " << limit << " part " << part.first_page;
    }
    expect_parts_cover(pdf, *r);
  }
}

// The plain search: every run is saved on its own, grown by doubling and
// then narrowed by bisection.
SplitBySizeResult reference_split(const Bytes& pdf, std::uint64_t max_bytes) {
  auto doc = doc::load_document(pdf);
  auto map = doc::get_pages_or_err(*doc);
  const std::span<const ObjectRef> pages(*map);
  SplitBySizeResult out;
  out.page_count = static_cast<std::uint32_t>(pages.size());
  std::size_t s = 0;
  while (s < pages.size()) {
    const std::size_t r = pages.size() - s;
    auto save = [&](std::size_t count) {
      return *split_by_size::build_part(*doc, pages.subspan(s, count));
    };
    std::size_t lo = 0, hi = 1, step = 1, length = 0;
    Bytes best, failed;
    for (;;) {
      Bytes candidate = save(hi);
      if (candidate.size() > max_bytes) {
        if (lo == 0) failed = std::move(candidate);
        break;
      }
      best = std::move(candidate);
      if (r <= step) {
        length = hi;
        break;
      }
      step *= 2;
      lo = hi;
      hi = std::min(step, r);
    }
    if (length == 0) {
      while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        Bytes candidate = save(mid);
        if (candidate.size() <= max_bytes) {
          best = std::move(candidate);
          lo = mid;
        } else {
          hi = mid;
        }
      }
      length = lo;
    }
    split_by_size::SplitPart part;
    part.first_page = static_cast<std::uint32_t>(s + 1);
    if (length >= 1) {
      part.bytes = std::move(best);
    } else {
      length = 1;
      part.bytes = std::move(failed);
      part.oversized = true;
      out.oversized_pages.push_back(part.first_page);
    }
    part.last_page = static_cast<std::uint32_t>(s + length);
    out.parts.push_back(std::move(part));
    s += length;
  }
  return out;
}

// The search saves far fewer runs than doubling and bisection, and makes the
// same parts: pages of uneven size, limits that give long and short parts,
// and limits under which the heavier pages do not fit alone.
TEST(SplitBySize, PartsAreThoseOfThePlainSearch) {
  testing::ReportShape shape;
  shape.pages = 40;
  shape.seed = 5;
  const Bytes pdf = testing::report_pdf(shape);
  const std::size_t light = run_size(pdf, 1, 1), heavy = run_size(pdf, 2, 2);
  ASSERT_LT(light, heavy);
  for (std::uint64_t limit : std::initializer_list<std::uint64_t>{
           (light + heavy) / 2, heavy, heavy + 3000, 3 * heavy, 200'000, 10 * heavy, 100'000'000}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    Calls calls;
    auto r = split_by_size::split_by_size(pdf, limit, [&](std::uint32_t done, std::uint32_t total) {
      calls.emplace_back(done, total);
    });
    ASSERT_TRUE(r) << error::fmt(r.error());
    const SplitBySizeResult want = reference_split(pdf, limit);
    ASSERT_EQ(ranges(*r), ranges(want));
    EXPECT_EQ(r->oversized_pages, want.oversized_pages);
    EXPECT_EQ(r->page_count, want.page_count);
    for (std::size_t i = 0; i < want.parts.size(); ++i) {
      EXPECT_EQ(r->parts[i].bytes, want.parts[i].bytes) << "part " << i;
      EXPECT_EQ(r->parts[i].oversized, want.parts[i].oversized) << "part " << i;
      EXPECT_EQ(calls[i].first, want.parts[i].last_page);
    }
    EXPECT_EQ(calls.size(), want.parts.size());
  }
}

// A document of page weights: the run of pages [s, s + k) saves as base plus
// the weights of its pages, while the search's estimate of a page is off by
// up to a third either way, as stored sizes are against saved ones. Returns
// the part lengths the search finds and the number of saves it made.
struct SearchOutcome {
  std::vector<std::size_t> lengths;
  std::size_t saves = 0;
};
SearchOutcome search_weights(const std::vector<std::size_t>& weights, std::size_t base,
                             std::uint64_t max_bytes) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> off(0.8, 1.2);
  std::vector<double> estimates;
  for (std::size_t w : weights) estimates.push_back(static_cast<double>(w) * off(random));
  SearchOutcome out;
  split_by_size::SizeModel model;
  for (std::size_t s = 0; s < weights.size();) {
    auto estimate = [&, s](std::size_t k) -> std::optional<double> {
      double sum = 0;
      for (std::size_t i = s; i < s + k; ++i) sum += estimates[i];
      return sum;
    };
    split_by_size::RunSearch search(weights.size() - s, max_bytes, model, estimate);
    while (auto count = search.next()) {
      std::size_t size = base;
      for (std::size_t i = s; i < s + *count; ++i) size += weights[i];
      search.record(*count, Bytes(size));
      ++out.saves;
    }
    model = search.model();
    out.lengths.push_back(search.length());
    s += search.length();
  }
  return out;
}

// The longest run from each start that fits, found page by page.
std::vector<std::size_t> longest_fits(const std::vector<std::size_t>& weights, std::size_t base,
                                      std::uint64_t max_bytes) {
  std::vector<std::size_t> lengths;
  for (std::size_t s = 0; s < weights.size();) {
    std::size_t k = 0, size = base;
    while (s + k < weights.size() && size + weights[s + k] <= max_bytes) size += weights[s + k++];
    lengths.push_back(std::max<std::size_t>(k, 1));
    s += std::max<std::size_t>(k, 1);
  }
  return lengths;
}

// On pages of uneven size, as real documents have them (text pages of a few
// kilobytes, pictures now and then, chapters of figures), every part is the
// longest run that fits, found with two or three saves.
TEST(SplitBySize, FewSavesPerPartOnUnevenPages) {
  std::mt19937 random(7);
  auto text_pages = [&](std::size_t n) {
    std::vector<std::size_t> w;
    std::uniform_int_distribution<std::size_t> text(1500, 6000);
    for (std::size_t i = 0; i < n; ++i) w.push_back(text(random));
    return w;
  };
  std::vector<std::size_t> report = text_pages(2000);
  std::uniform_int_distribution<std::size_t> picture(20'000, 250'000);
  for (std::size_t i = 0; i < report.size(); i += 1 + random() % 40) report[i] = picture(random);
  std::vector<std::size_t> chapters = text_pages(2000);
  for (std::size_t start = 100; start < chapters.size(); start += 400) {
    for (std::size_t i = start; i < start + 60 && i < chapters.size(); ++i) {
      chapters[i] = picture(random);
    }
  }
  std::vector<std::size_t> heavy_first = text_pages(1500);
  heavy_first[0] = 400'000;
  const struct {
    const char* name;
    const std::vector<std::size_t>& weights;
  } documents[] = {{"report", report}, {"chapters", chapters}, {"heavy first page", heavy_first}};
  for (const auto& document : documents) {
    for (std::uint64_t limit : {60'000ull, 250'000ull, 500'000ull, 2'000'000ull}) {
      SCOPED_TRACE(std::string(document.name) + ", limit " + std::to_string(limit));
      const SearchOutcome found = search_weights(document.weights, 3000, limit);
      EXPECT_EQ(found.lengths, longest_fits(document.weights, 3000, limit));
      // Three saves a part at the most, and two more while the first part
      // learns how saved sizes follow the estimates.
      EXPECT_LE(found.saves, 3 * found.lengths.size() + 2) << found.lengths.size() << " parts";
    }
  }
}

TEST(SplitBySize, InheritedRotationAndBoxesTravel) {
  PageShape inherit;
  inherit.media_box.reset();
  inherit.content = "BT /F1 24 Tf 20 100 Td (Turned) Tj ET";
  const Bytes pdf = PdfBuilder()
                        .nested()
                        .inherit("MediaBox", "[0 0 200 400]")
                        .inherit("CropBox", "[10 10 190 390]")
                        .inherit("Rotate", "90")
                        .pages(2, inherit)
                        .build();
  auto r = split_by_size::split_by_size(pdf, 1);
  ASSERT_TRUE(r) << error::fmt(r.error());
  ASSERT_EQ(r->parts.size(), 2u);
  for (const auto& part : r->parts) {
    EXPECT_EQ(testing::page_key(part.bytes, 1, "MediaBox"), "[ 0 0 200 400 ]");
    EXPECT_EQ(testing::page_key(part.bytes, 1, "CropBox"), "[ 10 10 190 390 ]");
    EXPECT_EQ(testing::page_key(part.bytes, 1, "Rotate"), "90");
    EXPECT_EQ(testing::page_texts(part.bytes), (Texts{"Turned"}));
  }
}

}  // namespace
}  // namespace zv
