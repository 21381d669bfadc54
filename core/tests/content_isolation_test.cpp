// What the stamping tools and overlay draw over a page must land where and
// as it does on a plain page, whatever graphics state the page's own content
// leaves behind: a matrix still in force, an unclosed q, invisible text.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "zvcore/tools/header_footer.h"
#include "zvcore/tools/overlay.h"
#include "zvcore/tools/page_numbers.h"
#include "zvcore/tools/visual_signature.h"
#include "zvcore/tools/watermark.h"
#include "zvtest/image_fixtures.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::Bytes;

// One 612 x 792 page with Helvetica as /F1 and the given content.
Bytes page_with(const std::string& content) {
  return testing::raw_pages({testing::RawPage(content)}).build();
}

struct Fixture {
  const char* what;
  std::string content;
};

// Pages that leave a scaled matrix, an open q with a translation, or text
// render mode 3 behind. None of them draws where the stamps go.
const Fixture kFixtures[] = {
    {"scaled matrix", "0.1 0 0 0.1 0 0 cm 0 0 1000 1000 re f"},
    {"unclosed q", "q 1 0 0 1 200 300 cm 0 0 50 50 re f"},
    {"invisible text", "BT /F1 12 Tf 3 Tr 72 700 Td (hidden) Tj ET"},
};

using testing::WordBox;

// The boxes of the words of page 1, by word.
std::multimap<std::string, WordBox> word_boxes(const Bytes& pdf) {
  std::multimap<std::string, WordBox> out;
  for (auto& word : testing::pdftotext_words(pdf, 1)) out.emplace(word.text, word);
  return out;
}

// Inked pixels (grey watermark text included) of page 1 at 72 dpi inside a
// box given in points from the top left, grown by two points on every side.
int ink(const Bytes& pdf, const WordBox& b) {
  const auto image = testing::render_gray(pdf, 1, 72);
  EXPECT_GT(image.width, 0);
  return image.dark_pixels(static_cast<int>(b.x0) - 2, static_cast<int>(b.y0) - 2,
                           static_cast<int>(b.x1) + 3, static_cast<int>(b.y1) + 3, 200);
}

using Tool = std::function<Result<Bytes>(const Bytes&)>;

struct TextTool {
  const char* name;
  Tool run;
  std::vector<std::string> words;  // what the tool writes on the page
};

Bytes overlay_page() {
  return page_with("BT /F1 24 Tf 300 500 Td (OVERLAYTEXT) Tj ET");
}

std::vector<TextTool> text_tools() {
  return {
      {"page numbers",
       [](const Bytes& pdf) {
         return page_numbers::add_page_numbers(pdf, "Stamp{page}", StampPosition::TopRight, 12, {});
       },
       {"Stamp1"}},
      {"header and footer",
       [](const Bytes& pdf) {
         return header_footer::add_header_footer(
             pdf, HeaderFooterLine{"HeaderText", TextAlign::Center},
             HeaderFooterLine{"FooterText", TextAlign::Right}, 12, {});
       },
       {"HeaderText", "FooterText"}},
      {"watermark",
       [](const Bytes& pdf) { return watermark::add_watermark(pdf, "WATERMARK", 0.0f, 48, 1, {}); },
       {"WATERMARK"}},
      {"overlay",
       [](const Bytes& pdf) -> Result<Bytes> {
         auto out = overlay::overlay(pdf, overlay_page(), OverlayOptions{});
         if (!out) return fail(out.error());
         return out->output;
       },
       {"OVERLAYTEXT"}},
      {"translucent overlay",
       [](const Bytes& pdf) -> Result<Bytes> {
         OverlayOptions options;
         options.opacity = 0.6f;
         auto out = overlay::overlay(pdf, overlay_page(), options);
         if (!out) return fail(out.error());
         return out->output;
       },
       {"OVERLAYTEXT"}},
  };
}

TEST(ContentIsolation, StampedTextLandsWhereAndAsOnAPlainPage) {
  for (const auto& tool : text_tools()) {
    auto plain = tool.run(page_with(""));
    ASSERT_TRUE(plain) << tool.name << ": " << error::fmt(plain.error());
    const auto expected = word_boxes(*plain);
    for (const auto& word : tool.words) {
      ASSERT_EQ(expected.count(word), 1u) << tool.name << " " << word;
    }
    for (const auto& fixture : kFixtures) {
      SCOPED_TRACE(std::string(tool.name) + " on a page with a " + fixture.what);
      auto out = tool.run(page_with(fixture.content));
      ASSERT_TRUE(out) << error::fmt(out.error());
      EXPECT_EQ(testing::qpdf_check(*out).status, 0) << testing::qpdf_check(*out).output;
      const auto got = word_boxes(*out);
      for (const auto& word : tool.words) {
        if (got.count(word) != 1) {
          ADD_FAILURE() << word << " found " << got.count(word) << " times";
          continue;
        }
        const WordBox want = expected.find(word)->second;
        const WordBox box = got.find(word)->second;
        EXPECT_NEAR(box.x0, want.x0, 0.5) << word;
        EXPECT_NEAR(box.y0, want.y0, 0.5) << word;
        EXPECT_NEAR(box.x1, want.x1, 0.5) << word;
        EXPECT_NEAR(box.y1, want.y1, 0.5) << word;
        // Visible, and as dark as on the plain page.
        const int plain_ink = ink(*plain, want);
        EXPECT_GT(plain_ink, 20) << word;
        EXPECT_EQ(ink(*out, want), plain_ink) << word;
      }
    }
  }
}

TEST(ContentIsolation, VisualSignatureFillsItsRectangle) {
  const Bytes image = testing::make_png(testing::solid_image(40, 20, {0, 0, 0}));
  const SignaturePlacement placement{1, 400, 600, 100, 50};
  // The rectangle in image rows from the top, without its edge pixels.
  const WordBox inside{"", 401, 792 - 649, 499, 792 - 601};
  auto plain = visual_signature::add_visual_signature(page_with(""), image, placement);
  ASSERT_TRUE(plain);
  const int full = ink(*plain, inside);
  EXPECT_GT(full, 98 * 48);
  for (const auto& fixture : kFixtures) {
    SCOPED_TRACE(fixture.what);
    auto out = visual_signature::add_visual_signature(page_with(fixture.content), image, placement);
    ASSERT_TRUE(out) << error::fmt(out.error());
    EXPECT_EQ(testing::qpdf_check(*out).status, 0) << testing::qpdf_check(*out).output;
    EXPECT_EQ(ink(*out, inside), full);
    // Nothing of it lands anywhere else.
    const auto whole = [](const Bytes& pdf) {
      return testing::render_gray(pdf, 1, 72).dark_pixels(0, 0, 612, 792);
    };
    EXPECT_EQ(whole(*out) - whole(page_with(fixture.content)), whole(*plain));
  }
}

TEST(ContentIsolation, PageContentKeepsItsBytesAndLook) {
  // The page's own drawing still renders as before, and its stream is
  // unchanged: the q and Q are streams of their own.
  for (const auto& fixture : kFixtures) {
    SCOPED_TRACE(fixture.what);
    const Bytes input = page_with(fixture.content);
    auto out = page_numbers::add_page_numbers(input, "1", StampPosition::TopRight, 12, {});
    ASSERT_TRUE(out);
    const auto contents = testing::page_contents(*out, 1);
    ASSERT_EQ(contents.size(), 4u);
    EXPECT_EQ(contents[1], fixture.content);
    const auto before = testing::render_gray(input, 1, 72);
    const auto after = testing::render_gray(*out, 1, 72);
    EXPECT_EQ(before.dark_pixels(0, 400, 612, 792), after.dark_pixels(0, 400, 612, 792));
  }
}

}  // namespace
}  // namespace zv
