/*
 * Builds small PDFs, runs the attachment functions on them and checks the result from several
 * sides: the returned lists and errors, a new parse of the output, and the external qpdf and
 * pdfdetach programs. Names are cleaned first, then made unique against the files already present,
 * then written into the catalog's /EmbeddedFiles name tree; listing, reading and removing start
 * from that tree and from file annotations on pages. Hand-written documents supply the shapes a
 * normal writer would not give, such as looping trees, shared objects and false sizes. The tests
 * share no state, and each builds its own input.
 */
#include "zvcore/tools/add_attachments.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "zvcore/error.h"
#include "zvcore/tools/pdf_info.h"
#include "zvtest/pdf_fixtures.h"
#include "zvtest/temp_dir.h"

namespace zv {
namespace {

using testing::Bytes;
using testing::PdfBuilder;
using testing::RawPage;
using testing::RawPdf;

// The limits are passed to each call as arguments, so a test can put a small one in their place.
// The messages tested below show them as 50.0 MB and 20 files.
constexpr std::uint64_t kMax = add_attachments::kMaxTotalBytes;
constexpr std::uint64_t kFiles = add_attachments::kMaxFiles;

// Copies the string byte for byte by its length, so zero bytes inside the data survive.
NewAttachment attachment(std::string name, std::string data) {
  NewAttachment s;
  s.name = std::move(name);
  s.data.assign(data.begin(), data.end());
  return s;
}

// For additions that are expected to work. A failure is recorded and gives empty bytes, and the
// calling test runs on, because a helper that returns a value cannot use ASSERT. The streamed
// message is evaluated only when the check fails, so error() is not asked of a success.
Bytes add(const Bytes& pdf, const std::vector<NewAttachment>& new_attachments,
          std::vector<std::string>* stored = nullptr) {
  auto out = add_attachments::add_attachments(pdf, new_attachments, kMax, kFiles);
  EXPECT_TRUE(out) << error::fmt(out.error());
  if (!out) return {};
  if (stored) *stored = out->stored_names;
  return out->bytes;
}

// Keeps the order and the duplicates of the listing, so tests can compare against an exact
// sequence.
std::vector<std::string> listed_names(const Bytes& pdf) {
  std::vector<std::string> out;
  auto list = add_attachments::list_attachments(pdf);
  EXPECT_TRUE(list) << error::fmt(list.error());
  if (list) {
    for (const auto& a : *list) out.push_back(a.name);
  }
  return out;
}

// pdfdetach's view: the listed names and the bytes of file n (1-based).
std::string detach_list(const Bytes& pdf) {
  // The path goes between single quotes for the shell. The exit status is not looked at here;
  // callers search the text instead.
  return testing::run_command("pdfdetach -list '" + testing::write_temp(pdf) + "'").output;
}

// The number counts in pdfdetach's own order, which can differ from that of list_attachments. The
// saved file is read into the returned string before the temporary folder goes out of scope.
std::string detach_save(const Bytes& pdf, int n) {
  testing::TempDir dir;
  const auto out = dir.path() / "saved";
  auto r = testing::run_command("pdfdetach -save " + std::to_string(n) + " -o '" + out.string() +
                                "' '" + testing::write_temp(pdf) + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  std::ifstream f(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void expect_checked(const Bytes& pdf) {
  auto check = testing::qpdf_check(pdf);
  EXPECT_EQ(check.status, 0) << check.output;
}

std::string deflate(const std::string& data, int level = Z_BEST_COMPRESSION) {
  // compressBound gives the worst-case length for this input, so the buffer can hold the result
  // even when the data does not shrink. compress2 then sets size to the length really written, and
  // the string is cut to it.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), level);
  out.resize(size);
  return out;
}

// The fixed seed gives the same bytes on each run, and a shorter request is a prefix of a longer
// one. Such bytes hardly compress, so the stored size stays close to n, which the size tests
// depend on.
std::string random_bytes(std::size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// One page (object 10) and a catalog with the given extra entries; tests
// add their objects from 20 on.
RawPdf one_page(const std::string& page_extra = "", const std::string& catalog_extra = "") {
  return testing::raw_pages({RawPage("", page_extra)}, catalog_extra);
}

// The cleaning works on several levels: the part after the last slash or backslash is kept,
// control characters and bidi controls are dropped, white space and leading dots are stripped from
// the start, white space from the end. For ". .x" the dots and the space between them all go and
// "x" is left. If nothing is left, as for "dir/" or "..", the name becomes "attachment".
TEST(AttachmentNames, SafeFileName) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"C:\\Users\\ana\\report.pdf", "report.pdf"},
      {"/home/ana/notes.txt", "notes.txt"},
      {"dir/", "attachment"},
      {"", "attachment"},
      {" \t\x01\x7f ", "attachment"},
      {"a\tb.txt", "ab.txt"},
      {"  x y  ", "x y"},
      {"what?:*.txt", "what?:*.txt"},
      {"\xc2\x85\xc2\xa0name\xe3\x80\x80", "name"},
      // A leading dot would hide the file or name a folder.
      {".", "attachment"},
      {"..", "attachment"},
      {". .x", "x"},
      {".bashrc", "bashrc"},
      {"../../.profile", "profile"},
      {"a..b", "a..b"},
      {"x.", "x."},
      // Embeddings, overrides and isolates would reorder what the name shows.
      {"invoice\u202Efdp.exe", "invoicefdp.exe"},
      {"\u202A\u202B\u202C\u202D report \u2066\u2067\u2068\u2069.pdf", "report .pdf"},
      {"\u202E", "attachment"},
      // Marks and joiners do not reorder neighbours: they stay.
      {"a\u200Fb\u200Dc", "a\u200Fb\u200Dc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(add_attachments::safe_file_name(c.in), c.out) << c.in;
  }
  // 120 characters, not bytes.
  std::string long_name;
  // Each é takes two bytes in UTF-8, so the name has 200 characters in 400 bytes. Keeping 120
  // characters means 240 bytes; a cut at 120 bytes would leave 60 characters.
  for (int i = 0; i < 200; ++i) long_name += "\xc3\xa9";
  const std::string kept = add_attachments::safe_file_name(long_name);
  EXPECT_EQ(kept, long_name.substr(0, 240));
}

// Unlike safe_file_name, which drops these controls, visible_name keeps them readable as a
// backslash, "u" and four hex digits. Right-to-left letters and the mark U+200F pass unchanged,
// since they are ordinary text.
TEST(AttachmentNames, VisibleNameEscapesBidiControls) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"invoice\u202Efdp.exe", "invoice\\u202Efdp.exe"},
      {"\u2066a\u2069 \u202A", "\\u2066a\\u2069 \\u202A"},
      {"plain name.pdf", "plain name.pdf"},
      {"\u05D0\u05D1.pdf", "\u05D0\u05D1.pdf"},
      {"a\u200Fb", "a\u200Fb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(add_attachments::visible_name(c.in), c.out) << c.in;
  }
}

TEST(AttachmentNames, MimeAndTextEncoding) {
  // The type comes from what follows the last dot, compared without regard to case: "a.b.xlsx" is
  // looked up as "xlsx". No dot, nothing after the dot and an unknown ending such as "jpeg2" give
  // no type instead of a default.
  EXPECT_EQ(add_attachments::mime_for_name("photo.JPG"), "image/jpeg");
  EXPECT_EQ(add_attachments::mime_for_name("a.b.xlsx"),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(add_attachments::mime_for_name("notes"), std::nullopt);
  EXPECT_EQ(add_attachments::mime_for_name("notes."), std::nullopt);
  EXPECT_EQ(add_attachments::mime_for_name("x.jpeg2"), std::nullopt);

  // ASCII text is stored as it is; other text becomes big-endian UTF-16 after the mark FE FF.
  // U+00F1 gives 00 F1, and U+1F600 lies above FFFF, so it becomes the surrogate pair D83D DE00.
  // The expected string needs its length of 8 spelled out because it contains zero bytes.
  EXPECT_EQ(add_attachments::encode_text("plain.txt"), "plain.txt");
  EXPECT_EQ(add_attachments::encode_text("\xc3\xb1\xf0\x9f\x98\x80"),
            std::string("\xfe\xff\x00\xf1\xd8\x3d\xde\x00", 8));
}

TEST(AddAttachments, ChecksBeforeReading) {
  // Input that cannot be parsed shows the order of the work: if the PDF were read first, the cases
  // below would give a Parse error instead of the messages about count and size.
  const Bytes junk = testing::to_bytes("not a pdf");
  struct Case {
    std::vector<NewAttachment> new_attachments;
    std::uint64_t max_total;
    std::string message;
  } cases[] = {
      {{}, kMax, "no hay ningún archivo que adjuntar"},
      {std::vector<NewAttachment>(21, attachment("a", "x")), kMax,
       "como mucho 20 adjuntos por pasada (llegaron 21)"},
      {{attachment("a", std::string(kMax + 1, 'x'))},
       kMax,
       "los adjuntos suman 50.0 MB, por encima del límite de 50.0 MB"},
      {{attachment("a", std::string(500, 'x'))},
       400,
       "los adjuntos suman 500 B, por encima del límite de 400 B"},
      {{attachment("a", std::string(800, 'x')), attachment("b", std::string(800, 'x'))},
       1000,
       "los adjuntos suman 2 KB, por encima del límite de 1000 B"},
      {{attachment("a", std::string(1572864, 'x'))},
       1 << 20,
       "los adjuntos suman 1.5 MB, por encima del límite de 1.0 MB"},
  };
  // Sizes are written in units of 1024. 1572864 bytes are 1.5 MB, two files of 800 bytes add up to
  // 1600 and round to 2 KB, and a limit of 1000 stays in bytes. One byte past the full limit still
  // prints as 50.0 MB on both sides, so the message cannot show the difference.
  for (const auto& c : cases) {
    auto r = add_attachments::add_attachments(junk, c.new_attachments, c.max_total, kFiles);
    ASSERT_FALSE(r) << c.message;
    // Compares the complete error, not just its text.
    EXPECT_EQ(r.error(), CoreError::invalid_argument(c.message));
  }
  // The limits themselves pass (and only then is the input read).
  auto twenty = add_attachments::add_attachments(
      junk, std::vector<NewAttachment>(20, attachment("a", "x")), kMax, kFiles);
  // Twenty files pass the count check, so the call gets as far as the junk input and fails there.
  EXPECT_EQ(twenty.error().kind, CoreErrorKind::Parse);
  auto exact = add_attachments::add_attachments(
      testing::simple_pdf(1), {attachment("big.bin", std::string(kMax, '\0'))}, kMax, kFiles);
  ASSERT_TRUE(exact) << error::fmt(exact.error());
}

TEST(AddAttachments, PdfdetachReadsTheFiles) {
  const std::string pdf_data = "%PDF-1.4 pretend";
  // The random data checks that bytes of any value, zeros included, come back unchanged; 3000 of
  // them also make the size easy to tell from the other two files.
  const std::string zip_like = random_bytes(3000);
  std::vector<std::string> stored;
  const Bytes out = add(testing::simple_pdf(2),
                        {attachment("C:\\docs\\report.pdf", pdf_data),
                         attachment("informe año.txt", "hola"), attachment("報告.bin", zip_like)},
                        &stored);
  EXPECT_EQ(stored, (std::vector<std::string>{"report.pdf", "informe año.txt", "報告.bin"}));
  expect_checked(out);
  const std::string list = detach_list(out);
  EXPECT_NE(list.find("3 embedded files"), std::string::npos) << list;
  EXPECT_NE(list.find("report.pdf"), std::string::npos) << list;
  EXPECT_NE(list.find("informe año.txt"), std::string::npos) << list;
  EXPECT_NE(list.find("報告.bin"), std::string::npos) << list;
  // pdfdetach sorts by the stored keys: ASCII first, then the UTF-16 ones.
  EXPECT_EQ(detach_save(out, 1), pdf_data);
  EXPECT_EQ(detach_save(out, 2), "hola");
  EXPECT_EQ(detach_save(out, 3), zip_like);

  auto list_info = add_attachments::list_attachments(out);
  ASSERT_TRUE(list_info);
  ASSERT_EQ(list_info->size(), 3u);
  // pdfdetach has report.pdf first, while here it is second: "informe año.txt" comes before it, as
  // the decoded names sort, although its stored UTF-16 key starts with the byte FE and sorts after
  // ASCII.
  EXPECT_EQ((*list_info)[1].name, "report.pdf");
  EXPECT_EQ((*list_info)[1].mime_type, "application/pdf");
  EXPECT_EQ((*list_info)[1].size, pdf_data.size());
  EXPECT_EQ((*list_info)[2].mime_type, std::nullopt);
  EXPECT_EQ((*list_info)[2].size, zip_like.size());
  // The result has two layers: the outer one holds an error, the inner optional is empty when no
  // such file is found. The arrow passes the first and value() the second.
  EXPECT_EQ(add_attachments::read_attachment(out, "報告.bin")->value(),
            Bytes(zip_like.begin(), zip_like.end()));
}

TEST(AddAttachments, UniqueNamesAgainstTreeAnnotationsAndEachOther) {
  // The tree lists report.pdf; an annotation on the page carries README.
  auto raw = one_page("/Annots [22 0 R]", "/Names << /EmbeddedFiles 20 0 R >>");
  raw.object(20, "<< /Names [(report.pdf) 21 0 R] >>");
  raw.object(21, "<< /Type /Filespec /F (report.pdf) >>");
  raw.object(22, "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 10 10] /FS 23 0 R >>");
  raw.object(23, "<< /Type /Filespec /UF (README) >>");
  // Names are settled in the order given, each against the existing ones and those already
  // settled. "report.pdf" is taken, so the first becomes "report (2).pdf"; "x/report.pdf" loses
  // its folder and becomes "report (3).pdf". The number goes before the last dot, hence
  // "archive.tar (2).gz". ".bashrc" is cleaned to "bashrc" first, which is why the plain "bashrc"
  // after it gets a number.
  auto r = add_attachments::add_attachments(
      raw.build(),
      {attachment("report.pdf", "1"), attachment("x/report.pdf", "2"), attachment("README", "3"),
       attachment("archive.tar.gz", "4"), attachment("archive.tar.gz", "5"),
       attachment(" \x01 ", "6"), attachment(".bashrc", "7"), attachment("bashrc", "8")},
      kMax, kFiles);
  ASSERT_TRUE(r) << error::fmt(r.error());
  // Tree names come first, then those of annotations. README is held by an annotation alone, yet
  // it still counts as taken.
  EXPECT_EQ(r->existing_names, (std::vector<std::string>{"report.pdf", "README"}));
  EXPECT_EQ(r->stored_names, (std::vector<std::string>{
                                 "report (2).pdf", "report (3).pdf", "README (2)", "archive.tar.gz",
                                 "archive.tar (2).gz", "attachment", "bashrc", "bashrc (2)"}));
  // Both sizes are cast to signed values before the subtraction, as an unsigned difference would
  // wrap around if the output were smaller. The input is built a second time, so build() has to
  // give the same bytes on each call.
  EXPECT_EQ(r->size_delta, static_cast<std::int64_t>(r->bytes.size()) -
                               static_cast<std::int64_t>(raw.build().size()));
  expect_checked(r->bytes);
  // The old entry stays, the annotation is left alone.
  EXPECT_EQ(listed_names(r->bytes),
            (std::vector<std::string>{"README (2)", "archive.tar (2).gz", "archive.tar.gz",
                                      "attachment", "bashrc", "bashrc (2)", "report (2).pdf",
                                      "report (3).pdf", "report.pdf", "README"}));
}

TEST(AddAttachments, TreeWithKidsBecomesOneSortedNode) {
  auto raw = one_page("", "/Names 20 0 R");
  raw.object(20, "<< /EmbeddedFiles 21 0 R /Dests 29 0 R >>");
  raw.object(21, "<< /Kids [22 0 R 23 0 R] >>");
  // Naming the root 21 as a kid closes a loop, so the reader must remember which nodes it has
  // visited. This node also holds z.txt and comes before the one with the smaller name, so the
  // entries arrive unsorted.
  raw.object(22, "<< /Limits [(m) (z)] /Names [(z.txt) 24 0 R] /Kids [21 0 R] >>");
  // The key is UTF-16 for "é.t": 00E9, 002E, 0074.
  raw.object(23, "<< /Limits [(a) (b)] /Names [<FEFF00E9002E0074>  25 0 R] >>");
  raw.object(24, "<< /Type /Filespec /F (z.txt) >>");
  raw.object(25, "<< /Type /Filespec /F (e) >>");
  // The destinations share the /Names dictionary with the files and must outlive the rewriting of
  // /EmbeddedFiles.
  raw.object(29, "<< /Names [(d) [10 0 R /Fit]] >>");
  const Bytes out = add(raw.build(), {attachment("m.txt", "m")});
  auto opened = testing::open_pdf(out);
  auto names = opened->getRoot().getKey("/Names");
  EXPECT_TRUE(names.isIndirect());  // kept as its own object
  EXPECT_TRUE(names.hasKey("/Dests"));
  auto tree = names.getKey("/EmbeddedFiles");
  EXPECT_FALSE(tree.hasKey("/Kids"));
  EXPECT_FALSE(tree.hasKey("/Limits"));
  auto array = tree.getKey("/Names");
  // A name tree array alternates key and value, so three files take six items and the keys sit at
  // 0, 2 and 4. The sorted order is m.txt, z.txt, é.t.
  ASSERT_EQ(array.getArrayNItems(), 6);
  EXPECT_EQ(array.getArrayItem(0).getStringValue(), "m.txt");
  EXPECT_EQ(array.getArrayItem(2).getStringValue(), "z.txt");
  // The stored key is UTF-16, so it is compared through its decoded value.
  EXPECT_EQ(array.getArrayItem(4).getUTF8Value(), "\xc3\xa9.t");
  // The old nodes are gone: nothing in the output names the cycle.
  EXPECT_EQ(testing::unreachable_objects(out), 0);
  EXPECT_EQ(testing::dangling_references(out), 0);
  expect_checked(out);
}

TEST(AddAttachments, NamesOfAnotherTypeIsReplaced) {
  auto raw = one_page("", "/Names 5");
  // A number has no entries that could be kept, so a fresh dictionary takes its place and holds
  // just the tree.
  const Bytes out = add(raw.build(), {attachment("a.txt", "a")});
  auto opened = testing::open_pdf(out);
  auto names = opened->getRoot().getKey("/Names");
  ASSERT_TRUE(names.isDictionary());
  EXPECT_EQ(names.getKeys(), (std::set<std::string>{"/EmbeddedFiles"}));
  EXPECT_EQ(detach_save(out, 1), "a");
}

// A name tree 35 levels deep, one name on each level: (n0) ... (n33), then
// (last), all naming one filespec.
Bytes deep_tree_pdf() {
  auto raw = one_page("", "/Names << /EmbeddedFiles 20 0 R >>");
  // Writes objects 20 to 53, each with the next object as its one kid; the last of them points at
  // 54, the leaf written after the loop. Object 60 lies clear of this range.
  for (int i = 0; i < 34; ++i) {
    raw.object(20 + i, "<< /Names [(n" + std::to_string(i) + ") 60 0 R] /Kids [" +
                           std::to_string(21 + i) + " 0 R] >>");
  }
  raw.object(54, "<< /Names [(last) 60 0 R] >>");
  raw.object(60, "<< /Type /Filespec /F (f) >>");
  return raw.build();
}

TEST(AddAttachments, RefusesTreesPastTheLimits) {
  auto raw = one_page("", "/Names << /EmbeddedFiles 20 0 R >>");
  std::string names;
  // One entry past the 4096 that an addition will read. Adding rewrites the tree as one node, so
  // going on with a partly read tree would lose the entries beyond the limit.
  for (int i = 0; i < 4097; ++i) names += "(f" + std::to_string(i) + ") 21 0 R ";
  raw.object(20, "<< /Names [" + names + "] >>");
  raw.object(21, "<< /Type /Filespec /F (f) >>");
  const Bytes pdf = raw.build();
  auto added = add_attachments::add_attachments(pdf, {attachment("new", "x")}, kMax, kFiles);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind, CoreErrorKind::InvalidArgument);
  // The refusals name the tree and how far it was read, for a text of their own.
  EXPECT_EQ(added.error().cause, CoreErrorCause::AttachmentTree);
  EXPECT_EQ(added.error().limit, 4096u);
  // A removal reads the whole tree: one listed file goes, the 4096 others
  // stay.
  auto removed = add_attachments::remove_attachments(pdf, {"f1"});
  // The same document that add_attachments refused is accepted here, because a removal has the
  // larger limit of 50,000. Taking one of 4097 entries leaves 4096.
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_EQ(removed->removed, std::vector<std::string>{"f1"});
  EXPECT_EQ(removed->remaining.size(), 4096u);
  EXPECT_EQ(testing::qpdf_check(removed->bytes).status, 0);
  // Past the removal's own limit it is refused.
  auto huge = one_page("", "/Names << /EmbeddedFiles 20 0 R >>");
  std::string many;
  // One entry past the removal's limit of 50,000.
  for (int i = 0; i < 50001; ++i) many += "(g" + std::to_string(i) + ") 21 0 R ";
  huge.object(20, "<< /Names [" + many + "] >>");
  huge.object(21, "<< /Type /Filespec /F (f) >>");
  auto refused = add_attachments::remove_attachments(huge.build(), {"g1"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::InvalidArgument);
  EXPECT_EQ(refused.error().cause, CoreErrorCause::AttachmentTree);
  EXPECT_EQ(refused.error().limit, 50'000u);
  // Reading stays tolerant, and a removal that matches nothing changes nothing.
  EXPECT_EQ(listed_names(pdf).size(), 4096u);
  auto none = add_attachments::remove_attachments(pdf, {"absent"});
  ASSERT_TRUE(none);
  // The tree of 4097 entries is fully searched before the name counts as absent.
  EXPECT_FALSE(none->changed);

  // A tree deeper than 32 levels is refused the same way.
  auto deeper =
      add_attachments::add_attachments(deep_tree_pdf(), {attachment("new", "x")}, kMax, kFiles);
  // The deep tree has 35 levels and few names, so here it is the depth and not the count of
  // entries that causes the refusal.
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error().kind, CoreErrorKind::InvalidArgument);
  EXPECT_EQ(deeper.error().cause, CoreErrorCause::AttachmentTree);
}

// A filespec with an embedded stream: objects n (filespec) and
// n + 1 (stream), the stream's dictionary entries and data given.
void embedded(RawPdf& raw, std::uint32_t n, const std::string& name, const std::string& entries,
              const std::string& data, const std::string& fs_extra = "") {
  // Uses two object numbers, so callers must leave n + 1 free; that is why their numbers go up in
  // steps of two. The name is placed inside a PDF literal string as it stands.
  raw.object(n, "<< /Type /Filespec /F (" + name + ") /EF << /F " + std::to_string(n + 1) +
                    " 0 R >> " + fs_extra + " >>");
  // The data is written as given and is not compressed here: a caller that declares a /Filter must
  // pass bytes already encoded for it.
  raw.stream(n + 1, "/Type /EmbeddedFile " + entries, data);
}

TEST(ListAttachments, SizesDescriptionsAndPlaces) {
  // Page 3: a file annotation, one without a file name, one sharing the
  // first tree entry's filespec.
  auto raw =
      testing::raw_pages({RawPage(), RawPage(), RawPage("", "/Annots [50 0 R 54 0 R 55 0 R]")},
                         "/Names << /EmbeddedFiles 20 0 R >>");
  // With 2 MiB the stream is well over the 1 MiB mark in both its stored and unpacked forms, while
  // mid at 100 KiB stays below it.
  const std::string big = random_bytes(2u << 20);
  const std::string stored_big = deflate(big, 0);  // stored blocks: above 1 MiB
  const std::string mid = random_bytes(100 << 10);
  // Ten entries, not in sorted order, with "plain" used twice. The listing keeps this order, so
  // the indexes checked below follow it.
  raw.object(20,
             "<< /Names [(plain) 22 0 R (flate) 24 0 R (trusted) 26 0 R (untrusted) 28 0 R "
             "(wrongsize) 30 0 R (bomb) 32 0 R (broken \"x\") 34 0 R (desc) 36 0 R (gone) 38 0 R "
             "(plain) 40 0 R] >>");
  embedded(raw, 22, "plain", "/Subtype /text#2Fplain", "0123456789");
  embedded(raw, 24, "flate", "/Filter /FlateDecode", deflate(std::string(5000, 'a')));
  // Two streams with the same bytes and different claims. The declared 5000000 is reported
  // although the data unpacks to 2097152 bytes; the declared 100, far less than the stored length,
  // is passed over and the real size is reported.
  embedded(raw, 26, "trusted", "/Filter /FlateDecode /Params << /Size 5000000 >>", stored_big);
  embedded(raw, 28, "untrusted", "/Filter /FlateDecode /Params << /Size 100 >>", stored_big);
  // For this smaller stream the declared 7 is ignored, and the size comes from unpacking.
  embedded(raw, 30, "wrongsize", "/Filter /FlateDecode /Params << /Size 7 >>", deflate(mid, 0));
  // Unpacks to one byte more than 64 MiB, which is past what a listing will unpack to learn a
  // size, so the size stays unknown.
  embedded(raw, 32, "bomb", "/Filter /FlateDecode", testing::deflated_zeros((64u << 20) + 1));
  embedded(raw, 34, "broken \"x\"", "/Filter /FlateDecode", "x\x9c\xff\xfe not deflate");
  embedded(raw, 36, "desc", "/Subtype /application#2Fpdf", "d", "/Desc <FEFF00F1006F>");
  // Object 99 does not exist, so the entry has a name but no data. The empty /Desc is reported as
  // no description.
  raw.object(38, "<< /Type /Filespec /F (gone) /EF << /F 99 0 R >> /Desc () >>");
  embedded(raw, 40, "second", "", "second");
  raw.object(50, "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 9 9] /FS 51 0 R >>");
  embedded(raw, 51, "pinned.txt", "", "pinned");
  // The filespec is direct and its name is empty, so this annotation gives no entry in the
  // listing.
  raw.object(54,
             "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 9 9] "
             "/FS << /Type /Filespec /UF () >> >>");
  // Points at filespec 22, which the tree already lists as "plain", so the file must not appear a
  // second time.
  raw.object(55, "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 9 9] /FS 22 0 R >>");
  const Bytes pdf = raw.build();

  auto list = add_attachments::list_attachments(pdf);
  ASSERT_TRUE(list) << error::fmt(list.error());
  // Ten tree entries and pinned.txt, the one annotation that adds a file of its own.
  ASSERT_EQ(list->size(), 11u);
  using U = std::optional<std::uint64_t>;
  const U sizes[] = {10,           5000, 5000000,      big.size(), mid.size(), std::nullopt,
                     std::nullopt, 1,    std::nullopt, 6,          6};
  // An empty optional stands for an unknown size, here for the bomb, the broken stream and the
  // missing one. The name in the message tells which entry failed.
  for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ((*list)[i].size, sizes[i]) << (*list)[i].name;
  // In a PDF name #2F is an escaped slash, so /text#2Fplain reads as text/plain.
  EXPECT_EQ((*list)[0].mime_type, "text/plain");
  EXPECT_EQ((*list)[7].mime_type, "application/pdf");
  EXPECT_EQ((*list)[7].description, "ño");
  EXPECT_EQ((*list)[8].description, std::nullopt);
  // A tree entry has no page, even though an annotation on page 3 uses the same filespec.
  EXPECT_EQ((*list)[0].page, std::nullopt);
  EXPECT_FALSE((*list)[0].from_annotation);
  EXPECT_EQ((*list)[10].name, "pinned.txt");
  // Pages are counted from 1.
  EXPECT_EQ((*list)[10].page, 3u);
  EXPECT_TRUE((*list)[10].from_annotation);

  // Reading: the first of two entries named alike, the bomb in full, the
  // broken stream as a Parse error that names it.
  EXPECT_EQ(add_attachments::read_attachment(pdf, "plain")->value(),
            testing::to_bytes("0123456789"));
  auto bomb = add_attachments::read_attachment(pdf, "bomb");
  ASSERT_TRUE(bomb && *bomb);
  // Reading has no cut at 64 MiB: the file whose size the listing left open is returned whole.
  EXPECT_EQ((*bomb)->size(), (64u << 20) + 1);
  auto broken = add_attachments::read_attachment(pdf, "broken \"x\"");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, CoreErrorKind::Parse);
  // The quotes within the name are escaped in the message, so the end of the name stays
  // recognisable.
  EXPECT_TRUE(
      broken.error().message.starts_with("el adjunto \"broken \\\"x\\\"\" no se pudo "
                                         "descomprimir: "))
      << broken.error().message;
  // A listed entry without data reads as absent, not as an error. The next check shows that names
  // are matched with regard to case.
  EXPECT_EQ(add_attachments::read_attachment(pdf, "gone").value(), std::nullopt);
  EXPECT_EQ(add_attachments::read_attachment(pdf, "Plain").value(), std::nullopt);
}

TEST(ListAttachments, HostileTreesAndParams) {
  // A tree whose kids loop, a /Size past 2^63 on a large stream.
  auto raw = one_page("", "/Names << /EmbeddedFiles 20 0 R >>");
  raw.object(20, "<< /Kids [21 0 R] >>");
  // The node names both its parent and itself as kids. Each node has to be visited once, or the
  // walk would not end and "a" would be listed again.
  raw.object(21, "<< /Kids [20 0 R 21 0 R] /Names [(a) 22 0 R] >>");
  embedded(raw, 22, "a", "/Filter /FlateDecode /Params << /Size 9223372036854775807 >>",
           deflate(random_bytes(1100000), 0));
  auto list = add_attachments::list_attachments(raw.build());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  // The value is 2^63 - 1, the largest a signed 64-bit integer holds. The 1100000 stored bytes
  // exceed 1 MiB (1048576), so the declared size is reported without unpacking.
  EXPECT_EQ((*list)[0].size, 9223372036854775807ull);
  // One past what a PDF integer holds is read some way, without failing.
  auto past = one_page("", "/Names << /EmbeddedFiles << /Names [(a) 22 0 R] >> >>");
  embedded(past, 22, "a", "/Filter /FlateDecode /Params << /Size 9223372036854775808 >>",
           deflate(random_bytes(1100000), 0));
  auto past_list = add_attachments::list_attachments(past.build());
  ASSERT_TRUE(past_list);
  // Just the entry itself is checked; which size it gets is left open.
  EXPECT_EQ(past_list->size(), 1u);
  // A document without /Names, or with one of another type, has an empty listing and is no error.
  EXPECT_TRUE(add_attachments::list_attachments(testing::simple_pdf(1))->empty());
  auto names_int = one_page("", "/Names 5");
  EXPECT_TRUE(add_attachments::list_attachments(names_int.build())->empty());
}

TEST(RemoveAttachments, NothingMatchedKeepsTheBytes) {
  const Bytes pdf = add(testing::simple_pdf(1), {attachment("report.pdf", "r")});
  // "Report.pdf" differs from the stored name in case alone and must not match. A name asked for
  // twice and not found is reported twice.
  auto r = add_attachments::remove_attachments(pdf, {"Report.pdf", "x", "x"});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->changed);
  // With nothing to remove the input comes back byte for byte and is not written anew.
  EXPECT_EQ(r->bytes, pdf);
  EXPECT_EQ(r->not_found, (std::vector<std::string>{"Report.pdf", "x", "x"}));
  EXPECT_EQ(r->remaining, (std::vector<std::string>{"report.pdf"}));
  EXPECT_EQ(r->bytes_saved, 0);
}

TEST(RemoveAttachments, TreeEntriesAndNames) {
  const std::string payload = random_bytes(20000);
  const Bytes pdf = add(testing::simple_pdf(1), {attachment("a.bin", payload),
                                                 attachment("b.txt", "b"), attachment("c", "c")});
  // The repeated "a.bin" matches one entry, so it appears once in removed and is not reported as
  // missing the second time.
  auto one = add_attachments::remove_attachments(pdf, {"a.bin", "a.bin", "zz"});
  ASSERT_TRUE(one) << error::fmt(one.error());
  EXPECT_TRUE(one->changed);
  EXPECT_EQ(one->removed, (std::vector<std::string>{"a.bin"}));
  EXPECT_EQ(one->not_found, (std::vector<std::string>{"zz"}));
  EXPECT_EQ(one->remaining, (std::vector<std::string>{"b.txt", "c"}));
  // The payload of 20000 random bytes cannot shrink, so dropping its stream has to save nearly
  // that much. An entry removed from the tree while its stream stayed in the file would fail here.
  EXPECT_GT(one->bytes_saved, 19000);
  expect_checked(one->bytes);
  // The files are numbered anew after the removal, so b.txt is now the first.
  EXPECT_EQ(detach_save(one->bytes, 1), "b");

  auto all = add_attachments::remove_attachments(one->bytes, {"b.txt", "c"});
  ASSERT_TRUE(all);
  auto opened = testing::open_pdf(all->bytes);
  // Once the last file is gone the emptied tree goes too, and with it /Names, which held nothing
  // else.
  EXPECT_FALSE(opened->getRoot().hasKey("/Names"));
  EXPECT_NE(detach_list(all->bytes).find("0 embedded files"), std::string::npos);
  expect_checked(all->bytes);
}

TEST(RemoveAttachments, AnnotationsAfAndPages) {
  // Page 1 holds its annotations directly; pages 2 and 3 share one indirect
  // array holding only a file annotation.
  auto raw = testing::raw_pages(
      {RawPage("", "/Annots [50 0 R 52 0 R 53 0 R] /AF [22 0 R]"), RawPage("", "/Annots 60 0 R"),
       RawPage("", "/Annots 60 0 R")},
      "/Names << /EmbeddedFiles 20 0 R /JavaScript 70 0 R >> /AF [22 0 R 24 0 R]");
  // Two entries share the name report.pdf with different filespecs, and one request has to remove
  // both.
  raw.object(20, "<< /Names [(keep.txt) 24 0 R (report.pdf) 22 0 R (report.pdf) 26 0 R] >>");
  embedded(raw, 22, "report.pdf", "", "r1");
  embedded(raw, 24, "keep.txt", "", "k");
  embedded(raw, 26, "report.pdf", "", "r2");
  // Same filespec as the tree entry; a popup of it; same name only.
  raw.object(50,
             "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 9 9] /FS 22 0 R "
             "/Popup 52 0 R >>");
  raw.object(52, "<< /Type /Annot /Subtype /Popup /Rect [0 0 9 9] /Parent 50 0 R >>");
  raw.object(53, "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 9 9] /FS 55 0 R >>");
  embedded(raw, 55, "report.pdf", "", "r3");
  raw.object(60, "[57 0 R]");
  raw.object(57, "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 9 9] /FS 58 0 R >>");
  // This filespec has its own object but uses stream 23, the data of filespec 22. Its annotation
  // is matched by the name in /F.
  raw.object(58, "<< /Type /Filespec /F (report.pdf) /EF << /F 23 0 R >> >>");
  raw.object(70, "<< /Names [] >>");
  const Bytes pdf = raw.build();

  auto r = add_attachments::remove_attachments(pdf, {"report.pdf"});
  ASSERT_TRUE(r) << error::fmt(r.error());
  // Two names for the two tree entries; the three annotations removed along with them add none.
  EXPECT_EQ(r->removed, (std::vector<std::string>{"report.pdf", "report.pdf"}));
  EXPECT_EQ(r->remaining, (std::vector<std::string>{"keep.txt"}));
  testing::expect_valid_pdf(r->bytes, 3);
  auto opened = testing::open_pdf(r->bytes);
  auto annots1 = opened->pages[0].getKey("/Annots");
  ASSERT_EQ(annots1.getArrayNItems(), 1);
  // The file annotations 50 and 53 are gone. The popup stays, because its subtype is not
  // /FileAttachment.
  EXPECT_EQ(annots1.getArrayItem(0).getKey("/Subtype").getName(), "/Popup");
  // The page's /AF held nothing but the removed filespec, so the key is dropped instead of leaving
  // an empty array. The shared /Annots of pages 2 and 3 is handled the same way.
  EXPECT_FALSE(opened->pages[0].hasKey("/AF"));
  EXPECT_FALSE(opened->pages[1].hasKey("/Annots"));
  EXPECT_FALSE(opened->pages[2].hasKey("/Annots"));
  auto af = opened->getRoot().getKey("/AF");
  // The catalog's /AF loses filespec 22 and keeps 24, the one for keep.txt.
  ASSERT_EQ(af.getArrayNItems(), 1);
  EXPECT_EQ(af.getArrayItem(0).getKey("/F").getStringValue(), "keep.txt");
  // Another tree under /Names keeps the dictionary alive, even when that tree is empty.
  EXPECT_TRUE(opened->getRoot().getKey("/Names").hasKey("/JavaScript"));
  EXPECT_EQ(listed_names(r->bytes), (std::vector<std::string>{"keep.txt"}));
}

TEST(RemoveAttachments, SharedObjectsStayForTheRemainingName) {
  // Two names on one filespec; two filespecs on one stream.
  auto fixed = one_page("", "/Names << /EmbeddedFiles 20 0 R >>");
  fixed.object(20, "<< /Names [(one) 22 0 R (two) 22 0 R (three) 24 0 R (four) 26 0 R] >>");
  // Writes filespec 22 and stream 23; the next call writes 24 and 25, and "four" then borrows
  // stream 25. Removing "one" must therefore spare filespec 22, and removing "three" must spare
  // stream 25.
  embedded(fixed, 22, "shared-filespec", "", "filespec bytes");
  embedded(fixed, 24, "three", "", "stream bytes");
  fixed.object(26, "<< /Type /Filespec /F (four) /EF << /F 25 0 R >> >>");
  const Bytes pdf = fixed.build();

  auto r = add_attachments::remove_attachments(pdf, {"one", "three"});
  ASSERT_TRUE(r) << error::fmt(r.error());
  EXPECT_EQ(r->remaining, (std::vector<std::string>{"two", "four"}));
  testing::expect_valid_pdf(r->bytes, 1);
  const std::string list = detach_list(r->bytes);
  EXPECT_NE(list.find("2 embedded files"), std::string::npos) << list;
  // pdfdetach sorts by name, so "four" comes before "two", the reverse of the order in remaining.
  EXPECT_EQ(detach_save(r->bytes, 1), "stream bytes");    // four
  EXPECT_EQ(detach_save(r->bytes, 2), "filespec bytes");  // two
}

// Tree keys "<prefix>0" … for n entries, all on filespec 21 (names are what
// is counted).
std::string tree_names(const std::string& prefix, int n) {
  std::string names;
  // The numbers are not padded, so "t10" follows "t9" and the keys are not in sorted order. The
  // trailing space separates one pair from the next.
  for (int i = 0; i < n; ++i) names += "(" + prefix + std::to_string(i) + ") 21 0 R ";
  return names;
}

// File annotations on the one page: direct dictionaries, each on a file
// dictionary of its own named "<prefix>i", or on an indirect one.
std::string file_annots(const std::string& prefix, int n) {
  std::string annots;
  for (int i = 0; i < n; ++i) {
    annots += "<< /Subtype /FileAttachment /Rect [0 0 9 9] /FS << /Type /Filespec /F (" + prefix +
              std::to_string(i) + ") >> >> ";
  }
  return annots;
}

// What a listing shows and what it counts: the first 4096 files of each
// kind listed, every file counted up to 50,000, a file named both in the
// tree and by an annotation counted once wherever the tree names it.
TEST(ListAttachments, CountsWhatItDoesNotList) {
  struct Case {
    const char* what;
    // A function and not the finished bytes, so each large document is built when its turn comes
    // and is freed afterwards.
    std::function<Bytes()> pdf;
    std::size_t listed;
    std::size_t total;
    bool more;
  };
  auto tree_of = [](int n, const std::string& annots = "") {
    // The values are captured by copy because the inner function runs after tree_of has returned.
    return [n, annots] {
      auto raw = one_page(annots.empty() ? "" : "/Annots [" + annots + "]",
                          "/Names << /EmbeddedFiles 20 0 R >>");
      raw.object(20, "<< /Names [" + tree_names("t", n) + "] >>");
      raw.object(21, "<< /Type /Filespec /F (f) >>");
      return raw.build();
    };
  };
  // Listed counts tree files and annotation files separately. With 10,000 tree entries and six
  // annotations, t0, t1 and t9000 are already in the tree and a0 to a2 are new: 4096 + 3 are
  // listed and 10,003 counted. With 49,999 entries and two annotations, the first reaches 50,000
  // and the second sets more. The deep tree is read for 33 of its 35 levels, one name on each.
  const Case cases[] = {
      {"no files", [] { return testing::simple_pdf(1); }, 0, 0, false},
      {"a small tree", tree_of(3), 3, 3, false},
      {"a tree of exactly 4096", tree_of(4096), 4096, 4096, false},
      {"one past the listing", tree_of(4097), 4096, 4097, false},
      {"ten thousand", tree_of(10'000), 4096, 10'000, false},
      {"exactly the count's limit", tree_of(50'000), 4096, 50'000, false},
      {"past the count's limit", tree_of(50'001), 4096, 50'000, true},
      // t9000 sits past the listed entries and names its file still.
      {"annotations named like tree entries",
       tree_of(10'000, file_annots("t", 2) +
                           "<< /Subtype /FileAttachment "
                           "/FS << /F (t9000) >> >> " +
                           file_annots("a", 3)),
       4099, 10'003, false},
      {"annotation files only", tree_of(0, file_annots("a", 4100)), 4096, 4100, false},
      {"the count's limit reached by annotations", tree_of(49'999, file_annots("a", 2)), 4097,
       50'000, true},
      {"a tree past the depth limit", deep_tree_pdf, 33, 33, true},
  };
  for (const Case& c : cases) {
    auto listing = add_attachments::list_attachments_counted(c.pdf());
    ASSERT_TRUE(listing) << c.what << ": " << error::fmt(listing.error());
    EXPECT_EQ(listing->files.size(), c.listed) << c.what;
    EXPECT_EQ(listing->total, c.total) << c.what;
    EXPECT_EQ(listing->more, c.more) << c.what;
  }
}

TEST(Attachments, ProtectedInputIsRefusedInBothShapes) {
  // The empty user password lets a reader open the file without asking, yet the attachment
  // functions refuse it. The second shape has its /Encrypt dictionary directly in the trailer
  // instead of as an object of its own.
  const Bytes indirect = PdfBuilder().pages(1).encrypt({.user_password = ""}).build();
  const Bytes direct = testing::with_direct_encrypt(indirect);
  for (const Bytes& pdf : {indirect, direct}) {
    const CoreError refused = CoreError::encrypted(std::string(kEncryptedInputMessage));
    EXPECT_EQ(add_attachments::list_attachments(pdf).error(), refused);
    EXPECT_EQ(add_attachments::read_attachment(pdf, "x").error(), refused);
    EXPECT_EQ(add_attachments::remove_attachments(pdf, {"x"}).error(), refused);
    EXPECT_EQ(add_attachments::add_attachments(pdf, {attachment("a", "b")}, kMax, kFiles).error(),
              refused);
    // pdf_info does not refuse such a file; it reports that it is encrypted.
    auto info = pdf_info::pdf_info(pdf);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->encrypted);
  }
}

}  // namespace
}  // namespace zv
