/*
 * Checks the report that pdf_info builds from the bytes of a PDF: texts, dates, version, page
 * boxes, structure counts, and how much is left when the file is encrypted. Ordinary documents
 * come from PdfBuilder and are compared with the output of the pdfinfo command, parsed by
 * pdfinfo_fields. Unusual structures are written object by object with RawPdf and compared with
 * fixed values. Reports are fetched through report_of, except where a test needs the error itself.
 */
#include "zvcore/tools/pdf_info.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::Bytes;
using testing::PageShape;
using testing::PdfBuilder;
using testing::RawPdf;

// pdfinfo's "Key: value" lines.
std::map<std::string, std::string> pdfinfo_fields(const Bytes& pdf, const std::string& args = "") {
  auto r = testing::pdfinfo(pdf, args);
  std::map<std::string, std::string> out;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    // The split is at the first colon, so a value that holds colons itself, such as a time, stays
    // whole.
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // A value made of spaces alone gives npos, and substr would throw on that, so the next line
    // maps it to an empty string.
    const auto start = line.find_first_not_of(' ', colon + 1);
    // Keys keep their inner spaces, which is why the tests look up "Page    1 size" with four of
    // them. A repeated key keeps its last value.
    out[line.substr(0, colon)] = start == std::string::npos ? "" : line.substr(start);
  }
  return out;
}

PdfInfoReport report_of(const Bytes& pdf) {
  auto report = pdf_info::pdf_info(pdf);
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one. A failed call is recorded and the test goes on with an empty report.
  EXPECT_TRUE(report) << error::fmt(report.error());
  return report.value_or(PdfInfoReport{});
}

PageShape sized(testing::Box box, std::optional<long long> rotate = std::nullopt) {
  PageShape shape;
  shape.media_box = box;
  shape.rotate = rotate;
  return shape;
}

testing::Encryption user_password(std::string password) {
  testing::Encryption e;
  e.user_password = std::move(password);
  return e;
}

// Returns the builder and not the bytes, so that a test can still add encryption or object streams
// before build. The second page is turned and the author has accented letters, to cover rotation
// and text encoding.
PdfBuilder described() {
  return PdfBuilder()
      .page(sized({0, 0, 612, 792}))
      .page(sized({0, 0, 420, 595}, 90))
      .info("Title", "Informe anual")
      .info("Author", "Ana Núñez")
      .info("Subject", "Cuentas")
      .info("Keywords", "dinero, año")
      .info("Creator", "Hoja")
      .info("Producer", "Imprenta 3")
      .info("CreationDate", "D:20230115103000+01'00'")
      .info("ModDate", "D:20240229235959Z");
}

TEST(PdfInfo, ReportAgreesWithPdfinfo) {
  const auto pdf = described().build();
  const auto r = report_of(pdf);
  // The page range makes pdfinfo print the size and rotation of each page; without it there is a
  // single size line for the first page.
  const auto theirs = pdfinfo_fields(pdf, "-f 1 -l 2");
  // at() throws when pdfinfo did not print the key, so a missing line fails the test instead of
  // comparing with an empty string.
  EXPECT_EQ(r.title, theirs.at("Title"));
  EXPECT_EQ(r.author, theirs.at("Author"));
  EXPECT_EQ(r.subject, theirs.at("Subject"));
  EXPECT_EQ(r.keywords, theirs.at("Keywords"));
  EXPECT_EQ(r.creator, theirs.at("Creator"));
  EXPECT_EQ(r.producer, theirs.at("Producer"));
  EXPECT_EQ(r.version, theirs.at("PDF version"));
  EXPECT_EQ(std::to_string(r.page_count), theirs.at("Pages"));
  EXPECT_EQ(std::to_string(r.file_size) + " bytes", theirs.at("File size"));
  EXPECT_EQ(theirs.at("Encrypted"), "no");
  EXPECT_FALSE(r.encrypted);
  // ASSERT, because the lines below index the vector.
  ASSERT_EQ(r.pages.size(), 2u);
  EXPECT_EQ(theirs.at("Page    1 size"), "612 x 792 pts (letter)");
  EXPECT_EQ(theirs.at("Page    2 size"), "420 x 595 pts (A5)");
  EXPECT_EQ(theirs.at("Page    2 rot"), "90");
  EXPECT_EQ(r.pages[0].number, 1u);
  EXPECT_EQ(r.pages[0].width, 612.0f);
  EXPECT_EQ(r.pages[1].number, 2u);
  // Width and height are those of the box before rotation: the second page is turned by 90 degrees
  // and still reports 420 x 595.
  EXPECT_EQ(r.pages[1].height, 595.0f);
  EXPECT_EQ(r.pages[1].rotation, 90);
  // pdfinfo prints dates in a different form, so these two are compared with fixed strings.
  EXPECT_EQ(r.created, "2023-01-15T10:30:00+01:00");
  EXPECT_EQ(r.modified, "2024-02-29T23:59:59Z");
  EXPECT_FALSE(r.has_xmp || r.has_javascript || r.has_open_action);
  EXPECT_EQ(r.form_fields, 0u);
  EXPECT_EQ(r.annotations, 0u);
  EXPECT_TRUE(r.attachments.empty());
}

// Missing parts take their lowest value, so D:2023 becomes midnight on 1 January. A part that is
// not digits does the same without stopping the rest: in D:2023AB15 the month falls back to 01 and
// the day is still read as 15. Values are not checked against the calendar, so D:99991399 keeps
// month 13 and day 99.
TEST(PdfInfo, DatesToIso) {
  // The zone has its own rules. A date that ends before the zone gets Z, and so does an explicit Z
  // whatever follows it. An offset needs two digits for the hour: -05 and -053 both give -05:00,
  // while +5 gives no zone at all, as does an unknown letter like x.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"D:20230115103000+01'00'", "2023-01-15T10:30:00+01:00"},
      {"D:2023", "2023-01-01T00:00:00Z"},
      {"D:20230115103000-05", "2023-01-15T10:30:00-05:00"},
      {"D:20230115103000-053", "2023-01-15T10:30:00-05:00"},
      {"D:20230115103000+5", "2023-01-15T10:30:00"},
      {"D:20230115103000Z00'00'", "2023-01-15T10:30:00Z"},
      {"D:20230115103000x", "2023-01-15T10:30:00"},
      {"20231231", "2023-12-31T00:00:00Z"},
      {"D:2023AB15", "2023-01-15T00:00:00Z"},
      {"D:99991399", "9999-13-99T00:00:00Z"},
      {"D:202", "D:202"},
      {"yesterday", "yesterday"},
      {"", ""},
  };
  // Text that does not start with a four-digit year comes back unchanged, prefix included: D:202
  // stays D:202.
  for (const auto& [in, out] : cases) EXPECT_EQ(pdf_info::pdf_date_to_iso(in), out) << in;
}

TEST(PdfInfo, HeaderVersion) {
  // Each case copies this body before changing it, so the version set for one does not carry over
  // to the next.
  const auto body = RawPdf()
                        .object(1, "<< /Type /Catalog /Pages 2 0 R >>")
                        .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
                        .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  // The extra bytes shift every object from its place in the file, and a report is still expected.
  auto with_junk = [](std::size_t junk, Bytes pdf) {
    pdf.insert(pdf.begin(), junk, 'x');
    return pdf;
  };
  struct Case {
    Bytes pdf;
    std::string version;
  };
  // The version follows the five bytes of "%PDF-". Ten bytes of junk put it at offset 15, where it
  // is found; 27 put it at offset 32, where it no longer is. A version without a dot, such as 17,
  // is also unknown. None of this fails the report.
  const std::vector<Case> cases = {
      {RawPdf(body).version("1.7").build(), "1.7"},
      {RawPdf(body).version("2.0").build(), "2.0"},
      {RawPdf(body).version("17").build(), "unknown"},
      {with_junk(10, RawPdf(body).build()), "1.7"},
      {with_junk(27, RawPdf(body).build()), "unknown"},
      {with_junk(28, RawPdf(body).build()), "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(report_of(c.pdf).version, c.version);
}

// Rotations are reported as written: 450 is inherited from the page tree and not reduced to 90,
// and -90 stays negative. Object 5 gives its rotation through a reference and object 6 as the real
// number 90.0; both count as 0 and do not fall back to the inherited 450.
TEST(PdfInfo, PageSizesAndRotation) {
  const auto pdf =
      RawPdf()
          .object(1, "<< /Type /Catalog /Pages 2 0 R >>")
          .object(2,
                  "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 /Rotate 450 >>")
          .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.2756 841.8898] >>")
          .object(4, "<< /Type /Page /Parent 2 0 R /Rotate -90 >>")
          .object(5, "<< /Type /Page /Parent 2 0 R /Rotate 8 0 R /MediaBox [10 20 110 70] >>")
          .object(6, "<< /Type /Page /Parent 2 0 R /Rotate 90.0 /MediaBox 9 0 R >>")
          .object(7, "<< /Type /Page /Parent 2 0 R /MediaBox [100 100 0 0] >>")
          .object(8, "90")
          .object(9, "[0 0 300 300]")
          .build();
  const auto r = report_of(pdf);
  ASSERT_EQ(r.page_count, 5u);
  // The count and the list are separate fields of the report, and the loop below indexes the list,
  // so both must be right before it starts.
  ASSERT_EQ(r.pages.size(), 5u);
  struct Expected {
    float width, height;
    std::int64_t rotation;
  };
  // 595.2756 x 841.8898 is rounded to two decimals. A page with no box, or with one given by
  // reference, gets 595 x 842. Otherwise the size is the second corner minus the first: [10 20 110
  // 70] gives 100 x 50, and the reversed [100 100 0 0] gives -100 x -100.
  const Expected expected[] = {
      {595.28f, 841.89f, 450}, {595, 842, -90}, {100, 50, 0}, {595, 842, 0}, {-100, -100, 450}};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(r.pages[i].number, i + 1);
    EXPECT_EQ(r.pages[i].width, expected[i].width);
    EXPECT_EQ(r.pages[i].height, expected[i].height);
    EXPECT_EQ(r.pages[i].rotation, expected[i].rotation);
  }
}

TEST(PdfInfo, InformationTexts) {
  const auto pdf = RawPdf()
                       .object(1, "<< /Type /Catalog /Pages 2 0 R >>")
                       .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
                       .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>")
                       .object(4, "(\t Referenced title \n)")
                       .trailer(
                           "/Info << /Title 4 0 R /Author ( ) /Subject /Name /Keywords 7 "
                           "/Creator <FEFF0041006E00E1> /Producer () /CreationDate (soon) >>")
                       .build();
  const auto r = report_of(pdf);
  // The title is reached through a reference, and the tab, spaces and newline around it are
  // trimmed.
  EXPECT_EQ(r.title, "Referenced title");
  // A text that is blank after trimming counts as absent, the same as the empty producer below.
  EXPECT_EQ(r.author, std::nullopt);
  // A name is not a string, and neither is the number given as keywords, so both are left out
  // instead of being turned into text.
  EXPECT_EQ(r.subject, std::nullopt);
  EXPECT_EQ(r.keywords, std::nullopt);
  // The FEFF mark announces UTF-16 in big-endian order; 0041 006E 00E1 becomes UTF-8, where the
  // last letter takes the two bytes C3 A1.
  EXPECT_EQ(r.creator, "An\xC3\xA1");
  EXPECT_EQ(r.producer, std::nullopt);
  // A date that cannot be read is passed on as it is and not dropped.
  EXPECT_EQ(r.created, "soon");
  EXPECT_EQ(r.modified, std::nullopt);
}

// A catalog with forms, annotations, attachments and active content.
Bytes rich_document() {
  // Some entries are there to be ignored: page 5 has a name where the annotation array belongs,
  // and the attachment names include a blank one and the number 7. Names arrays hold pairs, a key
  // and then its file, so 50 0 R can be repeated under different keys.
  return RawPdf()
      .object(1,
              "<< /Type /Catalog /Pages 2 0 R /Metadata 30 0 R /OpenAction [3 0 R /Fit] "
              "/AcroForm << /Fields [10 0 R 20 0 R 25 0 R] >> "
              "/Names << /JavaScript << /Names [] >> /EmbeddedFiles 40 0 R >> >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>")
      .object(3,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [6 0 R 7 0 R 8 0 R] >>")
      .object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots 9 0 R >>")
      .object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots /None >>")
      .object(6, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>")
      .object(7, "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /Popup 8 0 R >>")
      .object(8, "<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /Parent 7 0 R >>")
      .object(9, "[11 0 R 12 0 R]")
      // A radio group: one field whose kids are only widgets.
      .object(10, "<< /FT /Btn /T (choice) /Kids [11 0 R 12 0 R 13 0 R] >>")
      .object(11, "<< /Subtype /Widget /Parent 10 0 R /Rect [0 0 1 1] >>")
      .object(12, "<< /Subtype /Widget /Parent 10 0 R /Rect [0 0 1 1] >>")
      .object(13, "<< /Subtype /Widget /Parent 10 0 R /Rect [0 0 1 1] >>")
      // A field with two named children, each with one widget.
      .object(20, "<< /T (address) /Kids [21 0 R 22 0 R] >>")
      .object(21, "<< /FT /Tx /T (street) /Parent 20 0 R /Kids [23 0 R] >>")
      .object(22, "<< /FT /Tx /T (city) /Parent 20 0 R /Kids [24 0 R] >>")
      .object(23, "<< /Subtype /Widget /Parent 21 0 R /Rect [0 0 1 1] >>")
      .object(24, "<< /Subtype /Widget /Parent 22 0 R /Rect [0 0 1 1] >>")
      // A field listing itself among its kids ends instead of looping.
      .object(25, "<< /FT /Tx /T (loop) /Kids [25 0 R 26 0 R] >>")
      .object(26, "<< /FT /Tx /T (leaf) /Parent 25 0 R >>")
      .stream(30, "/Type /Metadata /Subtype /XML", "<x/>")
      .object(40, "<< /Kids [41 0 R 42 0 R] >>")
      .object(41, "<< /Names [(a.txt) 50 0 R (  ) 50 0 R] >>")
      .object(42, "<< /Names [7 50 0 R <FEFF0069006E0066006F00720020003100A0> 50 0 R] >>")
      .object(50, "<< /Type /Filespec /F (a.txt) >>")
      .build();
}

TEST(PdfInfo, StructureCounts) {
  const auto pdf = rich_document();
  const auto r = report_of(pdf);
  EXPECT_EQ(r.page_count, 3u);
  EXPECT_EQ(r.annotations, 5u);  // 3 + a referenced array of 2 + a name
  // The radio group counts as one because its kids have no /T. The address counts through its two
  // named children and not for itself. The looping field adds just its leaf.
  EXPECT_EQ(r.form_fields, 1u + 2u + 1u);
  // The names come from both kids of the tree, in order. The blank key and the number are skipped,
  // and the no-break space (00A0) that ends the last name is trimmed.
  EXPECT_EQ(r.attachments, (std::vector<std::string>{"a.txt", "infor 1"}));
  EXPECT_TRUE(r.has_xmp);
  // The JavaScript name tree is empty, so the flag tells that the entry exists and not that there
  // is a script.
  EXPECT_TRUE(r.has_javascript);
  // The open action here is a destination array, not an action dictionary, and it counts too.
  EXPECT_TRUE(r.has_open_action);
  EXPECT_EQ(pdfinfo_fields(pdf).at("Form"), "AcroForm");
}

TEST(PdfInfo, SharedFieldKidsAreCountedOnce) {
  // Every field lists the next one twice: walked naively this is 2^30 visits.
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  // Objects 10 to 39 are the fields f0 to f29, and field i lists object 11 + i twice. The last one
  // points to object 40, which ends the chain.
  for (std::uint32_t i = 0; i < 30; ++i) {
    const std::string next = std::to_string(11 + i) + " 0 R";
    raw.object(10 + i, "<< /T (f" + std::to_string(i) + ") /Kids [" + next + " " + next + "] >>");
  }
  raw.object(40, "<< /T (last) >>");
  // The 30 fields above have named kids and do not count themselves, which leaves the last field,
  // counted once although it is listed twice.
  EXPECT_EQ(report_of(raw.build()).form_fields, 1u);
}

TEST(PdfInfo, ProtectedDocuments) {
  // Without its password only the clear structure is read: no texts.
  const auto locked = described().encrypt(user_password("secret")).build();
  auto r = report_of(locked);
  EXPECT_TRUE(r.encrypted);
  EXPECT_EQ(r.version, "1.7");
  EXPECT_EQ(r.file_size, locked.size());
  // An encrypted text must be reported as absent, not as unreadable bytes.
  EXPECT_EQ(r.title, std::nullopt);
  EXPECT_EQ(r.created, std::nullopt);
  // pdfinfo is given the password so that it can print the values to compare with; the report was
  // made without it.
  const auto theirs = pdfinfo_fields(locked, "-upw secret -f 1 -l 2");
  EXPECT_EQ(theirs.at("Encrypted").substr(0, 3), "yes");
  EXPECT_EQ(std::to_string(r.page_count), theirs.at("Pages"));
  ASSERT_EQ(r.pages.size(), 2u);
  // PDF encryption covers strings and streams, not numbers, so boxes and rotations can still be
  // read.
  EXPECT_EQ(r.pages[1].width, 420.0f);
  EXPECT_EQ(r.pages[1].rotation, 90);

  // An owner password alone does not hide anything.
  const auto sealed = described().encrypt(user_password("")).build();
  r = report_of(sealed);
  EXPECT_TRUE(r.encrypted);
  EXPECT_EQ(r.title, pdfinfo_fields(sealed).at("Title"));
  EXPECT_EQ(r.page_count, 2u);

  // Pages kept in encrypted object streams cannot be read without the
  // password; the report still comes back.
  const auto packed = described().encrypt(user_password("secret")).object_streams().build();
  r = report_of(packed);
  EXPECT_TRUE(r.encrypted);
  // The flag and the file size are what a caller can count on here. The page count is left
  // unchecked, because the page objects are inside the encrypted streams.
  EXPECT_EQ(r.file_size, packed.size());
}

TEST(PdfInfo, UnreadableInputFails) {
  for (const auto& junk : {Bytes{}, testing::to_bytes("%PDF-1.7 nothing else")}) {
    auto r = pdf_info::pdf_info(junk);
    // Unlike a locked document, which still gives a partial report, input with no readable
    // structure gives an error.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CoreErrorKind::Parse);
  }
}

}  // namespace
}  // namespace zv
