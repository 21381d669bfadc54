/*
 * Checks joining several PDFs into one: which inputs are refused, which input a failure is blamed
 * on, and what the merged file keeps. Fixtures build the inputs in memory and merge returns new
 * bytes, which are opened again to compare page order, text and object identity. Pages keep their
 * content and the links between them, while catalog-level data such as outlines is expected to
 * stay behind.
 */
#include "zvcore/tools/merge.h"

#include <gtest/gtest.h>

#include <set>

#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::PageShape;
using testing::PdfBuilder;
using testing::RawPdf;
using Texts = std::vector<std::string>;

constexpr const char* kNoPages =
    "uno de los PDFs de entrada no tiene páginas (¿está cifrado o roto?)";

// A valid catalog with an empty page tree: it parses, so the refusal has to come from the page
// count and not from the reader.
Bytes without_pages() {
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  return raw.build();
}

TEST(Merge, RefusesBadInputs) {
  const Bytes garbage = testing::to_bytes("not a pdf");
  // A single input that is also unreadable gives the count error, so the number of inputs is
  // checked before any of them is parsed.
  auto one = merge::merge(std::vector<Bytes>{garbage});
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error(), CoreError::invalid_argument("merge requiere al menos 2 PDFs de entrada"));

  auto empty_second = merge::merge(std::vector<Bytes>{testing::simple_pdf(1), without_pages()});
  ASSERT_FALSE(empty_second);
  EXPECT_EQ(empty_second.error(), CoreError::parse(kNoPages));

  auto broken_second = merge::merge(std::vector<Bytes>{testing::simple_pdf(1), garbage});
  ASSERT_FALSE(broken_second);
  EXPECT_EQ(broken_second.error().kind, CoreErrorKind::Parse);

  // Unlike an empty password, this one keeps the file from being opened at all.
  const Bytes locked = PdfBuilder().pages(1).encrypt({.user_password = "secret"}).build();
  auto protected_input = merge::merge(std::vector<Bytes>{testing::simple_pdf(1), locked});
  ASSERT_FALSE(protected_input);
  EXPECT_EQ(protected_input.error().kind, CoreErrorKind::Encrypted);
}

// Inputs are numbered from 0 and the first one that fails is named: with a locked file at 1 and
// garbage at 2, the answer is 1.
TEST(Merge, NamesTheInputAFailureComesFrom) {
  const Bytes good = testing::simple_pdf(1);
  const Bytes garbage = testing::to_bytes("not a pdf");
  const Bytes locked = PdfBuilder().pages(1).encrypt({.user_password = "secret"}).build();
  const struct {
    std::vector<Bytes> inputs;
    std::optional<std::size_t> failed;
  } cases[] = {
      {{garbage, good, good}, 0},   {{good, good, without_pages()}, 2},
      {{good, locked, garbage}, 1}, {{good}, std::nullopt},  // not about one input
      {{good, good}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Starts at 99, which matches no case, so an empty result proves that merge cleared the value
    // and did not merely leave it alone.
    std::optional<std::size_t> failed = 99;
    auto out = merge::merge(c.inputs, failed);
    // Success is expected only when no input is to blame and there are at least two; the single
    // good file fails without blaming any input.
    EXPECT_EQ(out.has_value(), !c.failed && c.inputs.size() > 1);
    EXPECT_EQ(failed, c.failed) << c.inputs.size() << " inputs";
  }
}

// Merging a file with itself is where sharing could slip in, because both copies start with
// identical object numbers and content.
TEST(Merge, TwoCopiesShareNothing) {
  const Bytes pdf = testing::simple_pdf(3);
  const Bytes before = pdf;
  auto out = merge::merge(std::vector<Bytes>{pdf, pdf});
  ASSERT_TRUE(out) << error::fmt(out.error());
  EXPECT_EQ(pdf, before);
  testing::expect_valid_pdf(*out, 6);
  EXPECT_EQ(testing::unreachable_objects(*out), 0);
  EXPECT_EQ(testing::page_texts(*out),
            (Texts{"Page 1", "Page 2", "Page 3", "Page 1", "Page 2", "Page 3"}));
  auto q = testing::open_pdf(*out);
  // Page i and page i + 3 come from the same source page. Their content streams and fonts must be
  // separate objects, so that changing one page cannot alter its twin.
  for (int i = 1; i <= 3; ++i) {
    auto a = testing::page_at(*q, i), b = testing::page_at(*q, i + 3);
    EXPECT_NE(a.getKey("/Contents").getObjGen(), b.getKey("/Contents").getObjGen());
    EXPECT_NE(a.getKey("/Resources").getKey("/Font").getKey("/F1").getObjGen(),
              b.getKey("/Resources").getKey("/Font").getKey("/F1").getObjGen());
  }
}

TEST(Merge, InputThatOpensWithoutPasswordIsCopiedDecrypted) {
  const Bytes sealed = PdfBuilder().pages(2).encrypt({.user_password = ""}).build();
  auto out = merge::merge(std::vector<Bytes>{sealed, testing::simple_pdf(1)});
  ASSERT_TRUE(out) << error::fmt(out.error());
  testing::expect_valid_pdf(*out, 3);
  EXPECT_EQ(testing::page_texts(*out), (Texts{"Page 1", "Page 2", "Page 1"}));
  // The content was decrypted while copying, and the result must not carry the input's encryption
  // over.
  EXPECT_FALSE(testing::open_pdf(*out)->isEncrypted());
}

TEST(Merge, UnfilteredStreamsAreCompressed) {
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
  // Each line is 18 bytes, so 2000 of them make 36,000 bytes. The stream is stored without a
  // filter, which leaves the compression to merge.
  std::string content;
  for (int i = 0; i < 2000; ++i) content += "0 0 m 100 100 l S\n";
  raw.stream(4, "", content);
  const Bytes input = raw.build();
  auto out = merge::merge(std::vector<Bytes>{input, input});
  ASSERT_TRUE(out) << error::fmt(out.error());
  // Two copies of 36 kB of repetitive content, compressed like any save.
  EXPECT_LT(out->size(), input.size() / 4);
  EXPECT_EQ(testing::page_texts(*out).size(), 2u);
  EXPECT_EQ(testing::qpdf_check(*out).status, 0);
}

TEST(Merge, TextIsTheConcatenationOfTheInputs) {
  const Bytes a = testing::interactive_pdf();
  const Bytes b = testing::simple_pdf(2);
  PageShape third;
  third.content = "BT /F1 12 Tf 72 700 Td (third input) Tj ET";
  const Bytes c = PdfBuilder().page(third).build();
  auto out = merge::merge(std::vector<Bytes>{a, b, c});
  ASSERT_TRUE(out) << error::fmt(out.error());
  // Four pages from the interactive file, two from the simple one and one from the third.
  testing::expect_valid_pdf(*out, 7);
  EXPECT_EQ(
      testing::pdftotext(*out).output,
      testing::pdftotext(a).output + testing::pdftotext(b).output + testing::pdftotext(c).output);
}

TEST(Merge, PagesKeepInheritedBoxesAndRotation) {
  PageShape inherit;
  // With no box of its own, the page depends on the /MediaBox set on the page tree above it.
  inherit.media_box.reset();
  inherit.content = "BT /F1 24 Tf 20 100 Td (Turned) Tj ET";
  const Bytes turned = PdfBuilder()
                           .nested()
                           .inherit("MediaBox", "[0 0 200 400]")
                           .inherit("Rotate", "90")
                           .pages(2, inherit)
                           .version("1.7")
                           .build();
  const Bytes plain = PdfBuilder().page().version("2.0").build();
  auto out = merge::merge(std::vector<Bytes>{turned, plain});
  ASSERT_TRUE(out) << error::fmt(out.error());
  testing::expect_valid_pdf(*out, 3);
  // The inputs declare 1.7 and 2.0, so the output's version is not taken from either of them.
  EXPECT_EQ(std::string(out->begin(), out->begin() + 8), "%PDF-1.5");
  for (int page : {1, 2}) {
    // The old parents are not part of the output, so the values they supplied must travel with the
    // pages.
    EXPECT_EQ(testing::page_key(*out, page, "MediaBox"), "[ 0 0 200 400 ]");
    EXPECT_EQ(testing::page_key(*out, page, "Rotate"), "90");
  }
  EXPECT_EQ(testing::page_key(*out, 3, "MediaBox"), "[ 0 0 612 792 ]");
  // Page 3 had no rotation and must not pick one up from the neighbouring input.
  EXPECT_EQ(testing::page_key(*out, 3, "Rotate"), "");
  auto info = testing::pdfinfo(*out, "-f 1 -l 3");
  EXPECT_NE(info.output.find("Page    1 rot:   90"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Page    3 rot:   0"), std::string::npos) << info.output;

  // However deep the input trees, the output has one flat root.
  auto q = testing::open_pdf(*out);
  auto root = q->getRoot().getKey("/Pages");
  EXPECT_EQ(root.getKey("/Kids").getArrayNItems(), 3);
  for (auto page : q->getAllPages()) {
    EXPECT_EQ(page.getKey("/Parent").getObjGen(), root.getObjGen());
  }
}

TEST(Merge, DocumentLevelStructureStaysBehind) {
  auto out = merge::merge(std::vector<Bytes>{testing::interactive_pdf(), testing::simple_pdf(1)});
  ASSERT_TRUE(out) << error::fmt(out.error());
  testing::expect_valid_pdf(*out, 5);
  auto q = testing::open_pdf(*out);
  // Compares the full set of keys, so any other catalog entry brought along from an input would
  // fail here.
  EXPECT_EQ(q->getRoot().getKeys(), (std::set<std::string>{"/Pages", "/Type"}));
  EXPECT_FALSE(q->getTrailer().hasKey("/Info"));
  // Gives the number of the page a link leads to. Pages count from 1, annotations within a page
  // from 0.
  auto dest = [&](int page, int annot) {
    auto a = testing::page_at(*q, page).getKey("/Annots").getArrayItem(annot);
    return testing::page_number(*q, a.getKey("/Dest").getArrayItem(0));
  };
  // Links forward and back keep their pages.
  EXPECT_EQ(dest(1, 0), 3);
  EXPECT_EQ(dest(4, 1), 2);
  auto widget = testing::page_at(*q, 2).getKey("/Annots").getArrayItem(0);
  EXPECT_TRUE(widget.getKey("/Subtype").isNameAndEquals("/Widget"));
  // The widget's back reference must name the merged page and not drag in a second copy of the old
  // one.
  EXPECT_EQ(testing::page_number(*q, widget.getKey("/P")), 2);
  // Looks through every object, since outlines could be missing from the catalog and still have
  // been copied into the file.
  for (auto& object : q->getAllObjects()) {
    EXPECT_FALSE(object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Outlines"));
  }
}

}  // namespace
}  // namespace zv
