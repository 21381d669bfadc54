/*
 * Each test builds a PDF whose metadata is known, passes it to strip_metadata and reopens the
 * result to see what is left. The field list picks information entries and annotation authors,
 * while the final flag covers XMP, piece info and the marker segments inside JPEG images. The
 * tests set one of the two and hold the other neutral, so a failure points at one of them. The
 * last test checks the errors for encrypted and unreadable input.
 */
#include "zvcore/tools/strip_metadata.h"

#include <gtest/gtest.h>

#include "zvtest/image_fixtures.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::Bytes;
using testing::PdfBuilder;
using F = MetadataField;

// The names come back sorted, because qpdf returns the keys as a std::set. A missing /Info gives
// an empty list, the same as an empty dictionary, so a test that must tell them apart has to look
// at the trailer itself.
std::vector<std::string> info_keys(const Bytes& pdf) {
  auto o = testing::open_pdf(pdf);
  auto info = o->pdf.getTrailer().getKey("/Info");
  if (!info.isDictionary()) return {};
  auto keys = info.getKeys();
  return {keys.begin(), keys.end()};
}

// Ten entries. /Trapped and /Custom belong to none of the seven selectable fields, so they can
// only go when the whole dictionary does.
Bytes with_info() {
  return PdfBuilder()
      .page()
      .info("Title", "T")
      .info("Author", "A")
      .info("Subject", "S")
      .info("Keywords", "K")
      .info("Creator", "C")
      .info("Producer", "P")
      .info("CreationDate", "D:2020")
      .info("ModDate", "D:2021")
      .info("Trapped", "x")
      .info("Custom", "y")
      .build();
}

TEST(StripMetadata, InformationFields) {
  const Bytes pdf = with_info();
  struct Case {
    const char* name;
    // No value and an empty list are opposites: no value selects all seven fields, an empty list
    // selects none.
    std::optional<std::vector<F>> fields;
    // Must be in sorted order, since it is compared directly with what info_keys returns.
    std::vector<std::string> kept;
  };
  const std::vector<std::string> everything = {
      "/Author",  "/CreationDate", "/Creator", "/Custom", "/Keywords",
      "/ModDate", "/Producer",     "/Subject", "/Title",  "/Trapped"};
  const Case cases[] = {
      {"title only",
       std::vector<F>{F::Title},
       {"/Author", "/CreationDate", "/Creator", "/Custom", "/Keywords", "/ModDate", "/Producer",
        "/Subject", "/Trapped"}},
      {"dates and keywords, repeated",
       std::vector<F>{F::Dates, F::Keywords, F::Dates},
       {"/Author", "/Creator", "/Custom", "/Producer", "/Subject", "/Title", "/Trapped"}},
      {"all seven remove the whole dictionary",
       std::vector<F>{F::Dates, F::Title, F::Author, F::Subject, F::Keywords, F::Creator,
                      F::Producer},
       {}},
      {"no list is all seven", std::nullopt, {}},
      {"empty list removes nothing", std::vector<F>{}, everything},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = strip_metadata::strip_metadata(pdf, c.fields, false);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(testing::qpdf_check(*out).status, 0);
    EXPECT_EQ(info_keys(*out), c.kept);
  }
  // info_keys cannot show whether the dictionary is gone or just empty, so the trailer is checked
  // here.
  auto gone = strip_metadata::strip_metadata(pdf, std::nullopt, false);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(testing::open_pdf(*gone)->pdf.getTrailer().hasKey("/Info"));
  // The information object itself is not written either.
  EXPECT_EQ(std::string(gone->begin(), gone->end()).find("Custom"), std::string::npos);
}

// The annotations are stored in different ways: by reference, inline in the array, in an array
// that is itself an object, and as a popup reached through its parent. In form fields /T is the
// field's name and not an author, so it has to survive.
TEST(StripMetadata, AnnotationAuthorsSpareFormWidgets) {
  testing::RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  raw.object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R 6 0 R 7 0 R "
             "<< /Subtype /Square /Rect [0 0 9 9] /T (inline) /M (D:2020) >>] >>");
  raw.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots 9 0 R >>");
  raw.object(5,
             "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /T (Ana) /M (D:2020) /CreationDate "
             "(D:2019) /Contents (note) /Popup 8 0 R >>");
  raw.object(6, "<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /T (field) /M (D:2020) >>");
  // There is no /Subtype here, so /FT is the only sign that this is a form field.
  raw.object(7, "<< /Type /Annot /Rect [0 0 9 9] /FT /Tx /T (merged) >>");
  raw.object(8, "<< /Type /Annot /Subtype /Popup /Rect [0 0 9 9] /T (Ana) /Parent 5 0 R >>");
  // Page 2 refers to this whole array, and the annotation in it has no object number of its own.
  raw.object(9, "[<< /Subtype /Circle /Rect [0 0 9 9] /T (Luis) /CreationDate (D:2018) >>]");
  const Bytes pdf = raw.build();

  auto out = strip_metadata::strip_metadata(pdf, std::vector<F>{F::AnnotationAuthors}, false);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(testing::qpdf_check(*out).status, 0);
  auto o = testing::open_pdf(*out);
  auto pages = o->pdf.getAllPages();
  auto annots = pages[0].getKey("/Annots");
  auto text = annots.getArrayItem(0);
  EXPECT_FALSE(text.hasKey("/T"));
  EXPECT_FALSE(text.hasKey("/M"));
  EXPECT_FALSE(text.hasKey("/CreationDate"));
  EXPECT_EQ(text.getKey("/Contents").getStringValue(), "note");
  // The popup is not listed in /Annots, so it is only cleaned if /Popup is followed.
  EXPECT_FALSE(text.getKey("/Popup").hasKey("/T"));
  EXPECT_EQ(annots.getArrayItem(1).getKey("/T").getStringValue(), "field");
  EXPECT_TRUE(annots.getArrayItem(1).hasKey("/M"));
  EXPECT_EQ(annots.getArrayItem(2).getKey("/T").getStringValue(), "merged");
  EXPECT_FALSE(annots.getArrayItem(3).hasKey("/T"));
  EXPECT_FALSE(annots.getArrayItem(3).hasKey("/M"));
  auto second = pages[1].getKey("/Annots").getArrayItem(0);
  EXPECT_FALSE(second.hasKey("/T"));
  EXPECT_FALSE(second.hasKey("/CreationDate"));

  // Without the choice annotations keep their authors.
  auto kept = strip_metadata::strip_metadata(pdf, std::nullopt, false);
  ASSERT_TRUE(kept);
  auto reopened = testing::open_pdf(*kept);
  auto first = reopened->pdf.getAllPages()[0];
  EXPECT_TRUE(first.getKey("/Annots").getArrayItem(0).hasKey("/T"));
}

// The empty field list keeps the information fields out of it, so every removal checked here comes
// from the flag.
TEST(StripMetadata, XmpPieceInfoAndJpegSegments) {
  const Bytes jpeg = testing::make_jpeg(testing::solid_image(8, 8, {1, 2, 3}));
  // Adds an APP1 segment right after the start marker. Stripping it must give back the original
  // jpeg byte for byte.
  const Bytes tagged = testing::insert_after_soi(jpeg, testing::jpeg_segment(0xE1, "Exif"));
  const std::string tagged_s(tagged.begin(), tagged.end());
  testing::RawPdf raw;
  // Object 5 is referenced from the catalog and from image 6. Both references have to go, or the
  // XMP stream would still be written.
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /PieceInfo << /A << >> >> >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 8 8] /LastModified (D:2020) "
             "/Resources << /XObject << /A 6 0 R /B 7 0 R /C 8 0 R >> >> /Contents 4 0 R >>");
  raw.stream(4, "", "q 8 0 0 8 0 0 cm /A Do Q");
  raw.stream(5, "/Type /Metadata /Subtype /XML", "<x:xmpmeta>secret-xmp</x:xmpmeta>");
  const std::string image =
      "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 ";
  raw.stream(6, image + "/Filter [/DCTDecode] /Metadata 5 0 R", tagged_s);
  raw.stream(7, image + "/Filter /DCTDecode", tagged_s);
  // The JPEG filter is not the only one here, and the data is not valid Flate, so the stream has
  // to pass through without being decoded.
  raw.stream(8, image + "/Filter [/FlateDecode /DCTDecode]", "not touched");
  const Bytes pdf = raw.build();

  auto out = strip_metadata::strip_metadata(pdf, std::vector<F>{}, true);
  ASSERT_TRUE(out) << out.error().message;
  const std::string text(out->begin(), out->end());
  auto o = testing::open_pdf(*out);
  auto root = o->pdf.getRoot();
  EXPECT_FALSE(root.hasKey("/Metadata"));
  EXPECT_FALSE(root.hasKey("/PieceInfo"));
  QPDFObjectHandle page = o->pdf.getAllPages()[0];
  EXPECT_FALSE(page.hasKey("/LastModified"));
  // Looks at every object and not just the catalog, so a metadata stream still reachable from
  // elsewhere is noticed.
  for (auto obj : o->pdf.getAllObjects()) {
    if (obj.isStream()) {
      EXPECT_NE(obj.getDict().getKey("/Type").unparse(), "/Metadata");
      EXPECT_FALSE(obj.getDict().hasKey("/Metadata"));
    }
  }
  auto xobjects = page.getKey("/Resources").getKey("/XObject");
  // Raw data is the stream as stored, before any filter, so the comparison is on the JPEG file and
  // not on its pixels.
  auto raw_of = [](QPDFObjectHandle s) {
    auto b = s.getRawStreamData();
    return Bytes(b->getBuffer(), b->getBuffer() + b->getSize());
  };
  EXPECT_EQ(raw_of(xobjects.getKey("/A")), jpeg);
  EXPECT_EQ(raw_of(xobjects.getKey("/B")), jpeg);
  EXPECT_EQ(raw_of(xobjects.getKey("/C")), testing::to_bytes("not touched"));
  // Content is never touched.
  auto content = page.getKey("/Contents").getStreamData(qpdf_dl_generalized);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(content->getBuffer()), content->getSize()),
            "q 8 0 0 8 0 0 cm /A Do Q");
}

TEST(StripMetadata, RefusesProtectedInput) {
  const Bytes pdf = PdfBuilder().page().info("Title", "T").encrypt({"", "owner"}).build();
  auto out = strip_metadata::strip_metadata(pdf, std::nullopt, true);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), CoreError::encrypted(std::string(kEncryptedInputMessage)));
  // Only the kind is compared, which leaves the wording of the parse message free.
  auto broken = strip_metadata::strip_metadata(testing::to_bytes("no pdf"), std::nullopt, false);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, CoreErrorKind::Parse);
}

}  // namespace
}  // namespace zv
