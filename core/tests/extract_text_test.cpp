#include "zvcore/tools/extract_text.h"

#include <gtest/gtest.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <memory>
#include <thread>

#include "zvtest/pdf_fixtures.h"
#include "zvtest/shaped_pdfs.h"

namespace zv {
namespace {

using testing::PageShape;
using testing::PdfBuilder;
using testing::RawPdf;

PageShape drawing(std::string content) {
  PageShape shape;
  shape.content = std::move(content);
  return shape;
}

testing::Encryption user_password(std::string password) {
  testing::Encryption e;
  e.user_password = std::move(password);
  return e;
}

// Three pages of distinct text; page 2 has a non-ASCII letter (WinAnsi é).
testing::Bytes three_pages() {
  return PdfBuilder()
      .page(drawing("BT /F1 18 Tf 72 700 Td (First page) Tj 0 -30 Td (second line) Tj ET"))
      .page(drawing("BT /F1 18 Tf 72 700 Td (Caf\351 au lait) Tj ET"))
      .page(drawing("BT /F1 18 Tf 72 700 Td (Third) Tj ET"))
      .build();
}

std::string reference_text(const testing::Bytes& pdf, const std::vector<int>& pages) {
  std::string out;
  for (int n : pages) {
    const std::string range = "-f " + std::to_string(n) + " -l " + std::to_string(n);
    out += testing::pdftotext(pdf, "-nopgbrk " + range).output;
  }
  return out;
}

TEST(ExtractText, PagesInListOrderMatchPdftotext) {
  const auto pdf = three_pages();
  const std::string whole = testing::pdftotext(pdf, "-nopgbrk").output;
  ASSERT_NE(whole.find("Caf\xC3\xA9 au lait"), std::string::npos) << whole;

  struct Case {
    std::optional<PageSelection> pages;
    std::vector<int> reference;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {1, 2, 3}},     {PageSelection{}, {1, 2, 3}},
      {PageSelection{2, 1}, {2, 1}}, {PageSelection{1, 1}, {1, 1}},
      {PageSelection{3}, {3}},       {PageSelection{2, 3, 2}, {2, 3, 2}},
  };
  for (const auto& c : cases) {
    auto text = extract_text::extract_text(pdf, c.pages);
    ASSERT_TRUE(text) << error::fmt(text.error());
    EXPECT_EQ(*text, reference_text(pdf, c.reference));
  }
  EXPECT_EQ(*extract_text::extract_text(pdf), whole);
}

// Colour plays no part in the text: pages drawn in ICC-based spaces give the
// text of the same pages drawn in device spaces.
TEST(ExtractText, IccBasedColourLeavesTheTextAsItIs) {
  testing::ReportShape shape;
  shape.pages = 6;
  const Bytes icc = testing::report_pdf(shape);
  shape.icc = false;
  const Bytes device = testing::report_pdf(shape);
  auto with_icc = extract_text::extract_text(icc);
  auto without = extract_text::extract_text(device);
  ASSERT_TRUE(with_icc) << error::fmt(with_icc.error());
  ASSERT_TRUE(without) << error::fmt(without.error());
  EXPECT_EQ(*with_icc, *without);
  for (int page = 1; page <= shape.pages; ++page) {
    for (const auto& line : testing::report_lines(shape, page)) {
      EXPECT_NE(with_icc->find(line), std::string::npos) << line;
    }
  }
}

// A field tree deeper than the program walks is read without the form (the
// extractor's time grows about as the square of its depth); the page's text
// is all there.
TEST(ExtractText, DeepFieldTreesLeaveTheTextAsItIs) {
  auto text = extract_text::extract_text(testing::deep_field_tree_pdf(40));
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_NE(text->find("Hello"), std::string::npos) << *text;
}

// Saves nested past the renderer's bound (the extractor kept a copy of the
// graphics state for each: a gigabyte for a million of them) are left out
// with the restores that match them, in page contents, across the streams
// of a page's contents, in forms and in Type 3 glyphs; the text is all there.
TEST(ExtractText, DeeplyNestedSavesLeaveTheTextAsItIs) {
  std::string saves, restores;
  for (int i = 0; i < 100'000; ++i) saves += "q ", restores += "Q ";
  const std::string text = "BT /F1 12 Tf 20 50 Td (deep) Tj ET ";
  const std::string after = "BT /F1 12 Tf 20 30 Td (after) Tj ET";
  struct Case {
    const char* label;
    testing::Bytes pdf;
    std::string expected;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"never restored",
       testing::raw_pages({testing::RawPage(saves + text, "", testing::Box{0, 0, 200, 100})})
           .build(),
       "deep"});
  cases.push_back({"restored, then more",
                   testing::raw_pages({testing::RawPage(saves + text + restores + after, "",
                                                        testing::Box{0, 0, 200, 100})})
                       .build(),
                   "deep\nafter"});
  {
    // The saves in one stream, the text in the next.
    testing::RawPdf raw = testing::raw_pages(
        {testing::RawPage("", "/Contents [11 0 R 4 0 R]", testing::Box{0, 0, 200, 100})});
    raw.stream(11, "", saves);
    raw.stream(4, "", "(q q q) pop " + text);
    cases.push_back({"across streams", raw.build(), "deep"});
  }
  {
    testing::RawPdf raw = testing::raw_pages(
        {testing::RawPage("/X Do", "/Resources << /Font << /F1 3 0 R >> /XObject << /X 4 0 R >> >>",
                          testing::Box{0, 0, 200, 100})});
    raw.stream(
        4,
        "/Type /XObject /Subtype /Form /BBox [0 0 200 100] /Resources << /Font << /F1 3 0 R >> >>",
        saves + text);
    cases.push_back({"in a form", raw.build(), "deep"});
  }
  cases.push_back(
      {"in a Type 3 glyph", testing::type3_page(saves, "<< /Font << /T3 4 0 R >> >>"), "a"});
  for (const auto& c : cases) {
    auto got = extract_text::extract_text(c.pdf);
    ASSERT_TRUE(got) << c.label << ": " << got.error().message;
    std::string trimmed = *got;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' '))
      trimmed.pop_back();
    EXPECT_EQ(trimmed, c.expected) << c.label;
  }
}

// Two pages of Helvetica whose ToUnicode map gives "A" and "B" the UTF-16
// code units a and b.
Bytes mapped_letters_pdf(const std::string& a, const std::string& b) {
  RawPdf raw = testing::raw_pages({testing::RawPage("BT /F1 18 Tf 72 700 Td (AB plain) Tj ET"),
                                   testing::RawPage("BT /F1 18 Tf 72 700 Td (second page) Tj ET")});
  raw.object(3,
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
             "/ToUnicode 4 0 R >>");
  raw.stream(4, "",
             "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
             "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
             "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
             "1 begincodespacerange <00> <FF> endcodespacerange\n"
             "2 beginbfchar <41> <" +
                 a + "> <42> <" + b +
                 "> endbfchar\n"
                 "endcmap CMapName currentdict /CMap defineresource pop end end\n");
  return raw.build();
}

// The listed pages' text as poppler's C++ binding gives it, each without
// its closing form feed.
std::string binding_text(const Bytes& pdf, const std::vector<int>& pages) {
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(
      reinterpret_cast<const char*>(pdf.data()), static_cast<int>(pdf.size())));
  if (!doc) return "(no document)";
  std::string out;
  for (int n : pages) {
    std::unique_ptr<poppler::page> page(doc->create_page(n - 1));
    if (!page) return "(no page)";
    const auto utf8 =
        page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    std::string text(utf8.begin(), utf8.end());
    if (!text.empty() && text.back() == '\f') text.pop_back();
    out += text;
  }
  return out;
}

// The extractor takes each page's UTF-8 as poppler's text device writes it,
// and goes through the C++ binding (whose round trip through UTF-16 cuts the
// text at a NUL or at a sequence that is not UTF-8) only for a page that
// needs it: either way the text is the binding's, byte for byte.
TEST(ExtractText, TextIsTheBindingsWhateverTheMappedCharacters) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
  } cases[] = {
      {"letters", "0058", "0059"},
      {"beyond the first plane", "D83DDE00", "0059"},
      {"byte order mark and a noncharacter", "FEFF", "FFFE"},
      {"lone surrogate", "D800", "0059"},
      {"low surrogate first", "DC00", "D800"},
      {"two surrogates of one kind", "D800D800", "0059"},
      {"NUL alone", "0000", "0059"},
      {"NUL after a control character", "00110000", "0059"},
      {"NUL before a letter", "00000041", "0059"},
      {"NUL inside a word", "0041000000420043", "0059"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes pdf = mapped_letters_pdf(c.a, c.b);
    auto text = extract_text::extract_text(pdf, PageSelection{1, 2, 1});
    ASSERT_TRUE(text) << error::fmt(text.error());
    EXPECT_EQ(*text, binding_text(pdf, {1, 2, 1}));
    EXPECT_NE(text->find("second page"), std::string::npos) << *text;
  }
}

TEST(ExtractText, PagesWithoutTextGiveEmptyText) {
  const auto pdf = PdfBuilder().pages(2, drawing("")).build();
  auto text = extract_text::extract_text(pdf);
  ASSERT_TRUE(text) << error::fmt(text.error());
  EXPECT_EQ(*text, "");
}

TEST(ExtractText, ProtectedOnlyByOwnerPasswordIsRead) {
  auto locked = PdfBuilder()
                    .page(drawing("BT /F1 18 Tf 72 700 Td (Sealed text) Tj ET"))
                    .encrypt(user_password(""))
                    .build();
  auto text = extract_text::extract_text(locked);
  ASSERT_TRUE(text) << error::fmt(text.error());
  EXPECT_NE(text->find("Sealed text"), std::string::npos) << *text;
  // pdftotext is given the password qpdf uses for an owner-only file.
  EXPECT_EQ(*text, testing::pdftotext(locked, "-nopgbrk -upw ''").output);
}

TEST(ExtractText, Failures) {
  const auto pdf = three_pages();
  struct Case {
    testing::Bytes input;
    PageSelection pages;
    CoreError expected;
  };
  const auto no_pages = RawPdf()
                            .object(1, "<< /Type /Catalog /Pages 2 0 R >>")
                            .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
                            .build();
  const std::vector<Case> cases = {
      {pdf, {0}, CoreError::invalid_argument("la página 0 no existe en el PDF")},
      {pdf, {4}, CoreError::invalid_argument("la página 4 no existe en el PDF")},
      {pdf, {2, 9, 12}, CoreError::invalid_argument("la página 9 no existe en el PDF")},
      {no_pages, {}, CoreError::parse("el PDF de entrada no tiene páginas")},
      {PdfBuilder().page().encrypt(user_password("secret")).build(),
       {},
       CoreError::encrypted(std::string(kEncryptedInputMessage))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.message);
    auto text = extract_text::extract_text(c.input, c.pages);
    ASSERT_FALSE(text) << *text;
    EXPECT_EQ(text.error(), c.expected);
  }
  for (const auto& junk : {testing::Bytes{}, testing::to_bytes("not a pdf at all")}) {
    auto text = extract_text::extract_text(junk);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind, CoreErrorKind::Parse);
  }
}

TEST(ExtractText, OversizedStreamsOfListedPagesFail) {
  // Page 2 draws a content stream, page 3 a form, each decoding past the cap.
  const std::string bomb = testing::deflated_zeros(kMaxDecodedStreamBytes + 1);
  const auto pdf =
      RawPdf()
          .object(1, "<< /Type /Catalog /Pages 2 0 R >>")
          .object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>")
          .object(3,
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R "
                  "/Resources << /Font << /F1 9 0 R >> >> >>")
          .object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 7 0 R >>")
          .object(5,
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R "
                  "/Resources << /XObject << /X 8 0 R >> >> >>")
          .stream(6, "", "BT /F1 12 Tf 10 100 Td (Fine) Tj ET")
          .stream(7, "/Filter /FlateDecode", bomb)
          .stream(8, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Filter /FlateDecode", bomb)
          .object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
          .build();
  auto first = extract_text::extract_text(pdf, PageSelection{1});
  ASSERT_TRUE(first) << error::fmt(first.error());
  EXPECT_EQ(*first, reference_text(pdf, {1}));
  EXPECT_NE(first->find("Fine"), std::string::npos);
  for (std::uint32_t page : {2u, 3u}) {
    auto text = extract_text::extract_text(pdf, PageSelection{1, page});
    ASSERT_FALSE(text) << "page " << page;
    EXPECT_EQ(text.error().kind, CoreErrorKind::LimitExceeded) << text.error().message;
  }
}

TEST(ExtractText, ConcurrentCallsAgree) {
  const auto pdf = three_pages();
  const auto expected = extract_text::extract_text(pdf);
  ASSERT_TRUE(expected);
  std::vector<std::string> results(4);
  std::vector<std::thread> workers;
  for (auto& r : results) {
    workers.emplace_back([&pdf, &r] {
      for (int i = 0; i < 5; ++i) r = extract_text::extract_text(pdf).value_or("failed");
    });
  }
  for (auto& w : workers) w.join();
  for (const auto& r : results) EXPECT_EQ(r, *expected);
}

}  // namespace
}  // namespace zv
