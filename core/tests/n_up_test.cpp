/*
 * Checks placing several pages on one sheet, in two stages. sheet_layout is plain arithmetic from
 * page sizes and options to cells, so it is tested with exact numbers and error messages. n_up
 * builds the PDF, and those tests compute the same layout to learn where each page should be, then
 * render the output and sample pixels there. Layout coordinates start at the bottom left and pixel
 * rows at the top, so the vertical position is flipped in between.
 */
#include "zvcore/tools/n_up.h"
#include "zvcore/doc.h"

#include <gtest/gtest.h>

#include <cmath>

#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::Box;
using testing::PageShape;
using testing::PdfBuilder;
using Sizes = std::vector<std::pair<float, float>>;

NUpOptions options(std::uint32_t per_sheet, float margin = 0, float gap = 0,
                   bool landscape = false) {
  NUpOptions o;
  o.pages_per_sheet = per_sheet;
  o.margin = margin;
  o.gap = gap;
  o.landscape = landscape;
  return o;
}

// Paints a whole 612 by 792 page in one colour, so that any point sampled inside its cell
// identifies the page.
std::string fill(const char* rgb) {
  return std::string(rgb) + " rg 0 0 612 792 re f";
}

// Allows each channel to differ by up to 40, which leaves room for rendering differences while
// pure colours stay far apart.
bool near(const std::array<int, 3>& c, const std::array<int, 3>& want) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(c[i] - want[i]) > 40) return false;
  }
  return true;
}

TEST(SheetLayout, FourUpOnA4) {
  const Sizes pages(4, {595.28f, 841.89f});
  NUpOptions o = options(4, 20, 10);
  o.sheet_size = std::pair{595.28f, 841.89f};
  auto layout = n_up::sheet_layout(pages, o);
  ASSERT_TRUE(layout) << error::fmt(layout.error());
  EXPECT_EQ(layout->columns, 2u);
  EXPECT_EQ(layout->rows, 2u);
  // Two margins of 20 and one gap of 10 leave 545.28 of the width, or 272.64 for each column. The
  // height works the same way: 791.89 / 2 = 395.945.
  EXPECT_NEAR(layout->cell_width, 272.64f, 1e-3);
  EXPECT_NEAR(layout->cell_height, 395.945f, 1e-3);
  EXPECT_EQ(layout->sheets, 1u);
  const auto& first = layout->cells[0];
  // The smaller of the two ratios decides. Width gives 0.458 and height 0.470, so the page fills
  // the cell's width and is 385.59 high.
  EXPECT_NEAR(first.scale, 272.64f / 595.28f, 1e-6);
  EXPECT_NEAR(first.scaled_height, 385.59f, 1e-2);
  EXPECT_NEAR(first.tx, 20, 1e-4);
  // The upper row starts at 20 + 395.945 + 10 = 425.945. Half of the unused height, about 5.18, is
  // added to centre the page, giving 431.12.
  EXPECT_NEAR(first.ty, 431.12f, 1e-2);
  // Row by row from the top, left to right.
  EXPECT_GT(layout->cells[1].tx, first.tx);
  EXPECT_EQ(layout->cells[1].ty, first.ty);
  EXPECT_EQ(layout->cells[2].tx, first.tx);
  EXPECT_LT(layout->cells[2].ty, first.ty);
}

TEST(SheetLayout, GridsSheetsAndOrientation) {
  const Sizes letter(1, {612, 792});
  {
    // Two pages per sheet are stacked on a portrait sheet and stand side by side on a landscape
    // one.
    auto portrait = n_up::sheet_layout(Sizes(2, {612, 792}), options(2));
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->cells[0].tx, portrait->cells[1].tx);
    EXPECT_GT(portrait->cells[0].ty, portrait->cells[1].ty);
    auto landscape = n_up::sheet_layout(Sizes(2, {612, 792}), options(2, 0, 0, true));
    ASSERT_TRUE(landscape);
    EXPECT_EQ(landscape->sheet_width, 792);
    EXPECT_LT(landscape->cells[0].tx, landscape->cells[1].tx);
    EXPECT_EQ(landscape->cells[0].ty, landscape->cells[1].ty);
  }
  struct Case {
    std::uint32_t per_sheet;
    bool landscape;
    std::size_t pages;
    std::uint32_t columns, rows, sheets;
  };
  // Landscape swaps columns and rows, which matters for 2 and 6 per sheet; the grids for 4 and 9
  // are square. Sheets are rounded up, so 7 pages at 6 per sheet need 2.
  const Case cases[] = {
      {2, false, 2, 1, 2, 1}, {2, true, 3, 2, 1, 2}, {4, false, 5, 2, 2, 2},
      {6, false, 6, 2, 3, 1}, {6, true, 7, 3, 2, 2}, {9, false, 3, 3, 3, 1},
      {9, true, 10, 3, 3, 2},
  };
  for (const auto& c : cases) {
    auto l =
        n_up::sheet_layout(Sizes(c.pages, {612, 792}), options(c.per_sheet, 0, 0, c.landscape));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->columns, c.columns) << c.per_sheet;
    EXPECT_EQ(l->rows, c.rows) << c.per_sheet;
    EXPECT_EQ(l->sheets, c.sheets) << c.per_sheet << " " << c.pages;
    const auto& last = l->cells.back();
    EXPECT_EQ(last.sheet_index, c.sheets - 1);
    // Slots start again on each sheet: of 7 pages at 6 per sheet, the last has index 6 and lands
    // in slot 0.
    EXPECT_EQ(last.slot, (c.pages - 1) % c.per_sheet);
  }
  // 5 pages at 4 per sheet: page 5 alone in the top-left cell of sheet 2.
  auto five = n_up::sheet_layout(Sizes(5, {612, 792}), options(4));
  EXPECT_EQ(five->cells[4].tx, five->cells[0].tx);
  EXPECT_EQ(five->cells[4].ty, five->cells[0].ty);
  // 3 pages at 9 per sheet fill the top row.
  auto three = n_up::sheet_layout(Sizes(3, {612, 792}), options(9));
  EXPECT_EQ(three->cells[0].ty, three->cells[2].ty);
  // A landscape first page without landscape still gives portrait sheets.
  auto turned = n_up::sheet_layout(Sizes(1, {842, 595}), options(4));
  EXPECT_EQ(turned->sheet_width, 595);
  EXPECT_EQ(turned->sheet_height, 842);
  // Each page is fitted into its own cell.
  auto mixed = n_up::sheet_layout(Sizes{{612, 792}, {1224, 1584}}, options(2));
  EXPECT_NEAR(mixed->cells[1].scale, mixed->cells[0].scale / 2, 1e-6);
}

TEST(SheetLayout, ChecksInOrder) {
  const Sizes letter(2, {612, 792});
  struct Case {
    Sizes pages;
    NUpOptions options;
    CoreError error;
  };
  // Takes the options by value, so each case changes its own copy.
  auto with = [](NUpOptions o, auto change) {
    change(o);
    return o;
  };
  const auto bad = CoreError::invalid_argument;
  // Several cases hold more than one bad value, and the expected message shows which check runs
  // first: no pages comes before the count, the count before the margin, the margin before the
  // gap. A bad size on page 1 is reported as the sheet's, because the sheet takes its size from
  // that page. A gap of 612 leaves a cell width of exactly zero, which is refused too.
  const Case cases[] = {
      {{}, options(3, -1), CoreError::parse("el documento no tiene páginas que combinar")},
      {letter, options(3, -1),
       bad("disposición no admitida: 3 páginas por hoja (válidas: 2, 4, 6, 9)")},
      {letter, options(0),
       bad("disposición no admitida: 0 páginas por hoja (válidas: 2, 4, 6, 9)")},
      {letter, options(4, -1, -1), bad("el margen debe ser cero o más (llegó -1)")},
      {letter, options(4, NAN), bad("el margen debe ser cero o más (llegó NaN)")},
      {letter, options(4, 0, INFINITY), bad("la separación debe ser cero o más (llegó inf)")},
      {letter, with(options(4), [](NUpOptions& o) { o.frame_line_width = INFINITY; }),
       bad("el grosor de la línea debe ser cero o más (llegó inf)")},
      {letter, with(options(4), [](NUpOptions& o) { o.frame_line_width = -0.5f; }),
       bad("el grosor de la línea debe ser cero o más (llegó -0.5)")},
      {letter,
       with(options(4),
            [](NUpOptions& o) {
              o.sheet_size = std::pair{0.0f, NAN};
            }),
       bad("el ancho de la hoja debe ser un número positivo (llegó 0)")},
      {letter,
       with(options(4),
            [](NUpOptions& o) {
              o.sheet_size = std::pair{100.0f, NAN};
            }),
       bad("el alto de la hoja debe ser un número positivo (llegó NaN)")},
      {{{-612, 792}},
       options(4),
       bad("el ancho de la hoja debe ser un número positivo (llegó -612)")},
      {letter, options(4, 310),
       bad("el margen y la separación no dejan sitio para las páginas en la hoja")},
      {letter, options(4, 0, 612),
       bad("el margen y la separación no dejan sitio para las páginas en la hoja")},
      {{{612, 792}, {-5, 792}},
       options(4),
       bad("el ancho de la página 2 debe ser un número positivo (llegó -5)")},
      {{{612, 792}, {612, INFINITY}},
       options(4),
       bad("el alto de la página 2 debe ser un número positivo (llegó inf)")},
  };
  for (const auto& c : cases) {
    auto l = n_up::sheet_layout(c.pages, c.options);
    ASSERT_FALSE(l) << c.error.message;
    EXPECT_EQ(l.error(), c.error);
  }
  // Zero is the lowest margin and gap allowed and must pass.
  EXPECT_TRUE(n_up::sheet_layout(letter, options(4, 0, 0)));
}

TEST(NUp, EachPageInItsSlot) {
  const std::array<std::array<int, 3>, 4> colours{
      {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}}};
  const char* fills[] = {"1 0 0", "0 1 0", "0 0 1", "1 1 0"};
  PdfBuilder b;
  for (const char* f : fills) b.page(PageShape().drawing(fill(f)));
  const Bytes input = b.build();
  // Kept to show that n_up leaves its input bytes unchanged.
  const Bytes copy = input;
  const NUpOptions o = options(4, 20, 10);
  auto out = n_up::n_up(input, o);
  ASSERT_TRUE(out) << error::fmt(out.error());
  EXPECT_EQ(input, copy);
  auto check = testing::qpdf_check(*out);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(testing::pdfinfo(*out).output.find("Pages:           1\n"), std::string::npos);

  auto layout = n_up::sheet_layout(Sizes(4, {612, 792}), o);
  auto sheet = testing::render_page(*out, 1);
  // At the default resolution one pixel is one point, so layout coordinates can be used as pixel
  // positions directly.
  ASSERT_EQ(sheet.width, 612);
  for (const auto& cell : layout->cells) {
    const int x = static_cast<int>(cell.tx + cell.scaled_width / 2);
    // Samples the centre of the placed page, far from edges where colours blend. Subtracting from
    // 792 turns a height above the bottom into a row from the top.
    const int y = static_cast<int>(792 - (cell.ty + cell.scaled_height / 2));
    EXPECT_TRUE(near(sheet.at(x, y), colours[cell.page_index]))
        << "page " << cell.page_index + 1 << " at " << x << "," << y;
  }
  // The margin stays empty.
  EXPECT_TRUE(near(sheet.at(10, 10), {255, 255, 255}));
  EXPECT_TRUE(near(sheet.at(306, 396), {255, 255, 255}));  // the gap between cells
}

TEST(NUp, RotatedPagePlacedUpright) {
  // Red in the unrotated lower-left quadrant, shown turned by /Rotate 90.
  const Bytes input =
      PdfBuilder().page(PageShape().rotated(90).drawing("1 0 0 rg 0 0 306 396 re f")).build();
  auto out = n_up::n_up(input, options(2));
  ASSERT_TRUE(out) << error::fmt(out.error());
  // The layout gets the size as shown, 792 by 612, because the quarter turn swaps width and
  // height.
  auto layout = n_up::sheet_layout(Sizes{{792, 612}}, options(2));
  const auto& cell = layout->cells[0];
  EXPECT_GT(cell.scaled_width, cell.scaled_height);
  auto before = testing::render_page(input, 1);
  auto sheet = testing::render_page(*out, 1);
  int red = 0;
  // Compares the centres of the four quadrants before and after. A page placed on its side or
  // mirrored would show the red in another quadrant.
  for (double fx : {0.25, 0.75}) {
    for (double fy : {0.25, 0.75}) {
      const bool was =
          near(before.at(static_cast<int>(fx * before.width), static_cast<int>(fy * before.height)),
               {255, 0, 0});
      const int x = static_cast<int>(cell.tx + fx * cell.scaled_width);
      // fy counts down from the top of the page while ty is its bottom edge, hence 1 - fy.
      const int y = static_cast<int>(sheet.height - (cell.ty + (1 - fy) * cell.scaled_height));
      EXPECT_EQ(near(sheet.at(x, y), {255, 0, 0}), was) << fx << " " << fy;
      red += was;
    }
  }
  // Exactly one quadrant must be red. If the source rendered blank, all the comparisons above
  // would agree without proving anything.
  EXPECT_EQ(red, 1);
}

TEST(NUp, FramesAroundScaledPages) {
  // Page 2 has no content and still gets its frame.
  testing::RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>");
  raw.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  raw.stream(5, "", "0 0 1 rg 0 0 612 792 re f");
  NUpOptions o = options(2, 10, 10);
  o.frame_lines = true;
  o.frame_line_width = 2;
  auto out = n_up::n_up(raw.build(), o);
  ASSERT_TRUE(out) << error::fmt(out.error());
  auto check = testing::qpdf_check(*out);
  EXPECT_EQ(check.status, 0) << check.output;
  auto layout = n_up::sheet_layout(Sizes(2, {612, 792}), o);

  auto doc = doc::load_document(*out);
  auto pages = doc::get_pages_or_err(*doc);
  auto contents = doc::lookup(*doc, pages->front())->getKey("/Contents").getArrayAsVector();
  // The contents are kept as separate streams, so the frames can be compared on their own.
  ASSERT_EQ(contents.size(), 3u);  // page 1 drawn and framed, page 2 framed
  auto text = [&](std::size_t i) {
    auto d = doc::decode_stream(contents[i]);
    return std::string(d->begin(), d->end());
  };
  // Builds the expected frame with the same number formatting as the document code, so the text
  // can be compared exactly without depending on rounding.
  auto frame = [](const NUpCell& c) {
    return "q\n0.55 G\n2 w\n" + doc::format_real(c.tx) + " " + doc::format_real(c.ty) + " " +
           doc::format_real(c.scaled_width) + " " + doc::format_real(c.scaled_height) + " re\nS\nQ";
  };
  EXPECT_TRUE(text(0).find("/QuilletNUp0 Do") != std::string::npos) << text(0);
  EXPECT_EQ(text(1), frame(layout->cells[0]));
  EXPECT_EQ(text(2), frame(layout->cells[1]));

  // The frame line of the empty page shows grey on the rendered sheet.
  auto sheet = testing::render_page(*out, 1, 144);
  const auto& c = layout->cells[1];
  // At 144 dpi a point is two pixels. The sample sits in the middle of the bottom edge, where the
  // line, 2 points wide, covers four pixels.
  const int x = static_cast<int>(2 * (c.tx + c.scaled_width / 2));
  const int y = static_cast<int>(2 * (792 - c.ty));
  // A grey level of 0.55 comes to 0.55 * 255, about 140, in each channel.
  EXPECT_TRUE(near(sheet.at(x, y), {140, 140, 140})) << sheet.at(x, y)[0];
}

// Each failure keeps its own kind: unreadable bytes, an unsupported count of 5, and a file that
// needs a password. The layout's error reaches the caller of n_up with its kind intact.
TEST(NUp, BadInput) {
  auto garbage = n_up::n_up(testing::to_bytes("%PDF-1.4 nothing"), options(4));
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, CoreErrorKind::Parse);
  auto layout_error = n_up::n_up(testing::simple_pdf(2), options(5));
  ASSERT_FALSE(layout_error);
  EXPECT_EQ(layout_error.error().kind, CoreErrorKind::InvalidArgument);
  auto locked = n_up::n_up(PdfBuilder().page().encrypt({.user_password = "u"}).build(), options(4));
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind, CoreErrorKind::Encrypted);
}

}  // namespace
}  // namespace zv
