// The tool operations over real documents: what reaches the core shows in
// the output as independent tools read it, and the messages are the
// catalog's (English here, German in a child process).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zvcore/tools/add_attachments.h"
#include "zvlogic/i18n.h"
#include "zvlogic/tools/annotations.h"
#include "zvlogic/tools/append.h"
#include "zvlogic/tools/attachments.h"
#include "zvlogic/tools/bookmarks.h"
#include "zvlogic/tools/overlay.h"
#include "zvlogic/tools/page_tools.h"
#include "zvlogic/tools/protection.h"
#include "zvlogic/tools/signature_image.h"
#include "zvlogic/tools/stamps.h"
#include "zvlogic/tools/strip_metadata.h"
#include "zvtest/image_fixtures.h"
#include "zvtest/pdf_fixtures.h"

namespace zv::tools {
namespace {

using testing::PageShape;
using testing::PdfBuilder;

// The new bytes of a Changed outcome, with its message checked.
Bytes changed(const ToolOutcome& outcome, const std::string& message) {
  // get_if gives null for an alternative the variant does not hold, so nothing throws here. A
  // Failed outcome records two failures, its own error text and "not changed"; an Unchanged one
  // records only the second.
  const auto* c = std::get_if<Changed>(&outcome);
  if (const auto* f = std::get_if<Failed>(&outcome)) {
    ADD_FAILURE() << "failed: " << f->error.message;
  }
  // ADD_FAILURE marks the test failed and lets it run on; an ASSERT macro would not compile in a
  // function that returns a value. The caller then gets empty bytes, so the checks after it fail
  // as well.
  if (!c) {
    ADD_FAILURE() << "not changed";
    return {};
  }
  EXPECT_EQ(c->message, message);
  return c->bytes;
}

// pdfinfo's report with each run of spaces as one space.
std::string pdfinfo_out(const Bytes& pdf, const std::string& args) {
  std::string out;
  // A space is dropped only when the last character kept is also a space. Line breaks are copied,
  // so the report's lines stay apart, and "Page    1 rot:   270" becomes "Page 1 rot: 270", which
  // the tests can search for whatever the column widths are.
  for (char c : testing::pdfinfo(pdf, args).output) {
    if (c != ' ' || out.empty() || out.back() != ' ') out.push_back(c);
  }
  return out;
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// The page list is zero-based while pdfinfo counts from one, so index 2 is checked as "Page 3". A
// repeated index is not collapsed: each mention turns the page again.
TEST(ToolOps, RotateAddsToTheChosenPagesInOrder) {
  const Bytes input = testing::simple_pdf(3);
  const std::uint32_t pages[] = {2, 0, 2};
  const Bytes out = changed(rotate(input, -90, pages), "Rotation applied.");
  const std::string info = pdfinfo_out(out, "-f 1 -l 3");
  // -90 twice on the third page, once on the first.
  EXPECT_TRUE(contains(info, "Page 1 rot: 270")) << info;
  // Index 1 is not in the list, so this page shows that the others are left alone.
  EXPECT_TRUE(contains(info, "Page 2 rot: 0")) << info;
  // Two turns of -90 make -180, which reads back as 180 because the stored rotation is brought
  // into 0 to 270.
  EXPECT_TRUE(contains(info, "Page 3 rot: 180")) << info;

  // Pages past the end are the core's to refuse, with its own error.
  const std::uint32_t past[] = {3};
  // std::get throws when the outcome is not Failed, which also fails the test. The whole error is
  // compared, not just its kind; index 3 appears in the text as page 4.
  EXPECT_EQ(std::get<Failed>(rotate(input, 90, past)).error,
            CoreError::invalid_argument("la página 4 no existe en el PDF"));
}

// The fields arrive as typed text: "10,5" with a decimal comma must become 10.50, and " 20 " must
// lose its spaces.
TEST(ToolOps, CropSetsTheParsedRectangle) {
  const Bytes input = testing::simple_pdf(2);
  const std::uint32_t second[] = {1};
  const Bytes out = changed(crop(input, CropFields{"10,5", " 20 ", "300.25", "400", true}, second),
                            "Crop applied.");
  const std::string page2 = pdfinfo_out(out, "-box -f 2 -l 2");
  EXPECT_TRUE(contains(page2, "Page 2 CropBox: 10.50 20.00 300.25 400.00")) << page2;
  // In this call, with the last field true, the MediaBox must end up as the same rectangle as the
  // CropBox.
  EXPECT_TRUE(contains(page2, "Page 2 MediaBox: 10.50 20.00 300.25 400.00")) << page2;
  // Only index 1 was chosen, so the first page must still have its full 612 x 792 box.
  const std::string page1 = pdfinfo_out(out, "-box -f 1 -l 1");
  EXPECT_TRUE(contains(page1, "Page 1 CropBox: 0.00 0.00 612.00 792.00")) << page1;
}

TEST(ToolOps, NUpCountsPagesAndSheets) {
  const Bytes input = testing::simple_pdf(5);
  const NUpSettings settings{.pages_per_sheet = 4, .margin = 24, .gap = 12, .frame_lines = true};
  // Five pages at four to a sheet fill one sheet and leave one page for a second, hence 2. The
  // page count is handed in by the caller next to the bytes.
  const Bytes out = changed(n_up(input, settings, 5), "5 pages combined onto 2 sheets.");
  EXPECT_EQ(testing::pdfinfo_pages(out), 2);
  // The core's refusal of a count it does not lay out passes through.
  const auto bad = n_up(input, NUpSettings{.pages_per_sheet = 3}, 5);
  EXPECT_EQ(std::get<Failed>(bad).error.kind, CoreErrorKind::InvalidArgument);
}

TEST(ToolOps, ScalePagesReportsWhenNothingChanged) {
  const Bytes letter = testing::simple_pdf(2);
  // The fixture pages are 612 x 792 points, so fitting them to A4 is a real change and the outcome
  // is Changed.
  const Bytes a4 = changed(scale_pages(letter, ScalePagesSettings{"a4", false}),
                           "All pages are now the same size.");
  const std::string info = pdfinfo_out(a4, "-f 2 -l 2");
  EXPECT_TRUE(contains(info, "Page 2 size: 595.28 x 841.89 pts")) << info;

  const std::string already = "All pages already had that size: nothing was changed.";
  // The input here is the operation's own output. Running it again must find each page at 595.28 x
  // 841.89 already, so the size comparison has to accept the rounding left by the first run.
  const auto again = scale_pages(a4, ScalePagesSettings{"a4", false});
  ASSERT_TRUE(std::holds_alternative<Unchanged>(again));
  EXPECT_EQ(std::get<Unchanged>(again).message, already);
  // No size is named here. Both pages already share one size, so there is nothing to do.
  const auto first = scale_pages(letter, ScalePagesSettings{std::nullopt, true});
  ASSERT_TRUE(std::holds_alternative<Unchanged>(first));
  EXPECT_EQ(std::get<Unchanged>(first).message, already);

  // An unknown size name is a failure, not an Unchanged outcome, and the message repeats the name
  // so that the user can see what was refused.
  const auto unknown = scale_pages(letter, ScalePagesSettings{"b5", false});
  const auto& error = std::get<Failed>(unknown).error;
  EXPECT_EQ(error.kind, CoreErrorKind::InvalidArgument);
  EXPECT_TRUE(contains(error.message, "tamaño de página desconocido: b5")) << error.message;
}

TEST(ToolOps, PageNumbersAndHeaderFooterStampText) {
  const Bytes input = testing::simple_pdf(2);
  const std::uint32_t second[] = {1};
  // Only the second page is stamped, yet it must read "2 of 2" and not "1 of 1": both numbers come
  // from the document, not from the list of chosen pages.
  const Bytes numbered =
      changed(page_numbers(input, PageNumbersSettings{"{page} of {total}", 4, 11}, second),
              "Page numbering applied.");
  const auto texts = testing::page_texts(numbered);
  // The size is asserted first because the lines below index into the vector.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_FALSE(contains(texts[0], "of 2"));
  EXPECT_TRUE(contains(texts[1], "2 of 2")) << texts[1];

  const HeaderFooterSettings centred{"TOPLINE", "", 1, 1, 10};
  const Bytes header = changed(header_footer(input, centred, {}), "Header/footer applied.");
  EXPECT_TRUE(contains(testing::pdftotext(header).output, "TOPLINE"));
  // An alignment past the table centres: the very same document.
  HeaderFooterSettings past = centred;
  past.header_align = 9;
  past.footer_align = 9;
  // Comparing whole files works only while the same input and settings give the same bytes. A
  // timestamp or a random identifier in the output would break this check and the similar ones in
  // other tests here.
  EXPECT_EQ(std::get<Changed>(header_footer(input, past, {})).bytes, header);
  HeaderFooterSettings left = centred;
  left.header_align = 0;
  // Without this difference the equality above would prove nothing, since it would also hold if
  // the alignment were ignored.
  EXPECT_NE(std::get<Changed>(header_footer(input, left, {})).bytes, header);

  // The core refuses two empty bands with its own text.
  EXPECT_EQ(
      std::get<Failed>(header_footer(input, HeaderFooterSettings{"", "", 0, 0, 10}, {})).error,
      CoreError::invalid_argument("header_footer requiere al menos un header o footer no vacío"));
}

TEST(ToolOps, WatermarkUsesTheAngleOnlyWhenAsked) {
  const Bytes input = testing::simple_pdf(1);
  // Level text reads back whole.
  const WatermarkSettings level{"SECRETO", true, 0, 48, 0.3f};
  const Bytes out = changed(watermark(input, level, {}), "Watermark applied.");
  EXPECT_TRUE(contains(testing::pdftotext(out).output, "SECRETO"));
  // Without the flag the angle is not passed: the core's 45 degrees.
  WatermarkSettings plain = level;
  // The angle field still holds 0. Were it used in spite of the flag, this output would equal the
  // level one.
  plain.custom_angle = false;
  const Bytes diagonal = changed(watermark(input, plain, {}), "Watermark applied.");
  EXPECT_NE(diagonal, out);
  // A second value for the ignored angle: the bytes must not move from those made with 0.
  plain.angle = 90;
  EXPECT_EQ(std::get<Changed>(watermark(input, plain, {})).bytes, diagonal);
}

TEST(ToolOps, OverlayReportsTheCoreCounts) {
  const Bytes base = testing::simple_pdf(3);
  const Bytes over = PdfBuilder()
                         .page(PageShape().drawing("BT /F1 20 Tf 100 400 Td (OVERLAID) Tj ET"))
                         .page()
                         .build();
  // Page by page pairs the first base page with the first overlay page and the second with the
  // second. The third base page has no partner and stays as it was, so 2 of 3 pages are counted
  // and the mismatch flag is set.
  const OverlaySettings settings{.position = 9, .page_by_page = true};
  const OverlayOutcome out = overlay(base, settings, over);
  const Bytes bytes = changed(out.outcome, "2 pages now carry the overlay.");
  EXPECT_EQ(out.report.pages_overlaid, 2u);
  EXPECT_EQ(out.report.base_pages, 3u);
  EXPECT_EQ(out.report.overlay_pages, 2u);
  EXPECT_TRUE(out.report.page_count_mismatch);
  const auto texts = testing::page_texts(bytes);
  ASSERT_EQ(texts.size(), 3u);
  // The marker text sits on the first overlay page, so it must show on the first base page and not
  // on the third.
  EXPECT_TRUE(contains(texts[0], "OVERLAID"));
  EXPECT_FALSE(contains(texts[2], "OVERLAID"));
  // Position 9 is the centre.
  const OverlayOutcome centre =
      overlay(base, OverlaySettings{.position = 0, .page_by_page = true}, over);
  // Position 0 must give the same document, byte for byte, as position 9 did above.
  EXPECT_EQ(std::get<Changed>(centre.outcome).bytes, bytes);

  const OverlayOutcome refused = overlay(base, OverlaySettings{.opacity = 2}, over);
  EXPECT_EQ(std::get<Failed>(refused.outcome).error.kind, CoreErrorKind::InvalidArgument);
  // The base has three pages, but a refused call leaves the count in the report at zero. Callers
  // should look at the outcome before they read the report.
  EXPECT_EQ(refused.report.base_pages, 0u);
}

TEST(ToolOps, ProtectAndUnlock) {
  const Bytes input = testing::simple_pdf(1);
  // Asks qpdf which role a password opens the file with. Error output is merged in with 2>&1, so a
  // refusal also reaches the text being searched. The password goes inside single quotes in a
  // shell command, so it must not contain one.
  auto show = [](const Bytes pdf, const std::string& password) {
    const std::string path = testing::write_temp(pdf);
    return testing::run_command("qpdf --show-encryption --password='" + password + "' '" + path +
                                "' 2>&1")
        .output;
  };
  // No owner password: the user password opens as owner too.
  const Bytes single =
      changed(protect(input, ProtectSettings{"abc", ""}), "PDF password-protected.");
  const std::string as_user = show(single, "abc");
  EXPECT_TRUE(contains(as_user, "Supplied password is owner password")) << as_user;
  // AESv3 is the PDF name for encryption with 256-bit AES keys.
  EXPECT_TRUE(contains(as_user, "AESv3")) << as_user;

  const Bytes both =
      changed(protect(input, ProtectSettings{"abc", "xyz"}), "PDF password-protected.");
  // With two different passwords the roles must stay apart: "abc" opens the file as user only,
  // "xyz" as owner.
  EXPECT_FALSE(contains(show(both, "abc"), "Supplied password is owner password"));
  EXPECT_TRUE(contains(show(both, "xyz"), "Supplied password is owner password"));
  // A file that already has a password is refused, not encrypted a second time; it has to be
  // unlocked first.
  EXPECT_EQ(std::get<Failed>(protect(both, ProtectSettings{"abc", ""})).error,
            CoreError::invalid_argument("el PDF de entrada ya está protegido con contraseña"));

  // The user password is enough to unlock; the owner password is not needed.
  const Bytes open = changed(unlock(both, "abc"), "PDF unlocked.");
  EXPECT_TRUE(contains(show(open, ""), "File is not encrypted"));
  EXPECT_EQ(std::get<Failed>(unlock(both, "wrong")).error, CoreError::wrong_password());
  // Unlocking a file that has no protection is an error with its own cause, so a caller can tell
  // it from a wrong password without reading the text.
  EXPECT_EQ(std::get<Failed>(unlock(input, "abc")).error,
            about(CoreError::invalid_argument("el PDF de entrada no está protegido con contraseña"),
                  CoreErrorCause::NotProtected));

  // The empty password: it unlocks a file protected only by an owner
  // password, and is wrong for one with a user password.
  const Bytes owner_only =
      PdfBuilder()
          .pages(1)
          .encrypt(testing::Encryption{.user_password = "", .owner_password = "xyz"})
          .build();
  const Bytes unlocked = changed(unlock(owner_only, SecretString()), "PDF unlocked.");
  EXPECT_TRUE(contains(show(unlocked, ""), "File is not encrypted"));
  // This file has "abc" as its user password, so the empty one fails here with the same error as
  // any wrong guess.
  EXPECT_EQ(std::get<Failed>(unlock(both, SecretString())).error, CoreError::wrong_password());
}

TEST(ToolOps, StripMetadataPassesTheListItBuilds) {
  // Title and author are set to distinct words, so a search of the report shows which of the two
  // went.
  const Bytes input = PdfBuilder().pages(1).info("Title", "Informe").info("Author", "Ana").build();
  const Bytes no_author =
      changed(strip_metadata(input, StripMetadataSettings{{1}, false, false}), "Metadata removed.");
  std::string info = pdfinfo_out(no_author, "");
  EXPECT_TRUE(contains(info, "Informe")) << info;
  EXPECT_FALSE(contains(info, "Ana")) << info;
  // Only the authors flag: the list [7], which leaves the information alone
  // (no list at all would mean Title to Dates).
  const Bytes authors =
      changed(strip_metadata(input, StripMetadataSettings{{}, false, true}), "Metadata removed.");
  // Both words must survive, which shows that the flag does not spill over into the document
  // information.
  info = pdfinfo_out(authors, "");
  EXPECT_TRUE(contains(info, "Informe")) << info;
  EXPECT_TRUE(contains(info, "Ana")) << info;
}

TEST(ToolOps, BookmarksReplaceTheOutline) {
  const Bytes input = testing::simple_pdf(3);
  // Page numbers are typed text counted from one, and the spaces around " 3 " must not make the
  // row invalid.
  const std::vector<BookmarkEntry> rows = {{"Capítulo 1", "1"}, {"Final", " 3 "}};
  const Bytes out = changed(add_bookmarks(input, rows, 3), "Bookmarks added.");
  const std::string path = testing::write_temp(out);
  const std::string outline =
      testing::run_command("qpdf --json --json-key=outlines '" + path + "'").output;
  // The search is for the exact text qpdf prints, with the accented letter unescaped and one space
  // after the colon.
  const auto first = outline.find("\"title\": \"Capítulo 1\"");
  const auto last = outline.find("\"title\": \"Final\"");
  // Both titles must be found before their places are compared. npos is the largest size_t, so a
  // missing "Final" would otherwise pass the order check.
  ASSERT_NE(first, std::string::npos) << outline;
  ASSERT_NE(last, std::string::npos) << outline;
  EXPECT_LT(first, last);
}

TEST(ToolOps, AppendPdfsAndImagesKeepTheCurrentDocumentFirst) {
  const Bytes current = testing::simple_pdf(2);
  const std::vector<Bytes> others = {testing::simple_pdf(1), testing::simple_pdf(3)};
  // Pages are expected as 2 + 1 + 3 = 6. Each fixture numbers its own pages from "Page 1", so the
  // texts show the joins: index 1 ends the current document, index 2 is the single page of the
  // first addition, and index 5 is the last page of the second.
  const Bytes merged = changed(append_pdfs(current, others), "PDF appended/merged.");
  const auto texts = testing::page_texts(merged);
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[1], "Page 2");
  EXPECT_EQ(texts[2], "Page 1");
  EXPECT_EQ(texts[5], "Page 3");

  // The two images differ in format and in shape, so the size of the last page shows both that
  // JPEG is taken and that the order was kept.
  const std::vector<Bytes> images = {testing::make_png(testing::solid_image(20, 10, {255, 0, 0})),
                                     testing::make_jpeg(testing::solid_image(10, 30, {0, 0, 255}))};
  const Bytes with_images =
      changed(append_images(current, images), "2 images added at the end of the document.");
  EXPECT_EQ(testing::pdfinfo_pages(with_images), 4);
  const std::string info = pdfinfo_out(with_images, "-f 4 -l 4");
  // A 10 x 30 pixel image gives a page of 10 x 30 points, one point for each pixel.
  EXPECT_TRUE(contains(info, "Page 4 size: 10 x 30 pts")) << info;

  // Bytes that are no image make the operation fail; they are not skipped.
  const std::vector<Bytes> broken = {testing::to_bytes("no image")};
  EXPECT_TRUE(std::holds_alternative<Failed>(append_images(current, broken)));
}

TEST(ToolOps, RemoveAnnotationsTakesOnlyTheChosenGroups) {
  const Bytes input = testing::interactive_pdf();
  const Bytes out =
      changed(remove_annotations(input, {.links = true}), "The selected annotations were removed.");
  // Page 1 held only a link; page 2 keeps its field and its note; page 4
  // keeps its note and loses its link.
  auto references = [&](int page) {
    // Annotations are listed as indirect references such as "12 0 R", so counting " R" counts the
    // entries. An array that is empty and one that is missing both count as zero, provided the
    // text holds no reference.
    const std::string annots = testing::page_key(out, page, "Annots");
    int n = 0;
    for (std::size_t at = annots.find(" R"); at != std::string::npos;
         at = annots.find(" R", at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(references(1), 0);
  EXPECT_EQ(references(2), 2);
  EXPECT_EQ(references(4), 1);
}

TEST(ToolOps, FlattenReportsWhatItDrew) {
  const Bytes input = testing::interactive_pdf();
  // The text field has no appearance to draw: it stays, and says so.
  const FlattenOutcome forms = flatten(input, true, false);
  // The outcome is Changed even though no field was flattened, so the message and the details are
  // what tell the user that the work is incomplete.
  const Bytes out = changed(
      forms.outcome, "Half flattened: 1 field could not be flattened and is still editable.");
  EXPECT_EQ(forms.details.fields_flattened, 0u);
  EXPECT_EQ(forms.details.skipped_fields.size(), 1u);
  // The half-flattened file must still be sound in structure: qpdf exits with 0 only when it finds
  // neither errors nor warnings.
  EXPECT_EQ(testing::qpdf_check(out).status, 0);
  const FlattenOutcome notes = flatten(input, false, true);
  // The number drawn is read from the report and not fixed here; the expected message is then
  // built from it, with the singular for exactly one.
  const std::uint32_t drawn = notes.details.annotations_flattened;
  changed(notes.outcome, "0 fields and " + std::to_string(drawn) +
                             (drawn == 1 ? " annotation" : " annotations") +
                             " turned into fixed content.");
  // An annotation may be counted as drawn or as removed. The test leaves open which, but the two
  // counts together must make one.
  EXPECT_EQ(notes.details.annotations_flattened + notes.details.annotations_removed, 1u);
  // Flattening annotations does not take links away; they stay clickable and are counted apart.
  EXPECT_EQ(notes.details.links_kept, 2u);
  EXPECT_TRUE(notes.details.skipped_fields.empty());
}

TEST(ToolOps, SanitizeTellsWhetherAnythingWasRemoved) {
  // The document's opening action points at object 4, which is added below. The two numbers must
  // match, or the script would not be reachable.
  auto raw = testing::raw_pages({testing::RawPage("BT /F1 12 Tf 72 700 Td (Hola) Tj ET")},
                                "/OpenAction 4 0 R");
  raw.object(4, "<< /S /JavaScript /JS (app.alert\\(1\\)) >>");
  const Bytes out = changed(sanitize(raw.build(), true), "Active content removed.");
  const std::string path = testing::write_temp(out);
  // The dump is written uncompressed and without object streams, so a plain search sees the
  // contents. In a compressed file "JavaScript" could be present and still not be found.
  const std::string dump =
      testing::run_command("qpdf --qdf --object-streams=disable '" + path + "' -").output;
  EXPECT_EQ(dump.find("JavaScript"), std::string::npos);
  // Finding the page text shows that the dump is readable, which gives the absence checked above
  // its meaning, and that the page content was kept.
  EXPECT_NE(dump.find("Hola"), std::string::npos);

  const auto clean = sanitize(testing::simple_pdf(1), false);
  ASSERT_TRUE(std::holds_alternative<Unchanged>(clean));
  EXPECT_EQ(std::get<Unchanged>(clean).message,
            "This PDF has no active content. There is nothing to remove.");
}

TEST(ToolOps, AttachmentsGoInAndOut) {
  const std::vector<AttachmentFile> files = {{"notas.txt", testing::to_bytes("hola")},
                                             {"datos.xyz", testing::to_bytes("\x01\x02")}};
  const AddAttachmentsOutcome added = add_attachments(testing::simple_pdf(1), files);
  const Bytes with_files = changed(added.outcome, "2 files embedded in the PDF.");
  // The names come back in the order the files were given, and neither had to be altered.
  EXPECT_EQ(added.report.stored_names, (std::vector<std::string>{"notas.txt", "datos.xyz"}));
  EXPECT_TRUE(added.report.existing_names.empty());
  const std::string path = testing::write_temp(with_files);
  const std::string listed = testing::run_command("pdfdetach -list '" + path + "'").output;
  EXPECT_TRUE(contains(listed, "2 embedded files")) << listed;
  EXPECT_TRUE(contains(listed, "notas.txt")) << listed;
  // The MIME type comes from the extension; an unknown one has none.
  const auto infos = zv::add_attachments::list_attachments(with_files);
  // The list comes in a result that can hold an error, so it is checked before it is dereferenced.
  ASSERT_TRUE(infos);
  ASSERT_EQ(infos->size(), 2u);
  for (const auto& info : *infos) {
    EXPECT_EQ(info.mime_type,
              info.name == "notas.txt" ? std::optional<std::string>("text/plain") : std::nullopt)
        << info.name;
  }

  // The limits passed: twenty files at once, no more.
  const std::vector<AttachmentFile> many(21, AttachmentFile{"x.txt", testing::to_bytes("x")});
  const auto refused = add_attachments(testing::simple_pdf(1), many);
  EXPECT_EQ(std::get<Failed>(refused.outcome).error.kind, CoreErrorKind::InvalidArgument);
  // All 21 files share one name, so the kind of error alone would not show why they were refused.
  // The text proves it was the limit on their number.
  EXPECT_TRUE(contains(std::get<Failed>(refused.outcome).error.message, "como mucho 20"));

  // One name is in the PDF and one is not. The call still succeeds, counts only the file it
  // removed, and reports the other as not found.
  const std::vector<std::string> names = {"notas.txt", "otro.pdf"};
  const RemoveAttachmentsOutcome removed = remove_attachments(with_files, names);
  const Bytes fewer = changed(removed.outcome, "1 file removed from the PDF.");
  EXPECT_EQ(removed.report.removed, std::vector<std::string>{"notas.txt"});
  EXPECT_EQ(removed.report.not_found, std::vector<std::string>{"otro.pdf"});
  EXPECT_TRUE(
      contains(testing::run_command("pdfdetach -list '" + testing::write_temp(fewer) + "'").output,
               "1 embedded files"));

  // When no name matches, the outcome is Unchanged and not Failed, and the report still lists the
  // names that were missing.
  const std::vector<std::string> absent = {"otro.pdf"};
  const RemoveAttachmentsOutcome nothing = remove_attachments(with_files, absent);
  ASSERT_TRUE(std::holds_alternative<Unchanged>(nothing.outcome));
  EXPECT_EQ(std::get<Unchanged>(nothing.outcome).message,
            "None of those files was in the PDF: nothing was removed.");
  EXPECT_EQ(nothing.report.not_found, absent);
}

// The image's ink must land inside the rectangle as the page is shown.
TEST(ToolOps, SignatureImageLandsWhereItWasPlacedOnTheDisplayedPage) {
  // A solid image makes each covered pixel dark, so position and size can be checked by counting.
  // A square image is placed in a 60 x 40 box, so it must be stretched to fill it.
  const Bytes black = testing::make_png(testing::solid_image(8, 8, {0, 0, 0}));
  // Rotation on the page, and the angle the viewer passes (any turn).
  const std::pair<int, std::int32_t> turns[] = {{0, 0}, {90, 450}, {180, 180}, {270, -90}};
  // The angle passed equals the page's own rotation once full turns are taken off: 450 is 90 and
  // -90 is 270. The target is the second page, behind an upright blank one.
  for (const auto& [page_rotation, passed] : turns) {
    const Bytes input =
        PdfBuilder()
            .page(PageShape().media(testing::Box{0, 0, 200, 300}).drawing(""))
            .page(
                PageShape().media(testing::Box{0, 0, 200, 300}).rotated(page_rotation).drawing(""))
            .build();
    // A quarter turn swaps the sides: the 200 x 300 page is shown as 300 x 200. The placement is
    // given in these displayed measures, not in the page's unrotated ones.
    const bool quarter = page_rotation % 180 != 0;
    const float shown_w = quarter ? 300 : 200;
    const float shown_h = quarter ? 200 : 300;
    const DisplayedSignature placed{.page = 2,
                                    .page_width = shown_w,
                                    .page_height = shown_h,
                                    .x = 20,
                                    .y = 30,
                                    .width = 60,
                                    .height = 40,
                                    .rotation = passed};
    const Bytes out = changed(
        place_signature_image(input, black, placed),
        "Signature image added on page 2. This is a simple signature, not a qualified one.");
    // At 72 dots per inch one pixel is one point, so the coordinates of the placement can be used
    // as pixel positions.
    const testing::GrayImage shown = testing::render_gray(out, 2, 72);
    ASSERT_EQ(shown.width, static_cast<int>(shown_w)) << page_rotation;
    ASSERT_EQ(shown.height, static_cast<int>(shown_h)) << page_rotation;
    // Image rows run from the top: y 30..70 from the bottom is rows
    // shown_h - 70 .. shown_h - 30. Leave a pixel of slack at the edges.
    const int top = static_cast<int>(shown_h) - 70;
    // The right and bottom limits are not included: columns 21 to 78 are 58 and the rows are 38,
    // all of which must be dark. On the upright page top is 230, so rows 231 to 268 are counted.
    const int inside = shown.dark_pixels(21, top + 1, 79, top + 39);
    EXPECT_EQ(inside, 58 * 38) << page_rotation;
    // The rest of the page is blank, so the dark pixels are the image alone: 60 x 40, with at most
    // one more pixel on each side. Ink outside the rectangle would exceed this.
    const int all = shown.dark_pixels(0, 0, shown.width, shown.height);
    EXPECT_LE(all, 62 * 42) << page_rotation;
  }
}

// Runs in a child: the language is chosen once per process.
bool german_messages() {
  // The language has to be set before the first operation asks for a message.
  i18n::init_language("de");
  const Bytes input = testing::simple_pdf(5);
  // Takes the text from whichever of the three outcomes came back, so that one table can hold
  // successes, no-ops and failures.
  auto message = [](const ToolOutcome& o) {
    if (const auto* c = std::get_if<Changed>(&o)) return c->message;
    if (const auto* u = std::get_if<Unchanged>(&o)) return u->message;
    return std::get<Failed>(o).error.message;
  };
  // The pairs are the actual text and the expected one. One image and two images are both tried
  // because the noun changes in the plural, and five pages at two to a sheet need three sheets.
  const std::vector<std::pair<std::string, std::string>> got = {
      {message(rotate(input, 90, {})), "Drehung angewendet."},
      {message(n_up(input, NUpSettings{.pages_per_sheet = 2}, 5)),
       "5 Seiten auf 3 Blättern kombiniert."},
      {message(append_images(
           input, std::vector<Bytes>{testing::make_png(testing::solid_image(4, 4, {0, 0, 0}))})),
       "1 Bild am Ende des Dokuments hinzugefügt."},
      {message(append_images(
           input, std::vector<Bytes>(2, testing::make_png(testing::solid_image(4, 4, {0, 0, 0}))))),
       "2 Bilder am Ende des Dokuments hinzugefügt."},
      {message(scale_pages(input, ScalePagesSettings{})),
       "Alle Seiten hatten bereits diese Größe: Es wurde nichts geändert."},
      {message(sanitize(input, false)),
       "Diese PDF hat keine aktiven Inhalte. Es gibt nichts zu entfernen."},
      {message(remove_attachments(input, std::vector<std::string>{"x"}).outcome),
       "Keine dieser Dateien war in der PDF: Es wurde nichts entfernt."},
      // Own checks stay in Spanish.
      {message(rotate(input, 45, {})), "ángulo no válido"},
  };
  bool ok = true;
  for (const auto& [actual, expected] : got) {
    if (actual != expected) {
      // A failed gtest check in the child would not reach the parent, so mismatches go to the
      // error stream and the result goes through the exit code. The loop runs on, so one run shows
      // all of them.
      std::fprintf(stderr, "got \"%s\", expected \"%s\"\n", actual.c_str(), expected.c_str());
      ok = false;
    }
  }
  return ok;
}

TEST(ToolOps, MessagesFollowTheInterfaceLanguage) {
  // In this style the child starts the test program afresh and runs only this test. A plain fork
  // would inherit a language that earlier tests had already caused to be chosen.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The explicit exit matters: the check fails if the statement returns without ending the child.
  EXPECT_EXIT(std::exit(german_messages() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zv::tools
