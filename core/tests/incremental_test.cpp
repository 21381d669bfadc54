/*
 * Checks that a PDF can be changed by appending an update and leaving its existing bytes alone. An
 * edit is opened from the input, objects taken through get_object are changed in place, and
 * write_increment consumes the edit by move and returns the whole new file. Values needed
 * afterwards, such as an object number, have to be read before that move. The result is then
 * compared with the input byte for byte and read back by qpdf and, in places, by mutool and
 * pdfinfo, so the writer is not judged by its own reader. The final test works on the header
 * blanking step alone.
 */
#include "zvcore/doc/incremental.h"
#include "zvcore/doc.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <cctype>

#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::PdfBuilder;
using testing::RawPdf;

// Copies byte for byte, zero bytes included, so a position found in the string is also the file
// offset.
std::string text_of(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// Searching from the end finds the newest section's offset in a file with several updates. The 9
// skips the keyword itself; stoull then passes over the line break and stops after the digits. The
// keyword has to be present.
std::uint64_t last_startxref(const Bytes& pdf) {
  const std::string text = text_of(pdf);
  return std::stoull(text.substr(text.rfind("startxref") + 9));
}

// The trailer of the newest section, as qpdf reads it.
QPDFObjectHandle trailer_of(QPDF& q, const Bytes& pdf) {
  // The QPDF belongs to the caller because the returned handle depends on it. qpdf reads the
  // buffer in place, so pdf must stay alive for as long as objects are still being resolved.
  q.setSuppressWarnings(true);
  q.processMemoryFile("out", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  return q.getTrailer();
}

// Returns only the output, not the exit status, so a failed run shows up as text the caller does
// not find. The selector goes into the command unquoted: an object number, "pages" or a
// slash-separated path.
std::string mutool_show(const Bytes& pdf, const std::string& what) {
  return testing::run_command("mutool show '" + testing::write_temp(pdf) + "' " + what).output;
}

// Adds a text annotation with an appearance stream to page 1; returns the
// annotation's number.
std::uint32_t annotate_first_page(incremental::IncrementalEdit& edit) {
  // Taking the page through the edit is what makes it part of the update; the changes below are
  // made on this same handle.
  auto page = incremental::get_object(edit, edit.pages.front());
  // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(page);
  // The stream is created before the annotation and so takes the first free number. With 5000 as
  // the highest number in the base, it becomes 5001 and the annotation 5002.
  auto appearance = QPDFObjectHandle::newStream(&edit.base.pdf(), "0 0 1 rg 0 0 20 20 re f");
  appearance.replaceDict(QPDFObjectHandle::parse(
      "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Resources << >> >>"));
  auto annot = QPDFObjectHandle::parse(
      "<< /Type /Annot /Subtype /Text /Rect [100 100 120.5 120] /Name /Comment >>");
  // Parentheses and a backslash are the characters that need escaping in a literal PDF string, so
  // this text shows whether the writer escapes them.
  annot.replaceKey("/Contents", QPDFObjectHandle::newString("Nota (1) \\ revisada"));
  // The length is given because the third byte is zero and would otherwise end the string. The
  // bytes are a UTF-16 byte order mark followed by "A".
  annot.replaceKey("/NM", QPDFObjectHandle::newString(std::string("\xFE\xFF\x00\x41", 4)));
  annot.replaceKey("/AP", QPDFObjectHandle::newDictionary());
  // getKey hands back the same dictionary, not a copy, so the appearance ends up inside annot. The
  // stream itself is referenced, as PDF streams must be indirect objects.
  annot.getKey("/AP").replaceKey("/N", appearance);
  const ObjectRef ref = doc::add_object(edit.base, annot);
  // Replaces any existing /Annots array rather than extending it. Going through getObject puts a
  // reference in the array instead of a second, direct copy of the annotation.
  page->replaceKey("/Annots",
                   QPDFObjectHandle::newArray({edit.base.pdf().getObject(ref.objgen())}));
  return ref.number;
}

// Runs the same edit on a base with a classic table and on one with a cross-reference stream,
// because the update has to continue in whichever form the base uses.
TEST(Incremental, AppendsAnUpdateInTheBaseForm) {
  struct Case {
    const char* name;
    Bytes input;
    bool stream;
  } cases[] = {
      {"classic table", PdfBuilder().pages(2).build(), false},
      {"cross-reference stream", PdfBuilder().pages(2).object_streams().build(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto edit = incremental::open_unencrypted_for_edit(c.input);
    ASSERT_TRUE(edit) << error::fmt(edit.error());
    EXPECT_EQ(edit->revision.xref_form,
              c.stream ? incremental::XrefForm::Stream : incremental::XrefForm::Table);
    const std::uint32_t annot = annotate_first_page(*edit);
    // A number already used in the base would make the annotation replace that object instead of
    // adding one.
    EXPECT_GT(annot, edit->revision.highest_object_number);
    auto out = incremental::write_increment(std::move(*edit));
    ASSERT_TRUE(out) << error::fmt(out.error());

    // The input is an exact prefix, and the update starts with the blanked
    // header and the binary mark (qpdf's files end with a line feed).
    ASSERT_GT(out->size(), c.input.size());
    EXPECT_TRUE(std::equal(c.input.begin(), c.input.end(), out->begin()));
    const std::string update = text_of(*out).substr(c.input.size());
    EXPECT_TRUE(update.starts_with("        \n%\xBB\xAD\xC0\xDE\n")) << update.substr(0, 20);
    EXPECT_TRUE(update.ends_with("\n%%EOF"));
    // Exactly one of the two markers may appear: the trailer keyword belongs to the table form,
    // the /Type/XRef dictionary to the stream form.
    EXPECT_EQ(update.find("\ntrailer\n") != std::string::npos, !c.stream);
    EXPECT_EQ(update.find("/Type/XRef") != std::string::npos, c.stream);

    auto check = testing::qpdf_check(*out);
    EXPECT_EQ(check.status, 0) << check.output;
    auto info = testing::pdfinfo(*out);
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Pages:           2"), std::string::npos);
    // An independent reader sees the new objects through the new section.
    const std::string shown = mutool_show(*out, std::to_string(annot));
    EXPECT_NE(shown.find("/Subtype /Text"), std::string::npos) << shown;
    EXPECT_NE(mutool_show(*out, "pages").find("page 1"), std::string::npos);
    // Walks from the trailer to the annotation through the page tree, so the replaced page object
    // must be found too. The indices in a mutool path count from 1.
    const std::string contents = mutool_show(*out, "trailer/Root/Pages/Kids/1/Annots/1/Contents");
    EXPECT_NE(contents.find("(Nota \\(1\\) \\\\ revisada)"), std::string::npos) << contents;

    // The new trailer: /Prev at the input's last section, the input's
    // cross-reference stream keys gone, /Size past every object.
    QPDF q;
    auto trailer = trailer_of(q, *out);
    EXPECT_EQ(trailer.getKey("/Prev").getIntValue(),
              static_cast<long long>(last_startxref(c.input)));
    EXPECT_FALSE(trailer.hasKey("/XRefStm"));
    // Checked for both forms: the new cross-reference stream is itself stored unfiltered, so a
    // /Filter here could only be left over from the input.
    EXPECT_FALSE(trailer.hasKey("/Filter"));
    EXPECT_FALSE(trailer.hasKey("/DecodeParms"));
    // In stream form the trailer is the new stream's own dictionary, where these four keys belong.
    // In table form they would be leftovers of a stream.
    if (!c.stream) {
      for (const char* key : {"/W", "/Index", "/Length", "/Type"}) {
        EXPECT_FALSE(trailer.hasKey(key)) << key;
      }
    }
    const auto size = trailer.getKey("/Size").getIntValue();
    // /Size is one more than the highest object number, hence strictly less. The table qpdf
    // returns merges all sections, so objects of the base count as well.
    for (const auto& [og, entry] : q.getXRefTable()) EXPECT_LT(og.getObj(), size);
    EXPECT_GT(size, static_cast<long long>(annot));
  }
}

// The update must start on a new line, but an extra line feed would shift it for no gain. One
// input ends in a line feed; the other is the same file with that byte cut off.
TEST(Incremental, LineFeedBeforeTheUpdateOnlyWhenMissing) {
  Bytes with_lf = testing::simple_pdf(1);
  // If the fixture ended in anything else, dropping its last byte would remove part of the end
  // marker and test another situation.
  ASSERT_EQ(with_lf.back(), '\n');
  Bytes without_lf(with_lf.begin(), with_lf.end() - 1);
  for (const Bytes& input : {with_lf, without_lf}) {
    auto edit = incremental::open_for_edit(input);
    ASSERT_TRUE(edit);
    ASSERT_TRUE(incremental::get_object(*edit, edit->pages.front()));
    auto out = incremental::write_increment(std::move(*edit));
    ASSERT_TRUE(out) << error::fmt(out.error());
    // Cutting at the input's size keeps an inserted line feed inside the update, where the
    // comparison can see it.
    const std::string update = text_of(*out).substr(input.size());
    const std::string expected = input.back() == '\n' ? "        \n%" : "\n        \n%";
    EXPECT_TRUE(update.starts_with(expected)) << update.substr(0, 12);
    EXPECT_EQ(testing::qpdf_check(*out).status, 0);
  }
}

// No object is taken, so the update has only its cross-reference section and trailer to write. The
// result must still pass the check in both forms.
TEST(Incremental, AnUpdateWithoutObjectsIsStillReadable) {
  for (const Bytes& input :
       {testing::simple_pdf(1), PdfBuilder().pages(1).object_streams().build()}) {
    auto edit = incremental::open_for_edit(input);
    ASSERT_TRUE(edit);
    auto out = incremental::write_increment(std::move(*edit));
    ASSERT_TRUE(out) << error::fmt(out.error());
    auto check = testing::qpdf_check(*out);
    EXPECT_EQ(check.status, 0) << check.output;
  }
}

// Objects 3 and 4 are taken and not changed, which is enough to have them written again. Their
// values are chosen to show what rewriting keeps: a fractional number, an escaped name, a null and
// a string with unprintable bytes.
TEST(Incremental, TakenObjectsAreWrittenAsTheyAre) {
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612.25 792] /Contents 4 0 R "
             "/Odd /A#20B /Flag true /Nothing null /Label <00FF> >>");
  // The stored hex text is 15 bytes long, the decoded content "0 0 m" only 5. The /Length 15
  // expected below therefore shows that the data was copied without being decoded.
  raw.stream(4, "/Filter /ASCIIHexDecode", "30 20 30 20 6D>");
  const Bytes input = raw.build();
  auto edit = incremental::open_for_edit(input);
  ASSERT_TRUE(edit);
  ASSERT_TRUE(incremental::get_object(*edit, {3, 0}));
  ASSERT_TRUE(incremental::get_object(*edit, {4, 0}));
  auto out = incremental::write_increment(std::move(*edit));
  ASSERT_TRUE(out) << error::fmt(out.error());
  const std::string update = text_of(*out).substr(input.size());
  EXPECT_NE(update.find("3 0 obj\n<<"), std::string::npos) << update;
  EXPECT_NE(update.find("/MediaBox[0 0 612.25 792]"), std::string::npos) << update;
  EXPECT_NE(update.find("/Odd/A#20B"), std::string::npos);
  EXPECT_NE(update.find("/Label<00FF>"), std::string::npos);
  // In a PDF dictionary a null value means the same as a missing key, so the entry is left out.
  EXPECT_EQ(update.find("/Nothing"), std::string::npos);
  // The stream keeps its filter and stored data; /Length is its own.
  EXPECT_NE(update.find("4 0 obj\n<</Filter/ASCIIHexDecode/Length 15>>\nstream\n30 20 30 20 6D>"),
            std::string::npos)
      << update;
  // The subsection header reads as "from object 3, two entries". Objects 1 and 2 were not taken
  // and must not be listed.
  EXPECT_NE(update.find("xref\n3 2\n"), std::string::npos);
  auto check = testing::qpdf_check(*out);
  EXPECT_EQ(check.status, 0) << check.output;
}

// Updates a file whose numbers jump from 2 to 5000, then updates the result again. References in
// the base use the old numbers, so renumbering would break the file that the update is appended
// to.
TEST(Incremental, SparseNumbersAndRepeatedUpdates) {
  RawPdf raw;  // would be renumbered by the ordinary loader
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [5000 0 R] /Count 1 >>");
  raw.object(5000, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  const Bytes input = raw.build();

  auto first = incremental::open_unencrypted_for_edit(input);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->pages.front(), (ObjectRef{5000, 0}));
  const std::uint32_t annot = annotate_first_page(*first);
  EXPECT_EQ(annot, 5002u);  // after its appearance stream
  auto once = incremental::write_increment(std::move(*first));
  ASSERT_TRUE(once) << error::fmt(once.error());

  // A second update on top of the first one chains its /Prev to it.
  auto second = incremental::open_unencrypted_for_edit(*once);
  ASSERT_TRUE(second);
  // The second edit sees the annotation added by the first, so reading follows the newest version
  // of the page.
  EXPECT_EQ(incremental::page_annots(*second, second->pages.front()).size(), 1u);
  auto page = incremental::get_object(*second, second->pages.front());
  ASSERT_TRUE(page);
  page->replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
  auto twice = incremental::write_increment(std::move(*second));
  ASSERT_TRUE(twice) << error::fmt(twice.error());
  // The whole first result, its own update included, has to survive as a prefix.
  EXPECT_TRUE(std::equal(once->begin(), once->end(), twice->begin()));
  auto check = testing::qpdf_check(*twice);
  EXPECT_EQ(check.status, 0) << check.output;
  QPDF q;
  // The offset is that of the first update's section, not the original's. This gives a chain from
  // the second update to the first and from there to the base.
  EXPECT_EQ(trailer_of(q, *twice).getKey("/Prev").getIntValue(),
            static_cast<long long>(last_startxref(*once)));
  EXPECT_EQ(testing::page_key(*twice, 1, "Rotate"), "90");
  // Object 5002 was not taken in the second edit, so it can only be found by following /Prev into
  // the earlier section.
  EXPECT_NE(mutool_show(*twice, "5002").find("/Subtype /Text"), std::string::npos);
}

// Covers requests that must fail, each with its error kind. The first edit is used again after a
// failed lookup, which shows that the failure leaves it usable.
TEST(Incremental, Refusals) {
  // An object in neither revision.
  auto edit = incremental::open_for_edit(testing::simple_pdf(1));
  ASSERT_TRUE(edit);
  auto missing = incremental::get_object(*edit, {999, 0});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CoreErrorKind::Parse);
  EXPECT_TRUE(missing.error().message.starts_with("objeto (999, 0): ")) << missing.error().message;

  // An update that loses the pages.
  auto root = incremental::get_object(*edit, ObjectRef::of(edit->base.pdf().getRoot()));
  auto pages = incremental::get_object(*edit, ObjectRef::of(root->getKey("/Pages")));
  // Without /Kids the tree has no pages left, so the count falls from 1 to 0 and the writer
  // refuses.
  pages->removeKey("/Kids");
  auto lost = incremental::write_increment(std::move(*edit));
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), CoreError::write("la revisión nueva cambia el número de páginas"));

  // Protected input: refused for change; readable for listing, not writable.
  const Bytes locked = PdfBuilder().pages(1).encrypt({.user_password = ""}).build();
  auto refused = incremental::open_unencrypted_for_edit(locked);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::encrypted(std::string(kEncryptedInputMessage)));
  auto listing = incremental::open_for_edit(locked);
  ASSERT_TRUE(listing);
  // open_for_edit lets this input through, so write_increment has to refuse it itself, and does so
  // with a Write error rather than an Encrypted one.
  auto encrypted = incremental::write_increment(std::move(*listing));
  ASSERT_FALSE(encrypted);
  EXPECT_EQ(encrypted.error().kind, CoreErrorKind::Write);

  auto garbage = incremental::open_for_edit(testing::to_bytes("%PDF-1.7\n"));
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, CoreErrorKind::Parse);
}

TEST(Incremental, RefusesToExtendARepairedBase) {
  // A startxref that points nowhere, and a table entry that points at the
  // wrong object: qpdf rebuilds the table in both cases.
  const Bytes good = testing::simple_pdf(1);
  Bytes bad_startxref = good;
  const std::string text = text_of(good);
  // Nine characters of keyword and one line break lead to the first digit of the offset.
  const auto at = text.rfind("startxref") + 10;
  bad_startxref[at] = '1';
  // Overwriting one digit and inserting another turns an offset such as 583 into 7183. The number
  // stands after the section, so no other offset in the file moves.
  bad_startxref.insert(bad_startxref.begin() + static_cast<std::ptrdiff_t>(at), '7');

  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  Bytes bad_entry = raw.build();
  std::string raw_text = text_of(bad_entry);
  // Finds the third entry marked "n", which is object 3; the free entry 0 ends in "f" and does not
  // match. The position is that of the space right after the ten-digit offset.
  const auto entry3 =
      raw_text.find(" 00000 n", raw_text.find(" 00000 n", raw_text.find(" 00000 n") + 1) + 1);
  // Changes the last digit to one that surely differs, 9 to 8 and anything else to 9. The entry
  // keeps its length, so only this one offset is wrong.
  bad_entry[entry3 - 1] = bad_entry[entry3 - 1] == '9' ? '8' : '9';

  for (const Bytes& input : {bad_startxref, bad_entry}) {
    auto edit = incremental::open_unencrypted_for_edit(input);
    ASSERT_TRUE(edit) << error::fmt(edit.error());  // still readable
    ASSERT_TRUE(incremental::get_object(*edit, edit->pages.front()));
    // Opening worked because qpdf rebuilt the table in memory. The bytes still hold the damaged
    // one, and an update's /Prev would lead readers back to it, so writing must fail.
    auto out = incremental::write_increment(std::move(*edit));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(),
              CoreError::write("fallo al escribir la actualización incremental: la tabla de "
                               "referencias cruzadas del PDF de entrada está dañada"));
  }
}

// The input with its last startxref lowered by one byte.
Bytes startxref_lowered_by_one(const Bytes& pdf) {
  std::string text = text_of(pdf);
  const auto at = text.rfind("startxref") + 10;
  const auto end = text.find('\n', at);
  // The new number can be a digit shorter, as when 1000 becomes 999. That is harmless because it
  // comes after everything the offsets point at.
  text.replace(at, end - at, std::to_string(last_startxref(pdf) - 1));
  return testing::to_bytes(text);
}

TEST(Incremental, StartxrefOnTheWhiteSpaceBeforeTheSection) {
  // Offsets that land on the line feed before "xref" or before "N 0 obj" of
  // a cross-reference stream, as some writers leave them.
  struct Case {
    const char* name;
    Bytes input;
    incremental::XrefForm form;
  } cases[] = {
      {"classic table", startxref_lowered_by_one(testing::simple_pdf(1)),
       incremental::XrefForm::Table},
      {"cross-reference stream",
       startxref_lowered_by_one(PdfBuilder().pages(1).object_streams().build()),
       incremental::XrefForm::Stream},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t offset = last_startxref(c.input);
    // Confirms that the lowered offset really lands on white space; otherwise the case would test
    // a different kind of input.
    ASSERT_TRUE(std::isspace(c.input[offset]));
    // qpdf reads both; it only warns about the table.
    const auto input_check = testing::qpdf_check(c.input);
    // The exit status is not checked for the table, since qpdf reports warnings through a nonzero
    // status.
    if (c.form == incremental::XrefForm::Table) {
      EXPECT_NE(input_check.output.find("extraneous whitespace seen before xref"),
                std::string::npos)
          << input_check.output;
    } else {
      EXPECT_EQ(input_check.status, 0) << input_check.output;
    }

    auto edit = incremental::open_unencrypted_for_edit(c.input);
    ASSERT_TRUE(edit) << error::fmt(edit.error());
    EXPECT_EQ(edit->revision.xref_form, c.form);
    const std::uint32_t annot = annotate_first_page(*edit);
    auto out = incremental::write_increment(std::move(*edit));
    ASSERT_TRUE(out) << error::fmt(out.error());
    const auto check = testing::qpdf_check(*out);
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(mutool_show(*out, std::to_string(annot)).find("/Subtype /Text"), std::string::npos);
    // /Prev names where the section starts, so the new revision reads
    // without that warning.
    QPDF q;
    // One more than the input's own startxref: the writer has to find the real start of the
    // section instead of copying the number it read.
    EXPECT_EQ(trailer_of(q, *out).getKey("/Prev").getIntValue(),
              static_cast<long long>(offset + 1));

    // And the result takes a further update.
    auto again = incremental::open_unencrypted_for_edit(*out);
    ASSERT_TRUE(again);
    ASSERT_TRUE(incremental::get_object(*again, again->pages.front()));
    auto twice = incremental::write_increment(std::move(*again));
    ASSERT_TRUE(twice) << error::fmt(twice.error());
    EXPECT_EQ(testing::qpdf_check(*twice).status, 0);
  }
}

// Blanking replaces the eight characters of "%PDF-1.4" with eight spaces, so the length stays the
// same and offsets behind it remain right. Only a header at the start of the update counts,
// directly at input_length or after one line feed.
TEST(Incremental, BlankIncrementHeader) {
  struct Case {
    std::string bytes;
    std::size_t input_length;
    std::string expected;  // empty: fails
  } cases[] = {
      {"base\n%PDF-1.4\n%x", 5, "base\n        \n%x"},
      {"base%PDF-1.4\r\n", 4, "base        \r\n"},
      {"base\n\n%PDF-1.4\n", 4, "base\n\n%PDF-1.4\n"},  // one line feed is skipped
      {"base\n%PDF", 5, "base\n%PDF"},
      {"base\n1 0 obj\n", 5, "base\n1 0 obj\n"},
      {"base", 9, "base"},
      {"base\n%PDF-1.4", 5, ""},
  };
  // Bytes that are not a full header are left alone and still succeed: "%PDF" cut short, an
  // object, or an input_length of 9 in a 4-byte buffer. A full header with no line end after it is
  // the one failing case; a carriage return also counts as a line end.
  for (const auto& c : cases) {
    Bytes bytes = testing::to_bytes(c.bytes);
    auto r = incremental::blank_increment_header(bytes, c.input_length);
    if (c.expected.empty()) {
      ASSERT_FALSE(r) << c.bytes;
      EXPECT_EQ(r.error(), CoreError::write(
                               "la cabecera espuria del incremento no termina en salto de línea"));
    } else {
      ASSERT_TRUE(r) << c.bytes;
      EXPECT_EQ(text_of(bytes), c.expected);
    }
  }
}

}  // namespace
}  // namespace zv
