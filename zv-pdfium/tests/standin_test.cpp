// The stand-in as a renderer library: geometry, bitmaps, flags and search.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zvcore/pdfium/fpdf_api.h"
#include "zvcore/types.h"
#include "zvtest/bulky_pages.h"
#include "zvtest/pdf_fixtures.h"

namespace zv::testing {
namespace {

struct Doc {
  explicit Doc(Bytes b, const char* password = nullptr) : bytes(std::move(b)) {
    doc = FPDF_LoadMemDocument64(bytes.data(), bytes.size(), password);
  }
  ~Doc() {
    if (doc) FPDF_CloseDocument(doc);
  }
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
  Bytes bytes;
  FPDF_DOCUMENT doc = nullptr;
};

struct Page {
  Page(FPDF_DOCUMENT doc, int index) : page(FPDF_LoadPage(doc, index)) {}
  ~Page() {
    if (page) FPDF_ClosePage(page);
  }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  FPDF_PAGE page;
};

struct Bitmap {
  Bitmap(int w, int h, int format) : bitmap(FPDFBitmap_CreateEx(w, h, format, nullptr, 0)) {}
  ~Bitmap() { FPDFBitmap_Destroy(bitmap); }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  const std::uint8_t* at(int x, int y, int bpp) const {
    return static_cast<const std::uint8_t*>(FPDFBitmap_GetBuffer(bitmap)) +
           static_cast<std::ptrdiff_t>(y) * FPDFBitmap_GetStride(bitmap) + x * bpp;
  }
  FPDF_BITMAP bitmap;
};

// A 200 x 100 page with a red square at PDF (20..40, 60..80).
Bytes square_page(const std::string& extra = "", const std::string& more_content = "") {
  return raw_pages(
             {RawPage("1 0 0 rg 20 60 20 20 re f " + more_content, extra, Box{0, 0, 200, 100})})
      .build();
}

TEST(Standin, LastErrorIsKeptPerThread) {
  FPDF_InitLibrary();
  const Bytes garbage = to_bytes("not a PDF");
  const Bytes locked = PdfBuilder().pages(1).encrypt({.user_password = "x", .revision = 4}).build();
  unsigned long first = 0, second = 0, first_again = 0;
  std::thread a([&] {
    EXPECT_EQ(FPDF_LoadMemDocument64(garbage.data(), garbage.size(), nullptr), nullptr);
    first = FPDF_GetLastError();
    std::thread b([&] {
      EXPECT_EQ(FPDF_LoadMemDocument64(locked.data(), locked.size(), ""), nullptr);
      second = FPDF_GetLastError();
    });
    b.join();
    first_again = FPDF_GetLastError();
  });
  a.join();
  EXPECT_EQ(first, unsigned{FPDF_ERR_FORMAT});
  EXPECT_EQ(second, unsigned{FPDF_ERR_PASSWORD});
  EXPECT_EQ(first_again, unsigned{FPDF_ERR_FORMAT});
}

// What FPDF_PageToDevice says about a point is where rendering puts it, for
// every page rotation and every extra rotation, on a cropped page.
TEST(Standin, PageToDeviceAgreesWithRendering) {
  for (int page_rotation : {0, 90, 180, 270}) {
    Doc d(square_page("/CropBox [10 5 190 95] /Rotate " + std::to_string(page_rotation)));
    ASSERT_TRUE(d.doc);
    Page p(d.doc, 0);
    ASSERT_TRUE(p.page);
    const bool quarter = page_rotation % 180 == 90;
    EXPECT_FLOAT_EQ(FPDF_GetPageWidthF(p.page), quarter ? 90 : 180);
    for (int rotate = 0; rotate < 4; ++rotate) {
      const bool turned = (page_rotation / 90 + rotate) % 2 == 1;
      const int w = turned ? 180 : 360, h = turned ? 360 : 180;  // scale 2
      Bitmap bmp(w + 20, h + 20, FPDFBitmap_BGRA);
      FPDFBitmap_FillRect(bmp.bitmap, 0, 0, w + 20, h + 20, 0xFFFFFFFF);
      FPDF_RenderPageBitmap(bmp.bitmap, p.page, 10, 10, w, h, rotate, FPDF_ANNOT);
      int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      ASSERT_TRUE(FPDF_PageToDevice(p.page, 10, 10, w, h, rotate, 20, 60, &x0, &y0));
      ASSERT_TRUE(FPDF_PageToDevice(p.page, 10, 10, w, h, rotate, 40, 80, &x1, &y1));
      const std::string what =
          "page " + std::to_string(page_rotation) + " extra " + std::to_string(rotate);
      EXPECT_EQ(std::abs(x1 - x0), 40) << what;
      EXPECT_EQ(std::abs(y1 - y0), 40) << what;
      const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
      const std::uint8_t* inside = bmp.at(cx, cy, 4);
      EXPECT_EQ((std::array<int, 3>{inside[0], inside[1], inside[2]}),
                (std::array<int, 3>{0, 0, 255}))
          << what;
      // Just outside each corner of the mapped square the page is white.
      for (auto [x, y] :
           {std::pair{std::min(x0, x1) - 2, cy}, std::pair{std::max(x0, x1) + 2, cy},
            std::pair{cx, std::min(y0, y1) - 2}, std::pair{cx, std::max(y0, y1) + 2}}) {
        EXPECT_EQ(bmp.at(x, y, 4)[0], 255) << what << " at " << x << "," << y;
      }
      // The margin around the device rectangle stays as it was.
      EXPECT_EQ(bmp.at(5, 5, 4)[1], 255) << what;
    }
  }
}

TEST(Standin, BitmapFormatsAndByteOrder) {
  Doc d(square_page());
  Page p(d.doc, 0);
  struct Case {
    int format;
    int bpp;
    int flags;
    std::vector<int> red;    // the square
    std::vector<int> white;  // the page
  } cases[] = {
      {FPDFBitmap_BGRA, 4, 0, {0, 0, 255, 255}, {255, 255, 255, 255}},
      {FPDFBitmap_BGRA, 4, FPDF_REVERSE_BYTE_ORDER, {255, 0, 0, 255}, {255, 255, 255, 255}},
      {FPDFBitmap_BGRx, 4, 0, {0, 0, 255}, {255, 255, 255}},
      {FPDFBitmap_BGR, 3, 0, {0, 0, 255}, {255, 255, 255}},
      {FPDFBitmap_BGR, 3, FPDF_REVERSE_BYTE_ORDER, {255, 0, 0}, {255, 255, 255}},
      {FPDFBitmap_Gray, 1, 0, {76}, {255}},
      {FPDFBitmap_BGRA, 4, FPDF_GRAYSCALE, {76, 76, 76, 255}, {255, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    Bitmap bmp(200, 100, c.format);
    ASSERT_TRUE(bmp.bitmap);
    EXPECT_EQ(FPDFBitmap_GetFormat(bmp.bitmap), c.format);
    EXPECT_GE(FPDFBitmap_GetStride(bmp.bitmap), 200 * c.bpp);
    FPDFBitmap_FillRect(bmp.bitmap, 0, 0, 200, 100, 0xFFFFFFFF);
    FPDF_RenderPageBitmap(bmp.bitmap, p.page, 0, 0, 200, 100, 0, c.flags);
    const std::uint8_t* in = bmp.at(30, 30, c.bpp);
    const std::uint8_t* out = bmp.at(100, 50, c.bpp);
    for (std::size_t i = 0; i < c.red.size(); ++i) {
      EXPECT_EQ(in[i], c.red[i]) << "format " << c.format << " flags " << c.flags << " byte " << i;
      EXPECT_EQ(out[i], c.white[i]) << "format " << c.format << " byte " << i;
    }
  }
  EXPECT_EQ(FPDFBitmap_CreateEx(0, 10, FPDFBitmap_BGRA, nullptr, 0), nullptr);
  EXPECT_EQ(FPDFBitmap_CreateEx(10, 10, 9, nullptr, 0), nullptr);
  EXPECT_EQ(FPDFBitmap_CreateEx(10, 10, FPDFBitmap_BGRA, nullptr, 8), nullptr);  // stride too small
}

// A bitmap that was not filled keeps straight (not premultiplied) alpha.
TEST(Standin, TransparentBitmapsKeepStraightAlpha) {
  RawPdf raw =
      raw_pages({RawPage("1 0 0 rg 20 60 20 20 re f /G1 gs 0 0 1 rg 100 20 40 40 re f",
                         "/Resources << /ExtGState << /G1 4 0 R >> >>", Box{0, 0, 200, 100})});
  raw.object(4, "<< /Type /ExtGState /ca 0.5 >>");
  Doc d(raw.build());
  Page p(d.doc, 0);
  Bitmap bmp(200, 100, FPDFBitmap_BGRA);
  FPDF_RenderPageBitmap(bmp.bitmap, p.page, 0, 0, 200, 100, 0, 0);
  EXPECT_EQ(bmp.at(5, 5, 4)[3], 0);
  const std::uint8_t* half = bmp.at(120, 60, 4);
  EXPECT_EQ(half[0], 255);  // full blue at half coverage
  EXPECT_NEAR(half[3], 128, 1);
  // A caller's own buffer is drawn into in place.
  std::vector<std::uint8_t> own(200 * 4 * 100, 0xFF);
  FPDF_BITMAP borrowed = FPDFBitmap_CreateEx(200, 100, FPDFBitmap_BGRA, own.data(), 800);
  ASSERT_EQ(FPDFBitmap_GetBuffer(borrowed), own.data());
  FPDF_RenderPageBitmap(borrowed, p.page, 0, 0, 200, 100, 0, 0);
  FPDFBitmap_Destroy(borrowed);
  EXPECT_EQ(own[(30 * 200 + 30) * 4 + 2], 255);
  EXPECT_EQ(own[(30 * 200 + 30) * 4 + 0], 0);
}

TEST(Standin, AnnotationsOnlyWithTheFlag) {
  RawPdf raw = raw_pages({RawPage("", "/Annots [4 0 R]", Box{0, 0, 200, 100})});
  raw.object(4, "<< /Type /Annot /Subtype /Square /Rect [50 20 150 80] /AP << /N 5 0 R >> >>");
  raw.stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 100 60]", "0 0 1 rg 0 0 100 60 re f");
  Doc d(raw.build());
  Page p(d.doc, 0);
  for (int flags : {FPDF_ANNOT, 0, FPDF_ANNOT}) {
    Bitmap bmp(200, 100, FPDFBitmap_BGRA);
    FPDFBitmap_FillRect(bmp.bitmap, 0, 0, 200, 100, 0xFFFFFFFF);
    FPDF_RenderPageBitmap(bmp.bitmap, p.page, 0, 0, 200, 100, 0, flags);
    EXPECT_EQ(bmp.at(100, 50, 4)[2], flags ? 0 : 255) << flags;
  }
}

std::u16string u16(const char* s) {
  std::u16string out;
  while (*s) out.push_back(static_cast<char16_t>(*s++));
  return out;
}

int count_matches(FPDF_TEXTPAGE text, const char* query, unsigned long flags, int start = 0) {
  const std::u16string q = u16(query);
  FPDF_SCHHANDLE s =
      FPDFText_FindStart(text, reinterpret_cast<FPDF_WIDESTRING>(q.c_str()), flags, start);
  int n = 0;
  while (FPDFText_FindNext(s)) ++n;
  FPDFText_FindClose(s);
  return n;
}

TEST(Standin, SearchFlagsAndStart) {
  Doc d(
      raw_pages({RawPage("BT /F1 12 Tf 20 50 Td (cat concat Cat) Tj ET", "", Box{0, 0, 200, 100})})
          .build());
  Page p(d.doc, 0);
  FPDF_TEXTPAGE text = FPDFText_LoadPage(p.page);
  ASSERT_TRUE(text);
  EXPECT_EQ(count_matches(text, "cat", 0), 3);
  EXPECT_EQ(count_matches(text, "cat", FPDF_MATCHCASE), 2);
  EXPECT_EQ(count_matches(text, "cat", FPDF_MATCHWHOLEWORD), 2);
  EXPECT_EQ(count_matches(text, "cat", FPDF_MATCHCASE | FPDF_MATCHWHOLEWORD), 1);
  EXPECT_EQ(count_matches(text, "cat", 0, 1), 2);
  EXPECT_EQ(count_matches(text, "cat", 0, -1), 0);
  EXPECT_EQ(count_matches(text, "", 0), 0);
  const std::u16string q = u16("concat");
  FPDF_SCHHANDLE s = FPDFText_FindStart(text, reinterpret_cast<FPDF_WIDESTRING>(q.c_str()), 0, 0);
  ASSERT_TRUE(FPDFText_FindNext(s));
  EXPECT_EQ(FPDFText_GetSchResultIndex(s), 4);
  EXPECT_EQ(FPDFText_GetSchCount(s), 6);
  EXPECT_EQ(FPDFText_CountRects(text, 4, 6), 1);
  double l = 0, t = 0, r = 0, b = 0;
  ASSERT_TRUE(FPDFText_GetRect(text, 0, &l, &t, &r, &b));
  EXPECT_GT(r, l);
  EXPECT_GT(t, b);  // PDF space: top above bottom
  EXPECT_NEAR(b, 50 - 12 * 0.21, 1.0);
  EXPECT_FALSE(FPDFText_GetRect(text, 1, &l, &t, &r, &b));
  FPDFText_FindClose(s);
  FPDFText_ClosePage(text);
}

TEST(Standin, FormEnvironmentAndType) {
  Doc plain(square_page());
  FPDF_FORMFILLINFO info{};
  info.version = 3;
  EXPECT_EQ(FPDFDOC_InitFormFillEnvironment(plain.doc, &info), nullptr);
  info.version = 2;
  FPDF_FORMHANDLE form = FPDFDOC_InitFormFillEnvironment(plain.doc, &info);
  ASSERT_TRUE(form);
  EXPECT_EQ(FPDF_GetFormType(plain.doc), FORMTYPE_NONE);
  FPDFDOC_ExitFormFillEnvironment(form);

  Doc acro(raw_pages({RawPage()}, "/AcroForm << /Fields [] >>").build());
  EXPECT_EQ(FPDF_GetFormType(acro.doc), FORMTYPE_ACRO_FORM);
  Doc xfa(
      raw_pages({RawPage()}, "/AcroForm << /Fields [] /XFA [] >> /NeedsRendering true").build());
  EXPECT_EQ(FPDF_GetFormType(xfa.doc), FORMTYPE_XFA_FULL);
}

// ---- pages poppler is not handed as they are ---------------------------------

// The colour at a pixel of the page drawn 200 x 100 with its annotations,
// as (red, green, blue).
std::array<int, 3> pixel(FPDF_PAGE page, int x, int y) {
  Bitmap bmp(200, 100, FPDFBitmap_BGRA);
  FPDFBitmap_FillRect(bmp.bitmap, 0, 0, 200, 100, 0xFFFFFFFF);
  FPDF_RenderPageBitmap(bmp.bitmap, page, 0, 0, 200, 100, 0, FPDF_ANNOT);
  const std::uint8_t* p = bmp.at(x, y, 4);
  return {p[2], p[1], p[0]};
}

std::string page_text(FPDF_PAGE page) {
  FPDF_TEXTPAGE text = FPDFText_LoadPage(page);
  std::string out;
  for (int i = 0; i < FPDFText_CountChars(text); ++i) {
    out.push_back(static_cast<char>(FPDFText_GetUnicode(text, i)));
  }
  FPDFText_ClosePage(text);
  return out;
}

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

constexpr std::array<int, 3> kBlack{0, 0, 0}, kWhite{255, 255, 255}, kBlue{0, 0, 255},
    kRed{255, 0, 0};

// cairo draws a Type 3 glyph by recursion: a glyph that shows itself again
// at the same size never ends. The loop is cut where it closes; the rest of
// the glyph is drawn.
TEST(StandinHostile, Type3GlyphThatDrawsItselfIsDrawnOnce) {
  for (bool through_form : {false, true}) {
    Doc d(self_drawing_type3_pdf(through_form));
    Page p(d.doc, 0);
    ASSERT_TRUE(p.page) << through_form;
    EXPECT_EQ(pixel(p.page, 30, 60), kBlack) << through_form;
    EXPECT_EQ(pixel(p.page, 100, 20), kWhite) << through_form;
  }
}

// Saves past the bound are left out together with the restores that match
// them: what the content draws, and its text, stay as they were.
TEST(StandinHostile, DeeplyNestedSavesDrawAsWritten) {
  const int n = 5000;  // past the renderer's bound
  struct Case {
    const char* label;
    std::string content;
    std::array<int, 3> colour;
  } cases[] = {
      {"balanced",
       "q 0 0 1 rg " + repeated("q ", n) + "1 0 0 rg " + repeated("Q ", n) +
           "20 20 40 40 re f BT /F1 12 Tf 100 50 Td (deep) Tj ET Q",
       kBlue},
      {"never restored",
       repeated("q ", n) + "0 0 1 rg 20 20 40 40 re f BT /F1 12 Tf 100 50 Td (deep) Tj ET", kBlue},
      // Inside strings, names, comments and inline images there are no
      // saves: counted, they would take out the last save and its restore.
      {"not operators",
       "(" + repeated("q ", n) + ") pop /q" + repeated(" /q", n) + " pop " + repeated("% q\n", n) +
           "BI /W 1 /H 1 /CS /G /BPC 8 ID q EI " +
           "q 0 0 1 rg Q 20 20 40 40 re f BT /F1 12 Tf 100 50 Td (deep) Tj ET",
       kBlack},
  };
  for (const auto& c : cases) {
    Doc d(raw_pages({RawPage(c.content, "", Box{0, 0, 200, 100})}).build());
    Page p(d.doc, 0);
    ASSERT_TRUE(p.page) << c.label;
    EXPECT_EQ(pixel(p.page, 40, 60), c.colour) << c.label;
    EXPECT_NE(page_text(p.page).find("deep"), std::string::npos) << c.label;
  }
}

// Content that decodes past the program's decode cap is drawn as empty; the
// page's annotations are still drawn.
TEST(StandinHostile, ContentPastTheDecodeCapDrawsNothing) {
  RawPdf raw = raw_pages({RawPage("", "/Annots [4 0 R]", Box{0, 0, 200, 100})});
  raw.stream(11, "/Filter /FlateDecode", deflated_zeros(kMaxDecodedStreamBytes + 1));
  raw.object(4, "<< /Type /Annot /Subtype /Square /Rect [100 20 150 80] /AP << /N 5 0 R >> >>");
  raw.stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 50 60]", "0 0 1 rg 0 0 50 60 re f");
  Doc d(raw.build());
  Page p(d.doc, 0);
  ASSERT_TRUE(p.page);
  EXPECT_EQ(pixel(p.page, 120, 50), kBlue);
  EXPECT_EQ(pixel(p.page, 40, 50), kWhite);
}

// Pages poppler would refuse or take minutes over: a field tree deeper than
// the program walks (the widget keeps its appearance), and more annotations
// than poppler loads on a page (the first ones are drawn).
TEST(StandinHostile, DeepFieldTreesAndCrowdedPagesLoad) {
  const std::string square_ap = "/AP << /N 5 0 R >>";
  std::string many;
  for (int i = 0; i < 10001; ++i) {
    many += "<< /Type /Annot /Subtype /Square /Rect [20 20 60 60] " + square_ap + " >> ";
  }
  RawPdf crowded = raw_pages({RawPage("", "/Annots [" + many + "]", Box{0, 0, 200, 100})});
  crowded.stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "0 0 1 rg 0 0 40 40 re f");
  struct Case {
    const char* label;
    Bytes pdf;
  } cases[] = {{"deep field tree", deep_field_tree_pdf(40)}, {"crowded page", crowded.build()}};
  for (const auto& c : cases) {
    Doc d(c.pdf);
    ASSERT_TRUE(d.doc) << c.label;
    FS_SIZEF size{};
    EXPECT_TRUE(FPDF_GetPageSizeByIndexF(d.doc, 0, &size)) << c.label;
    EXPECT_EQ(size.width, 200.0f) << c.label;
    Page p(d.doc, 0);
    ASSERT_TRUE(p.page) << c.label;
    EXPECT_EQ(pixel(p.page, 40, 60), kBlue) << c.label;
  }
}

// Pages poppler refuses or cannot find although the file holds them: a page
// object or annotation list of megabytes (drawn with its first annotations),
// and page trees that state more pages than they hold (the count is that of
// the pages held, and each of them loads as itself).
TEST(StandinHostile, BulkyPagesAndBrokenTreesLoad) {
  struct Case {
    BulkyPage kind;
    const char* label;
    std::vector<float> widths;  // of the pages held
    bool annotated;
  } cases[] = {
      {BulkyPage::AnnotationReferences, "10^6 annotation references", {200}, true},
      {BulkyPage::DirectAnnotations, "200,000 direct annotations", {200}, true},
      {BulkyPage::TreeLoop, "loop in the page tree", {200, 300}, false},
      {BulkyPage::CountTooHigh, "/Count past the tree", {200}, false},
  };
  for (const auto& c : cases) {
    Doc d(bulky_page_pdf(c.kind));
    ASSERT_TRUE(d.doc) << c.label;
    ASSERT_EQ(FPDF_GetPageCount(d.doc), static_cast<int>(c.widths.size())) << c.label;
    for (int i = 0; i < FPDF_GetPageCount(d.doc); ++i) {
      FS_SIZEF size{};
      EXPECT_TRUE(FPDF_GetPageSizeByIndexF(d.doc, i, &size)) << c.label << " page " << i;
      EXPECT_EQ(size.width, c.widths[static_cast<std::size_t>(i)]) << c.label << " page " << i;
      Page p(d.doc, i);
      ASSERT_TRUE(p.page) << c.label << " page " << i;
      EXPECT_EQ(FPDF_GetPageWidthF(p.page), c.widths[static_cast<std::size_t>(i)]) << c.label;
      EXPECT_EQ(pixel(p.page, 30, 70), kBlue) << c.label << " page " << i;
      EXPECT_EQ(pixel(p.page, 120, 50), c.annotated ? kRed : kWhite) << c.label << " page " << i;
    }
  }
  // A page that is no dictionary is still counted, as poppler counts it, and
  // does not load.
  Doc broken(bulky_page_pdf(BulkyPage::NotADictionary));
  ASSERT_TRUE(broken.doc);
  EXPECT_EQ(FPDF_GetPageCount(broken.doc), 1);
  EXPECT_EQ(FPDF_LoadPage(broken.doc, 0), nullptr);
}

}  // namespace
}  // namespace zv::testing
