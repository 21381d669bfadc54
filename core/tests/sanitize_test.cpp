/*
 * Checks that active content is found, counted and removed. Most inputs are small PDFs written
 * object by object, so a test decides exactly which reference leads where. The report is compared
 * with expected counts, and the output is then searched as text or reopened, since a right count
 * alone would not prove that the content is gone. Inspecting an input has to give the same report
 * as sanitizing it, and a file with nothing to remove has to come back byte for byte.
 */
#include "zvcore/tools/sanitize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "zvcore/error.h"
#include "zvcore/internal/sanitize.h"
#include "zvcore/tools/add_attachments.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {

// GoogleTest finds this overload through the argument's namespace, so it has to stay outside the
// unnamed namespace below. Without it a failed comparison of reports would print raw bytes.
void PrintTo(const SanitizeReport& r, std::ostream* os) {
  *os << "js " << r.javascript << " open " << r.open_actions << " page " << r.page_actions
      << " annot " << r.annotation_actions << " launch " << r.launch << " submit " << r.submit
      << " files " << r.embedded_files << " xfa " << r.xfa << " other " << r.other << " active "
      << r.total_active << " total " << r.total;
}

namespace {

using testing::Bytes;
using testing::PdfBuilder;
using testing::RawPage;

// A function that returns a value cannot use ASSERT_TRUE, so a failure is recorded and an empty
// result lets the test go on. The message is only evaluated on failure, when r does hold an error.
SanitizeResult run(const Bytes& pdf, bool keep_attachments = false) {
  auto r = sanitize::sanitize(pdf, {.keep_attachments = keep_attachments});
  EXPECT_TRUE(r) << error::fmt(r.error());
  return r.value_or(SanitizeResult{});
}

// Builds an expected report and derives both totals. Embedded files count in total but not in
// total_active: counts(5, 1, 1, 2, 2, 3, 2, 1, 1) gives 16 active and 18 in all.
SanitizeReport counts(std::uint32_t js, std::uint32_t open, std::uint32_t page, std::uint32_t annot,
                      std::uint32_t launch, std::uint32_t submit, std::uint32_t files,
                      std::uint32_t xfa, std::uint32_t other) {
  // Filled by position, so the values must follow the order of the struct's fields; the last two
  // are the totals set below.
  SanitizeReport r{js, open, page, annot, launch, submit, files, xfa, other, 0, 0};
  r.total_active = js + open + page + annot + launch + submit + xfa + other;
  r.total = r.total_active + files;
  return r;
}

std::string lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 127 can be; hence the
  // unsigned char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// What qpdf's JSON shows of every object, in small letters.
std::string qpdf_json(const Bytes& pdf) {
  // Stream data is left out, so a search of the result covers keys, names and strings but not the
  // contents of streams.
  auto r = testing::run_command("qpdf --json --json-stream-data=none '" + testing::write_temp(pdf) +
                                "'");
  EXPECT_EQ(r.status, 0) << r.output;
  return lower(r.output);
}

// Moves object 1 (the catalog) into the trailer in place of its reference.
Bytes with_direct_root(const Bytes& pdf) {
  std::string text(pdf.begin(), pdf.end());
  // The leading newline keeps object 11 or 21 from matching. The pattern is 8 characters long,
  // which is the 8 skipped to reach the body.
  const auto obj = text.find("\n1 0 obj");
  const auto end = text.find("endobj", obj);
  const std::string body = text.substr(obj + 8, end - obj - 8);
  const auto trailer = text.rfind("trailer");
  const auto root = text.find("/Root 1 0 R", trailer);
  // "/Root 1 0 R" is 11 characters. The edit comes after the objects, so none of them moves and
  // their offsets in the cross-reference table stay right.
  text.replace(root, 11, "/Root " + body);
  return testing::to_bytes(text);
}

TEST(Sanitize, ActionRules) {
  auto doc = doc::load_document(testing::simple_pdf(1));
  ASSERT_TRUE(doc);
  // An empty type means the action is harmless; otherwise it is the /S name without its slash. /S
  // must be a name, not a string, and /JS without /S does not make an action.
  struct Case {
    const char* action;
    std::optional<std::string> type;
  } cases[] = {
      {"<< /S /GoTo /D [0 /Fit] >>", std::nullopt},
      {"<< /S /JavaScript /JS (x) >>", "JavaScript"},
      {"<< /S /RichMediaExecute >>", "RichMediaExecute"},
      {"<< /S /Named /N /NextPage >>", std::nullopt},
      {"<< /JS (x) >>", std::nullopt},
      {"<< /S (JavaScript) >>", std::nullopt},
      {"<< /S /URI /URI (https://example.com) >>", std::nullopt},
      {"<< /S /URI /URI (  JaVaScRiPt:alert\\(1\\)) >>", "URI"},
      {"<< /S /URI /URI <FEFF0064006100740061003A0078> >>", "URI"},
      {"<< /S /URI /URI /javascript:x >>", std::nullopt},
      {"<< /S /URI /URI (java\nscript:x) >>", "URI"},
      {"<< /S /URI /URI (java script:x) >>", std::nullopt},
      {"<< /S /URI /URI (\tVBScript:x) >>", "URI"},
      {"<< /S /URI /URI (dat) >>", std::nullopt},
      {"<< /S /URI >>", std::nullopt},
  };
  // For a URI the scheme decides, whatever its case. Leading blanks and a line break inside it are
  // ignored, and UTF-16 text is decoded first, but "java script:" with a space in it is no script
  // scheme. A target that is a name, is missing or is too short to hold a scheme is harmless.
  for (const auto& c : cases) {
    auto dict = QPDFObjectHandle::parse(c.action);
    EXPECT_EQ(sanitize::active_action_type(*doc, dict), c.type) << c.action;
  }
}

TEST(Sanitize, CleanFilesComeBackUnchanged) {
  // A plain document, and one with harmless actions: a GoTo open action, a
  // web link, and a /Next loop of two GoTo actions.
  auto raw =
      testing::raw_pages({RawPage("", "/Annots [20 0 R 21 0 R]")}, "/OpenAction [10 0 R /Fit]");
  raw.object(20,
             "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] "
             "/A << /S /URI /URI (https://example.com) >> >>");
  raw.object(21, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A 22 0 R >>");
  raw.object(22, "<< /S /GoTo /D [10 0 R /Fit] /Next 23 0 R >>");
  // Objects 22 and 23 name each other as /Next, so a walk that did not remember where it had been
  // would never end.
  raw.object(23, "<< /S /GoTo /D [10 0 R /Fit] /Next 22 0 R >>");
  for (const Bytes& pdf : {testing::simple_pdf(2), raw.build()}) {
    auto r = run(pdf);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.report, SanitizeReport{});
    // Equality with the input rules out a re-save, which could change bytes even with nothing
    // removed.
    EXPECT_EQ(r.bytes, pdf);
    EXPECT_EQ(sanitize::inspect(pdf).value(), SanitizeReport{});
  }
}

TEST(Sanitize, ActiveContentEverywhere) {
  const Bytes pdf = testing::active_content_pdf();
  auto r = run(pdf);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.report, counts(5, 1, 1, 2, 2, 3, 2, 1, 1));
  EXPECT_EQ(sanitize::inspect(pdf).value(), r.report);
  testing::expect_valid_pdf(r.bytes, 2);

  const std::string json = qpdf_json(r.bytes);
  // The quotes around /js and /af match the whole name only, so longer names with the same start
  // do not fail the test. The other patterns are also found inside longer strings, as a script URI
  // needs.
  for (const char* gone : {"\"/js\"", "/javascript", "/launch", "/submitform", "/importdata",
                           "/gotor", "/gotoe", "/movie", "/sound", "/rendition",
                           "/richmediaexecute", "javascript:", "vbscript:", "data:", "/xfa",
                           "/embeddedfiles", "/fileattachment", "\"/af\""}) {
    EXPECT_EQ(json.find(gone), std::string::npos) << gone;
  }
  // What stays: the harmless parts of the chains, the web link, the form.
  EXPECT_NE(json.find("https://example.com"), std::string::npos);
  EXPECT_NE(json.find("/nextpage"), std::string::npos);
  EXPECT_NE(json.find("/acroform"), std::string::npos);
  EXPECT_EQ(testing::pdfinfo_pages(r.bytes), 2);
  // Sanitizing the output again finds nothing.
  EXPECT_FALSE(run(r.bytes).changed);
}

TEST(Sanitize, ActionsCountPerPlaceAnnotationsOnce) {
  // One JavaScript action under two links; one link object on two pages; an
  // empty JavaScript name tree.
  auto raw = testing::raw_pages(
      {RawPage("", "/Annots [20 0 R 21 0 R 22 0 R]"), RawPage("", "/Annots [22 0 R]")},
      "/Names << /JavaScript << /Names [] >> >>");
  raw.object(20, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A 23 0 R >>");
  raw.object(21, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A 23 0 R >>");
  raw.object(22,
             "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] "
             "/A << /S /JavaScript /JS (x) >> >>");
  raw.object(23, "<< /S /JavaScript /JS (y) >>");
  auto r = run(raw.build());
  // Object 23 counts twice because two links use it, and link 22 counts once although two pages
  // list it: 2 + 1 = 3. The empty name tree adds nothing.
  EXPECT_EQ(r.report, counts(0, 0, 0, 3, 0, 0, 0, 0, 0));
  testing::expect_valid_pdf(r.bytes, 2);
  auto opened = testing::open_pdf(r.bytes);
  // The tree holds no script, so its key stays in place.
  EXPECT_TRUE(opened->getRoot().getKey("/Names").hasKey("/JavaScript"));
  // The first page lists all three links; each must survive without its action.
  for (auto annot : opened->pages[0].getKey("/Annots").getArrayAsVector()) {
    EXPECT_FALSE(annot.hasKey("/A"));
  }
}

TEST(Sanitize, KeepingAttachments) {
  // One file hangs in the name tree and one on an annotation, the two places that the count of 2
  // below stands for.
  auto raw =
      testing::raw_pages({RawPage("", "/Annots [74 0 R]")}, "/Names << /EmbeddedFiles 23 0 R >>");
  raw.object(23, "<< /Names [(f.txt) 25 0 R] >>");
  raw.object(25, "<< /Type /Filespec /F (f.txt) /EF << /F 26 0 R >> >>");
  raw.stream(26, "/Type /EmbeddedFile", "file");
  raw.object(74, "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 9 9] /FS 81 0 R >>");
  raw.object(81, "<< /Type /Filespec /F (pinned) /EF << /F 82 0 R >> >>");
  raw.stream(82, "/Type /EmbeddedFile", "pinned");
  const Bytes pdf = raw.build();

  // Keeping attachments leaves nothing to remove, so the files are not even counted and the input
  // comes back.
  auto kept = run(pdf, true);
  EXPECT_FALSE(kept.changed);
  EXPECT_EQ(kept.bytes, pdf);
  EXPECT_EQ(kept.report, SanitizeReport{});

  auto stripped = run(pdf, false);
  EXPECT_TRUE(stripped.changed);
  EXPECT_EQ(stripped.report, counts(0, 0, 0, 0, 0, 0, 2, 0, 0));
  testing::expect_valid_pdf(stripped.bytes, 1);
  EXPECT_TRUE(add_attachments::list_attachments(stripped.bytes)->empty());
  // The file annotation was the page's only one, and the emptied /Annots array goes with it.
  EXPECT_FALSE(testing::open_pdf(stripped.bytes)->pages[0].hasKey("/Annots"));
}

TEST(Sanitize, DirectCatalogIsWalkedAndScrubbed) {
  auto raw = testing::raw_pages(
      {RawPage()},
      "/OpenAction << /S /JavaScript /JS (x) >> /AcroForm << /Fields [] /XFA 30 0 R >> "
      "/Names << /EmbeddedFiles << /Names [(f.txt) 25 0 R] >> >>");
  raw.stream(30, "", "<xdp/>");
  raw.object(25, "<< /Type /Filespec /F (f.txt) /EF << /F 26 0 R >> >>");
  raw.stream(26, "/Type /EmbeddedFile", "file");
  // poppler does not read such a catalog; qpdf does, and writes it back.
  const Bytes pdf = with_direct_root(raw.build());

  auto r = run(pdf);
  // The script run on opening counts once, as an open action and not also as JavaScript.
  EXPECT_EQ(r.report, counts(0, 1, 0, 0, 0, 0, 1, 1, 0));
  EXPECT_EQ(sanitize::inspect(pdf).value(), r.report);
  const std::string json = qpdf_json(r.bytes);
  for (const char* gone : {"/javascript", "/xfa", "/embeddedfiles", "\"/js\""}) {
    EXPECT_EQ(json.find(gone), std::string::npos) << gone;
  }
  auto check = testing::qpdf_check(r.bytes);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_FALSE(run(r.bytes).changed);

  // What only the scrub reaches in such a catalog (a JavaScript action two
  // levels down) is emptied too.
  auto hidden = testing::raw_pages({RawPage()}, "/Extra << /Deep << /S /JavaScript /JS (x) >> >>");
  auto scrubbed = run(with_direct_root(hidden.build()));
  // /Extra is not a place where actions belong, so this one is counted by its type, under
  // JavaScript.
  EXPECT_EQ(scrubbed.report, counts(1, 0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(qpdf_json(scrubbed.bytes).find("/javascript"), std::string::npos);
}

TEST(Sanitize, ProtectedInputIsRefusedBeforeCounting) {
  // An empty user password lets a reader open the file without asking, yet it is still refused.
  const Bytes indirect = PdfBuilder().pages(1).encrypt({.user_password = ""}).build();
  for (const Bytes& pdf : {indirect, testing::with_direct_encrypt(indirect)}) {
    const CoreError refused = CoreError::encrypted(std::string(kEncryptedInputMessage));
    EXPECT_EQ(sanitize::sanitize(pdf, {}).error(), refused);
    EXPECT_EQ(sanitize::inspect(pdf).error(), refused);
  }
}

TEST(Sanitize, UnreadableAndDanglingObjects) {
  // Object 20 is listed but does not parse; the page's resources use it.
  auto in_resources = testing::raw_pages({RawPage("", "/Resources << /Font << /F9 20 0 R >> >>")});
  // The array is never closed, which is what makes the object unreadable.
  in_resources.object(20, "<< /A [ 1 2 >> ");
  auto r = run(in_resources.build());
  // The broken reference goes under "other", and this alone makes the file count as changed.
  EXPECT_EQ(r.report, counts(0, 0, 0, 0, 0, 0, 0, 0, 1));
  EXPECT_TRUE(r.changed);
  testing::expect_valid_pdf(r.bytes, 1);

  // The same object as a link's action, and a /Next array with two missing
  // members: the scrub takes those references out and counts each.
  auto as_action = testing::raw_pages({RawPage("", "/Annots [21 0 R 22 0 R]")});
  as_action.object(20, "<< /A [ 1 2 >> ");
  as_action.object(21, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A 20 0 R >>");
  // Objects 98 and 99 are not defined anywhere; 23 is a valid action behind them.
  as_action.object(22,
                   "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] "
                   "/A << /S /GoTo /D [10 0 R /Fit] /Next [98 0 R 99 0 R 23 0 R] >> >>");
  as_action.object(23, "<< /S /GoTo /D [10 0 R /Fit] >>");
  auto a = run(as_action.build());
  // One for object 20 as an action, plus one each for 98 and 99.
  EXPECT_EQ(a.report, counts(0, 0, 0, 0, 0, 0, 0, 0, 3));
  testing::expect_valid_pdf(a.bytes, 1);
  auto opened = testing::open_pdf(a.bytes);
  auto annots = opened->pages[0].getKey("/Annots");
  // The link loses its action but keeps its place in the array, so the second link is still item
  // 1.
  EXPECT_FALSE(annots.getArrayItem(0).hasKey("/A"));
  EXPECT_EQ(annots.getArrayItem(1).getKey("/A").getKey("/Next").getArrayNItems(), 1);
}

TEST(Sanitize, StructureElementsAreNotActions) {
  auto raw = testing::raw_pages({RawPage()}, "/StructTreeRoot 30 0 R /MarkInfo << /Marked true >>");
  raw.object(30, "<< /Type /StructTreeRoot /K [31 0 R] >>");
  // In a structure element /S is the element's type and /A its attributes. Both keys also occur in
  // actions and annotations, so a scrub that went by keys alone would damage the document's
  // structure.
  raw.object(31, "<< /Type /StructElem /S /Sound /P 30 0 R /A << /O /Layout >> /K [32 0 R] >>");
  // The missing object 99 is not counted here, unlike the missing /Next members in the test above.
  raw.object(32, "<< /Type /StructElem /S /Movie /P 31 0 R /A 99 0 R /K 0 >>");
  const Bytes pdf = raw.build();
  auto r = run(pdf);
  EXPECT_EQ(r.report, SanitizeReport{});
  EXPECT_EQ(r.bytes, pdf);
}

TEST(Sanitize, NestingLimit) {
  // A depth of 3 writes [[[]]] under a page key, so only the nesting grows, not the number of
  // pages.
  auto nested = [](int depth) {
    auto raw = testing::raw_pages(
        {RawPage("", "/Deep " + std::string(depth, '[') + std::string(depth, ']'))});
    return raw.build();
  };
  // 300 levels are refused with an error instead of a partly checked result, and 200 pass. The
  // exact limit between them is not pinned.
  auto deep = sanitize::sanitize(nested(300), {});
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(),
            CoreError::limit_exceeded("el PDF anida sus objetos más de lo que se puede revisar con "
                                      "garantías"));
  EXPECT_EQ(sanitize::inspect(nested(300)).error().kind, CoreErrorKind::LimitExceeded);
  EXPECT_TRUE(sanitize::sanitize(nested(200), {}));
}

}  // namespace
}  // namespace zv
